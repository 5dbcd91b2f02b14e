#include "waveform/ndi/sender_thread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

#include "core/log.h"
#include "core/saturate_cast.h"
#include "settings/timecode_text.h"
#include "waveform/ndi/render.h"
#include "waveform/video_out/framing.h"

namespace nv::waveform::ndi {

namespace c = msg::ndi_command;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr auto kRetryDelay = std::chrono::seconds(5);

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

Clock::duration seconds_to_duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct ThreadState {
    bool enabled = false;
    std::optional<RuntimeLease> runtime;
    std::optional<NdiSender> sender;
    Clock::time_point retry_at;
    Clock::time_point next_frame_at;
    Clock::duration last_work{};  // the last sending pass, from its wake-up to its send
    Clock::duration frame_interval = std::chrono::nanoseconds(16'666'667);
    double ndi_fps = 60.0;
    std::uint32_t ndi_width = 1280, ndi_height = 720;
    std::array<std::pair<std::string, std::string>, kDecks> deck_texts;
    std::vector<std::string> sent_captions;
    bool force_rgba = false;
    bool warned_card_mode = false;
    bool rendering = false;  // NDI on or a card playing: deck updates come through the queue
};

std::string key_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Applies one command; false for Shutdown.
bool apply(ThreadState& t, NdiRenderState& r, const CacheDir& cache, msg::NdiCommand& command) {
    return std::visit(
        [&](auto& cmd) -> bool {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, c::SetOutputFormat>) {
                if (cmd.width != r.width || cmd.height != r.height) {
                    r.width = cmd.width;
                    r.height = cmd.height;
                }
                t.ndi_width = cmd.width;
                t.ndi_height = cmd.height;
                // A rate that is no number of frames a second keeps the previous one.
                if (std::isfinite(cmd.fps) && cmd.fps > 0.0) {
                    t.ndi_fps = cmd.fps;
                    t.frame_interval = seconds_to_duration(1.0 / cmd.fps);
                }
            } else if constexpr (std::is_same_v<T, c::LoadWaveform>) {
                load_deck_waveform(r.decks, r.deck_zoom, r.window_seconds, cmd.deck, cmd.hash, cache);
            } else if constexpr (std::is_same_v<T, c::LoadBeatgrid>) {
                load_deck_beatgrid(r.decks, cmd.deck, key_text(cmd.hash), cache);
            } else if constexpr (std::is_same_v<T, c::LoadCues>) {
                load_deck_cues(r.decks, cmd.deck, key_text(cmd.hash), cache);
            } else if constexpr (std::is_same_v<T, c::SetFullUi>) {
                r.full_ui = cmd.full_ui;
            } else if constexpr (std::is_same_v<T, c::SetWindowSeconds>) {
                if (std::isfinite(cmd.seconds) && cmd.seconds > 0.0f) {
                    r.window_seconds = cmd.seconds;
                    recompute_zooms(r.decks, r.deck_zoom, r.window_seconds);
                }
            } else if constexpr (std::is_same_v<T, c::SetDeckText>) {
                if (cmd.deck < kDecks) t.deck_texts[cmd.deck] = {std::move(cmd.title), std::move(cmd.artist)};
            } else if constexpr (std::is_same_v<T, c::SetEnabled>) {
                t.enabled = cmd.enabled;
            } else if constexpr (std::is_same_v<T, c::Shutdown>) {
                return false;
            }
            return true;
        },
        command);
}

struct CardState {
    bool active = false;
    bool keying = false;
    std::uint32_t width = 0, height = 0;
    std::uint32_t fps_num = 0, fps_den = 1;
};

CardState read_card(const std::shared_ptr<video_out::VideoOutShared>& shared) {
    CardState card;
    if (!shared) return card;
    shared->playing.read([&](const std::optional<video_out::PlayingOutput>& p) {
        if (!p) return;
        card.active = true;
        card.keying = p->bgra;
        card.width = p->mode.width;
        card.height = p->mode.height;
        card.fps_num = p->mode.fps_num;
        card.fps_den = p->mode.fps_den == 0 ? 1 : p->mode.fps_den;
    });
    return card;
}

void feed_helper(const std::shared_ptr<video_out::VideoOutShared>& shared, NdiPixelMode mode, std::uint32_t width,
                 std::uint32_t height, double live_time, std::span<const std::uint8_t> frame,
                 std::vector<std::byte>& message) {
    const std::size_t plane =
        static_cast<std::size_t>(width) * height * (mode == NdiPixelMode::Uyva ? 2 : bytes_per_pixel(mode));
    shared->helper_input.with([&](std::optional<core::Sender<video_out::InputBuffer>>& writer) {
        if (!writer) return;
        const auto header = video_out::encode_frame_header({width, height, helper_format(mode), live_time});
        message.clear();
        auto framed =
            video_out::write_framed_message(message, video_out::kTagFrame, header, std::as_bytes(frame.first(plane)));
        if (!framed) return;
        // A full or closed queue drops this frame for the helper only.
        (void)writer->try_send(std::move(message));
        message = {};
    });
}

}  // namespace

NdiDeckOverlay make_overlay(const DeckSample& s, std::size_t i, const std::string& title, const std::string& artist) {
    NdiDeckOverlay o;
    o.title = title;
    o.artist = artist;
    const double fps = std::isfinite(s.frame_rate) && s.frame_rate > 0.0 ? s.frame_rate : 30.0;
    o.time_text = settings::format_timecode(s.time[i], fps);
    if (std::abs(s.second_time[i]) >= 1.0 / std::max(1.0, fps))
        o.secondary_time_text = settings::format_timecode(s.second_time[i], fps);
    o.bpm = static_cast<float>(s.bpm[i]);
    o.is_live = s.live_deck >= 1 && s.live_deck - 1u == i;
    o.state = s.state[i];
    return o;
}

std::vector<std::string> caption_lines(std::uint8_t live_deck, const std::array<NdiDeckOverlay, kDecks>& overlays) {
    std::vector<std::string> lines;
    if (live_deck < 1 || live_deck > kDecks) return lines;
    const auto& o = overlays[live_deck - 1u];
    if (!blank(o.title)) lines.push_back(o.title);
    if (!blank(o.artist)) lines.push_back(o.artist);
    return lines;
}

NdiVideoFrame make_video_frame(NdiPixelMode mode, std::uint32_t width, std::uint32_t height, double fps,
                               double live_time, std::uint8_t* data) {
    NdiVideoFrame f;
    f.xres = core::saturate_cast<std::int32_t>(width);
    f.yres = core::saturate_cast<std::int32_t>(height);
    f.fourcc = fourcc_code(mode);
    f.frame_rate_n = core::saturate_cast<std::int32_t>(std::round(fps * 1000.0));
    f.frame_rate_d = 1000;
    f.picture_aspect_ratio = 16.0f / 9.0f;
    f.frame_format_type = kFrameFormatProgressive;
    f.timecode = core::saturate_cast<std::int64_t>(std::round(live_time * 10'000'000.0));
    f.p_data = data;
    f.line_stride_in_bytes = core::saturate_cast<std::int32_t>(line_stride(mode, width));
    f.p_metadata = nullptr;
    f.timestamp = 0;
    return f;
}

Clock::time_point next_frame_after(Clock::time_point next, Clock::duration interval, Clock::time_point now,
                                   Clock::duration usual_work) {
    next += interval;
    if (next >= now) return next;
    return now + std::max(Clock::duration::zero(), interval - usual_work);
}

bool card_mode_usable(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width % 2 != 0) return false;
    const std::uint64_t bytes = std::uint64_t{width} * height * 4 + video_out::kFrameHeaderSize;
    return bytes <= video_out::kMaxPayload;
}

void run_sender_thread(SenderThreadDeps deps, std::stop_token stop) {
    core::set_current_thread_name("ndi-sender");
    const core::Clock& clock = deps.clock ? *deps.clock : core::system_clock();
    auto sleep_until = [&](Clock::time_point at) {
        return deps.sleep_until ? deps.sleep_until(stop, at) : core::sleep_for(stop, at - clock.now());
    };
    ThreadState t;
    t.retry_at = t.next_frame_at = clock.now();
    t.force_rgba = std::getenv("NEMBRA_NDI_RGBA") != nullptr;
    auto state = std::make_unique<NdiRenderState>();  // large: off the thread's stack
    NdiRenderState& r = *state;
    FrameScratch scratch;
    std::vector<std::uint8_t> frame;
    std::vector<std::byte> message;

    while (!stop.stop_requested()) {
        // 1. Commands, all of them, before the frame.
        bool running = true;
        while (running) {
            auto command = deps.commands.try_recv();
            if (!command) break;
            running = apply(t, r, deps.cache_dir, *command);
        }
        if (!running) break;

        // 2-3. Deck texts and times; captions when they change.
        const DeckSample sample = deps.deck_state ? deps.deck_state() : DeckSample{};
        for (std::size_t i = 0; i < kDecks; ++i) {
            r.deck_position[i] = sample.time[i];
            r.deck_overlay[i] = make_overlay(sample, i, t.deck_texts[i].first, t.deck_texts[i].second);
        }
        auto lines = caption_lines(sample.live_deck, r.deck_overlay);
        if (lines != t.sent_captions) {
            // A thread left running after a stalled shutdown no longer reaches the card.
            if (deps.send_captions && !stop.stop_requested()) deps.send_captions(lines);
            t.sent_captions = std::move(lines);
        }

        // 4. Start NDI: the runtime once, then the sender; each failure waits 5 s.
        const auto now = clock.now();
        if (t.enabled && !t.sender && now >= t.retry_at) {
            if (!t.runtime) {
                auto lease = acquire_runtime();
                if (!lease) {
                    log::error(kLogTarget, "Failed to initialize NDI: {}. Retrying in 5 seconds...", lease.error());
                    t.retry_at = now + kRetryDelay;
                } else {
                    log::info(kLogTarget, "NDI initialized successfully.");
                    t.runtime = std::move(*lease);
                }
            }
            if (t.runtime) {
                auto sender = NdiSender::create(*t.runtime);
                if (!sender) {
                    log::error(kLogTarget, "Failed to create NDI sender: {}", sender.error());
                    t.retry_at = now + kRetryDelay;
                } else {
                    t.sender = std::move(*sender);
                }
            }
        }

        // 5. Size: the card's mode while one plays, else the stream's.
        CardState card = read_card(deps.video_out);
        if (card.active && !card_mode_usable(card.width, card.height)) {
            if (!t.warned_card_mode)
                log::warn(kLogTarget, "NDI: video-out mode {} x {} cannot be fed; not rendering for the card",
                          card.width, card.height);
            t.warned_card_mode = true;
            card.active = false;
        } else if (card.active) {
            t.warned_card_mode = false;
        }
        const std::uint32_t width = card.active ? card.width : t.ndi_width;
        const std::uint32_t height = card.active ? card.height : t.ndi_height;
        r.width = width;
        r.height = height;

        // While idle the deck updates were only kept: starting to render, take the latest of them.
        if (const bool rendering = t.enabled || card.active; deps.latest && rendering != t.rendering) {
            t.rendering = rendering;
            deps.latest->set_rendering(rendering);
            if (rendering) {
                for (auto& command : deps.latest->latest()) apply(t, r, deps.cache_dir, command);
                continue;  // the pass again, with the texts in its overlays
            }
        }

        // 6. Idle; NDI wanted but not running waits the same way until its next attempt.
        const bool ndi_live = t.enabled && t.sender.has_value();
        if (!card.active && !ndi_live) {
            if (!sleep_until(clock.now() + kIdleWait)) break;
            continue;
        }

        // 7. Pacing: the card's ticks, or the stream's clock.
        if (card.active) {
            const double fps = card.fps_num == 0 ? 0.0 : double(card.fps_num) / card.fps_den;
            const auto wait = fps > 0.0 ? seconds_to_duration(3.0 / fps) : Clock::duration(kIdleWait);
            auto tick = deps.video_out->ticks.recv_deadline(Clock::now() + wait);
            (void)tick;
            while (deps.video_out->ticks.try_recv()) {
            }
        } else if (clock.now() < t.next_frame_at) {
            if (!sleep_until(t.next_frame_at)) break;
        }
        const auto started = clock.now();

        // 8-10. Render, in the frame's layout: each band is converted as soon as it is drawn.
        r.deck_count = std::clamp<std::uint32_t>(sample.deck_count == 0 ? 1 : sample.deck_count, 1, kDecks);
        const NdiPixelMode mode =
            choose_pixel_mode({card.active, card.keying, r.gpu_yuv, t.force_rgba, t.enabled, r.full_ui});
        frame.resize(static_cast<std::size_t>(width) * height * bytes_per_pixel(mode));
        if (!render_frame(r, scratch, mode, frame)) continue;
        if (deps.render) deps.render(r, frame);

        // 11. The card.
        if (card.active) feed_helper(deps.video_out, mode, width, height, sample.live_time, frame, message);

        // 12. NDI.
        if (t.enabled && t.sender) {
            const double fps =
                card.active ? (card.fps_num == 0 ? t.ndi_fps : double(card.fps_num) / card.fps_den) : t.ndi_fps;
            t.sender->send_video(make_video_frame(mode, width, height, fps, sample.live_time, frame.data()));
            const auto sent = clock.now();
            t.next_frame_at = next_frame_after(t.next_frame_at, t.frame_interval, sent, t.last_work);
            t.last_work = sent - started;
        }
    }

    // Shutdown: the sender before the runtime; the completion channel closes last.
    t.sender.reset();
    t.runtime.reset();
    deps.commands = {};
    deps.done = {};
}

NdiService NdiService::start(SenderThreadDeps deps) {
    auto commands = core::make_bounded_channel<msg::NdiCommand>(kCommandQueueSlots);
    auto done = core::make_bounded_channel<Done>(1);
    NdiService service;
    if (!deps.latest) deps.latest = std::make_shared<LatestDeckUpdates>();
    service.output_ = std::make_shared<NdiOutput>(std::move(commands.sender), std::move(done.receiver), deps.latest);
    deps.commands = std::move(commands.receiver);
    deps.done = std::move(done.sender);
    service.worker_ = core::Worker("ndi-sender", [deps = std::move(deps)](std::stop_token stop) mutable {
        run_sender_thread(std::move(deps), std::move(stop));
    });
    return service;
}

NdiService::~NdiService() { shutdown(); }

void NdiService::shutdown() {
    if (!worker_.joinable()) return;
    // The bounded steps only: a thread that has not ended within them is left running, stopped at
    // its next check, so a stalled sender holds the caller about 2 s and no longer.
    const bool ended = output_ && output_->shutdown();
    worker_.request_stop();
    if (ended)
        worker_.join();
    else
        worker_.detach();
}

}  // namespace nv::waveform::ndi
