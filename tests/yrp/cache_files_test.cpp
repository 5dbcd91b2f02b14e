#include "yrp/cache_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/log.h"
#include "packets.h"
#include "testsupport/temp_dir.h"
#include "yrp_wire/records_cues.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using Events = std::optional<msg::YrpEventKind>;

constexpr std::uint32_t kSender = 0xC0A80114;  // 192.168.1.20
const std::string kKey = "0123456789abcdef0123456789abcdef";

CompletedTransfer waveform(const std::string& hash_text, Bytes data, bool replace) {
    yrp_wire::WaveformData w{test::hash_of(hash_text), std::move(data), replace};
    return CompletedTransfer{TransferType::Waveform, test::hash_of(hash_text), *yrp_wire::WaveformData::serialize(w)};
}

std::string key_n(unsigned n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CacheFiles, WaveformKeepsOrReplacesItsFile) {
    nv::test::TempDir config;
    const fs::path file = config / "cache" / (kKey + ".rwf");

    auto ready = store_transfer(waveform(kKey, {1, 2, 3}, false), kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::WaveformReady{kKey}));
    EXPECT_EQ(nv::test::read_file(file), std::string("\x01\x02\x03", 3)) << "the Data bytes only";

    log::ScopedCapture capture;
    ready = store_transfer(waveform(kKey, {9}, false), kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::WaveformReady{kKey})) << "a kept file is in place";
    EXPECT_EQ(nv::test::read_file(file), std::string("\x01\x02\x03", 3));

    ready = store_transfer(waveform(kKey, {9}, true), kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::WaveformReady{kKey}));
    EXPECT_EQ(nv::test::read_file(file), "\x09");
    EXPECT_EQ(names_in(config / "cache"), std::vector<std::string>{kKey + ".rwf"});

    // Upper-case digits name a lower-case file.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    ready = store_transfer(waveform(upper, {7}, false), kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::WaveformReady{kKey}));
}

TEST(CacheFiles, BeatgridAndCuesKeepTheWholePayload) {
    nv::test::TempDir config;
    log::ScopedCapture capture;
    const Bytes grid = test::beatgrid_payload(test::hash_of(kKey), 512, 3);
    auto ready = store_transfer({TransferType::Beatgrid, test::hash_of(kKey), grid}, kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::BeatgridReady{kKey}));
    EXPECT_EQ(nv::test::read_file(config / "cache" / (kKey + ".bg")), std::string(grid.begin(), grid.end()));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Beatgrid received for " + kKey + " (3 markers, 512 total beats)"));

    const Bytes cues = *yrp_wire::encode_cues_payload(
        yrp_wire::YrpCuesPayload{test::hash_of(kKey), {{1.0F, "A", true}, {2.0F, "B", false}}});
    ready = store_transfer({TransferType::Cues, test::hash_of(kKey), cues}, kSender, config.path());
    EXPECT_EQ(ready, Events(msg::yrp_event::CuesReady{kKey}));
    EXPECT_EQ(nv::test::read_file(config / "cache" / (kKey + ".cues")), std::string(cues.begin(), cues.end()));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Cues received for " + kKey + " (2 cues, 1 hot)"));
}

TEST(CacheFiles, BadPayloadsWriteNothingAndAnnounceNothing) {
    nv::test::TempDir config;
    log::ScopedCapture capture;
    // 31 hex digits and a NUL: not a key, so never a file name.
    std::string short_key = kKey.substr(0, 31);
    short_key.push_back('\0');
    EXPECT_FALSE(store_transfer(waveform(short_key, {1}, true), kSender, config.path()));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Discarding waveform with a malformed hash (raw bytes: "));
    EXPECT_TRUE(capture.contains(log::Level::Error, ") from 192.168.1.20"));
    // Path characters in the hash field are refused the same way.
    EXPECT_FALSE(store_transfer(waveform("../../../../../../../../tmp/x.rw", {1}, true), kSender, config.path()));

    EXPECT_FALSE(store_transfer({TransferType::Cues, test::hash_of(kKey), {0xC1}}, kSender, config.path()));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to decode cues data for hash " + kKey + ": "));
    EXPECT_FALSE(store_transfer(waveform(kKey, {1}, true), kSender, std::nullopt)) << "no configuration folder";
    EXPECT_TRUE(!fs::exists(config / "cache") || names_in(config / "cache").empty());
}

TEST(CacheFiles, FailedWriteGivesNoReadyEvent) {
    // A file where the cache folder belongs: nothing can be written there, even as root.
    nv::test::TempDir config;
    nv::test::write_file(config / "cache", "");
    log::ScopedCapture capture;
    const Bytes grid = test::beatgrid_payload(test::hash_of(kKey), 4, 1);
    EXPECT_FALSE(store_transfer({TransferType::Beatgrid, test::hash_of(kKey), grid}, kSender, config.path()));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to write beatgrid file "));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Beatgrid received for " + kKey));
    // The other sub-folders are still made; no temporary file is left.
    EXPECT_EQ(names_in(config.path()), (std::vector<std::string>{"backups", "cache", "logs", "scripts"}));
}

TEST(CacheFiles, FailedRenameLeavesNoTemporaryFile) {
    // A folder in the target's place makes the rename fail after the data was written.
    nv::test::TempDir config;
    fs::create_directories(config / "cache" / (kKey + ".rwf") / "inside");
    log::ScopedCapture capture;
    EXPECT_FALSE(store_transfer(waveform(kKey, {1}, true), kSender, config.path()));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to write waveform file "));
    EXPECT_EQ(names_in(config / "cache"), std::vector<std::string>{kKey + ".rwf"});
}

TEST(CacheFiles, StoringPastTheCapsKeepsTheNewestAndRecentlyReadFiles) {
    struct Case {
        const char* bound;
        settings::CacheCaps caps;
        std::vector<unsigned> kept;
    };
    // Every waveform file is 1,000 bytes; key 0 is on a deck, read again after every store.
    const Case cases[] = {{"file count", {1u << 20, 4}, {0, 9, 10, 11}}, {"total size", {3'500, 100}, {0, 10, 11}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        nv::test::TempDir config;
        const fs::path cache = config / "cache";
        fs::create_directories(cache);
        fs::create_directories(config / "keep");
        nv::test::write_file(config / "keep" / "precious", std::string(5000, 'p'));
        // A link named as a cache file and somebody else's file: never counted, never removed.
        const std::string link = key_n(99) + ".rwf";
        fs::create_symlink(config / "keep" / "precious", cache / link);
        nv::test::write_file(cache / "notes.txt", std::string(5000, 'n'));

        log::ScopedCapture capture;
        for (unsigned i = 0; i < 12; ++i) {
            ASSERT_TRUE(store_transfer(waveform(key_n(i), Bytes(1000, 7), true), kSender, config.path(), c.caps));
            settings::note_cache_file_used(cache / (key_n(0) + ".rwf"));
        }

        std::vector<std::string> expected{link, "notes.txt"};
        for (unsigned k : c.kept) expected.push_back(key_n(k) + ".rwf");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(cache), expected);
        EXPECT_TRUE(fs::is_symlink(cache / link));
        EXPECT_EQ(nv::test::read_file(config / "keep" / "precious"), std::string(5000, 'p'));
        EXPECT_TRUE(capture.contains(log::Level::Info, "Cache trimmed: removed 1 least recently used files"));
    }
}

}  // namespace
}  // namespace nv::yrp
