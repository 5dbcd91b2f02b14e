// Where the program meets the card helper's service: Apply configures it, the exit saves tell it
// to shut down, and its changes reach the Video page through the UI loop.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <atomic>
#include <mutex>
#include <utility>
#include <functional>
#include <thread>
#include <vector>

#include "app/apply_settings.h"
#include "app/save_all.h"
#include "app/update_client.h"
#include "app/video_page_link.h"
#include "waveform/video_out/video_out.h"

using namespace nv;
using namespace std::chrono_literals;
namespace vo = nv::waveform::video_out;

namespace {

const char* kMissing = "/nonexistent/nembra-video-out";

vo::VideoOut start_service() {
    vo::SupervisorOptions options;
    options.locate_helper = [] { return std::filesystem::path(kMissing); };
    return std::move(*vo::VideoOut::start(std::move(options)));
}

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

settings::Settings card_settings(bool enabled, std::string mode) {
    settings::Settings s;
    s.video_out_enabled = enabled;
    s.video_out_backend = "decklink";
    s.video_out_device = "0";
    s.video_out_mode = std::move(mode);
    return s;
}

}  // namespace

TEST(VideoOutSeams, ApplyAsksForTheCardOutputOnlyWhenItIsComplete) {
    const vo::VideoOutStatus failed =
        vo::status::NotPlaying{std::string("can't start ") + kMissing + ": No such file or directory"};
    struct Case {
        bool enabled;
        const char* mode;
        bool asked;
    } cases[] = {{true, "1080p50", true}, {true, "", false}, {false, "1080p50", false}};
    for (const auto& c : cases) {
        auto service = start_service();
        app::ApplyTargets targets;
        targets.video_out = &service;
        app::apply_settings(targets, card_settings(c.enabled, c.mode));
        if (c.asked) {
            EXPECT_TRUE(eventually([&] { return service.shared()->status.snapshot() == failed; }));
        } else {
            // No config: the helper is never tried, so no failure shows.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(service.shared()->status.snapshot(), vo::VideoOutStatus(vo::status::Off{}));
        }
    }
}

TEST(VideoOutSeams, ExitSavesTellTheServiceToShutDown) {
    auto service = start_service();
    app::ExitSaves saves;
    saves.video_out = &service;
    (void)app::save_all_on_exit(saves);
    EXPECT_TRUE(eventually([&] { return !service.send_command(vo::command::ListDevices{}); }));
}

TEST(VideoOutSeams, ChangesReachThePageThroughTheUiLoop) {
    std::vector<std::function<void()>> posted;
    std::mutex mutex;
    app::set_ui_loop(
        [&](std::function<void()> task) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
        },
        [] {});
    auto settings = std::make_shared<app::SharedSettings>();
    settings->value = card_settings(true, "1080p50");
    auto page = std::make_shared<app::HeldVideoPage>(settings);
    auto shared = std::make_shared<vo::VideoOutShared>();
    app::link_video_page(shared, page);

    auto posted_count = [&] {
        std::lock_guard lock(mutex);
        return posted.size();
    };
    shared->backends.set({{"decklink", "14.2"}});
    shared->set_status(vo::status::Starting{});
    ASSERT_TRUE(eventually([&] { return posted_count() == 1; }));  // posted, not run on the changing thread
    EXPECT_EQ(page->view().video_out_status, "");
    posted[0]();
    EXPECT_EQ(page->view().video_out_status, "No capture card with a video output found.");
    EXPECT_EQ(page->view().video_out_device_names, std::vector<std::string>{"0 (not connected)"});

    page.reset();  // the window went: the posted refresh does nothing
    shared->set_status(vo::status::Off{});
    ASSERT_TRUE(eventually([&] { return posted_count() == 2; }));
    posted[1]();
    app::set_ui_loop({}, {});
    shared->set_status(vo::status::Starting{});  // no loop: nothing posted
    std::this_thread::sleep_for(2 * app::kVideoPageRefreshGap);
    EXPECT_EQ(posted_count(), 2u);
}

// A helper that changes its status thousands of times a second: one refresh waits in the loop at
// a time, a few a second at most while a UI runs them at once, and the page ends on the latest.
TEST(VideoOutSeams, AFloodOfChangesIsAFewRefreshesEndingOnTheLatest) {
    std::vector<std::function<void()>> posted;
    std::mutex mutex;
    auto take = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(posted, {});
    };
    auto loop = [&] {
        app::set_ui_loop(
            [&](std::function<void()> task) {
                std::lock_guard lock(mutex);
                posted.push_back(std::move(task));
            },
            [] {});
    };
    loop();
    auto settings = std::make_shared<app::SharedSettings>();
    auto page = std::make_shared<app::HeldVideoPage>(settings);
    auto shared = std::make_shared<vo::VideoOutShared>();
    app::link_video_page(shared, page);

    // Nothing runs the loop: however long the flood, one refresh waits there.
    std::vector<std::thread> chatty;  // the reader and the supervisor both change the status
    for (int t = 0; t < 2; ++t)
        chatty.emplace_back([&shared, t] {
            for (int i = 0; i < 20'000; ++i)
                shared->set_status(vo::status::NotPlaying{fmt::format("card {} failed {}", t, i)});
        });
    for (auto& t : chatty) t.join();
    shared->set_status(vo::status::NotPlaying{"the last word"});
    std::this_thread::sleep_for(3 * app::kVideoPageRefreshGap);
    auto tasks = take();
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    EXPECT_EQ(page->view().video_out_status, "Not playing out: the last word");

    // A UI that runs each refresh at once gets about one per gap, and the last change shows.
    const auto flood_time = 6 * app::kVideoPageRefreshGap;
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        const auto end = std::chrono::steady_clock::now() + flood_time;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
            shared->set_status(vo::status::NotPlaying{fmt::format("flood {}", i)});
        shared->set_status(vo::status::NotPlaying{"flood over"});
        flooding = false;
    });
    int refreshes = 0;
    const auto ui_until = std::chrono::steady_clock::now() + flood_time + 4 * app::kVideoPageRefreshGap;
    while (std::chrono::steady_clock::now() < ui_until) {
        for (auto& task : take()) {
            task();
            ++refreshes;
        }
        std::this_thread::sleep_for(1ms);
    }
    flood.join();
    EXPECT_GE(refreshes, 2);
    EXPECT_LE(refreshes, 6 + 4 + 2);
    EXPECT_EQ(page->view().video_out_status, "Not playing out: flood over");

    // A change while no loop runs is not held against the next one.
    app::set_ui_loop({}, {});
    shared->set_status(vo::status::NotPlaying{"no loop"});
    std::this_thread::sleep_for(2 * app::kVideoPageRefreshGap);
    loop();
    shared->set_status(vo::status::NotPlaying{"loop back"});
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return posted.size() == 1;
    }));
    app::set_ui_loop({}, {});
}
