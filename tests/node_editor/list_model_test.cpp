// The list model: copies out, writes back with one row notification, one reset per replacement.
#include "node_editor/list_model.h"

#include <gtest/gtest.h>

#include <string>

using nv::node_editor::ListModel;
using nv::node_editor::ListObserver;

namespace {

struct Counts {
    std::vector<std::size_t> changed, appended;
    int resets = 0;
};

ListObserver counting(Counts& c) {
    return {[&c](std::size_t i) { c.changed.push_back(i); }, [&c](std::size_t i) { c.appended.push_back(i); },
            [&c] { ++c.resets; }};
}

}  // namespace

TEST(NodeEditorListModel, RowsCopyOutAndWriteBackWithOneNotificationEach) {
    ListModel<std::string> m;
    Counts c;
    m.observe(counting(c));
    m.append("a");
    m.append("b");
    EXPECT_EQ(m.count(), 2u);
    EXPECT_EQ(c.appended, (std::vector<std::size_t>{0, 1}));

    auto row = m.row(1);
    ASSERT_TRUE(row);
    *row = "changed";
    EXPECT_EQ(*m.row(1), "b") << "a copy, not a view";
    EXPECT_TRUE(m.set_row(1, *row));
    EXPECT_EQ(*m.row(1), "changed");
    EXPECT_EQ(c.changed, (std::vector<std::size_t>{1}));

    EXPECT_FALSE(m.row(2));
    EXPECT_FALSE(m.set_row(2, "x"));
    EXPECT_EQ(c.changed.size(), 1u) << "nothing past the end, no notification";

    m.replace_all({"x", "y", "z"});
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(m.count(), 3u);
    EXPECT_TRUE(c.appended.size() == 2 && c.changed.size() == 1) << "a replacement is one reset only";
}

TEST(NodeEditorListModel, ObserversCanLeaveWhileBeingToldAndCopiesStartWithoutThem) {
    ListModel<int> m;
    int calls = 0;
    ListModel<int>::ObserverId id = 0;
    id = m.observe({nullptr, nullptr, [&] {
                        ++calls;
                        m.unobserve(id);
                    }});
    m.replace_all({1});
    m.replace_all({2});
    EXPECT_EQ(calls, 1);

    int copies = 0;
    m.observe({nullptr, nullptr, [&] { ++copies; }});
    ListModel<int> copy = m;
    copy.replace_all({3});
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(*m.row(0), 2);
}
