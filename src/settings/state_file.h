#pragma once
// state.json: deck and mixer sources, project name, chat identity and the open windows,
// remembered between runs. A convenience: a missing or unreadable file means defaults.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msg/yrp_event.h"
#include "settings/json_reader.h"

namespace nv::settings {

// A source is an IPv4 address as a number, first octet most significant, or the local
// shared-memory sender ("Local"), whose id no datagram's sender can have.
inline constexpr std::uint32_t kLocalSource = msg::kLocalSourceId;
// What files written before the local sender had an id of its own stored for it (127.0.0.2): read
// as the local sender when the file does not name its own id.
inline constexpr std::uint32_t kLegacyLocalSource = 0x7F000002;

struct MonitorKey {
    std::optional<std::string> name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MonitorKey&) const = default;
};

struct WindowLayout {
    std::string window;  // "main", "chat", "deck1", ...
    MonitorKey monitor;
    double x = 0, y = 0, width = 0, height = 0;
    bool fullscreen = false;
    bool operator==(const WindowLayout&) const = default;
};

struct PersistentState {
    std::array<std::uint32_t, 4> sources{};
    std::array<std::uint32_t, 2> extra_sources{};
    std::array<std::uint8_t, 4> deck_assignments{1, 2, 3, 4};
    std::array<std::uint8_t, 2> extra_deck_assignments{5, 6};
    std::uint8_t mixer_assignment = 0;
    std::uint32_t mixer_source = 0;
    std::string project_name;
    std::string chat_username;
    std::string chat_color;
    std::vector<WindowLayout> open_windows;

    // Decks 1-6 as one sequence.
    std::uint32_t source_of(int deck) const;
    std::uint8_t player_of(int deck) const;

    bool operator==(const PersistentState&) const = default;
};

// <config>/state.json, or the relative "state.json" without a configuration directory.
std::filesystem::path state_file_path();

std::expected<PersistentState, JsonError> parse_state(std::string_view text);
// Windows whose geometry is not a finite number are left out: a null there would make the whole
// file unreadable at the next start.
std::string state_to_json(const PersistentState& state);

// Start-up read: a missing file is logged at INFO, an unreadable one at ERROR and moved aside;
// both give the defaults.
PersistentState load_state(const std::filesystem::path& path);

// Writes through a temporary sibling; logs "Failed to create state file: ..." or "Failed to
// write state file: ..." at ERROR on failure. The caller holds the state's lock.
std::expected<void, std::string> save_state_file(const PersistentState& state, const std::filesystem::path& path);
// The same for a text made from the state under `state_lock` (the state's lock, held): the lock
// is let go once this write has its turn, so writes land in the order their texts were made and
// the state is not held while the disk works.
std::expected<void, std::string> write_state_text(std::string_view text, const std::filesystem::path& path,
                                                  std::unique_lock<std::mutex>& state_lock);

}  // namespace nv::settings
