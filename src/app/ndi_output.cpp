#include "app/ndi_output.h"

#include <string>
#include <utility>

namespace nv::app {

namespace {

// The deck-command handler's updates, queued without waiting while an output exists.
class SlotDeckOutput final : public deck::NdiDeckOutput {
public:
    explicit SlotDeckOutput(std::shared_ptr<waveform::ndi::NdiSlot> slot) : slot_(std::move(slot)) {}
    void load_waveform(std::size_t index, const std::string& key) override {
        slot_->with([&](const waveform::ndi::NdiOutput& o) { o.load_deck_waveform(index, key); });
    }
    void load_beatgrid(std::size_t index, const std::string& key) override {
        slot_->with([&](const waveform::ndi::NdiOutput& o) { o.load_deck_beatgrid(index, bytes(key)); });
    }
    void load_cues(std::size_t index, const std::string& key) override {
        slot_->with([&](const waveform::ndi::NdiOutput& o) { o.load_deck_cues(index, bytes(key)); });
    }
    void set_deck_text(std::size_t index, const std::string& title, const std::string& artist) override {
        slot_->with([&](const waveform::ndi::NdiOutput& o) { o.set_deck_text(index, title, artist); });
    }

private:
    static std::span<const std::uint8_t> bytes(const std::string& s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
    std::shared_ptr<waveform::ndi::NdiSlot> slot_;
};

}  // namespace

waveform::ndi::NdiSettingsPush ndi_settings(const settings::Settings& s) {
    return {s.ndi_enabled, s.monitor_resolution, s.ndi_frame_rate, s.ndi_full_ui, s.ndi_window_seconds};
}

waveform::ndi::DeckSample sample_decks(const deck::SharedDeckState& d) {
    waveform::ndi::DeckSample s;
    s.deck_count = d.deck_count.load();
    for (std::size_t i = 0; i < waveform::ndi::kDecks; ++i) {
        const auto& r = d.deck_records[i];
        s.time[i] = r.position.load();
        s.second_time[i] = r.position2.load();
        s.bpm[i] = r.bpm.load();
        s.state[i] = r.beat.load();
    }
    s.live_deck = d.live_deck.load();
    s.frame_rate = d.frame_rate.load();
    s.live_time = d.live_time.load();
    return s;
}

NdiOutputService::~NdiOutputService() { shutdown(); }

void NdiOutputService::start(std::shared_ptr<const deck::SharedDeckState> decks,
                             waveform::video_out::VideoOut* video_out, std::optional<std::filesystem::path> cache_dir) {
    if (service_) return;  // one sender for the program's life
    waveform::ndi::SenderThreadDeps deps;
    deps.deck_state = [decks = std::move(decks)] { return sample_decks(*decks); };
    deps.cache_dir = std::move(cache_dir);
    if (video_out) {
        deps.video_out = video_out->shared();
        deps.send_captions = [video_out](std::vector<std::string> lines) {
            (void)video_out->send_command(waveform::video_out::command::SetCaptions{std::move(lines)});
        };
    }
    service_.emplace(waveform::ndi::NdiService::start(std::move(deps)));
    slot_->store(service_->output());
}

void NdiOutputService::push(const settings::Settings& s, std::chrono::milliseconds limit) {
    slot_->with(
        [&](const waveform::ndi::NdiOutput& o) { waveform::ndi::push_settings_within(o, ndi_settings(s), limit); });
}

void NdiOutputService::shutdown() {
    if (!service_) return;
    // Under the read lock, as every sender: one bounded Shutdown and one wait for its end (2 s at
    // most); a thread that has not ended by then is not waited for.
    slot_->with([&](const waveform::ndi::NdiOutput&) { service_->shutdown(); });
}

std::shared_ptr<deck::NdiDeckOutput> NdiOutputService::deck_port() const {
    return std::make_shared<SlotDeckOutput>(slot_);
}

}  // namespace nv::app
