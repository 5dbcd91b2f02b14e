#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "async/stop.h"
#include "core/log.h"
#include "relay/room_code.h"
#include "relay/wait_until.h"
#include "relay/waveform_tasks.h"
#include "relay/waveform_wire.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

asio::awaitable<void> titles_changed(std::shared_ptr<async::TitlesCell> titles, std::uint64_t seen) {
    if (!titles)
        co_await wait_until(Clock::time_point::max());
    else
        co_await titles->wait_changed(seen);
}

void raise_generation(UploadListCell& uploads) {
    auto [list, version] = uploads.read();
    ++list.generation;
    uploads.replace(std::move(list));
}

}  // namespace

std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point now) {
    std::uint32_t r = 0;
    os_random(std::span(reinterpret_cast<std::uint8_t*>(&r), sizeof r));
    const auto today = std::chrono::floor<std::chrono::days>(now);
    return today + std::chrono::days(1) + std::chrono::seconds(30 + r % 61);
}

asio::awaitable<void> ambrel_waveform_scan(std::shared_ptr<async::TitlesCell> titles, std::stop_token stop,
                                           std::shared_ptr<PathTable> table, std::shared_ptr<UploadListCell> uploads,
                                           async::AsyncReceiver<Confirmation> confirmations,
                                           std::shared_ptr<AnnounceHolder> announce, async::WaveformChecker check,
                                           ScanTimings timings) {
    if (!timings.wall_now) timings.wall_now = [] { return std::chrono::system_clock::now(); };
    std::vector<async::DeckWaveformEntry> slots(async::kWaveformDecks);
    std::uint64_t revision = 0;
    std::set<Confirmation> confirmed;
    std::optional<std::vector<WaveformAnnounceEntry>> last;
    auto midnight = next_utc_midnight(timings.wall_now());
    std::uint64_t titles_seen = 0;
    const auto start = Clock::now();
    auto next_scan = start, next_repeat = start + timings.repeat, next_reupload = start + timings.reupload;
    bool confirmations_open = true;

    for (;;) {
        bool scan_wanted = false;
        const auto now = Clock::now();
        if (now >= next_scan) {
            scan_wanted = true;
            next_scan = now + timings.scan;
            if (timings.wall_now() >= midnight) {
                log::info(log::kNetworking, "Ambrel: past midnight UTC, uploading the waveforms again");
                raise_generation(*uploads);
                midnight = next_utc_midnight(timings.wall_now());
            }
        }
        if (now >= next_repeat) {
            next_repeat = now + timings.repeat;
            std::optional<std::vector<std::uint8_t>> copy;
            {
                std::lock_guard lock(announce->mutex);
                copy = announce->datagram;
            }
            if (copy) ambrel_send_datagram(*table, std::move(*copy));
        }
        if (now >= next_reupload) {
            next_reupload = now + timings.reupload;
            raise_generation(*uploads);
        }
        if (titles && titles->version() != titles_seen) scan_wanted = true;

        if (scan_wanted && check) {
            std::vector<std::string> texts;
            if (titles) std::tie(texts, titles_seen) = titles->read();
            try {
                auto result = co_await check(texts, slots, revision);
                for (std::size_t i = 0; i < result.entries.size() && i < slots.size(); ++i) {
                    const auto& w = result.entries[i].upload;
                    const auto& old = slots[i].upload;
                    if (w && (!old || old->name != w->name || old->content_id != w->content_id))
                        log::info(log::kNetworking, "Ambrel: deck {} waveform {} rev {} ({} B)", i + 1, w->name,
                                  w->content_id, w->data ? w->data->size() : 0);
                }
                if (result.entries.size() == async::kWaveformDecks) slots = std::move(result.entries);
                revision = result.revision;
            } catch (const std::exception& e) {
                log::warn(log::kNetworking, "Ambrel: waveform scan failed: {}", e.what());
            }
            auto distinct = distinct_waveforms(slots);
            auto [current, version] = uploads->read();
            if (distinct != current.waveforms) {
                current.waveforms = std::move(distinct);
                uploads->replace(std::move(current));
            }
        }

        // The announce: confirmed decks only, sent when it changes.
        auto entries = announce_entries(slots, [&](const std::string& m, const std::string& r) {
            return confirmed.contains({m, r});
        });
        if (!last || !same_announce(*last, entries)) {
            log::info(log::kNetworking, "Ambrel: announcing waveforms [{}]", describe_announce(entries));
            auto frame = build_waveforms_frame(entries);
            if (frame) ambrel_send_datagram(*table, *frame);
            {
                std::lock_guard lock(announce->mutex);
                announce->datagram = std::move(frame);
            }
            last = std::move(entries);
        }

        // A confirmation lands in `confirmation` as it is taken: a race would drop it otherwise.
        std::optional<std::expected<Confirmation, core::RecvError>> confirmation;
        auto wait_confirmation =
            confirmations_open ? confirmations.recv_into(confirmation) : wait_until(Clock::time_point::max());
        const auto wake = std::min({next_scan, next_repeat, next_reupload});
        auto woke = co_await (async::wait_for_stop(stop) || std::move(wait_confirmation) ||
                              titles_changed(titles, titles_seen) || wait_until(wake));
        if (woke.index() == 0) co_return;
        if (confirmation) {
            if (*confirmation)
                confirmed.insert(std::move(**confirmation));
            else
                confirmations_open = false;
        }
    }
}

}  // namespace nv::relay
