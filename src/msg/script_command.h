#pragma once
// Requests to the script command thread, the one writer of the compiled scripts. A request that
// wants an answer carries a promise; it is always fulfilled once, and a dropped request breaks it.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::msg {

// The script id of the global script; every other id is a cue's id.
inline constexpr std::uint32_t kGlobalScriptId = 0xFFFFFFFFu;

struct ValidationResult {
    bool valid = false;
    std::string message;
    bool operator==(const ValidationResult&) const = default;
};

namespace script_command {

// Stores the text as the script of the id and makes it the active version when it compiles.
// `saved`, when given, learns how the store went: nothing, or why the text was not stored.
struct SetScript {
    std::uint32_t cue_id = 0;
    std::string source;
    std::optional<std::promise<std::optional<std::string>>> saved;
};
// Drops every compiled script and compiles again from the stored texts of these cues and the
// global script.
struct ReloadScripts {
    std::vector<std::uint32_t> cue_ids;
};
// Compiles the text without running it.
struct ValidateScript {
    std::promise<ValidationResult> reply;
    std::string source;
};
struct DeleteScript {
    std::uint32_t cue_id = 0;
};
// The stored text of the id, or none.
struct GetScript {
    std::uint32_t cue_id = 0;
    std::promise<std::optional<std::string>> reply;
};
struct Shutdown {};

}  // namespace script_command

using ScriptCommand =
    std::variant<script_command::SetScript, script_command::ReloadScripts, script_command::ValidateScript,
                 script_command::DeleteScript, script_command::GetScript, script_command::Shutdown>;

}  // namespace nv::msg
