#pragma once
// Python's XML reader (xml_peer.py, namespaces by URI) as the reference for our readers and writers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace nv::test {

// The titles Python finds in the file ("ods": a content.xml's "setlist" sheet, "nml": a
// collection's entries), null when it refuses the file, or a text saying why it did not run.
inline nlohmann::json python_reads_xml(const char* mode, const std::filesystem::path& file) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    const std::string cmd = "/usr/bin/python3 '" + std::string(src ? src : ".") + "/tests/project/xml_peer.py' " +
                            mode + " '" + file.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return "no python";
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    if (pclose(pipe) != 0) return "python failed";
    return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace nv::test
