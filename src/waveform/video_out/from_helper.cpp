#include "waveform/video_out/from_helper.h"

#include <limits>

#include "settings/json_reader.h"

namespace nv::waveform::video_out {
namespace {

using settings::JsonError;
using settings::JsonValue;
template <typename T>
using Result = std::expected<T, JsonError>;

JsonError missing(const JsonValue& object, std::string_view key) {
    return JsonError{"missing field `" + std::string(key) + "`", object.pos};
}

Result<const JsonValue*> object_member(const JsonValue& object, std::string_view key) {
    if (const auto* v = object.find(key)) return v;
    return std::unexpected(missing(object, key));
}

Result<void> expect_object(const JsonValue& v) {
    if (v.kind != JsonValue::Kind::Object) return std::unexpected(settings::type_error(v, "an object"));
    return {};
}

Result<std::string> get_string(const JsonValue& o, std::string_view key) {
    auto v = object_member(o, key);
    if (!v) return std::unexpected(v.error());
    return settings::read_string(**v);
}

Result<bool> get_bool(const JsonValue& o, std::string_view key) {
    auto v = object_member(o, key);
    if (!v) return std::unexpected(v.error());
    return settings::read_bool(**v);
}

Result<std::uint32_t> get_u32(const JsonValue& o, std::string_view key) {
    auto v = object_member(o, key);
    if (!v) return std::unexpected(v.error());
    auto n = settings::read_unsigned(**v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
}

template <typename T, typename F>
Result<std::vector<T>> get_array(const JsonValue& o, std::string_view key, F&& item) {
    auto v = object_member(o, key);
    if (!v) return std::unexpected(v.error());
    if ((*v)->kind != JsonValue::Kind::Array) return std::unexpected(settings::type_error(**v, "a sequence"));
    std::vector<T> out;
    out.reserve((*v)->items.size());
    for (const auto& element : (*v)->items) {
        auto parsed = item(element);
        if (!parsed) return std::unexpected(parsed.error());
        out.push_back(std::move(*parsed));
    }
    return out;
}

// Unwraps a Result into a local or returns its error from the enclosing function.
#define NV_TRY(var, expr)                                            \
    auto var##_result = (expr);                                      \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    auto var = std::move(*var##_result)

Result<Mode> read_mode(const JsonValue& v) {
    if (auto ok = expect_object(v); !ok) return std::unexpected(ok.error());
    NV_TRY(id, get_string(v, "id"));
    NV_TRY(name, get_string(v, "name"));
    NV_TRY(width, get_u32(v, "width"));
    NV_TRY(height, get_u32(v, "height"));
    NV_TRY(fps_num, get_u32(v, "fps_num"));
    NV_TRY(fps_den, get_u32(v, "fps_den"));
    NV_TRY(bgra, get_bool(v, "bgra"));
    NV_TRY(yuv, get_bool(v, "yuv"));
    return Mode{std::move(id), std::move(name), width, height, fps_num, fps_den, bgra, yuv};
}

Result<Device> read_device(const JsonValue& v) {
    if (auto ok = expect_object(v); !ok) return std::unexpected(ok.error());
    NV_TRY(backend, get_string(v, "backend"));
    NV_TRY(id, get_string(v, "id"));
    NV_TRY(name, get_string(v, "name"));
    NV_TRY(modes, get_array<Mode>(v, "modes", read_mode));
    bool keying = false;
    if (const auto* k = v.find("keying")) {
        NV_TRY(flag, settings::read_bool(*k));
        keying = flag;
    }
    return Device{std::move(backend), std::move(id), std::move(name), std::move(modes), keying};
}

Result<BackendInfo> read_backend(const JsonValue& v) {
    if (auto ok = expect_object(v); !ok) return std::unexpected(ok.error());
    NV_TRY(name, get_string(v, "name"));
    BackendInfo info{std::move(name), std::nullopt};
    if (const auto* d = v.find("driver"); d && d->kind != JsonValue::Kind::Null) {
        NV_TRY(driver, settings::read_string(*d));
        info.driver = std::move(driver);
    }
    return info;
}

Result<FromHelper> read_message(const JsonValue& v) {
    if (auto ok = expect_object(v); !ok) return std::unexpected(ok.error());
    NV_TRY(type, get_string(v, "type"));
    if (type == "hello") {
        NV_TRY(version, get_u32(v, "version"));
        NV_TRY(backends, get_array<BackendInfo>(v, "backends", read_backend));
        return from_helper::Hello{version, std::move(backends)};
    }
    if (type == "devices") {
        NV_TRY(devices, get_array<Device>(v, "devices", read_device));
        return from_helper::Devices{std::move(devices)};
    }
    if (type == "started") {
        NV_TRY(mode_value, object_member(v, "mode"));
        NV_TRY(mode, read_mode(*mode_value));
        NV_TRY(bgra, get_bool(v, "bgra"));
        return from_helper::Started{std::move(mode), bgra};
    }
    if (type == "tick") {
        NV_TRY(late, get_bool(v, "late"));
        NV_TRY(dropped, get_bool(v, "dropped"));
        return from_helper::Tick{late, dropped};
    }
    if (type == "stopped") return from_helper::Stopped{};
    if (type == "error") {
        NV_TRY(message, get_string(v, "message"));
        return from_helper::Error{std::move(message)};
    }
    const auto* at = v.find("type");
    return std::unexpected(JsonError{
        "unknown variant `" + type + "`, expected one of `hello`, `devices`, `started`, `tick`, `stopped`, `error`",
        at ? at->pos : v.pos});
}

#undef NV_TRY

}  // namespace

std::expected<FromHelper, std::string> decode_from_helper(std::string_view payload) {
    auto value = settings::parse_json(payload);
    if (!value) return std::unexpected(value.error().text());
    auto message = read_message(*value);
    if (!message) return std::unexpected(message.error().text());
    return std::move(*message);
}

}  // namespace nv::waveform::video_out
