#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace prometheus {
class Registry;
}

namespace zd {

// The server's counters for monitoring, kept in a prometheus-cpp registry
// that the console exposes at /metrics. The protocol and preview layers
// count what they do here; values that are states (connections, disk
// space) are read when scraped. Every operation is safe from any thread
// and noexcept apart from allocation of a new label value.
class ServerMetrics {
public:
    using Seconds = std::chrono::duration<double>;

    ServerMetrics();
    ~ServerMetrics();
    ServerMetrics(const ServerMetrics&) = delete;
    ServerMetrics& operator=(const ServerMetrics&) = delete;

    // A login's answer: "ok", "fail", "disabled", "bad_ip", "already",
    // "editing" (the scheduler was editing).
    void Login(std::string_view result);
    // A wait before a login's answer imposed by the throttle.
    void ThrottleWait(std::chrono::milliseconds wait);
    // A command served (its dispatch word, or "unknown") and its time.
    void Command(std::string_view word, Seconds took);
    // A playlist save ("WritePLG=") or upload ("WriteVT=", "WritePL=")
    // ended; bytes received.
    void Save(bool ok, std::uint64_t bytes);
    void Upload(bool ok, std::uint64_t bytes);
    // A library search, its time and its matches.
    void Search(Seconds took, std::size_t matches);
    // Previews: a stream began (after its head) and ended; its first body
    // byte left after `firstByte`; bytes sent; a request refused for want
    // of a player slot (503).
    void PreviewStarted();
    void PreviewEnded(std::uint64_t bytesSent);
    void PreviewFirstByte(Seconds firstByte);
    void PreviewRefused();
    // A write of the settings file.
    void SettingsSave(bool ok);

    prometheus::Registry& Registry() noexcept;

private:
    struct Families;
    std::shared_ptr<prometheus::Registry> registry_;
    std::unique_ptr<Families> families_;
};

} // namespace zd
