#include "deck/deck_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/hash.h"
#include "core/log.h"
#include "msg/yrp_event.h"

namespace nv::deck {
namespace {

namespace dc = msg::deck_command;
using core::md5_hex;

// Every port call lands in one trace, so tests can check order across ports.
using Trace = std::vector<std::string>;

std::string bank_name(WaveformBank b) {
    switch (b) {
        case WaveformBank::Main:
            return "main";
        case WaveformBank::Monitor:
            return "monitor";
        case WaveformBank::DeckWindow:
            return "window";
        case WaveformBank::CueEditor:
            return "editor";
    }
    return "?";
}

struct FakeViews final : DeckViews {
    explicit FakeViews(Trace& t) : trace(t) {}
    Trace& trace;
    bool alive = true;
    std::map<RowWindow, std::array<TrackTexts, 6>> tracks;
    std::map<RowWindow, std::array<std::string, 6>> times;
    std::array<float, 6> faders{-1, -1, -1, -1, -1, -1};
    std::array<std::optional<std::vector<CueRowView>>, 6> cues;
    std::vector<std::string> sources, recipients;
    std::map<std::size_t, int> deck_selection;
    std::optional<int> mixer_selection, mixer_assignment;
    std::vector<ChatMessageView> chat;
    std::function<void()> on_chat;

    bool ready() const override { return alive; }
    TrackTexts main_track(std::size_t i) const override {
        auto it = tracks.find(RowWindow::Main);
        return it == tracks.end() ? TrackTexts{} : it->second[i];
    }
    void set_track(RowWindow w, std::size_t i, const TrackTexts& t) override {
        tracks[w][i] = t;
        trace.push_back("track " + std::to_string(static_cast<int>(w)) + " " + std::to_string(i) + " " + t.title);
    }
    void set_time(RowWindow w, std::size_t i, const std::string& time) override { times[w][i] = time; }
    void set_fader(std::size_t i, float v) override { faders[i] = v; }
    void set_cue_rows(std::size_t i, std::vector<CueRowView> rows) override {
        trace.push_back("cues " + std::to_string(i));
        cues[i] = std::move(rows);
    }
    void show_cached_cues(std::size_t i, const std::string& key, double) override {
        trace.push_back("cached " + std::to_string(i) + " " + key);
    }
    void refresh_cue_editor(const std::string& title) override { trace.push_back("editor " + title); }
    void refresh_cue_list() override { trace.push_back("cue list"); }
    void refresh_setlist() override { trace.push_back("setlist"); }
    void set_next_cue(const std::string& name, std::int32_t countdown, bool beats) override {
        trace.push_back("next " + name + " " + std::to_string(countdown) + (beats ? " beats" : " seconds"));
    }
    void cue_fired(const std::string& name) override { trace.push_back("fired " + name); }
    void set_source_list(const std::vector<std::string>& s) override { sources = s; }
    void set_chat_recipients(const std::vector<std::string>& r) override { recipients = r; }
    void select_deck_source(std::size_t i, int p) override { deck_selection[i] = p; }
    void select_mixer_source(int p) override { mixer_selection = p; }
    void set_mixer_assignment(int v) override { mixer_assignment = v; }
    void enter_deck_source(std::uint8_t deck, const std::string& text) override {
        trace.push_back("enter deck " + std::to_string(deck) + " " + text);
    }
    void enter_mixer_source(const std::string& text) override { trace.push_back("enter mixer " + text); }
    void add_chat_message(const ChatMessageView& m) override {
        if (on_chat) on_chat();
        trace.push_back("chat shown");
        chat.push_back(m);
    }
};

struct FakeWaveforms final : DeckWaveforms {
    explicit FakeWaveforms(Trace& t) : trace(t) {}
    Trace& trace;
    std::set<std::string> cached;  // keys whose waveform loads
    std::set<std::string> broken;  // keys whose waveform file cannot be read
    bool main_has_all = false;     // the main bank loads every key: no request goes out
    std::optional<std::size_t> linked;
    std::map<std::pair<WaveformBank, std::size_t>, LoopRegion> loops;

    std::optional<WaveformError> load(WaveformBank b, std::size_t i, const std::string& key) override {
        trace.push_back("load " + bank_name(b) + " " + std::to_string(i) + " " + key);
        if (cached.count(key) || (main_has_all && b == WaveformBank::Main)) return std::nullopt;
        if (broken.count(key)) return WaveformError{false, "unreadable"};
        return WaveformError{true, "not found"};
    }
    std::optional<WaveformError> reload(WaveformBank b, std::size_t i) override {
        trace.push_back("reload " + bank_name(b) + " " + std::to_string(i));
        return std::nullopt;
    }
    void reload_beatgrid(WaveformBank b, std::size_t i) override {
        trace.push_back("beatgrid " + bank_name(b) + " " + std::to_string(i));
    }
    void set_loop(WaveformBank b, std::size_t i, const LoopRegion& loop) override { loops[{b, i}] = loop; }
    void cue_editor_arrival(const std::string& key, bool waveform) override {
        trace.push_back(std::string("editor arrival ") + (waveform ? "waveform " : "beatgrid ") + key);
    }
    std::optional<std::size_t> cue_editor_linked_deck() const override { return linked; }
    void cue_editor_redraw() override { trace.push_back("editor redraw"); }
};

struct FakeChat final : ChatInbox {
    explicit FakeChat(Trace& t) : trace(t) {}
    Trace& trace;
    std::optional<ChatMessageView> decode(std::span<const std::uint8_t> envelope) override {
        trace.push_back("decode");
        if (envelope.empty() || envelope[0] != 0xAA) return std::nullopt;  // "another key"
        return ChatMessageView{"ana", "hello", "#ff0000", 1700000000};
    }
    void append_log(const ChatMessageView& m) override { trace.push_back("chat logged " + m.message); }
};

class DeckCommands : public ::testing::Test {
protected:
    DeckCommands() {
        auto [ntx, nrx] = core::make_channel<msg::NetworkCommand>();
        auto [dtx, drx] = core::make_channel<msg::DeckCommand>();
        network_rx.emplace(std::move(nrx));
        queued_rx.emplace(std::move(drx));
        DeckCommandPorts p;
        p.state = state;
        p.views = views;
        p.waveforms = waveforms;
        p.chat = chat;
        p.cues_for_title = [this](const std::string& title) -> std::optional<std::vector<msg::CueEntry>> {
            cue_reads.push_back(title);
            auto it = cue_list.find(title);
            if (it == cue_list.end()) return std::nullopt;
            return it->second;
        };
        p.setlist_time = [this](const std::string& title) {
            setlist_reads.push_back(title);
            auto it = setlist.find(title);
            return it == setlist.end() ? SetlistMatch{} : it->second;
        };
        p.always_request_waveforms = [this] { return always_request; };
        p.listen_port = [] { return std::uint16_t{7001}; };
        p.assignments = [this] { return assignments; };
        p.track_loaded = [this](const std::string& t, const std::string& a, const std::string&, std::uint8_t d) {
            track_log.push_back(t + "/" + a + "/" + std::to_string(d));
        };
        p.publish = [this](msg::EventType e) {
            const auto& n = std::get<msg::NumericEvent>(e);
            EXPECT_EQ(n.id, 0u);
            EXPECT_EQ(n.parameter, 0u);
            published.push_back(static_cast<int>(n.value));
        };
        p.network = std::move(ntx);
        p.deck_commands = std::move(dtx);
        ports = std::move(p);
    }

    DeckCommandHandler& handler() {
        if (!h) h.emplace(ports);
        return *h;
    }
    void run(const msg::DeckCommand& c) { handler().handle(c); }
    // Runs what the handler queued for itself, as the task would after the current command.
    std::vector<msg::DeckCommand> run_queued() {
        std::vector<msg::DeckCommand> seen;
        while (auto c = queued_rx->try_recv()) {
            seen.push_back(*c);
            run(*c);
        }
        return seen;
    }
    std::vector<msg::NetworkCommand> sent() {
        std::vector<msg::NetworkCommand> out;
        while (auto c = network_rx->try_recv()) out.push_back(std::move(*c));
        return out;
    }
    TrackTexts main(std::size_t i) { return views->main_track(i); }
    TrackTexts shown(RowWindow w, std::size_t i) { return views->tracks[w][i]; }
    void load(std::uint8_t deck, std::string title, std::string artist = "artist") {
        run(dc::TrackMetadata{std::move(title), std::move(artist), "album", deck});
    }

    Trace trace;
    std::shared_ptr<SharedDeckState> state = std::make_shared<SharedDeckState>();
    std::shared_ptr<FakeViews> views = std::make_shared<FakeViews>(trace);
    std::shared_ptr<FakeWaveforms> waveforms = std::make_shared<FakeWaveforms>(trace);
    std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>(trace);
    std::map<std::string, std::vector<msg::CueEntry>> cue_list;
    std::map<std::string, SetlistMatch> setlist;
    std::optional<SourceAssignments> assignments = SourceAssignments{};
    bool always_request = false;
    std::vector<std::string> cue_reads, setlist_reads, track_log;
    std::vector<int> published;
    std::optional<core::Receiver<msg::NetworkCommand>> network_rx;
    std::optional<core::Receiver<msg::DeckCommand>> queued_rx;
    DeckCommandPorts ports;
    std::optional<DeckCommandHandler> h;
};

std::vector<msg::cmd::SendUdp> udp_only(const std::vector<msg::NetworkCommand>& cs) {
    std::vector<msg::cmd::SendUdp> out;
    for (const auto& c : cs)
        if (auto* u = std::get_if<msg::cmd::SendUdp>(&c)) out.push_back(*u);
    return out;
}

// ---- TrackMetadata ----

TEST_F(DeckCommands, TrackMetadataShowsTheTrackEverywhereWithItsSetlistTime) {
    state->live_deck = 2;
    cue_list["Song"] = {msg::CueEntry{"Drop", 61.0, 16.0, 7, true}};
    setlist["Song"] = {65.5, false};
    load(2, "Song");

    for (auto w : {RowWindow::Main, RowWindow::Monitor, RowWindow::DeckWindow}) {
        EXPECT_EQ(shown(w, 1), (TrackTexts{"Song", "artist", "album"}));
        EXPECT_EQ(views->times[w][1], "00:01:05:15");
    }
    EXPECT_EQ(state->deck_records[1].setlist_start.load(), 65.5);
    EXPECT_EQ(state->live_setlist_start.load(), 65.5);  // the live deck's copy too
    EXPECT_EQ(state->titles_changed[0].load(), 1);
    EXPECT_EQ(state->titles_changed[1].load(), 1);
    EXPECT_EQ(state->deck_refresh_flags[1].load(), 1);
    EXPECT_EQ(track_log, (std::vector<std::string>{"Song/artist/2"}));
    ASSERT_TRUE(views->cues[1]);
    EXPECT_EQ(*views->cues[1], (std::vector<CueRowView>{{"16.00", "Drop", "00:01:01:00", 7, 61.0, true}}));
    const auto key = md5_hex("Song");
    EXPECT_EQ(handler().memory(1), (DeckCommandHandler::DeckMemory{key, "Song"}));
    for (const auto* step : {"load main 1 ", "load monitor 1 ", "load window 1 ", "cached 1 "})
        EXPECT_NE(std::find(trace.begin(), trace.end(), step + key), trace.end()) << step;
}

// A sender changing deck 1's track with every datagram fills the log's limit for deck 1 only:
// deck 2's first failure, routine or not, is still written.
TEST_F(DeckCommands, OneDecksWaveformFailuresDoNotHideAnothersFirst) {
    for (const bool routine : {true, false}) {
        SCOPED_TRACE(routine ? "not found" : "unreadable");
        log::site_limits().reset();
        log::ScopedCapture capture;
        waveforms->main_has_all = true;
        const std::string error = routine ? "not found" : "unreadable";
        const auto load_failing = [&](std::uint8_t deck, const std::string& title) {
            if (!routine) waveforms->broken.insert(md5_hex(error + title));
            load(deck, error + title);
        };
        for (int i = 0; i < 200; ++i) load_failing(1, " flood " + std::to_string(i));
        load_failing(2, " first on deck 2");
        const auto level = routine ? log::Level::Info : log::Level::Error;
        EXPECT_TRUE(capture.contains(level, "Failed to load waveform for monitor deck 2: " + error));
        EXPECT_TRUE(capture.contains(level, "Failed to load waveform for deck 2: " + error));
        std::size_t deck1 = 0;
        for (const auto& e : capture.events()) deck1 += e.message.find("deck 1:") != std::string::npos;
        EXPECT_LE(deck1, 2 * log::kSiteBurst) << "deck 1's flood is held back";
        EXPECT_GE(deck1, 2u);
    }
}

// The same for the requests: deck 1 changing its track with every datagram leaves deck 2's first
// request (or its first "not requested") in the log.
TEST_F(DeckCommands, OneDecksWaveformRequestsDoNotHideAnothersFirst) {
    for (const std::uint32_t source : {0xC0A80105u, 0u}) {
        SCOPED_TRACE(source ? "requested" : "no source");
        h.reset();
        log::site_limits().reset();
        log::ScopedCapture capture;
        always_request = true;
        state->deck_records[0].pair.set_sender(source);
        state->deck_records[1].pair.set_sender(source);
        for (int i = 0; i < 200; ++i) load(1, "flood " + std::to_string(i));
        load(2, "first on deck 2");
        const std::string line = source ? "Requested waveform " + md5_hex("first on deck 2") + " for deck 2"
                                        : "Waveform " + md5_hex("first on deck 2") + " for deck 2 not requested";
        EXPECT_TRUE(capture.contains(log::Level::Info, line));
        std::size_t deck1 = 0;
        for (const auto& e : capture.events())
            deck1 +=
                e.message.find("aveform") != std::string::npos && e.message.find("for deck 1 ") != std::string::npos;
        EXPECT_LE(deck1, log::kSiteBurst) << "deck 1's flood is held back";
        EXPECT_GE(deck1, 1u);
        (void)sent();
    }
}

TEST_F(DeckCommands, TrackMetadataOutsideTheSetlistHasNoTimeAndARepeatChangesNothing) {
    state->deck_records[0].setlist_start = 99.0;
    cue_list["Other"] = {msg::CueEntry{"x", 1.0}};
    load(1, "Other");
    load(1, "Song");
    EXPECT_EQ(views->times[RowWindow::Main][0], "");
    EXPECT_EQ(state->deck_records[0].setlist_start.load(), 0.0);
    EXPECT_EQ(main(0).title, "Song");
    ASSERT_TRUE(views->cues[0]);
    EXPECT_TRUE(views->cues[0]->empty()) << "a track without cues clears the previous track's rows";

    trace.clear();
    (void)sent();
    state->titles_changed[0] = 0;
    load(1, "Song", "another artist");
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(main(0).artist, "artist");
    EXPECT_EQ(state->titles_changed[0].load(), 0);
    EXPECT_EQ(track_log.size(), 2u);
}

TEST_F(DeckCommands, FuzzyMatchMarksOnlyTheShownTitles) {
    setlist["Song"] = {30.0, true};
    cue_list["Song"] = {msg::CueEntry{"Intro", 2.0}};
    load(3, "Song");
    for (auto w : {RowWindow::Main, RowWindow::Monitor, RowWindow::DeckWindow})
        EXPECT_EQ(shown(w, 2).title, "(fuz) Song");
    EXPECT_EQ(track_log, (std::vector<std::string>{"Song/artist/3"}));
    EXPECT_EQ(cue_reads, (std::vector<std::string>{"Song"}));
    EXPECT_EQ(setlist_reads, (std::vector<std::string>{"Song"}));
    ASSERT_TRUE(views->cues[2]);
    EXPECT_EQ(views->cues[2]->size(), 1u);
    EXPECT_EQ(handler().memory(2).key, md5_hex("Song"));
}

TEST_F(DeckCommands, WaveformRequestGoesToTheDecksSender) {
    struct Case {
        const char* name;
        std::uint32_t source;
        bool cached;
        bool always;
        const char* address;  // nullptr: no request
    };
    const Case cases[] = {
        {"missing waveform, network sender", 0xC0A80105, false, false, "192.168.1.5"},
        {"missing waveform, local sender asks this host", msg::kLocalSourceId, false, false, "127.0.0.1"},
        {"cached waveform", 0xC0A80105, true, false, nullptr},
        {"cached, always request", 0xC0A80105, true, true, "192.168.1.5"},
        {"no source: 0.0.0.0 is not asked", 0, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.reset();
        state->deck_records[3].pair.set_sender(c.source);
        always_request = c.always;
        waveforms->cached.clear();
        if (c.cached) waveforms->cached.insert(md5_hex("Track"));
        log::ScopedCapture logs;
        load(4, "Track");
        const auto udp = udp_only(sent());
        if (!c.address) {
            EXPECT_TRUE(udp.empty());
            if (c.source == 0) {
                EXPECT_TRUE(logs.contains(log::Level::Info, "not requested"));
            }
            continue;
        }
        // The local sender is not asked on the listen port: that is our own listener's.
        const bool local = c.source == msg::kLocalSourceId;
        ASSERT_EQ(udp.size(), local ? 1u : 2u);
        EXPECT_EQ(udp[0], (msg::cmd::SendUdp{c.address, 7000, std::nullopt, {3, 4}}));
        if (!local) {
            EXPECT_EQ(udp[1], (msg::cmd::SendUdp{c.address, 7001, std::nullopt, {3, 4}}));
        }
        EXPECT_TRUE(logs.contains(log::Level::Info, "Requested waveform " + md5_hex("Track") + " for deck 4 from " +
                                                        c.address + (local ? " (port 7000)" : " (ports 7000, 7001)")));
    }
}

TEST_F(DeckCommands, DecksOutsideOneToSixAreDropped) {
    for (std::uint8_t d : {0, 7}) {
        load(d, "Song");
        run(dc::RefreshDeckCues{d});
        run(dc::ReloadDeck{d});
        run(dc::DeckLoop{4.0, std::nullopt, 1.0, 120.0, d});
        run(dc::UpfaderMoved{1.0F, d});
    }
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(waveforms->loops.empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(DeckCommands, NothingHappensOnceTheMainWindowIsGone) {
    views->alive = false;
    load(1, "Song");
    run(dc::KnownSources{{"10.0.0.1"}});
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(views->sources.empty());
}

// ---- DeckLoop ----

TEST_F(DeckCommands, DeckLoopDrawsTheRegionOnEveryBankOfTheDeck) {
    using Range = std::optional<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::optional<double> beats;
        Range range;
        double start, bpm;
        LoopRegion expected;
    };
    const Case cases[] = {
        {"4 beats at 120 bpm from 10 s", 4.0, std::nullopt, 10.0, 120.0, {true, 10.0, 12.0}},
        {"a range wins over beats", 4.0, Range{{3.0, 5.5}}, 10.0, 120.0, {true, 3.0, 5.5}},
        {"bpm 0 clears", 4.0, std::nullopt, 10.0, 0.0, {false, 0.0, 0.0}},
        {"no beats clears", std::nullopt, std::nullopt, 10.0, 120.0, {false, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(dc::DeckLoop{c.beats, c.range, c.start, c.bpm, 2});
        for (auto b : {WaveformBank::Main, WaveformBank::Monitor, WaveformBank::DeckWindow})
            EXPECT_EQ((waveforms->loops[{b, 1}]), c.expected) << bank_name(b);
        EXPECT_EQ(state->deck_refresh_flags[1].load(), 1);
    }
    EXPECT_FALSE(waveforms->loops.count({WaveformBank::CueEditor, 0})) << "the editor follows no deck";

    waveforms->linked = 1;
    run(dc::DeckLoop{4.0, std::nullopt, 10.0, 120.0, 2});
    EXPECT_EQ((waveforms->loops[{WaveformBank::CueEditor, 0}]), (LoopRegion{true, 10.0, 12.0}));
    EXPECT_EQ(trace.back(), "editor redraw");
}

// ---- reload, swap, copy ----

TEST_F(DeckCommands, SwapExchangesTracksThenQueuesBothReloads) {
    setlist["A"] = {40.0, true};  // deck 1 shows "(fuz) A"
    setlist["B"] = {20.0, false};
    cue_list["A"] = {msg::CueEntry{"a cue", 1.0}};
    load(1, "A", "artist A");
    load(2, "B", "artist B");
    trace.clear();

    run(dc::SwapDecks{1, 2});
    EXPECT_EQ(main(0), (TrackTexts{"B", "artist B", "album"}));
    EXPECT_EQ(main(1), (TrackTexts{"(fuz) A", "artist A", "album"}));
    EXPECT_EQ(shown(RowWindow::Monitor, 1).title, "(fuz) A");
    // The fuzzy deck's cache files are named by its plain title.
    for (const auto* bank : {"main", "monitor", "window"}) {
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("load ") + bank + " 1 " + md5_hex("A")),
                  trace.end());
        EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("load ") + bank + " 0 " + md5_hex("B")),
                  trace.end());
    }
    EXPECT_EQ(handler().memory(1), (DeckCommandHandler::DeckMemory{md5_hex("A"), "A"}));
    EXPECT_EQ(handler().memory(0), (DeckCommandHandler::DeckMemory{md5_hex("B"), "B"}));
    ASSERT_TRUE(views->cues[0] && views->cues[1]);
    EXPECT_TRUE(views->cues[0]->empty()) << "B has no cue entry";
    EXPECT_EQ(views->cues[1]->size(), 1u);

    const auto queued = run_queued();
    EXPECT_EQ(queued, (std::vector<msg::DeckCommand>{dc::ReloadDeck{1}, dc::ReloadDeck{2}}));
    // The reloads bring the time texts and the deck windows along, from the plain titles.
    EXPECT_EQ(views->times[RowWindow::Main][0], "00:00:20:00");
    EXPECT_EQ(views->times[RowWindow::Main][1], "00:00:40:00");
    EXPECT_EQ(shown(RowWindow::DeckWindow, 1).title, "(fuz) A");
    EXPECT_EQ(state->deck_records[1].setlist_start.load(), 40.0);
}

TEST_F(DeckCommands, SwapOfOneDeckOrAnUnknownDeckDoesNothing) {
    load(2, "B");
    trace.clear();
    run(dc::SwapDecks{3, 3});
    run(dc::SwapDecks{2, 7});
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(run_queued().empty());
}

TEST_F(DeckCommands, CopyShowsTheSourceTrackOnTheTarget) {
    load(2, "B");
    load(3, "C");
    trace.clear();

    run(dc::CopyDeck{2, 2});  // copies nothing, reloads deck 2's waveforms
    EXPECT_EQ(main(1).title, "B");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "load main 1 " + md5_hex("B")), trace.end());
    EXPECT_EQ(run_queued(), (std::vector<msg::DeckCommand>{dc::ReloadDeck{2}}));

    run(dc::CopyDeck{2, 3});
    EXPECT_EQ(main(2).title, "B");
    EXPECT_EQ(shown(RowWindow::Monitor, 2).title, "C") << "the monitor's rows are not touched";
    EXPECT_EQ(handler().memory(2).key, md5_hex("B"));
    EXPECT_EQ(run_queued(), (std::vector<msg::DeckCommand>{dc::ReloadDeck{3}}));

    trace.clear();
    run(dc::CopyDeck{5, 3});  // from an empty deck
    EXPECT_EQ(main(2), TrackTexts{});
    EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [](auto& s) { return s.starts_with("load"); }));
    EXPECT_EQ(run_queued(), (std::vector<msg::DeckCommand>{dc::ReloadDeck{3}}));
    trace.clear();
    run(dc::WaveformReady{md5_hex("B")});
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "reload main 2"), 0) << "deck 3 no longer shows B";

    run(dc::CopyDeck{2, 7});
    EXPECT_EQ(run_queued(), (std::vector<msg::DeckCommand>{dc::ReloadDeck{7}}));
}

// ---- arrivals and chat ----

TEST_F(DeckCommands, ArrivalsRefreshEveryDeckShowingTheTrack) {
    setlist["F"] = {1.0, true};
    load(1, "A");
    load(2, "A");
    load(3, "F");  // shown as "(fuz) F"
    for (auto& f : state->deck_refresh_flags) f = 0;
    trace.clear();

    run(dc::WaveformReady{md5_hex("A")});
    EXPECT_EQ(trace, (Trace{"editor arrival waveform " + md5_hex("A"), "reload main 0", "reload monitor 0",
                            "reload window 0", "reload main 1", "reload monitor 1", "reload window 1"}));
    EXPECT_EQ(state->deck_refresh_flags[0].load() + state->deck_refresh_flags[1].load(), 2);
    EXPECT_EQ(state->deck_refresh_flags[2].load(), 0);

    trace.clear();
    run(dc::BeatgridReady{md5_hex("F")});
    EXPECT_EQ(trace, (Trace{"editor arrival beatgrid " + md5_hex("F"), "beatgrid main 2", "beatgrid monitor 2",
                            "beatgrid window 2"}));

    trace.clear();
    run(dc::CuesReady{md5_hex("F")});
    EXPECT_EQ(trace, (Trace{"cached 2 " + md5_hex("F")}));

    trace.clear();
    run(dc::WaveformReady{md5_hex("nobody")});
    run(dc::CuesReady{md5_hex("nobody")});
    EXPECT_EQ(trace, (Trace{"editor arrival waveform " + md5_hex("nobody")}));
}

TEST_F(DeckCommands, ChatIsPublishedBeforeItIsShownAndLogged) {
    bool published_first = false;
    views->on_chat = [&] {
        const auto s = sent();
        published_first = s.size() == 1 && s[0] == msg::NetworkCommand{msg::cmd::PublishChat{{0xAA, 1, 2}}};
    };
    run(dc::ChatReceived{{0xAA, 1, 2}});
    EXPECT_TRUE(published_first);
    EXPECT_EQ(trace, (Trace{"decode", "chat shown", "chat logged hello"}));
    EXPECT_EQ(views->chat.size(), 1u);

    trace.clear();
    run(dc::ChatReceived{{0x01, 1, 2}});  // another key
    EXPECT_EQ(trace, (Trace{"decode"}));
    EXPECT_TRUE(sent().empty());
}

TEST(DroppingChatInbox, DropsEveryEnvelopeAtDebug) {
    DroppingChatInbox inbox;
    const std::vector<std::uint8_t> envelope(40, 1);
    EXPECT_FALSE(inbox.decode(envelope));
}

// ---- known sources ----

TEST_F(DeckCommands, KnownSourcesFillListsAndPointSelectorsAtAssignedSources) {
    assignments->decks = {0, 0xC0A80107, msg::kLocalSourceId, 0x0A000009, 0, 0};  // deck 4: not in the list
    assignments->mixer = 0xC0A80107;
    assignments->mixer_assignment = 2;
    const std::vector<std::string> list{"192.168.1.5", "Local", "192.168.1.7"};
    run(dc::KnownSources{list});
    EXPECT_EQ(views->sources, list);
    EXPECT_EQ(views->recipients, (std::vector<std::string>{"Everyone", "192.168.1.5", "Local", "192.168.1.7"}));
    EXPECT_EQ(views->deck_selection, (std::map<std::size_t, int>{{1, 2}, {2, 1}}));
    EXPECT_EQ(views->mixer_selection, 2);
    EXPECT_EQ(views->mixer_assignment, 2);
    EXPECT_TRUE(trace.empty()) << "auto-assign is off: nothing is entered";

    run(dc::KnownSources{{}});
    EXPECT_EQ(views->recipients, (std::vector<std::string>{"Everyone"}));

    // A network sender at 127.0.0.2 is a sender of its own, not the local one: the deck that
    // follows it finds it, a deck on Local does not.
    views->deck_selection.clear();
    views->mixer_selection.reset();
    assignments->decks = {0x7F000001, 0x7F000002, msg::kLocalSourceId, 0, 0, 0};
    assignments->mixer = msg::kLocalSourceId;
    run(dc::KnownSources{{"127.0.0.1", "127.0.0.2"}});
    EXPECT_EQ(views->deck_selection, (std::map<std::size_t, int>{{0, 0}, {1, 1}}));
    EXPECT_EQ(views->mixer_selection, std::nullopt);
}

TEST_F(DeckCommands, AutoAssignGivesTheFirstSourceToUnassignedDecksAndTheMixer) {
    ports.auto_assign = true;
    assignments->decks = {1, 0, 1, 1, 0, 1};
    log::ScopedCapture logs;
    run(dc::KnownSources{{"10.0.0.1", "10.0.0.2"}});
    EXPECT_EQ(trace, (Trace{"enter deck 2 10.0.0.1", "enter deck 5 10.0.0.1", "enter mixer 10.0.0.1"}));
    EXPECT_TRUE(logs.contains(log::Level::Info, "Auto-assigning YRP source 10.0.0.1 to deck 2"));
    EXPECT_TRUE(logs.contains(log::Level::Info, "Auto-assigning YRP source 10.0.0.1 to deck 5"));
    EXPECT_TRUE(logs.contains(log::Level::Info, "Auto-assigning YRP source 10.0.0.1 to the mixer"));

    trace.clear();
    assignments->mixer = 1;
    run(dc::KnownSources{{}});
    EXPECT_TRUE(trace.empty()) << "an empty list assigns nothing";
}

// ---- decks follow mixer ----

TEST_F(DeckCommands, FadersPickTheLiveDeckByMode) {
    struct Move {
        std::uint8_t deck;
        float value;
    };
    struct Case {
        const char* name;
        std::uint8_t mode, deck_count, live;
        std::vector<Move> moves;
        std::vector<int> expected;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"LTP selects the moved deck, even the live one", 1, 4, 3, {{3, 0.2F}}, {3}},
        {"HTP tie keeps the live deck", 2, 4, 2, {{2, 1.0F}, {1, 1.0F}}, {}},
        {"HTP without a live deck and all at 0 picks deck 1", 2, 4, 0, {{1, 0.0F}}, {1}},
        {"HTP stores values unclamped", 2, 4, 0, {{2, 1.7F}, {1, 1.5F}}, {2, 2}},
        {"HTP ignores a NaN", 2, 4, 0, {{1, nan}}, {}},
        {"LHTP tie goes to the latest raise, lowering hands back",
         4,
         4,
         0,
         {{1, 1.0F}, {2, 1.0F}, {2, 0.9F}},
         {1, 2, 1}},
        {"LHTP with all at 0 picks nothing", 4, 4, 0, {{1, 0.0F}}, {}},
        {"LHTP ignores a deck above the count", 4, 4, 0, {{5, 1.0F}}, {}},
        {"LHTP ignores a NaN", 4, 4, 0, {{1, 0.5F}, {1, nan}, {2, 0.4F}}, {1, 1}},
        {"Off decides nothing", 0, 4, 0, {{1, 1.0F}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.reset();
        published.clear();
        state->fader_follow_mode = c.mode;
        state->deck_count = c.deck_count;
        state->live_deck = c.live;
        for (const auto& m : c.moves) run(dc::UpfaderMoved{m.value, m.deck});
        EXPECT_EQ(published, c.expected);
    }
}

TEST_F(DeckCommands, FadersShowClampedAndNanAsZero) {
    run(dc::UpfaderMoved{1.7F, 1});
    run(dc::UpfaderMoved{-0.5F, 2});
    run(dc::UpfaderMoved{0.25F, 3});
    run(dc::UpfaderMoved{std::nanf(""), 4});
    EXPECT_EQ(views->faders, (std::array<float, 6>{1.0F, 0.0F, 0.25F, 0.0F, -1, -1}));
}

TEST_F(DeckCommands, CrossfaderSelectsTheFirstDeckOfItsSide) {
    state->fader_follow_mode = 3;
    state->deck_records[0].pair.set_player(3);
    state->deck_records[1].pair.set_player(1);
    state->deck_records[2].pair.set_player(1);
    state->deck_records[3].pair.set_player(2);
    state->live_deck = 4;
    for (float x : {0.5F, 0.8F, std::nanf(""), 0.2F}) run(dc::CrossfaderMoved{x});
    EXPECT_EQ(published, (std::vector<int>{2}));
    state->fader_follow_mode = 1;
    run(dc::CrossfaderMoved{0.9F});
    EXPECT_EQ(published, (std::vector<int>{2}));

    // Two senders with the same players: the side is the mixer's own sender's player.
    state->fader_follow_mode = 3;
    state->deck_records[2].pair.set_sender(0x7F000002);
    state->mixer_source_id = 0x7F000002;
    run(dc::CrossfaderMoved{0.2F});
    EXPECT_EQ(published, (std::vector<int>{2, 3}));
}

// ---- list refreshes and cue texts ----

TEST_F(DeckCommands, RefreshDeckCuesReadsThePlainTitle) {
    setlist["F"] = {1.0, true};
    cue_list["F"] = {msg::CueEntry{"one", 1.0}};
    load(1, "F");
    load(2, "No cues");
    views->cues[1] = std::vector<CueRowView>{{"1.00", "kept", "", 0, 0, false}};
    trace.clear();
    cue_list["F"].push_back(msg::CueEntry{"two", 2.0});

    run(dc::RefreshDeckCues{1});
    run(dc::RefreshDeckCues{2});
    EXPECT_EQ(trace, (Trace{"cues 0", "editor F"}));
    EXPECT_EQ(views->cues[0]->size(), 2u);
    EXPECT_EQ(views->cues[1]->front().label, "kept") << "no cue entry leaves the rows in place";
}

TEST_F(DeckCommands, CueTextsAndListRefreshesReachTheirViews) {
    run(dc::NextCueInfo{"Drop", 0x1'0000'0005ULL, true});
    run(dc::NextCueInfo{"Late", 0xFFFF'FFFFULL, false});
    run(dc::CueFired{"Drop"});
    run(dc::RefreshCueList{});
    run(dc::RefreshSetlist{});
    run(dc::ToggleDeckFlag{1});
    EXPECT_EQ(trace, (Trace{"next Drop 5 beats", "next Late -1 seconds", "fired Drop", "cue list", "setlist"}));
}

// ---- the NDI output ----

struct FakeNdi final : NdiDeckOutput {
    explicit FakeNdi(Trace& t) : trace(t) {}
    Trace& trace;
    void load_waveform(std::size_t i, const std::string& key) override {
        trace.push_back("ndi waveform " + std::to_string(i) + " " + key);
    }
    void load_beatgrid(std::size_t i, const std::string& key) override {
        trace.push_back("ndi beatgrid " + std::to_string(i) + " " + key);
    }
    void load_cues(std::size_t i, const std::string& key) override {
        trace.push_back("ndi cues " + std::to_string(i) + " " + key);
    }
    void set_deck_text(std::size_t i, const std::string& title, const std::string& artist) override {
        trace.push_back("ndi text " + std::to_string(i) + " " + title + "/" + artist);
    }
};

Trace ndi_only(const Trace& t) {
    Trace out;
    for (const auto& s : t)
        if (s.starts_with("ndi ")) out.push_back(s);
    return out;
}

TEST_F(DeckCommands, NdiGetsLoadsTextsAndArrivals) {
    ports.ndi = std::make_shared<FakeNdi>(trace);
    load(1, "A", "artist A");
    load(2, "A", "artist A");
    EXPECT_EQ(ndi_only(trace), (Trace{"ndi waveform 0 " + md5_hex("A"), "ndi text 0 A/artist A",
                                      "ndi waveform 1 " + md5_hex("A"), "ndi text 1 A/artist A"}));
    trace.clear();
    // Waveform and beatgrid data reach the first deck showing the track, cues every one.
    run(dc::WaveformReady{md5_hex("A")});
    run(dc::BeatgridReady{md5_hex("A")});
    run(dc::CuesReady{md5_hex("A")});
    EXPECT_EQ(ndi_only(trace), (Trace{"ndi waveform 0 " + md5_hex("A"), "ndi beatgrid 0 " + md5_hex("A"),
                                      "ndi cues 0 " + md5_hex("A"), "ndi cues 1 " + md5_hex("A")}));
    // After a swap the reloads bring each deck's key and texts.
    load(3, "C", "artist C");
    trace.clear();
    run(dc::SwapDecks{1, 3});
    run_queued();
    EXPECT_EQ(ndi_only(trace), (Trace{"ndi waveform 0 " + md5_hex("C"), "ndi text 0 C/artist C",
                                      "ndi waveform 2 " + md5_hex("A"), "ndi text 2 A/artist A"}));
}

}  // namespace
}  // namespace nv::deck
