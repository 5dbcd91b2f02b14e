#include "full_show.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

#include "app/settings_form_load.h"
#include "app/shell/cue_list_actions.h"
#include "app/shell/cue_list_filter.h"
#include "app/shell/settings_form_variant.h"
#include "app/shell/window_models.h"
#include "app/shell/windows/chat_window.h"
#include "app/shell/windows/cue_list_window.h"
#include "app/shell/windows/script_editor_window.h"
#include "app/shell/windows/setlist_window.h"
#include "app/shell/windows/wiring_ports.h"
#include "controller/bridge_deck_views.h"
#include "controller/cue_marker_model.h"
#include "controller/cue_row.h"
#include "controller/cue_row_model.h"
#include "node_editor/editing/fake_engine.h"
#include "project/setlist.h"
#include "settings/settings.h"

namespace nv::window_check {
namespace {

using shell::WindowId;

// The cue script the Script Editor shows: 60 lines, the kind a show's cue carries.
constexpr const char* kCueScript = R"(-- Second chorus: lights, video and the stage screen follow the drop
local lights = "10.0.0.20"
local video = "10.0.0.31"
local scene = 3
local hits = 0
local strobe_on = false

local function cue_lights(number)
  sendOSCDest(lights, 8000, "/cue/" .. number .. "/go")
end

local function cue_video(layer, clip)
  sendOSCDest(video, 7000, "/composition/layers/" .. layer .. "/clips/" .. clip .. "/connect", 1)
end

function onCue(title, artist, album)
  hits = 0
  strobe_on = false
  cue_lights(scene)
  cue_video(1, 4)
  sendOSC("/show/track", title, artist)
  print("cue for " .. title .. " by " .. artist)
end

function onBeat(beat, bar)
  hits = hits + 1
  if beat == 1 then
    sendOSC("/show/bar", bar)
  end
  if bar == 16 and beat == 1 then
    cue_lights(scene + 1)
    cue_video(2, 1)
  end
  if bar >= 24 and bar < 32 then
    strobe_on = not strobe_on
    sendOSCDest(lights, 8000, "/strobe", strobe_on and 1 or 0)
  end
  if bar == 32 and beat == 4 then
    cue_lights(scene + 2)
    sendOSC("/show/drop", hits)
  end
end

function onTimecode(hours, minutes, seconds, frames)
  if minutes == 3 and seconds == 15 and frames == 0 then
    sendOSCDest(video, 7000, "/composition/tempocontroller/resync", 1)
  end
end

function onStop()
  cue_lights(0)
  cue_video(1, 1)
  sendOSC("/show/stopped", hits)
  print("stopped after " .. hits .. " beats")
end

-- End of the second chorus cue
)";

QImage overview_picture(int deck) {
    QImage img(1024, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor::fromHsv((200 + deck * 25) % 360, 160, 230));
    for (int x = 0; x < img.width(); ++x) {
        const int h = static_cast<int>(8 + 22 * std::abs(std::sin(x / 23.0 + deck)));
        p.drawLine(x, 32 - h, x, 32 + h);
    }
    return img;
}

// A deck's cues: labelled ones and recorded ones, which have no label.
std::vector<deck::CueRowView> deck_cues(int deck) {
    const auto& labels = show_values().cue_labels;
    std::vector<deck::CueRowView> cues;
    for (int i = 0; i < 8; ++i) {
        const double at = 15.0 + i * 31.5 + deck * 3.0;
        deck::CueRowView c;
        c.id = static_cast<std::uint32_t>(deck * 100 + i + 1);
        c.label = i % 3 == 1 ? std::string() : labels[(i + deck) % labels.size()].toStdString();
        c.time = at;
        c.timecode = tools::timecode_text(at).toStdString();
        c.beat = QString::number(at * 2.07, 'f', 2).toStdString();
        c.beat_sync = i % 2 == 0;
        cues.push_back(std::move(c));
    }
    return cues;
}

QStringList numbered(const QString& pattern, int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i) out << pattern.arg(i);
    return out;
}

}  // namespace

const ShowValues& show_values() {
    static const ShowValues values{
        {QStringLiteral("Midnight Circuit (Extended Club Mix featuring the Harbour Strings)"),
         QStringLiteral("Glass Horizon over the Northern Sea"), QStringLiteral("Paper Satellites"),
         QStringLiteral("Northbound and Never Looking Back (Original Mix)"),
         QStringLiteral("Kaleidoscope Heart (Radio Edit)"), QStringLiteral("Low Tide Lanterns")},
        {QStringLiteral("Aurora Vale & The Midnight Orchestra"), QStringLiteral("Kenji Marlow & The Tide"),
         QStringLiteral("Lumen Drift"), QStringLiteral("Sola Reyes featuring Finch & Harbour"),
         QStringLiteral("Finch & Harbour"), QStringLiteral("Mira Okonkwo")},
        {QStringLiteral("Intro"), QStringLiteral("Drop into the second chorus with the full light rig"),
         QStringLiteral("Breakdown"), QStringLiteral("Outro build and confetti"), QStringLiteral("Last drop")},
    };
    return values;
}

bool is_show_value(const QString& text) {
    const auto& v = show_values();
    const auto holds = [&](const QString& value) { return !value.isEmpty() && text.contains(value); };
    return std::any_of(v.titles.begin(), v.titles.end(), holds) ||
           std::any_of(v.artists.begin(), v.artists.end(), holds) ||
           std::any_of(v.cue_labels.begin(), v.cue_labels.end(), holds);
}

FullShow::FullShow(QQmlEngine& engine) {
    auto loaded = shell::WindowSet::load(engine);
    if (!loaded) qFatal("%s", loaded.error().c_str());
    set_ = std::move(*loaded);
    shell::init_window_models(*set_);
    fill_decks();
    fill_cue_list();
    fill_setlist();
    fill_chat();
    fill_settings();
    fill_script_editor();
    fill_cue_editor();
    fill_small_windows();
    advance(12.4);
}

FullShow::~FullShow() {
    decks_.clear();
    set_.reset();
}

void FullShow::advance(double seconds) {
    for (auto& d : decks_) d->advance(seconds, true, QSize(560, 120));
}

void FullShow::fill_decks() {
    const auto& values = show_values();
    std::vector<WindowId> shown{WindowId::Main,       WindowId::Monitor,    WindowId::ControlPad,
                                WindowId::CueEditor,  WindowId::MidiMapping, WindowId::TimecodeB,
                                WindowId::TimecodeOverlay, WindowId::Cue};
    for (std::size_t i = 0; i < shell::kDeckWindowCount; ++i) shown.push_back(shell::deck_window_id(i));
    for (const WindowId id : shown) {
        controller::AppBridge* bridge = set_->bridge(id);
        decks_.push_back(std::make_unique<tools::SixDecks>(*bridge));
        for (int d = 0; d < 6; ++d) {
            auto* deck = bridge->deck(d);
            deck->set_title(values.titles[static_cast<std::size_t>(d)]);
            deck->set_artist(values.artists[static_cast<std::size_t>(d)]);
            deck->set_album(QStringLiteral("Live at the Harbour Festival"));
            deck->set_overview_image(overview_picture(d));
            controller::CueList cues;
            for (const auto& c : deck_cues(d)) cues.push_back(controller::to_cue_row(c));
            deck->cue_rows()->set_rows(cues);
        }
    }
    settings::Settings s;
    s.deck_count = 6;
    shell::push_display_options(*set_, s);
}

void FullShow::fill_cue_list() {
    std::vector<shell::CueListRow> rows;
    for (int d = 0; d < 6; ++d)
        for (const auto& c : deck_cues(d)) rows.push_back({show_values().titles[std::size_t(d)].toStdString(), c});
    shell::cue_list_ports(*set_, shell::WiringPorts{})->view->show_rows("", rows);
}

void FullShow::fill_setlist() {
    shell::WiringPorts ports;
    shell::wire_setlist_window(*set_, ports);
    std::vector<std::string> titles;
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        titles.push_back(show_values().titles[std::size_t(i % 6)].toStdString());
        times.push_back(600.0 + i * 245.5);
    }
    shell::show_setlist_rows(set_->window(WindowId::Setlist), project::build_setlist_rows(titles, times, 25.0),
                             shell::CueListFilter{});
}

void FullShow::fill_chat() {
    shell::wire_chat_window(*set_, shell::WiringPorts{});
    set_->window(WindowId::Chat)->setProperty("username", QStringLiteral("Lighting desk"));
    const auto port = shell::chat_window_port(*set_);
    const deck::ChatMessageView messages[] = {
        {"Stage manager", "Doors at eight, the headliner is on at half past eleven", "#FF6B6B", 1767225600},
        {"Video", "Clip 4 is loaded for the drop", "", 1767225660},
        {"Lighting desk", "Strobes armed for bars 24 to 32, tell me when the track changes", "#4ECDC4", 1767225720},
    };
    for (const auto& m : messages) shell::add_chat_message(*port, m);
}

void FullShow::fill_settings() {
    QQuickWindow* w = set_->window(WindowId::Settings);
    app::SettingsLists lists;
    for (int i = 0; i < 24; ++i) {
        lists.audio_devices.push_back(
            QStringLiteral("Focusrite Scarlett 18i20 USB (hw:%1,0) — Output %2").arg(i).arg(i + 1).toStdString());
        lists.midi_devices.push_back(QStringLiteral("Akai APC40 mkII MIDI %1").arg(i + 1).toStdString());
    }
    lists.interface_addresses = {"192.168.1.10", "10.0.0.5", "172.16.4.20"};
    lists.interface_labels = {"192.168.1.10 (enp3s0)", "10.0.0.5 (wlp2s0)", "172.16.4.20 (enx00e04c680001)"};
    lists.sample_rates = {"44100", "48000", "88200", "96000", "192000"};
    lists.buffer_sizes = {"64", "128", "256", "512", "1024"};
    lists.audio_channel_count = 32;
    settings::Settings s;
    s.audio_settings.device_name = lists.audio_devices[3];
    const auto form = app::form_from_settings(s, lists);
    const auto qt = [](const std::vector<std::string>& list) {
        QStringList out;
        for (const auto& item : list) out << QString::fromStdString(item);
        return out;
    };
    w->setProperty("form", shell::form_to_variant(form));
    w->setProperty("interface_addresses", qt(lists.interface_addresses));
    w->setProperty("interface_labels", qt(lists.interface_labels));
    w->setProperty("audio_devices", qt(lists.audio_devices));
    w->setProperty("sample_rates", qt(lists.sample_rates));
    w->setProperty("buffer_sizes", qt(lists.buffer_sizes));
    w->setProperty("midi_devices", qt(lists.midi_devices));
    w->setProperty("audio_channel_count", lists.audio_channel_count);
    w->setProperty("video_out_devices", numbered(QStringLiteral("DeckLink Duo 2 (%1)"), 4));
    w->setProperty("video_out_modes", QStringList{"1080p25", "1080p50", "2160p25"});
    w->setProperty("video_out_status", QStringLiteral("Stopped"));
    w->setProperty("room_code", QStringLiteral("K7Q2-M9X4"));
    w->setProperty("version", QStringLiteral("3.4.1"));
    w->setProperty("form_loaded", false);
}

void FullShow::fill_script_editor() {
    auto engine = std::make_shared<node_editor::test::FakeEngine>();
    constexpr std::uint32_t kCue = 102;
    engine->scripts[node_editor::engine_cue_id(kCue)] = kCueScript;
    engine->errors[node_editor::engine_cue_id(kCue)] =
        "[string \"cue_102.lua\"]:36: attempt to concatenate a nil value (local 'bar')";
    script_editor_ = shell::make_script_editor(*set_, nullptr, nullptr);
    script_editor_->engine = engine;
    shell::WiringPorts ports;
    ports.script_editor = script_editor_;
    shell::wire_script_editor_window(*set_, ports);
    shell::open_cue_script(*script_editor_, show_values().titles[1].toStdString(), kCue,
                           show_values().cue_labels[1].toStdString());
    set_->window(WindowId::ScriptEditor)->hide();
}

void FullShow::fill_cue_editor() {
    QQuickWindow* w = set_->window(WindowId::CueEditor);
    auto* rows = new controller::CueRowModel(w);
    auto* markers = new controller::CueMarkerModel(w);
    controller::CueList list;
    QVariantList marks;
    for (const auto& c : deck_cues(0)) {
        list.push_back(controller::to_cue_row(c, show_values().titles[0]));
        marks.push_back(QVariantMap{{"label", QString::fromStdString(c.label)},
                                    {"id", int(c.id)},
                                    {"time", c.time},
                                    {"beat_sync", c.beat_sync}});
    }
    rows->set_rows(list);
    markers->set_rows(marks);
    w->setProperty("cue_rows", QVariant::fromValue<QObject*>(rows));
    w->setProperty("cue_markers", QVariant::fromValue<QObject*>(markers));
    w->setProperty("track_name", show_values().titles[0]);
    w->setProperty("track_detail", show_values().artists[0]);
    w->setProperty("duration", 412.0);
    w->setProperty("fps", 25.0);
    w->setProperty("playhead_time", 105.4);
    w->setProperty("linked_deck", 1);
    w->setProperty("overview_image", overview_picture(0));
}

void FullShow::fill_small_windows() {
    // The cue display counts down to a labelled cue.
    controller::AppBridge* cue = set_->bridge(WindowId::Cue);
    cue->set_cue_text(show_values().cue_labels[1]);
    cue->set_cue_number(14);
    cue->set_cue_flag(false);
    QQuickWindow* b = set_->window(WindowId::TimecodeB);
    b->setProperty("deck_count", 6);
    b->setProperty("selected_deck", 2);
    b->setProperty("timecode_active", true);
    b->setProperty("timecode_text", QStringLiteral("01:23:45:12"));
    set_->bridge(WindowId::Main)->set_cue_message(QStringLiteral("Cue 3 recorded on deck 2"));
}

}  // namespace nv::window_check
