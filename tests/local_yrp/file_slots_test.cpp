#include "local_yrp/file_slots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "core/log.h"
#include "fixture.h"
#include "testsupport/temp_dir.h"
#include "yrp_wire/records_cues.h"

namespace nv::local_yrp {
namespace {

namespace fs = std::filesystem;
namespace ev = msg::yrp_event;
using namespace test;

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct SlotHarness {
    SlotHarness() {
        where.config_dir = config.path() / "config";
        slot.track_key = yrp_wire::track_key("Song");
    }
    fs::path cache(const std::string& ext) const { return *where.config_dir / "cache" / (*slot.track_key + ext); }
    fs::path source(const std::string& name, const std::string& content) const {
        nv::test::write_file(files.path() / name, content);
        return files.path() / name;
    }
    bool waveform(const fs::path& p) { return handle_waveform_record(file_ref_record(p.string()), slot, where, tx); }
    std::vector<msg::YrpEvent> events() { return drain(channel.receiver); }

    nv::test::TempDir config, files;
    CacheLocation where;
    DeckSlotState slot;
    core::ChannelPair<msg::YrpEvent> channel = core::make_channel<msg::YrpEvent>();
    core::Sender<msg::YrpEvent>& tx = channel.sender;
};

TEST(WaveformSlot, MirroredOnceAndAgainOnlyWhenTheFileChanges) {
    SlotHarness h;
    const auto src = h.source("w.rwf", peak_file(4, 1));
    ASSERT_TRUE(h.waveform(src));
    EXPECT_EQ(nv::test::read_file(h.cache(".rwf")), peak_file(4, 1));
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ev::WaveformReady>(events[0].kind).hash, *h.slot.track_key);
    const auto first = inode_of(h.cache(".rwf"));

    // The same reference published again, file unchanged: nothing.
    ASSERT_TRUE(h.waveform(src));
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(inode_of(h.cache(".rwf")), first);

    // Same path, new contents: replaced and announced again.
    h.source("w.rwf", peak_file(6, 2));
    ASSERT_TRUE(h.waveform(src));
    EXPECT_EQ(nv::test::read_file(h.cache(".rwf")), peak_file(6, 2));
    EXPECT_EQ(h.events().size(), 1u);

    // After a restart (no key remembered) the identical cached file is not rewritten, but announced.
    const auto second = inode_of(h.cache(".rwf"));
    h.slot.waveform_key.reset();
    ASSERT_TRUE(h.waveform(src));
    EXPECT_EQ(inode_of(h.cache(".rwf")), second);
    EXPECT_EQ(h.events().size(), 1u);
    EXPECT_TRUE(h.slot.waveform_key);
}

TEST(WaveformSlot, KeptPendingUntilTheTitleArrives) {
    SlotHarness h;
    h.slot.track_key.reset();
    const auto src = h.source("w.rwf", peak_file());
    ASSERT_TRUE(h.waveform(src));
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(fs::exists(*h.where.config_dir / "cache"));
    ASSERT_TRUE(h.slot.pending_waveform);

    h.slot.track_key = yrp_wire::track_key("Later");
    ASSERT_TRUE(retry_pending_waveform(h.slot, h.where, h.tx));
    EXPECT_EQ(h.events().size(), 1u);
    EXPECT_TRUE(fs::exists(h.cache(".rwf")));
    EXPECT_FALSE(h.slot.pending_waveform);
    ASSERT_TRUE(retry_pending_waveform(h.slot, h.where, h.tx));
    EXPECT_TRUE(h.events().empty());
}

TEST(WaveformSlot, RefusesFilesThatAreNotOurPeakFiles) {
    SlotHarness h;
    log::ScopedCapture capture;
    std::string bad_header = peak_file();
    bad_header[20] = 0;  // length 0

    const auto big = h.files.path() / "big.rwf";
    nv::test::write_file(big, peak_file());
    fs::resize_file(big, kMaxReferencedFileBytes + 1);  // sparse

    const auto fifo = h.files.path() / "pipe.rwf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::vector<fs::path> refused = {h.source("bad.rwf", bad_header),
                                     h.source("short.rwf", "RIFF"),
                                     big,
                                     fifo,
                                     h.files.path() / "missing.rwf",
                                     fs::path("")};
    if (::getuid() == 0) {
        const auto foreign = h.source("foreign.rwf", peak_file());
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    } else {
        refused.push_back("/etc/passwd");  // a regular file owned by root
    }
    for (const auto& p : refused) {
        SCOPED_TRACE(p.string());
        ASSERT_TRUE(h.waveform(p));
        EXPECT_TRUE(h.events().empty());
        EXPECT_FALSE(fs::exists(h.cache(".rwf")));
        EXPECT_FALSE(h.slot.waveform_key);
    }
    EXPECT_TRUE(capture.contains(log::Level::Warn, "not owned by this user"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "larger than 67108864 bytes"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "not a regular file"));
}

TEST(PeakFile, HeaderChecks) {
    const std::string good = peak_file(2);  // 24 + 4 bytes
    EXPECT_FALSE(peak_file_problem(std::span(reinterpret_cast<const std::uint8_t*>(good.data()), good.size())));
    auto problem = [](std::string bytes) {
        return peak_file_problem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            .value_or("");
    };
    EXPECT_EQ(problem(good.substr(0, 24)), "File too small for peak data");
    EXPECT_EQ(problem(good.substr(0, 23)), "File too small");
    std::string no_channels = good;
    no_channels[4] = 0;
    EXPECT_EQ(problem(no_channels), "Invalid channel count: 0");
    std::string huge = good;  // length 0x7fffffff with 2 channels must not overflow
    huge[20] = huge[21] = huge[22] = '\xff';
    huge[23] = '\x7f';
    huge[4] = 2;
    EXPECT_EQ(problem(huge), "File too small for peak data");
}

TEST(WaveformSlot, FailedWritesLeaveNothingBehind) {
    SlotHarness h;
    log::ScopedCapture capture;
    const auto src = h.source("w.rwf", peak_file());
    fs::create_directories(h.cache(".rwf"));  // the target name is taken by a folder
    ASSERT_TRUE(h.waveform(src));
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(h.slot.waveform_key);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Local YRP: writing "));
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(*h.where.config_dir / "cache")) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left

    // A configuration folder that cannot hold a cache folder.
    SlotHarness blocked;
    nv::test::write_file(*blocked.where.config_dir, "not a folder");
    ASSERT_TRUE(blocked.waveform(blocked.source("w.rwf", peak_file())));
    EXPECT_TRUE(blocked.events().empty());
    EXPECT_TRUE(capture.contains(log::Level::Error, "Local YRP: can't create "));
}

TEST(BeatgridSlot, KeyedByItsOwnHash) {
    SlotHarness h;
    h.slot.track_key.reset();  // not needed for beatgrids
    const std::string key = yrp_wire::track_key("Grid");
    auto grid = beatgrid_file(key, 3);
    const auto src = h.source("g.bg", std::string(grid.begin(), grid.end()));
    auto deliver = [&] { return handle_beatgrid_record(file_ref_record(src.string()), h.slot, h.where, h.tx); };
    ASSERT_TRUE(deliver());
    const auto target = *h.where.config_dir / "cache" / (key + ".bg");
    EXPECT_EQ(nv::test::read_file(target), std::string(grid.begin(), grid.end()));
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ev::BeatgridReady>(events[0].kind).hash, key);
    ASSERT_TRUE(deliver());
    EXPECT_TRUE(h.events().empty());

    // A payload hash that is not hex digits: nothing written, nothing sent.
    auto odd = beatgrid_file(std::string(32, 'z'));
    h.source("g.bg", std::string(odd.begin(), odd.end()));
    ASSERT_TRUE(deliver());
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(fs::exists(*h.where.config_dir / "cache" / (std::string(32, 'z') + ".bg")));
    // Not a beatgrid at all.
    h.source("g.bg", "plain text");
    ASSERT_TRUE(deliver());
    EXPECT_TRUE(h.events().empty());
}

TEST(CuesSlot, ConvertedOnceAndSkippedWhenUnchanged) {
    SlotHarness h;
    const auto record = cues_record({{12.3456789, "Drop", true}, {0.1, "Intro", false}});
    ASSERT_TRUE(handle_cues_record(record, h.slot, h.where, h.tx));
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ev::CuesReady>(events[0].kind).hash, *h.slot.track_key);
    const auto bytes = nv::test::read_file(h.cache(".cues"));
    auto cached =
        yrp_wire::decode_cues_payload(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(cached) << cached.error().message;
    ASSERT_EQ(cached->cues.size(), 2u);
    EXPECT_EQ(cached->cues[0].time, 12.3456789f);
    EXPECT_EQ(cached->cues[1].time, 0.1f);
    EXPECT_EQ(cached->cues[0].name, "Drop");
    EXPECT_EQ(std::string(cached->hash.begin(), cached->hash.end()), *h.slot.track_key);

    ASSERT_TRUE(handle_cues_record(record, h.slot, h.where, h.tx));
    EXPECT_TRUE(h.events().empty());

    // No title yet: nothing written and nothing remembered as written.
    SlotHarness untitled;
    untitled.slot.track_key.reset();
    ASSERT_TRUE(handle_cues_record(record, untitled.slot, untitled.where, untitled.tx));
    EXPECT_TRUE(untitled.events().empty());
    EXPECT_FALSE(untitled.slot.last_cues);
}

TEST(FileSlots, ClosedChannelIsReported) {
    SlotHarness h;
    const auto src = h.source("w.rwf", peak_file());
    { auto gone = std::move(h.channel.receiver); }
    EXPECT_FALSE(h.waveform(src));
}

}  // namespace
}  // namespace nv::local_yrp
