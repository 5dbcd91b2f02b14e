#include "deck/processing.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <utility>

#include "async/ring_and_channel.h"
#include "core/hash.h"
#include "core/log.h"
#include "core/saturate_cast.h"
#include "platform/interfaces.h"
#include "platform/thread_priority.h"

namespace nv::deck {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
}  // namespace

YrpProcessor::YrpProcessor(ProcessingContext ctx)
    : ctx_(std::move(ctx)),
      outbox_(OutboxTargets{ctx_.network.commands, ctx_.deck_commands, ctx_.scripts, ctx_.network.track_log, ctx_.midi,
                            ctx_.track_memory_saves}),
      track_memory_(std::move(ctx_.track_memory)) {
    last_published_frame_.fill(-1);
    saved_changes_ = track_memory_.changes();
    track_memory_saved_ = ctx_.clock->now();
    // The first step publishes the track information.
    last_track_publish_ = ctx_.clock->now() - std::chrono::seconds(10);
}

void YrpProcessor::start_outbox() { outbox_.start(); }

void YrpProcessor::send_network(msg::NetworkCommand command) { outbox_.post(std::move(command)); }

void YrpProcessor::send_deck(msg::DeckCommand command) {
    if (ctx_.deck_commands) outbox_.post(std::move(command));
}

void YrpProcessor::send_script(std::optional<std::uint8_t> deck, msg::ScriptEventKind kind) {
    if (ctx_.scripts) outbox_.post(OutboxItem(std::in_place_type<msg::ScriptEvent>, deck, std::move(kind)));
}

void YrpProcessor::send_track_log(msg::TrackLogMessage message) {
    if (ctx_.network.track_log && ctx_.network.track_logging->load()) outbox_.post(std::move(message));
}

void YrpProcessor::send_midi(msg::MidiOutMessage message) {
    if (ctx_.midi && ctx_.midi->open()) outbox_.post(std::move(message));
}

void YrpProcessor::send_tcnet(msg::TcnetUpdate update) {
    if (!ctx_.network.tcnet || !ctx_.network.tcnet_running->load() || ctx_.network.tcnet->push(update)) return;
    // The ring counts what it refused; the line is written here, off the real-time thread.
    if (auto held = tcnet_dropped_.admit(ctx_.clock->now()))
        log::warn(log::kApp, "Dropped {} TCNet updates: the TCNet master fell behind{}",
                  ctx_.network.tcnet->take_dropped(), log::held_note(*held));
}

void YrpProcessor::set_ui_refresh() {
    for (auto& flag : ctx_.shared->ui_refresh) flag = true;
}

std::bitset<kDeckCount> YrpProcessor::assigned_decks(std::uint32_t source_id, std::uint8_t player) const {
    std::bitset<kDeckCount> decks;
    const auto n = ctx_.state->effective_deck_count();
    for (std::size_t i = 0; i < n; ++i) {
        decks[i] = ctx_.state->deck_records[i].pair.load() == SourcePair{source_id, player};
    }
    return decks;
}

std::optional<std::size_t> YrpProcessor::assigned_deck(std::uint32_t source_id, std::uint8_t player) const {
    const auto decks = assigned_decks(source_id, player);
    for (std::size_t i = 0; i < kDeckCount; ++i)
        if (decks[i]) return i;
    return std::nullopt;
}

std::optional<std::size_t> YrpProcessor::player_deck(std::uint32_t source, std::uint8_t player) const {
    if (const auto k = assigned_deck(source, player)) return k;
    const auto n = ctx_.state->effective_deck_count();
    for (std::size_t i = 0; i < n; ++i)
        if (ctx_.state->deck_records[i].pair.load().player == player) return i;
    return std::nullopt;
}

bool YrpProcessor::follow_assignments() {
    const auto n = ctx_.state->effective_deck_count();
    std::array<Following, kDeckCount> now{};
    for (std::size_t i = 0; i < n; ++i) {
        const auto pair = ctx_.state->deck_records[i].pair.load();
        now[i] = Following{pair.sender, pair.player, true};
    }
    if (now == following_) return false;
    bool shown = false;
    for (std::size_t i = 0; i < kDeckCount; ++i) {
        if (now[i] == following_[i]) continue;
        following_[i] = now[i];
        if (!now[i].receives) continue;
        if (auto track = track_memory_.find(now[i].source_id, now[i].player, ctx_.clock->now())) {
            handle_metadata(i, std::move(*track));
            shown = true;
        }
    }
    return shown;
}

bool YrpProcessor::show_remembered(std::uint32_t source, std::uint8_t player) {
    bool shown = false;
    for (std::size_t i = 0; i < kDeckCount; ++i) {
        if (following_[i] != Following{source, player, true}) continue;
        if (auto track = track_memory_.find(source, player, ctx_.clock->now())) {
            handle_metadata(i, std::move(*track));
            shown = true;
        }
    }
    return shown;
}

void YrpProcessor::write_titles() {
    for (std::size_t i = 0; i < kDeckCount; ++i)
        if (titles_unwritten_[i] && ctx_.state->deck_titles[i].try_write(titles_[i])) titles_unwritten_.reset(i);
}

bool YrpProcessor::handle(msg::YrpEvent event) {
    // A title a reader held at its change is written now.
    if (titles_unwritten_.any()) write_titles();
    // An assignment changed since the last event counts as an accepted step when it shows a track.
    bool shown = follow_assignments();
    const auto now = ctx_.clock->now();
    note_heard(event);
    if (const auto* metadata = std::get_if<msg::yrp_event::Metadata>(&event.kind)) {
        track_memory_.remember(event.source_id, *metadata, now);
    } else if (track_memory_.heard(event.source_id, now)) {
        // A track kept over a restart shows once its player is seen still playing it.
        if (const auto* time = std::get_if<msg::yrp_event::Time>(&event.kind);
            time && track_memory_.played(event.source_id, time->player, time->length))
            shown = show_remembered(event.source_id, time->player) || shown;
    }
    offer_track_memory();
    return handle_event(std::move(event)) || shown;
}

void YrpProcessor::note_heard(const msg::YrpEvent& event) {
    // A player is heard by its own reports; the sender's mixer, chat or requests say nothing of it.
    const auto player = std::visit(
        Overloaded{
            [](const msg::yrp_event::Time& e) { return std::optional(e.player); },
            [](const msg::yrp_event::Metadata& e) { return std::optional(e.player); },
            [](const msg::yrp_event::DeckEvent& e) { return std::optional(e.player); },
            [](const auto&) { return std::optional<std::uint8_t>(); },
        },
        event.kind);
    if (!player) return;
    std::array<SourcePair, kDeckCount> followed{};
    for (std::size_t i = 0; i < kDeckCount; ++i)
        if (following_[i].receives) followed[i] = {following_[i].source_id, following_[i].player};
    ctx_.state->heard_pairs.note(
        {event.source_id, *player},
        std::chrono::duration_cast<std::chrono::seconds>(ctx_.clock->system_now().time_since_epoch()).count(),
        followed);
}

void YrpProcessor::offer_track_memory() {
    if (!ctx_.track_memory_saves) return;
    constexpr auto kAfterChange = std::chrono::seconds(1);
    constexpr auto kWhileHeard = std::chrono::seconds(10);
    const auto now = ctx_.clock->now();
    const auto since = now - track_memory_saved_;
    const bool changed = track_memory_.changes() != saved_changes_;
    if (changed ? since < kAfterChange : (since < kWhileHeard || track_memory_.source_count() == 0)) return;
    save_track_memory();
}

void YrpProcessor::save_track_memory(bool last) {
    if (!ctx_.track_memory_saves) return;
    saved_changes_ = track_memory_.changes();
    track_memory_saved_ = ctx_.clock->now();
    auto text = track_memory_text(track_memory_, track_memory_saved_, ctx_.clock->system_now());
    if (!last) {
        outbox_.post(TrackMemorySave{std::move(text)});
        return;
    }
    // Saves still in the outbox go first, or one of them would overwrite this one.
    outbox_.finish();
    (void)ctx_.track_memory_saves->send(std::move(text));
}

bool YrpProcessor::handle_event(msg::YrpEvent event) {
    const std::uint32_t source = event.source_id;
    const std::int64_t received_ns = event.received_ns;
    return std::visit(
        Overloaded{
            // Every deck bound to the pair follows it, however many share it.
            [&](msg::yrp_event::Time& e) {
                const auto decks = assigned_decks(source, e.player);
                for (std::size_t k = 0; k < kDeckCount; ++k) {
                    if (!decks[k]) continue;
                    time_received_ns_[k] = received_ns;
                    handle_time(k, e);
                }
                return decks.any();
            },
            [&](msg::yrp_event::Metadata& e) {
                const auto decks = assigned_decks(source, e.player);
                for (std::size_t k = 0; k < kDeckCount; ++k)
                    if (decks[k]) handle_metadata(k, e);
                return decks.any();
            },
            [&](msg::yrp_event::Mixer& e) {
                const auto mixer_source = ctx_.state->mixer_source_id.load();
                if (mixer_source == 0 || mixer_source != source) return false;
                handle_mixer(source, e);
                return true;
            },
            [&](msg::yrp_event::WaveformReady& e) {
                send_deck(msg::deck_command::WaveformReady{std::move(e.hash)});
                return true;
            },
            [&](msg::yrp_event::BeatgridReady& e) {
                send_deck(msg::deck_command::BeatgridReady{std::move(e.hash)});
                return true;
            },
            [&](msg::yrp_event::CuesReady& e) {
                send_deck(msg::deck_command::CuesReady{std::move(e.hash)});
                return true;
            },
            [&](msg::yrp_event::SourceSeen& e) {
                if (std::find(known_sources_.begin(), known_sources_.end(), e.address) == known_sources_.end())
                    known_sources_.push_back(std::move(e.address));
                send_deck(msg::deck_command::KnownSources{known_sources_});
                return true;
            },
            [&](msg::yrp_event::WaveformRequest& e) {
                const auto k = player_deck(source, e.player);
                if (!k) return false;
                if (const auto& meta = slots_[*k].metadata) {
                    send_network(msg::cmd::SendWaveformData{core::md5_hex(meta->title), platform::ipv4_to_text(source),
                                                            kWaveformReplyPort});
                }
                return true;
            },
            [&](msg::yrp_event::Chat& e) {
                const auto now = ctx_.clock->now();
                if (!chat_intake_.admit(source, now)) {
                    if (auto held = chat_dropped_.admit(now))
                        log::warn(log::kSentryIgnore, "Chat from {} dropped: more than {} datagrams a second{}",
                                  platform::ipv4_to_text(source), chat_intake_.per_key(), log::held_note(*held));
                    return false;
                }
                send_deck(msg::deck_command::ChatReceived{std::move(e.envelope), source});
                return true;
            },
            [&](msg::yrp_event::DeckEvent& e) {
                const auto k = assigned_deck(source, e.player);
                if (!k) {
                    if (auto held = ignored_deck_events_.admit(ctx_.clock->now()))
                        log::info(log::kApp,
                                  "Deck event {} for source deck {} ignored: no viewer deck has that id + source{}",
                                  log::escape_control(e.name), e.player, log::held_note(*held));
                    return false;
                }
                if (e.name != "loop_enter" && e.name != "loop_exit") return false;
                const auto decks = assigned_decks(source, e.player);
                for (std::size_t d = 0; d < kDeckCount; ++d)
                    if (decks[d]) handle_loop(d, e);
                return true;
            },
        },
        event.kind);
}

void YrpProcessor::handle_time(std::size_t k, msg::yrp_event::Time time) {
    const auto deck = static_cast<std::uint8_t>(k + 1);
    auto& record = ctx_.state->deck_records[k];
    record.position = time.position;
    record.position2 = time.position2;
    record.bpm = time.bpm;
    record.length = time.length;
    record.beat = time.beat;

    const bool playing = time.bpm > 0.0;
    send_track_log(
        msg::track_log::Position{time.position, time.length, time.bpm, time.pitch, deck, time.beat, playing});
    send_tcnet(msg::tcnet_update::Time{deck, time.position, time.length, time.bpm, time.pitch, time.beat, playing});

    // A jump back by about one loop length is the loop wrapping: show the loop from where it restarted.
    const double step = time.position - previous_position_[k];
    if (const auto length = loop_length_[k]; length && 0.5 * *length < -step && -step < 1.5 * *length) {
        const double start = std::max(0.0, time.position - 0.5 * std::max(last_step_[k], 0.0));
        send_deck(msg::deck_command::DeckLoop{std::nullopt, std::pair{start, start + *length}, time.position, time.bpm,
                                              deck});
    }
    if (step > 0.0 && step < 1.0) last_step_[k] = step;
    previous_position_[k] = time.position;

    // Small moves tell the deck's direction; a jump (loop, seek) or no move leaves it unknown.
    if (const auto& last = slots_[k].time) {
        const double move = time.position - last->position;
        last_direction_[k] = move > 0.0 && move < 1.0 ? 1 : move < 0.0 && move > -1.0 ? -1 : 0;
    }
    ++time_reports_[k];

    slots_[k].time = std::move(time);
    if (ctx_.state->web_view_mode.load() == 1 || ctx_.state->relay_mode.load() == 1) publish_track_timecode(k);
}

void YrpProcessor::handle_metadata(std::size_t k, msg::yrp_event::Metadata metadata) {
    const auto deck = static_cast<std::uint8_t>(k + 1);
    auto& slot = slots_[k];
    // A new track is told by title, artist and album together; the file path does not count.
    const bool changed = !slot.metadata || slot.metadata->title != metadata.title ||
                         slot.metadata->artist != metadata.artist || slot.metadata->album != metadata.album;
    slot.metadata = metadata;
    const auto& m = *slot.metadata;
    if (changed)
        for (auto& flag : ctx_.state->titles_changed) flag = 1;

    send_track_log(msg::track_log::TrackLoaded{m.artist, m.title, deck});
    send_network(msg::cmd::SendOsc{{fmt::format("/nembra/meta/{}", deck), {m.title, m.artist, m.album}}});
    if (changed) {
        send_script(deck, msg::script_event::Meta{m.title, m.artist, m.album});
        send_tcnet(msg::tcnet_update::Track{deck, m.artist, m.title});
    }
    send_deck(msg::deck_command::TrackMetadata{m.title, m.artist, m.album, deck});
    set_ui_refresh();

    // The loop belongs to the title: a new artist or album alone keeps it.
    if (titles_[k] != m.title) {
        titles_[k] = m.title;
        titles_unwritten_.set(k);
        write_titles();
        send_deck(msg::deck_command::DeckLoop{std::nullopt, std::nullopt, 0.0, 0.0, deck});
        loop_length_[k].reset();
        send_network(msg::cmd::SetDeckTitles{std::vector<std::string>(titles_.begin(), titles_.end())});
    }
    if (ctx_.state->web_view_mode.load() == 1 || ctx_.state->relay_mode.load() == 1) {
        last_published_frame_[k] = -1;  // publish the new title at once
        publish_track_timecode(k);
    }
}

void YrpProcessor::handle_mixer(std::uint32_t source, const msg::yrp_event::Mixer& mixer) {
    send_network(msg::cmd::SendOsc{
        {"/nembra/control",
         {static_cast<float>(mixer.upfader_a), static_cast<float>(mixer.upfader_b), static_cast<float>(mixer.upfader_c),
          static_cast<float>(mixer.upfader_d), static_cast<float>(mixer.crossfader),
          static_cast<float>(mixer.upfader_e), static_cast<float>(mixer.upfader_f)}}});
    send_track_log(
        msg::track_log::Mixer{mixer.upfader_a, mixer.upfader_b, mixer.upfader_c, mixer.upfader_d, mixer.crossfader});
    send_tcnet(msg::tcnet_update::Mixer{{mixer.upfader_a, mixer.upfader_b, mixer.upfader_c, mixer.upfader_d},
                                        mixer.crossfader});

    if (mixer.crossfader != last_crossfader_) {
        last_crossfader_ = mixer.crossfader;
        send_deck(msg::deck_command::CrossfaderMoved{static_cast<float>(mixer.crossfader)});
    }
    for (int f = 1; f <= 6; ++f) {
        const double value = mixer.upfader(f);
        if (value == last_upfaders_[f - 1]) continue;
        // Unstored when no deck plays the fader's player: the next event compares against the old value.
        if (const auto k = player_deck(source, static_cast<std::uint8_t>(f))) {
            last_upfaders_[f - 1] = value;
            send_deck(msg::deck_command::UpfaderMoved{static_cast<float>(value), static_cast<std::uint8_t>(*k + 1)});
        }
    }

    std::vector<std::uint8_t> levels(ctx_.state->effective_deck_count(), 0);
    for (int f = 1; f <= 6; ++f) {
        if (const auto k = player_deck(source, static_cast<std::uint8_t>(f))) {
            const double v = std::clamp(mixer.upfader(f), 0.0, 1.0);
            levels[*k] = core::saturate_cast<std::uint8_t>(std::round(v * 255.0));
        }
    }
    if (!last_fader_levels_ || *last_fader_levels_ != levels) {
        last_fader_levels_ = levels;
        send_network(msg::cmd::SetLiveTrackInfo{std::move(levels)});
    }
}

void YrpProcessor::handle_loop(std::size_t k, const msg::yrp_event::DeckEvent& event) {
    const auto& record = ctx_.state->deck_records[k];
    const double position = record.position.load();
    const double bpm = record.bpm.load();
    std::optional<double> beats;
    std::optional<std::pair<double, double>> range;
    std::optional<double> length;
    if (event.name == "loop_enter") {
        if (event.values.size() >= 2) {
            const double x = event.values[0];
            const double y = event.values[1];
            range = std::pair{x, y};
            if (y > x) length = y - x;
        } else if (event.values.size() == 1) {
            const double x = event.values[0];
            beats = x;
            if (x > 0.0 && bpm > 0.0) length = x * 60.0 / bpm;
        }
    }
    loop_length_[k] = length;
    previous_position_[k] = position;
    send_deck(msg::deck_command::DeckLoop{beats, range, position, bpm, static_cast<std::uint8_t>(k + 1)});
}

void YrpProcessor::process(msg::YrpEvent event) {
    if (handle(std::move(event))) run_output_stage();
}

void YrpProcessor::run_output_stage() {
    live_deck_values();
    timecode_b_values();
    ctx_.state->publish_audio_clock();
    publish_track();
    beat_and_tempo();
    fire_cues();
    update_live_clock();
    set_ui_refresh();
}

void yrp_processing_thread(std::stop_token stop, ProcessingContext ctx, core::Receiver<msg::YrpEvent> events,
                           ListenerEvents listener) {
    log::info(log::kApp, "Starting YRP processing thread");
    YrpProcessor processor(std::move(ctx));
    processor.start_outbox();
    async::RingAndChannel<msg::YrpEvent> inputs(std::move(listener), std::move(events));
    // The listener counts what its full ring refused; the line is written here, on this thread.
    log::RateLimit dropped_line;
    std::uint64_t dropped = 0;
    for (;;) {
        // The output stage runs once for what one wake took: run per event, a flood from other
        // decks would fill the outbox with announcements and hold this thread up until its ring
        // refuses the live deck's reports. The live clock still anchors the latest
        // report at its own arrival.
        bool accepted = false;
        auto taken = inputs.receive([&](msg::YrpEvent e) { accepted = processor.handle(std::move(e)) || accepted; },
                                    stop);
        if (accepted) processor.run_output_stage();
        if (inputs.ring()) dropped += inputs.ring()->take_dropped();
        if (dropped != 0)
            if (auto held = dropped_line.admit(std::chrono::steady_clock::now())) {
                log::warn(log::kApp, "Dropped {} YRP events that came faster than they could be processed{}", dropped,
                          log::held_note(*held));
                dropped = 0;
            }
        if (taken) continue;
        if (taken.error() != core::RecvError::Stopped) {
            // No sender is left, so no event can arrive again: report it once and end.
            log::error(log::kApp, "Error receiving YRP event: {}", core::to_text(taken.error()));
            processor.run_output_stage();
        }
        processor.save_track_memory(true);
        return;
    }
}

std::expected<ProcessingRuntime, core::Error> ProcessingRuntime::start(ProcessingContext ctx,
                                                                       core::Receiver<msg::YrpEvent> events,
                                                                       ListenerEvents listener) {
    std::optional<TrackMemoryWriter> writer;
    if (ctx.track_memory_file) {
        ctx.track_memory = load_track_memory(*ctx.track_memory_file, ctx.clock->now(), ctx.clock->system_now());
        auto [saves, texts] = core::make_channel<std::string>(4);
        auto started = TrackMemoryWriter::start(*ctx.track_memory_file, std::move(texts));
        if (!started) return std::unexpected(started.error());
        writer = std::move(*started);
        ctx.track_memory_saves = std::move(saves);
    }
    try {
        return ProcessingRuntime(
            std::move(writer),
            core::Worker("yrp-processing", [ctx = std::move(ctx), events = std::move(events),
                                            listener = std::move(listener)](std::stop_token stop) mutable {
                // The live clock is re-anchored here: a late wake would hold every timecode output.
                platform::enter_timing_class("yrp-processing");
                yrp_processing_thread(std::move(stop), std::move(ctx), std::move(events), std::move(listener));
            }));
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("could not start the YRP processing thread: ") + e.what()});
    }
}

}  // namespace nv::deck
