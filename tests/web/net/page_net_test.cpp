// The viewer page in headless Chromium (puppeteer-core), against the real network thread and web
// server: page_driver.js drives the browser and asks this process to publish live state, stop and
// start the server, and send and read chat as the program and as another copy on the LAN.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "web/chat_send.h"
#include "web/net/page_driver.h"
#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The program's chat: what browsers send reaches chat_receive, which publishes it back to them.
class ProgramChat {
public:
    explicit ProgramChat(WebHarness& h) : h_(h) {
        chat_.state = make_chat_state(std::string_view(""), "", h.network.commands);
        options_.log_path = [dir = h.config.path()] { return std::optional(dir / "chat_log.csv"); };
        receiver_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                auto event = h_.yrp_events.recv_timeout(50ms);
                if (!event) continue;
                if (auto* chat = std::get_if<msg::yrp_event::Chat>(&event->kind))
                    chat_receive(chat_, event->source_id, chat->envelope, &window_, options_);
            }
        });
    }
    void rekey(const std::string& key) {
        std::lock_guard lock(chat_.mutex);
        rekey_chat_state(chat_.state, key, "");
    }
    void send(const std::string& sender, const std::string& message) {
        chat_send(chat_, "Everyone", sender, message, "", &window_, options_);
    }
    void receive(const std::vector<std::uint8_t>& data) { chat_receive(chat_, 0, data, &window_, options_); }
    json rows() {
        std::lock_guard lock(window_.mutex);
        json out = json::array();
        for (const auto& r : window_.rows) out.push_back({{"sender", r.sender}, {"message", r.message}});
        return out;
    }

private:
    // Rows come from the receiving thread and from the driver's requests.
    struct Window : ChatWindowPort {
        void replace_rows(std::vector<ChatMessage> r) override {
            std::lock_guard lock(mutex);
            rows = std::move(r);
        }
        void append_row(ChatMessage r) override {
            std::lock_guard lock(mutex);
            rows.push_back(std::move(r));
        }
        std::mutex mutex;
        std::vector<ChatMessage> rows;
    };
    WebHarness& h_;
    SharedChatState chat_;
    Window window_;
    ChatSendOptions options_;
    std::jthread receiver_;
};

std::uint8_t u8(const json& v) { return static_cast<std::uint8_t>(v.get<int>()); }
std::optional<double> maybe(const json& j, const char* k) {
    return j.contains(k) && j[k].is_number() ? std::optional(j[k].get<double>()) : std::nullopt;
}

// The other copy of the program sits in a namespace of its own behind the veth pair, since the
// server does not loop its forwarded chat back to this host.
std::string lan_netns() { return "nvlan" + std::to_string(::getpid()); }

// What the driver asks of the program side.
json answer(WebHarness& h, ProgramChat& chat, std::unique_ptr<Peer>& lan, const json& c) {
    json result = nullptr;
    const std::string what = c.at("do");
    if (what == "timecode") {
        h.send(msg::cmd::PublishTimecode{u8(c["h"]), u8(c["m"]), u8(c["s"]), u8(c["f"]), 25.0f});
    } else if (what == "cue") {
        h.send(msg::cmd::PublishCue{c["beat"].get<bool>(), c["time"].get<std::uint32_t>(), c["name"]});
    } else if (what == "mode") {
        h.send(msg::cmd::PublishMode{u8(c["mode"])});
    } else if (what == "deck") {
        h.send(msg::cmd::PublishDeck{u8(c["deck"]), u8(c["h"]), u8(c["m"]), u8(c["s"]), u8(c["f"]), 25.0f,
                                     c["elapsed"].get<double>(), c["remaining"].get<double>(), c["title"],
                                     c["artist"]});
    } else if (what == "track") {
        h.send(msg::cmd::PublishTrack{c["title"], c["artist"], maybe(c, "elapsed"), maybe(c, "remaining")});
    } else if (what == "chat_data") {  // a "chat" frame with these bytes, as the program publishes them
        h.send(msg::cmd::PublishChat{unhex(c["hex"].get<std::string>())});
    } else if (what == "stop") {
        h.stop();
        result = nv::test::eventually([] { return !port_open(WebHarness::kPort); }, 5000ms);
    } else if (what == "start") {
        result = h.start();
    } else if (what == "program_key") {
        chat.rekey(c["key"]);
    } else if (what == "program_send") {
        chat.send(c["sender"], c["message"]);
    } else if (what == "program_rows") {
        result = chat.rows();
    } else if (what == "lan_seal") {  // the Python LAN peer seals a line; the program takes it in
        const std::string sealed =
            run_output(python_script("lan_peer.py") + " --seal '" + c["key"].get<std::string>() + "' '" +
                       c["sender"].get<std::string>() + "' '" + c["message"].get<std::string>() + "' 0");
        chat.receive(unhex(sealed.substr(0, sealed.find('\n'))));
    } else if (what == "lan_listen") {
        lan = std::make_unique<Peer>("ip netns exec " + lan_netns() + " " + python_script("lan_peer.py") +
                                     " 10.77.0.2 '" + c["key"].get<std::string>() + "' " +
                                     std::to_string(c["seconds"].get<int>()));
        result = lan->line();
    } else if (what == "lan_lines") {
        result = lan ? json(lan->rest()) : json::array();
        lan.reset();
    } else {
        ADD_FAILURE() << "unknown request " << c.dump();
    }
    return result;
}

struct PageNet : ::testing::Test {
    void SetUp() override {
        // No IPv6 addresses that settle seconds later: Chromium drops loads on every address change.
        // (A kernel without IPv6 has none to settle.)
        (void)nv::test::run_command(
            "sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 "
            "net.ipv6.conf.default.disable_ipv6=1 2>/dev/null");
        ASSERT_EQ(nv::test::add_veth("nvpage", "10.77.0.1/24"), "");
        // A user who is not root may not write those settings (they are the host's files); the
        // link itself can be told to make no IPv6 address, and the one it began is dropped now.
        ASSERT_EQ(nv::test::run_command("ip link set dev nvpage addrgenmode none && ip -6 addr flush dev nvpage"), 0);
        // The browsers' chat goes to the chat group through the LAN side, where the peer listens.
        ASSERT_EQ(nv::test::run_command("ip route add 239.0.0.1/32 dev nvpage"), 0);
        const std::string ns = lan_netns();
        ASSERT_EQ(nv::test::run_command("ip netns add " + ns + " && ip link set nvpagep netns " + ns + " && ip -n " +
                                        ns + " addr add 10.77.0.2/24 dev nvpagep && ip -n " + ns +
                                        " link set nvpagep up && ip -n " + ns + " link set lo up"),
                  0);
        ASSERT_TRUE(h.start());
    }
    void TearDown() override { (void)nv::test::run_command("ip netns del " + lan_netns() + " 2>/dev/null"); }
    void run(const std::string& scenario, int at_least) {
        ProgramChat chat(h);
        std::unique_ptr<Peer> lan;
        PageDriver driver(scenario, h.config.path().string(), [&](const json& c) { return answer(h, chat, lan, c); });
        EXPECT_GE(driver.run(240s), at_least) << scenario;
    }
    WebHarness h;
};

TEST_F(PageNet, ShowsLiveFrames) { run("display", 12); }
TEST_F(PageNet, ContextMenuHidesBlocksAndRemembersThemInACookie) { run("menu", 8); }
TEST_F(PageNet, ReconnectsAfterTheServerReturns) { run("reconnect", 4); }
TEST_F(PageNet, ChatInteroperatesWithTheProgramAndTheLan) { run("chat", 10); }
TEST_F(PageNet, Screenshots) { run("shots", 1); }

}  // namespace
}  // namespace nv::web::test
