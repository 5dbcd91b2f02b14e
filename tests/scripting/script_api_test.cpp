// The script API's native functions called from cue scripts, against recording channels and a
// real event bus: what each sends, how arguments convert, and every refusal sending nothing.
#include "scripting/script_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "bus/mediator.h"
#include "core/log.h"
#include "deck/shared_deck_state.h"
#include "deck/subscribers.h"
#include "engine_fixture.h"
#include "msg/script_command.h"

namespace nv::scripting::test {
namespace {

using namespace std::chrono_literals;
namespace cmd = msg::cmd;
using Commands = std::vector<msg::NetworkCommand>;

msg::OscMessage osc(std::string address, std::vector<msg::OscArgument> args = {}) {
    return {std::move(address), std::move(args)};
}

constexpr std::size_t kNetworkQueue = 256;

// The network queue is bounded as the program's is, with room for what any one test sends before
// it reads.
struct Api : ::testing::Test, OutputFakes {
    Api() : OutputFakes(kNetworkQueue, 4) {
        bus->mediator()->subscribe_numeric(msg::kEventSelectLiveDeck, [this](std::uint32_t, double v) {
            published.add("live " + std::to_string(static_cast<int>(v)));
        });
        bus->mediator()->subscribe_numeric(msg::kEventSelectTimecodeBDeck, [this](std::uint32_t, double v) {
            published.add("tcb " + std::to_string(static_cast<int>(v)));
        });
        f.outputs = std::move(outputs);
        f.use_script_api = true;
        f.start();
    }
    // Runs a cue script; its error, or empty.
    std::string run(const std::string& script) {
        f.set_script(++cue, script);
        f.settle_commands();
        f.fire(cue);
        f.settle_events();
        return f.error_of(cue).value_or("");
    }
    Commands sent() {
        Commands out;
        while (auto c = network.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    std::vector<msg::MidiOutMessage> midi_sent() {
        std::vector<msg::MidiOutMessage> out;
        while (auto m = midi.try_recv()) out.push_back(*m);
        return out;
    }
    // What the bus subscribers saw, once the bus has handled everything published before.
    // Each call's marker is new: an earlier call's marker is already there and would end the wait.
    std::vector<std::string> bus_events() {
        const int value = 200 + static_cast<int>(markers.size());
        const std::string marker = "tcb " + std::to_string(value);
        markers.insert(marker);
        EXPECT_TRUE(
            bus->mediator()->publish(msg::NumericEvent{msg::kEventSelectTimecodeBDeck, 0, static_cast<double>(value)}));
        EXPECT_TRUE(published.wait_for_line(marker));
        auto lines = published.all();
        std::vector<std::string> fresh;
        for (std::size_t i = bus_seen; i < lines.size(); ++i)
            if (!markers.contains(lines[i])) fresh.push_back(lines[i]);
        bus_seen = lines.size();
        return fresh;
    }

    Lines published;
    std::size_t bus_seen = 0;
    std::set<std::string> markers;
    EngineFixture f{false};
    std::uint32_t cue = 0;
};

TEST_F(Api, EachOutputFunctionSendsItsCommand) {
    const std::string max_datagram = "sendUDP('10.0.0.1', 9, string.rep('x', 65507))";
    struct Case {
        std::string script;
        Commands sent;
    };
    const Case cases[] = {
        {"sendOSC('/a', 1, 2.5, 'x', true, false, oscBool(true), oscBool(false))",
         {cmd::SendOsc{osc("/a", {1, 2.5f, std::string("x"), 1, 0, msg::OscTrue{}, msg::OscFalse{}})}}},
        {"sendOSC('/a', nil, {1, 2}, print)", {cmd::SendOsc{osc("/a")}}},
        {"sendOSC('/a', 4294967297, 1.0, 2147483648, 1e300)",
         {cmd::SendOsc{osc("/a", {1, 1.0f, INT32_MIN, std::numeric_limits<float>::infinity()})}}},
        // Markers are read with ordinary indexing.
        {"sendOSC('/m', setmetatable({}, {__index = {__osc = 'bool', value = 0}}), {__osc = 'other'})",
         {cmd::SendOsc{osc("/m", {msg::OscTrue{}})}}},
        {"sendOSC(5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", {cmd::SendOsc{osc("5", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}},
        // The ip goes as written: the network thread reads it.
        {"sendOSCDest('::1', 9000.7, '/x', 'y')", {cmd::SendOscTo{osc("/x", {std::string("y")}), "::1", 9000}}},
        {"sendUDP(' 10.0.0.1\\t', '9', 'a\\0b')", {cmd::SendUdp{"10.0.0.1", 9, std::nullopt, {'a', 0, 'b'}}}},
        {"sendUDP('::1', 9, {})", {cmd::SendUdp{"[::1]", 9, std::nullopt, {}}}},
        {"sendUDP('fe80:0:0::1', 9, {0, 255, 3.0})", {cmd::SendUdp{"[fe80::1]", 9, std::nullopt, {0, 255, 3}}}},
        {"sendArtnet(0, 1, 255) sendArtnet(1.9, '3', 255.9) sendArtnet(-0.5, 512, 0)",
         {cmd::SendArtnetDmx{0, 1, 255}, cmd::SendArtnetDmx{1, 3, 255}, cmd::SendArtnetDmx{0, 512, 0}}},
        {"sendSACN(1, 512, 255)", {cmd::SendSacn{msg::sacn::SetChannels{{255}, 1, 512}}}},
        {"sendSACNFrame(2, {1, 2, 3}, 510) sendSACNFrame(3, {7}) sendSACNFrame(63999, {}, nil)",
         {cmd::SendSacn{msg::sacn::SetChannels{{1, 2, 3}, 2, 510}}, cmd::SendSacn{msg::sacn::SetChannels{{7}, 3, 1}},
          cmd::SendSacn{msg::sacn::SetChannels{{}, 63999, 1}}}},
        {"setSACNDestination(1, ' 10.0.0.5 ') setSACNDestination(2, '  ') setSACNDestination(3)",
         {cmd::SendSacn{msg::sacn::SetDestination{1, 0x0A000005}}, cmd::SendSacn{msg::sacn::SetDestination{2, {}}},
          cmd::SendSacn{msg::sacn::SetDestination{3, {}}}}},
        {"stopSACN(9)", {cmd::SendSacn{msg::sacn::StopUniverse{9}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.script), "") << c.script;
        EXPECT_EQ(sent(), c.sent) << c.script;
    }
    EXPECT_EQ(run(max_datagram), "");
    const auto big = sent();
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(std::get<cmd::SendUdp>(big[0]).payload.size(), 65507u);
}

TEST_F(Api, RefusalsRaiseTheirMessageAndSendNothing) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        // Argument conversion.
        {"sendArtnet(65536, 0, 0)", "bad argument #1 to 'sendArtnet' (65536 is out of range 0-65535)"},
        {"sendArtnet(0, 0, 256)", "bad argument #3 to 'sendArtnet' (256 is out of range 0-255)"},
        {"sendArtnet(0, -1, 0)", "bad argument #2 to 'sendArtnet' (-1 is out of range 0-65535)"},
        {"sendArtnet(0, 0/0, 1)", "bad argument #2 to 'sendArtnet' ("},
        {"sendArtnet(0, 'x', 1)", "bad argument #2 to 'sendArtnet' (whole number 0-65535 expected, got string)"},
        {"sendArtnet(0, 1)", "bad argument #3 to 'sendArtnet' (whole number 0-255 expected, got no value)"},
        {"sendOSC({})", "bad argument #1 to 'sendOSC' (text expected, got table)"},
        {"sendOSC('\\xff')", "bad argument #1 to 'sendOSC' (invalid UTF-8 text)"},
        {"sendOSCDest('h', 1, '/a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)",
         "Failed to parse OSC arguments: runtime error: too many OSC arguments (11); the limit is 10"},
        {"sendOSC('/a', nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil)",
         "Failed to parse OSC arguments: runtime error: too many OSC arguments (11); the limit is 10"},
        {"sendOSC('/a', 1, '\\xc3')", "Failed to parse OSC arguments: OSC argument 2 is not valid UTF-8 text"},
        {"sendOSC('/a', setmetatable({__osc = 'bool'}, {__index = function() error('no value here', 0) end}))",
         "Failed to parse OSC arguments: runtime error: no value here"},
        // sendUDP.
        {"sendUDP('localhost ', 9, 'x')", "sendUDP: not an IP address: localhost "},
        {"sendUDP('10.0.0.1', 0, 'x')", "sendUDP: port must be 1-65535"},
        {"sendUDP('10.0.0.1', 9)", "sendUDP: data must be a string or a table of bytes, got nil"},
        {"sendUDP('10.0.0.1', 9, 5)", "sendUDP: data must be a string or a table of bytes, got integer"},
        {"sendUDP('10.0.0.1', 9, true)", "sendUDP: data must be a string or a table of bytes, got boolean"},
        {"sendUDP('10.0.0.1', 9, {1, 2.5})", "sendUDP: byte 2 must be a whole number, got 2.5"},
        {"sendUDP('10.0.0.1', 9, {1, '2'})", "sendUDP: byte 2 must be a whole number, got 2"},
        {"sendUDP('10.0.0.1', 9, {1, 256})", "sendUDP: byte 2 is 256, must be 0-255"},
        {"sendUDP('10.0.0.1', 9, {-1})", "sendUDP: byte 1 is -1, must be 0-255"},
        {"sendUDP('10.0.0.1', 9, string.rep('x', 65508))",
         "sendUDP: 65508 bytes is more than one UDP packet holds (65507)"},
        // sACN.
        {"sendSACN(0, 1, 1)", "sACN universe must be 1-63999, got 0"},
        {"sendSACN(64000, 1, 1)", "sACN universe must be 1-63999, got 64000"},
        {"sendSACN(1, 513, 1)", "sACN channel must be 1-512, got 513"},
        {"sendSACN(1, 1, 256)", "bad argument #3 to 'sendSACN' (256 is out of range 0-255)"},
        {"sendSACNFrame(1, {1, 2, 3, 4}, 510)", "4 values from channel 510 run past channel 512"},
        {"sendSACNFrame(1, {1, 2}, 0)", "sACN channel must be 1-512, got 0"},
        {"sendSACNFrame(1, {1, 300})", "bad argument #2 to 'sendSACNFrame' (element 2: 300 is out of range 0-255)"},
        {"sendSACNFrame(1, 5)", "bad argument #2 to 'sendSACNFrame' (table expected, got number)"},
        {"setSACNDestination(1, '10.0.0.256')", "not an IPv4 address: 10.0.0.256"},
        {"setSACNDestination(0)", "sACN universe must be 1-63999, got 0"},
        {"stopSACN()", "bad argument #1 to 'stopSACN' (whole number 0-65535 expected, got no value)"},
        // MIDI.
        {"sendMidiCC(0, 1, 1)", "MIDI channel must be 1-16, got 0"},
        {"sendMidiCC(17, 1, 1)", "MIDI channel must be 1-16, got 17"},
        {"sendMidiCC(1, 200, 1)", "MIDI controller must be 0-127, got 200"},
        {"sendMidiCC(1, 1, 128)", "MIDI value must be 0-127, got 128"},
        {"sendMidiNote(1, 128, 1)", "MIDI note must be 0-127, got 128"},
        {"sendMidiNote(1, 60, 128)", "MIDI velocity must be 0-127, got 128"},
        // Decks (four shown).
        {"setLiveDeck(0)", "deck must be 1-4, got 0"},
        {"setLiveDeck(5)", "deck must be 1-4, got 5"},
        {"setLiveDeck(256)", "bad argument #1 to 'setLiveDeck' (256 is out of range 0-255)"},
        {"setLiveDeck(-1)", "bad argument #1 to 'setLiveDeck' (-1 is out of range 0-255)"},
        {"setLiveDeck()", "bad argument #1 to 'setLiveDeck'"},
        {"setTimecodeBDeck(5)", "deck must be 0-4 (0 = off), got 5"},
        // Fuzzy.
        {"fuzzyMatch('a', 'b', 1.5)", "fuzzy threshold must be 0-1, got 1.5"},
        {"fuzzyMatch('a', 'b', 2)", "fuzzy threshold must be 0-1, got 2"},
        {"fuzzyFind('a', {}, -0.1)", "fuzzy threshold must be 0-1, got -0.1"},
        {"fuzzyFind('a', {}, 0/0)", "fuzzy threshold must be 0-1, got NaN"},
        {"fuzzyFind('a', nil)", "bad argument #2 to 'fuzzyFind' (table expected, got nil)"},
        {"fuzzyScore('a')", "bad argument #2 to 'fuzzyScore' (text expected, got no value)"},
    };
    log::ScopedCapture capture;
    for (const Case& c : cases) {
        const std::string error = run(c.script);
        // One shape for every refusal: the script's position in front, as Lua's own errors have it.
        const std::string where = "runtime error: [string \"cue_" + std::to_string(cue) + ".lua\"]:1: ";
        EXPECT_TRUE(error.starts_with(where)) << c.script << "\n" << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << "\n" << error;
        EXPECT_EQ(sent(), Commands{}) << c.script;
    }
    EXPECT_TRUE(midi_sent().empty());
    EXPECT_EQ(bus_events(), std::vector<std::string>{});
    // The OSC argument failures are logged too.
    EXPECT_TRUE(capture.contains(log::Level::Error,
                                 "Failed to parse OSC arguments: runtime error: too many OSC "
                                 "arguments (11); the limit is 10"));
}

TEST_F(Api, AClosedNetworkChannelIsReportedOnlyBySendUdp) {
    network = {};
    EXPECT_EQ(run("sendOSC('/a') sendArtnet(0, 0, 0) sendSACN(1, 1, 1) stopSACN(1)"), "");
    EXPECT_NE(run("sendUDP('10.0.0.1', 9, 'x')").find("sendUDP: sending on a closed channel"), std::string::npos);
}

TEST_F(Api, AFullNetworkQueueStopsSendUdpWithThatCauseAndKeepsWhatWasQueued) {
    const std::string error = run("for i = 1, 1000 do sendUDP('10.0.0.1', 9, 'x') end");
    EXPECT_NE(error.find("sendUDP: the network send queue is full; the datagram is dropped"), std::string::npos)
        << error;
    EXPECT_EQ(sent().size(), kNetworkQueue);
    // Drained, it takes sends again.
    EXPECT_EQ(run("sendUDP('10.0.0.1', 9, 'y')"), "");
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Api, MidiGoesOutOnlyWithAnOpenPortAndANoteKeepsItsPair) {
    EXPECT_EQ(run("sendMidiCC(1, 20, 127) sendMidiNote(16, 60, 100)"), "");
    EXPECT_EQ(midi_sent(),
              (std::vector<msg::MidiOutMessage>{msg::midi_out::ControlChange{0, 20, 127},
                                                msg::midi_out::NoteOn{15, 60, 100}, msg::midi_out::NoteOff{15, 60}}));
    // Room for one more item: the note is dropped whole, the control change still fits.
    EXPECT_EQ(run("for i = 1, 3 do sendMidiCC(1, i, 0) end sendMidiNote(1, 60, 1) sendMidiCC(2, 2, 2)"), "");
    const auto queued = midi_sent();
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued.back(), msg::MidiOutMessage(msg::midi_out::ControlChange{1, 2, 2}));

    connected->store(false);
    const std::string error = run("sendMidiNote(1, 60, 1)");
    EXPECT_NE(error.find("No MIDI output device connected \xE2\x80\x94 select one in Settings (see the log if it "
                         "failed to open)"),
              std::string::npos)
        << error;
    EXPECT_TRUE(midi_sent().empty());
}

TEST_F(Api, DeckRequestsArePublishedOnTheBus) {
    EXPECT_EQ(run("setLiveDeck(2.7) setLiveDeck('3') setLiveDeck(1) setTimecodeBDeck(0) setTimecodeBDeck(0)"), "");
    // Deck 1 is live already: nothing; Timecode B is published every time.
    EXPECT_EQ(bus_events(), (std::vector<std::string>{"live 2", "live 3", "tcb 0", "tcb 0"}));
    deck_count->store(0);
    EXPECT_NE(run("setLiveDeck(2)").find("deck must be 1-1, got 2"), std::string::npos);
    deck_count->store(8);
    EXPECT_EQ(run("setLiveDeck(6) setTimecodeBDeck(6)"), "");
    EXPECT_NE(run("setLiveDeck(7)").find("deck must be 1-6, got 7"), std::string::npos);
    EXPECT_EQ(bus_events(), (std::vector<std::string>{"live 6", "tcb 6"}));
}

TEST_F(Api, FuzzyFunctionsCompareTitlesAsTheSetlistDoes) {
    struct Case {
        const char* call;
        const char* result;
    };
    const Case cases[] = {
        {"fuzzyMatch('Song (Radio Edit)', 'song radio edit')", "true"},
        {"fuzzyMatch('', 'x', 0)", "false"},
        {"fuzzyMatch('', '')", "true"},
        {"fuzzyScore('', 'x')", "0.0"},
        {"fuzzyMatch('abcde', 'abcdx')", "true"},
        {"fuzzyMatch('abcde', 'abxyz', nil)", "false"},
        {"fuzzyScore('Intro', 'Intro Mix')", "1.0"},
        {"fuzzyScore(12, 'x12')", "1.0"},
        {"fuzzyFind('intro', {'Outro', 'Intro Mix', 'intro'})", "intro,3,1.0"},
        {"fuzzyFind('intro', {['Intro Mix'] = 12, Intro = 7})", "7,Intro,1.0"},
        // Exact ties (2, 9, 10 and 11 all read "x"): the index compares as text, so 10 wins.
        {"fuzzyFind('x', {'a', 'x', 'c', 'd', 'e', 'f', 'g', 'h', 'X', 'X!', 'x.', 'l'})", "X!,10,1.0"},
        // In a map the candidate text is the tie key, compared by bytes with a proper prefix first.
        {"fuzzyFind('x', {['X!'] = 1, x = 2, X = 3, ['x.'] = 4})", "3,X,1.0"},
        {"fuzzyFind('x', {})", "nil,nil,nil"},
        {"fuzzyFind('1', {1, 2})", "nil,nil,nil"},
        {"fuzzyFind('zzz', {'abc'})", "nil,nil,nil"},
        // Not a list: only the key x is a candidate.
        {"fuzzyFind('x', {'a', 'b', x = 'c'})", "c,x,1.0"},
        {"fuzzyFind('a', {'a', 'b', x = 'c'}, 0)", "c,x,0.0"},
        {"fuzzyFind('ab', setmetatable({}, {__index = function() return 'ab' end, __pairs = error}))", "nil,nil,nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(std::string("record(") + c.call + ")"), "") << c.call;
        const auto records = f.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back(), c.result) << c.call;
    }
}

TEST_F(Api, FuzzyDistancesOnHugeTextsStopAtTheTimeLimit) {
    for (const char* call : {"fuzzyScore(string.rep('ab', 40000), string.rep('ba', 40000))",
                             "fuzzyFind(string.rep('ab', 40000), {string.rep('ba', 40000)})"}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = run(call);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << call;
        EXPECT_NE(error.find(time_limit_message(kScriptTimeLimit)), std::string::npos) << call << "\n" << error;
    }
}

// The live-deck subscriber of the deck state on the real bus: the request comes back as
// onDeckSelected after the call, and from there setLiveDeck refuses.
TEST(ApiDecks, SetLiveDeckMovesTheLiveDeckAndOnDeckSelectedRunsAfterwards) {
    auto bus = bus::BusRuntime::start().value();
    auto decks = std::make_shared<deck::SharedDeckState>();
    decks->live_deck = 1;
    EngineFixture f(false);
    f.outputs.mediator = bus.mediator();
    f.outputs.deck_count = {decks, &decks->deck_count};
    f.outputs.live_deck = {decks, &decks->live_deck};
    f.use_script_api = true;
    f.start();
    auto ctx = std::make_shared<deck::SubscriberContext>();
    ctx->state = decks;
    ctx->scripts = f.engine->events();
    deck::register_subscribers(*bus.mediator(), ctx);

    f.set_script(msg::kGlobalScriptId, R"(
        function onDeckSelected(deck)
            local ok, err = pcall(setLiveDeck, 1)
            record('selected', deck, ok, err)
        end)");
    f.set_script(1, "setLiveDeck(3) record('after call', _G.seen)");
    f.settle_commands();
    f.fire(1);
    ASSERT_TRUE(f.recorded.wait_for(2).size() >= 2);
    const auto lines = f.recorded.all();
    EXPECT_EQ(lines[0], "after call,nil");
    EXPECT_EQ(lines[1], "selected,3,false,setLiveDeck can't be called from onDeckSelected (it would loop)");
    EXPECT_EQ(decks->live_deck.load(), 3);
}

TEST(ApiRegistration, TheNativeFunctionsInTheirOrder) {
    ApiHandles handles;
    std::vector<std::string> names;
    for (const ApiFunction& fn : default_script_api(handles)) names.push_back(fn.name);
    EXPECT_EQ(names, (std::vector<std::string>{"fuzzyMatch", "fuzzyScore", "fuzzyFind", "print", "setLiveDeck",
                                               "setTimecodeBDeck", "sendOSC", "sendOSCDest", "sendArtnet", "sendUDP",
                                               "sendSACN", "sendSACNFrame", "setSACNDestination", "stopSACN",
                                               "sendMidiCC", "sendMidiNote"}));
}

}  // namespace
}  // namespace nv::scripting::test
