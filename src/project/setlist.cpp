#include "project/setlist.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "project/ods.h"
#include "project/sheet_limits.h"
#include "project/text_util.h"
#include "project/title_match.h"
#include "project/workbook.h"
#include "settings/timecode_text.h"

namespace nv::project {
namespace {

void sync_index(SetlistManager& s) {
    auto& index = s.index;
    if (index.data == s.titles.data() && index.size == s.titles.size()) return;
    index.counts.clear();
    index.written_bytes = 0;
    for (const auto& title : s.titles) {
        ++index.counts[title];
        index.written_bytes += setlist_row_bytes(title);
    }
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
log::RateLimit limit_refusals(std::chrono::seconds(1), 5);

std::optional<std::string> over_limits(const SetlistManager& s, std::uint64_t tracks, std::uint64_t bytes) {
    if (tracks > kMaxDataRows) return setlist_full_text();
    if (bytes > s.byte_budget) return setlist_bytes_text(s.byte_budget);
    return std::nullopt;
}

// `text` is what the person is told of the refused change.
void log_refusal(const std::string& text) {
    if (auto held = limit_refusals.admit()) log::warn(log::kApp, "{}{}", text, log::held_note(*held));
}

}  // namespace

std::optional<std::string> SetlistManager::add_refusal(std::string_view title) {
    sync_index(*this);
    if (index.counts.contains(title)) return std::nullopt;  // add_track skips it: nothing is added
    if (title.size() > kMaxImportFieldBytes) return field_too_long_text();
    return over_limits(*this, titles.size() + 1, index.written_bytes + setlist_row_bytes(title));
}

std::optional<std::string> SetlistManager::limit_refusal() {
    sync_index(*this);
    for (const auto& title : titles)
        if (title.size() > kMaxImportFieldBytes) return field_too_long_text();
    return over_limits(*this, titles.size(), index.written_bytes);
}

std::uint64_t SetlistManager::written_bytes() {
    sync_index(*this);
    return index.written_bytes;
}

std::optional<std::string> SetlistManager::refusal_for(const std::vector<std::string>& other) const {
    std::uint64_t bytes = 0;
    for (const auto& title : other) {
        if (title.size() > kMaxImportFieldBytes) return field_too_long_text();
        bytes += setlist_row_bytes(title);
    }
    return over_limits(*this, other.size(), bytes);
}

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
    if (auto refused = add_refusal(title)) {
        log_refusal(track_not_added_text(*refused));
        return false;
    }
    ++index.counts[title];
    index.written_bytes += setlist_row_bytes(title);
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
    renamed.erase(titles[position]);
    index.written_bytes -= std::min(index.written_bytes, setlist_row_bytes(titles[position]));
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
    const std::uint64_t old_bytes = setlist_row_bytes(titles[position]);
    const std::uint64_t new_bytes = setlist_row_bytes(title);
    const std::uint64_t bytes = index.written_bytes - std::min(index.written_bytes, old_bytes) + new_bytes;
    if (auto refused = title.size() > kMaxImportFieldBytes ? field_too_long_text()
                       : new_bytes > old_bytes             ? over_limits(*this, titles.size(), bytes)
                                                           : std::nullopt) {
        log_refusal("Setlist title not changed: " + *refused);
        return false;
    }
    forget_title(*this, titles[position]);
    ++index.counts[title];
    index.written_bytes = bytes;
    constexpr std::size_t kMaxEarlierTitles = 16;
    auto node = renamed.extract(titles[position]);
    std::vector<std::string> earlier = node ? std::move(node.mapped()) : std::vector<std::string>{};
    earlier.insert(earlier.begin(), titles[position]);
    std::erase(earlier, title);
    if (earlier.size() > kMaxEarlierTitles) earlier.resize(kMaxEarlierTitles);
    renamed.insert_or_assign(title, std::move(earlier));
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
