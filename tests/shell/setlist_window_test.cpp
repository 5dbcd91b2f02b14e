// The Set List window wired as the program wires it: its rows follow the setlist, the selection
// narrows the Cue List and the highlight follows that track, and the close saves the project.
#include "app/shell/windows/setlist_window.h"

#include <gtest/gtest.h>

#include "app/project_autosave.h"
#include "controller/setlist_row_model.h"
#include "project/fake_dialogs.h"
#include "project/workbook.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using controller::AppBridge;
using controller::SetlistRowModel;

class SetlistWiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        ports.deck.decks = std::make_shared<deck::SharedDeckState>();
        ports.deck.setlist = std::make_shared<project::SharedSetlist>();
        ports.dialogs = std::make_shared<project::test::FakeDialogs>();
        auto files = std::make_shared<project::ProjectFiles>();
        files->project_file = dir / "project.ods";
        files->config_dir = dir.path();
        ports.project_files = files;
        ports.refresh_cue_list = [this] { ++cue_list_refills; };
        auto& m = ports.deck.setlist->manager;
        m.titles = {"A", "B", "A"};
        m.times = {0, 60, 120};
        wire_setlist_window(*set, ports);
        window = set->window(WindowId::Setlist);
        bridge = set->bridge(WindowId::Setlist);
        setlist_refresher(*set, ports)();
    }
    SetlistRowModel* model() const {
        return qobject_cast<SetlistRowModel*>(window->property("rows").value<QObject*>());
    }
    std::vector<std::string> shown_titles() const {
        std::vector<std::string> out;
        for (const auto& r : model()->rows()) out.push_back(r.track);
        return out;
    }
    int selected() const { return window->property("selected_row").toInt(); }

    nv::test::TempDir dir;
    WiringPorts ports;
    QQuickWindow* window = nullptr;
    AppBridge* bridge = nullptr;
    int cue_list_refills = 0;
};

TEST_F(SetlistWiring, TheSelectionFiltersTheCueListAndTheHighlightFollowsItsTrack) {
    ASSERT_TRUE(model());
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"A", "B", "A"}));

    // The user clicks row 3's filter cell: the table marks it and asks for the selection.
    window->setProperty("selected_row", 2);
    emit bridge->select_setlist_row(2);
    EXPECT_EQ(ports.cue_list_filter->track(), "A");
    EXPECT_EQ(cue_list_refills, 1);

    // Deleting the first "A" moves the clicked one up: the highlight goes with its track.
    QMetaObject::invokeMethod(window, "delete_setlist_row", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("A")));
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(selected(), 1);
    // Renamed away, no row holds the filter track: nothing is marked.
    emit bridge->setlist_track_edited(1, QStringLiteral("C"), QStringLiteral("A"));
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(selected(), -1);
    // Sorting marks the row that holds the track again.
    emit bridge->setlist_track_edited(0, QStringLiteral("A"), QStringLiteral("B"));
    emit bridge->setlist_time_edited(0, "0", "5", "0", "0", QStringLiteral("A"));
    QMetaObject::invokeMethod(window, "sort_setlist");
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(selected(), 1);

    emit bridge->select_setlist_row(-1);
    EXPECT_FALSE(ports.cue_list_filter->active());
    EXPECT_EQ(cue_list_refills, 2);
    setlist_refresher(*set, ports)();
    EXPECT_EQ(selected(), -1);
}

TEST_F(SetlistWiring, AddClearAndTheCloseReachTheSetlist) {
    QMetaObject::invokeMethod(window, "add_setlist_track");
    EXPECT_EQ(model()->count(), 4);
    QMetaObject::invokeMethod(window, "clear_setlist");
    EXPECT_EQ(model()->count(), 0);
    ports.deck.setlist->manager.add_track("Night Drive", 0);
    // The save thread writes what the close asks for; it looks on its own only after the test.
    app::ExitSaves lists;
    lists.setlist = ports.deck.setlist;
    lists.project_path = dir / "project.ods";
    app::AutosaveTiming asked_only;
    asked_only.look = std::chrono::seconds(30);
    auto autosave = app::ProjectAutosave::start(lists, asked_only);
    ports.deck.setlist->manager.add_track("Peak", 60);
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(nv::test::eventually([&] { return autosave.writes() == 1; }));
    EXPECT_EQ(project::read_setlist_sheet(dir / "project.ods", 30).titles,
              (std::vector<std::string>{"Night Drive", "Peak"}));
}

}  // namespace
}  // namespace nv::shell
