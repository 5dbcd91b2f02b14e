#include "controller/bridge_deck_views.h"

#include <QVariantMap>

#include <algorithm>

namespace nv::controller {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QStringList q_list(const std::vector<std::string>& texts) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& t : texts) out.push_back(q(t));
    return out;
}

CueList to_cue_list(const std::vector<deck::CueRowView>& rows) {
    CueList out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(to_cue_row(r));
    return out;
}

int row_of(std::size_t index) { return static_cast<int>(index); }

}  // namespace

CueRow to_cue_row(const deck::CueRowView& row, QString track) {
    return CueRow{std::move(track), q(row.label), q(row.timecode), static_cast<int>(row.id), row.time, row.beat_sync,
                  q(row.beat)};
}

AppBridge* BridgeDeckViews::shown_deck_window(std::size_t index) const {
    if (index >= s_.deck_windows.size()) return nullptr;
    const auto& ref = s_.deck_windows[index];
    if (!ref.bridge || !ref.shown || !ref.shown()) return nullptr;
    return ref.bridge.data();
}

AppBridge* BridgeDeckViews::row_window(deck::RowWindow window, std::size_t index) const {
    switch (window) {
        case deck::RowWindow::Main:
            return s_.main.data();
        case deck::RowWindow::Monitor:
            return s_.monitor.data();
        case deck::RowWindow::DeckWindow:
            return shown_deck_window(index);
    }
    return nullptr;
}

void BridgeDeckViews::sync_deck_window(std::size_t index) {
    auto* w = shown_deck_window(index);
    if (!w || !s_.main) return;
    const int row = row_of(index);
    for (auto text : {DeckText::Title, DeckText::Artist, DeckText::Album, DeckText::SetlistTime})
        w->set_deck_text(text, row, s_.main->get_deck_text(text, row));
    if (const auto* d = s_.main->deck(row)) w->set_deck_fader_level(row, static_cast<float>(d->fader_level()));
    for (auto list : {DeckCues::Project, DeckCues::Cached})
        w->set_deck_cue_list(list, row, s_.main->deck_cue_list(list, row));
}

deck::TrackTexts BridgeDeckViews::main_track(std::size_t index) const {
    if (!s_.main) return {};
    const int row = row_of(index);
    return {s_.main->get_deck_text(DeckText::Title, row).toStdString(),
            s_.main->get_deck_text(DeckText::Artist, row).toStdString(),
            s_.main->get_deck_text(DeckText::Album, row).toStdString()};
}

void BridgeDeckViews::set_track(deck::RowWindow window, std::size_t index, const deck::TrackTexts& texts) {
    auto* w = row_window(window, index);
    if (!w) return;
    const int row = row_of(index);
    w->set_deck_text(DeckText::Title, row, q(texts.title));
    w->set_deck_text(DeckText::Artist, row, q(texts.artist));
    w->set_deck_text(DeckText::Album, row, q(texts.album));
}

void BridgeDeckViews::set_time(deck::RowWindow window, std::size_t index, const std::string& time) {
    if (auto* w = row_window(window, index)) w->set_deck_text(DeckText::SetlistTime, row_of(index), q(time));
}

void BridgeDeckViews::set_fader(std::size_t index, float value) {
    for (auto window : {deck::RowWindow::Main, deck::RowWindow::Monitor, deck::RowWindow::DeckWindow})
        if (auto* w = row_window(window, index)) w->set_deck_fader_level(row_of(index), value);
}

void BridgeDeckViews::set_cues(DeckCues list, std::size_t index, const CueList& rows) {
    // The monitor shows the main window's deck cue lists. Each window's model takes only the rows
    // that differ from what it holds: a recorded cue is one row more.
    for (auto window : {deck::RowWindow::Main, deck::RowWindow::Monitor, deck::RowWindow::DeckWindow}) {
        auto* w = row_window(window, index);
        if (w) w->set_deck_cue_list(list, row_of(index), rows);
    }
}

void BridgeDeckViews::set_cue_rows(std::size_t index, std::vector<deck::CueRowView> rows) {
    set_cues(DeckCues::Project, index, to_cue_list(rows));
}

void BridgeDeckViews::show_cached_cues(std::size_t index, const std::string& key, double frame_rate) {
    auto rows = s_.cached_cues ? s_.cached_cues(key, frame_rate) : std::nullopt;
    set_cues(DeckCues::Cached, index, rows ? to_cue_list(*rows) : CueList{});
}

void BridgeDeckViews::refresh_cue_editor(const std::string& title) {
    if (s_.refresh_cue_editor) s_.refresh_cue_editor(title);
}

void BridgeDeckViews::refresh_cue_list() {
    if (s_.refresh_cue_list) s_.refresh_cue_list();
}

void BridgeDeckViews::refresh_setlist() {
    if (s_.refresh_setlist) s_.refresh_setlist();
}

void BridgeDeckViews::set_next_cue(const std::string& name, std::int32_t countdown, bool in_beats) {
    for (AppBridge* b : {s_.main.data(), s_.cue_window.data()}) {
        if (!b) continue;
        b->set_cue_text(q(name));
        b->set_cue_number(countdown);
        b->set_cue_flag(in_beats);
    }
}

void BridgeDeckViews::cue_fired(const std::string& name) {
    // Every fired cue counts, also one with the same name as the last.
    if (s_.cue_window) s_.cue_window->set_cue_message(q(name));
}

void BridgeDeckViews::set_source_list(const std::vector<std::string>& sources) {
    if (s_.main) s_.main->set_filter_choices(q_list(sources));
    if (s_.offer_sources) s_.offer_sources(sources);
}

void BridgeDeckViews::set_chat_recipients(const std::vector<std::string>& recipients) {
    if (s_.chat) s_.chat->set_chat_recipients(q_list(recipients));
}

void BridgeDeckViews::select_deck_source(std::size_t index, int position) {
    if (s_.select_deck_source) s_.select_deck_source(index, position);
}

void BridgeDeckViews::select_mixer_source(int position) {
    if (s_.main) s_.main->set_mixer_choice_index(position);
}

void BridgeDeckViews::set_mixer_assignment(int value) {
    if (s_.main) s_.main->set_mixer_assignment_index(value);
}

void BridgeDeckViews::enter_deck_source(std::uint8_t deck, const std::string& text) {
    if (s_.main) emit s_.main->deck_filter_changed(deck, q(text));
}

void BridgeDeckViews::enter_mixer_source(const std::string& text) {
    if (s_.main) emit s_.main->mixer_filter_changed(0, q(text));
}

void BridgeDeckViews::add_chat_message(const deck::ChatMessageView& message) {
    if (s_.add_chat_message) s_.add_chat_message(message);
}

}  // namespace nv::controller
