#pragma once

#include "gui/TrayIcon.hpp"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QTabWidget;
class QUrl;

namespace zd {
class MainForm;
}

namespace zd::gui {

class OptionsTab;
class PasswordDialog;
class UsersTab;

// The administration window: the Options and Users pages, "Hide", "Exit",
// "About" and "Help", and the tray icon. It realises the form's dialogs
// (message boxes, the password dialog, the category picker) and shows the
// form's state; the state itself stays in the page objects.
class MainWindow : public QWidget {
public:
    // How often the tray, the title and the connected-users list are
    // brought up to date.
    static constexpr int kRefreshMs = 250;
    // The size of the window's larger pictures.
    static constexpr QSize kLargePictureSize{1280, 900};
    static constexpr int kPictureResizeMs = 500;

    explicit MainWindow(MainForm& form);
    ~MainWindow() override;

    // After StartServer: the window shown when "Visible at Startup" is
    // ticked (else only the tray icon), on the page the start chose.
    void ShowAtStart();

    // Saves a PNG of each page into the folder once a user is connected or
    // `wait` has passed ("options.png", and "users.png" with the first
    // account selected), then the same at 1280 x 900 ("options-1280x900.png",
    // "users-1280x900.png"), then calls done. For the documentation.
    void SavePages(const QString& folder, int waitMs, std::function<void()> done);

    void miRestoreClick();          // tray "Restore", double-click, a second start
    void btHideClick();             // "Hide", Escape; minimises when there is no tray
    void btExitClick();             // "Exit" (asks while users are connected)
    void btAboutClick();
    // Opens the help file with the desktop's browser; shows it in a window
    // of the program ("HelpWindow") when none opens it.
    void btHelpClick();
    // Lets the next close end the program instead of hiding the window
    // (SIGTERM, the end of --screenshot).
    void AllowClose() noexcept { exiting_ = true; }

    // Whether a system tray shows the icon (what the desktop reports unless
    // set here). Without one, "Hide" and a start hidden minimise instead.
    bool TrayAvailable() const;
    void SetTrayAvailable(std::optional<bool> available) { trayAvailable_ = available; }
    // How Help hands a file to the desktop; true when it opened.
    void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }

    // The help file: "VRNZODavizi.html" in the program folder, beside the
    // executable or in the installed data folder; empty when none exists.
    static QString HelpFile(const std::string& programFolder);

    OptionsTab& Options() noexcept { return *options_; }
    UsersTab& Users() noexcept { return *users_; }
    TrayIcon& Tray() noexcept { return tray_; }
    PasswordDialog& Password() noexcept { return *password_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InstallDialogs();
    void Refresh();
    void ShowHelpWindow(const QString& file);

    MainForm& form_;
    QTabWidget* tabs_;
    OptionsTab* options_;
    UsersTab* users_;
    PasswordDialog* password_;
    std::function<bool(const QUrl&)> openUrl_;
    std::optional<bool> trayAvailable_;
    QDialog* helpWindow_ = nullptr;
    TrayIcon tray_;
    QTimer refresh_;
    bool exiting_ = false;
};

} // namespace zd::gui
