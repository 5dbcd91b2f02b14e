#include "project/chat_export.h"

#include <fmt/format.h>

#include <ctime>

#include "core/log.h"
#include "platform/files.h"
#include "project/played_tracks.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"
#include "settings/config_dir.h"

namespace nv::project {

std::optional<std::filesystem::path> chat_log_path() {
    auto dir = settings::user_config_dir();
    if (!dir) return std::nullopt;
    return *dir / "chat_log.csv";
}

std::string chat_log_header() {
    std::string header;
    for (const char* name : {"Time (UTC)", "From", "Message"}) {
        if (!header.empty()) header += ',';
        header += csv_quote_field(name);
    }
    return header + "\n";
}

void export_chat_log(std::shared_ptr<FileDialogs> dialogs, std::optional<std::filesystem::path> chat_log,
                     const core::Clock& clock) {
    // The date when the export starts, even if the dialog stays open past midnight.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.system_now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    FileDialogRequest request{"CSV Files", "csv", std::nullopt, std::string("chat-") + date + ".csv"};
    dialogs->save_file(request, [chat_log, dialogs](std::optional<std::filesystem::path> chosen) {
        if (!chosen) return;
        // Shown as well as logged: a silent Export Chat looks as if it worked.
        auto fail = [&](const std::string& error) {
            const std::string text = fmt::format("Failed to export chat log to {}: {}", quoted_path(*chosen),
                                                 log::escape_control(error));
            log::error(log::kApp, "{}", text);
            dialogs->show_error("Export failed", text, [] {});
        };
        if (!chat_log) return fail("no config directory");
        // Never parsed or re-encoded: the copy holds whatever bytes the log holds.
        auto bytes = platform::read_file(*chat_log, std::uintmax_t{1} << 30);
        std::string content;
        if (bytes && !bytes->empty())
            content = std::move(*bytes);
        else if (bytes || bytes.error().missing)
            content = chat_log_header();
        else
            return fail(bytes.error().text);
        // The copy holds chat messages: readable by the user only, like the log itself.
        if (auto written = write_unless_held(*chosen, content, 0600); !written)
            return fail(written.error());
        log::info(log::kApp, "Exported chat log to {}", quoted_path(*chosen));
    });
}

}  // namespace nv::project
