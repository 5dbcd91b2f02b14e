#pragma once
// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A relay client with cached waveforms on its decks, run against one or two test relay nodes
// whose answers to the upload streams a test scripts.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/hash.h"
#include "net/waveform_check.h"
#include "relay/client.h"
#include "relay/waveform_wire.h"
#include "relay_env.h"
#include "testsupport/temp_dir.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::test {

// The kind of a datagram: its first byte, or its first two for 02 and 03.
inline std::uint16_t kind_of(const std::vector<std::uint8_t>& d) {
    if (d.empty()) return 0xFFFF;
    if ((d[0] == 0x02 || d[0] == 0x03) && d.size() > 1) return static_cast<std::uint16_t>(d[0] << 8 | d[1]);
    return d[0];
}

// Runs one client on its own io_context until told to stop.
// The client's arguments for room 12345678 with an update channel; `updates` keeps it running
// (the client ends once every update sender is gone).
struct ClientChannel {
    core::Sender<msg::WebEvent> updates;
    async::RelayArgs args;
};
inline ClientChannel client_channel() {
    auto events = async::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
    ClientChannel out{events.sender, {}};
    out.args.room_code = "12345678";
    out.args.events = std::move(events.receiver);
    out.args.event_sender = std::move(events.sender);
    return out;
}

struct ClientRun {
    boost::asio::io_context io;
    std::stop_source stop;
    bool done = false;

    void start(async::RelayArgs args, relay::ClientDeps deps) {
        boost::asio::co_spawn(io, relay::ambrel_client(std::move(args), stop.get_token(), std::move(deps)),
                              [this](std::exception_ptr, async::ServiceResult) { done = true; });
    }
    bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred() && std::chrono::steady_clock::now() < end) io.run_one_for(std::chrono::milliseconds(10));
        return pred();
    }
    void run_for(std::chrono::milliseconds span) {
        run_until([] { return false; }, span);
    }
    // Runs a registered client body, as the network thread does.
    void start(const async::ServiceBody<async::RelayArgs>& body, async::RelayArgs args) {
        boost::asio::co_spawn(io, body(std::move(args), stop.get_token()),
                              [this](std::exception_ptr, async::ServiceResult) { done = true; });
    }
    bool stop_and_wait() {
        stop.request_stop();
        return run_until([this] { return done; }, std::chrono::milliseconds(3000));
    }
};

struct UploadOptions {
    // How the nodes answer each upload stream; empty: status 0 once the body has arrived.
    std::function<StreamAnswer(std::size_t n)> answer;
    relay::UploadTimings upload;
    relay::ScanTimings scan;
    // Deck titles, deck 1 first; each non-empty one has its own cache file.
    std::vector<std::string> titles{"", "Artist - Title"};
    bool two_nodes = false;  // node b at 10.77.0.2 becomes an alternate path
    std::shared_ptr<async::LevelsCell> on_air_levels;
};

// Node a at 10.77.0.1 answers for room 12345678; each cached waveform is 40,000 bytes (three
// chunks) with a usable header.
struct UploadWorld {
    RelayEnv env;
    std::unique_ptr<TestRelay> node, second;
    TempDir cache;
    std::string title;               // the first non-empty title
    std::vector<std::uint8_t> file;  // its cache file
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::unique_ptr<ClientRun> client;
    std::shared_ptr<async::TitlesCell> titles;  // the decks' titles the client reads
    core::Sender<msg::WebEvent> updates;        // the client ends once every update sender is gone

    // Every node answers every upload with `status` once the body has arrived.
    std::string start(std::uint8_t status) {
        UploadOptions options;
        options.answer = [status](std::size_t) { return StreamAnswer{status}; };
        return start(std::move(options));
    }

    std::string start(UploadOptions options) {
        const std::vector<std::string> lo = options.two_nodes ? std::vector<std::string>{"10.77.0.1", "10.77.0.2"}
                                                              : std::vector<std::string>{"10.77.0.1"};
        if (auto err = env.setup({"10.77.0.1 12345678.relay.test"}, lo); !err.empty()) return err;
        auto config = env.node("10.77.0.1");
        config.stream_answer = options.answer ? options.answer : [](std::size_t) { return StreamAnswer{0}; };
        if (options.two_nodes) {
            config.greeting = {node_list_datagram(kTwoNodes)};
            auto b = env.node("10.77.0.2");
            b.stream_answer = config.stream_answer;
            second = std::make_unique<TestRelay>(b);
        }
        node = std::make_unique<TestRelay>(config);
        for (std::size_t t = 0; t < options.titles.size(); ++t) {
            const auto& name = options.titles[t];
            if (name.empty()) continue;
            std::vector<std::uint8_t> bytes(40000);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + t);
            const std::int32_t rate = 44100, spp = 441;
            std::memcpy(bytes.data() + 8, &rate, 4);
            std::memcpy(bytes.data() + 12, &spp, 4);
            write_file(cache / (core::md5_hex(name) + ".rwf"), std::string(bytes.begin(), bytes.end()));
            if (title.empty()) {
                title = name;
                file = bytes;
            }
            files[name] = std::move(bytes);
        }

        relay::ClientDeps deps =
            relay::real_client_deps([]() -> boost::asio::awaitable<relay::SenderId> { co_return relay::SenderId{}; });
        deps.relay_domain = kRelayDomain;
        deps.upload = options.upload;
        deps.scan = options.scan;
        auto [sender, args] = client_channel();
        updates = std::move(sender);
        titles = std::make_shared<async::TitlesCell>(options.titles);
        args.deck_titles = titles;
        args.on_air_levels = options.on_air_levels;
        args.check_waveforms = [dir = cache.path()](
                                   std::vector<std::string> texts, std::vector<async::DeckWaveformEntry> previous,
                                   std::uint64_t revision) -> boost::asio::awaitable<async::WaveformCheckResult> {
            co_return net::check_deck_waveform_files(std::move(texts), std::move(previous), revision, dir);
        };
        client = std::make_unique<ClientRun>();
        client->start(std::move(args), deps);
        return {};
    }

    // The "waveforms" announces node a received, in order.
    std::vector<RelayDatagram> announces() const {
        std::vector<RelayDatagram> out;
        for (const auto& d : node->datagrams())
            if (kind_of(d.bytes) == 0x0203) out.push_back(d);
        return out;
    }

    static bool names(const RelayDatagram& d, const std::string& title) {
        auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(d.bytes).subspan(2));
        if (!packet) return false;
        const std::string data(packet->data.begin(), packet->data.end());
        return data.find(core::md5_hex(title)) != std::string::npos;
    }

    bool announced() const {
        for (const auto& d : announces())
            if (names(d, title)) return true;
        return false;
    }

    // The first upload's header has reached node a.
    bool header_arrived() const {
        const auto s = node->streams();
        return !s.empty() && s[0].bytes.size() >= relay::kUploadHeaderBytes;
    }

    std::vector<std::uint8_t> expected_stream(const std::string& name) const {
        const auto& bytes = files.at(name);
        async::WaveformUpload w;
        w.md5 = core::md5(name);
        w.sha256 = core::sha256(std::span(bytes));
        w.data = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        const auto header = relay::upload_header(w);
        std::vector<std::uint8_t> out(header.size() + bytes.size());
        std::copy(header.begin(), header.end(), out.begin());
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
        return out;
    }
    std::vector<std::uint8_t> expected_stream() const { return expected_stream(title); }
    std::vector<std::uint8_t> expected_header() const {
        auto all = expected_stream();
        all.resize(relay::kUploadHeaderBytes);
        return all;
    }
};

}  // namespace nv::test
