#include "visual/layout_block.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/saturate_cast.h"
#include "visual/codegen.h"
#include "visual/lua_to_graph.h"
#include "visual/unicode.h"

namespace nv::visual {

namespace {

std::string_view trim_end_unicode(std::string_view text) {
    std::size_t pos = 0, end = 0;
    while (pos < text.size()) {
        char32_t c = next_code_point(text, pos);
        if (!is_white_space(c)) end = pos;
    }
    return text.substr(0, end);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

std::optional<float> parse_coordinate(std::string_view field) {
    if (field.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = field;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // Plain decimal only: digits, one point, an exponent.
    for (char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large for a double is too large for a float too; too small is zero.
        bool huge = body.find_first_of("eE") != std::string_view::npos && body[body.find_first_of("eE") + 1] != '-';
        v = huge ? std::numeric_limits<double>::max() : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // A number beyond the float range is clamped to it: the cast of such a double is undefined.
    constexpr double kMostFloat = std::numeric_limits<float>::max();
    v = std::min(v, kMostFloat);
    return static_cast<float>(negative ? -v : v);
}

std::string format_coordinate(float v) {
    const double r = std::round(static_cast<double>(v));
    const auto n = core::saturate_cast<std::int64_t>(r);
    if (n == 0 && v < 0) return "-0";
    return std::to_string(n);
}

bool key_fits_a_line(std::string_view key) {
    return key.find("]==]") == std::string_view::npos && key.find('\n') == std::string_view::npos &&
           key.find('\r') == std::string_view::npos;
}

}  // namespace

LayoutComment read_graph_layout_comment(std::string_view text) {
    LayoutComment out{text, {}};
    std::string_view t = trim_end_unicode(text);
    auto pos = t.rfind(LAYOUT_MARKER);
    if (pos == std::string_view::npos || t.size() < 4 || !t.ends_with("]==]")) return out;
    if (pos != 0 && t[pos - 1] != '\n') return out;
    const std::size_t body_start = pos + LAYOUT_MARKER.size();
    const std::size_t body_end = t.size() - 4;
    if (body_end < body_start) return out;
    out.entries = parse_layout_lines(t.substr(body_start, body_end - body_start));
    out.code = text.substr(0, pos);
    return out;
}

std::vector<LayoutEntry> parse_layout_lines(std::string_view body) {
    std::vector<LayoutEntry> out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        auto nl = body.find('\n', pos);
        std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? body.size() : nl + 1;
        line = trim(line);
        auto s1 = line.find(' ');
        if (s1 == std::string_view::npos) continue;
        auto s2 = line.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) continue;
        auto x = parse_coordinate(line.substr(0, s1));
        auto y = parse_coordinate(line.substr(s1 + 1, s2 - s1 - 1));
        if (!x || !y) continue;
        out.push_back({std::string(line.substr(s2 + 1)), *x, *y});
    }
    return out;
}

std::string layout_key(const GraphNode& node) { return std::to_string(node.category) + " " + node.kind; }

std::vector<std::string> format_layout_lines(std::span<const GraphNode> nodes, const NodePositions& positions) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
        if (n.id > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) continue;
        auto it = positions.find(static_cast<std::int32_t>(n.id));
        if (it == positions.end()) continue;
        std::string key = layout_key(n);
        if (!key_fits_a_line(key)) continue;
        out.push_back(format_coordinate(it->second.x) + " " + format_coordinate(it->second.y) + " " + key);
    }
    return out;
}

std::vector<std::string> layout_keys_for_nodes(std::span<const GraphNode> nodes, std::span<const std::uint32_t> ids) {
    std::unordered_map<std::uint32_t, const GraphNode*> by_id;
    for (const auto& n : nodes) by_id[n.id] = &n;
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (auto id : ids) {
        auto it = by_id.find(id);
        out.push_back(it == by_id.end() ? std::string() : layout_key(*it->second));
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> match_layout_keys(std::span<const std::string> a,
                                                                   std::span<const std::string> b) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) {
        out.emplace_back(p, p);
        ++p;
    }
    std::size_t s = 0;
    while (p + s < a.size() && p + s < b.size() && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    const std::size_t m = a.size() - p - s, n = b.size() - p - s;
    if (m && n) {
        const std::size_t w = n + 1;
        std::vector<std::uint32_t> L((m + 1) * w, 0);
        for (std::size_t i = m; i-- > 0;)
            for (std::size_t j = n; j-- > 0;)
                L[i * w + j] =
                    a[p + i] == b[p + j] ? L[(i + 1) * w + j + 1] + 1 : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
        std::size_t i = 0, j = 0;
        while (i < m && j < n) {
            if (a[p + i] == b[p + j]) {
                out.emplace_back(p + i, p + j);
                ++i;
                ++j;
            } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (std::size_t k = 0; k < s; ++k) out.emplace_back(a.size() - s + k, b.size() - s + k);
    return out;
}

std::string apply_graph_layout_comment(std::string_view code, const ScriptGraph& graph,
                                       const NodePositions& positions) {
    const ScriptGraph g2 = graph_from_lua_source(code).graph;
    const std::vector<std::uint32_t> ids1 = generate_lua_from_graph(graph).node_order;
    const std::vector<std::uint32_t> ids2 = generate_lua_from_graph(g2).node_order;
    const auto keys1 = layout_keys_for_nodes(graph.nodes, ids1);
    const auto keys2 = layout_keys_for_nodes(g2.nodes, ids2);
    NodePositions p2;
    for (auto [i, j] : match_layout_keys(keys1, keys2)) {
        if (ids1[i] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
            ids2[j] > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            continue;
        auto it = positions.find(static_cast<std::int32_t>(ids1[i]));
        if (it != positions.end()) p2[static_cast<std::int32_t>(ids2[j])] = it->second;
    }
    const auto lines = format_layout_lines(g2.nodes, p2);
    if (lines.empty()) return std::string(code);
    std::string out(trim_end_unicode(code));
    out += "\n\n";
    out += LAYOUT_MARKER;
    out += '\n';
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k) out += '\n';
        out += lines[k];
    }
    out += "\n]==]\n";
    return out;
}

}  // namespace nv::visual
