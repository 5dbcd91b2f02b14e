#include "app/shell/startup.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/apply_settings.h"
#include "app/crash_report.h"
#include "app/fault_hook.h"
#include "app/legacy_migration.h"
#include "app/logging.h"
#include "app/project_links.h"
#include "app/quit_signals.h"
#include "app/save_all.h"
#include "app/shared_records.h"
#include "app/shell/ui_port.h"
#include "app/tcnet_link.h"
#include "app/track_log_queue.h"
#include "app/update_client.h"
#include "audio/audio_manager.h"
#include "bus/mediator.h"
#include "controller/app_bridge.h"
#include "core/log.h"
#include "core/saturate_cast.h"
#include "deck/processing.h"
#include "deck/subscribers.h"
#include "local_yrp/attach.h"
#include "midi/midi_worker.h"
#include "msg/deck_command.h"
#include "net/network_thread.h"
#include "project/workbook.h"
#include "settings/config_dir.h"
#include "settings/env_overrides.h"
#include "settings/midi_mapping.h"
#include "settings/settings.h"
#include "settings/state_file.h"
#include "showctl/show_control.h"
#include "ui_setup.h"
#include "yrp/services.h"

namespace nv::shell {
namespace fs = std::filesystem;

namespace {

constexpr auto kMainWindowQml = "qrc:/qt/qml/Nembra/Ui/main/MainWindow.qml";

int start_error(const std::string& text) {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    return 1;
}

void join(std::thread& t) {
    if (t.joinable()) t.join();
}

// Copies the remembered deck sources, players and mixer values into the live deck state.
void copy_state_to_decks(app::SharedState& state, deck::SharedDeckState& decks) {
    for (int d = 1; d <= static_cast<int>(deck::kDeckCount); ++d) {
        std::lock_guard lock(state.mutex);
        auto& record = decks.deck_records[static_cast<std::size_t>(d - 1)];
        record.source_id.store(state.value.source_of(d));
        record.player.store(state.value.player_of(d));
    }
    std::lock_guard lock(state.mutex);
    decks.mixer_source_id.store(state.value.mixer_source);
    // SharedDeckState keeps no mixer assignment of its own yet; the state record holds it.
}

// The main window's saved place, when the layout is restored and one was saved. The other
// windows are not built yet; their entries wait for them.
void restore_saved_windows(const settings::Settings& s, app::SharedState& state, QQuickWindow* main_window) {
    if (!s.restore_window_layout) return;
    std::vector<settings::WindowLayout> open;
    {
        std::lock_guard lock(state.mutex);
        open = state.value.open_windows;
    }
    if (open.empty()) return;
    QPointer<QQuickWindow> window(main_window);
    QTimer::singleShot(0, main_window, [window, open = std::move(open)] {
        for (const auto& entry : open) {
            if (entry.window != "main" || !window) continue;
            if (entry.width > 0 && entry.height > 0)
                window->setGeometry(core::saturate_cast<int>(entry.x), core::saturate_cast<int>(entry.y),
                                    core::saturate_cast<int>(entry.width), core::saturate_cast<int>(entry.height));
            if (entry.fullscreen) window->showFullScreen();
        }
    });
}

}  // namespace

int run(int argc, char** argv) {
    // Signals first: a SIGTERM during start-up waits in the pipe and ends the loop once it runs.
    const auto quit_fd = app::install_quit_signals();
    if (!quit_fd) return start_error("cannot install the signal handlers: " + quit_fd.error());

    // 1. Crash reporting (files only unless an upload address is configured).
    const auto config_dir = settings::user_config_dir();
    auto report_config = app::crash_report_config_from_env([](const char* name) { return std::getenv(name); });
    if (config_dir) report_config.report_dir = *config_dir / "crash-reports";
    auto reports = app::CrashReportClient::start(std::move(report_config));
    if (!reports) return start_error(reports.error().text);

    // 2. Deck state: frame rate 30, four decks, six empty titles.
    auto decks = std::make_shared<deck::SharedDeckState>();

    // 3. Configuration folder with cache, scripts, backups and logs; failures are ignored.
    fs::path log_dir = "logs";
    if (config_dir) {
        (void)settings::ensure_config_dir();
        log_dir = *config_dir / "logs";
    } else {
        std::error_code ec;
        fs::create_directories(log_dir, ec);
    }

    // 4. Fault hook.
    app::install_fault_hook({log_dir / "panic.log", config_dir ? *config_dir / "crash-reports" : fs::path{}});

    // 5. File paths.
    const auto settings_file = settings::settings_path();
    const auto project_file = config_dir ? *config_dir / "project.ods" : fs::path("project.ods");
    const auto state_file = settings::state_file_path();

    // 6. Logging.
    auto logging = app::init_logging(log_dir, *reports);
    if (!logging) {
        app::report_fault("Failed to set up logging: " + logging.error().text);
        return 1;
    }
    log::info(log::kApp, "NembraViewer3 4.3.15 starting");

    // 7. Update client: reads a feed only when one is configured.
    app::UpdateClient updates;
    (void)updates.set_appcast_url(app::update_feed_from_env([](const char* name) { return std::getenv(name); }));
    updates.set_can_shutdown_callback(app::update_can_shutdown);
    updates.set_shutdown_request_callback(app::update_shutdown_request);
    updates.init();

    // 8. Web server certificate. STUB: the web server is not built yet.
    log::debug(log::kApp, "Web server certificate: web server not built; skipped");
    // 9. The MIDI driver check has nothing to check on this platform.

    // 10. Settings: a file that cannot be read or parsed ends start-up and stays untouched.
    auto loaded = settings::load_settings(settings_file);
    if (!loaded) {
        log::error(log::kApp, "Failed to load settings: {}", loaded.error());
        return start_error(loaded.error());
    }
    settings::Settings initial = std::move(*loaded);

    // 11. Environment overrides.
    const auto overrides = settings::apply_env_overrides(initial, settings_file);

    // 12. Settings handle and project name.
    auto shared_settings = std::make_shared<app::SharedSettings>();
    shared_settings->value = initial;
    const double fps = settings::frames_per_second(initial.fps);
    auto project_meta = project::read_meta_sheet(project_file);

    // 13. Event bus with its dispatcher thread.
    auto mediator = bus::Mediator::create();

    // 14-15. Deck-event channel and the local YRP reader.
    auto [deck_events_tx, deck_events_rx] = core::make_channel<msg::YrpEvent>();
    auto local_yrp = local_yrp::start_local_yrp(deck_events_tx);

    // 16. Network thread with the YRP listener and senders, the show-control inputs and outputs
    // and the TCNet master; services not built yet run as the network module's stand-ins.
    auto tcnet = app::make_tcnet_link();
    net::Services services;
    yrp::install_yrp_services(services, deck_events_tx);
    showctl::register_show_control(services, mediator);
    services.tcnet_master = tcnet.service;
    net::NetworkHandle network = net::start_network_thread(std::move(services));
    deck_events_tx = {};  // producers are now the local reader and the YRP listener

    // 17. Audio: clicks, engine, output, "ltc-log" and "audio-device-watchdog". NEMBRA_BIND=auto
    // turns the output off for this run only; the settings record keeps its switch.
    auto audio_settings = initial;
    if (overrides.audio_output_off_for_run) audio_settings.audio_output_enabled = false;
    auto audio_start = audio::start_audio(audio_settings, decks, audio::rtaudio_host());
    auto audio_manager = std::make_unique<audio::AudioManager>(std::move(audio_start.manager));
    std::thread ltc_log = std::move(audio_start.ltc_log);
    std::thread audio_watchdog = std::move(audio_start.watchdog);

    // 18. MIDI: mapping file, channels and worker.
    auto midi_start = midi::start_midi(
        mediator, settings::load_midi_mapping(), midi::rtmidi_host(),
        [](const settings::MidiMappingEntries& entries) { (void)settings::save_midi_mapping(entries); });
    auto midi_manager = std::make_unique<midi::MidiManager>(std::move(midi_start.manager));
    std::thread midi_worker = std::move(midi_start.worker);

    // 19. Project sheets, then the one-time migration of older files.
    auto setlist = std::make_shared<project::SharedSetlist>();
    setlist->manager = project::read_setlist_sheet(project_file, fps);
    auto cuelist = std::make_shared<project::SharedCuelist>();
    cuelist->manager = project::read_cuelist_sheet(project_file);
    // STUB: the chat context is not built yet.
    app::TrackLogQueue track_log;
    track_log.logger.file = project::track_log_path();
    auto [track_log_tx, track_log_rx] = core::make_channel<msg::TrackLogMessage>();
    track_log.pending = std::move(track_log_rx);
    app::migrate_legacy_storage(config_dir, *cuelist, *setlist);

    // 20. Channels towards the UI thread, scripts, MCP, state.json and the first apply.
    auto [deck_commands_tx, deck_commands_rx] = core::make_channel<msg::DeckCommand>();
    auto [time_display_tx, time_display_rx] = core::make_channel<msg::DeckCommand>();
    // STUB: waveform renderer banks, NDI output, the script engine and the MCP server are not built.
    if (initial.mcp_mode == 1 || initial.mcp_mode == 2)
        log::warn(log::kApp, "MCP server not available in this build; mode {} ignored", initial.mcp_mode);
    auto state = std::make_shared<app::SharedState>();
    state->value = settings::load_state(state_file);
    copy_state_to_decks(*state, *decks);
    {
        std::scoped_lock locks(shared_settings->mutex, setlist->lock);
        app::ApplyTargets targets{&network,   &audio_manager->parts, midi_manager.get(), &setlist->manager, &track_log,
                                  decks.get()};
        app::apply_settings(targets, shared_settings->value);
    }

    // 21. YRP processing, sending straight into the network, TCNet and MIDI channels.
    auto processing_stop = std::make_shared<std::atomic<bool>>(false);
    std::thread processing;
    {
        deck::ProcessingContext ctx;
        ctx.state = decks;
        ctx.network.commands = network.commands;
        ctx.network.track_log = std::move(track_log_tx);
        ctx.network.track_logging = track_log.enabled;
        ctx.network.tcnet = std::move(tcnet.processing_sender);
        ctx.network.tcnet_running = std::shared_ptr<std::atomic<bool>>(network.shared, &network.shared->tcnet_running);
        ctx.deck_commands = deck_commands_tx;
        ctx.midi = std::make_shared<deck::MidiOutput>();
        ctx.midi->sender = midi_manager->output;
        ctx.midi->connected = midi_manager->output_connected;
        ctx.cues = std::make_shared<app::CuelistCueSource>(cuelist);
        ctx.project_name->text = [&] {
            std::shared_lock lock(project_meta->lock);
            return project_meta->project_name;
        }();
        processing = std::thread([ctx = std::move(ctx), rx = std::move(deck_events_rx), processing_stop]() mutable {
            deck::yrp_processing_thread(std::move(ctx), std::move(rx), processing_stop);
        });
    }

    // The UI: Qt with the basic render loop, then the main window.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication qt_app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("NembraViewer3"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    controller::register_qml_types();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    ui::prepare_engine(*engine);
    engine->load(QUrl(QString::fromLatin1(kMainWindowQml)));
    auto* main_window =
        engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
    int exit_code = 0;
    std::optional<app::ExitSaves> saves;
    if (!main_window) {
        exit_code = start_error("the main window could not be created");
    } else {
        {
            std::shared_lock lock(project_meta->lock);
            main_window->setProperty("projectName", QString::fromStdString(project_meta->project_name));
        }
        // Event-bus subscribers, registered before any window update can be missed.
        auto ui_port = std::make_shared<QtUiPort>();
        ui_port->set_main_window(main_window);
        auto subscriber_ctx = std::make_shared<deck::SubscriberContext>();
        subscriber_ctx->state = decks;
        subscriber_ctx->network_live_deck =
            std::shared_ptr<std::atomic<std::uint8_t>>(network.shared, &network.shared->live_deck);
        subscriber_ctx->deck_commands = deck_commands_tx;
        subscriber_ctx->cues = std::make_shared<app::CuelistCueSource>(cuelist);
        subscriber_ctx->setlist = std::make_shared<app::SetlistAdder>(setlist);
        subscriber_ctx->ui = ui_port;
        deck::register_subscribers(*mediator, subscriber_ctx);

        // STUB: the 30 ms refresh tick and the deck-command task are not built; their channels
        // are emptied here so they cannot grow. The track-log forwarding rides on the same tick.
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, [&] {
            while (deck_commands_rx.try_recv()) {
            }
            while (time_display_rx.try_recv()) {
            }
            track_log.forward();
        });
        refresh.start(30);
        QTimer track_log_timer;
        QObject::connect(&track_log_timer, &QTimer::timeout, [&] { track_log.flush(); });
        track_log_timer.start(10'000);

        saves.emplace(app::ExitSaves{&track_log, shared_settings, settings_file, decks, setlist, cuelist, project_meta,
                                     project_file, state, state_file, midi_manager->event_map, &updates});

        // Closing the main window, SIGTERM/SIGINT and the update client's request all end the loop.
        QObject::connect(main_window, &QQuickWindow::visibleChanged, &qt_app, [main_window] {
            if (!main_window->isVisible()) QCoreApplication::quit();
        });
        QSocketNotifier quit_notifier(*quit_fd, QSocketNotifier::Read);
        QObject::connect(&quit_notifier, &QSocketNotifier::activated, &qt_app, [fd = *quit_fd] {
            if (app::take_quit_signal(fd)) {
                log::info(log::kApp, "Quit signal received");
                QCoreApplication::quit();
            }
        });
        app::set_ui_loop(
            [&qt_app](std::function<void()> task) {
                QMetaObject::invokeMethod(&qt_app, std::move(task), Qt::QueuedConnection);
            },
            [] { QCoreApplication::quit(); });

        restore_saved_windows(shared_settings->value, *state, main_window);
        main_window->show();
        log::info(log::kApp, "Main window shown");
        (void)QGuiApplication::exec();

        // Exit path: timers first, then every file in order.
        refresh.stop();
        track_log_timer.stop();
        app::set_ui_loop({}, {});
        app::save_all_on_exit(*saves);
        // Each save logs its own failure; this line only marks the end of the exit saves.
        log::info(log::kApp, "Exit saves finished; shutting down");
    }

    // Release in reverse order: windows, processing, MIDI, audio, network, bus.
    engine.reset();
    processing_stop->store(true);
    join(processing);
    midi_manager.reset();
    join(midi_worker);
    {
        std::lock_guard lock(audio_manager->parts.config->mutex);
        audio_manager->parts.config->value.stream.reset();
    }
    audio_manager.reset();
    join(audio_watchdog);
    join(ltc_log);
    (void)network.commands.send(msg::cmd::StopAllTasks{});
    auto network_thread = std::move(network.thread);
    network = {};
    network_thread.reset();  // joins once its command senders are gone
    local_yrp.stop();
    mediator->shutdown();
    updates.cleanup();
    ::close(*quit_fd);
    // Settings go before the log writer; the crash-report client closes last.
    shared_settings.reset();
    logging->release();
    (*reports)->close();
    return exit_code;
}

}  // namespace nv::shell
