#include "link/session/payload.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "link/session/timeline.h"

namespace nv::link {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
const CodecError kTimeOutOfRange = CodecError::invalid("time out of range");
const CodecError kTempoOutOfRange = CodecError::invalid("tempo out of range");

// 999 down to 20 BPM, as the whole microseconds per beat that stand for them on the wire.
bool tempo_period_in_range(double micros) {
    return micros >= static_cast<double>(micros_per_beat(kMaxTempo)) &&
           micros <= static_cast<double>(micros_per_beat(kMinTempo));
}

std::expected<std::int64_t, CodecError> tempo_to_wire(double bpm) {
    if (!std::isfinite(bpm) || !(bpm > 0.0)) return std::unexpected(kTempoOutOfRange);
    const double micros = std::round(60'000'000.0 / bpm);
    if (!tempo_period_in_range(micros)) return std::unexpected(kTempoOutOfRange);
    return static_cast<std::int64_t>(micros);
}

// Never divides by zero: the period is checked first.
std::expected<double, CodecError> tempo_from_wire(std::int64_t micros) {
    if (!tempo_period_in_range(static_cast<double>(micros))) return std::unexpected(kTempoOutOfRange);
    return 60'000'000.0 / static_cast<double>(micros);
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_i64(std::vector<std::uint8_t>& out, std::int64_t v) { put_u64(out, static_cast<std::uint64_t>(v)); }

std::expected<std::int64_t, CodecError> wire_micros(const LinkDuration& d) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t micros_of_nanos = d.nanos / 1000;
    if (d.secs > (kMax - micros_of_nanos) / kMicrosPerSecond) return std::unexpected(kTimeOutOfRange);
    return static_cast<std::int64_t>(d.secs * kMicrosPerSecond + micros_of_nanos);
}

std::expected<LinkDuration, CodecError> wire_duration(std::int64_t micros) {
    if (micros < 0) return std::unexpected(kTimeOutOfRange);
    return LinkDuration{static_cast<std::uint64_t>(micros / kMicrosPerSecond),
                        static_cast<std::uint32_t>(micros % kMicrosPerSecond) * 1000};
}

void put_endpoint(std::vector<std::uint8_t>& out, const Endpoint4& e) {
    put_u32(out, e.address);
    put_u16(out, e.port);
}

// Appends the value of one entry.
std::expected<void, CodecError> put_value(std::vector<std::uint8_t>& out, const PayloadEntry& entry) {
    struct Visitor {
        std::vector<std::uint8_t>& out;
        std::expected<void, CodecError> operator()(const HostTime& t) {
            put_i64(out, t.value.count());
            return {};
        }
        std::expected<void, CodecError> operator()(const GhostTime& t) {
            put_i64(out, t.value.count());
            return {};
        }
        std::expected<void, CodecError> operator()(const PrevGhostTime& t) {
            put_i64(out, t.value.count());
            return {};
        }
        std::expected<void, CodecError> operator()(const Timeline& t) {
            auto tempo = tempo_to_wire(t.tempo);
            if (!tempo) return std::unexpected(tempo.error());
            auto origin = wire_micros(t.time_origin);
            if (!origin) return std::unexpected(origin.error());
            put_i64(out, *tempo);
            put_i64(out, t.beat_origin);
            put_i64(out, *origin);
            return {};
        }
        std::expected<void, CodecError> operator()(const SessionMembership& s) {
            out.insert(out.end(), s.session.bytes.begin(), s.session.bytes.end());
            return {};
        }
        std::expected<void, CodecError> operator()(const StartStopState& s) {
            auto time = wire_micros(s.time);
            if (!time) return std::unexpected(time.error());
            out.push_back(s.is_playing ? 1 : 0);
            put_i64(out, s.beats);
            put_i64(out, *time);
            return {};
        }
        std::expected<void, CodecError> operator()(const MeasurementEndpointV4& e) {
            put_endpoint(out, e.endpoint);
            return {};
        }
        std::expected<void, CodecError> operator()(const AudioEndpointV4&) {
            return std::unexpected(CodecError::invalid("AudioEndpointV4 has no wire key"));  // never sent
        }
    };
    return std::visit(Visitor{out}, entry);
}

// Reads fixed-size big-endian values from one entry's value bytes (their size is checked first).
struct ValueReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | bytes[pos++];
        return v;
    }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | bytes[pos++];
        return v;
    }
    std::uint16_t u16() {
        const auto v = static_cast<std::uint16_t>((bytes[pos] << 8) | bytes[pos + 1]);
        pos += 2;
        return v;
    }
    std::uint8_t u8() { return bytes[pos++]; }
    Endpoint4 endpoint() {
        Endpoint4 e;
        e.address = u32();
        e.port = u16();
        return e;
    }
};

std::expected<PayloadEntry, CodecError> read_value(std::size_t kind, std::span<const std::uint8_t> value) {
    ValueReader r{value};
    switch (kind) {
        case 0:
            return HostTime{std::chrono::microseconds(r.i64())};
        case 1:
            return GhostTime{std::chrono::microseconds(r.i64())};
        case 2:
            return PrevGhostTime{std::chrono::microseconds(r.i64())};
        case 3: {
            Timeline t;
            auto tempo = tempo_from_wire(r.i64());
            if (!tempo) return std::unexpected(tempo.error());
            t.tempo = *tempo;
            t.beat_origin = r.i64();
            auto origin = wire_duration(r.i64());
            if (!origin) return std::unexpected(origin.error());
            t.time_origin = *origin;
            return t;
        }
        case 4: {
            SessionMembership s;
            std::memcpy(s.session.bytes.data(), value.data(), 8);
            return s;
        }
        case 5: {
            StartStopState s;
            const std::uint8_t playing = r.u8();
            if (playing > 1) return std::unexpected(CodecError{CodecError::Decode{InvalidBool{playing}}});
            s.is_playing = playing == 1;
            s.beats = r.i64();
            auto time = wire_duration(r.i64());
            if (!time) return std::unexpected(time.error());
            s.time = *time;
            return s;
        }
        default:
            return MeasurementEndpointV4{r.endpoint()};
    }
}

}  // namespace

std::size_t encoded_size(const PayloadEntry& entry) {
    return kPayloadEntryHeaderSize + kPayloadKinds[entry.index()].value_size;
}

std::expected<void, CodecError> encode_payload_into(std::span<const PayloadEntry> entries,
                                                    std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    for (const auto& entry : entries) {
        const auto& kind = kPayloadKinds[entry.index()];
        out.insert(out.end(), kind.key.begin(), kind.key.end());
        put_u32(out, kind.value_size);
        if (auto done = put_value(out, entry); !done) {
            out.resize(start);
            return done;
        }
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_payload(std::span<const PayloadEntry> entries) {
    std::vector<std::uint8_t> out;
    if (auto done = encode_payload_into(entries, out); !done) return std::unexpected(done.error());
    return out;
}

std::expected<std::vector<PayloadEntry>, CodecError> parse_payload_entries(std::span<const std::uint8_t> payload) {
    std::vector<PayloadEntry> out;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        if (payload.size() - pos < kPayloadEntryHeaderSize) return std::unexpected(CodecError::unexpected_end());
        const std::string_view key(reinterpret_cast<const char*>(payload.data() + pos), 4);
        ValueReader size_reader{payload, pos + 4};
        const std::uint32_t size = size_reader.u32();
        pos += kPayloadEntryHeaderSize;
        if (payload.size() - pos < size) return std::unexpected(CodecError::unexpected_end());
        const auto value = payload.subspan(pos, size);
        pos += size;
        std::size_t kind = 0;
        while (kind < kPayloadKinds.size() && (kPayloadKinds[kind].key.empty() || kPayloadKinds[kind].key != key))
            ++kind;
        if (kind == kPayloadKinds.size()) continue;  // another peer's entry kind
        if (size != kPayloadKinds[kind].value_size)
            return std::unexpected(CodecError::invalid("payload entry " + std::string(key) + " has " +
                                                       std::to_string(size) + " value bytes, expected " +
                                                       std::to_string(kPayloadKinds[kind].value_size)));
        auto entry = read_value(kind, value);
        if (!entry) return std::unexpected(entry.error());
        out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace nv::link
