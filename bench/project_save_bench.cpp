// The project's save thread during a show: a project of 1,000, 10,000, 20,000 or 100,000 cues, one
// cue added every 2 s as MCP add_cue or OSC record_cue adds it (under the list's write lock, then
// published). Reported per size:
//   write_ms       one write of the workbook alone, of the file as the program wrote it (timed
//                  before the show starts)
//   read_write_ms  one write that reads the file first, as after a save made elsewhere
//   lag_max_ms     the longest time from an add until project.ods is replaced
//   lag_per_write  lag_max_ms / write_ms: at most about 1 + 4.5 + 1 when a change lands while a
//                  write is in flight (its rest, the spacing after it, then the write with it)
//   save_cores     the "project save" thread's CPU over the show, in cores (at most 0.2)
//   peak_rss_mb    the process's peak resident memory (VmHWM)
//   writes_read    the show's writes that read the file first (none but after a save elsewhere)
// NV_SAVE_BENCH_CHANGES sets the number of changes per size (default 10).
//
// Figures on a 2.0 GHz development machine (RelWithDebInfo, 15 cores, others busy):
//   cues      write_ms  read_write_ms  lag_max_ms  lag_per_write  save_cores  peak_rss_mb
//   1,000     7.5       38             8.8         1.2            0.006       21
//   10,000    34        323            47          1.4            0.022       62
//   20,000    64        652            94          1.5            0.039       106
//   100,000   322       3,408          346         1.1            0.166       221
// (a disk busy with others' writes stalls the flush of a write now and then: a lag of a few
// hundred milliseconds at any size). Before the write kept what it knew of its own file (every
// write read it again and made every row anew) and before the rewrite's content.xml was deflated
// at level 1: 44 / 399 / 704 / 3,600 ms a write, lag 0.15 / 2.55 / 4.30 / 21.8 s, 0.19-0.2 of a
// core from 10,000 cues on, 409 MB peak at 100,000.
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
#include "platform/process.h"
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

void BM_ShowSaves(benchmark::State& state) {
    const int cues = static_cast<int>(state.range(0));
    const char* env = std::getenv("NV_SAVE_BENCH_CHANGES");
    const int changes = env ? std::atoi(env) : 10;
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
    const auto timed_write = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        (void)nv::app::save_project_workbook(lists);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    // A write that reads the file (as after a save made elsewhere), then one of the file as the
    // program wrote it, as every write of the show is.
    nv::project::ods::forget_rewrites();
    const double read_write_ms = timed_write();
    const double write_ms = timed_write();

    for (auto _ : state) {
        const std::size_t recalled_before = nv::project::ods::rewrites_recalled().rewrites;
        auto autosave = nv::app::ProjectAutosave::start(lists);
        std::this_thread::sleep_for(300ms);
        const double cpu_before = thread_cpu_s("project save");
        const auto show_start = std::chrono::steady_clock::now();
        double lag_max = 0, lag_sum = 0;
        int seen = 0;
        for (int c = 0; c < changes; ++c) {
            const auto next = show_start + c * 2s;
            std::this_thread::sleep_until(next);
            const ino_t before = inode_of(lists.project_path);
            const auto added = std::chrono::steady_clock::now();
            add_cue(*lists.cuelist, cues + c);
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
        state.counters["lag_mean_ms"] = seen ? lag_sum / seen : 0;
        state.counters["lag_per_write"] = lag_max / write_ms;
        state.counters["save_cores"] = cpu / wall;
        state.counters["peak_rss_mb"] = peak_rss_mb();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ShowSaves)->Arg(1'000)->Arg(10'000)->Arg(20'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
