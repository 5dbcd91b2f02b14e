#pragma once
// The NDI sender thread: drains its commands, renders the decks, converts the picture to the
// frame's pixel layout and hands it to the video-out helper and to NDI.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/clock.h"
#include "core/worker.h"
#include "msg/ndi_command.h"
#include "waveform/ndi/deck_data.h"
#include "waveform/ndi/output.h"
#include "waveform/ndi/pixel_format.h"
#include "waveform/ndi/runtime.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::ndi {

inline constexpr std::size_t kDecks = LatestDeckUpdates::kDecks;

class LayoutText;

// What the thread reads of the live deck state once per pass.
struct DeckSample {
    std::uint32_t deck_count = 4;
    std::array<double, kDecks> time{};
    std::array<double, kDecks> second_time{};
    std::array<double, kDecks> bpm{};
    std::array<std::uint8_t, kDecks> state{};
    std::uint8_t live_deck = 0;  // 1-6, 0 none
    double frame_rate = 30.0;
    double live_time = 0.0;  // seconds
};

struct NdiDeckOverlay {
    std::string title;
    std::string artist;
    std::string secondary_time_text;
    std::string time_text;
    float bpm = 0.0f;
    bool is_live = false;
    std::uint8_t state = 0;
};

struct NdiRenderState {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    float window_seconds = 4.0f;
    bool full_ui = true;
    bool gpu_yuv = true;
    std::uint32_t deck_count = 4;
    std::array<double, kDecks> deck_position{};
    std::array<float, kDecks> deck_zoom{60, 60, 60, 60, 60, 60};
    std::array<NdiDeckOverlay, kDecks> deck_overlay{};
    std::array<double, kDecks> shown_position{};  // written by the render pass only
    NdiDecks decks;
    std::shared_ptr<LayoutText> text;  // fonts and laid-out texts, made by the first full frame
};

// The overlay texts of one deck: the time as a timecode; the second time empty below one frame.
NdiDeckOverlay make_overlay(const DeckSample& sample, std::size_t index, const std::string& title,
                            const std::string& artist);

// The live deck's non-blank title and artist, untrimmed; none without a live deck.
std::vector<std::string> caption_lines(std::uint8_t live_deck, const std::array<NdiDeckOverlay, kDecks>& overlays);

// The frame NDI is given: rate as a fraction over 1000, 16:9, progressive, timecode in 100 ns.
NdiVideoFrame make_video_frame(NdiPixelMode mode, std::uint32_t width, std::uint32_t height, double fps,
                               double live_time, std::uint8_t* data);

// Pacing without a card: after a send the next frame is due one interval after this one was.
// A frame that overran its slot restarts the schedule instead: the next one is due an interval
// after this send, less the time a frame usually takes (`usual_work`, the pass before), so nothing
// follows a late frame at once, and a renderer that is always slow still runs back to back.
std::chrono::steady_clock::time_point next_frame_after(std::chrono::steady_clock::time_point next,
                                                       std::chrono::steady_clock::duration interval,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::steady_clock::duration usual_work);

// A card mode the thread can feed: even, non-zero width, a frame within one helper message.
bool card_mode_usable(std::uint32_t width, std::uint32_t height);

struct SenderThreadDeps {
    core::Sender<Done> done;  // closed when the thread ends; never sent on
    core::Receiver<msg::NdiCommand> commands;
    std::function<DeckSample()> deck_state;                       // empty: nothing loaded
    std::shared_ptr<video_out::VideoOutShared> video_out;         // may be null
    std::function<void(std::vector<std::string>)> send_captions;  // may be empty
    CacheDir cache_dir;                                           // <config>/cache; none: every load fails
    // Sees each rendered frame in its pixel layout before it is sent (tests).
    std::function<void(NdiRenderState&, std::span<std::uint8_t>)> render;
    // Pacing and retry times. A test's manual clock comes with a `sleep_until` that moves it;
    // empty: a real wait. The card's ticks are always waited for in real time.
    const core::Clock* clock = &core::system_clock();
    std::function<bool(std::stop_token, std::chrono::steady_clock::time_point)> sleep_until;
    // The deck updates kept while the thread idles; read when it starts rendering. May be null.
    std::shared_ptr<LatestDeckUpdates> latest;
};

void run_sender_thread(SenderThreadDeps deps, std::stop_token stop);

// Starts the thread and its handle; its end runs the bounded shutdown and joins a thread that has
// ended.
class NdiService {
public:
    static NdiService start(SenderThreadDeps deps);
    NdiService(NdiService&&) noexcept = default;
    NdiService& operator=(NdiService&&) noexcept = default;
    ~NdiService();

    const std::shared_ptr<NdiOutput>& output() const { return output_; }
    // Shutdown with a 1 s send and a 1 s wait, then the worker is asked to stop: joined when it
    // has ended, otherwise left to end on its own (never waited for beyond the 2 s).
    void shutdown();

private:
    NdiService() = default;
    std::shared_ptr<NdiOutput> output_;
    core::Worker worker_;
};

}  // namespace nv::waveform::ndi
