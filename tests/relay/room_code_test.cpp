// Room code and sender identity files: reading, replacing, creating, and their permissions.
#include "relay/room_code.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>

#include "core/log.h"
#include "testsupport/temp_dir.h"

namespace nv::relay {
namespace {

using test::TempDir;

unsigned file_mode(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

bool is_eight_digits(const std::string& code) {
    return code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(RoomCode, SavedCodesAreTrimmedKeptOrReplaced) {
    struct Case {
        std::string content;
        std::optional<std::string> kept;  // nothing: replaced by a new code
        bool warns;
    };
    const Case cases[] = {
        {"  01234567 \r\n", "01234567", false},
        {"abc", "abc", false},
        {"\xC2\xA0"
         "98765432\xE3\x80\x80",
         "98765432", false},
        {"", std::nullopt, false},
        {"   \n\t", std::nullopt, false},
        {"12.evil.example", std::nullopt, true},
        {"a:b", std::nullopt, true},
        {"12 34", std::nullopt, true},
        {"caf\xC3\xA9", std::nullopt, true},
        {std::string(64, '1'), std::nullopt, true},
        {"\xFF\xFE", std::nullopt, false},  // not UTF-8: silently replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        test::write_file(dir / "ambrel_code.txt", c.content);
        log::ScopedCapture capture;
        const std::string code = load_or_create_room_code(dir.path(), false);
        EXPECT_EQ(capture.contains(log::Level::Warn, "Ambrel: ignoring malformed room code in"), c.warns);
        if (c.kept) {
            EXPECT_EQ(code, *c.kept);
            EXPECT_EQ(test::read_file(dir / "ambrel_code.txt"), c.content);  // not rewritten
        } else {
            EXPECT_TRUE(is_eight_digits(code)) << code;
            EXPECT_EQ(test::read_file(dir / "ambrel_code.txt"), code);
            EXPECT_EQ(file_mode(dir / "ambrel_code.txt"), 0600u);
        }
    }
}

TEST(RoomCode, MissingFileCreatesAndRegenerateReplaces) {
    TempDir dir;
    const auto config = dir / "nested" / "NembraViewerPro";
    const std::string first = load_or_create_room_code(config, false);
    ASSERT_TRUE(is_eight_digits(first));
    EXPECT_EQ(test::read_file(config / "ambrel_code.txt"), first);
    EXPECT_EQ(file_mode(config / "ambrel_code.txt"), 0600u);
    EXPECT_EQ(load_or_create_room_code(config, false), first);

    // A fixed source shows that regenerate ignores the saved code.
    const RandomSource fives = [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 5); };
    EXPECT_EQ(load_or_create_room_code(config, true, fives), "55555555");
    EXPECT_EQ(test::read_file(config / "ambrel_code.txt"), "55555555");
}

TEST(RoomCode, NoConfigFolderOrUnwritableFile) {
    {
        log::ScopedCapture capture;
        EXPECT_EQ(load_or_create_room_code(std::nullopt, false), "");
        EXPECT_TRUE(capture.contains(log::Level::Error, "Ambrel: no config directory for the room code"));
    }
    // The code file is a folder: the new code is still returned, the failure logged.
    TempDir dir;
    std::filesystem::create_directory(dir / "ambrel_code.txt");
    log::ScopedCapture capture;
    EXPECT_TRUE(is_eight_digits(load_or_create_room_code(dir.path(), true)));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to write code to file: "));
}

TEST(RoomCode, RejectedBytesAreDrawnAgain) {
    // 250..255 would favour 0..5 under a plain modulo; they must be skipped.
    std::vector<std::uint8_t> script{255, 250, 251, 3, 252, 13, 253, 249, 254, 0, 10, 20, 30};
    std::size_t at = 0;
    const RandomSource scripted = [&](std::span<std::uint8_t> out) {
        for (auto& b : out) b = at < script.size() ? script[at++] : 7;
    };
    EXPECT_EQ(new_room_code(scripted), "33900007");
}

TEST(RoomCode, DigitsAreUniform) {
    std::array<double, 10> counts{};
    const int codes = 100000;
    for (int i = 0; i < codes; ++i)
        for (char c : new_room_code()) counts[c - '0'] += 1;
    const double expected = codes * 8 / 10.0;
    double chi2 = 0;
    for (double n : counts) chi2 += (n - expected) * (n - expected) / expected;
    // 9 degrees of freedom: p = 0.001 at 27.88. A byte modulo 10 gives about 250 here.
    EXPECT_LT(chi2, 27.88);
}

TEST(SenderId, ReadCreatedAndReplaced) {
    TempDir dir;
    const SenderId first = resolve_sender_id(dir.path());
    const std::string saved = test::read_file(dir / "ambrel_sender_id");
    EXPECT_EQ(saved.size(), 32u);
    EXPECT_EQ(file_mode(dir / "ambrel_sender_id"), 0600u);
    EXPECT_EQ(resolve_sender_id(dir.path()), first);

    // Upper case is accepted and left as it is.
    test::write_file(dir / "ambrel_sender_id", " 00112233445566778899AABBCCDDEEFF\n");
    const SenderId upper = resolve_sender_id(dir.path());
    EXPECT_EQ(upper[0], 0x00);
    EXPECT_EQ(upper[15], 0xFF);
    EXPECT_EQ(test::read_file(dir / "ambrel_sender_id"), " 00112233445566778899AABBCCDDEEFF\n");

    const std::string hex32 = "00112233445566778899aabbccddeeff";
    for (const std::string& bad : std::vector<std::string>{hex32.substr(1), hex32 + "0", "g" + hex32.substr(1),
                                                           hex32.substr(0, 30) + "\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        test::write_file(dir / "ambrel_sender_id", bad);
        log::ScopedCapture capture;
        const SenderId fresh = resolve_sender_id(dir.path());
        EXPECT_TRUE(capture.contains(log::Level::Warn, "Ambrel: ignoring malformed sender id in"));
        const std::string now = test::read_file(dir / "ambrel_sender_id");
        EXPECT_EQ(now.size(), 32u);
        EXPECT_EQ(now, [&] {
            std::string s;
            for (auto b : fresh) s += fmt::format("{:02x}", b);
            return s;
        }());
    }
}

TEST(SenderId, NoConfigFolderGivesARandomIdentity) {
    EXPECT_NE(resolve_sender_id(std::nullopt), resolve_sender_id(std::nullopt));
}

}  // namespace
}  // namespace nv::relay
