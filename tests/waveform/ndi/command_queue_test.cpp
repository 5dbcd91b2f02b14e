// The command handle: queue limits, the settings push, the empty slot and the bounded shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "waveform/ndi/output.h"
#include "web/log_capture.h"

namespace nv::waveform::ndi {
namespace {

namespace c = msg::ndi_command;
using LogCapture = web::test::LogCapture;

struct Queue {
    core::ChannelPair<msg::NdiCommand> commands = core::make_bounded_channel<msg::NdiCommand>(kCommandQueueSlots);
    core::ChannelPair<Done> done = core::make_bounded_channel<Done>(1);
    NdiOutput output{commands.sender, done.receiver};
    Queue() {
        // Only the handle keeps a sending end of the command queue, as in the program.
        commands.sender = {};
        done.receiver = {};
    }
};

TEST(NdiCommandQueue, SixtyFifthLoadToAStalledThreadIsDroppedWithOneWarning) {
    LogCapture log;
    Queue q;
    for (int i = 0; i < 65; ++i)
        q.output.load_deck_waveform(static_cast<std::uint64_t>(i % 6), "key" + std::to_string(i));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "WARN NembraViewer3::waveform_ndi: NDI command queue full, dropping an update \u2014 NDI is behind"});
    for (int i = 0; i < 64; ++i) {
        auto cmd = q.commands.receiver.try_recv();
        ASSERT_TRUE(cmd);
        auto* load = std::get_if<c::LoadWaveform>(&*cmd);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->hash, "key" + std::to_string(i));
        EXPECT_EQ(load->deck, static_cast<std::uint64_t>(i % 6));
    }
    EXPECT_FALSE(q.commands.receiver.try_recv());
}

TEST(NdiCommandQueue, EveryDeckUpdateUsesTheNonBlockingSend) {
    LogCapture log;
    Queue q;
    const std::vector<std::uint8_t> key{'a', 'b'};
    for (int i = 0; i < 64; ++i) q.output.set_deck_text(0, "t", "a");
    q.output.load_deck_beatgrid(0, key);
    q.output.load_deck_cues(1, key);
    q.output.set_deck_text(2, "t", "a");
    EXPECT_EQ(log.count_containing("NDI command queue full"), 3u);
}

TEST(NdiCommandQueue, ClosedQueueDropsSilently) {
    LogCapture log;
    Queue q;
    q.commands.receiver = {};
    q.output.load_deck_waveform(0, "k");
    q.output.set_enabled(true);  // a blocking send must not wait on a closed queue
    EXPECT_TRUE(log.lines().empty());
}

struct PushCase {
    std::uint32_t resolution;
    std::optional<double> rate;
    std::uint32_t width, height;
    double fps;
};

class NdiSettingsPushTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(NdiSettingsPushTest, QueuesTheFourCommandsInOrder) {
    const auto p = GetParam();
    Queue q;
    push_settings(q.output, {true, p.resolution, p.rate, false, 7.25});
    auto enabled = q.commands.receiver.try_recv();
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(std::get<c::SetEnabled>(*enabled).enabled);
    auto format = q.commands.receiver.try_recv();
    ASSERT_TRUE(format);
    const auto& f = std::get<c::SetOutputFormat>(*format);
    EXPECT_EQ(f.width, p.width);
    EXPECT_EQ(f.height, p.height);
    EXPECT_EQ(f.fps, p.fps);
    auto full = q.commands.receiver.try_recv();
    ASSERT_TRUE(full);
    EXPECT_FALSE(std::get<c::SetFullUi>(*full).full_ui);
    auto seconds = q.commands.receiver.try_recv();
    ASSERT_TRUE(seconds);
    EXPECT_EQ(std::get<c::SetWindowSeconds>(*seconds).seconds, 7.25f);
    EXPECT_FALSE(q.commands.receiver.try_recv());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, NdiSettingsPushTest,
                         ::testing::Values(PushCase{1080, 50.0, 1920, 1080, 50.0}, PushCase{720, 25.0, 1280, 720, 25.0},
                                           PushCase{1440, std::nullopt, 1280, 720, 30.0},
                                           PushCase{0, std::nullopt, 1280, 720, 30.0}),
                         [](const auto& info) {
                             return "res" + std::to_string(info.param.resolution) + "_fps" +
                                    std::to_string(static_cast<int>(info.param.fps)) + "_" + std::to_string(info.index);
                         });

TEST(NdiSlot, EmptySlotSendsNothingAndLogsNothing) {
    LogCapture log;
    NdiSlot slot;
    int calls = 0;
    slot.with([&](const NdiOutput&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(slot.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(NdiCommandQueue, ShutdownOfAStalledThreadEndsInAboutTwoSeconds) {
    Queue q;
    for (int i = 0; i < 64; ++i) q.output.set_deck_text(0, "t", "a");  // full: Shutdown cannot be queued
    auto done_sender = q.done.sender;                                  // the stalled thread still holds its end
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.output.shutdown());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(2600));
}

TEST(NdiCommandQueue, ShutdownReturnsOnceTheThreadClosesItsEnd) {
    Queue q;
    std::jthread thread([rx = q.commands.receiver, done = std::move(q.done.sender)]() mutable {
        auto cmd = rx.recv();
        if (cmd && std::holds_alternative<c::Shutdown>(*cmd)) done = {};
    });
    q.commands.receiver = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(q.output.shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(NdiCommandQueue, SettingsPushFromTheUiThreadGivesUpOnAStalledThread) {
    LogCapture log;
    Queue q;
    for (int i = 0; i < 64; ++i) q.output.set_deck_text(0, "t", "a");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(push_settings_within(q.output, {true, 1080, 30.0, true, 4.0}, std::chrono::milliseconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(log.count_containing("WARN NembraViewer3::waveform_ndi: NDI settings not fully applied"), 1u);
    // With room, all four are queued.
    Queue free;
    EXPECT_TRUE(push_settings_within(free.output, {true, 1080, 30.0, true, 4.0}, std::chrono::milliseconds(20)));
    EXPECT_EQ(free.commands.receiver.size(), 4u);
}

}  // namespace
}  // namespace nv::waveform::ndi
