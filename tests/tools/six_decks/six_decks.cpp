#include "six_decks.h"

#include <QColor>
#include <QPainter>
#include <QStringList>
#include <cmath>

namespace nv::tools {
namespace {

struct Track {
    const char* title;
    const char* artist;
    double bpm;
    double length;
    double start;
};

constexpr std::array<Track, 6> kTracks{{
    {"Midnight Circuit (Extended Mix)", "Aurora Vale", 124.0, 412.0, 93.4},
    {"Glass Horizon", "Kenji Marlow & The Tide", 126.5, 368.0, 211.0},
    {"Paper Satellites", "Lumen Drift", 122.0, 301.0, 12.0},
    {"Northbound", "Sola Reyes", 128.0, 455.0, 300.5},
    {"Kaleidoscope Heart (Radio Edit)", "Finch & Harbour", 120.0, 224.0, 47.2},
    {"Low Tide Lanterns", "Mira Okonkwo", 118.0, 389.0, 150.0},
}};

// A deck's loudness along the track: a smooth, repeatable shape per deck.
double level(int deck, double t) {
    const double a = std::sin(t * 0.9 + deck) * 0.5 + 0.5;
    const double b = std::sin(t * 7.3 + deck * 2.1) * 0.5 + 0.5;
    return 0.15 + 0.85 * (0.6 * a + 0.4 * b);
}

QImage overview(int deck, double length) {
    QImage img(1024, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    for (int x = 0; x < img.width(); ++x) {
        const double h = level(deck, x * length / img.width() / 8.0) * 30.0;
        p.setPen(QColor::fromHsv((200 + deck * 25) % 360, 160, 230));
        p.drawLine(x, static_cast<int>(32 - h), x, static_cast<int>(32 + h));
    }
    return img;
}

}  // namespace

QString timecode_text(double seconds) {
    const long frames = std::lround(std::max(0.0, seconds) * 25.0);
    return QString::asprintf("%02ld:%02ld:%02ld:%02ld", frames / 90000, frames / 1500 % 60, frames / 25 % 60,
                             frames % 25);
}

SixDecks::SixDecks(controller::AppBridge& bridge) : bridge_(bridge) {
    if (bridge_.deck_rows() < controller::AppBridge::kDeckRows) bridge_.init_deck_models();
    QStringList sources;
    for (int i = 0; i < 6; ++i) sources << QStringLiteral("192.168.1.%1").arg(20 + i);
    bridge_.set_filter_choices(sources);
    bridge_.set_mixer_choice_index(1);
    bridge_.set_mixer_assignment_index(0);
    bridge_.set_project_name(QStringLiteral("Harbour Festival 2026"));
    bridge_.set_live_deck(2);
    for (int i = 0; i < 6; ++i) {
        const auto& t = kTracks[static_cast<std::size_t>(i)];
        auto* d = bridge_.deck(i);
        d->set_title(QString::fromUtf8(t.title));
        d->set_artist(QString::fromUtf8(t.artist));
        d->set_bpm(t.bpm);
        d->set_setlist_time(timecode_text(600.0 + i * 240.0));
        d->set_player_index(i);
        d->set_filter_index(i);
        d->set_overview_image(overview(i, t.length));
        lengths_[static_cast<std::size_t>(i)] = t.length;
        starts_[static_cast<std::size_t>(i)] = t.start;
    }
    advance(0.0, false, {});
}

void SixDecks::advance(double seconds, bool pictures, QSize waveform_size) {
    for (int i = 0; i < 6; ++i) {
        const auto k = static_cast<std::size_t>(i);
        auto* d = bridge_.deck(i);
        const double at = std::fmod(starts_[k] + seconds, lengths_[k]);
        positions_[k] = at;
        d->set_timecode(timecode_text(at));
        d->set_progress(at / lengths_[k]);
        d->set_beat(static_cast<int>(std::floor(at * kTracks[k].bpm / 60.0)) % 4 + 1);
        d->set_fader_level(i < 2 ? 1.0 : 0.4);
        if (pictures && !waveform_size.isEmpty()) {
            if (waveform_size != pictures_size_) draw_pictures(waveform_size);
            const auto& frames = pictures_[k];
            d->set_waveform_image(frames[static_cast<std::size_t>(std::lround(at * 60.0)) % frames.size()]);
        }
    }
    bridge_.set_timecode_text(timecode_text(starts_[1] + seconds));
    // The decks moved: the refresh hands the window its clock.
    bridge_.set_tick_time(seconds * 1000.0);
}

void SixDecks::draw_pictures(QSize size) {
    constexpr int kFrames = 60;
    pictures_size_ = size;
    for (int i = 0; i < 6; ++i) {
        auto& frames = pictures_[static_cast<std::size_t>(i)];
        frames.clear();
        for (int f = 0; f < kFrames; ++f) {
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            img.fill(QColor(20, 20, 20));
            QPainter p(&img);
            p.setPen(QColor::fromHsv((200 + i * 25) % 360, 180, 240));
            const int mid = img.height() / 2;
            for (int x = 0; x < img.width(); ++x) {
                const int h = static_cast<int>(level(i, f / 60.0 + (x - img.width() / 2) / 120.0) * mid);
                p.drawLine(x, mid - h, x, mid + h);
            }
            frames.push_back(std::move(img));
        }
    }
}

}  // namespace nv::tools
