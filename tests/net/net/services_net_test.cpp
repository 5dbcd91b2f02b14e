// What the network thread hands its services: stand-ins, the sACN sender, the relay's
// waveform check on the blocking pool.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "async/stop.h"
#include "core/hash.h"
#include "core/log.h"
#include "net/net/harness.h"
#include "testsupport/temp_dir.h"

namespace nv::net::test {
namespace {

TEST(Services, StandInsLogWhatTheyAreAskedAndFlagsStartCleared) {
    log::ScopedCapture capture;
    auto handle = start_network_thread({});
    const auto& s = *handle.shared;
    EXPECT_FALSE(s.yrp_listener_running || s.osc_active || s.artnet_listener_running || s.sacn_listener_running ||
                 s.web_server_running || s.relay_client_running || s.tcnet_running);
    EXPECT_EQ(s.tcnet_routing.load(), 0x1C08D1u);
    EXPECT_EQ(s.live_deck.load(), 0);
    handle.commands.send(msg::cmd::StartWebServer{8080});
    handle.commands.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    handle.commands.send(msg::cmd::StopOscListener{});
    handle.commands.send(msg::cmd::SendSacn{msg::sacn::StopUniverse{7}});
    handle.commands.send(msg::cmd::EnableLink{});
    handle.commands.send(msg::cmd::StopAllTasks{});
    handle.thread->join();
    for (const char* text : {"Web server (not available in this build): asked to start with port 8080",
                             "OSC listener (not available in this build): asked to start with 0.0.0.0:9000",
                             "OSC listener (not available in this build): asked to stop",
                             "sACN sender (not available in this build): asked to carry out command 2",
                             "Link (not available in this build): asked to start",
                             "Public-site lookup (not available in this build): asked to run"})
        EXPECT_TRUE(capture.contains(log::Level::Info, text)) << text;
}

boost::asio::awaitable<void> record_sacn(std::shared_ptr<Recorder> r, async::AsyncReceiver<msg::SacnCommand> rx) {
    while (auto c = co_await rx.recv()) {
        if (auto* i = std::get_if<msg::sacn::SetInterface>(&*c))
            r->add("sacn interface " + (i->interface ? std::to_string(*i->interface) : std::string("none")));
        else
            r->add("sacn " + std::to_string(c->index()));
    }
}

TEST(Services, SacnSenderRunsBeforeTheFirstCommandAndLearnsTheArtnetInterface) {
    Harness h({}, [](Services& s, const std::shared_ptr<Recorder>& rec) {
        s.sacn_sender = [rec](async::AsyncReceiver<msg::SacnCommand> rx) { return record_sacn(rec, std::move(rx)); };
    });
    h.send(msg::cmd::SendSacn{msg::sacn::SetChannels{{1, 2}, 1, 1}});
    h.send(msg::cmd::SetArtnetBindAddress{"10.0.0.5"});
    h.send(msg::cmd::SetArtnetBindAddress{"eth0"});
    h.flush();
    ASSERT_TRUE(h.recorder->wait_for([&] { return h.recorder->count("sacn interface none") == 1; }));
    auto events = h.recorder->events();
    std::erase(events, "launch");
    EXPECT_EQ(events, (std::vector<std::string>{"sacn 0", "sacn interface 167772165", "sacn interface none"}));
}

boost::asio::awaitable<async::ServiceResult> scan_once(std::shared_ptr<Recorder> r, async::WaveformChecker check,
                                                       std::shared_ptr<async::TitlesCell> titles,
                                                       std::stop_token stop) {
    auto texts = titles->read().first;
    auto result = co_await check(std::move(texts), {}, 4);
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    r->add("scan on " + tid.str());
    r->add("scan revision " + std::to_string(result.revision) + " upload " +
           (result.entries[0].upload ? result.entries[0].upload->name : std::string("none")));
    co_await async::wait_for_stop(std::move(stop));
    co_return async::ServiceResult{};
}

boost::asio::awaitable<void> note_thread(std::shared_ptr<Recorder> r) {
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    r->add("net thread " + tid.str());
    r->add("launch");
    co_return;
}

TEST(Services, RelayWaveformCheckRunsAsAJobAndResumesOnTheNetworkThread) {
    nv::test::TempDir dir;
    std::string file(16, '\0');
    file[8] = '\x44';  // rate 0xAC44 = 44100
    file[9] = '\xAC';
    file[12] = 100;  // 100 samples per pixel
    nv::test::write_file(dir / (core::md5_hex("Track") + ".rwf"), file);
    NetworkOptions options;
    options.cache_dir = [p = dir.path()] { return std::optional(p); };
    Harness h(options, [](Services& s, const std::shared_ptr<Recorder>& rec) {
        s.relay_client = [rec](async::RelayArgs a, std::stop_token stop) {
            return scan_once(rec, a.check_waveforms, a.deck_titles, std::move(stop));
        };
        s.launch_screen_share = [rec] { return note_thread(rec); };
    });
    h.send(msg::cmd::SetDeckTitles{{"Track"}});
    h.send(msg::cmd::StartAmbrel{false});
    h.flush();
    ASSERT_TRUE(h.recorder->wait_for(
        [&] { return h.recorder->count("scan revision 5 upload " + core::md5_hex("Track")) == 1; }));
    std::string net_thread, scan_thread;
    for (const auto& e : h.recorder->events()) {
        if (e.starts_with("net thread ")) net_thread = e.substr(11);
        if (e.starts_with("scan on ")) scan_thread = e.substr(8);
    }
    // The scan resumes on the network thread after the job ran elsewhere.
    EXPECT_EQ(scan_thread, net_thread);
}

}  // namespace
}  // namespace nv::net::test
