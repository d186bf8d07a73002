/*
 * Shows a MessageDialog description as a modal QMessageBox and reports whether the user accepted
 * it. Icon, title, text, detail and buttons are mapped one to one, and exec blocks until a button
 * is chosen.
 */
#include "gui/MessageBoxes.hpp"

#include "gui/Text.hpp"

#include <QMessageBox>

namespace zd::gui {

namespace {

QMessageBox::Icon IconOf(MessageDialog::Kind kind)
{
    switch (kind) {
    case MessageDialog::Kind::Information: return QMessageBox::Information;
    case MessageDialog::Kind::Warning: return QMessageBox::Warning;
    case MessageDialog::Kind::Confirmation: return QMessageBox::Question;
    case MessageDialog::Kind::Error: break;
    }
    // Error and any value outside the enumerators get the critical icon.
    return QMessageBox::Critical;
}

} // namespace

bool ExecMessageBox(const MessageDialog& dialog, QWidget* parent)
{
    QMessageBox box(parent);
    box.setObjectName("MessageDialog");
    box.setIcon(IconOf(dialog.Icon));
    box.setWindowTitle(FromAnsi(dialog.Title));
    box.setText(FromAnsi(dialog.Text));
    // The explanation follows the detail after a blank line.
    box.setInformativeText(dialog.Explanation.empty()
                               ? FromAnsi(dialog.Detail)
                               : FromAnsi(dialog.Detail) + "\n\n" + FromAnsi(dialog.Explanation));
    switch (dialog.Choice) {
    case MessageDialog::Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageDialog::Buttons::Cancel: box.setStandardButtons(QMessageBox::Cancel); break;
    case MessageDialog::Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageDialog::Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    const int chosen = box.exec();
    // Only Ok and Yes count as accepted; Cancel, No or any other result gives false.
    return chosen == QMessageBox::Ok || chosen == QMessageBox::Yes;
}

} // namespace zd::gui
