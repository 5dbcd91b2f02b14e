// The whole program under a LAN chat flood, in this test's private network namespace: valid
// envelopes sealed with the default (empty) key from one and from many addresses, with large
// texts, and undecryptable ones. Memory, the log and chat_log.csv stay bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/net/loopback_sender.h"
#include "app/program_harness.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "web/chat_cipher.h"
#include "web/chat_plaintext.h"
#include "web/chat_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

using Bytes = std::vector<std::uint8_t>;

// A chat datagram to everyone as another copy of the program seals it with no key set.
Bytes sealed(const std::string& sender, const std::string& message) {
    static const auto cipher = nv::web::make_chat_cipher(std::nullopt);
    auto plain = nv::web::serialize_chat_plaintext({sender, message, 1714599005, std::nullopt});
    auto payload = nv::web::chat_encrypt(cipher.lan, *plain);
    return *nv::web::encode_chat_envelope(std::move(*payload));
}

using Sender = nv::test::LoopbackSender;

std::uint64_t status_kib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1));
    return 0;
}

// CPU time of the program's main (UI) thread, in clock ticks.
std::uint64_t ui_thread_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

std::size_t lines_containing(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

TEST(ProgramChat, AValidEnvelopeFloodKeepsMemoryLogAndChatLogBounded) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    const fs::path csv = p.config() / "chat_log.csv";
    Sender first(1);
    // The listener is up once a message gets through.
    ASSERT_TRUE(nv::test::eventually(
        [&] {
            first.send(sealed("Ann", "hello"));
            return nv::test::read_file(csv).find("Ann,hello") != std::string::npos;
        },
        20s));
    std::this_thread::sleep_for(1200ms);  // a fresh second for the sender
    const auto rss_before = status_kib(p.pid, "VmRSS");
    const auto ticks_before = ui_thread_ticks(p.pid);
    const auto log_before = nv::test::read_file(p.log_file()).size();

    // 3,000 messages of 60 KB and 20,000 small ones from one address; 2,000 from each of 40
    // others; 20,000 that do not decrypt.
    const auto start = std::chrono::steady_clock::now();
    const std::string big(60'000, 'x');
    for (int i = 0; i < 3000; ++i) first.send(sealed("Mallory " + std::to_string(i), big));
    for (int i = 0; i < 20000; ++i) first.send(sealed("Mallory", "m" + std::to_string(i)));
    std::vector<std::unique_ptr<Sender>> many;
    for (int from = 2; from < 42; ++from) many.push_back(std::make_unique<Sender>(from));
    for (int i = 0; i < 2000; ++i)
        for (auto& s : many) s->send(sealed("Crowd", "c" + std::to_string(i)));
    Bytes junk(200, 0x55);
    const Bytes envelope_of_junk = *nv::web::encode_chat_envelope(junk);
    for (int i = 0; i < 20000; ++i) first.send(envelope_of_junk);
    std::this_thread::sleep_for(3s);  // what was queued is taken in
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto rss_after = status_kib(p.pid, "VmRSS");
    const double ui_share = static_cast<double>(ui_thread_ticks(p.pid) - ticks_before) /
                            static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    const std::string log = nv::test::read_file(p.log_file()).substr(log_before);
    const std::string rows = nv::test::read_file(csv) + nv::test::read_file(p.config() / "chat_log.1.csv");
    const std::size_t kept = lines_containing(rows, ",Mallory") + lines_containing(rows, ",Crowd");
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("rss_growth_kib", std::to_string(rss_after - rss_before));
    RecordProperty("ui_thread_share", std::to_string(ui_share));
    RecordProperty("rows_kept", std::to_string(kept));
    std::printf("flood: %.1f s, RSS %+lld KiB, UI thread %.1f %% of a core, %zu rows kept, %zu log lines\n", seconds,
                static_cast<long long>(rss_after) - static_cast<long long>(rss_before), 100.0 * ui_share, kept,
                lines_containing(log, ""));

    // At most 10 messages a second from each address, 500 datagrams a second in all.
    EXPECT_LE(kept, static_cast<std::size_t>((seconds + 1) * 500));
    EXPECT_LE(lines_containing(rows, ",Mallory"), static_cast<std::size_t>((seconds + 1) * 10));
    EXPECT_GT(lines_containing(rows, ",Mallory"), 0u);
    // Large texts are kept cut: 499 characters and the mark.
    EXPECT_NE(rows.find(std::string(499, 'x') + "\u2026\n"), std::string::npos);
    EXPECT_EQ(rows.find(std::string(500, 'x')), std::string::npos);
    EXPECT_LT(fs::file_size(csv), 2 * nv::web::kChatLogRotateBytes);
    // 3,000 x 60 KB taken in would be 180 MB. (The sanitizer's quarantine holds freed memory.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(rss_after, rss_before + 64 * 1024) << rss_before << " KiB before";
#endif
    // A few lines for the whole flood: one of each kind every 10 s.
    EXPECT_LE(lines_containing(log, "Chat"), 12u) << log.substr(0, 4000);
    EXPECT_LE(lines_containing(log, ""), 40u) << log.substr(0, 4000);
    EXPECT_LT(ui_share, 0.5);

    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
