// The Cue List window wired as the program wires it, offscreen: its signals reach the cue list,
// one row model is refilled in place, the open entry and a recorded cue refill it, and its close
// saves into the project workbook.
#include "app/shell/windows/cue_list_window.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/project_autosave.h"
#include "app/shell/windows/main_window.h"
#include "controller/cue_row_model.h"
#include "project/workbook.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using controller::CueRowModel;

class CueListWindowWiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        auto files = std::make_shared<project::ProjectFiles>();
        files->cuelist = cuelist;
        files->frame_rate = [] { return 30.0; };
        files->project_file = dir / "project.ods";
        ports.project_files = files;
        ports.deck.deck_command = [this](msg::DeckCommand c) { commands.push_back(std::move(c)); };
        auto& list = cuelist->manager;
        list.add_cue("Night Drive", 1.0, 4.0);
        list.add_cue("Night Drive", 2.0, 8.0);
        list.add_cue("Dawn", 3.0, 0.0);
        cuelist->publish();
        window = set->window(WindowId::CueList);
    }
    CueRowModel* rows() const { return qobject_cast<CueRowModel*>(window->property("cue_rows").value<QObject*>()); }
    QString label_of(int row) const { return rows()->data(rows()->index(row), CueRowModel::Label).toString(); }
    void open_from_main() { QMetaObject::invokeMethod(set->window(WindowId::Main), "open_cue_list"); }

    nv::test::TempDir dir;
    std::shared_ptr<project::SharedCuelist> cuelist = std::make_shared<project::SharedCuelist>();
    std::vector<msg::DeckCommand> commands;
    WiringPorts ports;
    QQuickWindow* window = nullptr;
};

TEST_F(CueListWindowWiring, OpensFilledAndARenameNotifiesOneRowOfTheSameModel) {
    wire_open_entries(*set, ports);
    wire_cue_list_window(*set, ports);
    open_from_main();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(600, 400));
    ASSERT_NE(rows(), nullptr);
    EXPECT_EQ(rows()->count(), 3);
    EXPECT_EQ(window->property("track_filter").toString(), "");

    CueRowModel* model = rows();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "rename_cue", Q_ARG(QString, "Night Drive"), Q_ARG(int, 1),
                                          Q_ARG(QString, "Drop")));
    EXPECT_EQ(cuelist->manager.cues_for_track("Night Drive")->at(1).label, "Drop");
    EXPECT_EQ(rows(), model);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(label_of(1), "Drop");
    EXPECT_EQ(commands.size(), 6u);

    // The Set List's filter: a refill from outside shows its track.
    ports.cue_list_filter->set("Dawn");
    refresh_shown_cue_list(*cue_list_ports(*set, ports));
    EXPECT_EQ(window->property("track_filter").toString(), "Dawn");
    EXPECT_EQ(rows()->count(), 1);
}

TEST_F(CueListWindowWiring, RecordedCueIsMarkedAndGoesWithItsCue) {
    wire_cue_list_window(*set, ports);
    const auto p = cue_list_ports(*set, ports);
    window->show();
    const std::uint32_t id = cuelist->manager.add_cue("Night Drive", 0.5, 0.0);
    std::vector<std::pair<std::size_t, std::size_t>> deck_rows;
    RecordedCues recorded(
        p, [&](std::size_t i, std::vector<deck::CueRowView> r) { deck_rows.emplace_back(i, r.size()); }, {});
    recorded.add(1, "Night Drive", id);
    EXPECT_EQ(deck_rows, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    EXPECT_EQ(window->property("highlighted_cue").toInt(), static_cast<int>(id));
    EXPECT_EQ(label_of(0), "");
    // Deleted from the table: the mark goes with it.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(window, "delete_cue", Q_ARG(QString, "Night Drive"), Q_ARG(int, static_cast<int>(id))));
    EXPECT_EQ(window->property("highlighted_cue").toInt(), -1);
    EXPECT_EQ(rows()->count(), 3);
}

TEST_F(CueListWindowWiring, CloseSavesAndHidesWhileEscapeOnlyHides) {
    // The save thread writes what the close asks for (and a cue edit at once); it looks on its
    // own only after the test.
    app::ExitSaves lists;
    lists.cuelist = cuelist;
    lists.project_path = dir / "project.ods";
    app::AutosaveTiming asked_only;
    asked_only.look = std::chrono::seconds(30);
    auto autosave = app::ProjectAutosave::start(lists, asked_only);
    wire_cue_list_window(*set, ports);
    window->show();
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "set_cue_beat_sync", Q_ARG(QString, "Dawn"), Q_ARG(int, 2),
                                          Q_ARG(bool, true)));
    // A label being typed when the window closes is saved with the rest.
    window->requestActivate();
    QCoreApplication::processEvents();
    auto* list = window->findChild<QQuickItem*>("list");
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "forceLayout");
    QQuickItem* field = nullptr;
    for (auto* row : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (auto* f = row->findChild<QQuickItem*>("label_field"); f && !field) field = f;
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasActiveFocus());
    field->setProperty("text", "Typed");
    window->close();
    EXPECT_FALSE(window->isVisible());
    const auto on_disk = [&] {
        std::error_code ec;
        return std::filesystem::exists(dir / "project.ods", ec) &&
               project::read_cuelist_sheet(dir / "project.ods").cues == cuelist->manager.cues;
    };
    ASSERT_TRUE(nv::test::eventually(on_disk));
    const auto saved = project::read_cuelist_sheet(dir / "project.ods");
    ASSERT_TRUE(saved.cues_for_track("Dawn"));
    EXPECT_TRUE(saved.cues_for_track("Dawn")->at(0).beat_sync);
    bool typed = false;
    for (const auto& [track, cues] : saved.cues)
        for (const auto& c : cues) typed = typed || c.label == "Typed";
    EXPECT_TRUE(typed);

    // The window comes back; Escape hides it without a save.
    std::filesystem::remove(dir / "project.ods");
    window->show();
    auto* content = window->contentItem()->childItems().value(0);
    ASSERT_NE(content, nullptr);
    QMetaObject::invokeMethod(content, "hide_requested");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(std::filesystem::exists(dir / "project.ods"));
}

}  // namespace
}  // namespace nv::shell
