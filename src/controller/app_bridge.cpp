#include "controller/app_bridge.h"

#include <QQmlEngine>

#include "controller/chat_row_model.h"
#include "controller/cue_marker_model.h"
#include "controller/cue_row_model.h"
#include "controller/setlist_row_model.h"

namespace nv::controller {

AppBridge::AppBridge(QObject* parent) : QObject(parent) {
    for (auto change : {&AppBridge::timecode_textChanged, &AppBridge::liveChanged, &AppBridge::live_deckChanged,
                        &AppBridge::deck_rowsChanged})
        connect(this, change, this, &AppBridge::update_clock);
}

const DeckState* AppBridge::sourceless_live_deck() const {
    const DeckState* row = deck(live_deck_ - 1);
    return row && row->filter_index() < 0 ? row : nullptr;
}

void AppBridge::update_clock() {
    const DeckState* sourceless = sourceless_live_deck();
    const QString& text = sourceless ? sourceless->timecode() : timecode_text_;
    const bool lit = live_ && !sourceless;
    if (clock_text_ != text) {
        clock_text_ = text;
        emit clock_textChanged();
    }
    if (clock_lit_ != lit) {
        clock_lit_ = lit;
        emit clock_litChanged();
    }
}

void AppBridge::set_deck_count(int v) {
    if (deck_count_ == v) return;
    const int before = visible_deck_count();
    deck_count_ = v;
    emit deck_countChanged();
    emit_visible_if_changed(before);
}

void AppBridge::set_two_deck_mode(bool v) {
    if (two_deck_mode_ == v) return;
    const int before = visible_deck_count();
    two_deck_mode_ = v;
    emit two_deck_modeChanged();
    emit_visible_if_changed(before);
}

void AppBridge::emit_visible_if_changed(int before) {
    if (visible_deck_count() != before) emit visible_deck_countChanged();
}

void AppBridge::set_cue_message(const QString& v) {
    const bool changed = cue_message_ != v;
    cue_message_ = v;
    ++cue_message_serial_;
    if (changed) emit cue_messageChanged();
    emit cue_message_serialChanged();
}

DeckState* AppBridge::deck(int row) const {
    if (row < 0 || row >= deck_rows()) return nullptr;
    return decks_[static_cast<size_t>(row)];
}

void AppBridge::init_deck_models() {
    for (auto* d : decks_) d->deleteLater();
    decks_.clear();
    for (int i = 0; i < kDeckRows; ++i) {
        auto* d = new DeckState(this);
        QQmlEngine::setObjectOwnership(d, QQmlEngine::CppOwnership);
        connect(d, &DeckState::timecodeChanged, this, &AppBridge::update_clock);
        connect(d, &DeckState::filter_indexChanged, this, &AppBridge::update_clock);
        decks_.push_back(d);
    }
    emit deck_rowsChanged();
}

QString AppBridge::get_deck_text(DeckText list, int row) const {
    const auto* d = deck(row);
    if (!d) return {};
    switch (list) {
        case DeckText::Title:
            return d->title();
        case DeckText::Artist:
            return d->artist();
        case DeckText::Album:
            return d->album();
        case DeckText::SetlistTime:
            return d->setlist_time();
        case DeckText::Timecode:
            return d->timecode();
    }
    return {};
}

void AppBridge::set_deck_text(DeckText list, int row, const QString& text) {
    auto* d = deck(row);
    if (!d) return;
    switch (list) {
        case DeckText::Title:
            d->set_title(text);
            break;
        case DeckText::Artist:
            d->set_artist(text);
            break;
        case DeckText::Album:
            d->set_album(text);
            break;
        case DeckText::SetlistTime:
            d->set_setlist_time(text);
            break;
        case DeckText::Timecode:
            d->set_timecode(text);
            break;
    }
}

void AppBridge::set_deck_flag(int row, int flag) {
    if (auto* d = deck(row)) d->set_beat(flag);
}

void AppBridge::set_deck_fader_level(int row, float level) {
    if (auto* d = deck(row)) d->set_fader_level(static_cast<double>(level));
}

void AppBridge::set_deck_waveform_image(int row, const QImage& image) {
    if (auto* d = deck(row)) d->set_waveform_image(image);
}

CueList AppBridge::deck_cue_list(DeckCues list, int row) const {
    const auto* d = deck(row);
    if (!d) return {};
    return (list == DeckCues::Project ? d->cue_rows() : d->cached_cue_rows())->rows();
}

void AppBridge::set_deck_cue_list(DeckCues list, int row, const CueList& rows) {
    auto* d = deck(row);
    if (!d) return;
    (list == DeckCues::Project ? d->cue_rows() : d->cached_cue_rows())->set_rows(rows);
}

void register_qml_types() {
    qmlRegisterType<AppBridge>("Nembra.Controller", 1, 0, "AppBridge");
    qmlRegisterUncreatableType<DeckState>("Nembra.Controller", 1, 0, "DeckState",
                                          QStringLiteral("Deck rows belong to an AppBridge"));
    qmlRegisterType<CueRowModel>("Nembra.Controller", 1, 0, "CueRowModel");
    qmlRegisterType<CueMarkerModel>("Nembra.Controller", 1, 0, "CueMarkerModel");
    qmlRegisterType<SetlistRowModel>("Nembra.Controller", 1, 0, "SetlistRowModel");
    qmlRegisterType<ChatRowModel>("Nembra.Controller", 1, 0, "ChatRowModel");
}

}  // namespace nv::controller
