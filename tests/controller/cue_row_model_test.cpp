#include "controller/cue_row_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace nv::controller {
namespace {

CueRow cue(int id, const char* label, bool beat_sync = false) {
    return CueRow{"Night Drive", label, "00:00:57:00", id, 57.0, beat_sync, "1.00"};
}

// Everything a view hears from one refill.
struct Heard {
    std::vector<std::pair<int, QList<int>>> changed;  // row, roles
    std::vector<std::pair<int, int>> inserted, removed;
    int resets = 0, moves = 0, layouts = 0, counts = 0;

    explicit Heard(CueRowModel& m) {
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](auto& a, auto& b, const QList<int>& roles) {
            EXPECT_EQ(a.row(), b.row());
            changed.emplace_back(a.row(), roles);
        });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](auto&, int first, int last) { inserted.emplace_back(first, last); });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [this](auto&, int first, int last) { removed.emplace_back(first, last); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [this] { ++moves; });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
        QObject::connect(&m, &CueRowModel::countChanged, [this] { ++counts; });
    }
};

TEST(CueRowModel, RefillReportsOnlyWhatDiffers) {
    using Changes = std::vector<std::pair<int, QList<int>>>;
    using Span = std::vector<std::pair<int, int>>;
    const CueList base{cue(1, "Intro"), cue(2, "Drop"), cue(3, "Outro")};
    CueList renamed = base;
    renamed[1].label = "Break";
    CueList two_fields = base;
    two_fields[2].beat_sync = true;
    two_fields[2].timecode = "00:01:00:00";
    CueList grown = base;
    grown.push_back(cue(4, "End"));
    grown.push_back(cue(5, "After"));
    CueList shrunk_and_changed{cue(1, "Intro"), cue(7, "Drop")};

    struct Case {
        const char* name;
        CueList next;
        Changes changed;
        Span inserted, removed;
        int counts;
    };
    const Case cases[] = {
        {"same rows again", base, {}, {}, {}, 0},
        {"one label", renamed, {{1, {CueRowModel::Label}}}, {}, {}, 0},
        {"two fields of the last row", two_fields, {{2, {CueRowModel::Timecode, CueRowModel::BeatSync}}}, {}, {}, 0},
        {"two rows more", grown, {}, {{3, 4}}, {}, 1},
        {"one row less, one id changed", shrunk_and_changed, {{1, {CueRowModel::Id}}}, {}, {{2, 2}}, 1},
        {"emptied", {}, {}, {}, {{0, 2}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CueRowModel m;
        m.set_rows(base);
        Heard heard(m);
        m.set_rows(c.next);
        EXPECT_EQ(heard.changed, c.changed);
        EXPECT_EQ(heard.inserted, c.inserted);
        EXPECT_EQ(heard.removed, c.removed);
        EXPECT_EQ(heard.counts, c.counts);
        EXPECT_EQ(heard.resets + heard.moves + heard.layouts, 0);
        EXPECT_EQ(m.rows(), c.next);
        EXPECT_EQ(m.rowCount(), static_cast<int>(c.next.size()));
    }
}

TEST(CueRowModel, RolesAreTheFieldsByName) {
    CueRowModel m;
    m.set_rows(CueList{CueRow{"Track A", "Drop", "00:01:01:00", 42, 61.5, true, "17.25"}});
    const auto names = m.roleNames();
    const auto at = m.index(0);
    auto read = [&](const char* name) { return m.data(at, names.key(name)); };
    EXPECT_EQ(read("track").toString(), "Track A");
    EXPECT_EQ(read("label").toString(), "Drop");
    EXPECT_EQ(read("timecode").toString(), "00:01:01:00");
    EXPECT_EQ(read("id").toInt(), 42);
    EXPECT_DOUBLE_EQ(read("time").toDouble(), 61.5);
    EXPECT_TRUE(read("beat_sync").toBool());
    EXPECT_EQ(read("beatgrid").toString(), "17.25");
    EXPECT_EQ(names.size(), 7);
    // Outside the rows nothing is read.
    EXPECT_FALSE(m.data(m.index(1), names.key("label")).isValid());
    EXPECT_FALSE(m.data(at, Qt::DisplayRole).isValid());
}

TEST(CueRowModel, MapsFromQmlUseTheRoleNamesAndDefaultMissingKeys) {
    CueRowModel m;
    m.set_rows(QVariantList{QVariantMap{{"label", "Intro"}, {"id", 3}, {"beat_sync", true}, {"beatgrid", "2.0"}},
                            QVariantMap{}, QVariant(12)});
    ASSERT_EQ(m.count(), 3);
    EXPECT_EQ(m.rows()[0], (CueRow{"", "Intro", "", 3, 0.0, true, "2.0"}));
    EXPECT_EQ(m.rows()[1], CueRow{});
    EXPECT_EQ(m.rows()[2], CueRow{});
}

}  // namespace
}  // namespace nv::controller
