/*
 * Builds a row of a password edit and a hold-to-show button; pressing the button switches the edit
 * to plain text and releasing it switches back to dots.
 */
#include "gui/PasswordField.hpp"

#include "gui/Text.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace zd::gui {

QLayout* PasswordRow(QLineEdit* edit, const QString& buttonName)
{
    edit->setEchoMode(QLineEdit::Password);
    auto* show = new QToolButton;
    show->setObjectName(buttonName);
    show->setText(Ui("Show"));
    show->setToolTip(Ui("Shows the password while held down"));
    // The button never takes focus, so holding it leaves the caret and typing in the edit.
    show->setFocusPolicy(Qt::NoFocus);
    QObject::connect(show, &QToolButton::pressed, edit, [edit] { edit->setEchoMode(QLineEdit::Normal); });
    QObject::connect(show, &QToolButton::released, edit, [edit] { edit->setEchoMode(QLineEdit::Password); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(show);
    return row;
}

} // namespace zd::gui
