// Decoding uses oscpack; the table and its rules are ours.
#include "showctl/osc/osc_control.h"

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>

#include "core/log.h"
#include "net/log_target.h"

namespace nv::showctl::osc {

namespace {

enum class Kind { Numeric, Deck };

struct Row {
    std::string_view address;
    Kind kind;
    std::uint32_t event_id;
};

constexpr Row kTable[] = {
    {"/deck/select", Kind::Numeric, core::kEventSelectLiveDeck},
    {"/deck/select_b", Kind::Numeric, core::kEventSelectTimecodeBDeck},
    {"/live", Kind::Numeric, core::kEventOnAir},
    {"/deck/record_cue", Kind::Deck, core::kEventRecordCue},
    {"/deck/add_to_setlist", Kind::Deck, core::kEventAddToSetlist},
};

constexpr int kMaxDeck = 6;

ControlMessage read_message(const ::osc::ReceivedMessage& m) {
    ControlMessage out{m.AddressPattern(), 0.0};
    if (m.ArgumentCount() == 0) return out;
    const auto first = m.ArgumentsBegin();
    const ::osc::ReceivedMessageArgument& arg = *first;
    switch (arg.TypeTag()) {
        case ::osc::INT32_TYPE_TAG:
            out.value = arg.AsInt32Unchecked();
            break;
        case ::osc::FLOAT_TYPE_TAG:
            out.value = arg.AsFloatUnchecked();
            break;
        case ::osc::DOUBLE_TYPE_TAG:
            out.value = arg.AsDoubleUnchecked();
            break;
        default:
            break;  // booleans, strings, 64-bit integers and the rest read 0
    }
    return out;
}

}  // namespace

std::expected<std::vector<ControlMessage>, std::string> decode_controls(std::span<const std::uint8_t> datagram) {
    std::vector<ControlMessage> out;
    try {
        ::osc::ReceivedPacket packet(reinterpret_cast<const char*>(datagram.data()),
                                     static_cast<::osc::osc_bundle_element_size_t>(datagram.size()));
        if (!packet.IsBundle()) {
            out.push_back(read_message(::osc::ReceivedMessage(packet)));
            return out;
        }
        ::osc::ReceivedBundle bundle(packet);
        for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
            if (e->IsBundle()) continue;  // nested bundles are not looked into
            out.push_back(read_message(::osc::ReceivedMessage(*e)));
        }
    } catch (const ::osc::Exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return out;
}

std::optional<core::EventType> control_event(const ControlMessage& message) {
    for (const Row& row : kTable) {
        if (row.address != message.address) continue;
        if (row.kind == Kind::Numeric) return core::EventType(core::NumericEvent{row.event_id, 0, message.value});
        const double deck = std::round(message.value);  // halves away from zero
        if (deck >= 1 && deck <= kMaxDeck)
            return core::EventType(core::StringEvent{row.event_id, static_cast<std::uint32_t>(deck), {}});
        log::warn(net::kLog, "OSC {}: deck argument {} out of range 1-{}", message.address, message.value, kMaxDeck);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace nv::showctl::osc
