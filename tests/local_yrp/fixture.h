#pragma once
// Shared pieces of the local YRP tests: unique object names, record payloads as a sender
// encodes them, and draining the event channel.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/msgpack_writer.h"
#include "msg/yrp_event.h"
#include "tools/yrp_shm_sender/yrp_shm_sender.h"

namespace nv::local_yrp::test {

using Bytes = std::vector<std::uint8_t>;
namespace mp = core::msgpack;

// Letters and digits only, unique per process and call, so parallel tests never meet.
inline std::string unique_region_name() {
    static std::atomic<int> counter{0};
    return "t" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

inline Bytes control_record(double crossfader, std::string app_state = "running") {
    mp::Writer w;
    w.map_header(3);
    w.str("UpfaderA");
    w.f64(0.5);
    w.str("Crossfader");
    w.f64(crossfader);
    w.str("AppState");
    w.str(app_state);
    return w.take();
}

inline Bytes time_record(double position, std::uint8_t deck = 0) {
    mp::Writer w;
    w.array_header(11);
    w.f64(position);
    w.f64(position * 2);
    w.f64(1.0);
    w.f64(0.25);
    w.f64(128.0);
    w.f64(300.0);
    w.f32(0.1f);
    w.f32(0.2f);
    w.f32(0.3f);
    w.uint(deck);
    w.uint(1);
    return w.take();
}

inline Bytes metadata_record(const std::string& title, std::uint8_t deck = 0) {
    mp::Writer w;
    w.map_header(5);
    w.str("Deck");
    w.uint(deck);
    w.str("Title");
    w.str(title);
    w.str("Artist");
    w.str("Artist of " + title);
    w.str("Album");
    w.str("");
    w.str("FilePath");
    w.str("/music/" + title + ".mp3");
    return w.take();
}

inline Bytes file_ref_record(const std::string& path) {
    mp::Writer w;
    w.map_header(2);
    w.str("Path");
    w.str(path);
    w.str("Hash");
    w.str("");
    return w.take();
}

struct CueSpec {
    double time;
    std::string name;
    bool hotcue;
};

inline Bytes cues_record(const std::vector<CueSpec>& cues, std::uint8_t deck = 0) {
    mp::Writer w;
    w.map_header(3);
    w.str("Deck");
    w.uint(deck);
    w.str("Hash");
    w.str("ignored");
    w.str("Cues");
    w.array_header(static_cast<std::uint32_t>(cues.size()));
    for (const auto& c : cues) {
        w.map_header(4);
        w.str("Time");
        w.f64(c.time);
        w.str("Name");
        w.str(c.name);
        w.str("Hotcue");
        w.boolean(c.hotcue);
        w.str("Slot");
        w.uint(1);
    }
    return w.take();
}

inline Bytes deck_event_record(const std::string& event, std::uint8_t deck, std::vector<double> values = {}) {
    mp::Writer w;
    w.map_header(3);
    w.str("Event");
    w.str(event);
    w.str("Deck");
    w.uint(deck);
    w.str("Values");
    w.array_header(static_cast<std::uint32_t>(values.size()));
    for (double v : values) w.f64(v);
    return w.take();
}

// A beatgrid payload whose Hash field holds `hash_text` (32 bytes) as a bin.
inline Bytes beatgrid_file(const std::string& hash_text, std::uint32_t markers = 2) {
    mp::Writer w;
    w.map_header(3);
    w.str("Hash");
    w.bin(std::span(reinterpret_cast<const std::uint8_t*>(hash_text.data()), hash_text.size()));
    w.str("Total");
    w.uint(400);
    w.str("Markers");
    w.array_header(markers);
    for (std::uint32_t i = 0; i < markers; ++i) {
        w.array_header(4);
        w.f32(128.0f);
        w.f32(static_cast<float>(i) * 10.0f);
        w.boolean(i + 1 == markers);
        w.uint(16);
    }
    return w.take();
}

// A well-formed peak file: one channel, `length` peaks, `fill` in every byte of the peaks.
inline std::string peak_file(std::int32_t length = 4, char fill = 5) {
    std::string out(24, '\0');
    auto put = [&](std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
    };
    put(4, 1);
    put(8, 44100);
    put(12, 441);
    put(20, length);
    out.append(static_cast<std::size_t>(length) * 2, fill);
    return out;
}

inline std::vector<msg::YrpEvent> drain(core::Receiver<msg::YrpEvent>& rx) {
    std::vector<msg::YrpEvent> out;
    while (auto e = rx.try_recv()) out.push_back(std::move(*e));
    return out;
}

// The variant index of every event, for order checks.
template <typename T>
constexpr std::size_t kind_index() {
    msg::YrpEventKind k{T{}};
    return k.index();
}

}  // namespace nv::local_yrp::test
