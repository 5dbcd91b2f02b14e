// The project's save thread during a show, from the program's start: a project of 1,000, 10,000 or
// 100,000 cues (the show ends at that size) with a person's Notes column on every cue row, as they
// leave it after typing a note beside each cue in LibreOffice; one cue added in each 2 s of the
// show at a moment of its own (so two may come close together), as MCP add_cue or OSC record_cue
// adds it (under the list's write lock, then published). The program is started on the file
// before the timed writes and again before the show: nothing an earlier process knew of the file
// is remembered. Reported per size:
//   open_ms         the start's read of the file (and what it learns of it for the writes)
//   first_write_ms  the first write after a start
//   write_ms        the write after it, as every later write is
//   lag_first_ms    from the show's first add, the first after a start, until a version of
//                   project.ods that holds the cue is in place (looked at in the file itself)
//   lag_max_ms      the longest such time over the show
//   lag_per_write   lag_max_ms / write_ms: within about 2 while changes come less often than a
//                   write every five writes' time (the rest of a write in flight, then its own);
//                   at 1,000 a write is shorter than a busy machine's scheduling delays
//   save_cores      the "project save" thread's CPU over the show, in cores (at most 0.2)
//   peak_rss_mb     the process's peak resident memory (VmHWM)
//   writes_read     the show's writes that read the file first
// NV_SAVE_BENCH_CHANGES sets the number of changes per size (default 10).
//
// Figures on a 2.0 GHz development machine (RelWithDebInfo, 15 cores, load 15-20 from others),
// Notes on every row, ranges over three runs:
//   cues      write_ms  first_write_ms  lag_max_ms  lag_mean_ms  save_cores   peak_rss_mb  open_ms
//   1,000     7-20      8-24            36-136      12-26        0.010-0.011  23-25        51-70
//   10,000    11-27     13-27           22-58       16-30        0.011-0.013  66-86        300-690
//   100,000   152-437   136-347         234-295     168-206      0.090-0.106  489-565      4,790-6,910
// writes_read 0 in every run. A write copies the blocks of rows it wrote before, as it deflated
// them then, and the start learns its own file from its read (most of open_ms at 100,000: the
// read, then a rewrite of the file made without writing it). Before (every block with a person's
// Notes made and deflated again, the first write after a start reading the file, seven writes'
// CPU between writes): at 100,000 a write 892-1,065 ms, the first after a start 1,680-1,983 ms,
// a change on disk up to 17.5-19.4 s late, 0.13-0.14 of a core, 594-598 MB peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>

#include "app/project_autosave.h"
#include "app/save_all.h"
#include "platform/files.h"
#include "platform/process.h"
#include "project/ods.h"
#include "project/ods_archive.h"
#include "project/ods_rewrite_memo.h"
#include "thread_stats.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path scratch_dir() {
    const auto dir =
        fs::temp_directory_path() / ("nv-project-save-bench-" + std::to_string(nv::platform::process_id()));
    fs::create_directories(dir);
    return dir;
}

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string label_of(int i) { return "change " + std::to_string(i); }

// A cue as MCP add_cue or OSC record_cue adds it, with a label of its own.
void add_cue(nv::project::SharedCuelist& cuelist, int i) {
    std::unique_lock lock(cuelist.lock);
    const std::string title = "Track " + std::to_string(i % 200);
    const auto id = cuelist.manager.add_cue(title, 1.0 + i * 0.5, 0.0);
    (void)cuelist.manager.set_cue_label(title, id, label_of(i));
    cuelist.publish();
}

// The file in place now: its inode, and whether its content.xml holds `text` (read through the
// descriptor opened, so the version looked at is the one whose inode is returned).
struct OnDisk {
    ino_t inode = 0;
    bool holds = false;
    std::chrono::steady_clock::time_point at;  // when it was in place
};
OnDisk look_at(const fs::path& path, std::string_view text, ino_t known) {
    OnDisk seen;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    seen.at = std::chrono::steady_clock::now();
    if (fd < 0) return seen;
    struct stat st {};
    if (::fstat(fd, &st) == 0) seen.inode = st.st_ino;
    if (seen.inode != known) {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (auto archive = nv::project::ods::open_archive(bytes)) {
            // Searched as it is inflated, a piece and the end of the one before.
            std::string tail;
            (void)nv::project::ods::content_of(archive->get())([&](std::string_view piece) {
                tail += piece;
                if (tail.find(text) != std::string::npos) seen.holds = true;
                tail.erase(0, tail.size() > text.size() ? tail.size() - text.size() : 0);
                return !seen.holds;
            });
        }
    }
    ::close(fd);
    return seen;
}

// The workbook as a person leaves it after typing a note beside every cue in LibreOffice: a
// Notes column of their own in the cue list.
void add_notes(const fs::path& path) {
    auto bytes = nv::platform::read_file(path, 512ull << 20);
    if (!bytes) return;
    auto workbook = nv::project::ods::read_workbook(*bytes);
    if (!workbook) return;
    for (auto& sheet : workbook->sheets) {
        if (sheet.name != "cuelist") continue;
        for (std::size_t i = 0; i < sheet.rows.size(); ++i)
            sheet.rows[i].row.cells.push_back(
                nv::project::ods::CellRun{nv::project::ods::Cell::text(i ? "note " + std::to_string(i) : "Notes")});
    }
    if (auto written = nv::project::ods::write_workbook(*workbook))
        (void)nv::platform::write_file_replacing(path, *written, 0644);
}

// The program started on the file: nothing of an earlier process is remembered.
std::shared_ptr<nv::project::LiveWorkbook> started(const fs::path& path) {
    nv::project::ods::forget_rewrites();
    auto workbook = std::make_shared<nv::project::LiveWorkbook>(path, 30.0);
    (void)workbook->open();
    return workbook;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ShowSaves(benchmark::State& state) {
    const char* env = std::getenv("NV_SAVE_BENCH_CHANGES");
    const int changes = env ? std::atoi(env) : 10;
    // The show ends at the size named: a list holds at most 100,000 cues.
    const int cues = static_cast<int>(state.range(0)) - changes - 2;
    const auto dir = scratch_dir();
    nv::app::ExitSaves lists;
    lists.deck = std::make_shared<nv::deck::SharedDeckState>();
    lists.setlist = std::make_shared<nv::project::SharedSetlist>();
    lists.cuelist = std::make_shared<nv::project::SharedCuelist>();
    lists.project_meta = std::make_shared<nv::project::ProjectMeta>();
    lists.project_path = dir / "project.ods";
    {
        std::unique_lock lock(lists.cuelist->lock);
        for (int i = 0; i < cues; ++i) lists.cuelist->manager.add_cue("Track " + std::to_string(i % 200), 1.0 + i * 0.5, 0);
        lists.cuelist->publish();
    }
    for (int i = 0; i < 200; ++i) lists.setlist->manager.add_track("Track " + std::to_string(i), i * 240.0);
    (void)nv::app::save_project_workbook(lists);
    add_notes(lists.project_path);
    auto t0 = std::chrono::steady_clock::now();
    lists.workbook = started(lists.project_path);
    const double open_ms = ms_since(t0);
    int next_cue = cues;
    const auto timed_write = [&] {
        add_cue(*lists.cuelist, next_cue++);
        const auto t0 = std::chrono::steady_clock::now();
        (void)nv::app::save_project_workbook(lists);
        return ms_since(t0);
    };
    // The first write after a start, then the one after it, as every later write is.
    const double first_write_ms = timed_write();
    const double write_ms = timed_write();

    std::mt19937 random(20261230);
    for (auto _ : state) {
        // The show starts with the program: its first writes are measured too.
        lists.workbook = started(lists.project_path);
        const std::size_t recalled_before = nv::project::ods::rewrites_recalled().rewrites;
        auto autosave = nv::app::ProjectAutosave::start(lists);
        std::this_thread::sleep_for(300ms);
        const double cpu_before = nv::bench::thread_cpu_seconds("project save");
        const auto show_start = std::chrono::steady_clock::now();
        double lag_max = 0, lag_sum = 0, lag_first = 0;
        int seen = 0;
        ino_t inode = look_at(lists.project_path, {}, 0).inode;
        for (int c = 0; c < changes; ++c) {
            // At a moment of its own in each 2 s of the show: two may come close together.
            const auto at = show_start + c * 2s + std::chrono::milliseconds(random() % 2000);
            std::this_thread::sleep_until(at);
            const int cue = next_cue++;
            const auto added = std::chrono::steady_clock::now();
            add_cue(*lists.cuelist, cue);
            // Until a version of the file that holds the change is in place: timed from when that
            // version was first seen there.
            double lag = -1;
            while (ms_since(added) < 120'000) {
                const OnDisk disk = look_at(lists.project_path, label_of(cue), inode);
                if (disk.inode != inode) {
                    inode = disk.inode;
                    if (disk.holds) {
                        lag = std::chrono::duration<double, std::milli>(disk.at - added).count();
                        break;
                    }
                }
                std::this_thread::sleep_for(2ms);
            }
            if (lag < 0) lag = ms_since(added);
            lag_max = std::max(lag_max, lag);
            if (c == 0) lag_first = lag;
            lag_sum += lag;
            ++seen;
        }
        std::this_thread::sleep_until(show_start + changes * 2s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - show_start).count();
        const double cpu = nv::bench::thread_cpu_seconds("project save") - cpu_before;
        const std::uint64_t writes = autosave.writes();
        autosave.stop();
        state.counters["writes_read"] =
            static_cast<double>(writes) - static_cast<double>(nv::project::ods::rewrites_recalled().rewrites - recalled_before);
        state.counters["open_ms"] = open_ms;
        state.counters["write_ms"] = write_ms;
        state.counters["first_write_ms"] = first_write_ms;
        state.counters["lag_max_ms"] = lag_max;
        state.counters["lag_first_ms"] = lag_first;
        state.counters["lag_mean_ms"] = seen ? lag_sum / seen : 0;
        state.counters["lag_per_write"] = lag_max / write_ms;
        state.counters["save_cores"] = cpu / wall;
        state.counters["peak_rss_mb"] = peak_rss_mb();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ShowSaves)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
