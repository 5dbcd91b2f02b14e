#include "app/shell/setlist_actions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "app/project_autosave.h"
#include "app/shell/timecode_fields.h"
#include "core/log.h"
#include "project/export_failed.h"
#include "project/setlist_import.h"
#include "project/sheet_limits.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "project/workbook_hold.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;
using project::SetlistManager;

struct Entries {
    std::vector<std::string> titles;
    std::vector<double> times;
};

double rate(const SetlistActionPorts& ports) { return ports.frame_rate ? ports.frame_rate() : 30.0; }

Entries copy_of(const SetlistManager& m) { return {m.titles, m.times}; }

bool same_time(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The rows of `entries`, rebuilding only those whose title or time changed since the last call.
const std::vector<project::SetlistRow>& cached_rows(SetlistRowCache& cache, Entries entries, double fps) {
    if (cache.fps != fps) cache = SetlistRowCache{{}, {}, fps, {}};
    const std::size_t n = std::min(entries.titles.size(), entries.times.size());
    cache.rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < cache.titles.size() && i < cache.times.size() && cache.titles[i] == entries.titles[i] &&
            same_time(cache.times[i], entries.times[i]))
            continue;
        cache.rows[i] = project::build_setlist_rows({entries.titles[i]}, {entries.times[i]}, fps).front();
        cache.rows[i].index = i;
    }
    cache.titles = std::move(entries.titles);
    cache.times = std::move(entries.times);
    return cache.rows;
}

void show(const SetlistActionPorts& ports, Entries entries) {
    if (!ports.show_rows) return;
    if (!ports.rows_cache)
        return ports.show_rows(project::build_setlist_rows(entries.titles, entries.times, rate(ports)));
    ports.show_rows(cached_rows(*ports.rows_cache, std::move(entries), rate(ports)));
}

// Runs `change` under the lock, then shows the rows of the copy taken with it.
template <typename Change>
void change_and_show(const SetlistActionPorts& ports, Change&& change) {
    if (!ports.setlist) return;
    Entries entries;
    {
        std::lock_guard lock(ports.setlist->lock);
        change(ports.setlist->manager);
        entries = copy_of(ports.setlist->manager);
    }
    show(ports, std::move(entries));
}

// The entry the row showed, while it still holds that title.
std::optional<std::size_t> guarded(const SetlistManager& m, int row, const std::string& was) {
    if (row < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(row);
    if (at >= std::min(m.titles.size(), m.times.size()) || m.titles[at] != was) return std::nullopt;
    return at;
}

fs::path start_folder(const SetlistActionPorts& ports) { return ports.config_dir.value_or(fs::path(".")); }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string without_leading_zeros(const std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
}

}  // namespace

void show_setlist(const SetlistActionPorts& ports) {
    change_and_show(ports, [](SetlistManager&) {});
}

std::optional<std::size_t> add_setlist_track(const SetlistActionPorts& ports) {
    std::optional<std::size_t> empty;
    std::optional<std::string> refused;
    change_and_show(ports, [&](SetlistManager& m) {
        // add_track refuses a second empty title: an older empty row is the one to edit then.
        refused = m.add_refusal(std::string());
        if (!refused) m.add_track(std::string(), 0.0);
        const std::size_t n = std::min(m.titles.size(), m.times.size());
        for (std::size_t i = 0; i < n && !empty; ++i)
            if (m.titles[i].empty()) empty = i;
    });
    if (refused && ports.dialogs)
        ports.dialogs->show_error("Track not added", project::track_not_added_text(*refused), [] {});
    return empty;
}

void sort_setlist(const SetlistActionPorts& ports) {
    change_and_show(ports, [](SetlistManager& m) {
        const std::size_t n = std::min(m.titles.size(), m.times.size());
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const double x = m.times[a], y = m.times[b];
            return !std::isnan(x) && (std::isnan(y) || x < y);
        });
        std::vector<std::string> titles;
        std::vector<double> times;
        titles.reserve(n);
        times.reserve(n);
        for (const std::size_t i : order) {
            titles.push_back(std::move(m.titles[i]));
            times.push_back(m.times[i]);
        }
        m.titles = std::move(titles);
        m.times = std::move(times);
    });
}

void clear_setlist(const SetlistActionPorts& ports) {
    change_and_show(ports, [](SetlistManager& m) {
        m.titles.clear();
        m.times.clear();
    });
}

void delete_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was) {
    change_and_show(ports, [&](SetlistManager& m) {
        if (const auto at = guarded(m, row, was)) m.remove_at(*at);
    });
}

void rename_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was, const std::string& title) {
    bool taken = false;
    change_and_show(ports, [&](SetlistManager& m) {
        const auto at = guarded(m, row, was);
        if (!at) return;
        // The workbook is read back through add_track, which drops a second entry of a title: a
        // rename onto another row's title would be lost at the next start.
        taken = !m.set_title(*at, title);
    });
    if (!taken) return;
    log::info(log::kApp, "Rename refused: track {} already in setlist", log::escape_control(title));
    if (ports.dialogs)
        ports.dialogs->show_error(
            "Rename refused", "Track " + title + " is already in the setlist; each row needs its own title.", [] {});
}

void retime_setlist_row(const SetlistActionPorts& ports, int row, const std::string& was, const std::string& hours,
                        const std::string& minutes, const std::string& seconds, const std::string& frames) {
    const double start = timecode_to_seconds(hours, minutes, seconds, frames, rate(ports));
    change_and_show(ports, [&](SetlistManager& m) {
        if (const auto at = guarded(m, row, was)) m.times[*at] = start;
    });
}

std::optional<std::string> setlist_title_at(const SetlistActionPorts& ports, int row) {
    if (row < 0 || !ports.setlist) return std::nullopt;
    std::lock_guard lock(ports.setlist->lock);
    const auto& m = ports.setlist->manager;
    const auto at = static_cast<std::size_t>(row);
    if (at >= std::min(m.titles.size(), m.times.size())) return std::nullopt;
    return m.titles[at];
}

int highlighted_setlist_row(const std::vector<project::SetlistRow>& rows, const std::string& filter, int clicked) {
    if (filter.empty()) return -1;
    if (clicked >= 0 && static_cast<std::size_t>(clicked) < rows.size() &&
        rows[static_cast<std::size_t>(clicked)].title == filter)
        return clicked;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].title == filter) return static_cast<int>(i);
    return -1;
}

void import_setlist_file(const SetlistActionPorts& ports) {
    if (!ports.dialogs || !ports.setlist) return;
    if (ports.importer && ports.importer->busy()) return show_import_running(*ports.dialogs);
    const project::FileDialogRequest request{
        "Setlist files",
        "csv nml ods",
        start_folder(ports),
        std::nullopt,
        {{"CSV files", "csv"}, {"Traktor NML", "nml"}, {"ODS spreadsheet", "ods"}}};
    ports.dialogs->open_file(request, [ports](std::optional<fs::path> chosen) {
        if (!chosen) return;
        Entries before;
        {
            std::lock_guard lock(ports.setlist->lock);
            before = copy_of(ports.setlist->manager);
        }
        // The result is applied on the UI thread by handlers that must not keep the importer: the
        // import thread may drop them.
        SetlistActionPorts applying = ports;
        applying.importer.reset();
        const double fps = rate(ports);
        // Read outside the lock into a copy, then swapped in: an extension the import leaves alone
        // changes nothing, and neither does a failed read.
        auto read = [applying, path = *chosen, fps, before = std::move(before)]() -> std::function<void()> {
            auto copy = std::make_shared<SetlistManager>();
            copy->titles = before.titles;
            copy->times = before.times;
            auto imported = project::import_setlist(*copy, path, fps);
            return [applying, path, copy, before, imported = std::move(imported)] {
                if (applying.importing) applying.importing(false);
                if (!imported) {
                    log::error(log::kApp, "Failed to import setlist: {}",
                               log::escape_control(imported.error().message));
                    applying.dialogs->show_error(
                        "Import failed",
                        "Couldn't import " + project::file_name_text(path) + ": " + imported.error().message, [] {});
                    show_setlist(applying);
                    return;
                }
                // The copy was made from the setlist as it stood when the read began: an edit made
                // while the file was read would be lost under it, so it wins and the import says so.
                bool edited_meanwhile = false;
                std::optional<std::string> refused;
                change_and_show(applying, [&](SetlistManager& m) {
                    if (m.titles != before.titles || m.times != before.times) {
                        edited_meanwhile = true;
                        return;
                    }
                    if (copy->titles == before.titles && copy->times == before.times) return;
                    // Within the room this project's workbook leaves: a setlist past it is refused whole.
                    if ((refused = m.refusal_for(copy->titles))) return;
                    m.titles = std::move(copy->titles);
                    m.times = std::move(copy->times);
                    m.cut_on_reading = false;
                });
                if (refused) {
                    log::error(log::kApp, "Failed to import setlist: {}", log::escape_control(*refused));
                    applying.dialogs->show_error(
                        "Import failed", "Couldn't import " + project::file_name_text(path) + ": " + *refused, [] {});
                    return;
                }
                if (edited_meanwhile)
                    applying.dialogs->show_error("Import not applied",
                                                 "The setlist changed while " + project::file_name_text(path) +
                                                     " was read; nothing was imported. Import it again.",
                                                 [] {});
            };
        };
        if (!ports.importer) {
            if (auto apply = read()) apply();
            return;
        }
        if (ports.importing) ports.importing(true);
        if (ports.importer->start(std::move(read))) return;
        if (ports.importing) ports.importing(false);
        show_import_running(*ports.dialogs);
    });
}

std::string setlist_csv(const std::vector<std::string>& titles, const std::vector<double>& times, double fps) {
    std::string out = "Track,Hours,Minutes,Seconds,Frames\n";
    for (const auto& row : project::build_setlist_rows(titles, times, fps)) {
        out += project::csv_round_trip_field(row.title);
        for (const std::string* part : {&row.hour, &row.minute, &row.second, &row.frame}) {
            out += ',';
            out += without_leading_zeros(*part);
        }
        out += '\n';
    }
    return out;
}

void export_setlist_file(const SetlistActionPorts& ports) {
    if (!ports.dialogs || !ports.setlist) return;
    const project::FileDialogRequest request{
        "ODS spreadsheet", "ods", start_folder(ports), std::nullopt, {{"CSV files", "csv"}}};
    ports.dialogs->save_file(request, [ports](std::optional<fs::path> chosen) {
        if (!chosen) return;
        SetlistManager copy;
        {
            std::lock_guard lock(ports.setlist->lock);
            copy.titles = ports.setlist->manager.titles;
            copy.times = ports.setlist->manager.times;
        }
        const double fps = rate(ports);
        std::string error;
        if (lower(project::file_extension(*chosen)) == "csv") {
            if (auto written = project::write_unless_held(*chosen, setlist_csv(copy.titles, copy.times, fps));
                !written)
                error = written.error();
        } else if (auto written = project::write_setlist_sheet(copy, *chosen, fps); !written) {
            error = written.error().message;
        }
        if (error.empty()) return;
        log::error(log::kApp, "Failed to save setlist: {}", log::escape_control(error));
        project::show_export_failed(*ports.dialogs, *chosen, error);
    });
}

void save_setlist_on_close(const SetlistActionPorts& ports) {
    if (ports.setlist) (void)app::request_project_save(ports.project_file);
}

}  // namespace nv::shell
