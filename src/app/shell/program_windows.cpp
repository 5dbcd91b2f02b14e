#include "app/shell/program_windows.h"

#include <QDate>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <mutex>

#include "app/shell/qml_file_dialogs.h"
#include "app/shell/window_layout.h"
#include "app/shell/window_models.h"
#include "app/shell/window_wiring.h"
#include "app/shell/windows/chat_window.h"
#include "app/shell/windows/cue_editor_window.h"
#include "app/shell/windows/cue_list_window.h"
#include "app/shell/windows/setlist_window.h"
#include "app/shell/windows/main_window.h"
#include "app/shell/windows/monitor_window.h"
#include "app/shell/windows/script_editor_window.h"
#include "app/shell/windows/settings_window.h"
#include "app/url_open_queue.h"
#include "relay/paths.h"
#include "relay/room_code.h"
#include "core/hash.h"
#include "core/log.h"
#include "settings/config_dir.h"
#include "settings/env_overrides.h"
#include "settings/state_file.h"
#include "waveform/quick/overview_qimage.h"
#include "waveform/quick/waveform_controls.h"
#include "waveform/quick/waveform_view.h"
#include "waveform/renderer_style.h"
#include "web/chat_send.h"

namespace nv::shell {
namespace {

deck::DeckCommandPorts command_ports(const app::App::UiLinks& links, std::shared_ptr<deck::DeckViews> views,
                                     std::shared_ptr<deck::DeckWaveforms> waveforms, bool auto_assign) {
    deck::DeckCommandPorts p;
    p.state = links.decks;
    p.views = std::move(views);
    p.waveforms = std::move(waveforms);
    p.ndi = links.ndi;
    p.cues_for_title = [cuelist =
                            links.cuelist](const std::string& title) -> std::optional<std::vector<msg::CueEntry>> {
        std::shared_lock lock(cuelist->lock);
        const auto* cues = cuelist->manager.cues_for_track(title);
        if (!cues) return std::nullopt;
        return *cues;
    };
    p.setlist_time = [setlist = links.setlist](const std::string& title) {
        std::lock_guard lock(setlist->lock);
        return deck::SetlistMatch{setlist->manager.time_for_title(title), false};
    };
    p.always_request_waveforms = [settings = links.settings] {
        std::lock_guard lock(settings->mutex);
        return settings->value.always_request_waveforms;
    };
    p.listen_port = [settings = links.settings] {
        std::lock_guard lock(settings->mutex);
        return settings->value.port;
    };
    p.auto_assign = auto_assign;
    p.assignments = [state = links.state]() -> std::optional<deck::SourceAssignments> {
        std::lock_guard lock(state->mutex);
        deck::SourceAssignments a;
        for (int d = 1; d <= 6; ++d) a.decks[static_cast<std::size_t>(d - 1)] = state->value.source_of(d);
        a.mixer = state->value.mixer_source;
        a.mixer_assignment = state->value.mixer_assignment;
        return a;
    };
    if (links.mediator)
        p.publish = [mediator = links.mediator](msg::EventType event) { (void)mediator->publish(std::move(event)); };
    p.network = links.network;
    p.deck_commands = links.deck_commands;
    return p;
}

}  // namespace

// start()'s steps, run once and in order on the windows being made (`self`); the fields are what
// several steps use.
struct ProgramWindows::StartSteps {
    std::unique_ptr<ProgramWindows> self;
    app::App& engine;
    QQmlEngine& qml;
    const app::App::UiLinks links;
    controller::AppBridge* main = nullptr;
    std::array<controller::AppBridge*, 6> deck_bridges{};
    std::array<QWindow*, 6> deck_windows{};
    QtUiPort* ui_port = nullptr;
    // What the Set List's selection and the Cue List share, and the Set List's refill.
    std::shared_ptr<CueListFilter> cue_list_filter = std::make_shared<CueListFilter>();
    std::function<void()> refresh_setlist;
    std::shared_ptr<SettingsWindowSources> settings_sources;

    void make_waveform_banks();
    std::expected<void, std::string> load_windows();
    std::shared_ptr<DeckSourceRows> init_models(QtUiPort& ui_port);
    void wire_handlers(const std::shared_ptr<DeckSourceRows>& source_rows, std::function<void()> quit);
    void wire_zoom_controls();
    void wire_settings_apply();
    void start_deck_commands(const std::shared_ptr<DeckSourceRows>& source_rows, QtUiPort& ui_port);
    void start_refresh();
};

std::expected<std::unique_ptr<ProgramWindows>, std::string> ProgramWindows::start(app::App& engine, QQmlEngine& qml,
                                                                                  QtUiPort& ui_port,
                                                                                  std::function<void()> quit) {
    std::unique_ptr<ProgramWindows> self(new ProgramWindows());
    self->engine_ = &engine;
    StartSteps steps{std::move(self), engine, qml, engine.ui_links()};
    steps.ui_port = &ui_port;
    // The banks before the windows that show them, the windows before their wiring, the refresh last.
    steps.make_waveform_banks();
    if (auto loaded = steps.load_windows(); !loaded) return std::unexpected(loaded.error());
    const auto source_rows = steps.init_models(ui_port);
    steps.wire_handlers(source_rows, std::move(quit));
    steps.wire_zoom_controls();
    steps.wire_settings_apply();
    steps.start_deck_commands(source_rows, ui_port);
    steps.start_refresh();
    return std::move(steps.self);
}

void ProgramWindows::StartSteps::make_waveform_banks() {
    // The renderer banks and the windows' views of them, in the settings' style.
    waveform::quick::register_qml_types();
    const auto style = [&] {
        std::lock_guard lock(links.settings->mutex);
        return waveform::renderer_style(links.settings->value);
    }();
    const auto make_bank = [&](const waveform::WaveformRenderers& bank) {
        auto view = std::make_unique<waveform::quick::WaveformBank>(bank);
        QQmlEngine::setObjectOwnership(view.get(), QQmlEngine::CppOwnership);
        view->set_style(style);
        return view;
    };
    self->main_bank_ = make_bank(self->banks_.main);
    self->monitor_bank_ = make_bank(self->banks_.monitor);
    for (std::size_t i = 0; i < 6; ++i) self->deck_banks_[i] = make_bank(self->banks_.deck_windows[i]);
    self->cue_editor_bank_ = make_bank(self->banks_.cue_editor);
    self->cue_editor_snap_ = std::make_unique<CueEditorSnap>();
    QQmlEngine::setObjectOwnership(self->cue_editor_snap_.get(), QQmlEngine::CppOwnership);
    for (auto* bank : {&self->banks_.main, &self->banks_.monitor, &self->banks_.cue_editor})
        waveform::apply_style(*bank, style);
    for (auto& bank : self->banks_.deck_windows) waveform::apply_style(bank, style);
}

// The windows, hidden: the main window with the saved layout and float-on-top choices, the main
// and deck windows with their banks' views.
std::expected<void, std::string> ProgramWindows::StartSteps::load_windows() {
    bool stacked_layout = false, float_on_top = false;
    {
        std::lock_guard lock(links.settings->mutex);
        stacked_layout = links.settings->value.stacked_layout;
        float_on_top = links.settings->value.float_on_top;
    }
    auto loaded = WindowSet::load(qml, [&](WindowId id) {
        QVariantMap extra;
        if (id == WindowId::Main) {
            extra.insert(QStringLiteral("stacked_layout"), stacked_layout);
            extra.insert(QStringLiteral("float_on_top"), float_on_top);
            extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(self->main_bank_.get()));
        }
        if (id == WindowId::CueEditor) {
            extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(self->cue_editor_bank_.get()));
            extra.insert(QStringLiteral("editor"), QVariant::fromValue<QObject*>(self->cue_editor_snap_.get()));
        }
        if (id == WindowId::Monitor)
            extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(self->monitor_bank_.get()));
        for (std::size_t i = 0; i < 6; ++i)
            if (id == deck_window_id(i))
                extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(self->deck_banks_[i].get()));
        return extra;
    });
    if (!loaded) return std::unexpected(loaded.error());
    self->windows_ = std::move(*loaded);
    return {};
}

std::shared_ptr<DeckSourceRows> ProgramWindows::StartSteps::init_models(QtUiPort& ui_port) {
    WindowSet& set = *self->windows_;
    // Models and what the main window shows from the start.
    init_window_models(set);
    // The per-deck source rows the main and deck windows share, each deck on its saved player.
    const auto source_rows = [&] {
        std::lock_guard lock(links.state->mutex);
        return make_deck_source_rows(set, links.state->value, links.decks);
    }();
    {
        std::lock_guard lock(links.settings->mutex);
        push_display_options(set, links.settings->value);
    }
    main = set.bridge(WindowId::Main);
    main->set_project_name(QString::fromStdString(engine.project_name()));
    // The save thread's word on project.ods, shown in the main window until it changes.
    engine.on_project_notice([bridge = QPointer<controller::AppBridge>(main)](const app::ProjectSaveNotice& notice) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [bridge, not_saved = QString::fromStdString(notice.not_saved),
             open_elsewhere = QString::fromStdString(notice.open_elsewhere),
             dropped = QString::fromStdString(notice.dropped), held = QString::fromStdString(notice.held),
             conflict = QString::fromStdString(notice.conflict)] {
                if (!bridge) return;
                bridge->set_project_not_saved(not_saved);
                bridge->set_project_open_elsewhere(open_elsewhere);
                bridge->set_project_dropped(dropped);
                bridge->set_project_held(held);
                bridge->set_project_conflict(conflict);
            },
            Qt::QueuedConnection);
    });
    // The month is read once: a ribbon comes or goes only with the next start.
    main->set_current_month(QDate::currentDate().month());
    for (std::size_t i = 0; i < 6; ++i) {
        deck_bridges[i] = set.bridge(deck_window_id(i));
        deck_windows[i] = set.window(deck_window_id(i));
    }
    ui_port.set_windows(main, set.bridge(WindowId::Monitor), deck_bridges, deck_windows);
    main->set_live_deck(int(links.decks->live_deck.load()));
    main->set_live(links.decks->on_air.load() != 0);
    return source_rows;
}

void ProgramWindows::StartSteps::wire_handlers(const std::shared_ptr<DeckSourceRows>& source_rows,
                                               std::function<void()> quit) {
    WindowSet& set = *self->windows_;
    // Handlers: every window's wiring, through the ports it is handed.
    self->screens_ = std::make_shared<QtScreenPort>(layout_windows(set));
    WiringPorts ports;
    ports.deck.decks = links.decks;
    ports.deck.state = links.state;
    ports.deck.meta = links.project_meta;
    ports.deck.setlist = links.setlist;
    ports.cue_list_filter = cue_list_filter;
    ports.deck.setlist_rows = [window = set.weak(WindowId::Setlist),
                               filter = cue_list_filter](const std::vector<project::SetlistRow>& rows) {
        show_setlist_rows(window.get(), rows, *filter);
    };
    if (links.mediator)
        ports.deck.publish = [mediator = links.mediator](msg::EventType event) {
            (void)mediator->publish(std::move(event));
        };
    if (links.deck_commands)
        ports.deck.deck_command = [tx = *links.deck_commands](msg::DeckCommand c) mutable {
            (void)tx.send(std::move(c));
        };
    if (links.time_display)
        ports.deck.time_display = [tx = *links.time_display](msg::DeckCommand c) mutable {
            (void)tx.send(std::move(c));
        };
    ports.settings = links.settings;
    ports.network = links.network;
    ports.scripts = links.scripts;
    ports.screens = self->screens_;
    ports.quit = std::move(quit);
    // The deck-command handler's view of a deck window catches up as it is shown.
    ports.deck_window_shown = [self_ptr = self.get()](std::size_t index) {
        if (self_ptr->views_) self_ptr->views_->sync_deck_window(index);
    };
    ports.refresh_cue_list = [self_ptr = self.get()] {
        if (self_ptr->views_) self_ptr->views_->refresh_cue_list();
    };
    ports.settings_path = settings::settings_path();
    ports.source_rows = source_rows;
    // The file actions ask through dialogs over the main window.
    ports.dialogs = std::make_shared<QmlFileDialogs>(qml, set.window(WindowId::Main));
    ports.dialogs_over = [engine = &qml](QQuickWindow* over) {
        return std::make_shared<QmlFileDialogs>(*engine, over);
    };
    ports.chat = links.chat;
    ports.midi = links.midi;
    ports.midi_learned = links.midi_learned;
    settings_sources = std::make_shared<SettingsWindowSources>();
    settings_sources->links = links;
    settings_sources->room_code = [](bool regenerate) {
        return relay::load_or_create_room_code(settings::user_config_dir(), regenerate);
    };
    settings_sources->viewer_domain = relay::relay_domain();
    settings_sources->open_url = [queue = std::make_shared<app::UrlOpenQueue>()](const std::string& url) {
        queue->open(url);
    };
    ports.load_settings_window = settings_window_loader(set, settings_sources);
    {
        auto files = std::make_shared<project::ProjectFiles>();
        files->frame_rate = [decks = links.decks] { return decks->frame_rate.load(); };
        files->cuelist = links.cuelist;
        files->setlist = links.setlist;
        files->meta = links.project_meta;
        files->reload_scripts = engine.script_reloader();
        if (links.deck_commands) files->deck_commands = *links.deck_commands;
        files->project_file = project::project_file_path();
        files->config_dir = settings::user_config_dir();
        files->documents_dir = project::documents_dir();
        files->dropped_additions = links.dropped_additions;
        ports.project_files = std::move(files);
    }
    // The script editor's node editor is set up before any window is wired.
    ports.script_editor = make_script_editor(set, links.script_engine, ports.dialogs_over(set.window(WindowId::ScriptEditor)));
    ports.open_cue_script = script_editor_opener(ports.script_editor);
    self->script_editor_ = ports.script_editor;
    wire_windows(set, ports);
    self->cue_list_ = cue_list_ports(set, ports);
    // Changes made elsewhere (the bus, MCP, a project import) show in the Set List as they stand.
    refresh_setlist = setlist_refresher(set, ports);
    ui_port->set_setlist_refresh(refresh_setlist);
}

void ProgramWindows::StartSteps::wire_zoom_controls() {
    // The waveform zoom controls act on each window's own bank, then redraw through its view.
    const auto redraw = [](waveform::quick::WaveformBank* bank) {
        QPointer<waveform::quick::WaveformBank> weak(bank);
        return waveform::quick::ViewRedraw{{}, [weak] {
                                          if (weak) weak->requestRedraw();
                                      }};
    };
    waveform::quick::install_main_zoom_handlers(*main, self->banks_.main, redraw(self->main_bank_.get()));
    for (std::size_t i = 0; i < 6; ++i)
        waveform::quick::install_deck_window_zoom_handlers(*deck_bridges[i], self->banks_.deck_windows[i], i,
                                                      redraw(self->deck_banks_[i].get()));
    wire_monitor_waveforms(*self->windows_, self->monitor_bank_.get());
}

void ProgramWindows::StartSteps::wire_settings_apply() {
    WindowSet& set = *self->windows_;
    // The Settings window's Apply: every service, the LAN chat's key, then the banks' style.
    auto settings_context = std::make_shared<app::SettingsWindowContext>(engine.settings_window_context());
    {
        std::vector<waveform::quick::WaveformBank*> views{self->main_bank_.get(), self->monitor_bank_.get()};
        for (auto& bank : self->deck_banks_) views.push_back(bank.get());
        views.push_back(self->cue_editor_bank_.get());
        std::vector<QPointer<waveform::quick::WaveformBank>> weak_views(views.begin(), views.end());
        settings_context->push_display_options = [windows = &set](const settings::Settings& s) {
            push_display_options(*windows, s);
        };
        settings_context->update_renderers = [banks = self->banks_, weak_views](const settings::Settings& s) mutable {
            const auto style = waveform::renderer_style(s);
            for (auto& view : weak_views)
                if (view) view->set_style(style);
            waveform::apply_style(banks.cue_editor, style);
        };
    }
    wire_settings_window(set, std::move(settings_context), settings_sources);
}

void ProgramWindows::StartSteps::start_deck_commands(const std::shared_ptr<DeckSourceRows>& source_rows,
                                                     QtUiPort& ui_port) {
    WindowSet& set = *self->windows_;
    // The deck commands, on this thread.
    controller::BridgeDeckViewsSetup views;
    views.main = main;
    views.monitor = set.bridge(WindowId::Monitor);
    views.cue_window = set.bridge(WindowId::Cue);
    views.chat = set.bridge(WindowId::Chat);
    views.offer_sources = [source_rows](const std::vector<std::string>& sources) { source_rows->offer(sources); };
    views.select_deck_source = [source_rows](std::size_t index, int position) { source_rows->select(index, position); };
    views.refresh_cue_list = [cue_list = self->cue_list_] { refresh_shown_cue_list(*cue_list); };
    views.refresh_cue_editor = [self_ptr = self.get()](const std::string& title) {
        if (self_ptr->cue_editor_refresh_) self_ptr->cue_editor_refresh_(title);
    };
    views.refresh_setlist = refresh_setlist;
    const auto chat_port = chat_window_port(set);
    views.add_chat_message = [chat_port](const deck::ChatMessageView& m) { add_chat_message(*chat_port, m); };
    for (std::size_t i = 0; i < 6; ++i) {
        views.deck_windows[i].bridge = deck_bridges[i];
        views.deck_windows[i].shown = [w = QPointer<QWindow>(deck_windows[i])] { return w && w->isVisible(); };
    }
    self->views_ = std::make_shared<controller::BridgeDeckViews>(std::move(views));
    // Cues recorded at a deck: that deck's rows, then the Cue List when it is shown; a burst once.
    auto recorded = std::make_shared<RecordedCues>(
        self->cue_list_,
        [weak_views = std::weak_ptr(self->views_)](std::size_t i, std::vector<deck::CueRowView> rows) {
            if (auto views = weak_views.lock()) views->set_cue_rows(i, std::move(rows));
        },
        [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        });
    ui_port.set_cue_added([recorded](std::uint32_t deck, const std::string& title, std::uint32_t id) {
        recorded->add(deck, title, id);
    });
    // The cue editor: which track it shows, its edits, following its linked deck.
    CueEditorWiring editor;
    editor.cue_list = self->cue_list_;
    editor.bank = self->banks_.cue_editor;
    editor.frame_rate = [decks = links.decks] { return decks->frame_rate.load(); };
    // The save thread writes; the editor only asks it to and goes on at once.
    editor.save_project = [project = engine.project_file()](std::string_view) {
        (void)app::request_project_save(project);
    };
    editor.deck_key = [self_ptr = self.get()](std::size_t d) {
        return self_ptr->handler_ ? self_ptr->handler_->memory(d).key : std::string();
    };
    editor.open_cue_script = self->cue_list_->open_cue_script;
    editor.redraw = [view = QPointer<waveform::quick::WaveformBank>(self->cue_editor_bank_.get())] {
        if (view) view->requestRedraw();
    };
    editor.decks = links.decks;
    auto wired = wire_cue_editor_window(set, editor);
    self->cue_editor_ = wired.retarget;
    self->cue_editor_refresh_ = std::move(wired.refresh);
    self->cue_editor_tick_ = std::move(wired.tick);
    // The deck commands run on this thread: a bank's views draw a loop as soon as it is set.
    auto redraw = [main = QPointer<waveform::quick::WaveformBank>(self->main_bank_.get()),
                   monitor = QPointer<waveform::quick::WaveformBank>(self->monitor_bank_.get()),
                   decks = [&] {
                       std::array<QPointer<waveform::quick::WaveformBank>, 6> d;
                       for (std::size_t i = 0; i < 6; ++i) d[i] = self->deck_banks_[i].get();
                       return d;
                   }()](deck::WaveformBank bank) {
        if (bank == deck::WaveformBank::Main && main) main->requestRedraw();
        if (bank == deck::WaveformBank::Monitor && monitor) monitor->requestRedraw();
        if (bank == deck::WaveformBank::DeckWindow)
            for (const auto& d : decks)
                if (d) d->requestRedraw();
    };
    auto waveforms =
        std::make_shared<waveform::quick::BankDeckWaveforms>(self->banks_, self->cue_editor_, std::move(redraw));
    self->handler_ = std::make_unique<deck::DeckCommandHandler>(
        command_ports(links, self->views_, waveforms, settings::auto_bind_requested()));
    if (auto rx = engine.take_deck_commands()) {
        deck::DeckCommandHandler* handler = self->handler_.get();
        auto chat = links.chat;
        self->task_ = std::make_unique<DeckCommandTask>(
            std::move(*rx),
            [handler, chat, chat_port](const msg::DeckCommand& command) {
                // Received chat goes through the chat state, which decrypts it with the current key.
                if (const auto* c = std::get_if<msg::deck_command::ChatReceived>(&command)) {
                    if (chat) web::chat_receive(*chat, c->source, c->envelope, chat_port.get());
                    return;
                }
                handler->handle(command);
            },
            QCoreApplication::instance());
    }
}

void ProgramWindows::StartSteps::start_refresh() {
    WindowSet& set = *self->windows_;
    // The 30 ms refresh.
    RefreshTargets targets;
    targets.main = set.weak_bridge(WindowId::Main);
    targets.monitor = set.weak_bridge(WindowId::Monitor);
    targets.overlay = set.weak_bridge(WindowId::TimecodeOverlay);
    for (std::size_t i = 0; i < 6; ++i) {
        targets.deck_bridges[i] = set.weak_bridge(deck_window_id(i));
        targets.deck_windows[i] = Weak<QWindow>(deck_windows[i]);
    }
    targets.overlay_window = Weak<QWindow>(set.window(WindowId::TimecodeOverlay));
    targets.timecode_b = Weak<QWindow>(set.window(WindowId::TimecodeB));
    // Overviews come from the main window's renderers; positions go to every bank whose window shows.
    auto overviews = [bank = self->banks_.main](std::size_t i) mutable {
        return waveform::quick::overview_qimage(bank.render_deck_overview(i, 1024, 64));
    };
    std::array<QPointer<QWindow>, 6> shown_decks;
    for (std::size_t i = 0; i < 6; ++i) shown_decks[i] = deck_windows[i];
    QPointer<waveform::quick::WaveformBank> main_view(self->main_bank_.get()), monitor_view(self->monitor_bank_.get());
    std::array<QPointer<waveform::quick::WaveformBank>, 6> deck_views;
    for (std::size_t i = 0; i < 6; ++i) deck_views[i] = self->deck_banks_[i].get();
    auto positions = [banks = self->banks_, shown_decks, main_view, monitor_view, deck_views](std::size_t i,
                                                                                              double seconds) mutable {
        // The views draw the new position at their next frame.
        banks.main.set_position(i, seconds);
        if (main_view) main_view->requestRedraw();
        banks.monitor.set_position(i, seconds);
        if (monitor_view) monitor_view->requestRedraw();
        // A deck window shown later starts where the deck stands, also when it stands still.
        banks.deck_windows[i].set_position(i, seconds);
        if (shown_decks[i] && shown_decks[i]->isVisible() && deck_views[i]) deck_views[i]->requestRedraw();
    };
    self->tick_ = std::make_unique<UiRefreshTick>(links.decks, engine.take_time_display(), std::move(targets),
                                                  std::move(overviews), CueEditorFollow{}, std::move(positions));
    self->tick_->set_follow([self_ptr = self.get()] {
        if (self_ptr->cue_editor_tick_) self_ptr->cue_editor_tick_();
    });
    UiRefreshTick* tick = self->tick_.get();
    QObject::connect(&self->refresh_, &QTimer::timeout, [tick, &engine = engine] {
        tick->tick();
        engine.track_log().forward();
    });
    self->refresh_.start(30);
}

ProgramWindows::~ProgramWindows() {
    stop();
    task_.reset();
    handler_.reset();
    views_.reset();
    windows_.reset();
    // The views of the banks after the windows that show them.
    main_bank_.reset();
    monitor_bank_.reset();
    for (auto& bank : deck_banks_) bank.reset();
    cue_editor_bank_.reset();
}

void ProgramWindows::stop() {
    refresh_.stop();
    task_.reset();
    // Closing the main window skips the editor's own close: its edits are stored before the saves.
    if (script_editor_) store_edited_script_before_exit(*script_editor_);
}

void ProgramWindows::restore_saved_windows() {
    const auto links = engine_->ui_links();
    {
        std::lock_guard lock(links.settings->mutex);
        if (!links.settings->value.restore_window_layout) return;
    }
    std::vector<settings::WindowLayout> open;
    {
        std::lock_guard lock(links.state->mutex);
        open = links.state->value.open_windows;
    }
    if (open.empty()) return;
    WindowSet* set = windows_.get();
    auto screens = screens_;
    QPointer<QQuickWindow> main(main_window());
    QTimer::singleShot(0, main_window(), [set, screens, main, open = std::move(open)] {
        if (!main) return;
        RestoreActions actions;
        actions.open = [set](std::size_t slot) { open_layout_slot(*set, slot); };
        actions.deferred_fullscreen = [screens](std::size_t slot, std::size_t monitor) {
            QTimer::singleShot(0, [screens, slot, monitor] { screens->set_fullscreen(slot, monitor); });
        };
        restore_window_layouts(*screens, open, actions);
    });
}

}  // namespace nv::shell
