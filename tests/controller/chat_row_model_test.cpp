// The chat window's rows: what a view sees of appends and of the history a send leaves.
#include <gtest/gtest.h>

#include <QColor>

#include "controller/chat_row_model.h"

namespace nv::controller {
namespace {

ChatRow row(const char* sender, const char* message) { return ChatRow{message, sender, "2026-01-01 10:00:00", 1, 2, 3}; }

// What the model told its views.
struct Events {
    explicit Events(ChatRowModel& m) {
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    std::vector<std::pair<int, int>> inserted;
    int resets = 0;
};

TEST(ChatRowModel, ASendsHistoryInsertsOnlyItsNewRowAndAnotherHistoryResets) {
    ChatRowModel model;
    Events seen(model);
    model.append_row(row("ana", "hi"));
    model.append_row(row("bo", "yo"));
    // The history after a send: what is shown, then the sent message.
    model.replace_rows({row("ana", "hi"), row("bo", "yo"), row("me", "hello")});
    EXPECT_EQ(seen.inserted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(seen.resets, 0);
    model.replace_rows({row("ana", "hi"), row("bo", "yo"), row("me", "hello")});
    EXPECT_EQ(seen.inserted.size(), 3u) << "the same history changes nothing";

    // The history lost its oldest line (it keeps a bounded number): every row is new.
    model.replace_rows({row("bo", "yo"), row("me", "hello"), row("me", "again")});
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(seen.inserted.size(), 3u);
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(model.rows().front(), row("bo", "yo"));
    model.replace_rows({});
    EXPECT_EQ(seen.resets, 2);
    EXPECT_EQ(model.count(), 0);
}

TEST(ChatRowModel, OneRolePerFieldNamedLikeIt) {
    ChatRowModel model;
    model.append_row(ChatRow{"<b>x</b>", "ana", "2026-01-01 10:00:00", 0xff, 0x6b, 0x6b});
    const auto names = model.roleNames();
    const auto at = model.index(0);
    EXPECT_EQ(model.data(at, names.key("message")).toString(), "<b>x</b>");
    EXPECT_EQ(model.data(at, names.key("sender")).toString(), "ana");
    EXPECT_EQ(model.data(at, names.key("time")).toString(), "2026-01-01 10:00:00");
    EXPECT_EQ(model.data(at, names.key("color")).value<QColor>(), QColor(0xff, 0x6b, 0x6b));
    EXPECT_FALSE(model.data(model.index(1), names.key("message")).isValid());
}

}  // namespace
}  // namespace nv::controller
