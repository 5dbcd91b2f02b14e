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
//
// The hostile files, read / rewritten (seconds, peak MiB; "refused" where it was), with expat fed
// the archive's 256 KiB pieces as they came and no limits in the parser (before), and with the
// parser gathering for a long token, nesting at most 256 deep and a memory account (after):
//   file                     before: read        rewrite         after: read          rewrite
//   comment of 8 MiB         0.18 s, 24          0.23 s, 25      0.05 s, 17           0.11 s, 18
//   comment of 16 MiB        0.59 s, 47          0.83 s, 48      0.12 s, 34           0.24 s, 35
//   comment of 32 MiB        2.8 s, 95           2.8 s, 95       0.24 s, 66           0.48 s, 67
//   comment of 64 MiB        9.1 s, 159          10.6 s, 159     0.35 s, 66 refused   0.37 s, 66 refused
//   comment of 120 MiB       34.7 s, 159         30.5 s, 159     0.35 s, 66 refused   0.36 s, 66 refused
//   attribute of 120 MiB     54.5 s, 274         57.8 s, 274     0.41 s, 66 refused   0.42 s, 66 refused
//   text of 120 MiB          0.49 s, 2           1.4 s, 123      0.49 s, 2            1.5 s, 123
//   8,000,000 levels         0.001 s, 2 refused  2.7 s, 1101     0.001 s, 2 refused   0.001 s, 2 refused
// The 32 MiB comment against the 8 MiB one: 15 times as long before, 4.2 to 4.5 after (4.0 in
// processor samples; the machine was busy, and the small one's buffers still fit the cache).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "project/ods_rewrite.h"
#include "project/ods_zip.h"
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

// Hostile files: one token of many MiB (a comment, an attribute value), a text node as long, and
// 8,000,000 nested elements (a 55 KB archive). Each is read at start-up and rewritten by the exit
// save, in a child of its own; a refusal is an answer as good as a read, as long as it comes
// quickly and in little memory.
enum class Hostile { Comment, Attribute, Text, Nested };

std::string hostile_content(Hostile kind, std::size_t mib) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">";
    const std::string body =
        "<office:body><office:spreadsheet><table:table table:name=\"setlist\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>Track</text:p></table:table-cell></table:table-row><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>First</text:p></table:table-cell></table:table-row>"
        "</table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    const std::size_t n = mib << 20;
    std::string xml = head;
    xml.reserve(n + 1024);
    switch (kind) {
        case Hostile::Comment:
            xml += "<!--" + std::string(n, 'x') + "-->";
            break;
        case Hostile::Attribute:
            xml += "<x a=\"" + std::string(n, 'x') + "\"/>";
            break;
        case Hostile::Text:
            xml += "<x>" + std::string(n, 'x') + "</x>";
            break;
        case Hostile::Nested: {
            constexpr std::size_t levels = 8'000'000;
            for (std::size_t i = 0; i < levels; ++i) xml += "<a>";
            for (std::size_t i = 0; i < levels; ++i) xml += "</a>";
            break;
        }
    }
    return xml + body;
}

const char* hostile_name(Hostile kind) {
    switch (kind) {
        case Hostile::Comment:
            return "comment";
        case Hostile::Attribute:
            return "attribute";
        case Hostile::Text:
            return "text";
        case Hostile::Nested:
            return "nested";
    }
    return "";
}

// Made once, like the re-saved workbooks.
fs::path hostile_workbook(Hostile kind, std::size_t mib) {
    const auto file = bench_dir() / "hostile" / fmt::format("{}-{}.ods", hostile_name(kind), mib);
    if (fs::exists(file)) return file;
    fs::create_directories(file.parent_path());
    const std::string zip = nv::test::make_zip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", hostile_content(kind, mib)}});
    const auto part = fs::path(file).concat(".part");
    std::ofstream(part, std::ios::binary).write(zip.data(), static_cast<std::streamsize>(zip.size()));
    fs::rename(part, file);
    return file;
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Road { Read, Rewrite };

// What a child took, and its processor time (user and system), which a busy machine's other work
// changes less than the seconds on the clock.
struct HostileRun {
    nv::test::ChildRun run;
    double cpu_seconds = 0;
};

double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// result 0: read whole, 1: refused (and what was said goes to stderr), 2: read, but not whole.
std::optional<HostileRun> run_hostile(const fs::path& file, Road road) {
    const double cpu_before = children_cpu_seconds();
    const auto run = nv::test::run_in_child([&] {
        std::string said;
        if (road == Road::Read) {
            const auto project = read_project(file, 30.0);
            if (project.unreadable.empty()) return project.setlist.titles == std::vector<std::string>{"First"} ? 0 : 2;
            said = project.unreadable;
        } else {
            const std::vector<ods::NewSheet> sheets{{"setlist", [] { return ods::Sheet{"setlist", {}}; }}};
            const auto rewritten = ods::rewrite_workbook(file_bytes(file), sheets);
            if (rewritten) return 0;
            said = rewritten.error().message;
        }
        std::fprintf(stderr, "%s: %s\n", file.filename().c_str(), said.c_str());
        return 1;
    });
    if (!run) return std::nullopt;
    return HostileRun{*run, children_cpu_seconds() - cpu_before};
}

void BM_Hostile(benchmark::State& state, Hostile kind, std::size_t mib, Road road) {
    const auto file = hostile_workbook(kind, mib);
    for (auto _ : state) {
        const auto hostile = run_hostile(file, road);
        if (!hostile || hostile->run.result == 2)
            return state.SkipWithError("the child failed or read the file partly");
        report(state, file, hostile->run);
        state.counters["cpu_seconds"] = hostile->cpu_seconds;
        state.counters["refused"] = hostile->run.result;
        state.SetIterationTime(hostile->run.seconds);
    }
}

// Reading time grows with the token's length, not with its square: 8 and 32 MiB comments, each
// the fastest of five runs, taken in turn, so that a busy moment of the machine counts in neither.
void BM_TokenLinearity(benchmark::State& state) {
    const auto small = hostile_workbook(Hostile::Comment, 8), large = hostile_workbook(Hostile::Comment, 32);
    for (auto _ : state) {
        double seconds[2] = {1e9, 1e9}, cpu[2] = {1e9, 1e9};
        for (int round = 0; round < 5; ++round)
            for (int i = 0; i < 2; ++i) {
                const auto hostile = run_hostile(i == 0 ? small : large, Road::Read);
                if (!hostile || hostile->run.result != 0) return state.SkipWithError("a comment did not read whole");
                seconds[i] = std::min(seconds[i], hostile->run.seconds);
                cpu[i] = std::min(cpu[i], hostile->cpu_seconds);
            }
        state.counters["seconds_8"] = seconds[0];
        state.counters["seconds_32"] = seconds[1];
        state.counters["ratio"] = seconds[1] / seconds[0];
        state.counters["cpu_ratio"] = cpu[1] / cpu[0];
        state.SetIterationTime(seconds[0] + seconds[1]);
    }
}
BENCHMARK(BM_TokenLinearity)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool hostile_registered = [] {
    const std::pair<Hostile, std::size_t> files[] = {
        {Hostile::Comment, 8},   {Hostile::Comment, 16},    {Hostile::Comment, 32}, {Hostile::Comment, 64},
        {Hostile::Comment, 120}, {Hostile::Attribute, 120}, {Hostile::Text, 120},   {Hostile::Nested, 0},
    };
    for (const auto& [kind, mib] : files)
        for (const Road road : {Road::Read, Road::Rewrite}) {
            const auto name = fmt::format("BM_Hostile/{}{}/{}", hostile_name(kind),
                                          kind == Hostile::Nested ? "_8000000" : fmt::format("_{}MiB", mib),
                                          road == Road::Read ? "read" : "rewrite");
            benchmark::RegisterBenchmark(name.c_str(), BM_Hostile, kind, mib, road)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
