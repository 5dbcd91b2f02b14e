#pragma once
// The node palette: everything a script can be built from, grouped in categories, with the
// search that the node search popup runs on every keystroke.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node_editor/rows.h"
#include "visual/catalogue.h"

namespace nv::node_editor {

enum class PaletteKind : std::uint8_t {
    ScriptEntry = 0,
    EventHandler = 1,
    CallStatement = 2,
    CallValue = 3,
    LocalVariable = 4,
    SetVariable = 5,
    IfElse = 6,
    NumericFor = 7,
    Return = 8,
    LuaCode = 9,
    LuaValue = 10,
    GetField = 11,
    SetField = 12,
    TableValue = 13,
    ForEach = 14,
    BinaryOperator = 15,
    Not = 16,
    CallAny = 17,
};

// Payloads point into the catalogue, which lives for the whole run.
struct PaletteItem {
    PaletteKind kind = PaletteKind::ScriptEntry;
    const visual::EventDoc* event = nullptr;
    const visual::CatalogueEntry* entry = nullptr;
    std::string_view text;  // iterator name of ForEach, operator of BinaryOperator
    std::string_view input_a;
    std::string_view input_b;
};

std::span<const std::string_view> palette_categories();

std::vector<PaletteItem> palette_items();
std::vector<PaletteItem> palette_items(const visual::NodeCatalogue& catalogue);
std::string_view palette_item_category(const PaletteItem& item);
std::string palette_item_title(const PaletteItem& item);
std::string palette_item_help(const PaletteItem& item);

std::string entry_help_text(std::string_view help, std::span<const visual::CatalogueParam> params,
                            const visual::CatalogueParam* extra, std::optional<visual::ValueType> result);
std::string capitalize_first(std::string_view text);

std::vector<SearchRow> search_palette(std::string_view query);
std::vector<SearchRow> search_palette(std::span<const PaletteItem> items, std::string_view query);
// Position of the first item row, -1 when there is none.
std::int32_t first_item_row(std::span<const SearchRow> rows);
// Where a highlight moves by one step in the step's direction: never onto a header, never past
// the first or last item row. Unchanged when there is nowhere to go.
std::int32_t step_search_highlight(std::span<const SearchRow> rows, std::int32_t current, std::int32_t step);

// Every argument name of every node row.
std::set<std::string, std::less<>> used_value_names(const NodeModel& rows);
std::string fresh_variable_name(const NodeModel& rows, std::string_view base);
std::optional<std::string> first_free_name(std::span<const std::string_view> candidates,
                                           const std::set<std::string, std::less<>>& used);

// The complete new node for a palette item.
visual::GraphNode new_node_from_palette_item(const PaletteItem& item, std::uint32_t id);

}  // namespace nv::node_editor
