#include "waveform/ndi/output.h"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/log.h"

namespace nv::waveform::ndi {

namespace c = msg::ndi_command;

void NdiOutput::send(msg::NdiCommand command) const { (void)commands_.send(std::move(command)); }

void NdiOutput::set_output_format(std::uint32_t width, std::uint32_t height, double fps) const {
    send(c::SetOutputFormat{fps, width, height});
}
void NdiOutput::set_full_ui(bool flag) const { send(c::SetFullUi{flag}); }
void NdiOutput::set_window_seconds(float seconds) const { send(c::SetWindowSeconds{seconds}); }
void NdiOutput::set_enabled(bool flag) const { send(c::SetEnabled{flag}); }

void NdiOutput::load_deck_waveform(std::uint64_t deck, const std::string& hash) const {
    update(c::LoadWaveform{deck, hash});
}
void NdiOutput::load_deck_beatgrid(std::uint64_t deck, std::span<const std::uint8_t> hash) const {
    update(c::LoadBeatgrid{deck, std::vector<std::uint8_t>(hash.begin(), hash.end())});
}
void NdiOutput::load_deck_cues(std::uint64_t deck, std::span<const std::uint8_t> hash) const {
    update(c::LoadCues{deck, std::vector<std::uint8_t>(hash.begin(), hash.end())});
}
void NdiOutput::set_deck_text(std::uint64_t deck, const std::string& title, const std::string& artist) const {
    update(c::SetDeckText{deck, title, artist});
}

void NdiOutput::update(msg::NdiCommand command) const {
    // Kept before `rendering` is read: a thread that starts rendering meanwhile reads it from there.
    if (latest_) {
        latest_->keep(command);
        if (!latest_->rendering()) return;
    }
    try_send(std::move(command));
}

void NdiOutput::try_send(msg::NdiCommand command) const {
    auto sent = commands_.try_send(std::move(command));
    if (!sent && sent.error() == core::SendError::Full) {
        dropped_.fetch_add(1);
        log::warn(kLogTarget, "{}", kQueueFullText);
    }
}

void LatestDeckUpdates::keep(const msg::NdiCommand& command) {
    std::visit(
        [&](const auto& cmd) {
            using T = std::decay_t<decltype(cmd)>;
            constexpr bool waveform = std::is_same_v<T, c::LoadWaveform>, beatgrid = std::is_same_v<T, c::LoadBeatgrid>,
                           cues = std::is_same_v<T, c::LoadCues>, text = std::is_same_v<T, c::SetDeckText>;
            if constexpr (waveform || beatgrid || cues || text) {
                if (cmd.deck >= kDecks) return;
                std::lock_guard lock(mutex_);
                Deck& d = decks_[cmd.deck];
                if constexpr (waveform) {
                    // A waveform load reads its beatgrid and cues too: older ones are not for this title.
                    d.beatgrid.reset();
                    d.cues.reset();
                }
                (waveform ? d.waveform : beatgrid ? d.beatgrid : cues ? d.cues : d.text) = cmd;
            }
        },
        command);
}

std::vector<msg::NdiCommand> LatestDeckUpdates::latest() const {
    std::vector<msg::NdiCommand> out;
    std::lock_guard lock(mutex_);
    for (const Deck& d : decks_)
        for (const auto* kept : {&d.waveform, &d.beatgrid, &d.cues, &d.text})
            if (*kept) out.push_back(**kept);
    return out;
}

bool NdiOutput::send_within(msg::NdiCommand command, std::chrono::milliseconds limit) const {
    auto sent = commands_.send_timeout(std::move(command), limit);
    return sent || sent.error() == core::SendError::Disconnected;
}

bool NdiOutput::shutdown(std::chrono::milliseconds limit) const {
    (void)commands_.send_timeout(msg::NdiCommand{c::Shutdown{}}, limit);
    auto done = done_.recv_timeout(limit);
    return !done && done.error() == core::RecvError::Disconnected;
}

void NdiSlot::store(std::shared_ptr<NdiOutput> output) {
    std::unique_lock lock(mutex_);
    output_ = std::move(output);
}

bool NdiSlot::empty() const {
    std::shared_lock lock(mutex_);
    return output_ == nullptr;
}

namespace {

std::array<msg::NdiCommand, 4> settings_commands(const NdiSettingsPush& s) {
    const bool hd = s.monitor_resolution == 1080;
    return {c::SetEnabled{s.enabled},
            c::SetOutputFormat{s.frame_rate.value_or(30.0), hd ? 1920u : 1280u, hd ? 1080u : 720u},
            c::SetFullUi{s.full_ui}, c::SetWindowSeconds{static_cast<float>(s.window_seconds)}};
}

}  // namespace

void push_settings(const NdiOutput& output, const NdiSettingsPush& s) {
    const bool hd = s.monitor_resolution == 1080;
    output.set_enabled(s.enabled);
    output.set_output_format(hd ? 1920 : 1280, hd ? 1080 : 720, s.frame_rate.value_or(30.0));
    output.set_full_ui(s.full_ui);
    output.set_window_seconds(static_cast<float>(s.window_seconds));
}

bool push_settings_within(const NdiOutput& output, const NdiSettingsPush& s, std::chrono::milliseconds limit) {
    bool all = true;
    for (auto& command : settings_commands(s)) all = output.send_within(std::move(command), limit) && all;
    if (!all) log::warn(kLogTarget, "NDI settings not fully applied: the NDI sender is not taking commands");
    return all;
}

}  // namespace nv::waveform::ndi
