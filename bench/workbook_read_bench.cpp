// Reading the project workbook as the program starts: 100,000 cues (26-character titles,
// 42-character labels) written by the program and re-saved by LibreOffice, which makes content.xml
// larger; a typical project of 500 cues; and the exit save over the re-saved file. Each large case
// runs in a fresh child process, so its seconds and peak resident memory are its own.
//
// The files are made once (LibreOffice takes some seconds over the large one) and kept in
// $NV_WORKBOOK_BENCH_DIR, else <tmp>/nv-workbook-bench. content.xml: 69 MiB as the program
// writes 100,000 cues, 88 MiB as LibreOffice re-saves it.
//
// Figures on the development machine (RelWithDebInfo):
//   reader                          100,000 cues re-saved     500 cues
//   hand-written scanner (before)   0.76 s, 219 MiB peak*     2.7 ms
//   expat, streamed                 2.0 s, 167 MiB peak       9.3 ms
//   (* with its 64 MiB content limit raised so it could read the file at all; it held the whole
//   inflated content.xml.) The rewrite of the re-saved file: 3.5 s, 87 MiB peak (our sheets written
//   a part at a time; 203 MiB when the cue sheet was built whole first).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "project/soffice.h"
#include "project/workbook.h"
#include "testsupport/child_peak.h"

using namespace nv::project;
namespace fs = std::filesystem;

namespace {

fs::path bench_dir() {
    const char* env = std::getenv("NV_WORKBOOK_BENCH_DIR");
    fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "nv-workbook-bench";
    fs::create_directories(dir);
    return dir;
}

// Ten cues a title; the setlist holds every title once.
ProjectSheets project_of(int cues) {
    ProjectSheets project;
    project.project_name = "Bench show";
    for (int i = 0; i < cues; ++i) {
        const std::string title = fmt::format("Track {:06d} - Extended Mx", i / 10);
        const std::string label = fmt::format("Cue {:06d} - build-up before the main drop", i);
        project.cues[title].push_back(CueEntry{label, i * 0.25, i * 0.5, static_cast<std::uint32_t>(i), i % 2 == 0});
    }
    for (const auto& [title, list] : project.cues)
        project.setlist.add_track(title, 60.0 * project.setlist.titles.size());
    project.scripts = ScriptMap{};
    return project;
}

// The program's own file and LibreOffice's re-save of it; empty when either could not be made.
fs::path resaved_workbook(int cues) {
    const auto dir = bench_dir();
    const auto name = fmt::format("project-{}.ods", cues);
    const auto resaved = dir / "resaved" / name;
    if (fs::exists(resaved)) return resaved;
    const auto written = dir / name;
    if (!fs::exists(written) && !write_project_sheets(written, project_of(cues))) return {};
    const auto soffice = nv::test::find_soffice();
    if (soffice.empty() || !nv::test::soffice_convert(soffice, dir / "profile", "ods", dir / "resaved", written))
        return {};
    return fs::exists(resaved) ? resaved : fs::path{};
}

double content_mib(const fs::path& ods) {
    int err = 0;
    zip_t* archive = zip_open(ods.c_str(), ZIP_RDONLY, &err);
    if (!archive) return 0;
    zip_stat_t stat;
    zip_stat_init(&stat);
    const double size = zip_stat(archive, "content.xml", 0, &stat) == 0 ? static_cast<double>(stat.size) : 0;
    zip_discard(archive);
    return size / (1024.0 * 1024.0);
}

int cue_count(const StoredProject& project) {
    std::size_t n = 0;
    for (const auto& [title, list] : project.cuelist.cues) n += list.size();
    return static_cast<int>(n);
}

void report(benchmark::State& state, const fs::path& file, const nv::test::ChildRun& run) {
    state.counters["seconds"] = run.seconds;
    state.counters["peak_mib"] = run.peak_mib;
    state.counters["content_mib"] = content_mib(file);
    state.counters["file_mib"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
}

// What start-up does: one read of the whole project.
void BM_ReadResaved(benchmark::State& state) {
    const int cues = static_cast<int>(state.range(0));
    const auto file = resaved_workbook(cues);
    if (file.empty()) return state.SkipWithError("could not make the re-saved workbook");
    for (auto _ : state) {
        const auto run = nv::test::run_in_child([&] {
            const auto project = read_project(file, 30.0);
            return project.unreadable.empty() && cue_count(project) == cues ? 0 : 1;
        });
        if (!run || run->result != 0) return state.SkipWithError("the workbook did not read back whole");
        report(state, file, *run);
        state.SetIterationTime(run->seconds);
    }
}
BENCHMARK(BM_ReadResaved)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A typical project, read in this process many times.
void BM_ReadTypical(benchmark::State& state) {
    const int cues = static_cast<int>(state.range(0));
    const auto file = resaved_workbook(cues);
    if (file.empty()) return state.SkipWithError("could not make the re-saved workbook");
    for (auto _ : state) {
        const auto project = read_project(file, 30.0);
        if (cue_count(project) != cues) return state.SkipWithError("the workbook did not read back whole");
        benchmark::DoNotOptimize(project.cuelist.cues.size());
    }
    state.counters["content_mib"] = content_mib(file);
}
BENCHMARK(BM_ReadTypical)->Arg(500)->Unit(benchmark::kMillisecond);

// The exit save over LibreOffice's file: our sheets rewritten, everything else copied.
void BM_RewriteResaved(benchmark::State& state) {
    const int cues = static_cast<int>(state.range(0));
    const auto file = resaved_workbook(cues);
    if (file.empty()) return state.SkipWithError("could not make the re-saved workbook");
    const auto project = project_of(cues);
    const auto copy = bench_dir() / "rewrite.ods";
    for (auto _ : state) {
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        const auto run = nv::test::run_in_child([&] { return write_project_sheets(copy, project) ? 0 : 1; });
        if (!run || run->result != 0) return state.SkipWithError("the rewrite failed");
        report(state, copy, *run);
        state.SetIterationTime(run->seconds);
    }
}
BENCHMARK(BM_RewriteResaved)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
