#include "deck/deck_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/hash.h"
#include "core/log.h"
#include "msg/yrp_event.h"
#include "platform/interfaces.h"
#include "settings/timecode_text.h"

namespace nv::deck {
namespace {

namespace dc = msg::deck_command;

constexpr std::string_view kFuzzyMark = "(fuz) ";
constexpr std::uint16_t kWaveformRequestPort = 7000;

bool is_deck(std::uint8_t deck) { return deck >= 1 && deck <= kDeckCount; }

// A not-found error is routine (nothing cached yet): INFO under the target crash reports skip.
// A sender can change its track with every datagram: the log limits each caller's lines for each
// deck on their own, so one deck's flood never hides another deck's first line.
void log_deck_error(std::string_view message, std::uint8_t deck, const WaveformError& error,
                    std::source_location where = std::source_location::current()) {
    const auto level = error.not_found ? log::Level::Info : log::Level::Error;
    const auto target = error.not_found ? log::kSentryIgnore : log::kApp;
    if (!log::enabled(level, target)) return;
    log::write(level, target, log::Subject::id(deck), fmt::format("{}{}: {}", message, deck, error.text), where);
}

// A line of one deck's own, limited for that deck apart from the others.
void log_for_deck(std::uint8_t deck, std::string message,
                  std::source_location where = std::source_location::current()) {
    log::write(log::Level::Info, log::kApp, log::Subject::id(deck), std::move(message), where);
}

}  // namespace

std::optional<ChatMessageView> DroppingChatInbox::decode(std::span<const std::uint8_t> envelope) {
    log::debug(log::kApp, "Chat envelope of {} bytes dropped: no chat key", envelope.size());
    return std::nullopt;
}

std::string source_text(std::uint32_t source_id) {
    if (source_id == msg::kLocalSourceId) return "Local";
    return platform::ipv4_to_text(source_id);
}

std::optional<int> source_row(const std::vector<std::string>& listed, std::uint32_t source_id) {
    const auto it = std::find(listed.begin(), listed.end(), source_text(source_id));
    if (it == listed.end()) return std::nullopt;
    return static_cast<int>(it - listed.begin());
}

std::string deck_time_text(double setlist_start, double frame_rate) {
    if (!(std::abs(setlist_start) >= 1.0 / std::max(frame_rate, 1.0))) return {};
    return settings::format_timecode(setlist_start, frame_rate);
}

std::vector<CueRowView> cue_rows(const std::vector<msg::CueEntry>& cues, double frame_rate) {
    std::vector<CueRowView> rows;
    rows.reserve(cues.size());
    for (const auto& cue : cues) {
        char beat[64];
        std::snprintf(beat, sizeof beat, "%.2f", cue.beatgrid);
        rows.push_back(CueRowView{beat, cue.label, settings::format_timecode(cue.time, frame_rate), cue.id, cue.time,
                                  cue.beat_sync});
    }
    return rows;
}

DeckCommandHandler::DeckCommandHandler(DeckCommandPorts ports) : ports_(std::move(ports)) {}

void DeckCommandHandler::handle(const msg::DeckCommand& command) {
    if (!ports_.views->ready()) return;
    std::visit(
        [this](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, dc::TrackMetadata>) {
                track_metadata(c);
            } else if constexpr (std::is_same_v<T, dc::RefreshDeckCues>) {
                refresh_deck_cues(c.deck);
            } else if constexpr (std::is_same_v<T, dc::RefreshCueList>) {
                ports_.views->refresh_cue_list();
            } else if constexpr (std::is_same_v<T, dc::RefreshSetlist>) {
                ports_.views->refresh_setlist();
            } else if constexpr (std::is_same_v<T, dc::DeckLoop>) {
                deck_loop(c);
            } else if constexpr (std::is_same_v<T, dc::NextCueInfo>) {
                // The low 32 bits, read as a signed number.
                const auto countdown = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.countdown));
                ports_.views->set_next_cue(c.name, countdown, c.beat_synced);
            } else if constexpr (std::is_same_v<T, dc::CueFired>) {
                ports_.views->cue_fired(c.name);
            } else if constexpr (std::is_same_v<T, dc::KnownSources>) {
                known_sources(c.addresses);
            } else if constexpr (std::is_same_v<T, dc::WaveformReady>) {
                waveform_ready(c.hash);
            } else if constexpr (std::is_same_v<T, dc::BeatgridReady>) {
                beatgrid_ready(c.hash);
            } else if constexpr (std::is_same_v<T, dc::CuesReady>) {
                cues_ready(c.hash);
            } else if constexpr (std::is_same_v<T, dc::ReloadDeck>) {
                reload_deck(c.deck);
            } else if constexpr (std::is_same_v<T, dc::UpfaderMoved>) {
                upfader_moved(c.value, c.deck);
            } else if constexpr (std::is_same_v<T, dc::CrossfaderMoved>) {
                crossfader_moved(c.value);
            } else if constexpr (std::is_same_v<T, dc::CopyDeck>) {
                copy_deck(c.from, c.to);
            } else if constexpr (std::is_same_v<T, dc::SwapDecks>) {
                swap_decks(c.first, c.second);
            } else if constexpr (std::is_same_v<T, dc::ChatReceived>) {
                chat_received(c.envelope);
            } else {
                static_assert(std::is_same_v<T, dc::ToggleDeckFlag>);
                // The refresh tick's command; it never belongs here.
            }
        },
        command);
}

// ---- helpers ----

double DeckCommandHandler::frame_rate() const { return ports_.state->frame_rate.load(); }

DeckCommandHandler::DeckMemory DeckCommandHandler::current(std::size_t index) const {
    if (!memory_[index].key.empty()) return memory_[index];
    auto title = ports_.views->main_track(index).title;
    return DeckMemory{core::md5_hex(title), std::move(title)};
}

void DeckCommandHandler::mark_titles_changed() {
    for (auto& flag : ports_.state->titles_changed) flag.store(1);
}

void DeckCommandHandler::store_setlist_start(std::uint8_t deck, double start) {
    ports_.state->deck_records[deck - 1u].setlist_start.store(start);
    if (ports_.state->live_deck.load() == deck) ports_.state->live_setlist_start.store(start);
}

void DeckCommandHandler::show_deck_cues(std::size_t index, const std::string& title) {
    auto cues = ports_.cues_for_title ? ports_.cues_for_title(title) : std::nullopt;
    ports_.views->set_cue_rows(index, cues ? cue_rows(*cues, frame_rate()) : std::vector<CueRowView>{});
}

void DeckCommandHandler::send_network(msg::NetworkCommand command) {
    if (ports_.network) (void)ports_.network->send(std::move(command));
}

void DeckCommandHandler::queue_reload(std::uint8_t deck) {
    if (ports_.deck_commands) (void)ports_.deck_commands->send(dc::ReloadDeck{deck});
}

void DeckCommandHandler::publish_live_deck(std::uint8_t deck) {
    if (ports_.publish) ports_.publish(msg::NumericEvent{msg::kEventSelectLiveDeck, 0, static_cast<double>(deck)});
}

void DeckCommandHandler::request_waveform(std::uint8_t deck, const std::string& key) {
    const std::uint32_t source = ports_.state->deck_records[deck - 1u].pair.load().sender;
    if (source == 0) {
        // 0.0.0.0 would be this host: a deck without a source has nobody to ask.
        log_for_deck(deck, fmt::format("Waveform {} for deck {} not requested: the deck has no YRP source", key, deck));
        return;
    }
    const bool local = source == msg::kLocalSourceId;
    const std::string address = local ? "127.0.0.1" : platform::ipv4_to_text(source);
    // The local sender's host is ours, and so is its listen port: a request sent there comes back
    // to our own listener as if a sender at 127.0.0.1 spoke. It is asked on the request port only.
    const std::uint16_t port = ports_.listen_port && !local ? ports_.listen_port() : 0;
    send_network(msg::cmd::SendUdp{address, kWaveformRequestPort, std::nullopt, {3, deck}});
    if (port != 0) send_network(msg::cmd::SendUdp{address, port, std::nullopt, {3, deck}});
    if (log::enabled(log::Level::Info, log::kApp)) {
        const std::string ports = port != 0 ? fmt::format("ports 7000, {}", port) : std::string("port 7000");
        log_for_deck(deck, fmt::format("Requested waveform {} for deck {} from {} ({})", key, deck, address, ports));
    }
}

// ---- track metadata and loop ----

void DeckCommandHandler::track_metadata(const dc::TrackMetadata& c) {
    if (!is_deck(c.deck)) return;
    const std::size_t i = c.deck - 1u;
    auto key = core::md5_hex(c.title);
    if (memory_[i].key == key) return;  // the same track again: artist and album included, nothing changes
    memory_[i] = DeckMemory{key, c.title};
    mark_titles_changed();

    // The cue list and setlist are read by the plain title; only the display carries the mark.
    auto cues = ports_.cues_for_title ? ports_.cues_for_title(c.title) : std::nullopt;
    const SetlistMatch match = ports_.setlist_time ? ports_.setlist_time(c.title) : SetlistMatch{};
    const std::string display = match.fuzzy ? std::string(kFuzzyMark) + c.title : c.title;
    store_setlist_start(c.deck, match.start);

    const bool always = ports_.always_request_waveforms && ports_.always_request_waveforms();
    const auto main_error = ports_.waveforms->load(WaveformBank::Main, i, key);
    if (main_error || always) request_waveform(c.deck, key);
    if (auto e = ports_.waveforms->load(WaveformBank::Monitor, i, key))
        log_deck_error("Failed to load waveform for monitor deck ", c.deck, *e);
    if (auto e = ports_.waveforms->load(WaveformBank::DeckWindow, i, key))
        log_deck_error("Failed to load waveform for deck ", c.deck, *e);
    const double fps = frame_rate();
    ports_.views->show_cached_cues(i, key, fps);
    ports_.state->deck_refresh_flags[i].store(1);

    const auto time = deck_time_text(ports_.state->deck_records[i].setlist_start.load(), fps);
    const TrackTexts texts{display, c.artist, c.album};
    ports_.views->set_track(RowWindow::Main, i, texts);
    ports_.views->set_time(RowWindow::Main, i, time);
    ports_.views->set_track(RowWindow::DeckWindow, i, texts);
    ports_.views->set_time(RowWindow::DeckWindow, i, time);
    if (ports_.track_loaded) ports_.track_loaded(c.title, c.artist, c.album, c.deck);
    ports_.views->set_track(RowWindow::Monitor, i, texts);
    ports_.views->set_time(RowWindow::Monitor, i, time);
    if (ports_.ndi) {
        ports_.ndi->load_waveform(i, key);
        ports_.ndi->set_deck_text(i, display, c.artist);
    }

    ports_.views->set_cue_rows(i, cues ? cue_rows(*cues, fps) : std::vector<CueRowView>{});
}

void DeckCommandHandler::deck_loop(const dc::DeckLoop& c) {
    if (!is_deck(c.deck)) return;
    const std::size_t i = c.deck - 1u;
    LoopRegion loop;
    if (c.range) {
        loop = {true, c.range->first, c.range->second};
    } else if (c.beats && *c.beats > 0.0 && c.bpm > 0.0) {
        loop = {true, c.start, c.start + *c.beats * 60.0 / c.bpm};
    }
    for (auto bank : {WaveformBank::Main, WaveformBank::Monitor, WaveformBank::DeckWindow})
        ports_.waveforms->set_loop(bank, i, loop);
    mark_titles_changed();
    ports_.state->deck_refresh_flags[i].store(1);
    if (ports_.waveforms->cue_editor_linked_deck() == i) {
        ports_.waveforms->set_loop(WaveformBank::CueEditor, 0, loop);
        ports_.waveforms->cue_editor_redraw();
    }
}

// ---- list refreshes ----

void DeckCommandHandler::refresh_deck_cues(std::uint8_t deck) {
    if (!is_deck(deck)) return;
    const std::size_t i = deck - 1u;
    const std::string title = current(i).title;
    if (title.empty()) return;
    auto cues = ports_.cues_for_title ? ports_.cues_for_title(title) : std::nullopt;
    if (!cues) return;  // no entry: the deck's rows stay as they are
    ports_.views->set_cue_rows(i, cue_rows(*cues, frame_rate()));
    ports_.views->refresh_cue_editor(title);
}

// ---- reload, swap, copy ----

void DeckCommandHandler::reload_deck(std::uint8_t deck) {
    if (!is_deck(deck)) return;
    const std::size_t i = deck - 1u;
    (void)ports_.waveforms->reload(WaveformBank::Main, i);
    (void)ports_.waveforms->reload(WaveformBank::Monitor, i);
    if (auto e = ports_.waveforms->reload(WaveformBank::DeckWindow, i))
        log_deck_error("Failed to reload waveform for deck ", deck, *e);
    mark_titles_changed();
    ports_.state->deck_refresh_flags[i].store(1);
    if (ports_.ndi) {
        // After a swap or copy the overlay must show the deck's new texts as well.
        const auto texts = ports_.views->main_track(i);
        ports_.ndi->load_waveform(i, current(i).key);
        ports_.ndi->set_deck_text(i, texts.title, texts.artist);
    }

    const double start = ports_.setlist_time ? ports_.setlist_time(current(i).title).start : 0.0;
    store_setlist_start(deck, start);
    const auto time = deck_time_text(start, frame_rate());
    ports_.views->set_time(RowWindow::Main, i, time);
    ports_.views->set_track(RowWindow::DeckWindow, i, ports_.views->main_track(i));
    ports_.views->set_time(RowWindow::DeckWindow, i, time);
}

void DeckCommandHandler::swap_decks(std::uint8_t a, std::uint8_t b) {
    if (a == b || !is_deck(a) || !is_deck(b)) return;
    const std::array<std::uint8_t, 2> decks{a, b};
    const std::array<TrackTexts, 2> texts{ports_.views->main_track(a - 1u), ports_.views->main_track(b - 1u)};
    const std::array<DeckMemory, 2> memories{current(a - 1u), current(b - 1u)};
    for (std::size_t n = 0; n < 2; ++n) {
        const std::uint8_t x = decks[n];
        const std::size_t i = x - 1u;
        const TrackTexts& shown = texts[1 - n];
        const DeckMemory& moved = memories[1 - n];
        ports_.views->set_track(RowWindow::Main, i, shown);
        ports_.views->set_track(RowWindow::Monitor, i, shown);
        if (auto e = ports_.waveforms->load(WaveformBank::Main, i, moved.key))
            log::error(log::kApp, "SwapDecks: failed to load waveform for deck {}: {}", x, e->text);
        if (auto e = ports_.waveforms->load(WaveformBank::Monitor, i, moved.key))
            log::error(log::kApp, "SwapDecks: failed to load monitor waveform for deck {}: {}", x, e->text);
        if (auto e = ports_.waveforms->load(WaveformBank::DeckWindow, i, moved.key))
            log_deck_error("Failed to load waveform for deck ", x, *e);
        ports_.state->deck_refresh_flags[i].store(1);
        memory_[i] = moved;
        show_deck_cues(i, moved.title);
        ports_.views->show_cached_cues(i, moved.key, frame_rate());
    }
    mark_titles_changed();
    queue_reload(a);
    queue_reload(b);
}

void DeckCommandHandler::copy_deck(std::uint8_t from, std::uint8_t to) {
    const DeckMemory source = is_deck(from) ? current(from - 1u) : DeckMemory{};
    if (is_deck(from) && is_deck(to) && from != to) {
        ports_.views->set_track(RowWindow::Main, to - 1u, ports_.views->main_track(from - 1u));
        memory_[to - 1u] = source;
    }
    if (is_deck(to) && !source.title.empty()) {
        const std::size_t i = to - 1u;
        if (auto e = ports_.waveforms->load(WaveformBank::Main, i, source.key))
            log::error(log::kApp, "CopyDeck: failed to load waveform for deck {}: {}", to, e->text);
        if (auto e = ports_.waveforms->load(WaveformBank::Monitor, i, source.key))
            log::error(log::kApp, "CopyDeck: failed to load monitor waveform for deck {}: {}", to, e->text);
        if (auto e = ports_.waveforms->load(WaveformBank::DeckWindow, i, source.key))
            log_deck_error("Failed to load waveform for deck ", to, *e);
        ports_.state->deck_refresh_flags[i].store(1);
        memory_[i] = source;
    }
    queue_reload(to);  // also for a deck outside 1-6: its handler drops it
}

// ---- arrived data and chat ----

void DeckCommandHandler::waveform_ready(const std::string& hash) {
    ports_.waveforms->cue_editor_arrival(hash, true);
    bool ndi_sent = false;
    for (std::uint8_t d = 1; d <= kDeckCount; ++d) {
        const std::size_t i = d - 1u;
        if (current(i).key != hash) continue;
        (void)ports_.waveforms->reload(WaveformBank::Main, i);
        (void)ports_.waveforms->reload(WaveformBank::Monitor, i);
        if (auto e = ports_.waveforms->reload(WaveformBank::DeckWindow, i))
            log_deck_error("Failed to reload waveform for deck ", d, *e);
        mark_titles_changed();
        ports_.state->deck_refresh_flags[i].store(1);
        if (ports_.ndi && !ndi_sent) ports_.ndi->load_waveform(i, hash);  // the first such deck only
        ndi_sent = true;
    }
}

void DeckCommandHandler::beatgrid_ready(const std::string& hash) {
    ports_.waveforms->cue_editor_arrival(hash, false);
    bool ndi_sent = false;
    for (std::uint8_t d = 1; d <= kDeckCount; ++d) {
        const std::size_t i = d - 1u;
        if (current(i).key != hash) continue;
        for (auto bank : {WaveformBank::Main, WaveformBank::Monitor, WaveformBank::DeckWindow})
            ports_.waveforms->reload_beatgrid(bank, i);
        if (ports_.ndi && !ndi_sent) ports_.ndi->load_beatgrid(i, hash);  // the first such deck only
        ndi_sent = true;
        mark_titles_changed();
        ports_.state->deck_refresh_flags[i].store(1);
    }
}

void DeckCommandHandler::cues_ready(const std::string& hash) {
    for (std::uint8_t d = 1; d <= kDeckCount; ++d) {
        const std::size_t i = d - 1u;
        if (current(i).key != hash) continue;
        ports_.views->show_cached_cues(i, hash, frame_rate());
        if (ports_.ndi) ports_.ndi->load_cues(i, hash);
    }
}

void DeckCommandHandler::chat_received(const std::vector<std::uint8_t>& envelope) {
    auto message = ports_.chat->decode(envelope);
    if (!message) return;
    // Web viewers and the relay get the message still encrypted, before anything else happens.
    send_network(msg::cmd::PublishChat{envelope});
    ports_.views->add_chat_message(*message);
    ports_.chat->append_log(*message);
}

// ---- known sources ----

void DeckCommandHandler::known_sources(const std::vector<std::string>& addresses) {
    auto& views = *ports_.views;
    views.set_source_list(addresses);
    std::vector<std::string> recipients{"Everyone"};
    recipients.insert(recipients.end(), addresses.begin(), addresses.end());
    views.set_chat_recipients(recipients);

    if (ports_.auto_assign && !addresses.empty() && ports_.assignments) {
        const std::string& first = addresses.front();
        if (const auto before = ports_.assignments()) {
            for (std::uint8_t n = 1; n <= kDeckCount; ++n) {
                if (before->decks[n - 1u] != 0) continue;
                log::info(log::kApp, "Auto-assigning YRP source {} to deck {}", first, n);
                views.enter_deck_source(n, first);
            }
        }
        if (const auto now = ports_.assignments(); now && now->mixer == 0) {
            log::info(log::kApp, "Auto-assigning YRP source {} to the mixer", first);
            views.enter_mixer_source(first);
        }
    }

    const auto assigned = ports_.assignments ? ports_.assignments() : std::nullopt;
    if (!assigned) return;
    for (std::size_t i = 0; i < kDeckCount; ++i) {
        if (assigned->decks[i] == 0) continue;
        if (auto p = source_row(addresses, assigned->decks[i])) views.select_deck_source(i, *p);
    }
    if (assigned->mixer != 0)
        if (auto p = source_row(addresses, assigned->mixer)) views.select_mixer_source(*p);
    views.set_mixer_assignment(assigned->mixer_assignment);
}

// ---- decks follow mixer ----

void DeckCommandHandler::upfader_moved(float value, std::uint8_t deck) {
    const std::uint8_t live = ports_.state->live_deck.load();
    const std::uint8_t count = ports_.state->effective_deck_count();
    // A value that is not a number is shown as 0 and never stored: NaN would freeze the choice.
    const bool finite = std::isfinite(value);
    if (!is_deck(deck)) return;
    const std::size_t i = deck - 1u;
    switch (ports_.state->fader_follow_mode.load()) {
        case 1:  // LTP: any movement selects the deck, also the live one
            publish_live_deck(deck);
            break;
        case 2: {  // HTP: the highest fader; ties keep the live deck, else the lower number
            if (!finite) break;
            htp_values_[i] = value;
            std::uint8_t best = live;
            float best_value = is_deck(live) ? htp_values_[live - 1u] : -std::numeric_limits<float>::infinity();
            for (std::uint8_t k = 1; k <= count; ++k) {
                if (htp_values_[k - 1u] > best_value) {
                    best = k;
                    best_value = htp_values_[k - 1u];
                }
            }
            if (best != live) publish_live_deck(best);
            break;
        }
        case 4: {  // LHTP: the highest fader; ties go to the one raised last
            if (!finite || deck > count) break;
            if (value > lhtp_values_[i]) lhtp_stamps_[i] = ++lhtp_counter_;
            lhtp_values_[i] = value;
            std::size_t best = 0;
            for (std::size_t k = 1; k < count; ++k) {
                if (lhtp_values_[k] > lhtp_values_[best] ||
                    (lhtp_values_[k] == lhtp_values_[best] && lhtp_stamps_[k] > lhtp_stamps_[best]))
                    best = k;
            }
            const auto best_deck = static_cast<std::uint8_t>(best + 1);
            if (lhtp_values_[best] > 0.0F && best_deck != live) publish_live_deck(best_deck);
            break;
        }
        default:
            break;
    }
    ports_.views->set_fader(i, finite ? std::clamp(value, 0.0F, 1.0F) : 0.0F);
}

void DeckCommandHandler::crossfader_moved(float value) {
    if (ports_.state->fader_follow_mode.load() != 3) return;
    std::uint8_t side = 0;
    if (value < 0.5F) side = 1;
    if (value > 0.5F) side = 2;
    if (side == 0) return;  // exactly in the middle, or not a number
    const std::uint8_t count = ports_.state->effective_deck_count();
    // The side's player of the mixer's own sender first; else the first deck with that player.
    const std::uint32_t mixer = ports_.state->mixer_source_id.load();
    for (const bool same_sender : {true, false}) {
        for (std::uint8_t k = 1; k <= count; ++k) {
            const auto pair = ports_.state->deck_records[k - 1u].pair.load();
            if (pair.player != side || (same_sender && pair.sender != mixer)) continue;
            if (k != ports_.state->live_deck.load()) publish_live_deck(k);
            return;
        }
    }
}

}  // namespace nv::deck
