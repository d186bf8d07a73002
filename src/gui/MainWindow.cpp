/*
 * Qt front end of the form object: it builds the Options and Users tabs and the button row, plugs
 * its dialogs and log view into the form's hooks, and mirrors the form's window state into the
 * tray and icon on a timer. Hide, Escape and closing the visible window all lead to hiding (or
 * minimising without a tray), while Exit sets exiting_ so the next close is accepted, shuts the
 * form down and quits. The destructor empties the hooks the constructor installed, so the form
 * never calls back into a destroyed window.
 */
#include "gui/MainWindow.hpp"

#include "common/Translate.hpp"
#include "gui/AboutDialog.hpp"
#include "gui/CategoryPickerDialog.hpp"
#include "gui/MessageBoxes.hpp"
#include "gui/OptionsTab.hpp"
#include "gui/PasswordDialog.hpp"
#include "gui/Text.hpp"
#include "gui/UsersTab.hpp"
#include "server/Folders.hpp"
#include "server/MainForm.hpp"
#include "server/SettingsFile.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace zd::gui {

namespace {

QPushButton* Button(const char* caption, const char* name)
{
    // The button has no parent yet; adding it to the layout later gives it one.
    auto* button = new QPushButton(Ui(caption));
    button->setObjectName(name);
    return button;
}

} // namespace

MainWindow::MainWindow(MainForm& form)
    : form_(form), tabs_(new QTabWidget), options_(new OptionsTab(form)), users_(new UsersTab(form)),
      password_(new PasswordDialog(this)),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      tray_([this] { miRestoreClick(); }, [this] { btExitClick(); })
{
    setObjectName("MainForm");
    setWindowTitle(FromAnsi(form_.Window().Caption));
    setWindowIcon(tray_.Image(0));
    tabs_->setObjectName("PageControl");
    tabs_->addTab(options_, Ui("Options"));
    tabs_->addTab(users_, Ui("Users"));
    // Index 1 is the Users tab, the second one added; the choice is stored so the next start opens
    // the same page.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        form_.Window().UsersPageShown = index == 1;
        form_.UsersScreen().PageControlChange(index == 1);
    });

    auto* hide = Button("Hide", "btHide");
    auto* exit = Button("Exit", "btExit");
    auto* about = Button("About", "btAbout");
    auto* help = Button("Help", "btHelp");
    connect(hide, &QPushButton::clicked, this, &MainWindow::btHideClick);
    connect(exit, &QPushButton::clicked, this, &MainWindow::btExitClick);
    connect(about, &QPushButton::clicked, this, &MainWindow::btAboutClick);
    connect(help, &QPushButton::clicked, this, &MainWindow::btHelpClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(about);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(hide);
    buttons->addWidget(exit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    resize(900, 640);

    InstallDialogs();
    connect(&refresh_, &QTimer::timeout, this, &MainWindow::Refresh);
    refresh_.start(kRefreshMs);
}

MainWindow::~MainWindow()
{
    // The hooks hold lambdas that capture this; emptying them keeps the form, which lives on, from
    // calling into the destroyed window.
    MainForm::Hooks& hooks = form_.GetHooks();
    hooks.ShowMessage = nullptr;
    hooks.Confirm = nullptr;
    hooks.AskPassword = nullptr;
    hooks.PickCategories = nullptr;
    hooks.Beep = nullptr;
    hooks.Restore = nullptr;
    form_.Log().Echo = nullptr;
    form_.UsersScreen().SetObserver(nullptr);
}

void MainWindow::InstallDialogs()
{
    MainForm::Hooks& hooks = form_.GetHooks();
    // The box is parented to the window only while it shows; from a hidden window the box is
    // top-level.
    hooks.ShowMessage = [this](const MessageDialog& dialog) { ExecMessageBox(dialog, isVisible() ? this : nullptr); };
    hooks.Confirm = [this](const MessageDialog& dialog) { return ExecMessageBox(dialog, isVisible() ? this : nullptr); };
    hooks.AskPassword = [this](const std::string& caption, const std::string& prompt) {
        return password_->Ask(caption, prompt);
    };
    hooks.PickCategories = [this](CategoryPicker& picker) { return users_->Picker().Pick(picker); };
    hooks.Beep = [] { QApplication::beep(); };
    hooks.Restore = [this] { miRestoreClick(); };
    form_.Log().Echo = [this](const std::string& line) { options_->AppendLogLine(FromAnsi(line)); };
}

void MainWindow::ShowAtStart()
{
    // Refresh runs before show so the tray and window icons are current from the first frame; a
    // hidden start with a tray shows only the icon.
    tabs_->setCurrentIndex(form_.Window().UsersPageShown ? 1 : 0);
    Refresh();
    if (form_.Window().Visible)
        show();
    else if (!TrayAvailable())
        showMinimized(); // without a tray nothing else could bring it back
}

bool MainWindow::TrayAvailable() const
{
    return trayAvailable_.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void MainWindow::Refresh()
{
    const WindowState& state = form_.Window();
    tray_.Show(state.TrayImage, FromAnsi(state.TrayTip));
    setWindowIcon(tray_.Image(state.TrayImage));
    options_->Refresh();
}

void MainWindow::SavePages(const QString& folder, int waitMs, std::function<void()> done)
{
    const auto deadline = QDateTime::currentMSecsSinceEpoch() + waitMs;
    auto* poll = new QTimer(this);
    // Polls every 100 ms and returns early while nobody is connected and the deadline is ahead, so
    // the pictures show a connected user whenever one arrives in time.
    connect(poll, &QTimer::timeout, this, [this, poll, folder, deadline, done] {
        if (form_.Connected().Count() == 0 && QDateTime::currentMSecsSinceEpoch() < deadline)
            return;
        poll->stop();
        // deleteLater, because the timer is still inside its own timeout signal.
        poll->deleteLater();
        Refresh();
        if (!form_.Users().Empty())
            form_.UsersScreen().SelectUser(0);
        const auto savePages = [this, folder](const QString& suffix) {
            for (const auto& [index, name] : {std::pair{0, "options"}, std::pair{1, "users"}}) {
                tabs_->setCurrentIndex(index);
                // Pending layout requests are handled so the newly shown page is laid out before
                // it is grabbed.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                grab().save(folder + "/" + name + suffix + ".png");
            }
        };
        savePages("");
        // The larger pictures once the window system has applied the size.
        resize(kLargePictureSize);
        // savePages is copied into the single-shot lambda, so it outlives this handler; the suffix
        // becomes "-1280x900".
        QTimer::singleShot(kPictureResizeMs, this, [this, savePages, done] {
            savePages(QString("-%1x%2").arg(kLargePictureSize.width()).arg(kLargePictureSize.height()));
            done();
        });
    });
    poll->start(100);
}

void MainWindow::miRestoreClick()
{
    // Unless AskMasterPassword accepts, the window stays hidden and Visible is left unchanged.
    if (!AskMasterPassword(form_.Page().MasterPassword(), form_.GetHooks().AskPassword))
        return;
    form_.Window().Visible = true;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::btHideClick()
{
    // A hidden window comes back through the tray; without one it would
    // vanish until a second start, so it is only minimised.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::btExitClick()
{
    if (form_.OpenConnectionCount() > 0) {
        const std::size_t users = form_.Connected().Count();
        MessageDialog question{form_.ProgramTitle(), Tr("Users are currently connected."),
                               Tr("Are you sure you wish to terminate the ZO Davizi?"), MessageDialog::Kind::Warning,
                               MessageDialog::Buttons::YesNo};
        question.Explanation = TrPlural("Exiting disconnects %0:d user and stops the server.",
                                        "Exiting disconnects %0:d users and stops the server.", users);
        // With no Confirm hook the exit is refused rather than taken without asking.
        if (!form_.GetHooks().Confirm || !form_.GetHooks().Confirm(question))
            return;
    }
    // exiting_ must be set before close so closeEvent accepts; the hide first runs hideEvent,
    // which records and saves the window state.
    exiting_ = true;
    hide();
    close();
}

void MainWindow::btAboutClick()
{
    AboutDialog about(form_.LocalAddress(), this);
    about.exec();
}

QString MainWindow::HelpFile(const std::string& programFolder)
{
    const QString name = "VRNZODavizi.html";
    const QString beside = QString::fromStdString(ExecutableFolder());
    // The name is appended directly to each folder, so a folder is expected to end with a
    // separator; the first folder holding the file wins and an empty one is skipped.
    for (const QString& folder : {QString::fromStdString(programFolder), beside, beside + "../share/zodavizi/"}) {
        if (!folder.isEmpty() && QFileInfo::exists(folder + name))
            return QFileInfo(folder + name).absoluteFilePath();
    }
    return {};
}

void MainWindow::btHelpClick()
{
    const QString file = HelpFile(form_.ProgramFolder());
    if (file.isEmpty()) {
        ExecMessageBox({form_.ProgramTitle(), Tr("Help"),
                        TrFormat("The help file VRNZODavizi.html is not in %0:s.", {form_.ProgramFolder()})},
                       this);
        return;
    }
    // openUrl_ can be replaced through SetUrlOpener; when it reports failure the file opens in the
    // program's own window.
    if (!openUrl_(QUrl::fromLocalFile(file)))
        ShowHelpWindow(file); // no browser launcher: the program shows it
}

void MainWindow::ShowHelpWindow(const QString& file)
{
    // The window is built once and kept; its close button only hides it, so later calls just load
    // the new source.
    if (helpWindow_ == nullptr) {
        helpWindow_ = new QDialog(this);
        helpWindow_->setObjectName("HelpWindow");
        helpWindow_->setWindowTitle(FromAnsi(form_.ProgramTitle()) + " - " + Ui("Help"));
        auto* browser = new QTextBrowser(helpWindow_);
        browser->setObjectName("HelpText");
        browser->setOpenExternalLinks(true);
        auto* close = new QDialogButtonBox(QDialogButtonBox::Close, helpWindow_);
        connect(close, &QDialogButtonBox::rejected, helpWindow_, &QDialog::hide);
        auto* layout = new QVBoxLayout(helpWindow_);
        layout->addWidget(browser, 1);
        layout->addWidget(close);
        helpWindow_->resize(720, 600);
    }
    helpWindow_->findChild<QTextBrowser*>("HelpText")->setSource(QUrl::fromLocalFile(file));
    helpWindow_->show();
    helpWindow_->raise();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the visible window only hides it; the server goes on in the
    // tray. A hidden window (Exit) may close, which ends the program.
    if (isVisible() && !exiting_) {
        // Ignoring the event keeps the window object and the server alive; btHideClick chooses
        // between hiding and minimising.
        event->ignore();
        btHideClick();
        return;
    }
    event->accept();
    // Teardown order: stop the refresh timer, let the form close, hide the tray icon so it does
    // not linger, then leave the event loop.
    refresh_.stop();
    form_.FormClose();
    tray_.Icon().hide();
    QApplication::quit();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system; only a hide the program asks for records the
    // window as invisible and saves the settings.
    if (event->spontaneous())
        return;
    form_.Window().Visible = false;
    SaveSettings(form_, false);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape hides like the Hide button instead of closing; every other key goes to QWidget.
    if (event->key() == Qt::Key_Escape) {
        btHideClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zd::gui
