// Writes a project workbook with the program's own writer, for the checks that hand it to
// LibreOffice and back to the program:
//   workbook_writer <path> <tracks> <cues per track> <setlist entries> [project name]
// Track titles are 26 characters and cue labels 42, the long names a big show carries; the
// setlist takes the first tracks' titles, a minute apart. Prints the file's size.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/workbook.h"

namespace {

std::string padded(std::string text, std::size_t length) {
    text.resize(length, '.');
    return text;
}

std::string track_title(unsigned track) { return padded("Track " + std::to_string(track) + " of the long show ", 26); }

std::string cue_label(unsigned track, unsigned cue) {
    return padded("Cue " + std::to_string(cue) + " of track " + std::to_string(track) + " with a long label ", 42);
}

bool number(std::string_view text, unsigned& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned tracks = 0, per_track = 0, entries = 0;
    if (argc < 5 || !number(argv[2], tracks) || !number(argv[3], per_track) || !number(argv[4], entries)) {
        std::fprintf(stderr, "usage: %s <path> <tracks> <cues per track> <setlist entries> [project name]\n", argv[0]);
        return 2;
    }
    nv::project::ProjectSheets sheets;
    sheets.project_name = argc > 5 ? argv[5] : "long show";
    unsigned id = 0;
    for (unsigned t = 0; t < tracks; ++t) {
        auto& list = sheets.cues[track_title(t)];
        for (unsigned c = 0; c < per_track; ++c) {
            nv::project::CueEntry cue;
            cue.label = cue_label(t, c);
            cue.time = c * 2.5;
            cue.beatgrid = c * 4.0;
            cue.id = id++;
            cue.beat_sync = c % 2 == 1;
            list.push_back(std::move(cue));
        }
    }
    for (unsigned e = 0; e < entries; ++e) {
        sheets.setlist.titles.push_back(track_title(e));
        sheets.setlist.times.push_back(e * 60.0);
    }
    const std::filesystem::path path = argv[1];
    if (auto written = nv::project::write_project_sheets(path, sheets); !written) {
        std::fprintf(stderr, "writing %s failed: %s\n", argv[1], written.error().message.c_str());
        return 1;
    }
    std::printf("%s: %ju bytes\n", argv[1], static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    return 0;
}
