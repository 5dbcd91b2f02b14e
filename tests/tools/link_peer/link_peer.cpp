// A Link peer for tests: one discovery instance with the state given on the command line.
// stdin: "disable", "enable", "quit" (or end of input). stdout: one JSON line per change list
// and per gateway event, with the wall-clock time.
// --session-member runs the whole session controller instead (the session is its own to
// choose, --session is ignored): stdout also gets a "status" line on every publish, stdin
// also takes "tempo BPM BEAT" (as the live deck sends it) and "status".
//
// usage: link_peer --node HEX16 [--session HEX16] [--tempo BPM] [--session-member] [--debug]
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "core/log.h"
#include "link/discovery/link_instance.h"
#include "link/session/link_session.h"

namespace {

using namespace nv::link;
using nlohmann::ordered_json;

std::mutex g_out;

double wall_now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

void emit(ordered_json line) {
    line["t"] = wall_now();
    std::lock_guard lock(g_out);
    std::cout << line.dump() << std::endl;
}

std::string hex(const std::array<std::uint8_t, 8>& bytes) { return to_text(NodeId{bytes}).substr(2); }

bool parse_hex8(const std::string& text, std::array<std::uint8_t, 8>& out) {
    if (text.size() != 16) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

ordered_json describe(const PeerStateChange& c) {
    return std::visit(
        [](const auto& v) -> ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, change::SessionMembership>) return {{"kind", "SessionMembership"}};
            if constexpr (std::is_same_v<T, change::SessionTimeline>)
                return {{"kind", "SessionTimeline"}, {"session", hex(v.session.bytes)}, {"tempo", v.timeline.tempo}};
            if constexpr (std::is_same_v<T, change::SessionStartStop>)
                return {
                    {"kind", "SessionStartStop"}, {"session", hex(v.session.bytes)}, {"playing", v.state.is_playing}};
            if constexpr (std::is_same_v<T, change::PeerLeft>) return {{"kind", "PeerLeft"}};
            if constexpr (std::is_same_v<T, change::AudioEndpoint>)
                return {{"kind", "AudioEndpoint"}, {"node", hex(v.node.bytes)}, {"present", v.endpoint.has_value()}};
        },
        c);
}

void on_gateway_event(const GatewayEvent& e) {
    std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SawPeer>)
                emit({{"event", "SawPeer"}, {"peer", hex(v.state.node_id.bytes)}});
            else if constexpr (std::is_same_v<T, PeerLeftEvent>)
                emit({{"event", "PeerLeft"}, {"peer", hex(v.node.bytes)}});
            else
                emit({{"event", "PeerTimedOut"}, {"peer", hex(v.node.bytes)}});
        },
        e);
}

ordered_json status_line(const LinkStatus& s) {
    const Micros host = HostClock{}.now();
    return {{"status", hex(s.node.bytes)},
            {"session", hex(s.session.bytes)},
            {"peers", s.peers},
            {"tempo", s.timeline.tempo},
            {"beat", s.beat_at_host(host)},
            {"origin", to_micros(s.timeline.time_origin).count()},
            {"ghost", s.xform.ghost(host).count()}};
}

int run_member(const PeerState& self, DiscoveryOptions discovery) {
    LinkSessionOptions options;
    options.node = self.node_id;
    options.tempo = self.timeline.tempo;
    options.discovery = std::move(discovery);
    options.on_status = [](const LinkStatus& s) { emit(status_line(s)); };
    auto started = LinkSession::start(std::move(options));
    if (!started) {
        std::cerr << "Failed to start Link: " << started.error().text << "\n";
        return 1;
    }
    auto link = std::move(*started);
    emit({{"started", hex(self.node_id.bytes)}});
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "disable") {
            link->disable_link();
            emit({{"disabled", true}});
        } else if (command == "enable") {
            link->enable_link();
            emit({{"enabled", true}});
        } else if (command == "tempo") {
            double bpm = 0, beat = 0;
            if (in >> bpm >> beat) link->set_tempo(beat, bpm);
        } else if (command == "status") {
            emit(status_line(link->status()));
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::cerr << "unknown command: " << command << "\n";
        }
    }
    link.reset();
    emit({{"quit", true}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PeerState self;
    self.timeline.tempo = 120.0;
    bool debug = false, member = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--node" && has_value && parse_hex8(argv[i + 1], self.node_id.bytes)) {
            ++i;
        } else if (arg == "--session" && has_value && parse_hex8(argv[i + 1], self.session_id.bytes)) {
            ++i;
        } else if (arg == "--tempo" && has_value) {
            self.timeline.tempo = std::atof(argv[++i]);
        } else if (arg == "--session-member") {
            member = true;
        } else if (arg == "--debug") {
            debug = true;
        } else {
            std::cerr << "usage: link_peer --node HEX16 [--session HEX16] [--tempo BPM] [--session-member] [--debug]\n";
            return 2;
        }
    }
    if (debug) nv::log::set_tempo_sync_level(nv::log::Level::Debug);

    DiscoveryOptions options;
    options.on_gateway_event = on_gateway_event;
    if (member) return run_member(self, std::move(options));
    auto started = start_discovery(self, options);
    if (!started) {
        std::cerr << "Failed to start Link discovery: " << started.error().text << "\n";
        return 1;
    }
    auto link = std::move(*started);
    std::jthread changes([rx = link->take_changes()](std::stop_token stop) mutable {
        while (!stop.stop_requested()) {
            auto list = rx.recv_timeout(std::chrono::milliseconds(50));
            if (!list) continue;
            ordered_json items = ordered_json::array();
            for (const auto& c : *list) items.push_back(describe(c));
            emit({{"changes", items}});
        }
    });
    emit({{"started", hex(self.node_id.bytes)}});
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "disable") {
            link->disable_link();
            emit({{"disabled", true}});
        } else if (command == "enable") {
            link->enable_link();
            emit({{"enabled", true}});
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::cerr << "unknown command: " << command << "\n";
        }
    }
    changes = {};
    link.reset();
    emit({{"quit", true}});
    return 0;
}
