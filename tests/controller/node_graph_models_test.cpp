// The graph view's row models: what a view hears of the node editor's row changes.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <memory>

#include "controller/node_graph_models.h"

namespace nv::controller {
namespace {

using node_editor::NodeModel;
using node_editor::NodeRow;
using node_editor::ValueModel;
using node_editor::ValueRow;
using node_editor::WireModel;
using node_editor::WireRow;

NodeRow node(int id, const char* title) {
    NodeRow r;
    r.id = id;
    r.title = title;
    return r;
}

struct Events {
    explicit Events(QAbstractItemModel& m) {
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a.row(), b.row()); });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    std::vector<std::pair<int, int>> changed;
    std::vector<std::pair<int, int>> inserted;
    int removed = 0;
    int resets = 0;
};

int role(const QAbstractItemModel& m, const char* name) { return m.roleNames().key(name, -1); }

TEST(NodeRowModel, ARowChangeUpdatesThatRowInPlaceAnAppendInsertsAndAReplaceResets) {
    NodeModel rows;
    NodeRowModel model(rows, nullptr);
    Events seen(model);
    rows.append(node(1, "Print"));
    rows.append(node(2, "If"));
    EXPECT_EQ(seen.inserted, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    ASSERT_EQ(model.rowCount(), 2);

    // The row being typed in is refreshed: its delegate (and the field in it) stays.
    NodeRow moved = node(2, "If");
    moved.x = 120;
    moved.selected = true;
    rows.set_row(1, moved);
    EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(seen.resets, 0);
    EXPECT_EQ(seen.removed, 0);
    EXPECT_EQ(model.data(model.index(1), role(model, "node_x")).toDouble(), 120.0);
    EXPECT_TRUE(model.data(model.index(1), role(model, "selected")).toBool());
    EXPECT_EQ(model.data(model.index(0), role(model, "title")).toString(), "Print");

    rows.replace_all({node(5, "Lua")});
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), role(model, "node_id")).toInt(), 5);
    // Past the end: nothing.
    EXPECT_FALSE(model.data(model.index(3), role(model, "title")).isValid());
}

TEST(NodeRowModel, CardFieldsComeFromTheirRowFields) {
    NodeModel rows;
    NodeRowModel model(rows, nullptr);
    NodeRow r = node(3, "+");
    r.is_operator = true;
    r.comment_summary = "sum";
    r.can_add_args = true;
    r.value_type = 4;
    rows.append(r);
    const auto at = model.index(0);
    EXPECT_TRUE(model.data(at, role(model, "compact")).toBool());
    EXPECT_EQ(model.data(at, role(model, "detail")).toString(), "sum");
    EXPECT_TRUE(model.data(at, role(model, "extensible")).toBool());
    EXPECT_EQ(model.data(at, role(model, "value_out_type")).toInt(), 4);
}

ValueRow value(const char* name, const char* text) {
    ValueRow v;
    v.name = name;
    v.value = text;
    v.value_editable = true;
    return v;
}

QAbstractItemModel* values_of(const NodeRowModel& model, int row) {
    return qobject_cast<QAbstractItemModel*>(
        model.data(model.index(row), role(model, "values")).value<QObject*>());
}

TEST(NodeRowModel, ArgumentRowsAreANestedModelThatAValueEditRefreshesInPlace) {
    // Letting go of a nested model is a deferred delete, which needs an application.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    NodeModel rows;
    NodeRowModel model(rows, nullptr);
    NodeRow call = node(1, "sendOSC");
    call.values = std::make_shared<ValueModel>(std::vector{value("address", "/a"), value("value", "1")});
    rows.append(call);
    QAbstractItemModel* args = values_of(model, 0);
    ASSERT_NE(args, nullptr);
    ASSERT_EQ(args->rowCount(), 2);
    EXPECT_EQ(args->data(args->index(1, 0), role(*args, "value")).toString(), "1");
    EXPECT_TRUE(args->data(args->index(1, 0), role(*args, "value_editable")).toBool());
    Events seen(*args);

    // A keystroke: that argument row changes in the same list, and the card (new size) with it.
    call.values->set_row(1, value("value", "12"));
    NodeRow resized = *rows.row(0);
    resized.width = 240;
    rows.set_row(0, resized);
    EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(seen.resets, 0);
    EXPECT_EQ(values_of(model, 0), args) << "the card keeps its row delegates and the field typed in";
    EXPECT_EQ(args->data(args->index(1, 0), role(*args, "value")).toString(), "12");

    // A new argument list (an argument added): a new nested model; the old one goes once let go.
    QPointer<QAbstractItemModel> old = args;
    NodeRow grown = *rows.row(0);
    grown.values = std::make_shared<ValueModel>(std::vector{value("address", "/a"), value("value", "12"),
                                                            value("arg3", "0")});
    rows.set_row(0, grown);
    QAbstractItemModel* now = values_of(model, 0);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old.data());
    EXPECT_EQ(now->rowCount(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The operator's symbol for the compact title.
    NodeRow plus = node(2, "add");
    plus.op_symbol = "+";
    rows.append(plus);
    EXPECT_EQ(model.data(model.index(1), role(model, "symbol")).toString(), "+");
}

TEST(WireRowModel, ReportsItsRowsAndStopsListeningWhenGone) {
    WireModel rows;
    {
        WireRowModel model(rows, nullptr);
        Events seen(model);
        WireRow w;
        w.id = 7;
        w.from_pin = 65;
        w.to_pin = 128;
        w.color = {232, 184, 48, 255};
        w.width = 2.5f;
        w.marker = 3;
        rows.append(w);
        EXPECT_EQ(seen.inserted.size(), 1u);
        const auto at = model.index(0);
        EXPECT_EQ(model.data(at, role(model, "from_pin")).toInt(), 65);
        EXPECT_EQ(model.data(at, role(model, "to_pin")).toInt(), 128);
        EXPECT_EQ(model.data(at, role(model, "wire_color")).value<QColor>(), QColor(232, 184, 48));
        EXPECT_EQ(model.data(at, role(model, "marker")).toInt(), 3);
        w.selected = true;
        rows.set_row(0, w);
        EXPECT_EQ(seen.changed.size(), 1u);
    }
    // The view went first: later changes reach no one.
    rows.replace_all({});
    EXPECT_EQ(rows.count(), 0u);
}

}  // namespace
}  // namespace nv::controller
