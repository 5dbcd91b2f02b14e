#include "settings/state_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"

namespace nv::settings {

namespace {

using ordered_json = nlohmann::ordered_json;
using Kind = JsonValue::Kind;
template <typename T>
using Read = std::expected<T, JsonError>;

template <typename T>
Read<std::vector<T>> read_list(const JsonValue& v, std::uint64_t max, std::string_view name) {
    if (v.kind != Kind::Array) return std::unexpected(type_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        auto n = read_unsigned(item, max, name);
        if (!n) return std::unexpected(n.error());
        out.push_back(static_cast<T>(*n));
    }
    return out;
}

Read<std::string> read_text_member(const JsonValue& v) { return read_string(v); }

std::unexpected<JsonError> missing(const JsonValue& obj, std::string_view key) {
    return std::unexpected(JsonError{fmt::format("missing field `{}`", key), obj.end});
}

Read<MonitorKey> read_monitor(const JsonValue& v) {
    if (v.kind != Kind::Object) return std::unexpected(type_error(v, "struct MonitorKey"));
    MonitorKey m;
    if (const auto* name = v.find("name"); name && name->kind != Kind::Null) {
        auto t = read_string(*name);
        if (!t) return std::unexpected(t.error());
        m.name = *t;
    }
    for (auto [key, out] : {std::pair{"x", &m.x}, std::pair{"y", &m.y}}) {
        const auto* f = v.find(key);
        if (!f) return missing(v, key);
        auto n = read_signed(*f, INT32_MIN, INT32_MAX, "i32");
        if (!n) return std::unexpected(n.error());
        *out = static_cast<std::int32_t>(*n);
    }
    for (auto [key, out] : {std::pair{"width", &m.width}, std::pair{"height", &m.height}}) {
        const auto* f = v.find(key);
        if (!f) return missing(v, key);
        auto n = read_unsigned(*f, UINT32_MAX, "u32");
        if (!n) return std::unexpected(n.error());
        *out = static_cast<std::uint32_t>(*n);
    }
    return m;
}

Read<WindowLayout> read_window(const JsonValue& v) {
    if (v.kind != Kind::Object) return std::unexpected(type_error(v, "struct WindowLayout"));
    WindowLayout w;
    const auto* window = v.find("window");
    if (!window) return missing(v, "window");
    auto name = read_string(*window);
    if (!name) return std::unexpected(name.error());
    w.window = *name;
    const auto* monitor = v.find("monitor");
    if (!monitor) return missing(v, "monitor");
    auto m = read_monitor(*monitor);
    if (!m) return std::unexpected(m.error());
    w.monitor = *m;
    for (auto [key, out] :
         {std::pair{"x", &w.x}, std::pair{"y", &w.y}, std::pair{"width", &w.width}, std::pair{"height", &w.height}}) {
        const auto* f = v.find(key);
        if (!f) return missing(v, key);
        auto n = read_number(*f, "f64");
        if (!n) return std::unexpected(n.error());
        *out = *n;
    }
    if (const auto* fs = v.find("fullscreen")) {
        auto b = read_bool(*fs);
        if (!b) return std::unexpected(b.error());
        w.fullscreen = *b;
    }
    return w;
}

bool finite_geometry(const WindowLayout& w) {
    return std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.width) && std::isfinite(w.height);
}

}  // namespace

std::uint32_t PersistentState::source_of(int deck) const {
    if (deck >= 1 && deck <= 4) return sources[static_cast<std::size_t>(deck - 1)];
    if (deck >= 5 && deck <= 6) return extra_sources[static_cast<std::size_t>(deck - 5)];
    return 0;
}

std::uint8_t PersistentState::player_of(int deck) const {
    if (deck >= 1 && deck <= 4) return deck_assignments[static_cast<std::size_t>(deck - 1)];
    if (deck >= 5 && deck <= 6) return extra_deck_assignments[static_cast<std::size_t>(deck - 5)];
    return 0;
}

std::filesystem::path state_file_path() {
    auto dir = user_config_dir();
    return dir ? *dir / "state.json" : std::filesystem::path("state.json");
}

std::expected<PersistentState, JsonError> parse_state(std::string_view text) {
    auto doc = parse_json(text);
    if (!doc) return std::unexpected(doc.error());
    if (doc->kind != Kind::Object) return std::unexpected(type_error(*doc, "struct AppStateFile"));
    std::vector<std::uint32_t> sources, extra_sources;
    std::vector<std::uint8_t> players, extra_players;
    PersistentState st;
    // The id this file gives the local sender; a file without it stored it as 127.0.0.2.
    std::uint32_t local = kLegacyLocalSource;
    for (const auto& [key, key_pos, value] : doc->members) {
        std::expected<void, JsonError> ok;
        auto take = [&](auto result, auto& out) {
            if (result)
                out = std::move(*result);
            else
                ok = std::unexpected(result.error());
        };
        if (key == "sources")
            take(read_list<std::uint32_t>(value, UINT32_MAX, "u32"), sources);
        else if (key == "extra_sources")
            take(read_list<std::uint32_t>(value, UINT32_MAX, "u32"), extra_sources);
        else if (key == "deck_assignments")
            take(read_list<std::uint8_t>(value, 255, "u8"), players);
        else if (key == "extra_deck_assignments")
            take(read_list<std::uint8_t>(value, 255, "u8"), extra_players);
        else if (key == "mixer_assignment") {
            auto n = read_unsigned(value, 255, "u8");
            if (n)
                st.mixer_assignment = static_cast<std::uint8_t>(*n);
            else
                ok = std::unexpected(n.error());
        } else if (key == "mixer_source") {
            auto n = read_unsigned(value, UINT32_MAX, "u32");
            if (n)
                st.mixer_source = static_cast<std::uint32_t>(*n);
            else
                ok = std::unexpected(n.error());
        } else if (key == "local_source") {
            auto n = read_unsigned(value, UINT32_MAX, "u32");
            if (n)
                local = static_cast<std::uint32_t>(*n);
            else
                ok = std::unexpected(n.error());
        } else if (key == "project_name")
            take(read_text_member(value), st.project_name);
        else if (key == "chat_username")
            take(read_text_member(value), st.chat_username);
        else if (key == "chat_color")
            take(read_text_member(value), st.chat_color);
        else if (key == "open_windows") {
            if (value.kind != Kind::Array) {
                ok = std::unexpected(type_error(value, "a sequence"));
            } else {
                for (const auto& item : value.items) {
                    auto w = read_window(item);
                    if (!w) {
                        ok = std::unexpected(w.error());
                        break;
                    }
                    st.open_windows.push_back(std::move(*w));
                }
            }
        }
        if (!ok) return std::unexpected(ok.error());
    }

    // Decks 5 and 6 come from the extra lists, else from positions 5 and 6 of the main ones.
    auto pick = [](const auto& primary, std::size_t i, const auto& fallback, std::size_t j, auto dflt) {
        if (i < primary.size()) return primary[i];
        if (j < fallback.size()) return fallback[j];
        return static_cast<std::decay_t<decltype(primary[0])>>(dflt);
    };
    for (std::size_t n = 0; n < 4; ++n) {
        st.sources[n] = n < sources.size() ? sources[n] : 0;
        st.deck_assignments[n] = n < players.size() ? players[n] : static_cast<std::uint8_t>(n + 1);
    }
    for (std::size_t n = 0; n < 2; ++n) {
        st.extra_sources[n] = pick(extra_sources, n, sources, n + 4, 0u);
        st.extra_deck_assignments[n] = pick(extra_players, n, players, n + 4, n + 5);
    }
    const auto ours = [&](std::uint32_t source) { return source == local ? kLocalSource : source; };
    for (auto* list : {&st.sources[0], &st.extra_sources[0]})
        for (std::size_t n = 0; n < (list == &st.sources[0] ? 4u : 2u); ++n) list[n] = ours(list[n]);
    st.mixer_source = ours(st.mixer_source);
    bool all_zero = true;
    for (int d = 1; d <= 6; ++d) all_zero = all_zero && st.player_of(d) == 0;
    if (all_zero) {
        st.deck_assignments = {1, 2, 3, 4};
        st.extra_deck_assignments = {5, 6};
    }
    // Players are numbered from 1 on both roads and the picker offers 1-12: a deck left on player 0
    // would hear nothing while its picker showed "1". It follows the player its picker shows.
    for (int d = 1; d <= 6; ++d) {
        if (st.player_of(d) != 0) continue;
        auto& player = d <= 4 ? st.deck_assignments[static_cast<std::size_t>(d - 1)]
                              : st.extra_deck_assignments[static_cast<std::size_t>(d - 5)];
        player = 1;
        log::info(log::kApp, "State file: deck {} names player 0, which no sender numbers; it follows player 1", d);
    }
    return st;
}

std::string state_to_json(const PersistentState& st) {
    ordered_json doc = ordered_json::object();
    doc["sources"] = st.sources;
    doc["deck_assignments"] = st.deck_assignments;
    doc["extra_sources"] = st.extra_sources;
    doc["extra_deck_assignments"] = st.extra_deck_assignments;
    doc["mixer_assignment"] = st.mixer_assignment;
    doc["mixer_source"] = st.mixer_source;
    doc["local_source"] = kLocalSource;
    doc["project_name"] = st.project_name;
    doc["chat_username"] = st.chat_username;
    if (!st.chat_color.empty()) doc["chat_color"] = st.chat_color;
    ordered_json windows = ordered_json::array();
    for (const auto& w : st.open_windows) {
        if (!finite_geometry(w)) continue;
        ordered_json monitor = ordered_json::object();
        monitor["name"] = w.monitor.name ? ordered_json(*w.monitor.name) : ordered_json(nullptr);
        monitor["x"] = w.monitor.x;
        monitor["y"] = w.monitor.y;
        monitor["width"] = w.monitor.width;
        monitor["height"] = w.monitor.height;
        ordered_json o = ordered_json::object();
        o["window"] = w.window;
        o["monitor"] = std::move(monitor);
        o["x"] = w.x;
        o["y"] = w.y;
        o["width"] = w.width;
        o["height"] = w.height;
        o["fullscreen"] = w.fullscreen;
        windows.push_back(std::move(o));
    }
    if (!windows.empty()) doc["open_windows"] = std::move(windows);
    // Texts that are not UTF-8 are replaced rather than failing the whole save.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

PersistentState load_state(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) {
        if (text.error().missing) {
            log::info(log::kApp, "Failed to open state file: {}", text.error().text);
        } else {
            log::error(log::kApp, "Failed to open state file: {}", text.error().text);
            move_aside_logged(path, "State file", text.error().text);
        }
        return {};
    }
    auto st = parse_state(without_byte_order_mark(*text));
    if (!st) {
        log::error(log::kApp, "Failed to parse state file: {}", st.error().text());
        move_aside_logged(path, "State file", st.error().text());
        return {};
    }
    return std::move(*st);
}

namespace {
// One write of state.json at a time, in the order their texts were made.
std::mutex& write_turn() {
    static std::mutex turn;
    return turn;
}

std::expected<void, std::string> write_state(std::string_view text, const std::filesystem::path& path) {
    auto r = platform::write_file_replacing(path, text);
    if (!r) {
        // The helper's text names the step: creating the temporary file, or writing and replacing.
        bool create = r.error().starts_with("cannot create");
        std::string text =
            fmt::format("{}: {}", create ? "Failed to create state file" : "Failed to write state file", r.error());
        log::error(log::kApp, "{}", text);
        return std::unexpected(text);
    }
    return {};
}
}  // namespace

std::expected<void, std::string> save_state_file(const PersistentState& state, const std::filesystem::path& path) {
    std::lock_guard turn(write_turn());
    return write_state(state_to_json(state), path);
}

std::expected<void, std::string> write_state_text(std::string_view text, const std::filesystem::path& path,
                                                  std::unique_lock<std::mutex>& state_lock) {
    std::lock_guard turn(write_turn());
    if (state_lock.owns_lock()) state_lock.unlock();
    return write_state(text, path);
}

}  // namespace nv::settings
