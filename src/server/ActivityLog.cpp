/*
 * Keeps the activity log's lines in a bounded queue and tells the echo and the watchers about each
 * change. It also builds new lines from a local time and saves all lines to a file.
 */
#include "server/ActivityLog.hpp"

#include "common/Error.hpp"
#include "common/Texts.hpp"
#include "server/LocaleFormats.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace zd {

void ActivityLog::Append(std::string line, std::size_t maxEntries)
{
    lines_.push_back(std::move(line));
    // With maxEntries of 0 the new line is removed at once, so the echo gets an empty string and
    // each watcher gets null.
    while (lines_.size() > maxEntries)
        lines_.pop_front();
    if (Echo)
        Echo(lines_.empty() ? std::string() : lines_.back());
    for (const Watcher& watcher : watchers_)
        watcher(lines_.empty() ? nullptr : &lines_.back());
}

void ActivityLog::Clear() noexcept
{
    lines_.clear();
    // Watchers hear of the clear only after the lines are gone, and a watcher that throws does not
    // stop the others.
    for (const Watcher& watcher : watchers_) {
        try {
            watcher(nullptr);
        } catch (...) {
            // A watcher that fails to note the clear misses only that.
        }
    }
}

std::string ActivityLog::FormatLine(const LocaleFormats& formats, const std::tm& local,
                                    std::string_view text)
{
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = FormatDatePicture(formats.ShortDateFormat, local, formats);
    line += ',';
    line += clock;
    line += ' ';
    line += WithoutLineControls(text);
    return line;
}

void ActivityLog::SaveTo(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw FileError("EFCreateError", "Cannot create file \"" + path + "\". " + std::strerror(errno));
    for (const std::string& line : lines_)
        file << line << "\r\n";
    file.flush();
    // The check comes after the flush, so a failure while writing any buffered line is reported
    // here.
    if (!file)
        throw FileError("EWriteError", "Cannot write file \"" + path + "\".");
}

} // namespace zd
