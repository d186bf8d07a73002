/*
 * Records the server's monitoring figures in a prometheus-cpp registry: the constructor builds
 * every metric family once, and each public method updates the matching series. Families holds
 * only references into the registry, so it must be built after the registry and destroyed before
 * it, which the member order of ServerMetrics gives. Labelled families (logins, commands, saves,
 * uploads, settings writes) gain one series per label value on first use; the other metrics are
 * made once as single series. All histograms share one set of latency buckets.
 */
#include "server/ServerMetrics.hpp"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <ctime>

namespace zd {

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;
using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Histogram;

// Reply times from a millisecond to a minute.
const Histogram::BucketBoundaries& LatencyBuckets()
{
    // Upper bounds in seconds, kept in a function-local static so every histogram shares one
    // vector built once on first use, which C++ makes thread-safe. A command taking 0.003 s lands
    // in the 0.005 bucket and every larger one, since Prometheus buckets are cumulative; anything
    // above 60 s counts only in +Inf.
    static const Histogram::BucketBoundaries buckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                     0.25,  0.5,    1,     2.5,  5,     10,   30, 60};
    return buckets;
}

} // namespace

// Owns nothing: every member is a reference to a family or series living inside the registry given
// to the constructor, so that registry must outlive it.
struct ServerMetrics::Families {
    explicit Families(prometheus::Registry& r)
        : logins(BuildCounter().Name("zodavizi_logins_total").Help("Logins by answer").Register(r)),
          throttleWaits(BuildCounter()
                            .Name("zodavizi_login_throttle_waits_total")
                            .Help("Logins whose answer waited for the failed-login throttle")
                            .Register(r)
                            .Add({})),
          throttleSeconds(BuildCounter()
                              .Name("zodavizi_login_throttle_wait_seconds_total")
                              .Help("Time logins waited for the failed-login throttle")
                              .Register(r)
                              .Add({})),
          commands(BuildCounter().Name("zodavizi_commands_total").Help("Commands served").Register(r)),
          commandSeconds(BuildHistogram()
                             .Name("zodavizi_command_duration_seconds")
                             .Help("Time from a command's line to the end of its reply")
                             .Register(r)),
          saves(BuildCounter().Name("zodavizi_playlist_saves_total").Help("Playlist saves by outcome").Register(r)),
          saveBytes(BuildCounter()
                        .Name("zodavizi_playlist_save_bytes_total")
                        .Help("Bytes of playlist saves received")
                        .Register(r)
                        .Add({})),
          uploads(BuildCounter().Name("zodavizi_uploads_total").Help("Uploads by outcome").Register(r)),
          uploadBytes(BuildCounter()
                          .Name("zodavizi_upload_bytes_total")
                          .Help("Bytes of uploads received")
                          .Register(r)
                          .Add({})),
          searches(BuildCounter().Name("zodavizi_searches_total").Help("Library searches").Register(r).Add({})),
          searchMatches(BuildCounter()
                            .Name("zodavizi_search_matches_total")
                            .Help("Matches the library searches returned")
                            .Register(r)
                            .Add({})),
          searchSeconds(BuildHistogram()
                            .Name("zodavizi_search_duration_seconds")
                            .Help("Time of a library search")
                            .Register(r)
                            .Add({}, LatencyBuckets())),
          previewsActive(BuildGauge()
                             .Name("zodavizi_previews_active")
                             .Help("Preview streams being sent")
                             .Register(r)
                             .Add({})),
          previewsStarted(BuildCounter()
                              .Name("zodavizi_previews_started_total")
                              .Help("Preview streams started")
                              .Register(r)
                              .Add({})),
          previewBytes(BuildCounter()
                           .Name("zodavizi_preview_bytes_sent_total")
                           .Help("MP3 bytes sent by preview streams")
                           .Register(r)
                           .Add({})),
          previewFirstByte(BuildHistogram()
                               .Name("zodavizi_preview_first_byte_seconds")
                               .Help("Time from a preview request to its first body byte")
                               .Register(r)
                               .Add({}, LatencyBuckets())),
          previewsRefused(BuildCounter()
                              .Name("zodavizi_previews_refused_total")
                              .Help("Preview requests answered 503 for want of a player slot")
                              .Register(r)
                              .Add({})),
          settingsSaves(BuildCounter()
                            .Name("zodavizi_settings_saves_total")
                            .Help("Writes of the settings file by outcome")
                            .Register(r)),
          startTime(BuildGauge()
                        .Name("process_start_time_seconds")
                        .Help("Start time of the process since the Unix epoch in seconds")
                        .Register(r)
                        .Add({}))
    {
        // Each known answer and outcome is created up front so its series is exported at zero
        // before the first event, and rate queries see it from the start; any other value passed
        // to Login still creates its own series on first use.
        for (const char* result : {"ok", "fail", "disabled", "bad_ip", "already", "editing"})
            logins.Add({{"result", result}});
        for (const char* outcome : {"ok", "failed"}) {
            saves.Add({{"outcome", outcome}});
            uploads.Add({{"outcome", outcome}});
            settingsSaves.Add({{"outcome", outcome}});
        }
        // Set once, at construction, to the wall-clock time in whole seconds since the epoch.
        startTime.Set(static_cast<double>(std::time(nullptr)));
    }

    Family<Counter>& logins;
    Counter& throttleWaits;
    Counter& throttleSeconds;
    Family<Counter>& commands;
    Family<Histogram>& commandSeconds;
    Family<Counter>& saves;
    Counter& saveBytes;
    Family<Counter>& uploads;
    Counter& uploadBytes;
    Counter& searches;
    Counter& searchMatches;
    Histogram& searchSeconds;
    Gauge& previewsActive;
    Counter& previewsStarted;
    Counter& previewBytes;
    Histogram& previewFirstByte;
    Counter& previewsRefused;
    Family<Counter>& settingsSaves;
    Gauge& startTime;
};

// registry_ is declared before families_, so it is built first and handed to Families; destruction
// runs in reverse, dropping the references before the registry goes.
ServerMetrics::ServerMetrics()
    : registry_(std::make_shared<prometheus::Registry>()), families_(std::make_unique<Families>(*registry_))
{
}

ServerMetrics::~ServerMetrics() = default;

prometheus::Registry& ServerMetrics::Registry() noexcept
{
    return *registry_;
}

// Family::Add returns the existing series when this label set already exists, so repeated answers
// increment one counter; the string_view is copied into a std::string label value.
void ServerMetrics::Login(std::string_view result)
{
    families_->logins.Add({{"result", std::string(result)}}).Increment();
}

// Counts the wait and adds its length in seconds, e.g. 1500 ms adds 1.5.
void ServerMetrics::ThrottleWait(std::chrono::milliseconds wait)
{
    families_->throttleWaits.Increment();
    families_->throttleSeconds.Increment(std::chrono::duration<double>(wait).count());
}

// The counter and the histogram use one label set, so each dispatch word gets a matching pair of
// series; the buckets only take effect when a word's histogram is first made.
void ServerMetrics::Command(std::string_view word, Seconds took)
{
    const prometheus::Labels labels{{"command", std::string(word)}};
    families_->commands.Add(labels).Increment();
    families_->commandSeconds.Add(labels, LatencyBuckets()).Observe(took.count());
}

// Bytes are added whatever the outcome, so the byte counter includes failed saves.
void ServerMetrics::Save(bool ok, std::uint64_t bytes)
{
    families_->saves.Add({{"outcome", ok ? "ok" : "failed"}}).Increment();
    families_->saveBytes.Increment(static_cast<double>(bytes));
}

// As Save: the outcome picks the labelled counter and the bytes count either way.
void ServerMetrics::Upload(bool ok, std::uint64_t bytes)
{
    families_->uploads.Add({{"outcome", ok ? "ok" : "failed"}}).Increment();
    families_->uploadBytes.Increment(static_cast<double>(bytes));
}

// Adds one search, its match count and its duration; a search with zero matches still counts as a
// search.
void ServerMetrics::Search(Seconds took, std::size_t matches)
{
    families_->searches.Increment();
    families_->searchMatches.Increment(static_cast<double>(matches));
    families_->searchSeconds.Observe(took.count());
}

// Each call must be paired with one PreviewEnded for the same stream, or the active gauge drifts
// away from the real number of streams.
void ServerMetrics::PreviewStarted()
{
    families_->previewsStarted.Increment();
    families_->previewsActive.Increment();
}

// Undoes the gauge step of PreviewStarted and adds the bytes the stream sent.
void ServerMetrics::PreviewEnded(std::uint64_t bytesSent)
{
    families_->previewsActive.Decrement();
    families_->previewBytes.Increment(static_cast<double>(bytesSent));
}

void ServerMetrics::PreviewFirstByte(Seconds firstByte)
{
    families_->previewFirstByte.Observe(firstByte.count());
}

void ServerMetrics::PreviewRefused()
{
    families_->previewsRefused.Increment();
}

// Uses the "ok" and "failed" series made in the constructor.
void ServerMetrics::SettingsSave(bool ok)
{
    families_->settingsSaves.Add({{"outcome", ok ? "ok" : "failed"}}).Increment();
}

} // namespace zd
