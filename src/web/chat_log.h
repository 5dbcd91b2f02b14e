#pragma once
// <config>/chat_log.csv: every chat line of every run, appended one record at a time (mode 0600,
// LF line ends, the header first in an empty file, spreadsheet formulas guarded).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "web/chat_state.h"

namespace nv::web {

// "%Y-%m-%d %H:%M:%S" in UTC; empty for a time that cannot be written.
std::string chat_time_text(std::uint64_t timestamp);
// The same in the machine's local time, as the chat window shows it.
std::string chat_local_time_text(std::uint64_t timestamp);

// One record with its line end.
std::string chat_log_record(const ChatPlaintext& line);

// At most `chars` characters: a longer text keeps `chars` - 1 and ends in "…", so a cut shows.
void cut_chat_text(std::string& text, std::size_t chars);

// Where a full chat log goes (chat_log.1.csv beside chat_log.csv), replacing the one before.
std::filesystem::path rotated_chat_log_path(const std::filesystem::path& path);

// Appends to the file at `path` (none: the line only goes to the history), then to the history,
// which keeps its last kChatHistoryRows lines. The message is cut to kChatMessageChars, and a
// file of `state.log_rotate_bytes` or more is first moved to rotated_chat_log_path.
void chat_log_append(ChatState& state, ChatPlaintext line, std::optional<std::filesystem::path> path);
// The same for <config>/chat_log.csv.
void chat_log_append(ChatState& state, ChatPlaintext line);

// Deletes the file and its rotated one; the history stays.
void clear_chat_log(std::optional<std::filesystem::path> path);
void clear_chat_log();

}  // namespace nv::web
