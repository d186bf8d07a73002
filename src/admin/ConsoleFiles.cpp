/*
 * Keeps two small files in the data folder. ReadOrMakeMetricsToken reuses a stored /metrics token
 * or writes a fresh session-style one. WriteAdminAddress replaces the address file through a
 * temporary file and a rename, so a reader sees either the whole old line or the whole new one.
 */
#include "admin/ConsoleFiles.hpp"

#include "admin/AdminSessions.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace zd {

std::string ReadOrMakeMetricsToken(const std::string& dataFolder)
{
    const std::string path = dataFolder + kMetricsTokenFileName;
    {
        std::ifstream file(path);
        std::string token;
        if (file && std::getline(file, token)) {
            // Trailing carriage returns and spaces are trimmed, so a line ending in "\r\n" still
            // gives the bare token.
            while (!token.empty() && (token.back() == '\r' || token.back() == ' '))
                token.pop_back();
            if (!token.empty())
                return token;
        }
    }
    try {
        // A fresh random token, the same kind a session gets.
        AdminSessions maker;
        const std::string token = maker.Open(AdminSessions::Clock::now());
        // O_EXCL fails when the file exists, for example one whose first line is blank; the result
        // is then "".
        UniqueFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file)
            return {};
        const std::string line = token + "\n";
        if (::write(file.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::unlink(path.c_str());
            return {};
        }
        return token;
    } catch (...) {
        return {};
    }
}

bool WriteAdminAddress(const std::string& dataFolder, const std::string& address)
{
    const std::string path = dataFolder + kAdminAddressFileName;
    const std::string temporary = path + ".zdpart";
    UniqueFileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file)
        return false;
    const std::string line = address + "\n";
    const bool written = ::write(file.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size())
                         && ::fsync(file.Get()) == 0;
    // Close is evaluated first, so the descriptor is closed before the temporary file is removed
    // on any failure.
    if (!file.Close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace zd
