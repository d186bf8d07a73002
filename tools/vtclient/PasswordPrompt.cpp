/*
 * Reads a password from the terminal without showing it. PromptPassword writes the prompt to
 * standard error, then an EchoOff guard turns echo off until the line is read. The guard restores
 * the saved terminal settings when it goes out of scope, including on an early return.
 */
#include "PasswordPrompt.hpp"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace zd::vtclient {

namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    EchoOff() noexcept
    {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL keeps the newline echoed, so the cursor leaves the prompt line after Enter.
        quiet.c_lflag |= ECHONL;
        changed_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff()
    {
        // Restores only when the change was applied; a failed tcgetattr or tcsetattr leaves the
        // terminal untouched.
        if (changed_)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool changed_ = false;
};

} // namespace

std::optional<std::string> PromptPassword(const std::string& user)
{
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDERR_FILENO) == 0)
        return std::nullopt;
    std::cerr << "Password for " << user << ": " << std::flush;
    const EchoOff quiet;
    std::string password;
    if (!std::getline(std::cin, password))
        return std::nullopt;
    return password;
}

} // namespace zd::vtclient
