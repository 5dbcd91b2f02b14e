#include "visual/comment_summary.h"

#include <string_view>

namespace nv::visual {

namespace {

std::string_view trim_blank(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string_view clean_line(std::string_view line) {
    line = trim_blank(line);
    while (!line.empty() && line.front() == '-') line.remove_prefix(1);
    line = trim_blank(line);
    while (!line.empty() && (line.front() == '[' || line.front() == '=')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '=' || line.back() == ']')) line.remove_suffix(1);
    return trim_blank(line);
}

void add_lines(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        line = clean_line(line);
        if (!line.empty()) {
            if (!out.empty()) out += " \xC2\xB7 ";
            out += line;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

}  // namespace

std::string comment_summary(const GraphNode& node) {
    std::string out;
    add_lines(out, node.comment_before);
    add_lines(out, node.comment_after);
    return out;
}

}  // namespace nv::visual
