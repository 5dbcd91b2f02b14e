#include "net/waveform_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/hash.h"
#include "core/log.h"
#include "testsupport/temp_dir.h"

namespace nv::net {
namespace {

namespace fs = std::filesystem;

std::string header(std::int32_t rate, std::int32_t spp, std::string tail = "data") {
    std::string h(8, 'W');
    for (std::int32_t v : {rate, spp})
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return h + tail;
}

class WaveformCheck : public testing::Test {
protected:
    fs::path file_for(const std::string& text) { return dir.path() / (core::md5_hex(text) + ".rwf"); }
    async::WaveformCheckResult run(std::vector<std::string> texts) {
        auto r = check_deck_waveform_files(std::move(texts), last.entries, last.revision, dir.path());
        last = r;
        return r;
    }
    test::TempDir dir;
    async::WaveformCheckResult last;
};

TEST_F(WaveformCheck, BuildsSixEntriesAndUploadsForReadableFiles) {
    test::write_file(file_for("Track A"), header(44100, 441));
    auto r = run({"Track A", "", "No file"});
    ASSERT_EQ(r.entries.size(), 6u);
    EXPECT_EQ(r.revision, 1u);
    const auto& a = r.entries[0];
    ASSERT_TRUE(a.upload);
    EXPECT_TRUE(a.stamp);
    EXPECT_EQ(a.upload->name, core::md5_hex("Track A"));
    EXPECT_EQ(a.upload->revision, 1u);
    EXPECT_DOUBLE_EQ(a.upload->pixels_per_second, 100.0);
    const auto content = header(44100, 441);
    const auto sha = core::sha256(content);
    EXPECT_EQ(a.upload->sha256, sha);
    EXPECT_EQ(a.upload->content_id, core::to_hex(std::span<const std::uint8_t>(sha.data(), 8)));
    EXPECT_EQ(a.upload->data->size(), content.size());
    EXPECT_EQ(r.entries[2].text, "No file");
    EXPECT_FALSE(r.entries[2].stamp);
    EXPECT_FALSE(r.entries[2].upload);
    for (std::size_t i : {1u, 3u, 4u, 5u}) {
        EXPECT_TRUE(r.entries[i].text.empty());
        EXPECT_FALSE(r.entries[i].upload);
    }
}

TEST_F(WaveformCheck, KeepsRevisionWhenOnlyTheStampChangesAndBumpsItOnNewContent) {
    const auto path = file_for("Track A");
    test::write_file(path, header(44100, 441));
    test::write_file(file_for("Track B"), header(48000, 480));
    auto first = run({"Track A", "Track B"});
    EXPECT_EQ(first.revision, 2u);
    const auto upload_a = first.entries[0].upload;

    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    auto touched = run({"Track A", "Track B"});
    EXPECT_NE(touched.entries[0].stamp, first.entries[0].stamp);
    EXPECT_EQ(touched.entries[0].upload, upload_a);
    EXPECT_EQ(touched.revision, 2u);

    test::write_file(path, header(44100, 441, "new content"));
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    auto replaced = run({"Track A", "Track B"});
    ASSERT_TRUE(replaced.entries[0].upload);
    EXPECT_EQ(replaced.entries[0].upload->revision, 3u);
    EXPECT_EQ(replaced.revision, 3u);
    EXPECT_EQ(replaced.entries[1].upload, first.entries[1].upload);

    auto emptied = run({"", "Track B"});
    EXPECT_FALSE(emptied.entries[0].upload);
    EXPECT_FALSE(emptied.entries[0].stamp);
}

TEST_F(WaveformCheck, ShortAndBadHeadersAreReportedOnceWhileTheStampHolds) {
    test::write_file(file_for("Short"), std::string(15, 'x'));
    test::write_file(file_for("Zero"), header(44100, 0));
    test::write_file(file_for("Negative"), header(-1, 441));
    log::ScopedCapture capture;
    auto r = run({"Short", "Zero", "Negative"});
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(r.entries[i].stamp) << i;
        EXPECT_FALSE(r.entries[i].upload) << i;
    }
    EXPECT_TRUE(
        capture.contains(log::Level::Warn, "Ambrel: waveform " + core::md5_hex("Zero") +
                                               " has a bad header (rate 44100, samples/px 0); not uploading it"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "(rate -1, samples/px 441)"));
    const auto lines = capture.events().size();
    run({"Short", "Zero", "Negative"});
    EXPECT_EQ(capture.events().size(), lines);  // not read again
    EXPECT_EQ(last.revision, 0u);
}

TEST_F(WaveformCheck, MissingFilesAndMissingFolderLogNothing) {
    log::ScopedCapture capture;
    auto r = run({"Nothing cached"});
    EXPECT_FALSE(r.entries[0].stamp);
    auto no_folder = check_deck_waveform_files({"Nothing cached"}, {}, 7, std::nullopt);
    EXPECT_EQ(no_folder.revision, 7u);
    EXPECT_EQ(no_folder.entries.size(), 6u);
    EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace nv::net
