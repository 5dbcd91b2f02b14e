#include "project/workbook.h"

#include <bit>
#include <cerrno>
#include <ctime>
#include <span>
#include <system_error>

#include "core/log.h"
#include "core/saturate_cast.h"
#include "platform/files.h"
#include "project/backups.h"
#include "project/ods_archive.h"
#include "project/ods_rewrite.h"
#include "project/sheet_columns.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"
#include "settings/config_dir.h"
#include "settings/timecode_text.h"

namespace nv::project {
namespace {

constexpr std::string_view kSetlistTarget = kSetlistLogTarget;
constexpr std::string_view kMetaTarget = "NembraViewer3::metadata";
// The container itself; content.xml inside is capped separately.
constexpr std::uint64_t kMaxFileBytes = 512ull << 20;

IoError io_error(int err) {
    IoError e;
    e.kind = err == ENOENT                   ? IoError::Kind::NotFound
             : err == EACCES || err == EPERM ? IoError::Kind::PermissionDenied
                                             : IoError::Kind::Other;
    e.message = std::generic_category().message(err);
    return e;
}

IoError other_error(std::string message) { return IoError{IoError::Kind::Other, std::move(message)}; }

// A file kept for the person after it could not be read at start is written by nobody here.
IoError held_error(const std::filesystem::path& path, const std::string& cause) {
    return IoError{IoError::Kind::PermissionDenied, held_workbook_text(path, cause)};
}

// Why a workbook could not be loaded: the file could not be opened, or it is no readable ODS.
struct LoadFailure {
    bool unreadable = false;
    // An unreadable file that is a workbook all the same: a damaged one, or one too large to read.
    bool damaged_workbook = false;
    IoError error;
};

// The ZIP container every ODS file is; a damaged workbook usually still starts with it.
bool starts_as_container(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

bool named_as_workbook(const std::filesystem::path& path) {
    std::string ext = file_extension(path);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "ods";
}

// The file's bytes; a FIFO at the path is refused rather than waited on.
std::expected<std::string, LoadFailure> load_bytes(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path, kMaxFileBytes);
    if (bytes) return std::move(*bytes);
    const auto& error = bytes.error();
    if (error.too_large)
        return std::unexpected(LoadFailure{true, true, other_error("file is larger than a workbook can be")});
    return std::unexpected(LoadFailure{false, false, error.code != 0 ? io_error(error.code) : other_error(error.text)});
}

// The size content.xml claims in the archive: a claim past what the reader takes is refused as it
// is read, so the workbook read is never larger.
std::uint64_t content_size(std::string_view bytes) {
    auto archive = ods::open_archive(bytes);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!archive || zip_stat(archive->get(), "content.xml", 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
    return stat.size;
}

// With `only`, just the first sheet of each of those names is read; `content_bytes`, when given,
// gets the size of the file's content.xml.
std::expected<ods::Workbook, LoadFailure> load(const std::filesystem::path& path,
                                               std::span<const std::string_view> only = {},
                                               std::uint64_t* content_bytes = nullptr) {
    auto bytes = load_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto workbook = ods::read_workbook(*bytes, only);
    if (!workbook)
        return std::unexpected(
            LoadFailure{true, named_as_workbook(path) || starts_as_container(*bytes), other_error(workbook.error())});
    if (content_bytes) *content_bytes = content_size(*bytes);
    return std::move(*workbook);
}

std::string shown(const std::filesystem::path& path) { return log::escape_control(path.string()); }


// Text held by one copy of a row, to bound what expanding its repeats would allocate.
std::uint64_t row_text_bytes(const ods::Row& row) {
    std::uint64_t bytes = 1;
    for (const auto& run : row.cells)
        for (const auto& p : run.cell.paragraphs) bytes += (p.size() + 1) * run.repeat;
    return bytes;
}

// Data rows of a sheet: row 1 is skipped when it is a header; rows without any content are
// passed over; a repeated row counts as many rows. A small file can repeat a long row a million
// times, so expansion stops at kMaxDataRows rows or kMaxContentBytes of text. False when it
// stopped there: the rows read are not the whole sheet.
static_assert(ods::kMaxKeptRows == kMaxDataRows + 1, "a sheet keeps its header row and every data row read");

// `fn` gets each row and its row in the sheet, from 1.
template <typename Fn>
bool for_each_data_row(const ods::Sheet& sheet, const ods::SheetColumns& columns, Fn&& fn) {
    bool first = true;
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    std::uint64_t number = 0;  // of the run's first row
    for (const auto& run : sheet.rows) {
        std::uint32_t repeat = run.repeat;
        std::uint64_t at = number + 1;
        number += run.repeat;
        if (first) {
            first = false;
            if (columns.header) --repeat, ++at;
        }
        if (!run.row.has_content()) continue;
        const std::uint64_t weight = row_text_bytes(run.row);
        for (std::uint32_t i = 0; i < repeat; ++i) {
            if (rows >= kMaxDataRows || bytes + weight > ods::kMaxContentBytes) {
                log::warn(log::kApp, "Sheet \"{}\" holds more rows than can be read; the rest is ignored",
                          log::escape_control(sheet.name));
                return false;
            }
            ++rows;
            bytes += weight;
            fn(run.row, core::saturate_cast<std::uint32_t>(at + i));
        }
    }
    if (sheet.rows_cut)
        log::warn(log::kApp, "Sheet \"{}\" holds more rows than can be read; the rest is ignored",
                  log::escape_control(sheet.name));
    return !sheet.rows_cut;
}

// The texts of a sheet's first row, where the header names our columns.
ods::ShownCells first_row_of(const ods::Sheet& sheet) {
    ods::ShownCells cells;
    if (sheet.rows.empty()) return cells;
    std::uint64_t column = 0;
    for (const auto& run : sheet.rows.front().row.cells) {
        if (run.cell.kind() == ods::CellKind::Text) cells.emplace_back(column, run.cell.text_value());
        column += run.repeat;
    }
    return cells;
}

// Our columns in a sheet of ours, by its header. A header that lacks one of them is read with
// the missing ones empty: the stored project is held then (header_refusal), never written back.
ods::SheetColumns columns_of(const ods::Sheet& sheet, std::string_view ours) {
    return ods::columns_or_appended(ours, first_row_of(sheet));
}

const ods::Cell* cell_of(const ods::Row& row, std::uint64_t column, ods::CellKind kind) {
    const auto* cell = row.cell_at(column);
    return cell && cell->kind() == kind ? cell : nullptr;
}

double number_or_zero(const ods::Row& row, std::uint64_t column) {
    const auto* cell = cell_of(row, column, ods::CellKind::Number);
    return cell ? cell->number_value() : 0.0;
}

// A text field as the person sees it: LibreOffice stores what was typed as a number, time, date,
// currency, percentage or truth value when it looks like one ("1999", "4:44", "50%", "TRUE"),
// with the text shown in the cell's paragraphs.
std::string shown_text(const ods::Row& row, std::uint64_t column) {
    const auto* cell = row.cell_at(column);
    return cell && cell->kind() != ods::CellKind::Empty ? cell->text_value() : std::string{};
}

std::optional<std::uint32_t> id_of(const ods::Row& row, std::uint64_t column) {
    const auto* cell = cell_of(row, column, ods::CellKind::Number);
    if (!cell) return std::nullopt;
    return core::saturate_cast<std::uint32_t>(cell->number_value());
}

// Writes the file's bytes through a temporary sibling renamed over it.
std::expected<void, IoError> store(const std::filesystem::path& path, std::string_view bytes,
                                   FileFingerprint* written = nullptr) {
    // A rewrite keeps the permissions the user gave the existing file.
    platform::FileMode mode = 0666;
    std::error_code status_ec;
    const auto status = std::filesystem::status(path, status_ec);
    if (!status_ec && std::filesystem::is_regular_file(status))
        mode = static_cast<platform::FileMode>(status.permissions() & std::filesystem::perms::mask);
    platform::FileStat stat;
    auto stored = platform::write_file_replacing(path, bytes, mode, written ? &stat : nullptr);
    if (stored) {
        if (written)
            *written = FileFingerprint{true, stat.size, stat.modified_ns, stat.inode, core::sha256(bytes)};
        return {};
    }
    std::error_code ec;
    const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const bool folder_missing = !std::filesystem::exists(dir, ec) && !ec;
    return std::unexpected(
        IoError{folder_missing ? IoError::Kind::NotFound : IoError::Kind::Other, std::move(stored.error())});
}

// The rows of a sheet get where the reader found them, when it changed their key.
void stamp_origins(ods::Sheet& sheet, const RowOrigins& origins, std::optional<std::size_t> key_column) {
    if (origins.empty() || !key_column) return;
    for (auto& run : sheet.rows) {
        const auto* key = run.row.cell_at(*key_column);
        if (!key) continue;
        if (const auto it = origins.find(ods::shown_text(*key)); it != origins.end()) run.origin = it->second;
    }
}

std::vector<ods::NewSheet> with_origins(const std::vector<ods::NewSheet>& sheets, const SheetOrigins& by_sheet) {
    std::vector<ods::NewSheet> out = sheets;
    for (auto& sheet : out) {
        const auto found = by_sheet.find(ods::sheet_name_key(sheet.name));
        if (found == by_sheet.end() || found->second.empty()) continue;
        auto origins = std::make_shared<const RowOrigins>(found->second);
        const auto key = sheet.key_column;
        if (sheet.blocks)
            sheet.blocks = [blocks = sheet.blocks, origins, key]() -> std::optional<ods::RowBlock> {
                auto block = blocks();
                if (block)
                    block->rows = [rows = std::move(block->rows), origins, key](ods::Sheet& part) {
                        rows(part);
                        stamp_origins(part, *origins, key);
                    };
                return block;
            };
        else
            sheet.make = [make = sheet.make, origins, key] {
                auto made = make();
                stamp_origins(made, *origins, key);
                return made;
            };
    }
    return out;
}

std::expected<std::filesystem::path, IoError> backup_path(const std::filesystem::path& path, std::string_view kind) {
    auto target = free_backup_path(path, kind);
    if (!target) return std::unexpected(other_error(target.error()));
    return std::move(*target);
}

// Before a write that lets go of what a person added: the file as it is goes to backups/; what
// went and where the copy is comes back, for the windows to tell. Without the copy nothing is
// written.
std::expected<DroppedAdditions, IoError> keep_before_dropping(const std::filesystem::path& path, std::string_view bytes,
                                                              std::vector<std::string> lines) {
    auto target = keep_backup(path, "before-write", bytes);
    if (!target) return std::unexpected(other_error("could not keep a copy before the write: " + target.error()));
    log::warn(log::kApp, "Kept {} as {} before a write that lets go of what a person added to it", shown(path),
              shown(*target));
    return DroppedAdditions{*target, std::move(lines)};
}

// Rewrites our sheets into the file whose bytes are `bytes` (empty: a new workbook); its other
// sheets and members stay as they are. A file that is no readable ODS is an error and stays as it
// is, unless `replace_target` is given: then it is replaced, as whoever chose the path asked,
// with a warning under that target; only a damaged workbook is moved aside first, as it may hold
// a project worth rescuing. `dropped`, when given, gets what the write let go of a person's
// additions.
std::expected<void, IoError> rewrite(const std::filesystem::path& path, std::expected<std::string, LoadFailure> bytes,
                                     const std::vector<ods::NewSheet>& sheets,
                                     std::optional<std::string_view> replace_target,
                                     FileFingerprint* stored_as = nullptr,
                                     std::optional<DroppedAdditions>* dropped = nullptr) {
    if (auto held = held_workbook_cause(path)) return std::unexpected(held_error(path, *held));
    std::optional<DroppedAdditions> let_go;
    std::optional<LoadFailure> unreadable;
    std::expected<std::string, ods::RewriteError> written;
    ods::RewriteReport report;
    if (!bytes) {
        // A file that cannot be opened is an error: its content could not be kept.
        if (!bytes.error().unreadable && bytes.error().error.kind != IoError::Kind::NotFound)
            return std::unexpected(bytes.error().error);
        if (bytes.error().unreadable)
            unreadable = bytes.error();
        else
            written = ods::rewrite_workbook({}, sheets);
    } else {
        written = ods::rewrite_workbook(*bytes, sheets, &report);
        if (written && !report.lines.empty()) {
            auto kept = keep_before_dropping(path, *bytes, std::move(report.lines));
            if (!kept) return std::unexpected(kept.error());
            let_go = std::move(*kept);
        }
        if (!written && written.error().unreadable)
            unreadable = LoadFailure{true, named_as_workbook(path) || starts_as_container(*bytes),
                                     other_error(written.error().message)};
    }
    if (unreadable) {
        if (!replace_target) return std::unexpected(unreadable->error);
        log::warn(*replace_target, "Existing file at {} is not a readable ODS ({}); starting a fresh workbook",
                  shown(path), log::escape_control(unreadable->error.message));
        // A read-only file is left where it is; the write that follows would be refused anyway.
        if (auto allowed = platform::check_replaceable(path); !allowed)
            return std::unexpected(IoError{IoError::Kind::PermissionDenied, std::move(allowed.error())});
        if (unreadable->damaged_workbook)
            if (auto moved = move_unreadable(path); !moved) return std::unexpected(moved.error());
        written = ods::rewrite_workbook({}, sheets);
    }
    if (!written) return std::unexpected(other_error(written.error().message));
    auto stored = store(path, *written, stored_as);
    if (stored && dropped) *dropped = std::move(let_go);
    return stored;
}

std::expected<void, IoError> rewrite(const std::filesystem::path& path, const std::vector<ods::NewSheet>& sheets,
                                     std::optional<std::string_view> replace_target,
                                     FileFingerprint* stored_as = nullptr,
                                     std::optional<DroppedAdditions>* dropped = nullptr) {
    return rewrite(path, load_bytes(path), sheets, replace_target, stored_as, dropped);
}

// One of our sheets, with the column that identifies its rows.
ods::NewSheet our_sheet(std::string name, std::function<ods::Sheet()> make) {
    std::optional<std::size_t> key;
    if (ods::same_sheet_name(name, "cuelist"))
        key = 5;  // Id
    else if (ods::same_sheet_name(name, "setlist") || ods::same_sheet_name(name, "meta") ||
             ods::same_sheet_name(name, "scripts"))
        key = 0;  // Track, Key, CueId
    return ods::NewSheet{std::move(name), std::move(make), key};
}

}  // namespace

ods::NewSheet made_sheet(ods::Sheet sheet) {
    auto held = std::make_shared<ods::Sheet>(std::move(sheet));
    std::string name = held->name;
    return our_sheet(std::move(name), [held] { return std::move(*held); });
}

std::expected<std::filesystem::path, IoError> move_unreadable(const std::filesystem::path& path) {
    std::error_code ec;
    // A linked workbook: the file it points at goes aside, so the link leads to the fresh one.
    std::filesystem::path file = std::filesystem::canonical(path, ec);
    if (ec) file = path;
    auto free = backup_path(path, "unreadable");
    if (!free) return std::unexpected(free.error());
    const std::filesystem::path target = *free;
    std::filesystem::rename(file, target, ec);
    if (ec) return std::unexpected(io_error(ec.value()));
    log::warn(log::kApp, "Moved unreadable workbook {} to {}", shown(file), shown(target));
    prune_backups(path, target);
    return target;
}

namespace {

// A run of one track's cues, as the cue list's rows are made of it: its title and those cues. The
// times are told apart by their bits, as they are written: -0 is no 0 on the sheet.
struct CueRun final : ods::PartIdentity {
    std::shared_ptr<const msg::CueMap> cues;
    msg::CueMap::const_iterator track;
    std::size_t from = 0, to = 0;

    std::span<const CueEntry> run() const { return std::span(track->second).subspan(from, to - from); }
    bool same(const ods::PartIdentity& other) const override {
        const auto* that = dynamic_cast<const CueRun*>(&other);
        if (!that || that->track->first != track->first) return false;
        const auto a = run(), b = that->run();
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CueEntry& x, const CueEntry& y) {
            return x.label == y.label && x.id == y.id && x.beat_sync == y.beat_sync &&
                   std::bit_cast<std::uint64_t>(x.time) == std::bit_cast<std::uint64_t>(y.time) &&
                   std::bit_cast<std::uint64_t>(x.beatgrid) == std::bit_cast<std::uint64_t>(y.beatgrid);
        });
    }
};

void append_cue_row(ods::Sheet& part, const std::string& title, const CueEntry& cue) {
    part.append_row({ods::Cell::text(title), ods::Cell::number(cue.time), ods::Cell::number(cue.beatgrid),
                     ods::Cell::text(cue.label), ods::Cell::boolean(cue.beat_sync),
                     ods::Cell::number(static_cast<double>(cue.id))});
}

void append_cue_header(ods::Sheet& part) {
    part.append_row({ods::Cell::text("Track"), ods::Cell::text("Time"), ods::Cell::text("Beatgrid"),
                     ods::Cell::text("Label"), ods::Cell::text("Beat"), ods::Cell::text("Id")});
}

}  // namespace

ods::NewSheet cuelist_new_sheet(std::shared_ptr<const msg::CueMap> cues) {
    constexpr std::size_t kRowsPerBlock = 1024;
    auto blocks = [cues, track = cues->begin(), index = std::size_t{0},
                   header = true]() mutable -> std::optional<ods::RowBlock> {
        if (header) {
            header = false;
            return ods::RowBlock{nullptr, [](ods::Sheet& part) { append_cue_header(part); }};
        }
        while (track != cues->end() && index >= track->second.size()) ++track, index = 0;
        if (track == cues->end()) return std::nullopt;
        auto run = std::make_shared<CueRun>();
        run->cues = cues;
        run->track = track;
        run->from = index;
        run->to = std::min(index + kRowsPerBlock, track->second.size());
        run->name = fmt::format("{}\x1f{}", track->first, index / kRowsPerBlock);
        index = run->to;
        return ods::RowBlock{run, [run](ods::Sheet& part) {
                                 for (const auto& cue : run->run()) append_cue_row(part, run->track->first, cue);
                             }};
    };
    auto sheet = our_sheet("cuelist", {});
    sheet.blocks = std::move(blocks);
    return sheet;
}

ods::Sheet cuelist_sheet(const std::map<std::string, std::vector<CueEntry>>& cues) {
    ods::Sheet sheet{"cuelist", {}};
    const auto blocks = cuelist_new_sheet(std::make_shared<const msg::CueMap>(cues)).blocks;
    while (auto block = blocks()) block->rows(sheet);
    return sheet;
}

ods::Sheet setlist_sheet(const SetlistManager& setlist, double fps) {
    ods::Sheet sheet{"setlist", {}};
    sheet.append_row({ods::Cell::text("Track"), ods::Cell::text("Timecode")});
    const std::size_t n = std::min(setlist.titles.size(), setlist.times.size());
    for (std::size_t i = 0; i < n; ++i) {
        sheet.append_row(
            {ods::Cell::text(setlist.titles[i]), ods::Cell::text(settings::format_timecode(setlist.times[i], fps))});
        if (const auto it = setlist.renamed.find(setlist.titles[i]); it != setlist.renamed.end())
            sheet.rows.back().origin = ods::RowOrigin{it->second.front(), 0, {it->second.begin() + 1, it->second.end()}};
    }
    return sheet;
}

ods::Sheet meta_sheet(const std::string& name, const MetaRows& other_rows, std::string_view revision) {
    ods::Sheet sheet{"meta", {}};
    sheet.append_row({ods::Cell::text("Key"), ods::Cell::text("Value")});
    sheet.append_row({ods::Cell::text("project_name"), ods::Cell::text(name)});
    if (!revision.empty())
        sheet.append_row({ods::Cell::text(std::string(kRevisionKey)), ods::Cell::text(std::string(revision))});
    for (const auto& [key, value] : other_rows) sheet.append_row({ods::Cell::text(key), ods::Cell::text(value)});
    return sheet;
}

ods::Sheet scripts_sheet(const ScriptMap& scripts) {
    ods::Sheet sheet{"scripts", {}};
    sheet.append_row({ods::Cell::text("CueId"), ods::Cell::text("Script")});
    for (const auto& [id, text] : scripts)
        sheet.append_row({ods::Cell::number(static_cast<double>(id)), ods::Cell::text(text)});
    return sheet;
}

std::mutex& workbook_file_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<void, IoError> save_ods_workbook(const ods::Workbook& workbook, const std::filesystem::path& path) {
    if (auto held = held_workbook_cause(path)) return std::unexpected(held_error(path, *held));
    auto bytes = ods::write_workbook(workbook);
    if (!bytes) return std::unexpected(other_error(bytes.error()));
    return store(path, *bytes);
}

std::expected<ods::Workbook, IoError> read_ods_workbook(const std::filesystem::path& path) {
    auto workbook = load(path);
    if (workbook) return std::move(*workbook);
    if (!workbook.error().unreadable && workbook.error().error.kind == IoError::Kind::NotFound) return ods::Workbook{};
    return std::unexpected(workbook.error().error);
}

// ---------- cuelist ----------

CuelistManager read_cuelist_sheet(const std::filesystem::path& path) {
    static constexpr std::string_view kOnly[] = {"cuelist"};
    const auto workbook = load(path, kOnly);
    return workbook ? cuelist_from_workbook(*workbook) : CuelistManager{};
}

CuelistManager cuelist_from_workbook(const ods::Workbook& workbook) {
    const auto* sheet = workbook.find("cuelist");
    if (!sheet) return {};
    std::vector<LoadedCue> rows;
    const auto columns = columns_of(*sheet, "cuelist");
    const auto& at = columns.at;
    const bool whole = for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t number) {
        LoadedCue cue;
        cue.title = shown_text(row, at[0]);
        if (cue.title.empty()) return;
        cue.cue.time = number_or_zero(row, at[1]);
        cue.cue.beatgrid = number_or_zero(row, at[2]);
        cue.cue.label = shown_text(row, at[3]);
        const auto* flag = cell_of(row, at[4], ods::CellKind::Boolean);
        cue.cue.beat_sync = flag && flag->boolean_value();
        cue.id = id_of(row, at[5]);
        cue.row = number;
        cue.id_text = shown_text(row, at[5]);
        rows.push_back(std::move(cue));
    });
    auto list = build_cuelist(std::move(rows), true);
    // A list past the limits is no more to be written back than one cut short.
    list.cut_on_reading = !whole || list.limit_refusal();
    return list;
}

std::expected<void, IoError> write_cuelist_sheet(const std::map<std::string, std::vector<CueEntry>>& cues,
                                                 const std::filesystem::path& path) {
    std::lock_guard guard(workbook_file_lock());
    // Only a missing file starts a fresh workbook: anything else that exists is left untouched.
    return rewrite(path, {cuelist_new_sheet(std::make_shared<const msg::CueMap>(cues))}, std::nullopt);
}

// ---------- setlist ----------

SetlistManager read_setlist_sheet(const std::filesystem::path& path, double fps) {
    static constexpr std::string_view kOnly[] = {"setlist"};
    const auto workbook = load(path, kOnly);
    return workbook ? setlist_from_workbook(*workbook, fps) : SetlistManager{};
}

namespace {

// The setlist a sheet holds, and the limit the first row not kept passed, if any.
struct ReadSetlist {
    SetlistManager setlist;
    std::optional<std::string> refusal;
};

ReadSetlist read_setlist(const ods::Workbook& workbook, double fps) {
    ReadSetlist read;
    auto& setlist = read.setlist;
    const auto* sheet = workbook.find("setlist");
    if (!sheet) return read;
    {
        // Closed before the setlist leaves: repeated rows make one log line with their count.
        DuplicateTitleNote note(setlist);
        const auto columns = columns_of(*sheet, "setlist");
        const auto& at = columns.at;
        setlist.cut_on_reading = !for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t) {
            std::string title = shown_text(row, at[0]);
            if (title.empty() || read.refusal) return;
            // Rows from one past the limits on are not kept: the sheet is then read cut short.
            if (auto refused = setlist.add_refusal(title)) {
                read.refusal = std::move(refused);
                return;
            }
            const double time = settings::parse_timecode_text(shown_text(row, at[1]), fps).value_or(0.0);
            setlist.add_track(std::move(title), time);
        });
    }
    return read;
}

}  // namespace

SetlistManager setlist_from_workbook(const ods::Workbook& workbook, double fps) {
    auto read = read_setlist(workbook, fps);
    if (read.refusal) read.setlist.cut_on_reading = true;
    return std::move(read.setlist);
}

std::expected<void, IoError> write_setlist_sheet(const SetlistManager& setlist, const std::filesystem::path& path,
                                                 double fps) {
    std::lock_guard guard(workbook_file_lock());
    return rewrite(path, {our_sheet("setlist", [&] { return setlist_sheet(setlist, fps); })}, kSetlistTarget);
}

// ---------- meta ----------

std::shared_ptr<ProjectMeta> read_meta_sheet(const std::filesystem::path& path) {
    auto meta = std::make_shared<ProjectMeta>();
    static constexpr std::string_view kOnly[] = {"meta"};
    if (const auto workbook = load(path, kOnly)) {
        meta->project_name = project_name_from_workbook(*workbook);
        meta->other_rows = other_meta_rows(*workbook);
    }
    return meta;
}

std::string project_name_from_workbook(const ods::Workbook& workbook) {
    std::string name;
    const auto* sheet = workbook.find("meta");
    if (!sheet) return name;
    const auto columns = columns_of(*sheet, "meta");
    const auto& at = columns.at;
    for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t) {
        if (shown_text(row, at[0]) == "project_name") name = shown_text(row, at[1]);
    });
    return name;
}

MetaRows other_meta_rows(const ods::Workbook& workbook) {
    MetaRows rows;
    const auto* sheet = workbook.find("meta");
    if (!sheet) return rows;
    const auto columns = columns_of(*sheet, "meta");
    const auto& at = columns.at;
    for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t) {
        std::string key = shown_text(row, at[0]);
        if (key != "project_name" && key != kRevisionKey) rows.emplace_back(std::move(key), shown_text(row, at[1]));
    });
    return rows;
}

std::string revision_from_workbook(const ods::Workbook& workbook) {
    std::string revision;
    const auto* sheet = workbook.find("meta");
    if (!sheet) return revision;
    const auto columns = columns_of(*sheet, "meta");
    const auto& at = columns.at;
    for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t) {
        if (shown_text(row, at[0]) == kRevisionKey) revision = shown_text(row, at[1]);
    });
    return revision;
}

void write_meta_sheet(const ProjectMeta& meta, const std::filesystem::path& path) {
    std::string name;
    MetaRows other_rows;
    {
        std::shared_lock read(meta.lock);
        name = meta.project_name;
        other_rows = meta.other_rows;
    }
    std::lock_guard guard(workbook_file_lock());
    const auto result = rewrite(path, {made_sheet(meta_sheet(name, other_rows))}, kMetaTarget);
    if (!result)
        log::error(kMetaTarget, "Failed to save metadata to {}: {}", shown(path),
                   log::escape_control(result.error().message));
}

// ---------- scripts ----------

std::expected<ScriptMap, IoError> read_scripts_sheet(const std::filesystem::path& path) {
    static constexpr std::string_view kOnly[] = {"scripts"};
    auto workbook = load(path, kOnly);
    if (workbook) return scripts_from_workbook(*workbook);
    if (!workbook.error().unreadable && workbook.error().error.kind == IoError::Kind::NotFound) return ScriptMap{};
    return std::unexpected(workbook.error().error);
}

ScriptMap scripts_from_workbook(const ods::Workbook& workbook, bool* cut) {
    ScriptMap scripts;
    if (cut) *cut = false;
    const auto* sheet = workbook.find("scripts");
    if (!sheet) return scripts;
    const auto columns = columns_of(*sheet, "scripts");
    const auto& at = columns.at;
    const bool whole = for_each_data_row(*sheet, columns, [&](const ods::Row& row, std::uint32_t) {
        std::string text = shown_text(row, at[1]);
        if (text.empty()) return;
        scripts[id_of(row, at[0]).value_or(0)] = std::move(text);
    });
    if (cut) *cut = !whole;
    return scripts;
}

std::expected<void, IoError> write_scripts_sheet(const std::filesystem::path& path, const ScriptMap& scripts) {
    std::lock_guard guard(workbook_file_lock());
    return rewrite(path, {our_sheet("scripts", [&] { return scripts_sheet(scripts); })}, std::nullopt);
}

std::expected<void, IoError> update_scripts_sheet(const std::filesystem::path& path,
                                                  const std::function<bool(ScriptMap&)>& edit) {
    std::lock_guard guard(workbook_file_lock());
    // One read of the file for both the sheet and the rewrite.
    auto bytes = load_bytes(path);
    ScriptMap scripts;
    if (bytes) {
        static constexpr std::string_view kOnly[] = {"scripts"};
        auto workbook = ods::read_workbook(*bytes, kOnly);
        if (!workbook) return std::unexpected(other_error(workbook.error()));
        if (auto refused = header_refusal(*workbook)) return std::unexpected(other_error(std::move(*refused)));
        bool cut = false;
        scripts = scripts_from_workbook(*workbook, &cut);
        if (cut) return std::unexpected(other_error("the scripts sheet holds more rows than can be read"));
    } else if (bytes.error().unreadable || bytes.error().error.kind != IoError::Kind::NotFound) {
        return std::unexpected(bytes.error().error);
    }
    if (!edit(scripts)) return {};
    return rewrite(path, std::move(bytes), {our_sheet("scripts", [&] { return scripts_sheet(scripts); })},
                   std::nullopt);
}

}  // namespace nv::project

namespace nv::project {

std::expected<ods::Workbook, IoError> load_ods_workbook(const std::filesystem::path& path,
                                                        std::span<const std::string_view> only) {
    auto workbook = load(path, only);
    if (!workbook) return std::unexpected(workbook.error().error);
    return std::move(*workbook);
}

std::expected<void, IoError> write_sheets(const std::filesystem::path& path, std::vector<ods::Sheet> sheets,
                                          std::string_view log_target, FileFingerprint* written) {
    std::vector<ods::NewSheet> made_sheets;
    for (auto& sheet : sheets) made_sheets.push_back(made_sheet(std::move(sheet)));
    return write_sheets(path, std::move(made_sheets), log_target, written);
}

std::expected<void, IoError> write_sheets(const std::filesystem::path& path, std::vector<ods::NewSheet> sheets,
                                          std::string_view log_target, FileFingerprint* written) {
    std::lock_guard guard(workbook_file_lock());
    return rewrite(path, sheets, log_target, written);
}

std::expected<RewrittenWorkbook, IoError> rewritten_workbook(const std::filesystem::path& path, std::string_view bytes,
                                                             const std::vector<ods::NewSheet>& new_sheets,
                                                             const SheetOrigins& origins) {
    if (auto held = held_workbook_cause(path)) return std::unexpected(held_error(path, *held));
    const auto sheets = with_origins(new_sheets, origins);
    ods::RewriteReport report;
    auto written = ods::rewrite_workbook(bytes, sheets, &report);
    if (!written) return std::unexpected(other_error(written.error().message));
    RewrittenWorkbook out{std::move(*written), std::nullopt};
    if (!report.lines.empty()) {
        auto kept = keep_before_dropping(path, bytes, std::move(report.lines));
        if (!kept) return std::unexpected(kept.error());
        out.dropped = std::move(*kept);
    }
    return out;
}

std::expected<void, IoError> write_project_sheets(const std::filesystem::path& path, const ProjectSheets& project,
                                                  FileFingerprint* written, std::optional<DroppedAdditions>* dropped) {
    // Each sheet is made as it is written, and the largest (the cues) a part at a time.
    std::vector<ods::NewSheet> sheets;
    sheets.push_back(cuelist_new_sheet(std::make_shared<const msg::CueMap>(project.cues)));
    sheets.push_back(our_sheet("setlist", [&] { return setlist_sheet(project.setlist, project.fps); }));
    sheets.push_back(our_sheet("meta", [&] { return meta_sheet(project.project_name, project.meta_rows); }));
    if (project.scripts) sheets.push_back(our_sheet("scripts", [&] { return scripts_sheet(*project.scripts); }));
    std::lock_guard guard(workbook_file_lock());
    return rewrite(path, sheets, log::kApp, written, dropped);
}

std::optional<std::string> unwritable_sheet_text(std::string_view sheet, bool cut,
                                                 const std::optional<std::string>& refusal) {
    if (refusal) return fmt::format("the \"{}\" sheet could not be written back: {}", sheet, *refusal);
    if (cut) return fmt::format("the \"{}\" sheet holds more than the {} rows a project holds", sheet, kMaxDataRows);
    return std::nullopt;
}

void fit_to_room(CuelistManager& cuelist, SetlistManager& setlist, std::uint64_t content_bytes) {
    const std::uint64_t cues = cuelist.written_bytes();
    const std::uint64_t titles = setlist.written_bytes();
    const std::uint64_t cues_open = ods::kMaxCuelistSheetBytes - std::min(cues, ods::kMaxCuelistSheetBytes);
    const std::uint64_t titles_open = ods::kMaxSetlistSheetBytes - std::min(titles, ods::kMaxSetlistSheetBytes);
    const std::uint64_t room = ods::kMaxContentBytes - std::min(content_bytes, ods::kMaxContentBytes);
    if (cues_open + titles_open <= room) return;
    // Shared by what each may still take; the product stays far below 2^64 (both under 2^28).
    cuelist.byte_budget = cues + room * cues_open / (cues_open + titles_open);
    setlist.byte_budget = titles + room * titles_open / (cues_open + titles_open);
}

namespace {

// A first row that names none of our columns is read by position only when it reads as a data row
// of ours, as files written before headers were read hold them: a cue with its time a number, a
// script with its CueId a number. Anything else (a header of other names, a title row above the
// header) would be read into the wrong fields.
bool reads_as_data_row(std::string_view name, const ods::Sheet& sheet) {
    if (sheet.rows.empty()) return true;
    const auto& row = sheet.rows.front().row;
    if (!row.has_content()) return true;
    if (ods::same_sheet_name(name, "cuelist")) return cell_of(row, 1, ods::CellKind::Number) != nullptr;
    if (ods::same_sheet_name(name, "scripts")) return cell_of(row, 0, ods::CellKind::Number) != nullptr;
    // A setlist row may hold a title alone, as a title row does: by position it stays a track.
    return true;
}

}  // namespace

std::optional<std::string> header_refusal(const ods::Workbook& workbook) {
    for (const std::string_view name : {"cuelist", "setlist", "meta", "scripts"}) {
        const auto* sheet = workbook.find(name);
        if (!sheet) continue;
        auto found = ods::find_columns(name, first_row_of(*sheet));
        if (!found) return std::move(found.error());
        if (!found->header && !reads_as_data_row(name, *sheet)) {
            std::string names;
            for (const auto column : ods::our_columns(name))
                names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", column);
            return fmt::format("the first row of the \"{}\" sheet names none of its columns ({}) and is no row of "
                               "ours: the program reads its columns by their header names",
                               name, names);
        }
    }
    return std::nullopt;
}

StoredProject read_project_bytes(std::string_view bytes, double fps) {
    StoredProject project;
    project.meta = std::make_shared<ProjectMeta>();
    static constexpr std::string_view kOnly[] = {"setlist", "cuelist", "meta", "scripts"};
    const auto workbook = ods::read_workbook(bytes, kOnly);
    if (!workbook) {
        project.unreadable = workbook.error();
        return project;
    }
    const std::uint64_t content_bytes = content_size(bytes);
    // A sheet whose columns cannot all be told by its header would be read into the wrong fields.
    if (auto refused = header_refusal(*workbook)) {
        project.unreadable = std::move(*refused);
        return project;
    }
    auto [setlist, setlist_refusal] = read_setlist(*workbook, fps);
    auto cuelist = cuelist_from_workbook(*workbook);
    // A sheet that could not be written back whole is held with the file, never read in part
    // and saved over.
    if (auto held = unwritable_sheet_text("cuelist", cuelist.cut_on_reading, cuelist.limit_refusal())) {
        project.unreadable = std::move(*held);
        return project;
    }
    if (auto held = unwritable_sheet_text("setlist", setlist.cut_on_reading,
                                          setlist_refusal ? setlist_refusal : setlist.limit_refusal())) {
        project.unreadable = std::move(*held);
        return project;
    }
    bool scripts_cut = false;
    project.scripts = scripts_from_workbook(*workbook, &scripts_cut);
    if (scripts_cut) {
        project.unreadable = "the \"scripts\" sheet holds more rows than can be read";
        return project;
    }
    // The file as read can be written back; what the lists may grow by is what it leaves room for.
    fit_to_room(cuelist, setlist, content_bytes);
    // What a person added to a row renumbered here follows it at the first write.
    for (auto& [id, origin] : cuelist.renumbered) project.cue_origins.emplace(fmt::format("{}", id), std::move(origin));
    cuelist.renumbered.clear();
    project.meta->project_name = project_name_from_workbook(*workbook);
    project.meta->other_rows = other_meta_rows(*workbook);
    project.revision = revision_from_workbook(*workbook);
    project.setlist = std::move(setlist);
    project.cuelist = std::move(cuelist);
    return project;
}

StoredProject read_project(const std::filesystem::path& path, double fps) {
    auto bytes = load_bytes(path);
    if (!bytes) {
        StoredProject project;
        project.meta = std::make_shared<ProjectMeta>();
        const auto& failure = bytes.error();
        if (failure.unreadable || failure.error.kind != IoError::Kind::NotFound)
            project.unreadable = failure.error.message;
        return project;
    }
    return read_project_bytes(*bytes, fps);
}

}  // namespace nv::project
