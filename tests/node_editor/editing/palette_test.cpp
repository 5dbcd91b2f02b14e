#include "node_editor/palette.h"

#include <gtest/gtest.h>

#include <map>

#include "../fake_port.h"
#include "libraries.h"
#include "node_editor/controller.h"

using namespace nv::node_editor;
namespace v = nv::visual;

namespace {

// Category → titles of its rows, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> grouped(const std::vector<SearchRow>& rows) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const SearchRow& r : rows) {
        if (r.index < 0)
            out.push_back({r.title, {}});
        else
            out.back().second.push_back(r.title);
    }
    return out;
}

const SearchRow* row_titled(const std::vector<SearchRow>& rows, std::string_view title) {
    for (const SearchRow& r : rows)
        if (r.index >= 0 && r.title == title) return &r;
    return nullptr;
}

}  // namespace

TEST(NodeEditorPalette, EmptyQueryListsAllItemsGroupedByCategory) {
    const auto items = palette_items();
    ASSERT_EQ(items.size(), 169u);
    for (std::string_view query : {"", "   "}) {
        const auto rows = search_palette(query);
        const auto groups = grouped(rows);
        std::vector<std::string> names;
        std::map<std::string, std::size_t> sizes;
        for (const auto& [name, titles] : groups) {
            names.push_back(name);
            sizes[name] = titles.size();
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Events", "Output", "Decks", "Resolume", "disguise", "grandMA3",
                                                   "Doduza", "PIXERA", "Debug", "Math", "Logic", "Text", "Variables",
                                                   "Tables", "Flow", "Other"}));
        EXPECT_EQ(rows.size(), 169u + 16u);
        EXPECT_EQ(sizes["Output"], 11u);
        EXPECT_EQ(sizes["Decks"], 2u);
        EXPECT_EQ(sizes["Resolume"], 50u);
        EXPECT_EQ(sizes["disguise"], 21u);
        EXPECT_EQ(sizes["grandMA3"], 12u);
        EXPECT_EQ(sizes["Doduza"], 19u);
        EXPECT_EQ(sizes["PIXERA"], 12u);
        EXPECT_EQ(first_item_row(rows), 1);
    }
    const auto groups = grouped(search_palette(""));
    EXPECT_EQ(groups[0].second,
              (std::vector<std::string>{"script runs (cue)", "onBeat(deck, beat, bpm)",
                                        "onMeta(deck, title, artist, album)", "onLive(live)", "onDeckSelected(deck)"}));
    EXPECT_EQ(groups[1].second.back(), "oscBool(value)");
    EXPECT_EQ(groups[8].second, (std::vector<std::string>{"Print"}));
    EXPECT_EQ(groups[9].second, (std::vector<std::string>{"+ add", "- subtract", "* multiply", "/ divide",
                                                          "math.floor(x)", "math.max(x)", "math.min(x)"}));
    EXPECT_EQ(groups[10].second, (std::vector<std::string>{"== equals", "~= not equal", "< less than", "> greater than",
                                                           "and", "or", "not"}));
    EXPECT_EQ(groups[11].second.front(), ".. join");
    EXPECT_EQ(groups[13].second,
              (std::vector<std::string>{"table.insert", "table.remove(list, pos)", "table.concat(list, sep)", "table",
                                        "get field", "Set field"}));
    EXPECT_EQ(groups[14].second, (std::vector<std::string>{"If / else", "For i = from, to", "For each item in a list",
                                                           "For each pair in a table", "Return"}));
    EXPECT_EQ(groups[15].second, (std::vector<std::string>{"Lua code", "call any function", "Lua (table, function…)"}));
}

TEST(NodeEditorPalette, TitlesAndHelpTexts) {
    const auto rows = search_palette("");
    const SearchRow* osc = row_titled(rows, "Send OSC");
    ASSERT_TRUE(osc);
    EXPECT_EQ(osc->help,
              "Send an OSC message to the configured OSC output.\naddress: OSC address · arg: argument (any number)");
    const SearchRow* trigger = row_titled(rows, "Trigger clip");
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->help, "Launch a clip.\nlayer · clip");
    ASSERT_TRUE(row_titled(rows, "Go back"));
    const SearchRow* score = row_titled(rows, "fuzzyScore(a, b)");
    ASSERT_TRUE(score);
    EXPECT_TRUE(score->help.ends_with("\na · b · returns number")) << score->help;
    EXPECT_EQ(row_titled(rows, "+ add")->help, "a + b");
    EXPECT_EQ(row_titled(rows, "and")->help, "a and b");

    EXPECT_EQ(entry_help_text("", {}, nullptr, std::nullopt), "");
    EXPECT_EQ(entry_help_text("", {}, nullptr, v::ValueType::Bool), "\nreturns bool");
    EXPECT_EQ(capitalize_first("élan vital"), "Élan vital");
    EXPECT_EQ(capitalize_first(""), "");
}

TEST(NodeEditorPalette, QueriesMatchTitleCategoryOrHelp) {
    const auto resolume = grouped(search_palette("  RESOLUME "));
    ASSERT_EQ(resolume.size(), 1u);
    EXPECT_EQ(resolume[0].first, "Resolume");
    EXPECT_EQ(resolume[0].second.size(), 50u);

    const auto multiply = search_palette("multiply");
    ASSERT_EQ(multiply.size(), 2u);
    EXPECT_EQ(multiply[0].title, "Math");
    EXPECT_EQ(multiply[1].title, "* multiply");

    EXPECT_TRUE(search_palette("no such thing anywhere").empty());

    // ICU's full lower-casing: the capital sharp s becomes "ß", the dotted capital I two code points.
    EXPECT_TRUE(search_palette("ẞ").empty());
    EXPECT_FALSE(search_palette("SEND OSC").empty());
}

TEST(NodeEditorPalette, ItemsOutsideTheKnownCategoriesAreNeverListed) {
    v::NodeCatalogue catalogue;
    v::CatalogueEntry extra;
    extra.name = "other.go";
    extra.title = "Modules go";
    extra.group = "Modules";
    catalogue.push_back(extra);
    const auto items = palette_items(catalogue);
    EXPECT_EQ(items.size(), 1u + 4 + 1 + 8 + 11 + 1 + 5);
    for (const SearchRow& r : search_palette(items, "")) EXPECT_NE(r.title, "Go");
    EXPECT_EQ(palette_item_title(items[5]), "Go");
}

TEST(NodeEditorPalette, HighlightStepsOverHeadersAndStopsAtTheEnds) {
    auto window = std::make_shared<test::FakePort>();
    const auto h = node_editor_controller(window);
    EXPECT_EQ(window->highlight, 1);
    EXPECT_EQ(window->search.size(), 185u);

    h.search_changed("o");
    const auto rows = window->search;
    const std::int32_t first = window->highlight;
    ASSERT_EQ(first, 1);
    h.search_step(-1);
    EXPECT_EQ(window->highlight, first) << "no item row above the first";
    h.search_step(0);
    EXPECT_EQ(window->highlight, first);
    // Walking down visits every item row once, in order, and never a header.
    std::vector<std::int32_t> visited{first};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        h.search_step(+1);
        if (window->highlight != visited.back()) visited.push_back(window->highlight);
    }
    std::vector<std::int32_t> items;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].index >= 0) items.push_back(static_cast<std::int32_t>(i));
    EXPECT_EQ(visited, items);
    h.search_step(-3);
    EXPECT_EQ(window->highlight, items[items.size() - 2]) << "a step moves one item row whatever its size";

    h.search_changed("zzzz no match");
    EXPECT_TRUE(window->search.empty());
    EXPECT_EQ(window->highlight, -1);
    h.search_step(1);
    EXPECT_EQ(window->highlight, -1);
}

TEST(NodeEditorPalette, FreshNames) {
    NodeModel rows;
    EXPECT_EQ(fresh_variable_name(rows, "x"), "x");
    auto with_names = [&rows](std::vector<std::string> names) {
        NodeRow r;
        std::vector<ValueRow> values;
        for (auto& n : names) values.push_back(ValueRow{.name = n});
        r.values = std::make_shared<ValueModel>(values);
        rows.append(r);
    };
    with_names({"x"});
    EXPECT_EQ(fresh_variable_name(rows, "x"), "x2");
    with_names({"address", "x2"});
    EXPECT_EQ(fresh_variable_name(rows, "x"), "x3");
    const std::array<std::string_view, 3> loop{"i", "j", "k"};
    EXPECT_EQ(first_free_name(loop, {"i"}), "j");
    EXPECT_EQ(first_free_name(loop, {"i", "j", "k"}), std::nullopt);
}
