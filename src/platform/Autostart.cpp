/*
 * Manages one autostart desktop entry per installation: the constructor derives its path from the
 * user's configuration folder and a hash of the root folder, and Content builds an entry that
 * starts the program with /a and the root. Write, Exists and Remove act on that path.
 */
#include "platform/Autostart.hpp"

#include "lib/posix/FileReplacement.hpp"
#include "platform/InstanceLock.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zd {

namespace {

std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME or HOME is used; with neither, path_ stays empty, Write
    // fails and Remove reports success.
    if (config != nullptr && *config == '/')
        return std::string(config) + "/autostart/";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.config/autostart/";
    return {};
}

} // namespace

std::string DesktopExecArgument(std::string_view argument)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    std::string escaped;
    for (const char c : argument) {
        if (kReserved.find(c) != std::string_view::npos)
            quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            escaped += '\\';
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return quote ? '"' + escaped + '"' : escaped;
}

Autostart::Autostart(std::string rootFolder, std::string program)
    : root_(std::move(rootFolder)), program_(std::move(program))
{
    const std::string folder = AutostartFolder();
    if (!folder.empty())
        path_ = folder + "zodavizi-" + InstallationId(root_) + ".desktop";
}

std::string Autostart::Content() const
{
    // The root is always quoted: the program reads it as one argument.
    std::string root = DesktopExecArgument(root_);
    // front() is safe because even an empty root comes back as "".
    if (root.front() != '"')
        root = '"' + root + '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=ZO Davizi\n"
           "Comment=Voice-track server of " + root_ + "\n"
           "Exec=" + DesktopExecArgument(program_) + " /a " + root + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool Autostart::Exists() const noexcept
{
    std::error_code error;
    return !path_.empty() && std::filesystem::exists(path_, error);
}

bool Autostart::Write() const noexcept
{
    if (path_.empty())
        return false;
    try {
        std::error_code error;
        // A failure to create the folder is ignored; ReplaceFileContent then throws and Write
        // returns false.
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
        ReplaceFileContent(path_, Content());
        return true;
    } catch (...) {
        return false;
    }
}

bool Autostart::Remove() const noexcept
{
    if (path_.empty())
        return true;
    std::error_code error;
    std::filesystem::remove(path_, error);
    // Success is judged by absence, so a file that never existed counts as removed.
    return !std::filesystem::exists(path_, error);
}

} // namespace zd
