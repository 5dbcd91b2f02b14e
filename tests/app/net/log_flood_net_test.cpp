// The whole program fed at will from the network, in this test's private network namespace: the
// followed source changes its deck's title at full rate, and 200 hosts complete one-datagram
// beatgrid and cues transfers. However many lines that input makes, the day's log grows by a few
// of each, whether or not the day's cap has been reached; and the work goes with it: the program
// holds no backlog after a title flood, and SIGTERM ends it within 2 s.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/net/loopback_sender.h"
#include "app/program_harness.h"
#include "core/msgpack_writer.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::core::msgpack::Writer;
using nv::test::Program;
using nv::test::program_path;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uintmax_t kMaxGrowth = 100'000;

using Sender = nv::test::LoopbackSender;

Bytes framed(std::uint8_t kind, Writer& w) {
    const auto& body = w.bytes();
    Bytes out(body.size() + 1);
    out[0] = kind;
    std::copy(body.begin(), body.end(), out.begin() + 1);
    return out;
}

void put(Writer& w, std::string_view key, std::string_view text) {
    w.str(key);
    w.str(text);
}

// A track metadata record for deck 1: the title changing.
Bytes title_record(const std::string& title) {
    Writer w;
    w.map_header(5);
    w.str("Deck");
    w.uint(1);
    put(w, "Title", title);
    put(w, "Artist", "Flood");
    put(w, "Album", "");
    put(w, "FilePath", "/m/flood.mp3");
    return framed(2, w);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A whole transfer in one data packet: a beatgrid with one marker, or two cues.
Bytes transfer(bool beatgrid, const std::string& key) {
    Writer payload;
    if (beatgrid) {
        payload.map_header(3);
        payload.str("Hash");
        payload.array_header(static_cast<std::uint32_t>(key.size()));
        for (char c : key) payload.uint(static_cast<unsigned char>(c));
        payload.str("Total");
        payload.uint(1);
        payload.str("Markers");
        payload.array_header(1);
        payload.map_header(4);
        payload.str("Bpm");
        payload.f32(120.0f);
        payload.str("Position");
        payload.f32(0.25f);
        payload.str("Terminal");
        payload.boolean(true);
        payload.str("BeatsToNext");
        payload.uint(0);
    } else {
        payload.map_header(2);
        payload.str("Hash");
        payload.bin(bytes_of(key));
        payload.str("Cues");
        payload.array_header(2);
        for (bool hot : {true, false}) {
            payload.map_header(3);
            payload.str("Time");
            payload.f64(hot ? 4.1 : 5.6);
            put(payload, "Name", hot ? "Hot" : "Cue");
            payload.str("Hotcue");
            payload.boolean(hot);
        }
    }
    const Bytes data = payload.take();
    Writer w;
    w.map_header(6);
    put(w, "Type", beatgrid ? "beatgrid" : "cues");
    w.str("Hash");
    w.bin(bytes_of(key));
    w.str("Total");
    w.uint(data.size());
    w.str("Order");
    w.uint(0);
    w.str("TotalPackets");
    w.uint(1);
    w.str("Data");
    w.bin(data);
    return framed(5, w);
}

// CPU time the program has used, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    std::uint64_t ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds per thread name (threads of one name summed).
std::map<std::string, double> thread_cpu_seconds(pid_t pid) {
    std::map<std::string, double> out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = all.find('('), close = all.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(all.substr(close + 2));
        std::string field;
        std::uint64_t ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stoull(field);
        out[all.substr(open + 1, close - open - 1)] += static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return out;
}

std::string busy_threads(const std::map<std::string, double>& before, const std::map<std::string, double>& after) {
    std::string text;
    for (const auto& [name, seconds] : after) {
        const auto it = before.find(name);
        const double used = seconds - (it == before.end() ? 0.0 : it->second);
        if (used >= 0.1) text += fmt::format("{}={:.1f} ", name, used);
    }
    return text;
}

std::uintmax_t log_size(const Program& p) {
    std::error_code ec;
    const auto size = fs::file_size(p.log_file(), ec);
    return ec ? 0 : size;
}

// Titles at full rate from the followed source for `seconds`; the number sent.
std::uint64_t flood_titles(std::chrono::seconds seconds) {
    const Sender source(1);
    std::uint64_t sent = 0;
    for (const auto end = std::chrono::steady_clock::now() + seconds; std::chrono::steady_clock::now() < end;)
        for (int i = 0; i < 100; ++i) source.send(title_record(fmt::format("Title {}", sent++)));
    return sent;
}

// A title flood and the second after it, with what the program's threads spent on them.
struct TitleFlood {
    std::uint64_t titles = 0;
    double cpu_seconds = 0.0;
    std::string by_thread, busy_after;
};

TitleFlood flood_titles_measured(pid_t pid, std::chrono::seconds seconds) {
    TitleFlood f;
    const double cpu_before = cpu_seconds(pid);
    const auto before = thread_cpu_seconds(pid);
    f.titles = flood_titles(seconds);
    const auto flooded = thread_cpu_seconds(pid);
    std::this_thread::sleep_for(1s);
    f.cpu_seconds = cpu_seconds(pid) - cpu_before;
    f.by_thread = busy_threads(before, flooded);
    f.busy_after = busy_threads(flooded, thread_cpu_seconds(pid));
    return f;
}

// The log's text past `from`, for a failure's message: its first lines only.
std::string head_of_log(const Program& p, std::uintmax_t from) {
    return nv::test::read_file(p.log_file()).substr(from, 4000);
}

struct FedProgram {
    nv::test::TempDir dir;
    Program p{dir.path()};
    // `capped`: today's file is already past the day's cap (sparse: no 51 MB are written).
    ::testing::AssertionResult start(bool capped) {
        if (auto written = nv::test::write_loopback_config(p.config(), nv::test::loopback_source_settings(kYrpPort));
            !written)
            return written;
        if (capped) {
            fs::create_directories(p.log_file().parent_path());
            nv::test::write_file(p.log_file(), "an earlier run's lines\n");
            fs::resize_file(p.log_file(), kCappedSize);
        }
        p.start();
        // Past the cap the INFO line of a shown window is not written, the cap's own line is.
        if (!p.wait_log(capped ? "The day's log file has reached 50 MB" : "Main window shown"))
            return ::testing::AssertionFailure() << p.stderr_text();
        // The listener is up once a transfer reaches the cache.
        const Sender host(1);
        const std::string key(32, 'a');
        if (!nv::test::eventually(
                [&] {
                    host.send(transfer(false, key));
                    return fs::exists(p.config() / "cache" / (key + ".cues"));
                },
                20s))
            return ::testing::AssertionFailure() << "no transfer was stored";
        return ::testing::AssertionSuccess();
    }
    // After a flood the program holds no backlog: SIGTERM ends it within 2 s. Records the flood's
    // figures first.
    void expect_quick_quit(const TitleFlood& flood) {
        ::testing::Test::RecordProperty("titles_sent", std::to_string(flood.titles));
        ::testing::Test::RecordProperty("titles_cpu_seconds", std::to_string(flood.cpu_seconds));
        ::testing::Test::RecordProperty("titles_cpu_by_thread", flood.by_thread);
        ::testing::Test::RecordProperty("busy_the_second_after", flood.busy_after);
        const auto term = std::chrono::steady_clock::now();
        ::kill(p.pid, SIGTERM);
        const int code = p.wait_exit(30s);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - term).count();
        p.pid = -1;
        ::testing::Test::RecordProperty("seconds_to_quit", std::to_string(took));
        EXPECT_EQ(code, 0) << "threads busy the second after the flood: " << flood.busy_after;
        EXPECT_LT(took, 2.0) << "threads busy the second after the flood: " << flood.busy_after;
    }
    // A check that stopped early leaves it running.
    ~FedProgram() {
        if (p.pid > 0) {
            ::kill(p.pid, SIGKILL);
            p.wait_exit();
        }
    }
    static constexpr std::uintmax_t kCappedSize = std::uintmax_t{51} << 20;
};

TEST(ProgramLogFlood, TitlesAtFullRateAndTransfersFromManyHostsGrowTheLogByAFewLines) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    FedProgram run;
    ASSERT_TRUE(run.start(false));
    const Program& p = run.p;

    // 10,000 one-datagram transfers of new titles' beatgrids and cues from 200 hosts: past 5,000
    // files the cache is trimmed at each one.
    std::this_thread::sleep_for(1s);
    auto before = log_size(p);
    {
        std::vector<std::unique_ptr<Sender>> hosts;
        for (int from = 2; from < 202; ++from) hosts.push_back(std::make_unique<Sender>(from));
        const auto cached_files = [&] {
            std::size_t files = 0;
            for (const auto& e : fs::directory_iterator(p.config() / "cache")) files += e.is_regular_file();
            return files;
        };
        // The listener drops what the file writer has no room for (a flood is not queued), so the
        // transfers go at the pace the files are stored: a hundred at a time, each round once the
        // files of the one before it are there.
        for (int i = 0; i < 10'000; ++i) {
            hosts[static_cast<std::size_t>(i) % hosts.size()]->send(
                transfer(i % 2 == 0, fmt::format("{:032x}", 0xf100d0000ull + static_cast<unsigned>(i))));
            if (i % 100 == 99) {
                const std::size_t sent_before = static_cast<std::size_t>(i + 1 - 100);
                ASSERT_TRUE(nv::test::eventually([&] { return cached_files() >= std::min<std::size_t>(sent_before, 4000); }, 20s))
                    << "the transfers were not stored (" << sent_before << " sent before the last hundred)";
            }
        }
        ASSERT_TRUE(nv::test::eventually([&] { return cached_files() >= 4000; }, 20s)) << "the transfers were not stored";
    }
    std::this_thread::sleep_for(1s);
    const auto transfers_growth = log_size(p) - before;
    RecordProperty("transfers_log_growth_bytes", std::to_string(transfers_growth));
    EXPECT_LT(transfers_growth, kMaxGrowth) << head_of_log(p, before);
    EXPECT_TRUE(p.wait_log("Cues received for ", 1s));

    // Titles from the followed source at full rate for 15 s.
    before = log_size(p);
    const auto flood = flood_titles_measured(p.pid, 15s);
    const auto titles_growth = log_size(p) - before;
    RecordProperty("titles_log_growth_bytes", std::to_string(titles_growth));
    EXPECT_LT(titles_growth, kMaxGrowth) << head_of_log(p, before);
    EXPECT_EQ(nv::test::read_file(p.log_file()).find("NDI command queue full"), std::string::npos)
        << "with NDI off nothing is queued for it";
    run.expect_quick_quit(flood);
}

// Today's file already past the day's cap when the program starts: WARN and ERROR still pass, so
// what outside input makes of them must be limited by itself.
TEST(ProgramLogFlood, TitlesAtFullRateGrowACappedLogByAFewLines) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    FedProgram run;
    ASSERT_TRUE(run.start(true));
    std::this_thread::sleep_for(2s);
    const auto before = log_size(run.p);
    const auto flood = flood_titles_measured(run.p.pid, 10s);
    const auto growth = log_size(run.p) - before;
    RecordProperty("capped_log_growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kMaxGrowth) << nv::test::read_file(run.p.log_file()).substr(FedProgram::kCappedSize - 100, 4000);
    run.expect_quick_quit(flood);
}

}  // namespace
