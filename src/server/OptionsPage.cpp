/*
 * Holds the Options page's control values behind one mutex and runs the handlers that turn edits
 * into listener, port-mapping and autostart actions on the main form. Each setter stores its value
 * under the lock and releases it before calling its handler or MarkChanged, so no handler holds
 * the lock while calling back into the form or rereading values through the locked getters.
 * ShowSettings and TakeSettings convert between the Settings record and the controls, clamping the
 * numeric fields. While Loading is set, the click handlers return at once and changes mark
 * nothing.
 */
#include "server/OptionsPage.hpp"

#include "common/Numbers.hpp"
#include "platform/Autostart.hpp"
#include "server/Folders.hpp"
#include "server/MainForm.hpp"

#include <algorithm>

namespace zd {

namespace {

// Strips spaces, tabs, CR and LF from both ends; all-blank text gives an empty string.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

bool OptionsPage::Loading() const noexcept { std::lock_guard lock(mutex_); return loading_; }
void OptionsPage::SetLoading(bool loading) noexcept { std::lock_guard lock(mutex_); loading_ = loading; }
bool OptionsPage::SettingsChanged() const noexcept { std::lock_guard lock(mutex_); return settingsChanged_; }
void OptionsPage::SetSettingsChanged(bool changed) noexcept { std::lock_guard lock(mutex_); settingsChanged_ = changed; }

// Ignoring changes while loading keeps freshly shown settings from looking edited.
void OptionsPage::MarkChanged() noexcept
{
    std::lock_guard lock(mutex_);
    if (!loading_)
        settingsChanged_ = true;
}

bool OptionsPage::ServerEnabled() const noexcept { std::lock_guard lock(mutex_); return enabled_; }
bool OptionsPage::VisibleAtStartup() const noexcept { std::lock_guard lock(mutex_); return visible_; }
std::string OptionsPage::PortText() const { std::lock_guard lock(mutex_); return portText_; }
std::uint16_t OptionsPage::Port() const noexcept { std::lock_guard lock(mutex_); return port_; }
int OptionsPage::MaxLogEntries() const noexcept { std::lock_guard lock(mutex_); return maxLog_; }
int OptionsPage::BitrateIndex() const noexcept { std::lock_guard lock(mutex_); return bitrate_; }
bool OptionsPage::UPnPEnabled() const noexcept { std::lock_guard lock(mutex_); return upnp_; }
bool OptionsPage::AutoLoad() const noexcept { std::lock_guard lock(mutex_); return autoLoad_; }
std::string OptionsPage::MasterPassword() const { std::lock_guard lock(mutex_); return masterPassword_; }
int OptionsPage::VTLimit() const noexcept { std::lock_guard lock(mutex_); return vtLimit_; }
std::string OptionsPage::VTLimitText() const { std::lock_guard lock(mutex_); return std::to_string(vtLimit_); }

void OptionsPage::ShowSettings(const Settings& settings)
{
    std::lock_guard lock(mutex_);
    // The whole record is kept so TakeSettings can return the fields the page does not show.
    shown_ = settings;
    enabled_ = settings.ServerEnabled;
    visible_ = settings.VisibleAtStartup;
    upnp_ = settings.UPnPEnabled;
    port_ = settings.Port;
    portText_ = std::to_string(settings.Port);
    // Out-of-range stored values are clamped: a MaxLogEntries of 50 shows as 100, a bitrate of 7
    // as 3.
    maxLog_ = std::clamp<int>(settings.MaxLogEntries, kMinLogEntries, kMaxLogEntries);
    bitrate_ = std::clamp<int>(settings.BitrateIndex, 0, 3);
    // Records of format 600 or below yield no master password.
    masterPassword_ = settings.FormatVersion > 600 ? settings.MasterPassword : std::string();
    vtLimit_ = std::clamp<int>(settings.VTLimit, 0, kMaxVTLimit);
}

Settings OptionsPage::TakeSettings() const
{
    std::lock_guard lock(mutex_);
    Settings settings = shown_;
    settings.ServerEnabled = enabled_;
    settings.VisibleAtStartup = visible_;
    settings.UPnPEnabled = upnp_;
    settings.Port = port_;
    // These casts stay in range because every path that sets the fields clamps them: at most 9999,
    // 3 and 180.
    settings.MaxLogEntries = static_cast<std::uint16_t>(maxLog_);
    settings.BitrateIndex = static_cast<std::int8_t>(bitrate_);
    // Trimmed, then cut to its first 15 bytes: "  secret  " is stored as "secret".
    settings.MasterPassword = Trimmed(masterPassword_).substr(0, 15);
    settings.VTLimit = static_cast<std::uint16_t>(vtLimit_);
    return settings;
}

void OptionsPage::SetServerEnabled(bool checked)
{
    {
        std::lock_guard lock(mutex_);
        // An unchanged tick returns without the handler, so re-setting the same state neither
        // restarts nor stops the listener.
        if (enabled_ == checked)
            return;
        enabled_ = checked;
    }
    cbEnabledClick();
}

void OptionsPage::SetPortText(std::string text)
{
    {
        std::lock_guard lock(mutex_);
        portText_ = std::move(text);
    }
    VTPortChange();
}

void OptionsPage::SetVisibleAtStartup(bool checked) noexcept
{
    { std::lock_guard lock(mutex_); visible_ = checked; }
    MarkChanged();
}

void OptionsPage::SetMaxLogEntries(int entries) noexcept
{
    { std::lock_guard lock(mutex_); maxLog_ = std::clamp(entries, kMinLogEntries, kMaxLogEntries); }
    MarkChanged();
}

void OptionsPage::SetBitrateIndex(int index) noexcept
{
    { std::lock_guard lock(mutex_); bitrate_ = std::clamp(index, 0, 3); }
    MarkChanged();
}

void OptionsPage::SetUPnPEnabled(bool checked)
{
    { std::lock_guard lock(mutex_); upnp_ = checked; }
    cbUPnPClick();
}

void OptionsPage::cbUPnPClick()
{
    if (Loading())
        return;
    form_.SetPortMapping(ServerEnabled() && UPnPEnabled(), form_.MappedPort());
    MarkChanged();
}

void OptionsPage::SetAutoLoad(bool checked)
{
    { std::lock_guard lock(mutex_); autoLoad_ = checked; }
    cbAutoLoadClick();
}

void OptionsPage::cbAutoLoadClick()
{
    if (Loading())
        return;
    // Built from the root folder and the executable path on each change.
    const Autostart entry(form_.RootFolder(), ExecutablePath());
    if (AutoLoad()) {
        entry.Write(); // a failure is silent
    } else if (entry.Exists() && !entry.Remove()) {
        std::lock_guard lock(mutex_);
        autoLoad_ = true;
    }
    MarkChanged();
}

void OptionsPage::SetMasterPassword(std::string password)
{
    { std::lock_guard lock(mutex_); masterPassword_ = std::move(password); }
    MarkChanged();
}

void OptionsPage::SetVTLimit(int seconds) noexcept
{
    { std::lock_guard lock(mutex_); vtLimit_ = std::clamp(seconds, 0, kMaxVTLimit); }
    MarkChanged();
}

void OptionsPage::cbEnabledClick()
{
    if (Loading())
        return;
    const bool enabled = ServerEnabled();
    // Read before the listener changes: on enable it is reread after ActivateListener, which
    // resets editedPort_ and may bind another port; on disable this earlier value names the
    // closing listener's mapping, since MappedPort falls back to the configured port once closed.
    std::uint16_t mapped = form_.MappedPort();
    if (enabled) {
        form_.ActivateListener();
        mapped = form_.MappedPort();
    } else {
        form_.DisconnectAll();
        form_.StopListening();
    }
    // The mapping follows the listener: added when enabled, removed when
    // disabled.
    if (UPnPEnabled())
        form_.SetPortMapping(ServerEnabled(), mapped);
    // ServerEnabled is reread here and in the mapping call: a failed activation unticks it, and
    // then the list is cleared and the tray updated as for a disable.
    if (!ServerEnabled()) {
        form_.Connected().Clear();
        form_.UpdateTrayStatus();
    }
    MarkChanged();
}

void OptionsPage::VTPortChange()
{
    // With UPnP on and the listener listening, the mapping moves to the new
    // port (the listener itself keeps its socket until it is restarted): the
    // mapping made last goes, so a port typed key by key leaves only the
    // last one on the router.
    const bool moveMapping = UPnPEnabled() && form_.Listening();
    // Only while listening; otherwise just the configured port changes.
    if (moveMapping)
        form_.SetPortMapping(false, form_.MappedPort());
    std::uint16_t port = 0;
    {
        std::lock_guard lock(mutex_);
        port = static_cast<std::uint16_t>(TextToIntDef0(portText_));
        port_ = port; // takes effect at the next activation
    }
    // A zero port (empty text) still reaches PortEdited; SetPortMapping then maps nothing for it.
    form_.PortEdited(port);
    if (moveMapping)
        form_.SetPortMapping(true, port);
    MarkChanged();
}

void OptionsPage::UntickEnabled()
{
    {
        std::lock_guard lock(mutex_);
        // Already unticked: returning avoids a second disable.
        if (!enabled_)
            return;
        enabled_ = false;
    }
    // While Loading only the value changes; the listener and the mapping are left alone.
    if (!Loading())
        cbEnabledClick();
}

bool OptionsPage::NumericKeyPress(char key) noexcept
{
    // Key 8 is backspace; every other non-digit key is rejected.
    return key == 8 || (key >= '0' && key <= '9');
}

} // namespace zd
