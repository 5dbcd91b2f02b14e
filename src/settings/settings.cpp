#include "settings/settings.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"

namespace nv::settings {

namespace {

using ordered_json = nlohmann::ordered_json;

enum Flags : unsigned { kOptionalKey = 0, kRequired = 1, kOneOrMany = 2 };

// The one list of keys: reading, writing and the required-key check all walk it, in written order.
template <typename S, typename V>
void visit_fields(S& s, V&& v) {
    v("ltc_enabled", s.ltc_enabled, kRequired);
    v("fps", s.fps, kRequired);
    v("ip", s.ip, kRequired);
    v("port", s.port, kRequired);
    v("multicast", s.multicast, kOptionalKey);
    v("multicast_mode", s.multicast_mode, kOptionalKey);
    v("artnet_enabled", s.artnet_enabled, kRequired);
    v("artnet_bind_address", s.artnet_bind_address, kRequired);
    v("artnet_control_enabled", s.artnet_control_enabled, kOptionalKey);
    v("artnet_listen_address", s.artnet_listen_address, kOptionalKey);
    v("artnet_control_subnet", s.artnet_control_subnet, kOptionalKey);
    v("artnet_control_universe", s.artnet_control_universe, kOptionalKey);
    v("artnet_control_channel", s.artnet_control_channel, kOptionalKey);
    v("sacn_control_enabled", s.sacn_control_enabled, kOptionalKey);
    v("sacn_listen_address", s.sacn_listen_address, kOptionalKey);
    v("sacn_universe", s.sacn_universe, kOptionalKey);
    v("sacn_channel", s.sacn_channel, kOptionalKey);
    v("tcnet_enabled", s.tcnet_enabled, kOptionalKey);
    v("tcnet_bind_address", s.tcnet_bind_address, kOptionalKey);
    v("tcnet_routing", s.tcnet_routing, kOptionalKey);
    v("osc_enabled", s.osc_enabled, kRequired);
    v("osc_sender_ip", s.osc_sender_ip, kRequired);
    v("osc_sender_port", s.osc_sender_port, kRequired);
    v("osc_receiver_ip", s.osc_receiver_ip, kRequired);
    v("osc_receiver_port", s.osc_receiver_port, kRequired);
    v("midi_enabled", s.midi_enabled, kRequired);
    v("midi_enable_migrated", s.midi_enable_migrated, kOptionalKey);
    v("midi_settings", s.midi_settings, kOptionalKey);
    v("midi_clock_enabled", s.midi_clock_enabled, kOptionalKey);
    v("midi_timecode_enabled", s.midi_timecode_enabled, kOptionalKey);
    v("ableton_link_enabled", s.ableton_link_enabled, kRequired);
    v("scripting_enabled", s.scripting_enabled, kRequired);
    v("audio_settings", s.audio_settings, kRequired);
    v("encryption_key", s.encryption_key, kOptionalKey);
    v("ndi_frame_rate", s.ndi_frame_rate, kOptionalKey);
    v("ndi_enabled", s.ndi_enabled, kRequired);
    v("ndi_full_ui", s.ndi_full_ui, kOptionalKey);
    v("ndi_window_seconds", s.ndi_window_seconds, kOptionalKey);
    v("monitor_resolution", s.monitor_resolution, kOptionalKey);
    v("video_out_enabled", s.video_out_enabled, kOptionalKey);
    v("video_out_backend", s.video_out_backend, kOptionalKey);
    v("video_out_device", s.video_out_device, kOptionalKey);
    v("video_out_mode", s.video_out_mode, kOptionalKey);
    v("video_out_timecode", s.video_out_timecode, kOptionalKey);
    v("video_out_key", s.video_out_key, kOptionalKey);
    v("video_out_captions", s.video_out_captions, kOptionalKey);
    v("webserver_enabled", s.webserver_enabled, kOptionalKey);
    v("webserver_port", s.webserver_port, kOptionalKey);
    v("webviewer_mode", s.webviewer_mode, kOptionalKey);
    v("ambrel_enabled", s.ambrel_enabled, kOptionalKey);
    v("ambrel_mode", s.ambrel_mode, kOptionalKey);
    v("ambrel_role", s.ambrel_role, kOptionalKey);
    v("mcp_mode", s.mcp_mode, kOptionalKey);
    v("waveform_shader", s.waveform_shader, kOptionalKey);
    v("hsv", s.hsv, kOptionalKey);
    v("glow", s.glow, kRequired);
    v("waveform_cues", s.waveform_cues, kOptionalKey);
    v("deck_cue_lists", s.deck_cue_lists, kOptionalKey);
    v("float_on_top", s.float_on_top, kOptionalKey);
    v("restore_window_layout", s.restore_window_layout, kOptionalKey);
    v("stacked_layout", s.stacked_layout, kOptionalKey);
    v("deck_count", s.deck_count, kOptionalKey);
    v("audio_output_enabled", s.audio_output_enabled, kOptionalKey);
    v("metronome_enabled", s.metronome_enabled, kOptionalKey);
    v("ma3_enabled", s.ma3_enabled, kOptionalKey);
    v("ma3_cmd_string", s.ma3_cmd_string, kOptionalKey);
    v("ma3_sender_address", s.ma3_sender_address, kOptionalKey);
    v("ma3_sender_port", s.ma3_sender_port, kOptionalKey);
    v("ma3_base_address", s.ma3_base_address, kOptionalKey);
    v("track_logging_enabled", s.track_logging_enabled, kOptionalKey);
    v("always_request_waveforms", s.always_request_waveforms, kOptionalKey);
    v("two_decks_mode", s.two_decks_mode, kOptionalKey);
    v("fuzzy_matching", s.fuzzy_matching, kOptionalKey);
    v("fuzzy_threshold", s.fuzzy_threshold, kOptionalKey);
    v("global_timecode_offset", s.global_timecode_offset, kOptionalKey);
    v("fader_control_mode", s.fader_control_mode, kOptionalKey);
}

template <typename S, typename V>
void visit_fields_midi(S& s, V&& v) {
    v("midi_output_device", s.midi_output_device, kOptionalKey);
    v("midi_input_devices", s.midi_input_devices, kOneOrMany);
}

template <typename S, typename V>
void visit_fields_audio(S& s, V&& v) {
    v("device_name", s.device_name, kOptionalKey);
    v("buffer_size", s.buffer_size, kRequired);
    v("sample_rate", s.sample_rate, kRequired);
    v("timecode_gain", s.timecode_gain, kRequired);
    v("metronome_gain", s.metronome_gain, kRequired);
    v("routing", s.routing, kRequired);
    v("ltc_channel_mask", s.ltc_channel_mask, kOptionalKey);
    v("ltc_b_channel_mask", s.ltc_b_channel_mask, kOptionalKey);
    v("metro_channel_mask", s.metro_channel_mask, kOptionalKey);
    v("metronome_offset_ms", s.metronome_offset_ms, kOptionalKey);
}

template <typename S, typename V>
void visit_fields_hsv(S& s, V&& v) {
    v("h", s.h, kRequired);
    v("s", s.s, kRequired);
    v("v", s.v, kRequired);
}

// ---- reading ----

using Result = std::expected<void, JsonError>;

template <typename T>
Result read_unsigned_into(const JsonValue& j, T& out, std::string_view name) {
    auto v = read_unsigned(j, std::numeric_limits<T>::max(), name);
    if (!v) return std::unexpected(v.error());
    out = static_cast<T>(*v);
    return {};
}

Result read_value(const JsonValue& j, bool& out, unsigned) {
    auto v = read_bool(j);
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}
Result read_value(const JsonValue& j, std::uint8_t& out, unsigned) { return read_unsigned_into(j, out, "u8"); }
Result read_value(const JsonValue& j, std::uint16_t& out, unsigned) { return read_unsigned_into(j, out, "u16"); }
Result read_value(const JsonValue& j, std::uint32_t& out, unsigned) { return read_unsigned_into(j, out, "u32"); }
Result read_value(const JsonValue& j, std::uint64_t& out, unsigned) { return read_unsigned_into(j, out, "u64"); }
Result read_value(const JsonValue& j, std::int32_t& out, unsigned) {
    auto v = read_signed(j, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!v) return std::unexpected(v.error());
    out = static_cast<std::int32_t>(*v);
    return {};
}
Result read_value(const JsonValue& j, double& out, unsigned) {
    auto v = read_number(j, "f64");
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}
Result read_value(const JsonValue& j, float& out, unsigned) {
    auto v = read_number(j, "f32");
    if (!v) return std::unexpected(v.error());
    // Beyond the f32 range the value would become infinite and could not be written back.
    if (std::abs(*v) > std::numeric_limits<float>::max())
        return std::unexpected(JsonError{fmt::format("invalid value: {}, expected f32", describe(j)), j.pos});
    out = static_cast<float>(*v);
    return {};
}
Result read_value(const JsonValue& j, std::string& out, unsigned) {
    auto v = read_string(j);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}
Result read_value(const JsonValue& j, FrameRate& out, unsigned) {
    if (j.kind != JsonValue::Kind::String) return std::unexpected(type_error(j, "a FrameRate name"));
    auto rate = frame_rate_from_name(j.text);
    if (!rate)
        return std::unexpected(JsonError{
            fmt::format(
                "unknown variant `{}`, expected one of `FrameRate24`, `FrameRate25`, `FrameRate29`, `FrameRate30`",
                log::escape_control(j.text)),
            j.pos});
    out = *rate;
    return {};
}
Result read_value(const JsonValue& j, std::vector<std::int32_t>& out, unsigned) {
    if (j.kind != JsonValue::Kind::Array) return std::unexpected(type_error(j, "a sequence"));
    std::vector<std::int32_t> list;
    list.reserve(j.items.size());
    for (const auto& item : j.items) {
        std::int32_t v = 0;
        if (auto r = read_value(item, v, 0); !r) return r;
        list.push_back(v);
    }
    out = std::move(list);
    return {};
}

Result read_value(const JsonValue& j, MidiSettings& out, unsigned);
Result read_value(const JsonValue& j, AudioSettings& out, unsigned);
Result read_value(const JsonValue& j, Hsv& out, unsigned);

// OneOrMany: null, a name, or a list of names of which the first counts.
Result read_one_or_many(const JsonValue& j, std::optional<std::string>& out) {
    switch (j.kind) {
        case JsonValue::Kind::Null:
            out.reset();
            return {};
        case JsonValue::Kind::String:
            out = j.text;
            return {};
        case JsonValue::Kind::Array:
            for (const auto& item : j.items)
                if (item.kind != JsonValue::Kind::String) return std::unexpected(type_error(item, "a device name"));
            if (j.items.empty())
                out.reset();
            else
                out = j.items.front().text;
            return {};
        default:
            return std::unexpected(
                JsonError{fmt::format("data did not match any variant of OneOrMany: {}", describe(j)), j.pos});
    }
}

template <typename T>
Result read_value(const JsonValue& j, std::optional<T>& out, unsigned flags) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (flags & kOneOrMany) return read_one_or_many(j, out);
    }
    if (j.kind == JsonValue::Kind::Null) {
        out.reset();
        return {};
    }
    T v{};
    if (auto r = read_value(j, v, flags); !r) return r;
    out = std::move(v);
    return {};
}

template <typename Record, typename Visit>
Result read_record(const JsonValue& j, Record& out, std::string_view type_name, Visit visit) {
    if (j.kind != JsonValue::Kind::Object) return std::unexpected(type_error(j, fmt::format("struct {}", type_name)));
    constexpr std::size_t kMaxFields = 96;
    std::array<bool, kMaxFields> seen{};
    for (const auto& member : j.members) {
        Result result;
        std::size_t index = 0;
        visit(out, [&](std::string_view name, auto& field, unsigned flags) {
            if (result && name == member.key) {
                result = read_value(member.value, field, flags);
                seen[index] = true;
            }
            ++index;
        });
        if (!result) return result;  // unknown keys were parsed and are dropped
    }
    Result missing;
    std::size_t index = 0;
    visit(out, [&](std::string_view name, auto&, unsigned flags) {
        if (missing && (flags & kRequired) && !seen[index])
            missing = std::unexpected(JsonError{fmt::format("missing field `{}`", name), j.end});
        ++index;
    });
    return missing;
}

Result read_value(const JsonValue& j, MidiSettings& out, unsigned) {
    return read_record(j, out, "MidiSettings", [](auto& s, auto&& v) { visit_fields_midi(s, v); });
}
Result read_value(const JsonValue& j, AudioSettings& out, unsigned) {
    return read_record(j, out, "AudioSettings", [](auto& s, auto&& v) { visit_fields_audio(s, v); });
}
Result read_value(const JsonValue& j, Hsv& out, unsigned) {
    return read_record(j, out, "Hsv", [](auto& s, auto&& v) { visit_fields_hsv(s, v); });
}

// ---- writing ----

struct Writer {
    std::string error;

    ordered_json to_json(bool v, std::string_view) { return v; }
    ordered_json to_json(const std::string& v, std::string_view) { return v; }
    ordered_json to_json(FrameRate v, std::string_view) { return std::string(frame_rate_name(v)); }
    ordered_json to_json(double v, std::string_view) { return v; }  // non-finite becomes null
    ordered_json to_json(float v, std::string_view name) {
        if (!std::isfinite(v)) {
            if (error.empty()) error = fmt::format("`{}` is not a finite number", name);
            return nullptr;
        }
        // The shortest text that reads back as this f32 ("0.8", not 0.800000011920929).
        std::string shortest = fmt::format("{}", v);
        double d = v;
        std::from_chars(shortest.data(), shortest.data() + shortest.size(), d);
        return d;
    }
    template <typename T>
    requires std::is_integral_v<T> ordered_json to_json(T v, std::string_view) { return v; }
    ordered_json to_json(const std::vector<std::int32_t>& v, std::string_view) {
        ordered_json a = ordered_json::array();
        for (auto x : v) a.push_back(x);
        return a;
    }
    template <typename T>
    ordered_json to_json(const std::optional<T>& v, std::string_view name) {
        if (!v) return nullptr;
        return to_json(*v, name);
    }
    template <typename Record, typename Visit>
    ordered_json record(const Record& r, Visit visit) {
        ordered_json o = ordered_json::object();
        visit(r,
              [&](std::string_view name, const auto& field, unsigned) { o[std::string(name)] = to_json(field, name); });
        return o;
    }
    ordered_json to_json(const MidiSettings& v, std::string_view) {
        return record(v, [](auto& s, auto&& f) { visit_fields_midi(s, f); });
    }
    ordered_json to_json(const AudioSettings& v, std::string_view) {
        return record(v, [](auto& s, auto&& f) { visit_fields_audio(s, f); });
    }
    ordered_json to_json(const Hsv& v, std::string_view) {
        return record(v, [](auto& s, auto&& f) { visit_fields_hsv(s, f); });
    }
};

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

}  // namespace

double frames_per_second(FrameRate rate) {
    switch (rate) {
        case FrameRate::FrameRate24:
            return 24.0;
        case FrameRate::FrameRate25:
            return 25.0;
        case FrameRate::FrameRate29:
            return 29.97;
        case FrameRate::FrameRate30:
            return 30.0;
    }
    return 30.0;
}

std::string_view frame_rate_name(FrameRate rate) {
    switch (rate) {
        case FrameRate::FrameRate24:
            return "FrameRate24";
        case FrameRate::FrameRate25:
            return "FrameRate25";
        case FrameRate::FrameRate29:
            return "FrameRate29";
        case FrameRate::FrameRate30:
            return "FrameRate30";
    }
    return "FrameRate30";
}

std::optional<FrameRate> frame_rate_from_name(std::string_view name) {
    for (auto r : {FrameRate::FrameRate24, FrameRate::FrameRate25, FrameRate::FrameRate29, FrameRate::FrameRate30})
        if (frame_rate_name(r) == name) return r;
    return std::nullopt;
}

std::string default_ma3_cmd_string() { return "Master 3.1 at BPM $BPM"; }
std::string default_ma3_base_address() { return "/gma3/cmd"; }
std::string default_loopback_address() { return "127.0.0.1"; }

std::expected<Settings, JsonError> Settings::deserialize(std::string_view json) {
    auto doc = parse_json(json);
    if (!doc) return std::unexpected(doc.error());
    Settings s;
    if (auto r = read_record(*doc, s, "Settings", [](auto& rec, auto&& v) { visit_fields(rec, v); }); !r)
        return std::unexpected(r.error());
    return s;
}

std::expected<std::string, std::string> Settings::to_json_text() const {
    Writer w;
    ordered_json doc = w.record(*this, [](auto& s, auto&& v) { visit_fields(s, v); });
    if (!w.error.empty()) return std::unexpected(w.error);
    try {
        return doc.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));  // text that is not UTF-8
    }
}

std::expected<void, std::string> Settings::serialize(const std::filesystem::path& path) const {
    auto text = to_json_text();
    if (!text) return std::unexpected(text.error());
    return platform::write_file_replacing(path, *text, 0600);
}

void Settings::update_from(const Settings& source) {
    bool migrated = midi_enable_migrated, stacked = stacked_layout, audio = audio_output_enabled;
    *this = source;
    midi_enable_migrated = migrated;
    stacked_layout = stacked;
    audio_output_enabled = audio;
}

std::uint8_t Settings::effective_receive_mode() const {
    if (multicast_mode) return *multicast_mode > 2 ? 2 : *multicast_mode;
    return multicast ? 1 : 2;
}

Settings initial_settings() {
    Settings s;
    s.multicast_mode = 2;
    s.artnet_listen_address = "127.0.0.1";
    s.sacn_listen_address = "127.0.0.1";
    s.sacn_universe = 1;
    s.tcnet_bind_address = "127.0.0.1";
    s.midi_enable_migrated = true;
    s.ndi_frame_rate = 30.0;
    s.webserver_port = 8080;
    s.waveform_shader = 0;
    s.hsv = Hsv{};
    return s;
}

std::filesystem::path settings_path() {
    auto dir = user_config_dir();
    return dir ? *dir / "settings.json" : std::filesystem::path("settings.json");
}

std::expected<Settings, std::string> load_settings(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Only a file that is truly absent gets a fresh one; any other lookup failure would
    // otherwise replace whatever is there.
    if (status.type() != std::filesystem::file_type::not_found && ec)
        return std::unexpected(fmt::format("cannot read {}: {}", path.string(), ec.message()));
    if (status.type() == std::filesystem::file_type::not_found) {
        Settings fresh = initial_settings();
        if (auto r = fresh.serialize(path); !r)
            return std::unexpected(fmt::format("cannot write {}: {}", path.string(), r.error()));
        return fresh;
    }
    auto text = platform::read_file(path);
    if (!text) return std::unexpected(fmt::format("cannot read {}: {}", path.string(), text.error().text));
    auto parsed = Settings::deserialize(without_byte_order_mark(*text));
    if (!parsed) {
        const auto& e = parsed.error();
        return std::unexpected(fmt::format("{}:{}:{}: {}", path.string(), e.pos.line, e.pos.column, e.message));
    }
    Settings s = std::move(*parsed);

    bool repaired = false;
    if (blank(s.ma3_base_address)) {
        s.ma3_base_address = default_ma3_base_address();
        repaired = true;
    }
    if (blank(s.ma3_sender_address)) {
        s.ma3_sender_address = default_loopback_address();
        repaired = true;
    }
    if (s.ma3_sender_port == 0) {
        s.ma3_sender_port = 9000;
        repaired = true;
    }
    // The record stays in use whether or not these rewrites succeed.
    if (repaired) (void)s.serialize(path);

    if (!s.midi_enable_migrated) {
        auto named = [](const std::optional<std::string>& n) { return n && !n->empty(); };
        if (named(s.midi_settings.midi_output_device) || named(s.midi_settings.midi_input_devices))
            s.midi_enabled = true;
        s.midi_enable_migrated = true;
        (void)s.serialize(path);
    }
    return s;
}

}  // namespace nv::settings
