#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <exception>
#include <filesystem>
#include <functional>
#include <cctype>
#include <string_view>
#include <stdexcept>
#include <string>

#include "app/fault_hook.h"
#include "testsupport/temp_dir.h"

namespace {

using nv::app::FaultHookConfig;
using nv::app::install_fault_hook;
namespace fs = std::filesystem;

// Each death-test child installs the hook itself; the parent process stays untouched.
// Each death-test child (a fork that shares the fixture's folder) installs the hook itself;
// the test process stays untouched.
class FaultHook : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    FaultHookConfig config() const { return {dir / "logs" / "panic.log", dir / "reports"}; }
    void make_folders() const {
        fs::create_directories(dir / "logs");
        fs::create_directories(dir / "reports");
    }
    // Blocks whose header reads "\n=== panic @ <digits> ===\n".
    static int count_blocks(const std::string& text) {
        constexpr std::string_view open = "\n=== panic @ ";
        int n = 0;
        for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            auto p = at + open.size();
            const auto digits_begin = p;
            while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
            n += p > digits_begin && text.compare(p, 5, " ===\n") == 0;
        }
        return n;
    }
    int count_reports() const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir / "reports"))
            n += entry.path().filename().string().starts_with("fault-");
        return n;
    }
    nv::test::TempDir dir;
};

// The hook hands the signal on to the handler installed before it; in a sanitizer build that is
// the sanitizer's, which ends the process with an exit code instead of the signal.
std::function<bool(int)> died_of(int sig) {
#if defined(__SANITIZE_ADDRESS__)
    (void)sig;
    return [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); };
#else
    return ::testing::KilledBySignal(sig);
#endif
}

// UBSan would report the store itself and end the process before the fault it is meant to cause.
[[gnu::noinline, gnu::no_sanitize("null")]] void write_through_null() {
    int* p = nullptr;
    asm volatile("" : "+r"(p));  // hide the null from the optimiser so the store stays
    *reinterpret_cast<volatile int*>(p) = 1;
}

TEST_F(FaultHook, SegfaultAppendsABlockAndEndsWithTheSignal) {
    make_folders();
    nv::test::write_file(dir / "logs" / "panic.log", "earlier contents\n");
    for (int run = 0; run < 2; ++run) {
        EXPECT_EXIT(
            {
                install_fault_hook(config());
                write_through_null();
            },
            died_of(SIGSEGV), "\n=== panic @ [0-9]+ ===\nfatal signal SIGSEGV \\(11\\) at address 0x0+\nbacktrace:\n");
    }
    const std::string log = nv::test::read_file(dir / "logs" / "panic.log");
    EXPECT_TRUE(log.starts_with("earlier contents\n\n=== panic @ ")) << log;
    EXPECT_EQ(count_blocks(log), 2);
    EXPECT_NE(log.find("backtrace:\n"), std::string::npos);
    EXPECT_EQ(count_reports(), 2);
}

TEST_F(FaultHook, EveryFatalSignalIsRecordedAndHandedOn) {
    make_folders();
    const std::pair<int, const char*> cases[] = {
        {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
    for (const auto& [sig, name] : cases) {
        EXPECT_EXIT(
            {
                install_fault_hook(config());
                std::raise(sig);
            },
            died_of(sig), std::string("fatal signal ") + name);
    }
    EXPECT_EQ(count_blocks(nv::test::read_file(dir / "logs" / "panic.log")), 4);
}

TEST_F(FaultHook, UncaughtExceptionWritesOneBlockThenAborts) {
    make_folders();
    EXPECT_EXIT(
        {
            install_fault_hook(config());
            try {
                throw std::runtime_error("deck table out of range");
            } catch (...) {
                std::terminate();  // as when the exception leaves a thread's function
            }
        },
        ::testing::KilledBySignal(SIGABRT), "uncaught exception: deck table out of range\nbacktrace:");
    EXPECT_EQ(count_blocks(nv::test::read_file(dir / "logs" / "panic.log")), 1);
    EXPECT_EQ(count_reports(), 1);
}

TEST_F(FaultHook, UnwritableLogFolderStillReachesStderrAndReports) {
    fs::create_directories(dir / "reports");
    nv::test::write_file(dir / "logs", "a file where the folder should be");
    EXPECT_EXIT(
        {
            install_fault_hook(config());
            std::raise(SIGSEGV);
        },
        died_of(SIGSEGV), "=== panic @ [0-9]+ ===\nfatal signal SIGSEGV");
    EXPECT_EQ(count_reports(), 1);
}

TEST_F(FaultHook, ReportFaultNamesWhereItAroseAndReturns) {
    make_folders();
    EXPECT_EXIT(
        {
            install_fault_hook(config());
            nv::app::report_fault("settings path is not valid Unicode");
            nv::app::report_fault("second\nline");
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "fault_hook_test.cpp:[0-9]+:[0-9]+: settings path is not valid Unicode");
    const std::string log = nv::test::read_file(dir / "logs" / "panic.log");
    EXPECT_EQ(count_blocks(log), 2);
    EXPECT_NE(log.find(": second\nline\nbacktrace:\n"), std::string::npos) << log;
}

TEST(FaultTime, CountsHundredNanosecondsSince1601) {
    using namespace std::chrono;
    EXPECT_EQ(nv::app::file_time(system_clock::time_point{}), 116'444'736'000'000'000ULL);
    EXPECT_EQ(nv::app::file_time(sys_days{year{2025} / January / 1} + microseconds{1}), 133'801'632'000'000'010ULL);
}

}  // namespace
