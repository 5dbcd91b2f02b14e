// A real-time thread's lines: no allocation and no lock on that thread, and still in the file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "app/log_writer.h"
#include "app/logging.h"
#include "core/log.h"
#include "testsupport/temp_dir.h"

// The replacements below pair malloc with free; g++ sees only the new and the free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Allocations made by the thread that counts them.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* counted(std::size_t size) {
    if (t_counting) ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using nv::log::Level;

std::string folder_text(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(folder)) text += nv::test::read_file(e.path());
    return text;
}

// Logs on a thread marked real-time, as a timing thread marks itself, counting what it allocates.
std::size_t allocations_on_a_real_time_thread(const std::function<void()>& body) {
    std::size_t allocations = 0;
    std::thread thread([&] {
        nv::log::set_thread_name("network");
        nv::log::set_real_time_thread(true);
        t_counting = true;
        body();
        t_counting = false;
        allocations = t_allocations;
    });
    thread.join();
    return allocations;
}

TEST(LogRealTime, LinesFromARealTimeThreadAllocateNothingAndReachTheFile) {
    nv::test::TempDir dir;
    std::vector<std::string> forwarded;
    std::mutex mutex;
    nv::app::LogWriterOptions options;
    options.real_time_forward = [&](const nv::log::Event& e) {
        std::lock_guard lock(mutex);
        forwarded.push_back(e.thread_name + ": " + e.message);
    };
    auto writer = nv::app::LogWriter::start(dir.path(), std::move(options));
    ASSERT_TRUE(writer) << writer.error().text;
    auto previous = nv::log::set_sink(*writer);
    // Made here: the real-time thread only formats them.
    const std::string big(1 << 20, 'x');
    std::string message = "written on the timing thread";
    const std::size_t allocations = allocations_on_a_real_time_thread([&] {
        for (int i = 0; i < 50; ++i) {
            nv::log::warn(nv::log::kNetworking, "YRP: bad packet {} from {}", i, "192.168.1.30");
            nv::log::error(nv::log::kApp, nv::log::Subject::id(i % 3), "deck {} sent {:.1f}", i % 3 + 1, 0.5);
        }
        nv::log::error(nv::log::kApp, "long {}", big);
        nv::log::write(Level::Warn, nv::log::kApp, std::move(message));
    });
    nv::log::set_sink(previous);
    (*writer)->stop();
    EXPECT_EQ(allocations, 0u);
    const std::string text = folder_text(dir.path());
    EXPECT_NE(text.find(" WARN NembraViewer3::networking: YRP: bad packet 0 from 192.168.1.30\n"), std::string::npos);
    EXPECT_NE(text.find(" WARN NembraViewer3::networking: YRP: bad packet 9 from 192.168.1.30\n"), std::string::npos);
    EXPECT_EQ(text.find("YRP: bad packet 10 "), std::string::npos) << "the place's limit holds on this road too";
    EXPECT_NE(text.find("ERROR NembraViewer3: deck 3 sent 0.5\n"), std::string::npos);
    EXPECT_NE(text.find(fmt::format("x\u2026 ({} bytes cut)\n", big.size() + 5 - nv::log::kMaxMessageBytes)),
              std::string::npos);
    EXPECT_NE(text.find("written on the timing thread"), std::string::npos);
    EXPECT_EQ((*writer)->dropped(), 0u);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(forwarded.empty());
    EXPECT_EQ(forwarded.front(), "network: YRP: bad packet 0 from 192.168.1.30");
}

TEST(LogRealTime, AFullQueueDropsTheNewestAndCountsThem) {
    nv::test::TempDir dir;
    auto writer = nv::app::LogWriter::start(dir.path(), {.real_time_capacity = 4});
    ASSERT_TRUE(writer) << writer.error().text;
    (*writer)->stall_for_test(true);
    auto previous = nv::log::set_sink(*writer);
    const std::size_t allocations = allocations_on_a_real_time_thread([] {
        for (int i = 0; i < 8; ++i) nv::log::error(nv::log::kApp, nv::log::Subject::id(i), "cue {} failed", i);
    });
    nv::log::set_sink(previous);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ((*writer)->dropped(), 4u);
    (*writer)->stall_for_test(false);
    (*writer)->stop();
    const std::string text = folder_text(dir.path());
    EXPECT_NE(text.find("cue 3 failed"), std::string::npos);
    EXPECT_EQ(text.find("cue 4 failed"), std::string::npos);
}

// The program's sink (the file and the crash reports) takes the same road.
TEST(LogRealTime, TheProgramsSinkPassesTheRecordToTheFileWriter) {
    nv::test::TempDir dir;
    auto handle = nv::app::init_logging(dir / "logs", nullptr);
    ASSERT_TRUE(handle) << handle.error().text;
    const std::size_t allocations = allocations_on_a_real_time_thread(
        [] { nv::log::warn(nv::log::kNetworking, "Timing thread {}: {}", "network", "SCHED_OTHER priority 0"); });
    handle->release();
    EXPECT_EQ(allocations, 0u);
    const std::string text = folder_text(dir / "logs");
    EXPECT_NE(text.find("Timing thread network: SCHED_OTHER priority 0"), std::string::npos);
}

}  // namespace
