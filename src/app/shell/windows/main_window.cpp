#include "app/shell/windows/main_window.h"

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "app/shell/signal_hook.h"
#include "app/shell/window_layout.h"
#include "app/shell/windows/cue_list_window.h"
#include "app/shell/windows/open_window.h"
#include "app/shell/windows/setlist_window.h"

namespace nv::shell {
namespace {

using controller::AppBridge;

constexpr std::chrono::milliseconds kWindowRecordPeriod{500};
constexpr std::chrono::milliseconds kWindowRecordStart{3000};

constexpr std::array<WindowId, 16> kLayoutWindows{
    WindowId::Main,       WindowId::Monitor, WindowId::Cue,     WindowId::TimecodeOverlay,
    WindowId::TimecodeB,  WindowId::CueList, WindowId::Setlist, WindowId::Chat,
    WindowId::ControlPad, WindowId::Data,    WindowId::Deck1,   WindowId::Deck2,
    WindowId::Deck3,      WindowId::Deck4,   WindowId::Deck5,   WindowId::Deck6};

// The open entries of the main window and the window each shows.
struct OpenEntry {
    const char* signal;
    WindowId id;
};
constexpr OpenEntry kOpenEntries[] = {
    {"open_setlist", WindowId::Setlist},          {"open_actions", WindowId::Data},
    {"open_midi_mapping", WindowId::MidiMapping}, {"open_feedback", WindowId::Feedback},
    {"open_cue_list", WindowId::CueList},         {"open_timecode_overlay", WindowId::TimecodeOverlay},
    {"open_control_pad", WindowId::ControlPad},   {"open_cue_window", WindowId::Cue},
    {"open_timecode_b", WindowId::TimecodeB},     {"open_chat", WindowId::Chat},
    {"open_monitor", WindowId::Monitor},          {"open_settings", WindowId::Settings},
};

QVariantList date_time_fields(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

}  // namespace

std::array<Weak<QQuickWindow>, 16> layout_windows(const WindowSet& set) {
    std::array<Weak<QQuickWindow>, 16> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = set.weak(kLayoutWindows[i]);
    return out;
}

void wire_deck_actions(WindowSet& set, const WiringPorts& ports) {
    AppBridge* main = set.bridge(WindowId::Main);
    DeckActionPorts deck = ports.deck;
    // Rec Cue and the setlist adds say over the windows when a list is full.
    if (!deck.cuelist && ports.project_files) deck.cuelist = ports.project_files->cuelist;
    if (!deck.dialogs) deck.dialogs = ports.dialogs;
    main->set_handler(&AppBridge::select_live_deck,
                      [deck](int id, int, double value) { select_live_deck(deck, id, value); });
    set.bridge(WindowId::Monitor)->set_handler(&AppBridge::select_live_deck, [deck](int id, int, double value) {
        select_live_deck(deck, id, value);
    });
    main->set_handler(&AppBridge::live_toggled, [deck](bool on) { live_toggled(deck, on); });
    main->set_handler(&AppBridge::record_cue,
                      [deck](int d, const QString& title) { record_cue(deck, d, title.toStdString()); });
    main->set_handler(&AppBridge::add_deck_to_setlist,
                      [deck](int d, const QString& title) { add_deck_to_setlist(deck, d, title.toStdString()); });
    main->set_handler(&AppBridge::add_setlist_entry, [deck](const QString& title, const QString& h, const QString& m,
                                                            const QString& s, int, const QString& f) {
        add_setlist_entry(deck, title.toStdString(), h.toStdString(), m.toStdString(), s.toStdString(),
                          f.toStdString());
    });
    main->set_handler(&AppBridge::reload_deck, [deck](int d) { reload_deck(deck, d); });
    main->set_handler(&AppBridge::toggle_deck_flag, [deck](int d) { toggle_deck_flag(deck, d); });
    // The field shows the bridge's name once it loses focus: the typed name must land there too.
    const Weak<AppBridge> main_bridge = set.weak_bridge(WindowId::Main);
    main->set_handler(&AppBridge::project_name_changed, [deck, main_bridge](const QString& name) {
        std::string shown = name.toStdString();
        // A refused name gives the field the stored one back.
        if (!project_name_changed(deck, shown) && deck.meta) {
            std::shared_lock lock(deck.meta->lock);
            shown = deck.meta->project_name;
        }
        if (AppBridge* b = main_bridge.get()) b->set_project_name(QString::fromStdString(shown));
    });
    // The data-source rows follow in the main window and every deck window.
    std::shared_ptr<DeckSourceRows> rows = ports.source_rows;
    if (!rows) rows = std::make_shared<DeckSourceRows>(source_row_bridges(set));
    main->set_handler(&AppBridge::deck_source_selected, [deck, rows](int d, int source) {
        if (const auto change = deck_source_selected(deck, d, source)) rows->show(*change);
    });
    // Source and mixer choices take effect at once; the state saver writes them.
    if (deck.decks && deck.state) {
        auto context = std::make_shared<app::StateHandlerContext>();
        context->decks = deck.decks;
        context->state = deck.state;
        context->view = &rows->view();
        // A source pick follows the player pick's rule; the handler then stores and shows the deck.
        main->set_handler(&AppBridge::deck_filter_changed, [deck, context, rows](int d, const QString& text) {
            const std::string chosen = text.toStdString();
            const auto change = deck_sender_selected(deck, d, chosen);
            app::on_deck_filter_changed(*context, d, chosen);
            if (change) rows->show(*change);
        });
        const Weak<AppBridge> shown = set.weak_bridge(WindowId::Main);
        // The mixer's dropdowns show what the handlers kept.
        main->set_handler(&AppBridge::mixer_filter_changed, [context, shown](int, const QString& text) {
            const std::string source = text.toStdString();
            app::on_mixer_filter_changed(*context, source);
            if (!app::parse_source_text(source)) return;
            if (AppBridge* b = shown.get())
                b->set_mixer_choice_index(static_cast<int>(b->filter_choices().indexOf(text)));
        });
        main->set_handler(&AppBridge::mixer_assignment_changed, [context, shown](int first, int chosen) {
            app::on_mixer_assignment_changed(*context, first, chosen);
            if (AppBridge* b = shown.get()) b->set_mixer_assignment_index(chosen >= 0 && chosen < 256 ? chosen : 0);
        });
    }
    WindowSet* windows = &set;
    const Weak<QQuickWindow> main_window_for_popout = set.weak(WindowId::Main);
    main->set_handler(&AppBridge::popout_deck,
                      [windows, main_window_for_popout, shown = ports.deck_window_shown](int d) {
                          if (main_window_for_popout) popout_deck(*windows, d, shown);
                      });
}

void wire_open_entries(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* main = set.window(WindowId::Main);
    for (const auto& entry : kOpenEntries) {
        const WindowId id = entry.id;
        const Weak<QQuickWindow> target = set.weak(id);
        std::function<void()> before;
        if (id == WindowId::Data) {
            before = [target] {
                QQuickWindow* w = target.get();
                if (!w) return;
                const QDateTime now = QDateTime::currentDateTime();
                w->setProperty("history_start", date_time_fields(now.addSecs(-14'400)));
                w->setProperty("history_end", date_time_fields(now));
            };
        }
        if (id == WindowId::CueList) before = [cue_list = cue_list_ports(set, ports)] { refresh_cue_list(*cue_list); };
        if (id == WindowId::Setlist) before = setlist_refresher(set, ports);
        if (id == WindowId::Settings) before = ports.load_settings_window;
        on_signal(main, entry.signal,
                  [target, id, before](const QVariantList&) { open_window(target.get(), id, before); });
    }
    // The cue editor opens on the live deck's track when a deck is live.
    const auto decks = ports.deck.decks;
    const Weak<AppBridge> main_bridge = set.weak_bridge(WindowId::Main);
    const Weak<QQuickWindow> editor = set.weak(WindowId::CueEditor);
    on_signal(main, "open_cue_editor", [decks, main_bridge, editor](const QVariantList&) {
        const int live = decks ? decks->live_deck.load() : 0;
        if (live >= 1 && live <= 6) {
            if (AppBridge* b = main_bridge.get()) emit b->open_deck_in_cue_editor(live);
            return;
        }
        open_window(editor.get(), WindowId::CueEditor);
    });
}

void open_layout_slot(WindowSet& set, std::size_t slot) {
    if (slot == 0 || slot >= kLayoutWindows.size()) return;
    const WindowId id = kLayoutWindows[slot];
    if (slot >= 10) {
        if (AppBridge* main = set.bridge(WindowId::Main)) emit main->popout_deck(static_cast<int>(slot - 9));
        return;
    }
    for (const auto& entry : kOpenEntries)
        if (entry.id == id) QMetaObject::invokeMethod(set.window(WindowId::Main), entry.signal);
}

namespace {

// The import's dialogs: once a chosen workbook has been read, the main window shows the project
// name it brought (a failed import leaves the name as it was), kept like a typed one.
class ImportDialogs final : public project::FileDialogs {
public:
    ImportDialogs(std::shared_ptr<project::FileDialogs> inner, std::function<void()> after)
        : inner_(std::move(inner)), after_(std::move(after)) {}
    void open_file(const project::FileDialogRequest& request, project::FileChosen done) override {
        inner_->open_file(request, [done = std::move(done), after = after_](std::optional<std::filesystem::path> p) {
            const bool chosen = p.has_value();
            done(std::move(p));
            if (chosen) after();
        });
    }
    void save_file(const project::FileDialogRequest& request, project::FileChosen done) override {
        inner_->save_file(request, std::move(done));
    }
    void ask_replace(const std::filesystem::path& path, std::function<void(bool)> answer) override {
        inner_->ask_replace(path, std::move(answer));
    }
    void show_error(const std::string& title, const std::string& text, std::function<void()> closed) override {
        inner_->show_error(title, text, std::move(closed));
    }

private:
    std::shared_ptr<project::FileDialogs> inner_;
    std::function<void()> after_;
};

}  // namespace

void wire_project_transfer(WindowSet& set, const WiringPorts& ports) {
    if (!ports.dialogs || !ports.project_files) return;
    QQuickWindow* main = set.window(WindowId::Main);
    const auto files = ports.project_files;
    const auto dialogs = ports.dialogs;
    on_signal(main, "export_project",
              [files, dialogs](const QVariantList&) { project::export_project(files, dialogs); });
    const Weak<AppBridge> bridge = set.weak_bridge(WindowId::Main);
    const DeckActionPorts deck = ports.deck;
    auto import_dialogs = std::make_shared<ImportDialogs>(dialogs, [files, bridge, deck] {
        if (!files->meta) return;
        std::string name;
        {
            std::shared_lock lock(files->meta->lock);
            name = files->meta->project_name;
        }
        AppBridge* b = bridge.get();
        const QString shown = QString::fromStdString(name);
        if (!b || b->project_name() == shown) return;
        project_name_changed(deck, name);
        b->set_project_name(shown);
    });
    on_signal(main, "import_project",
              [files, import_dialogs](const QVariantList&) { project::import_project(files, import_dialogs); });
}

void wire_layout_choice(WindowSet& set, const WiringPorts& ports) {
    if (!ports.settings) return;
    auto context = std::make_shared<app::StateHandlerContext>();
    context->settings = ports.settings;
    context->settings_path = ports.settings_path;
    on_signal(set.window(WindowId::Main), "layout_changed",
              [context](const QVariantList& a) { app::on_layout_changed(*context, a.value(0).toBool()); });
}

void wire_main_close(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* main = set.window(WindowId::Main);
    const auto settings = ports.settings;
    const auto state = ports.deck.state;
    const auto screens = ports.screens;
    const auto quit = ports.quit;
    // Where the windows are, into the state record when the layout is to be restored.
    const auto record = [settings, state, screens] {
        if (!settings || !screens || !state) return;
        {
            std::lock_guard lock(settings->mutex);
            if (!settings->value.restore_window_layout) return;
        }
        auto open = capture_window_geometry(*screens);
        std::lock_guard lock(state->mutex);
        if (state->value.open_windows != open) state->value.open_windows = std::move(open);
    };
    // The record follows the windows as they open, close and move, so that the state saver keeps
    // it through a crash too; it begins once the saved windows have had time to come back, and
    // ends at the close, so windows going away with the program are not taken for closed ones.
    auto* follow = new QTimer(main);
    follow->setInterval(kWindowRecordPeriod);
    QObject::connect(follow, &QTimer::timeout, follow, record);
    auto following = std::make_shared<bool>(true);
    QTimer::singleShot(kWindowRecordStart, follow, [follow, following] {
        if (*following) follow->start();
    });
    on_close_request(main, [record, quit, follow, following] {
        *following = false;
        follow->stop();
        record();
        if (quit) quit();
    });
}

}  // namespace nv::shell
