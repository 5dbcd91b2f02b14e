// Reading a Traktor collection of 50,000 tracks (time and peak heap against the file size),
// reading back a track log of 100,000 lines, and the Set List and Cue List imports (CSV, NML, ODS)
// at the largest size they accept (100,000 rows or cues) and at a normal size, each in a fresh
// child process: time and peak resident memory of the import alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <algorithm>
#include <new>
#include <string>

#include "core/log.h"
#include "platform/process.h"
#include "project/cuelist.h"
#include "project/nml.h"
#include "project/setlist_import.h"
#include "project/track_log.h"
#include "testsupport/child_peak.h"

namespace fs = std::filesystem;
using namespace nv::project;

// Live heap bytes of everything allocated through operator new.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* counted_malloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    const auto now = g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    for (auto peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    return p;
}
// Not inlined into operator delete, where the compiler would pair free() with new.
[[gnu::noinline]] void counted_free(void* p) {
    if (!p) return;
    g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = counted_malloc(n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }

namespace {

std::string collection(int tracks, int playlist) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">\n";
    xml += "<COLLECTION ENTRIES=\"" + std::to_string(tracks) + "\">\n";
    for (int i = 0; i < tracks; ++i) {
        const std::string n = std::to_string(i);
        xml +=
            "<ENTRY MODIFIED_DATE=\"2024/3/9\" MODIFIED_TIME=\"41000\" AUDIO_ID=\"AQUAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\" TITLE=\"Track number " +
            n + " (Extended Mix)\" ARTIST=\"Artist " + n +
            "\"><LOCATION DIR=\"/:Users/:dj/:Music/:Library/:\" FILE=\"track" + n +
            ".mp3\" VOLUME=\"Macintosh HD\" VOLUMEID=\"Macintosh HD\"></LOCATION><ALBUM TRACK=\"1\" TITLE=\"Album " +
            n +
            "\"></ALBUM><MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO><INFO BITRATE=\"320000\" "
            "GENRE=\"House\" LABEL=\"Label\" COMMENT=\"\" KEY=\"8A\" PLAYCOUNT=\"3\" PLAYTIME=\"412\" "
            "PLAYTIME_FLOAT=\"411.862000\" IMPORT_DATE=\"2024/1/1\" LAST_PLAYED=\"2024/3/1\" RELEASE_DATE=\"2023/1/1\" "
            "FLAGS=\"12\" FILESIZE=\"16120\"></INFO><TEMPO BPM=\"124.000000\" BPM_QUALITY=\"100.000000\"></TEMPO>"
            "<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.2\" ANALYZED_DB=\"0.2\"></LOUDNESS><MUSICAL_KEY VALUE=\"21\">"
            "</MUSICAL_KEY><CUE_V2 NAME=\"AutoGrid\" DISPL_ORDER=\"0\" TYPE=\"4\" START=\"31.3\" LEN=\"0.000000\" "
            "REPEATS=\"-1\" HOTCUE=\"0\"></CUE_V2><CUE_V2 NAME=\"Drop\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"64031.3\" "
            "LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"1\"></CUE_V2></ENTRY>\n";
    }
    xml +=
        "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
        "<NODE TYPE=\"PLAYLIST\" NAME=\"Set\"><PLAYLIST ENTRIES=\"" +
        std::to_string(playlist) + "\" TYPE=\"LIST\">\n";
    for (int i = 0; i < playlist; ++i)
        xml += "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Macintosh HD/:Users/:dj/:Music/:Library/:track" +
               std::to_string(i * 97 % tracks) + ".mp3\"></PRIMARYKEY></ENTRY>\n";
    xml += "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS>\n</NML>\n";
    return xml;
}

void BM_NmlCollection50k(benchmark::State& state) {
    const std::string file = collection(50'000, 200);
    double ratio = 0;
    for (auto _ : state) {
        const auto base = g_live.load();
        g_peak = base;
        std::string text = file;  // what the import reads from disk
        auto titles = nml::nml_playlist_titles(std::move(text));
        if (!titles || titles->size() != 200) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(titles);
        ratio = static_cast<double>(g_peak.load() - base) / static_cast<double>(file.size());
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["peak_per_file_byte"] = ratio;
}
BENCHMARK(BM_NmlCollection50k)->Unit(benchmark::kMillisecond);

void BM_ReadTrackLog100k(benchmark::State& state) {
    const auto dir = fs::temp_directory_path() / ("nv-imports-bench-" + std::to_string(nv::platform::process_id()));
    fs::create_directories(dir);
    const auto path = dir / "track_log.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t i = 0; i < 100'000; ++i)
            out << track_event_json({"Track number " + std::to_string(i) + " (Extended Mix)", "Some Artist",
                                     "Some Album", "track_changed_deck_" + std::to_string(i % 4 + 1),
                                     1'700'000'000'000 + i * 60'000})
                << '\n';
    }
    for (auto _ : state) {
        auto events = read_track_events(path, 0, UINT64_MAX);
        if (!events || events->size() != 100'000) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(events);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ReadTrackLog100k)->Unit(benchmark::kMillisecond);

// The import files, written once into a private folder that goes when the bench ends.
struct ImportFiles {
    fs::path dir;
    ImportFiles() : dir(fs::temp_directory_path() / ("nv-imports-files-" + std::to_string(nv::platform::process_id()))) {
        fs::create_directories(dir);
    }
    ~ImportFiles() { fs::remove_all(dir); }

    static std::string title(int i) { return "Track number " + std::to_string(i) + " (Extended Mix) - Artist " + std::to_string(i % 977); }

    fs::path setlist_csv(int rows) {
        const auto path = dir / ("setlist" + std::to_string(rows) + ".csv");
        if (fs::exists(path)) return path;
        std::ofstream out(path, std::ios::binary);
        out << "Title,Seconds\n";
        for (int i = 0; i < rows; ++i) out << '"' << title(i) << "\"," << (i * 7 % 3600) << ".25\n";
        return path;
    }
    fs::path cue_csv(int cues) {
        const auto path = dir / ("cues" + std::to_string(cues) + ".csv");
        if (fs::exists(path)) return path;
        std::ofstream out(path, std::ios::binary);
        out << "Title,Time,Beatgrid,Label,BeatSync,Id\n";
        for (int i = 0; i < cues; ++i)
            out << '"' << title(i / 10) << "\"," << i % 10 * 30.5 << ',' << i % 10 * 64 << ",Cue " << i % 10 << ','
                << (i % 2 ? "true" : "false") << ',' << i << '\n';
        return path;
    }
    // A collection of `tracks` (the large one stays within the import's 64 MiB read) and a
    // playlist of the most entries an import takes.
    fs::path nml(int tracks) {
        const auto path = dir / ("set" + std::to_string(tracks) + ".nml");
        if (fs::exists(path)) return path;
        std::ofstream out(path, std::ios::binary);
        out << collection(tracks, static_cast<int>(nml::MAX_NML_PLAYLIST_ENTRIES));
        return path;
    }
    fs::path setlist_ods(int rows) {
        const auto path = dir / ("setlist" + std::to_string(rows) + ".ods");
        if (fs::exists(path)) return path;
        SetlistManager set;
        for (int i = 0; i < rows; ++i) {
            set.titles.push_back(title(i));
            set.times.push_back(i * 7 % 3600 + 0.25);
        }
        if (!write_setlist_sheet(set, path, 25.0)) std::abort();
        return path;
    }
    fs::path cue_ods(int cues) {
        const auto path = dir / ("cues" + std::to_string(cues) + ".ods");
        if (fs::exists(path)) return path;
        std::map<std::string, std::vector<CueEntry>> map;
        for (int i = 0; i < cues; ++i)
            map[title(i / 10)].push_back(
                CueEntry{"Cue " + std::to_string(i % 10), i % 10 * 30.5, i % 10 * 64.0, static_cast<std::uint32_t>(i), i % 2 == 1});
        if (const auto written = write_cuelist_sheet(map, path); !written) {
            std::fprintf(stderr, "cue workbook: %s\n", written.error().message.c_str());
            std::abort();
        }
        return path;
    }
};

ImportFiles& import_files() {
    static ImportFiles files;
    return files;
}

enum class Import { SetlistCsv, CueCsv, SetlistNml, SetlistOds, CueOds };

// One import in a fresh child: the time it took (manual time) and the peak resident memory it added.
// `rows` is the rows or cues of the file; at 100,000 the NML holds the largest collection that fits
// the 64 MiB read and the cue workbook 80,000 cues (its content.xml limit).
void BM_Import(benchmark::State& state) {
    const auto kind = static_cast<Import>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    auto& files = import_files();
    const fs::path path = kind == Import::SetlistCsv   ? files.setlist_csv(rows)
                          : kind == Import::CueCsv     ? files.cue_csv(rows)
                          : kind == Import::SetlistNml ? files.nml(rows == 100'000 ? 45'000 : rows)
                          : kind == Import::SetlistOds ? files.setlist_ods(rows)
                                                       : files.cue_ods(rows == 100'000 ? 80'000 : rows);
    const int expected_rows = kind == Import::CueOds && rows == 100'000 ? 80'000 : rows;
    const bool cues = kind == Import::CueCsv || kind == Import::CueOds;
    double peak = 0;
    for (auto _ : state) {
        const auto run = nv::test::run_in_child([&] {
            if (cues) {
                CuelistManager list;
                if (!import_cue_list(list, path)) return 1;
                std::size_t n = 0;
                for (const auto& [title, entries] : list.cues) n += entries.size();
                return n == static_cast<std::size_t>(expected_rows) ? 0 : 2;
            }
            SetlistManager set;
            if (!import_setlist(set, path, 25.0)) return 1;
            const auto expected = kind == Import::SetlistNml ? nml::MAX_NML_PLAYLIST_ENTRIES : static_cast<std::size_t>(rows);
            return set.titles.size() == expected ? 0 : 2;
        });
        if (!run || run->result != 0) {
            state.SkipWithError(!run ? "child failed" : run->result == 1 ? "import refused" : "wrong row count");
            break;
        }
        state.SetIterationTime(run->seconds);
        peak = std::max(peak, run->peak_mib);
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_Import)
    ->ArgNames({"kind", "rows"})
    ->ArgsProduct({{static_cast<int>(Import::SetlistCsv), static_cast<int>(Import::CueCsv),
                    static_cast<int>(Import::SetlistNml), static_cast<int>(Import::SetlistOds),
                    static_cast<int>(Import::CueOds)},
                   {500, 100'000}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
