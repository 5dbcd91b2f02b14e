#include "controller/cue_row_model.h"

#include <gtest/gtest.h>

#include <random>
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
    CueList recorded_between{cue(1, "Intro"), cue(8, "New"), cue(9, "New"), cue(2, "Drop"), cue(3, "Outro")};
    CueList deleted_and_recorded{cue(10, "First"), cue(1, "Intro"), cue(3, "Outro")};
    CueList reordered{cue(2, "Drop"), cue(1, "Intro"), cue(3, "Outro")};
    CueList same_ids{cue(0, "A"), cue(0, "B")};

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
        // A row with another id is another cue: its line goes and the new one comes.
        {"one row less, one id changed", shrunk_and_changed, {}, {{1, 1}}, {{1, 2}}, 1},
        {"emptied", {}, {}, {}, {{0, 2}}, 1},
        // Cues recorded between others: one insertion, no row after them changed.
        {"two recorded between", recorded_between, {}, {{1, 2}}, {}, 1},
        {"one deleted, one recorded first", deleted_and_recorded, {}, {{0, 0}}, {{1, 1}}, 0},
        // Rows in another order, or ids met twice, are refilled line by line.
        {"kept rows reordered", reordered, {{0, {CueRowModel::Label, CueRowModel::Id}}, {1, {CueRowModel::Label, CueRowModel::Id}}}, {}, {}, 0},
        {"one id twice", same_ids, {{0, {CueRowModel::Label, CueRowModel::Id}}, {1, {CueRowModel::Label, CueRowModel::Id}}}, {}, {{2, 2}}, 1},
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

// A view that keeps its own copy from the signals alone ends with the rows, over random
// recordings, deletions and renames of a list in stored order; an unchanged row is never told.
TEST(CueRowModel, KeyedRefillsKeepAViewOfTheSignalsExact) {
    std::mt19937 random(7);
    CueRowModel m;
    CueList shown;
    int told_unchanged = 0;
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](auto&, int first, int last) {
        for (int r = first; r <= last; ++r) shown.insert(shown.begin() + r, m.rows()[static_cast<std::size_t>(r)]);
    });
    QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeRemoved, [&](auto&, int first, int last) {
        shown.erase(shown.begin() + first, shown.begin() + last + 1);
    });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](auto& a, auto&, const QList<int>&) {
        const auto r = static_cast<std::size_t>(a.row());
        if (shown[r] == m.rows()[r]) ++told_unchanged;
        shown[r] = m.rows()[r];
    });
    CueList rows;
    int next_id = 1;
    for (int step = 0; step < 300; ++step) {
        CueList next = rows;
        for (int edit = static_cast<int>(random() % 4); edit >= 0; --edit) {
            const auto at = next.empty() ? 0 : random() % (next.size() + 1);
            switch (random() % 3) {
                case 0:
                    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), cue(next_id++, "New"));
                    break;
                case 1:
                    if (at < next.size()) next.erase(next.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    if (at < next.size()) next[at].label = QString::number(step);
            }
        }
        m.set_rows(next);
        rows = next;
        ASSERT_EQ(shown, rows) << "step " << step;
    }
    EXPECT_EQ(told_unchanged, 0);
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
