#include "web/chat_log.h"

#include <fmt/format.h>

#include <ctime>
#include <system_error>

#include "core/log.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "project/chat_export.h"
#include "project/text_util.h"

namespace nv::web {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLastWritableSecond = 185'480'451'503'999;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace

std::string chat_time_text(std::uint64_t timestamp) {
    const auto t = static_cast<std::int64_t>(timestamp);
    if (t < 0 || t > kLastWritableSecond) return {};
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(t / 86400, y, m, d);
    const std::int64_t s = t % 86400;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, m, d, s / 3600, s / 60 % 60, s % 60);
}

std::string chat_local_time_text(std::uint64_t timestamp) {
    const auto t = static_cast<std::int64_t>(timestamp);
    if (t < 0 || t > kLastWritableSecond) return {};
    const auto when = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&when, &tm)) return {};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", std::int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::string chat_log_record(const ChatPlaintext& line) {
    return project::csv_quote_field(chat_time_text(line.timestamp)) + "," + project::csv_quote_field(line.sender) +
           "," + project::csv_quote_field(line.message) + "\n";
}

void cut_chat_text(std::string& text, std::size_t chars) {
    if (chars == 0 || core::utf8_first_chars(text, chars).size() == text.size()) return;
    text = std::string(core::utf8_first_chars(text, chars - 1)) + "\u2026";
}

fs::path rotated_chat_log_path(const fs::path& path) {
    return path.parent_path() / (path.stem().string() + ".1" + path.extension().string());
}

void chat_log_append(ChatState& state, ChatPlaintext line, std::optional<fs::path> path) {
    cut_chat_text(line.message, kChatMessageChars);
    if (path) {
        auto write = [&]() -> std::expected<void, std::string> {
            std::error_code ec;
            fs::create_directories(path->parent_path(), ec);
            if (ec) return std::unexpected(ec.message());
            // Once: the log before stays readable beside the new one, and the disk use is bounded.
            if (const auto before = fs::file_size(*path, ec); !ec && before >= state.log_rotate_bytes) {
                fs::rename(*path, rotated_chat_log_path(*path), ec);
                if (ec) return std::unexpected(ec.message());
            }
            auto file = platform::AppendFile::open(*path, 0600);
            if (!file) return std::unexpected(file.error());
            const auto size = fs::file_size(*path, ec);
            if (ec) return std::unexpected(ec.message());
            std::string text = size == 0 ? project::chat_log_header() : std::string();
            text += chat_log_record(line);
            return file->append(text);
        };
        if (auto written = write(); !written)
            log::warn(log::kNetworking, "Couldn't add a message to the chat log {}: {}",
                      log::escape_control(path->string()), log::escape_control(written.error()));
    }
    state.history.push_back(std::move(line));
    while (state.history.size() > kChatHistoryRows) state.history.pop_front();
}

void chat_log_append(ChatState& state, ChatPlaintext line) {
    chat_log_append(state, std::move(line), project::chat_log_path());
}

void clear_chat_log(std::optional<fs::path> path) {
    if (!path) {
        log::error(log::kNetworking, "Failed to clear chat log: {}", "no config directory");
        return;
    }
    for (const fs::path& file : {*path, rotated_chat_log_path(*path)}) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            log::error(log::kNetworking, "Failed to clear chat log: {}", ec.message());
            return;
        }
    }
    log::info(log::kNetworking, "Cleared chat log");
}

void clear_chat_log() { clear_chat_log(project::chat_log_path()); }

}  // namespace nv::web
