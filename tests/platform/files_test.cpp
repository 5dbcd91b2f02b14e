#include "platform/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::test::read_file;
using nv::test::write_file;

namespace {
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(Files, TempSiblingNamesAreDistinctAcrossThreads) {
    fs::path first = nv::platform::temp_sibling_path("/c/cache/a.json");
    std::string prefix = "a.json." + std::to_string(::getpid()) + ".";
    ASSERT_EQ(first.parent_path(), fs::path("/c/cache"));
    ASSERT_EQ(first.filename().string().rfind(prefix, 0), 0u) << first;
    EXPECT_EQ(first.extension(), ".tmp");
    EXPECT_EQ(nv::platform::temp_sibling_path("/c/..").parent_path(), fs::path("/c/.."));

    std::vector<std::vector<fs::path>> names(4);
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) list.push_back(nv::platform::temp_sibling_path("/c/x.wf"));
        });
    for (auto& t : threads) t.join();
    std::set<fs::path> all;
    for (auto& list : names) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 2000u);
}

// Interrupted writes leave "<name>.<pid>.<n>.tmp": those of processes that are gone are removed,
// those of running writers and every other file stay.
TEST(Files, StaleTempSiblingsOfDeadWritersAreRemoved) {
    nv::test::TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    write_file(target, "{}");
    // A child that has exited and been reaped: its pid names a process that is gone.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
    const std::vector<std::pair<std::string, bool>> files = {
        {"settings.json." + dead + ".3.tmp", false},  // left by a dead writer: goes
        {"settings.json." + alive + ".1.tmp", true},  // this process is writing it
        {"settings.json.1.0.tmp", true},              // pid 1 is alive
        {"settings.json." + dead + ".tmp", true},     // not our pattern
        {"settings.json." + dead + ".x.tmp", true},
        {"state.json." + dead + ".3.tmp", true},  // another file's sibling
        {"settings.json", true},
    };
    for (const auto& [name, kept] : files)
        if (name != "settings.json") write_file(dir.path() / name, "partial");
    EXPECT_EQ(nv::platform::remove_stale_temp_siblings(target), 1u);
    for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(dir.path() / name), kept) << name;
}

TEST(Files, ReplacingWriteSwapsWholeFilesAndCleansUpOnFailure) {
    nv::test::TempDir dir;
    fs::path target = dir / "state.json";
    write_file(target, "old");
    ASSERT_TRUE(nv::platform::write_file_replacing(target, "new content"));
    EXPECT_EQ(read_file(target), "new content");

    // A directory in the way makes the rename fail: it stays, and no temporary file is left.
    fs::create_directory(dir / "blocked");
    write_file(dir / "blocked" / "inside", "x");
    auto r = nv::platform::write_file_replacing(dir / "blocked", "data");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(dir / "blocked"));
    // Missing folder: the temporary file cannot even be created.
    EXPECT_FALSE(nv::platform::write_file_replacing(dir / "nowhere" / "f", "data"));
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"state.json", "blocked"}));
}

TEST(Files, ReadRefusesHugeAndReportsMissing) {
    nv::test::TempDir dir;
    auto missing = nv::platform::read_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing);
    write_file(dir / "big", std::string(100, 'x'));
    auto big = nv::platform::read_file(dir / "big", 50);
    ASSERT_FALSE(big);
    EXPECT_FALSE(big.error().missing);
    EXPECT_EQ(*nv::platform::read_file(dir / "big"), std::string(100, 'x'));
}

TEST(Files, ReadRefusesFifoWithoutWaitingForAWriter) {
    nv::test::TempDir dir;
    const fs::path fifo = dir / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return nv::platform::read_file(fifo); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the stuck open return so the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        FAIL() << "reading a FIFO waited for a writer";
    }
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().missing);
}

TEST(Files, ReplacingWriteCreatesTheGivenModeAndTooLargeIsMarked) {
    nv::test::TempDir dir;
    ASSERT_TRUE(nv::platform::write_file_replacing(dir / "settings.json", "{}", 0600));
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
    auto big = nv::platform::read_file(dir / "settings.json", 1);
    ASSERT_FALSE(big);
    EXPECT_TRUE(big.error().too_large);
    EXPECT_EQ(big.error().text, "file larger than 1 bytes");
    auto folder = nv::platform::read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "not a regular file");
    EXPECT_EQ(folder.error().code, 0);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// A file nobody may write is left alone, even by root; a link is written through, never replaced.
TEST(Files, ReplacingWriteRefusesReadOnlyFilesAndWritesThroughLinks) {
    nv::test::TempDir dir;
    const fs::path locked = dir / "settings.json";
    write_file(locked, "keep");
    ::chmod(locked.c_str(), 0444);
    auto refused = nv::platform::write_file_replacing(locked, "new", 0600);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(std::strerror(EACCES)), std::string::npos) << refused.error();
    EXPECT_EQ(read_file(locked), "keep");
    EXPECT_EQ(mode_of(locked), 0444u);

    // Links: relative, chained and dangling ones all lead to the real file, whose folder holds
    // the temporary file; the links themselves stay links.
    fs::create_directory(dir / "real");
    write_file(dir / "real" / "state.json", "old");
    fs::create_symlink("real/state.json", dir / "state.json");
    fs::create_symlink(dir / "state.json", dir / "chain.json");
    fs::create_symlink("real/new.json", dir / "dangling.json");
    fs::create_symlink("real/../settings.json", dir / "locked-link.json");
    ASSERT_TRUE(nv::platform::write_file_replacing(dir / "chain.json", "via chain"));
    EXPECT_EQ(read_file(dir / "real" / "state.json"), "via chain");
    ASSERT_TRUE(nv::platform::write_file_replacing(dir / "state.json", "via link"));
    EXPECT_EQ(read_file(dir / "real" / "state.json"), "via link");
    ASSERT_TRUE(nv::platform::write_file_replacing(dir / "dangling.json", "created"));
    EXPECT_EQ(read_file(dir / "real" / "new.json"), "created");
    EXPECT_FALSE(nv::platform::write_file_replacing(dir / "locked-link.json", "new"));
    EXPECT_EQ(read_file(locked), "keep");
    for (auto* link : {"state.json", "chain.json", "dangling.json", "locked-link.json"})
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / link))) << link;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"settings.json", "real", "state.json", "chain.json",
                                                           "dangling.json", "locked-link.json"}));
    EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"state.json", "new.json"}));

    // A link that leads nowhere usable is an error, and nothing is created.
    fs::create_symlink("loop.json", dir / "loop.json");
    EXPECT_FALSE(nv::platform::write_file_replacing(dir / "loop.json", "x"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "loop.json")));

    // A plain writable file is still replaced.
    write_file(dir / "plain.json", "old");
    ASSERT_TRUE(nv::platform::write_file_replacing(dir / "plain.json", "new", 0600));
    EXPECT_EQ(read_file(dir / "plain.json"), "new");
}

// A file the process may not write, though others may, is refused too: checked as an
// unprivileged user in a child process (only possible when the tests run as root).
TEST(Files, ReplacingWriteRefusesAFileTheUserMayNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    nv::test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);  // the folder itself is open: only the file's bits refuse
    const fs::path owned = dir / "owned.json";
    write_file(owned, "root's");
    ::chmod(owned.c_str(), 0644);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const bool refused = !nv::platform::write_file_replacing(owned, "nobody's");
        const bool fresh = nv::platform::write_file_replacing(owned.parent_path() / "fresh.json", "ok").has_value();
        ::_exit(refused && fresh ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(owned), "root's");
    EXPECT_EQ(read_file(dir / "fresh.json"), "ok");
}

TEST(Files, AppendAddsToTheEndAndTruncateEmpties) {
    ::umask(022);  // the usual one; the file asks for 0644
    nv::test::TempDir dir;
    const fs::path log = dir / "track_log.jsonl";
    for (const char* line : {"one\n", "two\n"}) {
        auto file = nv::platform::AppendFile::open(log);
        ASSERT_TRUE(file) << file.error();
        ASSERT_TRUE(file->append(line));
    }
    EXPECT_EQ(read_file(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log), 0644u);
    std::string seen;
    ASSERT_TRUE(nv::platform::read_file_chunks(log, [&](std::string_view chunk) { seen += chunk; }));
    EXPECT_EQ(seen, "one\ntwo\n");
    ASSERT_TRUE(nv::platform::truncate_file(log));
    EXPECT_EQ(read_file(log), "");

    auto nowhere = nv::platform::AppendFile::open(dir / "missing" / "f");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), std::strerror(ENOENT));
    EXPECT_FALSE(nv::platform::read_file_chunks(dir / "missing" / "f", [](std::string_view) {}));
}

TEST(Files, AppendTruncateAndChunkedReadRefuseAFifoWithoutWaiting) {
    nv::test::TempDir dir;
    const fs::path fifo = dir / "track_log.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<std::expected<void, std::string>()> call;
    };
    const Case cases[] = {
        {"append",
         [&]() -> std::expected<void, std::string> {
             auto file = nv::platform::AppendFile::open(fifo);
             if (!file) return std::unexpected(file.error());
             return {};
         }},
        {"truncate", [&] { return nv::platform::truncate_file(fifo); }},
        {"chunks", [&] { return nv::platform::read_file_chunks(fifo, [](std::string_view) {}); }},
    };
    for (const bool with_reader : {false, true}) {
        // A reader on the other end lets a non-blocking open succeed; the type check must still refuse.
        const int other = with_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        for (const auto& c : cases) {
            auto pending = std::async(std::launch::async, c.call);
            if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                // Let the stuck open or read return so the test can end.
                const int both = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (both >= 0) ::close(both);
                pending.wait();
                ADD_FAILURE() << c.name << " waited on a FIFO";
                continue;
            }
            auto result = pending.get();
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), "not a regular file") << c.name;
        }
        if (other >= 0) ::close(other);
    }
}

TEST(Files, PrivateDirIsCreatedOrNarrowedAndAFileIsRefused) {
    nv::test::TempDir dir;
    ASSERT_TRUE(nv::platform::make_private_dir(dir / "new"));
    EXPECT_EQ(mode_of(dir / "new"), 0700u);
    // Group and other bits go; the owner's stay as the owner set them.
    const struct {
        unsigned before, after;
    } narrowed[] = {{0755, 0700}, {0555, 0500}, {0750, 0700}, {0500, 0500}, {0700, 0700}, {0377, 0300}};
    for (const auto& c : narrowed) {
        const fs::path folder = dir / fmt::format("{:o}", c.before);
        fs::create_directory(folder);
        ::chmod(folder.c_str(), c.before);
        ASSERT_TRUE(nv::platform::make_private_dir(folder)) << std::oct << c.before;
        EXPECT_EQ(mode_of(folder), c.after) << std::oct << c.before;
        ::chmod(folder.c_str(), 0700);
    }
    write_file(dir / "file", "x");
    auto file = nv::platform::make_private_dir(dir / "file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), (dir / "file").string() + " is not a directory");
}

// A folder of ours the user may not write in is refused and left as it was, not narrowed: checked
// as an unprivileged user in a child process (only possible when the tests run as root).
TEST(Files, PrivateDirRefusesAFolderTheUserMayNotWriteIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    nv::test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const fs::path folder = dir / "config";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::mkdir(folder.c_str(), 0555) != 0 || ::chmod(folder.c_str(), 0555) != 0) ::_exit(3);
        const auto made = nv::platform::make_private_dir(folder);
        const bool refused =
            !made && made.error() == "cannot write in " + folder.string() + ": " + std::strerror(EACCES);
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mode_of(folder), 0555u);
}
