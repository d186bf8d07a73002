/*
 * Builds the main form from the start options and implements its port-mapping bookkeeping and its
 * two logging paths. In headless runs the constructor routes the log echo, message dialogs, beeps
 * and notices to the console, then makes CheckTime the timer's handler. SetPortMapping keeps
 * routerPort_ as the one mapping last requested, so a later removal targets it. LogEvent hands
 * lines to the main thread only while the timer is enabled; LogOrEcho falls back to the headless
 * echo otherwise.
 */
#include "server/MainForm.hpp"

#include "common/Translate.hpp"
#include "server/StandardOutputLog.hpp"

#include <cstdio>
#include <ctime>

namespace zd {

namespace {

// Uses localtime_r, the reentrant form, so log lines stamped on several threads do not share a
// static result.
std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace

// An empty ProgramFolder option falls back to the executable's folder; folders_ must be built
// before the catalogue is bound from its CatalogueFolder.
MainForm::MainForm(MainThread& mainThread, StartOptions options)
    : mainThread_(mainThread),
      options_(std::move(options)),
      folders_(Folders::FromProgramFolder(options_.ProgramFolder.empty() ? ExecutableFolder()
                                                                         : options_.ProgramFolder)),
      optionsPage_(*this),
      usersPage_(*this)
{
    BindCatalogue(folders_.CatalogueFolder);
    programTitle_ = Tr("ZO Davizi");
    window_.Caption = Tr("Vornelle") + " " + programTitle_;
    if (options_.Headless) {
        // The echo owns its StandardOutputLog, captured by value into the lambda.
        log_.Echo = [echo = StandardOutputLog()](const std::string& line) { echo.Write(line); };
        hooks_.ShowMessage = [](const MessageDialog& dialog) {
            std::fprintf(stderr, "%s\n%s\n%s\n", dialog.Title.c_str(), dialog.Text.c_str(),
                         dialog.Detail.c_str());
            if (!dialog.Explanation.empty())
                std::fprintf(stderr, "%s\n", dialog.Explanation.c_str());
            std::fflush(stderr);
        };
        hooks_.Beep = [] {
            std::fputc('\a', stderr);
            std::fflush(stderr);
        };
        hooks_.Notice = [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        };
    }
    mainThread_.SetTimerHandler([this] { CheckTime(); });
}

MainForm::~MainForm()
{
    // FormClose may already have run; it is safe to call twice.
    FormClose();
}

std::tm MainForm::Now() const
{
    // A set LocalClock hook replaces the system clock for log stamps and the periodic check.
    return hooks_.LocalClock ? hooks_.LocalClock() : LocalNow();
}

std::uint16_t MainForm::MappedPort() const noexcept
{
    // Example: bound to 2323 and 2400 typed since, this gives 2400 while the socket stays on 2323.
    return Listening() ? editedPort_.value_or(BoundPort()) : optionsPage_.Port();
}

void MainForm::PortEdited(std::uint16_t port) noexcept
{
    // Edits while closed are not kept here; the configured port already holds them.
    if (Listening())
        editedPort_ = port;
}

bool MainForm::SetPortMapping(bool add, std::uint16_t port) noexcept
{
    const auto ask = [this](bool adding, std::uint16_t mapped) {
        return portMapping_.SetPortMapping(adding, kPortMappingDescription, PortMapping::kTcpOnly, localAddress_, mapped);
    };
    try {
        if (!add) {
            // Removal targets the port mapped last, so a stale port argument still clears what the
            // router holds.
            const std::uint16_t mapped = routerPort_.value_or(port);
            routerPort_.reset();
            return ask(false, mapped);
        }
        // Example: 2323 mapped, add 2400: 2323 is removed first (result ignored), then 2400 is
        // added.
        if (routerPort_ && *routerPort_ != port) {
            ask(false, *routerPort_);
            routerPort_.reset();
        }
        if (port == 0)
            return false; // an emptied port setting maps nothing
        routerPort_ = port; // kept even when refused: removing it later is harmless
        return ask(true, port);
    } catch (...) {
        return false; // every failure is silent
    }
}

void MainForm::LogOrEcho(std::string_view text) noexcept
{
    if (mainThread_.TimerEnabled()) {
        LogEvent(text);
        return;
    }
    try {
        if (log_.Echo)
            log_.Echo(ActivityLog::FormatLine(localeFormats_, Now(), std::string(text)));
    } catch (...) {
        // A line that cannot be written is dropped.
    }
}

void MainForm::LogEvent(std::string_view text) noexcept
{
    // Checked here and again on the main thread, since the timer may be switched off while the job
    // waits.
    if (!mainThread_.TimerEnabled())
        return;
    try {
        mainThread_.RunOnMainThread([this, line = std::string(text)] {
            if (!mainThread_.TimerEnabled())
                return;
            log_.Append(ActivityLog::FormatLine(localeFormats_, Now(), line),
                        static_cast<std::size_t>(optionsPage_.MaxLogEntries()));
        });
    } catch (...) {
        // A line that cannot be recorded is dropped.
    }
}

} // namespace zd
