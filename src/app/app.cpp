#include "app/app.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "app/apply_settings.h"
#include "app/fault_hook.h"
#include "app/legacy_migration.h"
#include "app/mcp_start.h"
#include "app/ndi_output.h"
#include "app/network_services.h"
#include "app/project_autosave.h"
#include "app/project_links.h"
#include "app/state_saver.h"
#include "app/video_page_link.h"
#include "app/workbook_script_sheet.h"
#include "audio/audio_manager.h"
#include "core/log.h"
#include "deck/timecode_cadence.h"
#include "diag/diag_services.h"
#include "diag/geo.h"
#include "diag/site_info.h"
#include "link/link_service.h"
#include "local_yrp/attach.h"
#include "midi/midi_worker.h"
#include "net/network_thread.h"
#include "net/osc_output.h"
#include "platform/files.h"
#include "platform/sound_library_log.h"
#include "project/workbook_hold.h"
#include "project/workbook_sync.h"
#include "relay/relay_services.h"
#include "scripting/builtin_libraries.h"
#include "scripting/script_engine.h"
#include "settings/config_dir.h"
#include "settings/env_overrides.h"
#include "settings/midi_mapping.h"
#include "settings/state_file.h"
#include "visual/catalogue.h"
#include "waveform/video_out/video_out.h"
#include "web/cert.h"
#include "web/chat_send.h"
#include "web/web_server.h"

namespace nv::app {
namespace fs = std::filesystem;

namespace {

// The node editor's catalogue lists the functions of the same built-in libraries the engine loads.
std::vector<visual::ModuleText> builtin_module_texts() {
    std::vector<visual::ModuleText> modules;
    for (const auto& library : scripting::builtin_library_texts())
        modules.push_back({std::string(library.key), std::string(library.text)});
    return modules;
}

// The crash-report client closes after everything else has logged its last line.
struct CrashReports {
    std::shared_ptr<CrashReportClient> client;
    CrashReports(std::shared_ptr<CrashReportClient> c) : client(std::move(c)) {}
    CrashReports(CrashReports&& o) noexcept = default;
    ~CrashReports() {
        if (client) client->close();
    }
};

struct Updates {
    std::unique_ptr<UpdateClient> client = std::make_unique<UpdateClient>();
    Updates() = default;
    Updates(Updates&&) noexcept = default;
    ~Updates() {
        if (client) client->cleanup();
    }
};

// The network thread: asked to end its tasks, then joined once its last command sender is gone.
struct Network {
    net::NetworkHandle handle;
    Network(net::NetworkHandle h) : handle(std::move(h)) {}
    Network(Network&&) noexcept = default;
    ~Network() {
        if (!handle.thread) return;
        (void)handle.commands.send(msg::cmd::StopAllTasks{});
        auto thread = std::move(handle.thread);
        handle = {};
        thread.reset();
    }
};

// The script engine stops before the services its scripts use; other holders of the handle
// (import, windows) then find its channels closed.
struct Scripts {
    std::shared_ptr<scripting::ScriptEngine> engine;
    Scripts(std::shared_ptr<scripting::ScriptEngine> e) : engine(std::move(e)) {}
    Scripts(Scripts&&) noexcept = default;
    ~Scripts() {
        if (engine) engine->shutdown();
    }
};

// Copies the remembered deck sources, players and mixer values into the live deck state.
void copy_state_to_decks(SharedState& state, deck::SharedDeckState& decks) {
    std::lock_guard lock(state.mutex);
    for (int d = 1; d <= static_cast<int>(deck::kDeckCount); ++d) {
        decks.deck_records[static_cast<std::size_t>(d - 1)].pair.store(
            {state.value.source_of(d), state.value.player_of(d)});
    }
    decks.mixer_source_id.store(state.value.mixer_source);
    // SharedDeckState keeps no mixer assignment of its own yet; the state record holds it.
}

}  // namespace

struct App::Parts {
    Stage<CrashReports> crash_reports;
    Stage<LogHandle> logging;
    Stage<Updates> updates;
    Stage<bus::BusRuntime> bus;
    Stage<local_yrp::LocalYrpRuntime> local_yrp;
    Stage<Network> network;
    // Kept for the Settings window's device lists.
    std::shared_ptr<audio::AudioHost> audio_host = audio::rtaudio_host();
    std::shared_ptr<midi::MidiHost> midi_host = midi::rtmidi_host();
    Stage<audio::AudioRuntime> audio;
    Stage<midi::MidiRuntime> midi;
    // The card helper's supervisor: started before the first Apply, which configures it.
    std::optional<waveform::video_out::VideoOut> video_out;
    std::shared_ptr<HeldVideoPage> video_page;
    // After the card's supervisor, so it stops first.
    NdiOutputService ndi;
    Stage<Scripts> scripts;
    Stage<deck::ProcessingRuntime> processing;
    // Started by the shell once the UI loop runs; joined first at the end.
    diag::GeoThread geo;
    // Stopped before the exit saves, which write what it has not.
    std::optional<ProjectAutosave> autosave;
    // state.json after every change; the exit saves write it too, in turn with it.
    std::optional<StateSaver> state_saver;
};

std::expected<std::unique_ptr<App>, core::Error> App::start(AppOptions options) {
    std::unique_ptr<App> app(new App());
    app->options_ = std::move(options);
    app->parts_ = std::make_unique<Parts>();
    Parts& parts = *app->parts_;
    const StartProbe* probe = &app->options_.probe;
    const auto& getenv = app->options_.getenv;
    // On a failed step `app` goes out of scope: the runtimes started so far stop in reverse.
    auto step = [&](std::string_view name) -> std::optional<core::Error> {
        if (probe->before) return probe->before(name);
        return std::nullopt;
    };

    // 1. Crash reporting (files only unless an upload address is configured).
    if (auto e = step("crash reports")) return std::unexpected(*e);
    const auto config_dir = settings::user_config_dir();
    auto report_config = crash_report_config_from_env([&](const char* name) { return getenv(name); });
    if (config_dir) report_config.report_dir = *config_dir / "crash-reports";
    report_config.record_hook = [](diag::LogRecord record) { return diag::apply_site_tags(std::move(record)); };
    auto reports = CrashReportClient::start(std::move(report_config));
    if (!reports) return std::unexpected(reports.error());
    parts.crash_reports.set("crash reports", CrashReports(*reports), probe);

    // 2. Deck state: frame rate 30, four decks, six empty titles (built with the App).
    // 3. Configuration folder with cache, scripts, backups and logs. A failure stops nothing here,
    // but it is kept: it is the real cause when the log file cannot be opened next.
    fs::path log_dir = "logs";
    std::optional<std::string> folder_failure;
    if (config_dir) {
        if (auto made = settings::ensure_config_dir(); !made) folder_failure = made.error();
        log_dir = *config_dir / "logs";
    } else {
        std::error_code ec;
        fs::create_directories(log_dir, ec);
        if (ec) folder_failure = fmt::format("cannot create {}: {}", log_dir.string(), ec.message());
    }

    app->log_folder_ = log_dir;

    // 4. Fault hook.
    install_fault_hook({log_dir / "panic.log", config_dir ? *config_dir / "crash-reports" : fs::path{}});

    // 5. File paths.
    app->settings_file_ = settings::settings_path();
    app->project_file_ = config_dir ? *config_dir / "project.ods" : fs::path("project.ods");
    app->state_file_ = settings::state_file_path();
    // Temporary files of writes that a power cut or a kill interrupted would stay for good.
    for (const auto& file : {app->settings_file_, app->project_file_, app->state_file_,
                             settings::midi_mapping_path().value_or(fs::path())})
        if (!file.empty()) platform::remove_stale_temp_siblings(file);

    // 6. Logging.
    if (auto e = step("logging")) return std::unexpected(*e);
    auto logging = init_logging(log_dir, parts.crash_reports->client);
    // An ordinary start error (a config path that is a file, a full disk): told on stderr, no panic.
    if (!logging) {
        std::string cause = logging.error().text;
        if (folder_failure) cause = *folder_failure + " (" + cause + ")";
        return std::unexpected(core::Error{"Failed to set up logging: " + cause});
    }
    parts.logging.set("logging", std::move(*logging), probe);
    log::info(log::kApp, "NembraViewer3 4.3.15 starting");
    if (folder_failure) log::warn(log::kApp, "Failed to prepare the configuration folder: {}", *folder_failure);
    // A folder the program may not write in would lose every change of the session, even where
    // its sub-folders let the log be opened.
    if (config_dir)
        if (auto writable = platform::make_private_dir(*config_dir); !writable)
            return std::unexpected(core::Error{"Failed to prepare the configuration folder: " + writable.error()});
    // The sound and MIDI libraries probe their devices from here on: their own complaints (no
    // sound card) go to the log, not to the user's terminal.
    platform::route_sound_library_messages_to_log();

    // 7. Update client: reads a feed only when one is configured.
    if (auto e = step("update client")) return std::unexpected(*e);
    Updates updates;
    (void)updates.client->set_appcast_url(update_feed_from_env([&](const char* name) { return getenv(name); }));
    updates.client->set_can_shutdown_callback(update_can_shutdown);
    updates.client->set_shutdown_request_callback(update_shutdown_request);
    updates.client->init();
    parts.updates.set("update client", std::move(updates), probe);

    // 8. Web server certificate: made now when missing, so the first start finds it.
    (void)web::ensure_tls_certificate();
    // 9. The MIDI driver check has nothing to check on this platform.

    // 10. Settings and the MIDI mapping: a file that cannot be read or parsed ends start-up and
    // stays untouched.
    if (auto e = step("settings")) return std::unexpected(*e);
    auto loaded = settings::load_settings(app->settings_file_);
    // Reported on stderr only: a typo in settings.json is not a crash report.
    if (!loaded) return std::unexpected(core::Error{loaded.error()});
    app->initial_ = std::move(*loaded);
    // Read now, before anything runs that its refusal would have to stop.
    auto midi_mapping = settings::load_midi_mapping();
    if (!midi_mapping) return std::unexpected(core::Error{midi_mapping.error()});

    // 11. Environment overrides.
    const auto overrides = settings::apply_env_overrides(app->initial_, app->settings_file_);

    // 12. Settings handle and project name.
    app->settings_->value = app->initial_;
    const double fps = settings::frames_per_second(app->initial_.fps);
    // The workbook is read once: meta now, its setlist and cue list go in place at step 19.
    app->workbook_ = std::make_shared<project::LiveWorkbook>(app->project_file_, fps);
    auto stored_project = app->workbook_->open();
    app->project_meta_ = std::move(stored_project.meta);
    if (!stored_project.unreadable.empty()) {
        // The person's file, whatever is wrong with it: the session starts empty and saves
        // nothing over it until they choose.
        app->unreadable_project_ = std::move(stored_project.unreadable);
        project::hold_workbook(app->project_file_, app->unreadable_project_);
        log::warn(log::kApp, "Project file {} could not be read ({}); it is kept as it is",
                  log::escape_control(app->project_file_.string()), log::escape_control(app->unreadable_project_));
    }

    // 13. Event bus with its dispatcher thread.
    if (auto e = step("event bus")) return std::unexpected(*e);
    auto bus = bus::BusRuntime::start();
    if (!bus) return std::unexpected(bus.error());
    parts.bus.set("event bus", std::move(*bus), probe);
    const auto mediator = parts.bus->mediator();

    // 14-15. Deck-event channel and the local YRP reader.
    if (auto e = step("local YRP reader")) return std::unexpected(*e);
    auto [deck_events_tx, deck_events_rx] = core::make_channel<msg::YrpEvent>();
    // The YRP listener runs on the real-time network thread: its events take a ring of their own,
    // so that thread shares no lock with the channel's other senders.
    auto listener_events = std::make_shared<yrp::YrpEventRing>(yrp::kYrpEventRingCapacity);
    parts.local_yrp.set("local YRP reader", local_yrp::LocalYrpRuntime::start({deck_events_tx, {}}), probe);

    // Every timecode output reads the live deck's playhead from this one record; the network
    // thread sends Art-Net, web timecode and the leader packet at its frame cadence.
    const auto live_clock = std::shared_ptr<const core::Seqlock<msg::ClockLine>>(app->decks_, &app->decks_->live_clock);
    auto project_name = std::make_shared<deck::ProjectName>();
    project_name->text = app->project_name();
    app->decks_->project_name_changed = 1;  // the leader packet reads the name it has
    auto cadence = std::make_shared<deck::TimecodeCadence>(app->decks_, project_name);

    // 16. Network thread with the YRP listener and senders, the show-control inputs and outputs
    // and the TCNet master; services not built yet run as the network module's stand-ins.
    if (auto e = step("network")) return std::unexpected(*e);
    auto network_services = make_network_services(deck_events_tx, mediator, {.ring = listener_events});
    network_services.services.web_server = web::make_web_service(deck_events_tx);
    network_services.services.start_link = link::make_link_service();
    add_services(network_services.services,
                 diag::make_diag_services(diag::diag_config_from_env(getenv, config_dir.value_or(fs::path()))));
    add_services(network_services.services, relay::make_relay_services([] { return settings::user_config_dir(); }));
    network_services.services.timecode_tick = [cadence](std::chrono::steady_clock::time_point now,
                                                        std::vector<msg::NetworkCommand>& out) {
        return cadence->tick(now, out);
    };
    net::NetworkOptions network_options;
    network_options.room_code = network_services.services.load_or_create_room_code(false);
    network_options.live_clock = live_clock;
    network_options.live_clock_origin = [decks = app->decks_] {
        return decks->live_setlist_start.load() + decks->timecode_offset.load();
    };
    parts.network.set(
        "network", Network(net::start_network_thread(std::move(network_services.services), std::move(network_options))),
        probe);
    net::NetworkHandle& network = parts.network->handle;
    deck_events_tx = {};  // producers are now the local reader, the web server and the YRP cache writes
    // Feedback queued by an earlier run goes out once the network runs.
    (void)network.commands.send(msg::cmd::FlushSavedFeedback{});

    auto [deck_commands_tx, deck_commands_rx] = core::make_channel<msg::DeckCommand>();
    app->deck_commands_rx_ = std::move(deck_commands_rx);
    app->deck_commands_tx_ = deck_commands_tx;

    // 17. Audio: clicks, engine, output, "ltc-log" and "audio-device-watchdog". NEMBRA_BIND=auto
    // turns the output off for this run only; the settings record keeps its switch.
    if (auto e = step("audio")) return std::unexpected(*e);
    auto audio_settings = app->initial_;
    if (overrides.audio_output_off_for_run) audio_settings.audio_output_enabled = false;
    parts.audio.set(
        "audio",
        audio::AudioRuntime::start(
            {audio_settings, std::shared_ptr<const audio::AudioClockCell>(app->decks_, &app->decks_->audio_clock),
             parts.audio_host, live_clock}),
        probe);

    // 18. MIDI: mapping file, channels and worker.
    if (auto e = step("MIDI")) return std::unexpected(*e);
    auto midi = midi::MidiRuntime::start(
        {mediator, std::move(*midi_mapping), parts.midi_host,
         [](const settings::MidiMappingEntries& entries) { (void)settings::save_midi_mapping(entries); },
         &core::system_clock(), live_clock,
         [listener = app->midi_learned_](int action, int deck) {
             // Under the shared lock: once a listener is cleared, none of its calls is still running.
             listener->read([&](const auto& fn) {
                 if (fn) fn(action, deck);
             });
         }});
    if (!midi) return std::unexpected(midi.error());
    parts.midi.set("MIDI", std::move(*midi), probe);
    midi::MidiManager& midi_manager = parts.midi->manager();

    // 19. Project sheets, then the one-time migration of older files.
    if (auto e = step("project")) return std::unexpected(*e);
    app->setlist_->manager = std::move(stored_project.setlist);
    app->cuelist_->manager = std::move(stored_project.cuelist);
    app->chat_->state = web::make_chat_state(app->initial_.encryption_key, app->initial_.ip, network.commands);
    app->track_log_->logger.file = project::track_log_path();
    auto [track_log_tx, track_log_rx] = core::make_channel<msg::TrackLogMessage>();
    app->track_log_->pending = std::move(track_log_rx);
    migrate_legacy_storage(config_dir, *app->cuelist_, *app->setlist_);
    {
        std::unique_lock lock(app->cuelist_->lock);
        app->cuelist_->publish();
    }

    // 20. Channels towards the UI thread, scripts, MCP, state.json and the first apply.
    auto [time_display_tx, time_display_rx] = core::make_channel<msg::DeckCommand>();
    app->time_display_rx_ = std::move(time_display_rx);
    app->time_display_tx_ = time_display_tx;

    // The script engine, then its first load: the scripts of every cue and the global script,
    // compiled on the engine's own thread.
    if (auto e = step("script engine")) return std::unexpected(*e);
    visual::set_module_text_source(&builtin_module_texts);
    scripting::ScriptEngineOptions script_options;
    script_options.sheet = workbook_script_sheet(app->project_file_, app->workbook_);
    script_options.outputs = {network.script_commands,
                              midi_manager.output,
                              midi_manager.output_connected,
                              mediator,
                              {app->decks_, &app->decks_->deck_count},
                              {app->decks_, &app->decks_->live_deck},
                              [shared = network.shared] { return net::osc_output_block(*shared); }};
    auto script_engine = scripting::create_lua_vm(std::move(script_options));
    if (!script_engine) return std::unexpected(script_engine.error());
    parts.scripts.set("script engine", Scripts(std::move(*script_engine)), probe);
    const auto& scripts = parts.scripts->engine;
    // A failed send leaves the engine without scripts; start-up goes on.
    (void)scripts->commands().send(msg::script_command::ReloadScripts{project::all_cue_ids(*app->cuelist_)});

    // Event-bus subscribers, before any input can start (the first Apply starts them): a value an
    // sACN or Art-Net desk already holds is published once and must find its subscriber.
    {
        auto ctx = std::make_shared<deck::SubscriberContext>();
        ctx->state = app->decks_;
        ctx->network_live_deck = std::shared_ptr<std::atomic<std::uint8_t>>(network.shared, &network.shared->live_deck);
        ctx->scripts = scripts->events();
        ctx->deck_commands = deck_commands_tx;
        ctx->cues = std::make_shared<CuelistCueSource>(app->cuelist_);
        ctx->setlist = std::make_shared<SetlistAdder>(app->setlist_);
        ctx->ui = app->options_.ui;
        deck::register_subscribers(*mediator, ctx);
    }
    // The MCP server, listening from here when the mode is Simple or Advanced.
    app->mcp_ = start_mcp_server(app->cuelist_, app->setlist_, deck_commands_tx, scripts, app->initial_.mcp_mode,
                                 [shared = network.shared](const std::string& cause) {
                                     shared->faults.set(net::Service::Mcp, cause);
                                 },
                                 app->project_file_);
    app->state_->value = settings::load_state(app->state_file_);
    copy_state_to_decks(*app->state_, *app->decks_);
    if (auto saver = StateSaver::start(app->state_, app->state_file_))
        parts.state_saver.emplace(std::move(*saver));
    else
        log::error(log::kApp, "Failed to start the state saver: {}", saver.error().text);
    {
        std::scoped_lock locks(app->settings_->mutex, app->setlist_->lock);
        if (auto video_out = waveform::video_out::VideoOut::start()) {
            parts.video_out.emplace(std::move(*video_out));
            parts.video_page = std::make_shared<HeldVideoPage>(app->settings_);
            link_video_page(parts.video_out->shared(), parts.video_page);
        } else {
            log::error(log::kApp, "Failed to start video out: {}", video_out.error().text);
        }
        ApplyTargets targets{&network,
                             &parts.audio->manager().parts,
                             &midi_manager,
                             &app->setlist_->manager,
                             app->track_log_.get(),
                             app->decks_.get()};
        if (parts.video_out) targets.video_out = &*parts.video_out;
        parts.ndi.start(app->decks_, targets.video_out,
                        config_dir ? std::optional(*config_dir / "cache") : std::nullopt);
        targets.ndi = &parts.ndi;
        apply_settings(targets, app->settings_->value);
    }

    // 21. YRP processing, sending straight into the network and MIDI channels and the TCNet ring.
    if (auto e = step("YRP processing")) return std::unexpected(*e);
    deck::ProcessingContext ctx;
    ctx.state = app->decks_;
    ctx.network.commands = network.commands;
    ctx.network.track_log = std::move(track_log_tx);
    ctx.network.track_logging = app->track_log_->enabled;
    ctx.network.tcnet = std::move(network_services.tcnet_updates);
    ctx.network.tcnet_running = std::shared_ptr<std::atomic<bool>>(network.shared, &network.shared->tcnet_running);
    ctx.deck_commands = deck_commands_tx;
    ctx.scripts = scripts->events();
    ctx.midi = std::make_shared<deck::MidiOutput>();
    ctx.midi->sender = midi_manager.output;
    ctx.midi->connected = midi_manager.output_connected;
    ctx.cues = std::make_shared<CuelistCueSource>(app->cuelist_);
    ctx.project_name = project_name;
    if (config_dir) ctx.track_memory_file = *config_dir / "track_memory.json";
    auto processing = deck::ProcessingRuntime::start(std::move(ctx), std::move(deck_events_rx), listener_events);
    if (!processing) return std::unexpected(processing.error());
    parts.processing.set("YRP processing", std::move(*processing), probe);

    // 22. The project's lists reach the workbook as they change.
    ExitSaves lists;
    lists.deck = app->decks_;
    lists.setlist = app->setlist_;
    lists.cuelist = app->cuelist_;
    lists.project_meta = app->project_meta_;
    lists.project_path = app->project_file_;
    lists.workbook = app->workbook_;
    app->workbook_->set_lists({app->cuelist_.get(), app->setlist_.get(), app->project_meta_.get(), fps});
    // Someone else's save merged into the lists reaches the windows and scripts as an edit would.
    lists.merged = [deck_commands = deck_commands_tx, script_commands = scripts->commands(),
                    cuelist = app->cuelist_](const project::OutsideMerge& merged) mutable {
        if (merged.cues) {
            for (std::uint8_t deck = 1; deck <= 6; ++deck)
                (void)deck_commands.send(msg::deck_command::RefreshDeckCues{deck});
            (void)deck_commands.send(msg::deck_command::RefreshCueList{});
        }
        if (merged.setlist) (void)deck_commands.send(msg::deck_command::RefreshSetlist{});
        if (merged.scripts)
            (void)script_commands.send(msg::script_command::ReloadScripts{project::all_cue_ids(*cuelist)});
    };
    parts.autosave.emplace(ProjectAutosave::start(std::move(lists)));
    return app;
}

App::~App() {
    // MCP sessions end before the script engine and the lists they edit go.
    if (mcp_) mcp_->stop();
    // The runtimes stop in reverse start order; the data they shared goes afterwards.
    parts_.reset();
    // A file held for the person is theirs again once nothing of this engine can write.
    if (!unreadable_project_.empty()) project::release_workbook(project_file_);
}

std::vector<std::string> App::replace_unreadable_project() {
    project::release_workbook(project_file_);
    unreadable_project_.clear();
    // Set aside first, whatever was wrong with it: a file the writers refuse to rewrite (two sheets
    // of one of our names) is replaced too, and the person's bytes stay in backups/.
    std::error_code ec;
    if (std::filesystem::exists(project_file_, ec))
        if (auto moved = project::move_unreadable(project_file_); !moved) {
            log::error(log::kApp, "Failed to move {} aside: {}", log::escape_control(project_file_.string()),
                       log::escape_control(moved.error().message));
            return {project_file_.filename().string()};
        }
    ExitSaves saves;
    saves.deck = decks_;
    saves.setlist = setlist_;
    saves.cuelist = cuelist_;
    saves.project_meta = project_meta_;
    saves.project_path = project_file_;
    saves.workbook = workbook_;
    return save_project_workbook(saves);
}

project::ReloadScripts App::script_reloader() const {
    if (!parts_->scripts) return {};
    return [commands = parts_->scripts->engine->commands()](std::vector<std::uint32_t> cue_ids) mutable {
        (void)commands.send(msg::script_command::ReloadScripts{std::move(cue_ids)});
    };
}

SettingsWindowContext App::settings_window_context() {
    SettingsWindowContext ctx;
    ctx.settings = settings_;
    ctx.settings_path = settings_file_;
    ctx.decks = decks_;
    if (parts_->bus) ctx.mediator = parts_->bus->mediator();
    if (parts_->network) ctx.targets.network = &parts_->network->handle;
    if (parts_->audio) ctx.targets.audio = &parts_->audio->manager().parts;
    if (parts_->midi) ctx.targets.midi = &parts_->midi->manager();
    ctx.targets.setlist = &setlist_->manager;
    ctx.targets.track_log = track_log_.get();
    ctx.targets.deck = decks_.get();
    ctx.targets.video_out = video_out();
    ctx.targets.ndi = &parts_->ndi;
    ctx.setlist_mutex = &setlist_->lock;
    ctx.chat = chat_;
    ctx.mcp = mcp_;
    return ctx;
}

App::UiLinks App::ui_links() const {
    UiLinks links{decks_, settings_, state_, project_meta_,     setlist_,        cuelist_, chat_,
                  {},     {},        {},     deck_commands_tx_, time_display_tx_};
    if (parts_->bus) links.mediator = parts_->bus->mediator();
    if (parts_->network) links.network = parts_->network->handle.commands;
    if (parts_->scripts) {
        links.scripts = parts_->scripts->engine->commands();
        links.script_engine = parts_->scripts->engine;
    }
    links.ndi = parts_->ndi.deck_port();
    if (parts_->midi) links.midi = &parts_->midi->manager();
    links.midi_learned = midi_learned_;
    links.dropped_additions = [workbook = workbook_](project::DroppedAdditions dropped) {
        if (workbook) workbook->note_dropped(std::move(dropped));
    };
    links.audio_host = parts_->audio_host;
    if (parts_->updates) links.update_client = parts_->updates->client.get();
    links.midi_host = parts_->midi_host;
    if (parts_->network) links.network_shared = parts_->network->handle.shared;
    if (parts_->video_out) {
        links.video_out = parts_->video_out->shared();
        links.video_out_command = [out = &*parts_->video_out](waveform::video_out::VideoOutCommand c) {
            return out->send_command(std::move(c));
        };
    }
    return links;
}

void App::spawn_geolocation_thread() {
    if (!parts_->geo.running()) parts_->geo = diag::GeoThread::start(diag::system_location_provider());
}

waveform::video_out::VideoOut* App::video_out() { return parts_->video_out ? &*parts_->video_out : nullptr; }

std::string App::project_name() const {
    if (!project_meta_) return {};
    std::shared_lock lock(project_meta_->lock);
    return project_meta_->project_name;
}

void App::on_project_notice(std::function<void(const ProjectSaveNotice&)> listener) {
    if (parts_->autosave) parts_->autosave->on_notice(std::move(listener));
}

std::vector<std::string> App::save_on_exit() {
    // A write in flight ends first; the workbook is written again only when it lacks something.
    const bool project_on_disk = parts_->autosave && parts_->autosave->stop();
    // state.json is written by the exit saves in their order; its saver looks no more.
    if (parts_->state_saver) parts_->state_saver->stop_before_exit_saves();
    ExitSaves saves{track_log_.get(),
                    settings_,
                    settings_file_,
                    decks_,
                    setlist_,
                    cuelist_,
                    project_meta_,
                    project_file_,
                    state_,
                    state_file_,
                    parts_->midi->manager().event_map,
                    parts_->updates->client.get()};
    if (parts_->video_out) saves.video_out = &*parts_->video_out;
    saves.ndi = &parts_->ndi;
    saves.workbook = workbook_;
    if (project_on_disk) {
        saves.setlist = nullptr;
        saves.cuelist = nullptr;
        saves.project_meta = nullptr;
    }
    return save_all_on_exit(saves);
}

}  // namespace nv::app
