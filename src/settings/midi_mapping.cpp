#include "settings/midi_mapping.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"

namespace nv::settings {

namespace {

using ordered_json = nlohmann::ordered_json;
using Kind = JsonValue::Kind;

std::unexpected<JsonError> error_at(const JsonValue& v, std::string message) {
    return std::unexpected(JsonError{std::move(message), v.pos});
}

// The single member of a variant object ({"Note": ...}).
std::expected<const JsonMember*, JsonError> single_member(const JsonValue& v, std::string_view what) {
    if (v.kind != Kind::Object) return std::unexpected(type_error(v, what));
    if (v.members.size() != 1)
        return error_at(v, fmt::format("expected exactly one variant member in {}, found {}", what, v.members.size()));
    return &v.members.front();
}

std::expected<std::uint8_t, JsonError> read_u8(const JsonValue& v) {
    auto n = read_unsigned(v, 255, "u8");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint8_t>(*n);
}

std::expected<std::pair<std::uint8_t, std::uint8_t>, JsonError> read_fields(const JsonValue& v,
                                                                            std::string_view second) {
    const JsonValue* a = nullptr;
    const JsonValue* b = nullptr;
    if (v.kind == Kind::Array) {
        if (v.items.size() != 2) return error_at(v, fmt::format("expected 2 fields, found {}", v.items.size()));
        a = &v.items[0];
        b = &v.items[1];
    } else if (v.kind == Kind::Object) {
        a = v.find("channel");
        b = v.find(second);
        if (!a) return error_at(v, "missing field `channel`");
        if (!b) return error_at(v, fmt::format("missing field `{}`", second));
    } else {
        return std::unexpected(type_error(v, "a struct"));
    }
    auto x = read_u8(*a);
    if (!x) return std::unexpected(x.error());
    auto y = read_u8(*b);
    if (!y) return std::unexpected(y.error());
    return std::pair{*x, *y};
}

std::expected<MidiInputEvents, JsonError> read_key(const JsonValue& v) {
    auto m = single_member(v, "a MIDI input");
    if (!m) return std::unexpected(m.error());
    const auto& [name, pos, body] = **m;
    std::string_view second = name == "Note"      ? "note"
                              : name == "Cc"      ? "controller"
                              : name == "Program" ? "program"
                                                  : "";
    if (second.empty())
        return std::unexpected(
            JsonError{fmt::format("unknown variant `{}`, expected one of `Note`, `Cc`, `Program`", name), pos});
    auto f = read_fields(body, second);
    if (!f) return std::unexpected(f.error());
    if (name == "Note") return MidiNote{f->first, f->second};
    if (name == "Cc") return MidiCc{f->first, f->second};
    return MidiProgram{f->first, f->second};
}

std::expected<msg::EventType, JsonError> read_event(const JsonValue& v) {
    auto m = single_member(v, "an event");
    if (!m) return std::unexpected(m.error());
    const auto& [name, pos, body] = **m;
    if (name != "Numeric" && name != "String")
        return std::unexpected(
            JsonError{fmt::format("unknown variant `{}`, expected `Numeric` or `String`", name), pos});
    if (body.kind != Kind::Array) return std::unexpected(type_error(body, "a tuple of 3 elements"));
    if (body.items.size() != 3) return error_at(body, fmt::format("expected 3 elements, found {}", body.items.size()));
    auto id = read_unsigned(body.items[0], 0xFFFFFFFFu, "u32");
    if (!id) return std::unexpected(id.error());
    auto second = read_unsigned(body.items[1], 0xFFFFFFFFu, "u32");
    if (!second) return std::unexpected(second.error());
    if (name == "Numeric") {
        auto value = read_number(body.items[2], "f64");
        if (!value) return std::unexpected(value.error());
        return msg::NumericEvent{static_cast<std::uint32_t>(*id), static_cast<std::uint32_t>(*second), *value};
    }
    auto text = read_string(body.items[2]);
    if (!text) return std::unexpected(text.error());
    return msg::StringEvent{static_cast<std::uint32_t>(*id), static_cast<std::uint32_t>(*second), std::move(*text)};
}

ordered_json key_json(const MidiInputEvents& key) {
    return std::visit(
        [](const auto& k) -> ordered_json {
            using T = std::decay_t<decltype(k)>;
            ordered_json fields = ordered_json::object();
            fields["channel"] = k.channel;
            if constexpr (std::is_same_v<T, MidiNote>) {
                fields["note"] = k.note;
                return ordered_json{{"Note", fields}};
            } else if constexpr (std::is_same_v<T, MidiCc>) {
                fields["controller"] = k.controller;
                return ordered_json{{"Cc", fields}};
            } else {
                fields["program"] = k.program;
                return ordered_json{{"Program", fields}};
            }
        },
        key);
}

}  // namespace

std::size_t MidiInputEventsHash::operator()(const MidiInputEvents& key) const {
    auto number = [](const auto& k) -> std::uint8_t {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, MidiNote>)
            return k.note;
        else if constexpr (std::is_same_v<T, MidiCc>)
            return k.controller;
        else
            return k.program;
    };
    return std::visit([&](const auto& k) { return (key.index() << 16) | (std::size_t{k.channel} << 8) | number(k); },
                      key);
}

std::optional<std::filesystem::path> midi_mapping_path() {
    auto dir = user_config_dir();
    if (!dir) return std::nullopt;
    return *dir / "midi_mapping.json";
}

std::expected<EventMap, JsonError> parse_midi_mapping(std::string_view text) {
    auto doc = parse_json(text);
    if (!doc) return std::unexpected(doc.error());
    if (doc->kind != Kind::Array) return std::unexpected(type_error(*doc, "a sequence"));
    EventMap map;
    map.reserve(doc->items.size());
    for (const auto& entry : doc->items) {
        if (entry.kind != Kind::Array) return std::unexpected(type_error(entry, "a [input, event] pair"));
        if (entry.items.size() != 2)
            return error_at(entry, fmt::format("expected 2 elements, found {}", entry.items.size()));
        auto key = read_key(entry.items[0]);
        if (!key) return std::unexpected(key.error());
        auto event = read_event(entry.items[1]);
        if (!event) return std::unexpected(event.error());
        map.insert_or_assign(*key, std::move(*event));
    }
    return map;
}

std::expected<std::string, std::string> midi_mapping_to_json(const MidiMappingEntries& entries) {
    ordered_json doc = ordered_json::array();
    for (const auto& [key, event] : entries) {
        ordered_json value;
        if (const auto* n = std::get_if<msg::NumericEvent>(&event)) {
            // JSON has no infinity or NaN; null would make the whole file unreadable.
            if (!std::isfinite(n->value)) return std::unexpected(fmt::format("event {} has a non-finite value", n->id));
            value = ordered_json{{"Numeric", ordered_json::array({n->id, n->parameter, n->value})}};
        } else {
            const auto& s = std::get<msg::StringEvent>(event);
            value = ordered_json{{"String", ordered_json::array({s.id, s.deck, s.text})}};
        }
        doc.push_back(ordered_json::array({key_json(key), value}));
    }
    try {
        return doc.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<EventMap, std::string> load_midi_mapping(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) {
        if (text.error().missing) return EventMap{};
        return std::unexpected(fmt::format("cannot read {}: {}", path.string(), text.error().text));
    }
    auto map = parse_midi_mapping(without_byte_order_mark(*text));
    if (!map) {
        const auto& e = map.error();
        return std::unexpected(fmt::format("{}:{}:{}: {}", path.string(), e.pos.line, e.pos.column, e.message));
    }
    return std::move(*map);
}

std::expected<EventMap, std::string> load_midi_mapping() {
    auto path = midi_mapping_path();
    return path ? load_midi_mapping(*path) : EventMap{};
}

bool save_midi_mapping(const std::filesystem::path& path, const MidiMappingEntries& entries) {
    auto text = midi_mapping_to_json(entries);
    if (!text) {
        log::error(log::kApp, "Failed to serialize MIDI mapping: {}", text.error());
        return false;
    }
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (auto r = platform::write_file_replacing(path, *text); !r) {
        log::error(log::kApp, "Failed to write MIDI mapping file: {}", r.error());
        return false;
    }
    return true;
}

bool save_midi_mapping(const MidiMappingEntries& entries) {
    auto path = midi_mapping_path();
    if (!path) {
        log::warn(log::kApp, "No config dir; skipping MIDI mapping save");
        return false;
    }
    return save_midi_mapping(*path, entries);
}

MidiMappingEntries entries_of(const EventMap& map) { return MidiMappingEntries(map.begin(), map.end()); }

}  // namespace nv::settings
