/*
 * Forwards each CommandHost call of the running server to its MainForm: log lines, main-thread
 * jobs, and receive counts sorted into save or upload metrics.
 */
#include "protocol/CommandHost.hpp"

#include "server/MainForm.hpp"

namespace zd {

void FormCommandHost::Log(const std::string& text) noexcept
{
    form_.LogEvent(text);
}

void FormCommandHost::RunOnMainThread(const std::function<void()>& job)
{
    form_.RunOnMainThread(job);
}

void FormCommandHost::CountReceived(Received kind, bool ok, std::uint64_t bytes) noexcept
{
    // Swallowing any throw here keeps the noexcept promise.
    try {
        if (kind == Received::PlaylistSave)
            form_.Metrics().Save(ok, bytes);
        else
            form_.Metrics().Upload(ok, bytes);
    } catch (...) {
        // A count that cannot be kept is dropped.
    }
}

} // namespace zd
