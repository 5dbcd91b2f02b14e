// Mutated corpus files (tokens deleted, duplicated, swapped; keywords and brackets inserted; fixed
// seeds) must be accepted or rejected exactly as `luac5.4 -p` does.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "lua_syntax/corpus.h"
#include "lua_syntax/tree.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

using namespace nv::lua_syntax;

namespace {

std::string mutate(const std::string& text, std::mt19937& rng) {
    TokenStream ts = tokenize(text);
    std::size_t n = ts.tokens.size() - 1;  // without the end of text
    if (n < 2) return text;
    auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng); };
    std::size_t i = pick(n);
    auto tok = [&](std::size_t k) { return std::string(ts.token_text(static_cast<TokenIndex>(k))); };
    auto start = ts.tokens[i].start, end = ts.tokens[i].end;
    static constexpr std::array<const char*, 24> inserts{
        "end", "do", "then",   "local", "function", "return", "break", "goto", "until", "if", "else", "elseif",
        "for", "in", "repeat", "while", "::",       "...",    "(",     ")",    "[",     "]",  "{",    "}"};
    switch (pick(5)) {
        case 0:
            return text.substr(0, start) + text.substr(end);
        case 1:
            return text.substr(0, end) + " " + tok(i) + text.substr(end);
        case 2: {
            if (i + 1 >= n) return text.substr(0, start) + text.substr(end);
            auto s2 = ts.tokens[i + 1].start, e2 = ts.tokens[i + 1].end;
            return text.substr(0, start) + tok(i + 1) + text.substr(end, s2 - end) + tok(i) + text.substr(e2);
        }
        case 3:
            return text.substr(0, start) + inserts[pick(16)] + " " + text.substr(start);
        default:
            return text.substr(0, start) + inserts[16 + pick(8)] + " " + text.substr(start);
    }
}

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(LuaDifferential, MutatedCorpusAgreesWithLuac) {
    if (std::system("luac5.4 -v >/dev/null 2>&1") != 0) NV_SKIP_WITHOUT_PEER() << "luac5.4 not installed";
    auto corpus = test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";
    const int per_file = std::getenv("NV_LUA_MUTATIONS") ? std::atoi(std::getenv("NV_LUA_MUTATIONS")) : 6;
    nv::test::TempDir dir;
    std::map<std::string, bool> ours;  // case file name -> we accept
    std::map<std::string, std::string> origin;
    int file_no = 0;
    for (auto& f : corpus) {
        ++file_no;
        if (f.text.size() > 40'000) continue;
        for (int k = 0; k < per_file; ++k) {
            std::mt19937 rng(static_cast<unsigned>(file_no * 1000 + k));
            std::string text = mutate(f.text, rng);
            std::string name = "case_" + std::to_string(file_no) + "_" + std::to_string(k) + ".lua";
            nv::test::write_file(dir / name, text);
            ours[name] = parse(text).ok();
            origin[name] = f.path;
        }
    }
    ASSERT_GT(ours.size(), 3000u);
    std::string results =
        run("cd '" + dir.path().string() +
            "' && ls | xargs -P 4 -n 1 sh -c 'if luac5.4 -p -- \"$0\" 2>/dev/null; then echo \"1 $0\"; "
            "else echo \"0 $0\"; fi'");
    std::size_t checked = 0, rejected = 0, mismatches = 0;
    std::size_t pos = 0;
    while (pos < results.size()) {
        auto nl = results.find('\n', pos);
        std::string line = results.substr(pos, nl - pos);
        pos = nl == std::string::npos ? results.size() : nl + 1;
        if (line.size() < 3) continue;
        bool luac_ok = line[0] == '1';
        std::string name = line.substr(2);
        auto it = ours.find(name);
        if (it == ours.end()) continue;
        ++checked;
        rejected += !luac_ok;
        if (it->second != luac_ok && ++mismatches <= 20) {
            std::string text = nv::test::read_file(dir / name);
            Chunk c = parse(text);
            ADD_FAILURE() << name << " from " << origin[name] << ": luac " << (luac_ok ? "accepts" : "rejects")
                          << ", we " << (it->second ? "accept" : "reject")
                          << "\nluac: " << run("luac5.4 -p -- '" + (dir / name).string() + "' 2>&1")
                          << "ours: " << (c.errors.empty() ? "" : c.errors[0].text());
            if (std::getenv("NV_LUA_KEEP")) nv::test::write_file(std::string("/tmp/") + name, text);
        }
    }
    EXPECT_EQ(checked, ours.size());
    EXPECT_EQ(mismatches, 0u);
    // The mutations must exercise both answers.
    EXPECT_GT(rejected, checked / 4);
    EXPECT_LT(rejected, checked);
}
