// What noticing and merging a save made elsewhere adds to the autosave and the start, at 1,000,
// 20,000 and 100,000 cues (one setlist row per ten cues):
//   look          the check before every write when nobody else saved (two stats)
//   noted         after every write: the lists kept as the base, with the file as the write made it
//   merge         a person's save (one label changed): the file read, digested, parsed and merged
//   read/tracked  the start's read, plain and with what the merge remembers (the scripts sheet)
//   lists         the three-way merge of the lists alone (the cues' part runs outside their lock)
//
// Figures on the development machine (RelWithDebInfo, a shared 15-core machine, load ~30):
//                 1,000 cues   20,000 cues   100,000 cues
//   look          10 us        10 us         10 us
//   noted         0.09 ms      1.7 ms        17 ms
//   merge         6.4 ms       126 ms        1.77 s
//   read          18 ms        290 ms        1.45 s
//   tracked       24 ms        670 ms        2.55 s
//   lists         0.28 ms      7.0 ms        56 ms
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "project/workbook.h"
#include "project/document/live_workbook.h"
#include "project/workbook_sync.h"

using namespace nv::project;
namespace fs = std::filesystem;

namespace {

fs::path scratch(int cues) {
    const fs::path dir = fs::temp_directory_path() / "nv-workbook-merge-bench";
    fs::create_directories(dir);
    return dir / fmt::format("project-{}.ods", cues);
}

ProjectSheets project_with(int cues) {
    ProjectSheets project;
    project.project_name = "Bench show";
    for (int i = 0; i < cues; ++i)
        project.cues[fmt::format("Track {:06d} - Extended Mx", i / 10)].push_back(
            CueEntry{fmt::format("Cue {:06d} - build-up", i), i * 0.25, i * 0.5, static_cast<std::uint32_t>(i), false});
    for (const auto& [title, list] : project.cues)
        project.setlist.add_track(title, 60.0 * project.setlist.titles.size());
    return project;
}

WorkbookLists lists_of(const ProjectSheets& p) {
    return WorkbookLists{p.cues, p.setlist.titles, p.setlist.times, p.project_name, p.meta_rows};
}

// The program's lists, read from a file it wrote.
struct Running {
    fs::path path;
    ProjectSheets written;
    FileFingerprint file;
    SharedCuelist cuelist;
    SharedSetlist setlist;
    std::shared_ptr<ProjectMeta> meta;
    std::unique_ptr<LiveWorkbook> workbook;

    explicit Running(int cues) : path(scratch(cues)), written(project_with(cues)) {
        (void)write_project_sheets(path, written, &file);
        workbook = std::make_unique<LiveWorkbook>(path, 30.0);
        auto stored = workbook->open();
        cuelist.manager = std::move(stored.cuelist);
        setlist.manager = std::move(stored.setlist);
        meta = std::move(stored.meta);
    }
    SharedLists lists() { return {&cuelist, &setlist, meta.get(), 30.0}; }
};

void BM_Look(benchmark::State& state) {
    Running running(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(running.workbook->outside_change());
}

void BM_Merge(benchmark::State& state) {
    Running running(static_cast<int>(state.range(0)));
    const fs::path theirs = running.path.string() + ".theirs";
    for (auto _ : state) {
        state.PauseTiming();
        auto person = running.written;
        person.cues.begin()->second.front().label = fmt::format("person {}", state.iterations());
        (void)write_project_sheets(theirs, person);
        fs::rename(theirs, running.path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(running.workbook->save(running.lists(), false));
    }
}

// The start's read, plain and as the merge remembers it.
void BM_Read(benchmark::State& state) {
    Running running(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(read_project(running.path, 30.0));
}

void BM_TrackedRead(benchmark::State& state) {
    Running running(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LiveWorkbook(running.path, 30.0).open());
}

void BM_Lists(benchmark::State& state) {
    const auto base = lists_of(project_with(static_cast<int>(state.range(0))));
    auto ours = base, theirs = base;
    ours.cues.begin()->second.push_back(CueEntry{"recorded", 1e6, 0, 0xFFFFFF00u, false});
    theirs.cues.begin()->second.front().label = "person";
    for (auto _ : state) benchmark::DoNotOptimize(merge_workbook(base, ours, theirs, 0.01));
}

}  // namespace

BENCHMARK(BM_Look)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Merge)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrackedRead)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lists)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
