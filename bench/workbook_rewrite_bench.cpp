// The autosave's rewrite of a 100,000-cue project, each in a fresh child process so its seconds and
// peak resident memory are its own: over the program's own file, and over one a person edited in
// LibreOffice's way, with a Notes column on every row, a note on every tenth label and a link on
// every tenth title (all kept: none of those cells changed).
//
// A fresh process knows nothing of the file, so this is the rewrite that reads it (the autosave's
// rewrites of a file it wrote itself do not: bench/project_save_bench).
//
// Figures on the development machine (RelWithDebInfo, 15 busy cores):
//   rewrite of                                          100,000 cues
//   the program's own file (content.xml 69 MiB)         3.0 s, 91 MiB peak
//   the person's edited file (content.xml 102 MiB)      4.3 s, 151 MiB peak
// On a slower 2.0 GHz machine, with content.xml deflated at level 1 (it was level 9 on a rewrite):
// 3.9 s, 106 MiB peak (5.4 s before) and 5.5 s, 161 MiB.
// The output takes about the size of content.xml; the rest is what is kept (each row's key and
// formatting, the Notes cells and the cells with notes and links, bounded at 64 MiB). Over
// LibreOffice's re-save (bench/workbook_read_bench): 3.5-3.6 s, 87-89 MiB peak when only formatting
// was kept, by position; 3.6-3.7 s, 94 MiB with every row kept by its key.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "project/ods_zip.h"
#include "project/workbook.h"
#include "testsupport/child_peak.h"

using namespace nv::project;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name) {
    const fs::path dir = fs::temp_directory_path() / "nv-workbook-rewrite-bench";
    fs::create_directories(dir);
    return dir / name;
}

std::string title_of(int cue) { return fmt::format("Track {:06d} - Extended Mx", cue / 10); }
std::string label_of(int cue) { return fmt::format("Cue {:06d} - build-up before the main drop", cue); }

ProjectSheets project_with(int cues) {
    ProjectSheets project;
    project.project_name = "Bench show";
    for (int i = 0; i < cues; ++i)
        project.cues[title_of(i)].push_back(
            CueEntry{label_of(i), i * 0.25, i * 0.5, static_cast<std::uint32_t>(i), i % 2 == 0});
    for (const auto& [title, list] : project.cues)
        project.setlist.add_track(title, 60.0 * project.setlist.titles.size());
    return project;
}

std::string string_cell(const std::string& inner) {
    return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">" + inner +
           "</table:table-cell>";
}

std::string float_cell(double value) {
    return fmt::format(
        "<table:table-cell office:value-type=\"float\" office:value=\"{0}\" calcext:value-type=\"float\">"
        "<text:p>{0}</text:p></table:table-cell>",
        value);
}

// The cue sheet as a person left it in LibreOffice; the program's other sheets come with the rewrite.
std::string edited_workbook(int cues) {
    std::string rows =
        "<table:table-row table:style-name=\"ro1\">" + string_cell("<text:p>Track</text:p>") +
        string_cell("<text:p>Time</text:p>") + string_cell("<text:p>Beatgrid</text:p>") +
        string_cell("<text:p>Label</text:p>") + string_cell("<text:p>Beat</text:p>") +
        string_cell("<text:p>Id</text:p>") + string_cell("<text:p>Notes</text:p>") + "</table:table-row>";
    for (int i = 0; i < cues; ++i) {
        const bool marked = i % 10 == 0;
        rows += "<table:table-row table:style-name=\"ro1\">";
        rows += string_cell(marked ? fmt::format("<text:p><text:a xlink:href=\"https://example.org/{}\">{}</text:a>"
                                                 "</text:p>",
                                                 i, title_of(i))
                                   : "<text:p>" + title_of(i) + "</text:p>");
        rows += float_cell(i * 0.25) + float_cell(i * 0.5);
        rows += string_cell((marked ? fmt::format("<office:annotation><dc:date>2024-03-09T10:00:00</dc:date>"
                                                  "<text:p>check cue {}</text:p></office:annotation>",
                                                  i)
                                    : std::string()) +
                            "<text:p>" + label_of(i) + "</text:p>");
        rows += fmt::format(
            "<table:table-cell table:style-name=\"ce1\" office:value-type=\"boolean\" office:boolean-value=\"{}\" "
            "calcext:value-type=\"boolean\"><text:p>{}</text:p></table:table-cell>",
            i % 2 == 0 ? "true" : "false", i % 2 == 0 ? "TRUE" : "FALSE");
        rows += float_cell(i);
        rows += string_cell(fmt::format("<text:p>Notes for cue {}: lights up</text:p>", i));
        rows += "</table:table-row>";
    }
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
        "office:version=\"1.3\"><office:body><office:spreadsheet><table:table table:name=\"cuelist\" "
        "table:style-name=\"ta1\"><table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"7\" "
        "table:default-cell-style-name=\"Default\"/>" +
        rows + "</table:table></office:spreadsheet></office:body></office:document-content>\n";
    return nv::test::make_zip(
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

void run_rewrite(benchmark::State& state, const fs::path& original) {
    const int cues = static_cast<int>(state.range(0));
    const auto project = project_with(cues);
    const auto copy = scratch("rewrite.ods");
    for (auto _ : state) {
        fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        const auto run = nv::test::run_in_child([&] { return write_project_sheets(copy, project) ? 0 : 1; });
        if (!run || run->result != 0) return state.SkipWithError("the rewrite failed");
        state.counters["seconds"] = run->seconds;
        state.counters["peak_mib"] = run->peak_mib;
        state.SetIterationTime(run->seconds);
    }
    if (read_cuelist_sheet(copy).cues.size() != project.cues.size())
        state.SkipWithError("the rewrite did not read back whole");
}

void BM_RewriteOwn(benchmark::State& state) {
    const auto own = scratch("own.ods");
    if (!fs::exists(own) && !write_project_sheets(own, project_with(static_cast<int>(state.range(0)))))
        return state.SkipWithError("could not write the project");
    run_rewrite(state, own);
}
BENCHMARK(BM_RewriteOwn)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RewritePersonEdited(benchmark::State& state) {
    const auto edited = scratch("edited.ods");
    if (!fs::exists(edited)) {
        std::FILE* f = std::fopen(edited.c_str(), "wb");
        if (!f) return state.SkipWithError("could not write the edited workbook");
        const auto bytes = edited_workbook(static_cast<int>(state.range(0)));
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    run_rewrite(state, edited);
}
BENCHMARK(BM_RewritePersonEdited)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
