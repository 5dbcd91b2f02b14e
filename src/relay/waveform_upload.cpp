// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <set>
#include <variant>

#include "core/log.h"
#include "relay/upload_permit.h"
#include "relay/wait_until.h"
#include "relay/waveform_tasks.h"
#include "relay/waveform_wire.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What one upload came to.
struct NoStatus {};
using UploadResult = std::variant<std::uint8_t, std::string, NoStatus>;

using Key = Confirmation;

// A read that gave no status byte, as an upload error.
std::string read_error_text(const StreamReadError& e) {
    return e.kind == StreamReadError::Kind::Ended ? "stream ended without a status" : e.text;
}

asio::awaitable<UploadResult> upload_once(QuicConnection& c, const async::WaveformUpload& w, const UploadTimings& t) {
    using Kind = StreamReadError::Kind;
    auto stream = co_await c.open_stream();
    if (!stream) co_return UploadResult(stream.error());
    const auto id = *stream;
    // The stream is let go on every way out, both sides.
    struct Release {
        QuicConnection& c;
        std::int64_t id;
        ~Release() { c.reset_stream(id); }
    } release{c, id};

    const auto header = upload_header(w);
    if (auto ok = co_await c.write_stream(id, header); !ok) co_return UploadResult(ok.error());
    // An answer to the header alone saves the body.
    auto early = co_await c.read_stream_byte(id, t.first_answer);
    if (early) co_return UploadResult(*early);
    if (early.error().kind != Kind::TimedOut) co_return UploadResult(read_error_text(early.error()));

    // A view of the shared contents: a conditional with a temporary vector would copy the whole file.
    const auto body = w.data ? std::span<const std::uint8_t>(*w.data) : std::span<const std::uint8_t>();
    auto held = Clock::duration::zero();
    for (std::size_t at = 0; at < body.size(); at += kUploadChunkBytes) {
        while (upload_hold().holding()) {
            co_await wait_until(Clock::now() + t.hold_step);
            held += t.hold_step;
            if (held >= t.hold_limit)
                co_return UploadResult(std::string("timecode kept lagging; upload paused too long"));
        }
        const auto chunk = std::span(body).subspan(at, std::min(kUploadChunkBytes, body.size() - at));
        auto wrote = co_await (c.write_stream(id, chunk) || wait_until(Clock::now() + t.chunk_limit));
        if (wrote.index() == 1) co_return UploadResult(NoStatus{});
        if (auto& r = std::get<0>(wrote); !r) {
            // The relay may stop the stream once it has answered.
            if (auto status = co_await c.read_stream_byte(id, t.stopped_answer)) co_return UploadResult(*status);
            co_return UploadResult(r.error());
        }
        co_await wait_until(Clock::now() + t.chunk_gap);
    }
    if (auto finished = c.finish_stream(id); !finished) co_return UploadResult(finished.error());
    auto status = co_await c.read_stream_byte(id, t.final_answer);
    if (status) co_return UploadResult(*status);
    if (status.error().kind == Kind::TimedOut) co_return UploadResult(NoStatus{});
    co_return UploadResult(read_error_text(status.error()));
}

}  // namespace

asio::awaitable<void> ambrel_waveform_upload(ConnectionRef connection, std::shared_ptr<UploadListCell> uploads,
                                             core::Sender<Confirmation> confirmations, UploadTimings t) {
    const std::string addr = format_endpoint(connection->remote_address());
    std::set<Key> done, damaged;
    std::map<Key, std::optional<Clock::time_point>> retry;
    std::map<Key, Clock::duration> backoff;
    std::optional<Clock::time_point> paused_until;
    bool refusal_logged = false;
    auto [initial, seen_version] = uploads->read();
    std::uint64_t generation = initial.generation;

    auto key_of = [](const async::WaveformUpload& w) { return Key{w.name, w.content_id}; };
    auto listed = [&](const Key& k) {
        auto [list, v] = uploads->read();
        return std::any_of(list.waveforms.begin(), list.waveforms.end(),
                           [&](const auto& w) { return w && w->name == k.first && w->content_id == k.second; });
    };

    for (;;) {
        if (connection->is_closed()) co_return;
        auto [list, version] = uploads->read();
        seen_version = version;
        if (list.generation != generation) {
            generation = list.generation;
            done.clear();
        }
        auto now = Clock::now();
        std::shared_ptr<const async::WaveformUpload> pick;
        if (!paused_until || now >= *paused_until) {
            for (const auto& w : list.waveforms) {
                if (!w) continue;
                const Key k = key_of(*w);
                if (done.contains(k)) continue;
                auto r = retry.find(k);
                if (r == retry.end() || (r->second && *r->second <= now)) {
                    pick = w;
                    break;
                }
            }
        }
        if (pick) {
            const Key k = key_of(*pick);
            // The process's one permit, then no upload while timecode lags.
            auto permit = co_await upload_permit().acquire(*connection);
            if (!permit) co_return;
            bool logged_hold = false;
            while (upload_hold().holding()) {
                if (!logged_hold)
                    log::debug(log::kNetworking, "Ambrel {}: timecode lagging; holding waveform uploads", addr);
                logged_hold = true;
                co_await wait_until(Clock::now() + t.hold_step);
                if (connection->is_closed()) co_return;
            }
            if (!listed(k)) continue;
            const UploadResult result = co_await upload_once(*connection, *pick, t);
            now = Clock::now();
            auto delay = backoff.contains(k) ? backoff[k] : Clock::duration(1s);
            auto back_off = [&] {
                retry[k] = now + delay;
                backoff[k] = std::min<Clock::duration>(delay * 2, 60s);
            };
            const auto delay_s = std::chrono::duration_cast<std::chrono::seconds>(delay);
            if (auto* status = std::get_if<std::uint8_t>(&result)) {
                bool was_damaged = damaged.contains(k);
                switch (upload_status_reaction(*status, addr, *pick, was_damaged, delay_s)) {
                    case UploadReaction::Done:
                        done.insert(k);
                        retry.erase(k);
                        backoff.erase(k);
                        (void)confirmations.try_send(k);
                        break;
                    case UploadReaction::SendAgain:
                        damaged.insert(k);
                        break;
                    case UploadReaction::GiveUp:
                        retry[k] = std::nullopt;
                        break;
                    case UploadReaction::Pause:
                        paused_until = now + t.pause;
                        break;
                    case UploadReaction::BackOff:
                        back_off();
                        break;
                }
            } else if (auto* error = std::get_if<std::string>(&result)) {
                log::debug(log::kNetworking, "Ambrel {}: waveform upload failed ({}); retrying in {}s", addr,
                           log::escape_control(*error), delay_s.count());
                back_off();
            } else {
                if (!refusal_logged)
                    log::info(log::kNetworking, "Ambrel {}: node doesn't take waveforms; trying again in 10 min", addr);
                refusal_logged = true;
                paused_until = now + t.pause;
            }
            continue;
        }
        // Nothing to do now: wait for a new list, the connection's end or the next due time.
        auto wake = Clock::time_point::max();
        if (paused_until && *paused_until > now) wake = *paused_until;
        for (const auto& [k, at] : retry)
            if (at && *at > now) wake = std::min(wake, *at);
        auto woke = co_await (uploads->wait_changed(seen_version) || connection->wait_closed() || wait_until(wake));
        if (woke.index() == 1) co_return;
    }
}

}  // namespace nv::relay
