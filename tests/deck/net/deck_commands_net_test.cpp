// A track announced by an independent peer, end to end on lo inside a private namespace: the YRP
// listener, deck processing and the deck-command handler ask the peer for the missing waveform
// (seen by tshark), the peer sends it, the cache file appears and deck 1's waveform is reloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/hash.h"
#include "core/log.h"
#include "deck/deck_commands.h"
#include "deck/processing.h"
#include "net/network_thread.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"
#include "yrp/services.h"

namespace nv::deck {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kListenPort = 37661;
constexpr std::uint32_t kPeer = 0x7F000005;  // 127.0.0.5
const std::string kTitle = "Peer Song";

// Recording banks: nothing is cached for them, so the main bank's load fails.
struct RecordingWaveforms final : DeckWaveforms {
    std::mutex mutex;
    std::vector<std::string> calls;
    void note(std::string s) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    bool saw(const std::string& s) {
        std::lock_guard lock(mutex);
        return std::find(calls.begin(), calls.end(), s) != calls.end();
    }
    std::optional<WaveformError> load(WaveformBank b, std::size_t i, const std::string& key) override {
        note("load " + std::to_string(static_cast<int>(b)) + " " + std::to_string(i) + " " + key);
        return WaveformError{true, "no cached waveform"};
    }
    std::optional<WaveformError> reload(WaveformBank b, std::size_t i) override {
        note("reload " + std::to_string(static_cast<int>(b)) + " " + std::to_string(i));
        return std::nullopt;
    }
    void reload_beatgrid(WaveformBank, std::size_t) override {}
    void set_loop(WaveformBank, std::size_t, const LoopRegion&) override {}
    void cue_editor_arrival(const std::string&, bool) override {}
    std::optional<std::size_t> cue_editor_linked_deck() const override { return std::nullopt; }
    void cue_editor_redraw() override {}
};

struct Views final : DeckViews {
    std::array<TrackTexts, 6> main{};
    bool ready() const override { return true; }
    TrackTexts main_track(std::size_t i) const override { return main[i]; }
    void set_track(RowWindow w, std::size_t i, const TrackTexts& t) override {
        if (w == RowWindow::Main) main[i] = t;
    }
    void set_time(RowWindow, std::size_t, const std::string&) override {}
    void set_fader(std::size_t, float) override {}
    void set_cue_rows(std::size_t, std::vector<CueRowView>) override {}
    void show_cached_cues(std::size_t, const std::string&, double) override {}
    void refresh_cue_editor(const std::string&) override {}
    void refresh_cue_list() override {}
    void refresh_setlist() override {}
    void set_next_cue(const std::string&, std::int32_t, bool) override {}
    void cue_fired(const std::string&) override {}
    void set_source_list(const std::vector<std::string>&) override {}
    void set_chat_recipients(const std::vector<std::string>&) override {}
    void select_deck_source(std::size_t, int) override {}
    void select_mixer_source(int) override {}
    void set_mixer_assignment(int) override {}
    void enter_deck_source(std::uint8_t, const std::string&) override {}
    void enter_mixer_source(const std::string&) override {}
    void add_chat_message(const ChatMessageView&) override {}
};

std::vector<std::uint8_t> parse_hex(std::string hex) {
    hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// tshark on lo; one line per packet: destination|port|payload hex.
class Capture {
public:
    Capture(const std::string& filter, int seconds) {
        const std::string cmd = "tshark -l -n -i lo -f '" + filter + "' -a duration:" + std::to_string(seconds) +
                                " -T fields -E separator='|' -e ip.dst -e udp.dstport -e udp.payload > '" +
                                out_.string() + "' 2> '" + err_.string() + "'";
        runner_ = std::thread([cmd] { (void)nv::test::run_command(cmd); });
        (void)nv::test::eventually(
            [&] { return nv::test::read_file(err_).find(nv::test::kTsharkCapturing) != std::string::npos; }, 10s);
    }
    ~Capture() {
        if (runner_.joinable()) runner_.join();
    }
    std::vector<std::string> lines() {
        runner_.join();
        std::vector<std::string> out;
        std::istringstream in(nv::test::read_file(out_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    nv::test::TempDir dir_;
    std::filesystem::path out_ = dir_ / "packets.txt";
    std::filesystem::path err_ = dir_ / "tshark.err";
    std::thread runner_;
};

TEST(DeckCommandsNet, MissingWaveformIsRequestedFromThePeerAndReloadedWhenItArrives) {
    nv::test::TempDir config;
    std::filesystem::create_directories(config / "cache");
    const std::string key = core::md5_hex(kTitle);

    auto [events_tx, events_rx] = core::make_channel<msg::YrpEvent>();
    net::Services services;
    yrp::YrpServiceOptions options;
    options.config_dir = [dir = config.path()] { return std::optional(dir); };
    options.join_period = 50ms;
    auto yrp_services = yrp::make_yrp_services(std::move(events_tx), options);
    services.yrp_listener = std::move(yrp_services.listener);
    net::NetworkOptions net_options;
    net_options.cache_dir = [dir = config.path() / "cache"] { return std::optional(dir); };
    auto network = net::start_network_thread(std::move(services), net_options);

    auto state = std::make_shared<SharedDeckState>();
    state->deck_records[0].pair.set_sender(kPeer);  // deck 1 follows the peer's deck 1
    auto [deck_tx, deck_rx] = core::make_channel<msg::DeckCommand>();
    ProcessingContext ctx;
    ctx.state = state;
    ctx.network.commands = network.commands;
    ctx.deck_commands = deck_tx;
    YrpProcessor processor(std::move(ctx));

    auto waveforms = std::make_shared<RecordingWaveforms>();
    DeckCommandPorts ports;
    ports.state = state;
    ports.views = std::make_shared<Views>();
    ports.waveforms = waveforms;
    ports.listen_port = [] { return kListenPort; };
    ports.always_request_waveforms = [] { return false; };
    ports.network = network.commands;
    ports.deck_commands = deck_tx;
    DeckCommandHandler handler(std::move(ports));
    // The UI thread's share: processing's output goes through the handler.
    auto pump = [&] {
        while (auto e = events_rx.try_recv()) processor.process(std::move(*e));
        while (auto c = deck_rx.try_recv()) handler.handle(*c);
    };

    log::ScopedCapture logs;
    ASSERT_TRUE(network.commands.send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, true, 1}));
    ASSERT_TRUE(nv::test::eventually([&] { return logs.contains(log::Level::Info, "Join-send: 127.0.0.1:0 -> "); }));

    Capture capture("udp and src host 127.0.0.1 and dst host 127.0.0.5", 6);
    std::string peer_output;
    std::thread peer([&] {
        const char* src = std::getenv("NV_SOURCE_DIR");
        const std::string cmd = "/usr/bin/python3 '" + std::string(src ? src : ".") +
                                "/tests/deck/net/waveform_peer.py' 127.0.0.5 127.0.0.1 " + std::to_string(kListenPort) +
                                " '" + kTitle + "' " + key;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) peer_output += buf;
            ::pclose(p);
        }
    });
    const bool reloaded = nv::test::eventually(
        [&] {
            pump();
            return waveforms->saw("reload 0 0");
        },
        10s);
    peer.join();
    const auto packets = capture.lines();
    (void)network.commands.send(msg::cmd::StopAllTasks{});
    network.commands = {};
    network.thread->join();

    ASSERT_TRUE(reloaded) << "peer said:\n" << peer_output;
    EXPECT_TRUE(waveforms->saw("load 0 0 " + key)) << "the main bank was asked first";
    EXPECT_EQ(handler.memory(0).title, kTitle);
    const std::string port = std::to_string(kListenPort);
    EXPECT_NE(peer_output.find("request 7000 0301"), std::string::npos) << peer_output;
    EXPECT_NE(peer_output.find("request " + port + " 0301"), std::string::npos) << peer_output;
    EXPECT_NE(peer_output.find("sent"), std::string::npos) << peer_output;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> requests;
    for (const auto& line : packets) {
        std::istringstream fields(line);
        std::string dst, dport, hex;
        std::getline(fields, dst, '|');
        std::getline(fields, dport, '|');
        std::getline(fields, hex, '|');
        EXPECT_EQ(dst, "127.0.0.5");
        requests.emplace_back(dport, parse_hex(hex));
    }
    const std::vector<std::uint8_t> request{0x03, 0x01};
    EXPECT_EQ(requests,
              (std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{{"7000", request}, {port, request}}));
    std::string expected_file;
    for (int n = 0; n < 4; ++n)
        for (int b = 0; b < 256; ++b) expected_file += static_cast<char>(b);
    EXPECT_EQ(nv::test::read_file(config / "cache" / (key + ".rwf")), expected_file);
}

}  // namespace
}  // namespace nv::deck
