#pragma once
// Runs a shell command (luac5.4, lua5.4) and returns what it wrote to standard output.
#include <cstdio>
#include <string>

namespace nv::visual::test {

inline std::string run_command(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace nv::visual::test
