// Validation messages read like luac's on the same broken scripts (after the location).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

std::string luac_message(const std::filesystem::path& file) {
    const std::string command = "luac5.4 -p '" + file.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// "…:<line>: message" → "<line>: message"
std::string after_chunk_name(const std::string& text, const std::string& name) {
    auto at = text.find(name);
    return at == std::string::npos ? text : text.substr(at + name.size());
}

TEST(Validation, MessagesMatchLuacOnBrokenScripts) {
    const char* broken[] = {
        "x = = 1",
        "if x then",
        "for i = 1 do end",
        "local t = {1, 2",
        "print('unfinished)",
        "x = 1\n\ny = [[never closed",
        "function f(a,, b) end",
        "goto nowhere",
        "local x <const> = 1; x = 2",
        "return 1\nx = 2",
        "x = 0x",
        "--[[ open comment",
        "local function f() return end end",
        "x = '\\q'",
        "break",
    };
    EngineFixture f;
    nv::test::TempDir dir;
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        const auto file = dir / "script";
        nv::test::write_file(file, text);
        const std::string luac = luac_message(file);
        ASSERT_NE(luac.find("script:"), std::string::npos) << luac;
        const auto result = f.engine->validate_script(text);
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(after_chunk_name(result.message, "[string \"script\"]:"), after_chunk_name(luac, "script:"));
    }
}

}  // namespace
}  // namespace nv::scripting::test
