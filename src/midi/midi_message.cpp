#include "midi/midi_message.h"

namespace nv::midi {

namespace {
std::uint8_t data(std::uint8_t v) { return v & 0x7F; }
std::uint8_t status(std::uint8_t kind, std::uint8_t channel) {
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}
}  // namespace

std::vector<std::uint8_t> encode(const out::NoteOn& m) {
    return {status(0x90, m.channel), data(m.note), data(m.velocity)};
}
std::vector<std::uint8_t> encode(const out::NoteOff& m) { return {status(0x80, m.channel), data(m.note), 0}; }
std::vector<std::uint8_t> encode(const out::ControlChange& m) {
    return {status(0xB0, m.channel), data(m.controller), data(m.value)};
}
std::vector<std::uint8_t> encode(const out::ProgramChange& m) { return {status(0xC0, m.channel), data(m.program)}; }

std::optional<LearnTarget> learn_target_for(int action, int deck) {
    const auto d = static_cast<std::uint32_t>(deck < 0 ? 0 : deck);
    // The target is filled in its final place: moving a fresh variant into it trips a false
    // -Wmaybe-uninitialized in g++ 12 with the sanitizers on.
    std::optional<LearnTarget> target(std::in_place);
    switch (action) {
        case 1:
            target->event = msg::NumericEvent{msg::kEventSelectLiveDeck, 0, static_cast<double>(d)};
            break;
        case 4:
            target->event = msg::NumericEvent{msg::kEventSelectTimecodeBDeck, 0, static_cast<double>(d)};
            break;
        case 2:
            target->event = msg::StringEvent{msg::kEventRecordCue, d, ""};
            break;
        case 3:
            target->event = msg::StringEvent{msg::kEventAddToSetlist, d, ""};
            break;
        default:
            return std::nullopt;
    }
    target->action = action;
    target->deck = deck;
    return target;
}

}  // namespace nv::midi
