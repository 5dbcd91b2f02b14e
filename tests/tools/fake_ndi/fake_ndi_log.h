#pragma once
// Reading the fake NDI runtime's log: one line per call, frames as "frame name=value ...".
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nv::test {

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> frames_of(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("frame ", 0) == 0) out.push_back(l);
    return out;
}

// One field of a frame line; empty when the line has none.
inline std::string field(const std::string& line, const std::string& name) {
    const std::string padded = " " + line;
    const auto at = padded.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 2;
    return padded.substr(from, padded.find(' ', from) - from);
}

}  // namespace nv::test
