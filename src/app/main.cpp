// The program entry: parses the command line, creates the main window
// object, runs the start-up sequence and the main loop until SIGTERM or
// SIGINT closes it in the order of "Exit".

#include "admin/AdminConsole.hpp"
#include "admin/AdminEndpoint.hpp"
#include "core/Version.hpp"
#include "gui/WindowApp.hpp"
#include "preview/PreviewServer.hpp"
#include "protocol/CommandSession.hpp"
#include "server/MainForm.hpp"
#include "server/MainThread.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <charconv>
#include <clocale>
#include <csignal>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Printed for --help. main returns 2 for any Parse error and 0 after --help or --version; a
// refused start returns the form's exit code, or 1 when that is 0.
constexpr const char* kUsage =
    "Usage: zodavizi [--headless] [-a ROOT | /a ROOT] [--listen ADDR[:PORT]]\n"
    "                [--admin ADDR:PORT | --admin off]\n"
    "\n"
    "  -a ROOT, /a ROOT      run the installation whose root folder is ROOT\n"
    "                        (the program folder is ROOT/ZODavizi/; otherwise\n"
    "                        the folder of the executable)\n"
    "  --listen ADDR[:PORT]  listen on this IPv4 address (localhost: 127.0.0.1)\n"
    "                        and port for this run only; the stored port is\n"
    "                        left unchanged\n"
    "  --admin ADDR:PORT     the administration console's HTTPS address\n"
    "                        (default 127.0.0.1:2324; port 0 picks a free one);\n"
    "                        --admin off turns it off\n"
    "  --headless            run without a window: log lines go to standard\n"
    "                        output, messages to standard error (also the\n"
    "                        case when no display is available)\n"
    "  --screenshot DIR      with a window: save a picture of each page into\n"
    "                        DIR (options.png, users.png), then close\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "Exit codes: 0 after a normal close; 1 when start-up is refused (no scheduler\n"
    "installation at ROOT, or another copy serves it); 2 for a bad command line;\n"
    "3 when a server without a window cannot listen.\n";

// What Parse fills in. admin starts as a default AdminEndpoint, so the console is on unless
// --admin off resets it; a non-empty error means parsing stopped at that argument.
struct CommandLine {
    zd::StartOptions start;
    bool headless = false;
    std::string screenshot;
    std::optional<zd::AdminEndpoint> admin = zd::AdminEndpoint{};
    bool help = false;
    bool version = false;
    std::string error;
};

bool ParseListen(std::string_view text, zd::StartOptions& start)
{
    const auto colon = text.rfind(':');
    start.ListenAddress = std::string(text.substr(0, colon));
    // The listener takes IPv4 addresses; "localhost" is the loopback one.
    if (*start.ListenAddress == "localhost")
        start.ListenAddress = "127.0.0.1";
    in_addr parsed{};
    if (::inet_pton(AF_INET, start.ListenAddress->c_str(), &parsed) != 1)
        return false;
    if (colon == std::string_view::npos)
        return true;
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // end must reach the end of the text, so "80x" is refused rather than read as 80.
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535)
        return false;
    start.ListenPort = static_cast<std::uint16_t>(port);
    return true;
}

CommandLine Parse(const std::vector<std::string_view>& args)
{
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-a" || arg == "/a" || arg == "-A" || arg == "/A") {
            if (i + 1 >= args.size()) {
                line.error = "missing ROOT after " + std::string(arg);
                return line;
            }
            // A trailing slash is added when missing, so "-a /srv" and "-a /srv/" both give
            // /srv/ZODavizi/, and an empty ROOT gives /ZODavizi/.
            std::string root(args[++i]);
            if (root.empty() || root.back() != '/')
                root += '/';
            line.start.ProgramFolder = root + "ZODavizi/";
        } else if (arg == "--listen") {
            if (i + 1 >= args.size() || !ParseListen(args[++i], line.start)) {
                line.error = "--listen needs ADDR or ADDR:PORT (ADDR an IPv4 address such as 127.0.0.1, or localhost)";
                return line;
            }
        } else if (arg.starts_with("--listen=")) {
            // substr(9) skips the nine characters of "--listen=".
            if (!ParseListen(arg.substr(9), line.start)) {
                line.error = "--listen needs ADDR or ADDR:PORT (ADDR an IPv4 address such as 127.0.0.1, or localhost)";
                return line;
            }
        } else if (arg == "--admin" || arg.starts_with("--admin=")) {
            std::string_view value;
            if (arg == "--admin") {
                if (i + 1 >= args.size()) {
                    line.error = "--admin needs ADDR:PORT or off";
                    return line;
                }
                value = args[++i];
            } else {
                // substr(8) skips "--admin=", so "--admin=off" turns the console off as well.
                value = arg.substr(8);
            }
            if (value == "off") {
                line.admin.reset();
            } else if (!(line.admin = zd::AdminEndpoint::Parse(value))) {
                line.error = "--admin needs ADDR:PORT or off";
                return line;
            }
        } else if (arg == "--screenshot") {
            if (i + 1 >= args.size()) {
                line.error = "missing DIR after --screenshot";
                return line;
            }
            line.screenshot = std::string(args[++i]);
        } else if (arg == "--headless") {
            line.headless = true;
        } else if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else {
            line.error = "unknown option " + std::string(arg);
            return line;
        }
    }
    return line;
}

// Waits for SIGTERM and SIGINT (blocked in every thread) and closes the
// server on the main thread; SIGUSR1 only ends the waiting.
class SignalWatcher {
public:
    // Threads inherit the signal mask of the thread that creates them, so this must run before any
    // other thread starts; sigwait in the watcher is then the only place these three signals
    // arrive. SIGPIPE is ignored so writing to a closed socket fails with an error instead of
    // ending the process.
    static void BlockSignals()
    {
        sigset_t set = Signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    }

    // close: runs on the main thread for SIGTERM and SIGINT.
    SignalWatcher(zd::MainThread& mainThread, std::function<void()> close)
        : thread_([this, &mainThread, close = std::move(close)] {
              // SIGUSR1 is in the set only so the destructor can wake this wait.
              const sigset_t set = Signals();
              for (;;) {
                  int signal = 0;
                  // A failing sigwait, or stop_ set, ends the thread; a SIGUSR1 while stop_ is
                  // still false just waits again.
                  if (sigwait(&set, &signal) != 0 || stop_)
                      return;
                  if (signal == SIGTERM || signal == SIGINT) {
                      // Posted, not called, so close runs on the main thread; each further SIGTERM
                      // or SIGINT posts it again.
                      mainThread.Post(close);
                  }
              }
          })
    {
    }

    // stop_ is set before the signal, so the woken thread sees it and returns; join waits for
    // that.
    ~SignalWatcher()
    {
        stop_ = true;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    static sigset_t Signals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR1);
        return set;
    }

    // Atomic because the destructor writes it from another thread than the watcher that reads it.
    std::atomic<bool> stop_{false};
    // Declared after stop_, so stop_ is initialised before the thread starts running the lambda.
    std::thread thread_;
};

// One thread per connection would let glibc make up to eight heaps per core,
// each keeping the memory freed into it; two keep the server's memory flat
// through months of saves and previews at no cost in reply times (the load
// benchmark measures both). MALLOC_ARENA_MAX still decides when it is set.
void LimitHeapArenas() noexcept
{
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        (void)mallopt(M_ARENA_MAX, 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Called first, while this is the only thread.
    LimitHeapArenas();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const CommandLine line = Parse(args);
    if (!line.error.empty()) {
        std::fprintf(stderr, "zodavizi: %s\n(zodavizi --help shows the options)\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("zodavizi %s\n", zd::ProgramVersion());
        return 0;
    }

    std::setlocale(LC_ALL, "");
    // Numbers in files and on the wire are read and written the same in
    // every locale; the regional formats are captured apart.
    std::setlocale(LC_NUMERIC, "C");
    // Before MainThread, the form, the window or the console are created, so any thread they start
    // inherits the blocked signals.
    SignalWatcher::BlockSignals();

    zd::StartOptions start = line.start;
    // Without a display the run is headless even when --headless was not given.
    start.Headless = line.headless || !zd::gui::WindowApp::DisplayAvailable();
    zd::MainThread mainThread;
    zd::PreviewServer previews; // outlives the form, whose hooks reach it
    zd::MainForm form(mainThread, start);
    zd::InstallCommandSession(form);
    previews.Install(form);
    std::unique_ptr<zd::gui::WindowApp> window;
    if (!start.Headless)
        window = std::make_unique<zd::gui::WindowApp>(argc, argv, mainThread, form);
    // A refused start returns before the console or the watcher exist; the exit code is the form's
    // own when non-zero, else 1.
    if (!form.StartServer())
        return form.ExitCode() != 0 ? form.ExitCode() : 1;
    std::optional<zd::AdminConsole> console;
    // The console exists only while an admin endpoint is set.
    if (line.admin) {
        console.emplace(form, *line.admin, zd::ProgramVersion());
        console->Start();
    }
    // Stops the console first; with a window only the window is closed here, and without one the
    // form is closed and the main loop told to quit with 0.
    SignalWatcher watcher(mainThread, [&] {
        if (console)
            console->Stop();
        if (window) {
            window->Close();
        } else {
            form.FormClose();
            mainThread.Quit(0);
        }
    });
    // The main loop alone when headless (--screenshot is then unused), otherwise the window's
    // loop, or the picture run when --screenshot gave a folder.
    const int code = !window ? mainThread.Run()
                     : line.screenshot.empty() ? window->Run()
                                               : window->RunForPictures(line.screenshot);
    // Console before form, the same order as the close handler. On return the watcher is destroyed
    // first, then console, window, form, previews and mainThread, the reverse of their creation.
    if (console)
        console->Stop();
    form.FormClose();
    return code;
}
