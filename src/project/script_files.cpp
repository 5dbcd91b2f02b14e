#include "project/script_files.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/log.h"
#include "platform/files.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"

namespace nv::project {
namespace {

using log::kApp;

FileDialogRequest lua_request(std::optional<std::string> proposed) {
    return FileDialogRequest{"Lua scripts", "lua", std::nullopt, std::move(proposed)};
}

bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string normalize_loaded_script(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            out.append("    ");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string script_file_stem(std::string_view title) {
    // Decode once, trim Unicode white space at both ends, then map.
    std::vector<UChar32> chars;
    // A byte that is not UTF-8 reads as -1 and becomes "_".
    for_each_code_point(title, [&](UChar32 c) { chars.push_back(c); });
    std::size_t first = 0, last = chars.size();
    while (first < last && chars[first] >= 0 && u_isUWhiteSpace(chars[first])) ++first;
    while (last > first && chars[last - 1] >= 0 && u_isUWhiteSpace(chars[last - 1])) --last;
    std::string stem;
    for (std::size_t i = first; i < last; ++i) {
        const UChar32 c = chars[i];
        if (c >= 0 && (is_letter_or_digit(c) || c == ' ' || c == '-' || c == '_')) {
            char buf[4];
            int32_t n = 0;
            U8_APPEND_UNSAFE(buf, n, c);
            stem.append(buf, static_cast<std::size_t>(n));
        } else {
            stem.push_back('_');
        }
    }
    return stem.empty() ? "script" : stem;
}

void import_lua_script(std::weak_ptr<ScriptEditor> editor, std::shared_ptr<FileDialogs> dialogs) {
    dialogs->open_file(lua_request(std::nullopt), [editor](std::optional<std::filesystem::path> chosen) {
        if (!chosen) return;
        const auto window = editor.lock();
        if (!window) return;  // closed while the dialog was open
        auto bytes = platform::read_file(*chosen);
        std::string error;
        if (!bytes)
            error = bytes.error().text;
        else if (!is_valid_utf8(*bytes))
            error = "stream did not contain valid UTF-8";
        if (!error.empty()) {
            log::error(kApp, "Failed to load script from {}: {}", quoted_path(*chosen), log::escape_control(error));
            window->set_message_line(fmt::format("Couldn't load {}: {}", chosen->string(), error));
            return;
        }
        const std::string text = normalize_loaded_script(*bytes);
        window->set_script_text(text);
        window->on_save_script(text, window->cue_id(), window->example_text());
        log::info(kApp, "Loaded script from {}", quoted_path(*chosen));
    });
}

void export_lua_script(std::string stem, std::string code, std::weak_ptr<ScriptEditor> editor,
                       std::shared_ptr<FileDialogs> dialogs) {
    dialogs->save_file(
        lua_request(stem + ".lua"), [code = std::move(code), editor](std::optional<std::filesystem::path> chosen) {
            if (!chosen) return;
            std::filesystem::path path = *chosen;
            if (path.filename().native().find('.', 1) == std::string::npos) path += ".lua";
            if (auto written = write_unless_held(path, code); !written) {
                log::error(kApp, "Failed to save script to {}: {}", quoted_path(path),
                           log::escape_control(written.error()));
                if (const auto window = editor.lock())
                    window->set_message_line(fmt::format("Couldn't save {}: {}", path.string(), written.error()));
                return;
            }
            log::info(kApp, "Saved script to {}", quoted_path(path));
        });
}

}  // namespace nv::project
