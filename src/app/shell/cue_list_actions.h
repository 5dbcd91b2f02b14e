#pragma once
// What the Cue List window's controls do. Every change takes the cue list's write lock for one
// edit, publishes the list for cue firing before it lets go, then tells the decks (RefreshDeckCues)
// and refills the window outside the lock. Files are read and written outside the lock too: the
// bus's record-cue waits for it. The window is reached through CueListView; all of this runs on
// the UI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/background_import.h"
#include "deck/deck_ports.h"
#include "msg/deck_command.h"
#include "msg/script_command.h"
#include "project/cuelist.h"
#include "project/file_dialogs.h"
#include "project/project_transfer.h"

namespace nv::shell {

// One line of the Cue List window's table: the cue as the decks list it, and its track.
struct CueListRow {
    std::string track;
    deck::CueRowView cue;
    bool operator==(const CueListRow&) const = default;
};

// Every table line is this high.
inline constexpr double kCueListRowHeight = 40.0;

// The Cue List window as its handlers see it. Calls on a window that is gone do nothing.
class CueListView {
public:
    virtual ~CueListView() = default;
    virtual bool exists() const = 0;
    virtual bool shown() const = 0;
    // The track the rows are narrowed to (empty: all tracks) and the rows, set together.
    virtual void show_rows(const std::string& track_filter, const std::vector<CueListRow>& rows) = 0;
    virtual void clear_rows() = 0;
    // The table's scroll offset: 0 at the top, negative when scrolled down.
    virtual double scroll_y() const = 0;
    virtual double view_height() const = 0;
    virtual void set_scroll_y(double y) = 0;
    // The cue drawn as the one just recorded, by id.
    virtual void highlight_cue(std::uint32_t id) = 0;
    virtual void request_redraw() = 0;
};

struct CueListPorts {
    std::shared_ptr<project::SharedCuelist> cuelist;
    std::function<double()> frame_rate;        // unset: 30
    std::function<std::string()> track_filter;  // empty or unset: all tracks
    std::function<void(msg::DeckCommand)> deck_command;
    std::function<void(msg::ScriptCommand)> script_command;
    std::shared_ptr<CueListView> view;
    std::shared_ptr<project::FileDialogs> dialogs;
    // The export's task, and where close saves (project_file) and the import dialog starts
    // (config_dir, else ".").
    std::shared_ptr<project::ProjectFiles> files;
    // Opens the script editor on a cue's script.
    std::function<void(const std::string& track, std::uint32_t id, const std::string& label)> open_cue_script;
    // Where a chosen import file is read: off the UI thread, one at a time.
    std::shared_ptr<BackgroundImport> importer = std::make_shared<BackgroundImport>();
};

// The rows of `list`: with a filter, that track's cues (none when it has no entry); without, the
// list's track order first, then the other tracks by title in byte order. Cues in stored order.
std::vector<CueListRow> cue_list_rows(const project::CuelistManager& list, const std::string& filter, double fps);

// The scroll offset that brings row `row` wholly into view (its top edge to the top when it lies
// above, its bottom edge to the bottom when below), or none when it is in view already.
std::optional<double> scroll_to_show_row(std::size_t row, double scroll_y, double view_height);

// Refills the window (when it exists) under the current filter. The index of the first row of
// `select`, when asked for and there.
std::optional<std::size_t> refresh_cue_list(const CueListPorts& ports, std::optional<std::uint32_t> select = {});
// A refill asked from outside (RefreshCueList, a new filter, an open): only a shown window;
// a hidden one is refilled when it opens.
void refresh_shown_cue_list(const CueListPorts& ports);
// A cue was recorded: a shown window is refilled, the cue scrolled into view and highlighted.
void show_recorded_cue(const CueListPorts& ports, std::uint32_t id);
// Where a deck's cue rows go (index 0-5).
using DeckCueRows = std::function<void(std::size_t index, std::vector<deck::CueRowView> rows)>;

// The updates of cues recorded at the decks, one call per cue on the UI thread. A burst is shown
// once, after the calls queued with it: each recording deck's rows from its track's cues (none
// when the track has no entry), then show_recorded_cue for the last cue.
class RecordedCues {
public:
    // `later` runs its task on the UI loop after what is queued now.
    using Later = std::function<void(std::function<void()>)>;
    RecordedCues(std::shared_ptr<const CueListPorts> ports, DeckCueRows deck_rows, Later later);

    // A cue recorded at deck `deck` (1-6) on `title`.
    void add(std::uint32_t deck, const std::string& title, std::uint32_t id);
    // Shows what was added since the last flush (`later` calls it).
    void flush();

private:
    std::shared_ptr<const CueListPorts> ports_;
    DeckCueRows deck_rows_;
    Later later_;
    std::vector<std::pair<std::uint32_t, std::string>> decks_;
    std::optional<std::uint32_t> last_;
    bool scheduled_ = false;
};

// One edit of the list under its write lock, published before the lock goes; then every deck's cue
// rows and the window are refilled. The Cue Editor's edits go through here too.
void edit_cues(const CueListPorts& ports, const std::function<void(project::CuelistManager&)>& edit);

void import_cue_list(const CueListPorts& ports);
void export_cue_list(const CueListPorts& ports);
void edit_cue_script(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& label);
void rename_cue(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text);
void set_cue_timecode(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text);
void set_cue_beat(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text);
void set_cue_beat_sync(const CueListPorts& ports, const std::string& track, std::uint32_t id, bool flag);
void delete_cue(const CueListPorts& ports, const std::string& track, std::uint32_t id);
void clear_cue_list(const CueListPorts& ports);
// The window's close asks the save thread to write the project workbook and returns at once.
void save_cue_list_on_close(const CueListPorts& ports);

// A beat value typed into the Cue List's or the Cue Editor's table: a finite decimal (optional
// sign, digits, optional point and exponent) between optional spaces or tabs. None for any other
// text; both windows then keep the stored beat.
std::optional<double> parse_beat_text(const std::string& text);

}  // namespace nv::shell
