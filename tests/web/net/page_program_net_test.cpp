// The viewer page in headless Chromium against the whole program, started headless with the web
// server on and fed by the YRP sender: live values reach the page, and the page's chat goes through
// the program's chat (decrypted, logged, published back once), as does a LAN peer's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/program_harness.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "web/chat_state.h"
#include "web/net/page_driver.h"
#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
const std::string kKey = "0123456789abcdef0123456789abcdef01234567";

void send_datagram(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(PageProgramNet, FollowsTheRunningProgramAndChatsThroughIt) {
    if (nv::test::program_path().empty() || !fs::exists(nv::test::program_path()))
        NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    // The page is compiled into the program: an older program would serve an older page.
    if (fs::last_write_time(nv::test::program_path()) < fs::last_write_time(NV_WEB_VIEWER_PAGE))
        NV_SKIP_WITHOUT_PEER() << "the program is older than the page: build NembraViewer3";
    nv::test::TempDir dir;
    nv::test::Program p(dir.path());
    auto s = nv::test::loopback_source_settings(kYrpPort);
    s.webserver_enabled = true;
    s.webserver_port = WebHarness::kPort;
    s.encryption_key = kKey;
    nv::test::listen_to_osc_on_loopback(s, kOscPort);  // the desk picks the live deck
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    p.start();
    ASSERT_TRUE(nv::test::eventually([] { return port_open(WebHarness::kPort); }, 30000ms)) << p.stderr_text();

    std::jthread sender;
    PageDriver driver("program", (dir.path() / "cfg").string(), [&](const json& c) -> json {
        const std::string what = c.at("do");
        if (what == "yrp_play") {
            const std::string select = nv::test::osc_float_message("/deck/select", 1.0f);
            send_datagram(std::vector<std::uint8_t>(select.begin(), select.end()), kOscPort);
            std::this_thread::sleep_for(300ms);
            sender = std::jthread([] {
                (void)run_output("/usr/bin/python3 " + std::string(std::getenv("NV_SOURCE_DIR")) +
                                 "/tests/yrp/net/yrp_peer.py play 127.0.0.1 127.0.0.1 " + std::to_string(kYrpPort) +
                                 " Song 4");
            });
        } else if (what == "lan_chat") {  // another copy of the program on the LAN (Python) writes
            const std::string sealed =
                run_output(python_script("lan_peer.py") + " --seal '" + kKey + "' '" + c["sender"].get<std::string>() +
                           "' '" + c["message"].get<std::string>() + "' 0");
            if (auto datagram = encode_chat_envelope(unhex(sealed.substr(0, sealed.find('\n')))))
                send_datagram(*datagram, kYrpPort);
        } else if (what == "chat_log") {
            return nv::test::read_file(p.config() / "chat_log.csv");
        } else {
            ADD_FAILURE() << "unknown request " << c.dump();
        }
        return nullptr;
    });
    EXPECT_GE(driver.run(120s), 5);
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

}  // namespace
}  // namespace nv::web::test
