#pragma once
// The corpus of real Lua that scripts/setup installs from Debian (nmap's NSE library and scripts,
// Penlight), each distinct text once, in a fixed order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nv::lua_syntax::test {

struct CorpusFile {
    std::string path;
    std::string text;
};

inline std::vector<CorpusFile> load_corpus() {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    for (const char* root : {"/usr/share/nmap", "/usr/share/lua"}) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            auto ext = it->path().extension();
            if ((ext == ".lua" || ext == ".nse") && it->is_regular_file(ec)) paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<CorpusFile> out;
    std::set<std::string> seen;
    for (auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (seen.insert(ss.str()).second) out.push_back({p, ss.str()});
    }
    return out;
}

}  // namespace nv::lua_syntax::test
