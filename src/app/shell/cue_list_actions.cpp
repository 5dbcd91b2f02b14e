#include "app/shell/cue_list_actions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/project_autosave.h"
#include "core/log.h"
#include "deck/deck_commands.h"
#include "project/sheet_limits.h"
#include "settings/timecode_text.h"

namespace nv::shell {
namespace {

using log::escape_control;

double frame_rate(const CueListPorts& ports) { return ports.frame_rate ? ports.frame_rate() : 30.0; }

// Every deck rebuilds its cue rows from the list (the handler reads each deck's own track).
void refresh_deck_cues(const CueListPorts& ports) {
    if (!ports.deck_command) return;
    for (std::uint8_t deck = 1; deck <= 6; ++deck) ports.deck_command(msg::deck_command::RefreshDeckCues{deck});
}

// One edit under the write lock; cue firing reads the list as published, so every change is
// published before the lock goes.
template <typename Edit>
void edit_list(const CueListPorts& ports, Edit edit) {
    std::unique_lock lock(ports.cuelist->lock);
    edit(ports.cuelist->manager);
    ports.cuelist->publish();
}

bool has_cue(const project::CuelistManager& list, const std::string& track, std::uint32_t id) {
    const auto* cues = list.cues_for_track(track);
    return cues && std::any_of(cues->begin(), cues->end(), [id](const msg::CueEntry& c) { return c.id == id; });
}

}  // namespace

std::vector<CueListRow> cue_list_rows(const project::CuelistManager& list, const std::string& filter, double fps) {
    std::vector<CueListRow> rows;
    const auto add = [&](const std::string& title, const std::vector<msg::CueEntry>& cues) {
        for (auto& cue : deck::cue_rows(cues, fps)) rows.push_back(CueListRow{title, std::move(cue)});
    };
    if (!filter.empty()) {
        if (const auto* cues = list.cues_for_track(filter)) add(filter, *cues);
        return rows;
    }
    std::size_t count = 0;
    for (const auto& [title, cues] : list.cues) count += cues.size();
    rows.reserve(count);
    std::unordered_set<std::string_view> listed;
    for (const auto& title : list.tracks) {
        if (!listed.insert(title).second) continue;
        if (const auto* cues = list.cues_for_track(title)) add(title, *cues);
    }
    // The map's order is byte order.
    for (const auto& [title, cues] : list.cues)
        if (!listed.contains(title)) add(title, cues);
    return rows;
}

std::optional<double> scroll_to_show_row(std::size_t row, double scroll_y, double view_height) {
    const double top = static_cast<double>(row) * kCueListRowHeight;
    if (-scroll_y > top) return 0.0 - top;
    const double bottom = top + kCueListRowHeight;
    if (bottom > view_height - scroll_y) return 0.0 - (bottom - view_height);
    return std::nullopt;
}

std::optional<std::size_t> refresh_cue_list(const CueListPorts& ports, std::optional<std::uint32_t> select) {
    if (!ports.view || !ports.view->exists() || !ports.cuelist) return std::nullopt;
    // The filter is read before the lock is taken, never under it.
    const std::string filter = ports.track_filter ? ports.track_filter() : std::string();
    std::vector<CueListRow> rows;
    {
        std::shared_lock lock(ports.cuelist->lock);
        rows = cue_list_rows(ports.cuelist->manager, filter, frame_rate(ports));
    }
    std::optional<std::size_t> at;
    if (select) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const CueListRow& r) { return r.cue.id == *select; });
        if (it != rows.end()) at = static_cast<std::size_t>(it - rows.begin());
    }
    ports.view->show_rows(filter, rows);
    return at;
}

void refresh_shown_cue_list(const CueListPorts& ports) {
    if (ports.view && ports.view->shown()) refresh_cue_list(ports);
}

void show_recorded_cue(const CueListPorts& ports, std::uint32_t id) {
    if (!ports.view || !ports.view->shown()) return;
    const auto at = refresh_cue_list(ports, id);
    if (!at) return;
    ports.view->request_redraw();
    if (const auto y = scroll_to_show_row(*at, ports.view->scroll_y(), ports.view->view_height()))
        ports.view->set_scroll_y(*y);
    ports.view->highlight_cue(id);
}

RecordedCues::RecordedCues(std::shared_ptr<const CueListPorts> ports, DeckCueRows deck_rows, Later later)
    : ports_(std::move(ports)), deck_rows_(std::move(deck_rows)), later_(std::move(later)) {}

void RecordedCues::add(std::uint32_t deck, const std::string& title, std::uint32_t id) {
    const std::pair<std::uint32_t, std::string> at{deck, title};
    if (deck >= 1 && deck <= 6 && std::find(decks_.begin(), decks_.end(), at) == decks_.end()) decks_.push_back(at);
    last_ = id;
    if (scheduled_) return;
    scheduled_ = true;
    if (later_)
        later_([this] { flush(); });
    else
        flush();
}

void RecordedCues::flush() {
    scheduled_ = false;
    const auto decks = std::exchange(decks_, {});
    const auto last = std::exchange(last_, std::nullopt);
    if (!ports_) return;
    if (deck_rows_ && ports_->cuelist) {
        for (const auto& [deck, title] : decks) {
            std::vector<deck::CueRowView> rows;
            {
                std::shared_lock lock(ports_->cuelist->lock);
                if (const auto* cues = ports_->cuelist->manager.cues_for_track(title))
                    rows = deck::cue_rows(*cues, frame_rate(*ports_));
            }
            deck_rows_(deck - 1, std::move(rows));
        }
    }
    if (last) show_recorded_cue(*ports_, *last);
}

void import_cue_list(const CueListPorts& ports) {
    if (!ports.dialogs || !ports.cuelist) return;
    project::FileDialogRequest request;
    request.filter_name = "Cuelist files";
    request.extension = "csv ods";
    request.more_filters = {{"CSV files", "csv"}, {"ODS spreadsheet", "ods"}};
    request.start_folder =
        ports.files && ports.files->config_dir ? *ports.files->config_dir : std::filesystem::path(".");
    if (ports.importer && ports.importer->busy()) return show_import_running(*ports.dialogs);
    ports.dialogs->open_file(request, [ports](std::optional<std::filesystem::path> chosen) {
        if (!chosen) return;
        if (!ports.view || !ports.view->exists()) return;
        // Read off the UI thread and before the lock: a large workbook takes a while, and the bus's
        // record-cue waits for the write lock. The handler that applies it must not keep the
        // importer: the import thread may drop it.
        CueListPorts applying = ports;
        applying.importer.reset();
        auto read = [applying, path = *chosen]() -> std::function<void()> {
            auto list = std::make_shared<std::expected<project::CuelistManager, std::string>>(
                project::read_cue_list_file(path));
            return [applying, list] {
                if (!*list) {
                    const std::string text = "Failed to load cuelist from file: " + list->error();
                    log::error(log::kApp, "{}", escape_control(text));
                    applying.dialogs->show_error("Import failed", text, [] {});
                    return;
                }
                if (!applying.view || !applying.view->exists()) return;
                // Within the room this project's workbook leaves: a list past it is refused whole.
                std::expected<void, std::string> replaced;
                edit_list(applying, [&](project::CuelistManager& cues) {
                    replaced = project::replace_cue_list(cues, std::move(**list));
                });
                if (!replaced) {
                    const std::string text = "Failed to load cuelist from file: " + replaced.error();
                    log::error(log::kApp, "{}", escape_control(text));
                    applying.dialogs->show_error("Import failed", text, [] {});
                    return;
                }
                refresh_cue_list(applying);
                refresh_deck_cues(applying);
            };
        };
        if (!ports.importer) {
            if (auto apply = read()) apply();
        } else if (!ports.importer->start(std::move(read))) {
            show_import_running(*ports.dialogs);
        }
    });
}

void export_cue_list(const CueListPorts& ports) {
    if (ports.files && ports.dialogs) project::export_cue_list(ports.files, ports.dialogs);
}

void edit_cue_script(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& label) {
    if (ports.open_cue_script) ports.open_cue_script(track, id, label);
}

void edit_cues(const CueListPorts& ports, const std::function<void(project::CuelistManager&)>& edit) {
    if (!ports.cuelist) return;
    edit_list(ports, edit);
    refresh_deck_cues(ports);
    refresh_cue_list(ports);
}

void rename_cue(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text) {
    std::optional<std::string> refused;
    edit_cues(ports, [&](project::CuelistManager& list) { refused = list.set_cue_label(track, id, text); });
    if (refused && ports.dialogs)
        ports.dialogs->show_error("Label not changed", project::label_not_changed_text(*refused), [] {});
}

void set_cue_timecode(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text) {
    if (!ports.cuelist) return;
    if (const auto seconds = settings::parse_timecode_text(text, frame_rate(ports))) {
        edit_list(ports, [&](project::CuelistManager& list) { list.set_cue_time(track, id, *seconds); });
        refresh_deck_cues(ports);
    } else {
        log::error(log::kApp, "Failed to convert timecode to position for track {} cue {}", escape_control(track), id);
    }
    // Also after a refused text: the row shows the stored time again.
    refresh_cue_list(ports);
}

std::optional<double> parse_beat_text(const std::string& text) {
    std::string_view s = text;
    // Spaces around a number are no typo worth refusing (a paste often brings them).
    const auto first = s.find_first_not_of(" \t");
    s = first == std::string_view::npos ? std::string_view() : s.substr(first, s.find_last_not_of(" \t") - first + 1);
    // from_chars takes a minus but no plus.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

void set_cue_beat(const CueListPorts& ports, const std::string& track, std::uint32_t id, const std::string& text) {
    if (!ports.cuelist) return;
    // A typo changes nothing (a stored 0 or nan would move the cue or keep it from ever firing).
    if (const auto value = parse_beat_text(text))
        edit_list(ports, [&](project::CuelistManager& list) { list.set_cue_beat(track, id, *value); });
    refresh_cue_list(ports);
}

void set_cue_beat_sync(const CueListPorts& ports, const std::string& track, std::uint32_t id, bool flag) {
    if (!ports.cuelist) return;
    edit_list(ports, [&](project::CuelistManager& list) { list.set_beat_sync(track, id, flag); });
    refresh_cue_list(ports);
}

void delete_cue(const CueListPorts& ports, const std::string& track, std::uint32_t id) {
    if (!ports.cuelist) return;
    bool removed = false;
    {
        std::unique_lock lock(ports.cuelist->lock);
        auto& list = ports.cuelist->manager;
        if (has_cue(list, track, id)) {
            list.remove_cue(track, id);
            ports.cuelist->publish();
            removed = true;
        }
    }
    // Ids are unique across tracks: a row whose track is stale must not delete another cue's script.
    if (removed && ports.script_command) ports.script_command(msg::script_command::DeleteScript{id});
    refresh_cue_list(ports);
    refresh_deck_cues(ports);
}

void clear_cue_list(const CueListPorts& ports) {
    if (!ports.cuelist) return;
    {
        std::unique_lock lock(ports.cuelist->lock);
        auto& list = ports.cuelist->manager;
        // The ids go on from where they were: the cleared cues' scripts stay stored, and a new cue
        // must not take one of them over. The emptied list is whole, so it is saved as empty.
        const std::uint32_t next_id = list.next_id;
        list = project::CuelistManager{};
        list.next_id = next_id;
        ports.cuelist->publish();
    }
    // After the lock: a row that goes commits a text still being typed, whose edit takes the lock.
    if (ports.view) ports.view->clear_rows();
    refresh_deck_cues(ports);
}

void save_cue_list_on_close(const CueListPorts& ports) {
    if (ports.cuelist && ports.files) (void)app::request_project_save(ports.files->project_file);
}

}  // namespace nv::shell
