#pragma once
// Reads what jack_midi_dump -a wrote: one event per line, "<frames since it started>: <hex bytes>
// <description>"; lines without a frame or bytes are skipped.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nv::test {

struct DumpEvent {
    std::int64_t frame = 0;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<DumpEvent> read_midi_dump(const std::filesystem::path& file) {
    std::vector<DumpEvent> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        DumpEvent e;
        try {
            e.frame = std::stoll(line.substr(0, colon));
        } catch (...) {
            continue;
        }
        std::istringstream rest(line.substr(colon + 1));
        std::string tok;
        while (rest >> tok && tok.size() == 2 && std::isxdigit(static_cast<unsigned char>(tok[0])) &&
               std::isxdigit(static_cast<unsigned char>(tok[1])))
            e.bytes.push_back(static_cast<std::uint8_t>(std::stoi(tok, nullptr, 16)));
        if (!e.bytes.empty()) out.push_back(std::move(e));
    }
    return out;
}

}  // namespace nv::test
