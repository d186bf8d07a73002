#pragma once

#include <QString>

class QLayout;
class QLineEdit;

namespace zd::gui {

// A password edit (shown as dots) in a row with a button that shows the
// text while it is held down. The button is named buttonName. Returns the
// row to put in a layout; the edit stays the caller's to bind.
QLayout* PasswordRow(QLineEdit* edit, const QString& buttonName);

} // namespace zd::gui
