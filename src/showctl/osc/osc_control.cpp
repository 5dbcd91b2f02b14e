// Decoding uses oscpack; the table and its rules are ours.
#include "showctl/osc/osc_control.h"

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>

#include "core/log.h"

namespace nv::showctl::osc {

namespace {

// Numeric: the value as it is; Select: a value 0 (none) to 6 as it is; Deck: a deck 1 to 6, rounded.
enum class Kind { Numeric, Select, Deck };

struct Row {
    std::string_view address;
    Kind kind;
    std::uint32_t event_id;
};

constexpr Row kTable[] = {
    {"/deck/select", Kind::Select, msg::kEventSelectLiveDeck},
    {"/deck/select_b", Kind::Select, msg::kEventSelectTimecodeBDeck},
    {"/live", Kind::Numeric, msg::kEventOnAir},
    {"/deck/record_cue", Kind::Deck, msg::kEventRecordCue},
    {"/deck/add_to_setlist", Kind::Deck, msg::kEventAddToSetlist},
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

// oscpack believes blob sizes and bundle element sizes: a blob size near 4 GiB wraps its
// pointer, a size field past the end is read anyway (both read far outside the datagram), a
// negative element size never advances (a hang).
// Those are refused here; every other fault is left to oscpack and its own texts.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}

// Just past the padded OSC-string at `at`, if its NUL lies inside `d`.
std::optional<std::size_t> string_end(std::span<const std::uint8_t> d, std::size_t at) {
    for (std::size_t i = at; i < d.size(); ++i)
        if (d[i] == 0) return (i / 4 + 1) * 4;
    return std::nullopt;
}

std::optional<std::string> message_fault(std::span<const std::uint8_t> m) {
    const auto address_end = string_end(m, 0);
    if (!address_end || *address_end >= m.size() || m[*address_end] != ',') return std::nullopt;
    const auto tags_end = string_end(m, *address_end);
    if (!tags_end) return std::nullopt;
    std::uint64_t at = *tags_end;
    for (std::size_t t = *address_end + 1; t < m.size() && m[t] != 0; ++t) {
        switch (m[t]) {
            case 'i':
            case 'f':
            case 'c':
            case 'r':
            case 'm':
                at += 4;
                break;
            case 'h':
            case 't':
            case 'd':
                at += 8;
                break;
            case 's':
            case 'S': {
                const auto end = at < m.size() ? string_end(m, static_cast<std::size_t>(at)) : std::nullopt;
                if (!end) return std::nullopt;
                at = *end;
                break;
            }
            case 'b': {
                if (at + 4 > m.size()) return std::string("blob size exceeds message size");
                const std::uint64_t size = be32(m, static_cast<std::size_t>(at));
                at += 4 + ((size + 3) & ~std::uint64_t{3});
                if (at > m.size()) return std::string("blob size exceeds message size");
                break;
            }
            case 'T':
            case 'F':
            case 'N':
            case 'I':
            case '[':
            case ']':
                break;
            default:
                return std::nullopt;
        }
        if (at > m.size()) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> packet_fault(std::span<const std::uint8_t> d) {
    static constexpr std::uint8_t kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    if (d.size() < 16 || !std::equal(kBundle, kBundle + 8, d.begin())) return message_fault(d);
    for (std::size_t at = 16; at + 4 <= d.size();) {
        const auto size = static_cast<std::int32_t>(be32(d, at));
        if (size < 0) return std::string("bundle element size out of range");
        at += 4;
        if (static_cast<std::size_t>(size) > d.size() - at) return std::nullopt;
        const auto element = d.subspan(at, static_cast<std::size_t>(size));
        if (!element.empty() && element[0] != '#')
            if (auto fault = message_fault(element)) return fault;
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<ControlMessage>, std::string> decode_controls(std::span<const std::uint8_t> datagram) {
    if (auto fault = packet_fault(datagram)) return std::unexpected(std::move(*fault));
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

std::optional<msg::EventType> control_event(const ControlMessage& message) {
    // The event is made in its final place: moving a fresh variant into the optional trips a
    // false -Wmaybe-uninitialized in g++ 12 with the sanitizers on.
    std::optional<msg::EventType> event;
    for (const Row& row : kTable) {
        if (row.address != message.address) continue;
        if (row.kind == Kind::Numeric ||
            (row.kind == Kind::Select && message.value >= 0 && message.value <= kMaxDeck)) {
            event.emplace(msg::NumericEvent{row.event_id, 0, message.value});
            return event;
        }
        const double deck = std::round(message.value);  // halves away from zero
        if (row.kind == Kind::Deck && deck >= 1 && deck <= kMaxDeck) {
            event.emplace(msg::StringEvent{row.event_id, static_cast<std::uint32_t>(deck), {}});
            return event;
        }
        // The table's address, not the sender's text: the subjects are as few as the rows.
        log::warn(log::kSentryIgnore, log::Subject::name(row.address), "OSC {}: deck argument {} out of range {}-{}",
                  row.address, message.value, row.kind == Kind::Select ? 0 : 1, kMaxDeck);
        return event;
    }
    return event;
}

}  // namespace nv::showctl::osc
