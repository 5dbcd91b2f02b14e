// Cue recording and setlist adds at flood size, setlist lookup, workbook rewrite and reading a LibreOffice workbook
// with a million repeated rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "project/cuelist.h"
#include "project/setlist.h"
#include "project/workbook.h"

using namespace nv::project;
namespace fs = std::filesystem;

namespace {

std::string random_title(std::mt19937& rng, std::size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789()-";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s.push_back(alphabet[pick(rng)]);
    return s;
}

fs::path scratch_dir() {
    const auto dir = fs::temp_directory_path() / ("nv-project-bench-" + std::to_string(nv::platform::process_id()));
    fs::create_directories(dir);
    return dir;
}

// OSC record_cue at flood rate: every cue on one title, times mostly ascending as a deck plays.
void BM_RecordCueOneTitle(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CuelistManager cues;
        for (int i = 0; i < n; ++i) cues.add_cue("Track", (i % 1000 == 999) ? i * 0.01 - 5.0 : i * 0.01, 0);
        benchmark::DoNotOptimize(cues.next_id);
    }
    state.counters["adds_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordCueOneTitle)->Arg(20'000)->Arg(80'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same with the snapshot published after each add, as the record-cue handler does.
void BM_RecordCuePublishEach(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SharedCuelist shared;
        for (int i = 0; i < n; ++i) {
            shared.manager.add_cue("Track", i * 0.01, 0);
            shared.publish();
        }
    }
}
BENCHMARK(BM_RecordCuePublishEach)->Arg(5'000)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Setlist start-up: every row of a large sheet goes through add_track's duplicate check.
void BM_SetlistAddTrack(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<std::string> titles;
    for (int i = 0; i < n; ++i) titles.push_back("Artist " + std::to_string(i % 977) + " - Title " + std::to_string(i));
    for (auto _ : state) {
        SetlistManager setlist;
        for (int i = 0; i < n; ++i) setlist.add_track(titles[static_cast<std::size_t>(i)], i);
        benchmark::DoNotOptimize(setlist.titles.size());
    }
}
BENCHMARK(BM_SetlistAddTrack)->Arg(50'000)->Arg(200'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Worst case: fuzzy on and no entry matches, so every entry is compared in full.
void BM_TimeForTitle200x80(benchmark::State& state) {
    std::mt19937 rng(42);
    SetlistManager setlist;
    for (int i = 0; i < 200; ++i) setlist.add_track(random_title(rng, 80), i);
    const std::string wanted = random_title(rng, 80);
    for (auto _ : state) benchmark::DoNotOptimize(setlist.time_for_title(wanted));
}
BENCHMARK(BM_TimeForTitle200x80)->Unit(benchmark::kMicrosecond);

void BM_RewriteWorkbook10kCues1kScripts(benchmark::State& state) {
    const auto dir = scratch_dir();
    const auto path = dir / "project.ods";
    std::mt19937 rng(7);
    CuelistManager cues;
    for (int i = 0; i < 10'000; ++i) cues.add_cue("Track " + std::to_string(i % 500), i * 0.5, i);
    ScriptMap scripts;
    for (std::uint32_t i = 0; i < 1'000; ++i)
        scripts[i] = "function cue()\n    sendOSC(\"/layer/" + std::to_string(i) + "\",  1)\n\t-- " +
                     random_title(rng, 300) + "\nend\n";
    if (!write_scripts_sheet(path, scripts)) state.SkipWithError("setup failed");
    for (auto _ : state) {
        if (!write_cuelist_sheet(cues.cues, path)) state.SkipWithError("write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    fs::remove_all(dir);
}
BENCHMARK(BM_RewriteWorkbook10kCues1kScripts)->Unit(benchmark::kMillisecond);

void BM_ReadLibreOfficeMillionRows(benchmark::State& state) {
    const auto fixture =
        fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/project/libreoffice_saved.ods";
    for (auto _ : state) {
        auto workbook = read_ods_workbook(fixture);
        if (!workbook) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read_cuelist_sheet(fixture));
    }
    state.counters["peak_rss_kib"] = static_cast<double>(nv::platform::process_resource_usage().peak_resident_kib);
}
BENCHMARK(BM_ReadLibreOfficeMillionRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
