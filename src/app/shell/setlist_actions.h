#pragma once
// What the Set List window's buttons, rows and close do to the shared setlist. Every change is
// made under the setlist's lock; the rows the window shows are built from a copy taken under it,
// and file work (reading an import, writing an export or the close's save) runs outside it, since
// the bus dispatcher that switches the live deck waits on the same lock. UI thread only.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/background_import.h"
#include "project/file_dialogs.h"
#include "project/setlist.h"

namespace nv::shell {

// The rows last built, so that a change builds only the rows it touched.
struct SetlistRowCache {
    std::vector<std::string> titles;
    std::vector<double> times;
    double fps = 0;
    std::vector<project::SetlistRow> rows;
};

struct SetlistActionPorts {
    std::shared_ptr<project::SharedSetlist> setlist;
    std::function<double()> frame_rate;
    // The rows after a change (unset: no window to show them in).
    std::function<void(const std::vector<project::SetlistRow>&)> show_rows;
    std::shared_ptr<project::FileDialogs> dialogs;
    // Where the import and export dialogs start; none starts in ".".
    std::optional<std::filesystem::path> config_dir;
    // The workbook the close writes the setlist sheet of.
    std::filesystem::path project_file;
    std::shared_ptr<SetlistRowCache> rows_cache = std::make_shared<SetlistRowCache>();
    // Where a chosen import file is read: off the UI thread, one at a time.
    std::shared_ptr<BackgroundImport> importer = std::make_shared<BackgroundImport>();
    // True while an import reads (the window says so), false once its result is shown.
    std::function<void(bool)> importing;
};

// The current rows, shown.
void show_setlist(const SetlistActionPorts& ports);

// Appends an entry with an empty title at 0 and returns the first row whose title is empty (the
// one to edit next).
std::optional<std::size_t> add_setlist_track(const SetlistActionPorts& ports);
// By start time, earliest first; equal times keep their order and a time that is not a number
// goes last.
void sort_setlist(const SetlistActionPorts& ports);
void clear_setlist(const SetlistActionPorts& ports);

// Row edits go by position and only while the entry still holds the title the row showed (`was`):
// with duplicate titles from imports or edits, the entry of the row used; after another change
// moved the entries, nothing.
void delete_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was);
void rename_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was, const std::string& title);
void retime_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was, const std::string& hours,
                        const std::string& minutes, const std::string& seconds, const std::string& frames);

// The title at `row`; none for a negative row or one past the end.
std::optional<std::string> setlist_title_at(const SetlistActionPorts& ports, int row);

// The list position to highlight after a refill: the clicked row while it holds the Cue List's
// filter track, else the first row holding it; -1 when there is no filter or no row holds it.
int highlighted_setlist_row(const std::vector<project::SetlistRow>& rows, const std::string& filter, int clicked);

// The open dialog (setlist files, CSV, Traktor NML, ODS); the chosen file replaces the setlist. The
// file is read off the UI thread; a second import while one reads is refused with a dialog. A
// failed import is logged and shown in an error dialog; the setlist stays as it was.
void import_setlist_file(const SetlistActionPorts& ports);
// The save dialog (ODS, CSV); a name ending in ".csv" (any case) is written as CSV, any other as an
// ODS workbook's setlist sheet. A failure is logged and shown.
void export_setlist_file(const SetlistActionPorts& ports);
// The setlist as CSV: a header and one record per entry with the table's four time fields without
// leading zeros, each record ending in LF.
std::string setlist_csv(const std::vector<std::string>& titles, const std::vector<double>& times, double fps);

// The window's close asks the save thread to write the project workbook and returns at once; the
// window hides whatever the write does.
void save_setlist_on_close(const SetlistActionPorts& ports);

}  // namespace nv::shell
