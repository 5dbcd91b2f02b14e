#include "project/setlist.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "project/title_match.h"
#include "settings/timecode_text.h"

namespace nv::project {
namespace {

void sync_index(SetlistManager& s) {
    auto& index = s.index;
    if (index.data == s.titles.data() && index.size == s.titles.size()) return;
    index.counts.clear();
    for (const auto& title : s.titles) ++index.counts[title];
    index.data = s.titles.data();
    index.size = s.titles.size();
}

void note_titles(SetlistManager& s) {
    s.index.data = s.titles.data();
    s.index.size = s.titles.size();
}

// One entry of `title` fewer in the duplicate check.
void forget_title(SetlistManager& s, std::string_view title) {
    if (const auto count = s.index.counts.find(title); count != s.index.counts.end() && --count->second == 0)
        s.index.counts.erase(count);
}

std::string duplicate_line(std::string_view title) {
    return fmt::format("Track {} already in setlist, skipping add", log::escape_control(title));
}

// Refusals outside an import come one per action; anything faster is a flood, held back.
log::RateLimit single_duplicates(std::chrono::seconds(1), 5);

}  // namespace

bool SetlistManager::add_track(std::string title, double time) {
    sync_index(*this);
    if (index.counts.contains(title)) {
        if (skipped.gathering) {
            if (skipped.count++ == 0) skipped.first = std::move(title);
        } else if (auto held = single_duplicates.admit()) {
            // The title comes from files and peers: quoted cut, control characters escaped.
            log::info(log::kApp, "{}{}", duplicate_line(title), log::held_note(*held));
        }
        return false;
    }
    ++index.counts[title];
    titles.push_back(std::move(title));
    times.push_back(time);
    note_titles(*this);
    return true;
}

DuplicateTitleNote::DuplicateTitleNote(SetlistManager& setlist)
    : setlist_(setlist.skipped.gathering ? nullptr : &setlist) {
    if (setlist_) setlist_->skipped = {true, 0, {}};
}

DuplicateTitleNote::~DuplicateTitleNote() {
    if (!setlist_) return;
    auto skipped = std::exchange(setlist_->skipped, {});
    if (skipped.count == 1) log::info(log::kApp, "{}", duplicate_line(skipped.first));
    if (skipped.count > 1)
        log::info(log::kApp, "{} ({} duplicate titles skipped in all)", duplicate_line(skipped.first), skipped.count);
}

void SetlistManager::remove_track(std::string_view title) {
    const auto it = std::find(titles.begin(), titles.end(), title);
    if (it != titles.end()) remove_at(static_cast<std::size_t>(it - titles.begin()));
}

bool SetlistManager::remove_at(std::size_t position) {
    if (position >= titles.size()) return false;
    sync_index(*this);
    forget_title(*this, titles[position]);
    titles.erase(titles.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < times.size()) times.erase(times.begin() + static_cast<std::ptrdiff_t>(position));
    note_titles(*this);
    return true;
}

bool SetlistManager::set_title(std::size_t position, std::string title) {
    if (position >= titles.size()) return false;
    if (titles[position] == title) return true;
    sync_index(*this);
    if (index.counts.contains(title)) return false;
    forget_title(*this, titles[position]);
    ++index.counts[title];
    titles[position] = std::move(title);
    return true;
}

double SetlistManager::time_for_title(std::string_view title) const {
    const std::size_t n = std::min(titles.size(), times.size());
    if (!fuzzy) {
        for (std::size_t i = 0; i < n; ++i)
            if (titles[i] == title) return times[i];
        return 0.0;
    }
    const auto wanted = normalize_title_chars(title);
    const double limit = static_cast<double>(threshold);
    for (std::size_t i = 0; i < n; ++i) {
        if (titles[i] == title || normalized_titles_match(wanted, normalize_title_chars(titles[i]), limit))
            return times[i];
    }
    return 0.0;
}

std::vector<SetlistRow> build_setlist_rows(const std::vector<std::string>& titles, const std::vector<double>& times,
                                           double fps) {
    std::vector<SetlistRow> rows;
    const std::size_t n = std::min(titles.size(), times.size());
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string text = settings::format_timecode(times[i], fps);
        std::string parts[4];
        std::size_t part = 0, start = 0;
        while (part < 4) {
            const auto colon = text.find(':', start);
            parts[part++] = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        rows.push_back({titles[i], parts[0], parts[1], parts[2], parts[3], i});
    }
    return rows;
}

}  // namespace nv::project
