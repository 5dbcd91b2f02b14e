#pragma once
// Colouring of the Code tab: Lua tokens as styled-text markup (Markdown with backslash escapes and
// font colour tags) that the window parses into its coloured copy of the code.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node_editor/script_editor_port.h"

namespace nv::node_editor {

inline constexpr std::string_view COMMENT_COLOUR = "#6a9955";
inline constexpr std::string_view NUMBER_COLOUR = "#ff9d00";
inline constexpr std::string_view STRING_COLOUR = "#9dff5b";
inline constexpr std::string_view KEYWORD_COLOUR = "#d676ff";

struct HighlightSpan {
    std::size_t start = 0, end = 0;  // bytes
    std::optional<std::string_view> colour;
    bool operator==(const HighlightSpan&) const = default;
};

std::vector<HighlightSpan> lua_highlight_spans(std::string_view text);
std::string lua_highlight_markup(std::string_view text);
// Colours the text and hands the markup to the window.
void highlight_lua(ScriptEditorPort& window, std::string_view text);

}  // namespace nv::node_editor
