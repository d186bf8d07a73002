/*
 * Builds the Users page widgets and keeps them in step with the form's UsersPage object in both
 * directions. Each user action is forwarded at once to a UsersPage handler, or to the options page
 * for the VT length. The page's observer calls Refresh, which redraws the widgets from the page's
 * state. Widgets are wired to user-only signals such as textEdited and clicked, or blocked with
 * QSignalBlocker, so Refresh writing values back does not re-enter the handlers. The permission
 * switches and the hour grid are built from fixed tables whose order matches the page's indices.
 */
#include "gui/UsersTab.hpp"

#include "gui/CategoryPickerDialog.hpp"
#include "gui/PasswordField.hpp"
#include "gui/Text.hpp"
#include "server/MainForm.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zd::gui {

namespace {

// Captions in the order of the Permission values: entry i labels the switch that BuildDetails
// binds to static_cast<Permission>(i), so reordering this table without the enum mislabels a
// permission.
constexpr std::array<const char*, kPermissionCount> kPermissionCaptions{
    "Record at VT Markers Only", "Song Movement", "Full Insertion and Editing",
    "Spot Deletion", "Enforce Separation Rules", "Timing Tool",
    "Local Track Insertions", "Recorder DSP Configuration", "Limit VT Length"};
// Object names for the same switches, in the same order as the captions.
constexpr std::array<const char*, kPermissionCount> kPermissionNames{
    "cbVTMarkers", "cbMoveTracks", "cbFullInsert", "cbSpotDelete", "cbSeparation",
    "cbTimingTool", "cbLocalTracks", "cbDSP", "cbVTLimit"};
// Monday first, so index 0 is the day passed as 0 to DayClick and SetHour; the names also name the
// day boxes and prefix their hour boxes.
constexpr std::array<const char*, 7> kDayNames{"Monday", "Tuesday", "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};

// Sets the object name and hands the widget back, so a widget can be created, named and stored in
// one expression.
template <class Widget>
Widget* Named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Writes only when the text differs, since setText moves the caret to the end and would disturb a
// user typing in that field while Refresh runs.
void SetText(QLineEdit* edit, const std::string& text)
{
    const QString value = FromAnsi(text);
    if (edit->text() != value)
        edit->setText(value);
}

} // namespace

UsersTab::UsersTab(MainForm& form, QWidget* parent)
    : QWidget(parent), form_(form),
      userList_(Named(new QListWidget, "UserList")),
      newUser_(Named(new QLineEdit, "NewUser")),
      add_(Named(new QPushButton(Ui("Add")), "btAddUser")),
      delete_(Named(new QPushButton(Ui("Delete")), "btDeleteUser")),
      picker_(new CategoryPickerDialog(this))
{
    setObjectName("tsUsers");
    UsersPage& page = form_.UsersScreen();
    // The new-user field holds no more characters than the page's login capacity.
    newUser_->setMaxLength(static_cast<int>(UsersPage::kLoginCapacity));
    // textEdited fires only for user edits, not for the setText calls in Refresh, so the page sees
    // each keystroke once.
    connect(newUser_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.UsersScreen().UserChange(ToAnsi(text));
    });
    // Return in the new-user field acts as a click on Add.
    connect(newUser_, &QLineEdit::returnPressed, add_, &QPushButton::click);
    connect(add_, &QPushButton::clicked, this, [this] { form_.UsersScreen().btAddUserClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { form_.UsersScreen().btDeleteUserClick(); });
    // A row the page already has selected is not passed to SelectUser again.
    connect(userList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != form_.UsersScreen().SelectedIndex())
            form_.UsersScreen().SelectUser(row);
    });

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(Ui("Users")));
    listColumn->addWidget(userList_, 1);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(newUser_);
    addRow->addWidget(add_);
    listColumn->addLayout(addRow);
    listColumn->addWidget(delete_);

    auto* top = new QHBoxLayout;
    top->addLayout(listColumn);
    top->addWidget(BuildDetails(), 1);

    selectAll_ = Named(new QPushButton(Ui("Select All")), "btSelectAll");
    deselectAll_ = Named(new QPushButton(Ui("Deselect All")), "btDeselectAll");
    connect(selectAll_, &QPushButton::clicked, this, [this] { form_.UsersScreen().btSelectAllClick(); });
    connect(deselectAll_, &QPushButton::clicked, this, [this] { form_.UsersScreen().btDeselectAllClick(); });
    vtLimit_ = Named(new QSpinBox, "VTLimit");
    // The range runs from zero to the options page's limit, in 15-second steps; Refresh sets the
    // value with signals blocked, so only user changes reach SetVTLimit.
    vtLimit_->setRange(0, OptionsPage::kMaxVTLimit);
    vtLimit_->setSingleStep(15);
    connect(vtLimit_, &QSpinBox::valueChanged, this, [this](int seconds) { form_.Page().SetVTLimit(seconds); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(selectAll_);
    bottom->addWidget(deselectAll_);
    bottom->addStretch();
    bottom->addWidget(new QLabel(Ui("VT Length")));
    bottom->addWidget(vtLimit_);
    bottom->addWidget(new QLabel(Ui("secs")));

    // Extra height goes to the user list; the grid keeps its size.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(BuildGrid());
    layout->addLayout(bottom);

    // From here on, each change the page reports redraws the tab; the Refresh call below fills the
    // widgets before any change.
    page.SetObserver([this] { Refresh(); });
    Refresh();
}

QWidget* UsersTab::BuildDetails()
{
    details_ = Named(new QGroupBox(Ui("User Details")), "gbUserDetails");
    userEnabled_ = Named(new QCheckBox(Ui("User enabled")), "cbUserEnabled");
    login_ = Named(new QLineEdit, "Login");
    password_ = Named(new QLineEdit, "Password");
    userName_ = Named(new QLineEdit, "UserName");
    restrictIP_ = Named(new QLineEdit, "RestrictIP");
    categories_ = Named(new QLineEdit, "Categories");
    catSel_ = Named(new QPushButton("..."), "btCatSel");
    // Each edit is capped at the size of the matching TUser field.
    login_->setMaxLength(static_cast<int>(TUser::kLoginCapacity));
    password_->setMaxLength(static_cast<int>(TUser::kPasswordCapacity));
    userName_->setMaxLength(static_cast<int>(TUser::kUserNameCapacity));
    restrictIP_->setMaxLength(static_cast<int>(TUser::kRestrictIPCapacity));
    // Categories are changed only through the picker button, never typed.
    categories_->setReadOnly(true);

    // The lambdas capture the page itself, not the tab, since each one only forwards a value.
    UsersPage* page = &form_.UsersScreen();
    // clicked, unlike toggled, is not emitted by setChecked, so Refresh can check boxes without
    // calling SetUserEnabled.
    connect(userEnabled_, &QCheckBox::clicked, this, [page](bool on) { page->SetUserEnabled(on); });
    connect(login_, &QLineEdit::textEdited, this, [page](const QString& t) { page->SetLogin(ToAnsi(t)); });
    connect(password_, &QLineEdit::textEdited, this, [page](const QString& t) { page->SetPassword(ToAnsi(t)); });
    connect(userName_, &QLineEdit::textEdited, this, [page](const QString& t) { page->SetUserName(ToAnsi(t)); });
    connect(restrictIP_, &QLineEdit::textEdited, this, [page](const QString& t) { page->SetRestrictIP(ToAnsi(t)); });
    connect(catSel_, &QPushButton::clicked, this, [page] { page->btCatSelClick(); });

    auto* texts = new QFormLayout;
    texts->addRow(userEnabled_);
    texts->addRow(Ui("Login"), login_);
    texts->addRow(Ui("Password"), PasswordRow(password_, "btShowPassword"));
    texts->addRow(Ui("Name / Note"), userName_);
    texts->addRow(Ui("Restrict to IP"), restrictIP_);
    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(categories_);
    categoryRow->addWidget(catSel_);
    texts->addRow(Ui("Categories"), categoryRow);

    auto* switches = new QVBoxLayout;
    // One switch per permission, built in enum order and bound to its Permission value.
    for (std::size_t i = 0; i < kPermissionCount; ++i) {
        permissions_[i] = Named(new QCheckBox(Ui(kPermissionCaptions[i])), kPermissionNames[i]);
        const auto permission = static_cast<Permission>(i);
        connect(permissions_[i], &QCheckBox::clicked, this,
                [page, permission](bool on) { page->SetPermission(permission, on); });
        switches->addWidget(permissions_[i]);
    }
    // The switches stay together at the top however tall the page is.
    switches->addStretch(1);
    texts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* layout = new QHBoxLayout(details_);
    layout->addLayout(texts, 1);
    layout->addLayout(switches);
    return details_;
}

QWidget* UsersTab::BuildGrid()
{
    // One grid holds the day switches (column 0) and their hour switches,
    // so each day shares its row with its hours at every size.
    hours_ = Named(new QGroupBox(Ui("Hours")), "pHours");
    hours_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* grid = new QGridLayout(hours_);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    UsersPage* page = &form_.UsersScreen();
    // Row 0 holds the hour headers 0 to 23 in columns 1 to 24, and each column stretches equally
    // so the hours share spare width.
    for (int hour = 0; hour < 24; ++hour) {
        auto* label = new QLabel(QString::number(hour));
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, hour + 1);
        grid->setColumnStretch(hour + 1, 1);
    }
    for (int day = 0; day < 7; ++day) {
        const auto d = static_cast<std::size_t>(day);
        dayBoxes_[d] = Named(new QCheckBox, kDayNames[d]);
        connect(dayBoxes_[d], &QCheckBox::clicked, this, [page, day](bool on) { page->DayClick(day, on); });
        grid->addWidget(dayBoxes_[d], day + 1, 0, Qt::AlignVCenter);
        for (int hour = 0; hour < 24; ++hour) {
            auto* box = Named(new QCheckBox, QString("p%1_%2").arg(kDayNames[d]).arg(hour));
            // Hour boxes are stored day-major: Tuesday (day 1) at hour 5 sits at 1 * 24 + 5 = 29,
            // the same index Refresh reads from Hours.
            hourBoxes_[d * 24 + static_cast<std::size_t>(hour)] = box;
            connect(box, &QCheckBox::clicked, this, [page, day, hour](bool on) { page->SetHour(day, hour, on); });
            grid->addWidget(box, day + 1, hour + 1, Qt::AlignCenter);
        }
    }
    grid->setColumnMinimumWidth(0, 0);
    return hours_;
}

void UsersTab::Refresh()
{
    const UsersPage& page = form_.UsersScreen();
    {
        // Blocked so that clear, addItems and setCurrentRow do not emit currentRowChanged back
        // into SelectUser.
        const QSignalBlocker block(userList_);
        QStringList logins;
        for (const std::string& login : page.Logins())
            logins << FromAnsi(login);
        QStringList shown;
        for (int i = 0; i < userList_->count(); ++i)
            shown << userList_->item(i)->text();
        // The list is rebuilt only when the logins differ, so other redraws leave its items and
        // scroll position alone.
        if (shown != logins) {
            userList_->clear();
            userList_->addItems(logins);
        }
        userList_->setCurrentRow(page.SelectedIndex());
    }
    if (newUser_->text() != FromAnsi(page.NewUserText()))
        newUser_->setText(FromAnsi(page.NewUserText()));
    add_->setEnabled(page.AddEnabled());

    // With no user selected, the delete and select buttons, the details box and the hours grid are
    // disabled.
    const bool selected = page.SelectionEnabled();
    const UserControls& c = page.Controls();
    for (QWidget* widget : std::initializer_list<QWidget*>{delete_, selectAll_, deselectAll_, details_, hours_})
        widget->setEnabled(selected);
    userEnabled_->setChecked(c.Enabled);
    SetText(login_, c.Login);
    SetText(password_, c.Password);
    SetText(userName_, c.UserName);
    SetText(restrictIP_, c.RestrictIP);
    SetText(categories_, c.Categories);
    // Categories, the picker button and each permission for which DependsOnFullInsert is true
    // follow FullInsertDependentsEnabled; while disabled they carry the reason as a tooltip, which
    // is emptied again once they are enabled.
    const bool dependents = page.FullInsertDependentsEnabled();
    // A greyed control says why it is greyed.
    const QString needs = dependents ? QString() : Ui("Needs \"Full Insertion and Editing\"");
    for (QWidget* widget : std::initializer_list<QWidget*>{categories_, catSel_}) {
        widget->setEnabled(dependents);
        widget->setToolTip(needs);
    }
    for (std::size_t i = 0; i < kPermissionCount; ++i) {
        permissions_[i]->setChecked(c.Permissions[i]);
        if (DependsOnFullInsert(static_cast<Permission>(i))) {
            permissions_[i]->setEnabled(dependents);
            permissions_[i]->setToolTip(needs);
        }
    }
    for (std::size_t d = 0; d < 7; ++d) {
        dayBoxes_[d]->setText(FromAnsi(page.DayCaptions()[d]));
        dayBoxes_[d]->setChecked(c.Days[d]);
        // The page decides for each day whether its hours can be edited, and supplies each hour
        // box's tooltip text.
        const bool rowEnabled = page.HourRowEnabled(static_cast<int>(d));
        for (std::size_t h = 0; h < 24; ++h) {
            QCheckBox* box = hourBoxes_[d * 24 + h];
            box->setChecked(c.Hours[d * 24 + h]);
            box->setEnabled(rowEnabled);
            box->setToolTip(FromAnsi(page.HourCaption(static_cast<int>(d), static_cast<int>(h))));
        }
    }
    {
        // Blocked so that showing the stored limit does not call SetVTLimit with it.
        const QSignalBlocker block(vtLimit_);
        vtLimit_->setValue(form_.Page().VTLimit());
    }
    // The page counts focus requests; focus moves only when the count has changed since the last
    // redraw, for example from 2 to 3, not on every Refresh.
    if (page.FocusNewUserRequests() != focusRequests_) {
        focusRequests_ = page.FocusNewUserRequests();
        newUser_->setFocus();
    }
}

} // namespace zd::gui
