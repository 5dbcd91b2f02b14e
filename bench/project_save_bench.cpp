// The project's save thread during a show, from the program's start: a project of 1,000, 10,000 or
// 100,000 cues (the show ends at that size) with a person's Notes column on every cue row, as they
// leave it after typing a note beside each cue in LibreOffice; one cue added every 2 s as MCP
// add_cue or OSC record_cue adds it (under the list's write lock, then published). The program is
// started on the file before the timed writes and again before the show: nothing an earlier
// process knew of the file is remembered. Reported per size:
//   read_write_ms  the first write after a start (it reads the file)
//   write_ms       the write after it, of the file as the program wrote it, as every later write is
//   lag_first_ms   the time from the show's first add, the first after a start, until project.ods
//                  is replaced
//   lag_max_ms     the longest such time over the show
//   lag_per_write  lag_max_ms / write_ms: at most about 1 + 7 + 1 when a change lands while a
//                  write is in flight (its rest, the spacing after it, then the write with it)
//   save_cores     the "project save" thread's CPU over the show, in cores (at most 0.2)
//   peak_rss_mb    the process's peak resident memory (VmHWM)
//   writes_read    the show's writes that read the file first
// NV_SAVE_BENCH_CHANGES sets the number of changes per size (default 10).
//
// Figures on a 2.0 GHz development machine (RelWithDebInfo, 15 cores, others busy), Notes on
// every row:
//   cues      write_ms  read_write_ms  lag_first_ms  lag_max_ms  lag_per_write  save_cores  peak_rss_mb
//   1,000     8.6       25             25            25          2.9            0.010       24
//   10,000    78        242            155           155         2.0            0.044       85
//   100,000   892       1,680          2,621         19,357      21.7           0.131       594
// At 100,000 the first write after a start still reads the file (2.6 s of CPU), and the spacing
// after it (seven times that) holds the second change for 19 s; later changes wait up to a write,
// the spacing of 6.3 s and a write again (lag_mean 7.6 s). Before the rewrite remembered a
// person's additions (every write with Notes read the file again): at 100,000 a change on disk
// 9.1-14.9 s late (median 11.2 s), about 2 s of CPU a write, 589 MB peak. Without Notes, and with
// no start in the show (a write's memo of its own file kept from the timed writes): 7.5 / 34 /
// 322 ms a write at 1,000 / 10,000 / 100,000, lag 8.8 / 47 / 346 ms, 221 MB peak at 100,000.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/project_autosave.h"
#include "app/save_all.h"
#include "platform/files.h"
#include "platform/process.h"
#include "project/ods.h"
#include "project/ods_rewrite_memo.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path scratch_dir() {
    const auto dir =
        fs::temp_directory_path() / ("nv-project-save-bench-" + std::to_string(nv::platform::process_id()));
    fs::create_directories(dir);
    return dir;
}

// CPU seconds of this process's thread named `name` (utime + stime).
double thread_cpu_s(const std::string& name) {
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        const auto close = all.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(all.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        return (utime + stime) / static_cast<double>(ticks);
    }
    return 0;
}

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void add_cue(nv::project::SharedCuelist& cuelist, int i) {
    std::unique_lock lock(cuelist.lock);
    cuelist.manager.add_cue("Track " + std::to_string(i % 200), 1.0 + i * 0.5, 0.0);
    cuelist.publish();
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
    lists.workbook = started(lists.project_path);
    int next_cue = cues;
    const auto timed_write = [&] {
        add_cue(*lists.cuelist, next_cue++);
        const auto t0 = std::chrono::steady_clock::now();
        (void)nv::app::save_project_workbook(lists);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    // The first write after a start, then one of the file as the program wrote it, as every
    // write of the show is.
    const double read_write_ms = timed_write();
    const double write_ms = timed_write();

    for (auto _ : state) {
        // The show starts with the program: its first writes are timed too.
        lists.workbook = started(lists.project_path);
        const std::size_t recalled_before = nv::project::ods::rewrites_recalled().rewrites;
        auto autosave = nv::app::ProjectAutosave::start(lists);
        std::this_thread::sleep_for(300ms);
        const double cpu_before = thread_cpu_s("project save");
        const auto show_start = std::chrono::steady_clock::now();
        double lag_max = 0, lag_sum = 0, lag_first = 0;
        int seen = 0;
        for (int c = 0; c < changes; ++c) {
            const auto next = show_start + c * 2s;
            std::this_thread::sleep_until(next);
            const ino_t before = inode_of(lists.project_path);
            const auto added = std::chrono::steady_clock::now();
            add_cue(*lists.cuelist, next_cue++);
            // The write that holds the change starts after it: a replacement sooner than half a write's
            // length after the add was already in flight without it.
            const auto earliest = added + std::chrono::duration<double, std::milli>(write_ms / 2);
            ino_t last = before;
            for (;;) {
                const ino_t now = inode_of(lists.project_path);
                if (now != last) {
                    last = now;
                    if (std::chrono::steady_clock::now() >= earliest) break;
                }
                if (std::chrono::steady_clock::now() > next + 120s) break;
                std::this_thread::sleep_for(2ms);
            }
            const double lag =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - added).count();
            lag_max = std::max(lag_max, lag);
            if (c == 0) lag_first = lag;
            lag_sum += lag;
            ++seen;
        }
        std::this_thread::sleep_until(show_start + changes * 2s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - show_start).count();
        const double cpu = thread_cpu_s("project save") - cpu_before;
        const std::uint64_t writes = autosave.writes();
        autosave.stop();
        state.counters["writes_read"] =
            static_cast<double>(writes) - static_cast<double>(nv::project::ods::rewrites_recalled().rewrites - recalled_before);
        state.counters["write_ms"] = write_ms;
        state.counters["read_write_ms"] = read_write_ms;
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
