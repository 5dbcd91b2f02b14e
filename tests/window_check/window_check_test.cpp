// Every window of the program, filled as in a busy show, at its minimum size, the size it opens
// with and 2560 x 1440: every text of the program's own shows whole, no two texts overlap, and
// every control lies in the window or in a view that scrolls. Each window's picture at each size
// is kept in artefacts/window_check/ for eyes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QThreadPool>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>

#include "full_show.h"
#include "item_check.h"
#include "shell/qt_app.h"
#include "ui_setup.h"

namespace nv::window_check {
namespace {

using shell::WindowId;

// Findings let stand, each with its reason: reported, not failed on. An entry that no longer
// shows is reported as fixed, so it can go. `text` is a pattern over the finding's text.
struct KnownFinding {
    const char* view;  // the view's name, or the start of it
    Kind kind;
    const char* text;
    const char* reason;
};
const KnownFinding kKnownFindings[] = {
    {"Script Editor (graph)", Kind::Elided, "^Second chorus",
     "a card's comment line is a one-line summary of the script's comments, which the card's width does not "
     "count: it may elide, and the Code view shows it whole"},
};

// Views that scroll by their own means rather than as a Flickable: the Script Editor's line
// numbers follow the code, the graph's cards its pan and zoom, the Cue Editor's ruler and detail
// view its zoom and scroll.
bool scrolls_itself(const QQuickItem* item) {
    static const QStringList names{"gutter", "graph_focus", "ruler", "detail"};
    return names.contains(item->objectName());
}

// One way a window is looked at: the window, and what is set on it first.
struct View {
    QString name;
    WindowId id;
    std::function<void(QQuickWindow&)> prepare;
};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QQuickItem* child(QQuickWindow& w, const char* name) {
    return w.findChild<QQuickItem*>(QString::fromLatin1(name));
}

std::vector<View> views() {
    std::vector<View> out;
    const auto plain = [](QQuickWindow&) {};
    for (const bool stacked : {false, true})
        out.push_back({stacked ? QStringLiteral("Main (stacked)") : QStringLiteral("Main (grid)"), WindowId::Main,
                       [stacked](QQuickWindow& w) { w.setProperty("stacked_layout", stacked); }});
    out.push_back({QStringLiteral("Monitor"), WindowId::Monitor, plain});
    for (int page = 0; page <= 8; ++page)
        out.push_back({QStringLiteral("Settings page %1").arg(page), WindowId::Settings, [page](QQuickWindow& w) {
                           if (QQuickItem* shell = child(w, "shell")) shell->setProperty("current_page", page);
                       }});
    for (const int tab : {0, 1})
        out.push_back({tab == 0 ? QStringLiteral("Script Editor (code)") : QStringLiteral("Script Editor (graph)"),
                       WindowId::ScriptEditor, [tab](QQuickWindow& w) {
                           if (QQuickItem* button = child(w, tab == 0 ? "code_tab" : "graph_tab"))
                               QMetaObject::invokeMethod(button, "clicked");
                       }});
    const std::pair<const char*, WindowId> others[] = {
        {"Chat", WindowId::Chat},
        {"Cue List", WindowId::CueList},
        {"Set List", WindowId::Setlist},
        {"Cue", WindowId::Cue},
        {"Timecode overlay", WindowId::TimecodeOverlay},
        {"Timecode B", WindowId::TimecodeB},
        {"Cue Editor", WindowId::CueEditor},
        {"MIDI Mapping", WindowId::MidiMapping},
        {"Control", WindowId::ControlPad},
        {"Actions", WindowId::Data},
        {"Feedback", WindowId::Feedback},
    };
    for (const auto& [name, id] : others) out.push_back({QString::fromLatin1(name), id, plain});
    for (std::size_t d = 0; d < shell::kDeckWindowCount; ++d)
        out.push_back({QStringLiteral("Deck %1").arg(d + 1), shell::deck_window_id(d), plain});
    return out;
}

// The size a window opens with: its opening size, or the size it was made with.
QSize opening_size(WindowId id, QSize made) {
    const auto& spec = shell::window_spec(id);
    return spec.open_size.value_or(made);
}

QString file_name(const QString& view, QSize size) {
    QString base = view.toLower();
    for (QChar& c : base)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    while (base.contains(QStringLiteral("__"))) base.replace(QStringLiteral("__"), QStringLiteral("_"));
    if (base.endsWith(QLatin1Char('_'))) base.chop(1);
    return QStringLiteral("%1_%2x%3.png").arg(base).arg(size.width()).arg(size.height());
}

struct Seen {
    QString view;
    QSize size;
    Finding finding;
    QString line() const {
        return QStringLiteral("[%1 %2x%3] %4: \"%5\" (%6)")
            .arg(view)
            .arg(size.width())
            .arg(size.height())
            .arg(kind_name(finding.kind), finding.text.left(80), finding.detail);
    }
};

const KnownFinding* known(const Seen& s) {
    for (const auto& k : kKnownFindings)
        if (s.view.startsWith(QString::fromUtf8(k.view)) && s.finding.kind == k.kind &&
            s.finding.text.contains(QRegularExpression(QString::fromUtf8(k.text))))
            return &k;
    return nullptr;
}

TEST(WindowCheck, EveryWindowIsWholeAtEverySize) {
    QElapsedTimer clock;
    clock.start();
    shell::testing::qt_app();
    QQmlEngine engine;
    ui::prepare_engine(engine);
    FullShow show(engine);
    const QDir shots(QStringLiteral(NV_WINDOW_CHECK_ARTEFACTS));
    ASSERT_TRUE(QDir().mkpath(shots.absolutePath()));
    QThreadPool savers;

    const Rules rules{is_show_value, scrolls_itself};
    std::vector<Seen> seen;
    int checked = 0;
    for (const View& view : views()) {
        QQuickWindow* w = show.windows().window(view.id);
        ASSERT_NE(w, nullptr) << view.name.toStdString();
        const QSize made = w->size();
        const QSize opening = opening_size(view.id, made);
        w->resize(opening.expandedTo(w->minimumSize()));
        w->show();
        // Laid out at the opening size first: the Graph tab fits its view to the size it opens at.
        settle();
        view.prepare(*w);
        settle();
        (void)w->grabWindow();  // lays the window out once, so minimum sizes read from content hold
        std::vector<QSize> sizes{w->minimumSize()};
        for (const QSize size : {opening.expandedTo(w->minimumSize()), QSize(2560, 1440)})
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
        std::set<QString> lines;
        for (const QSize size : sizes) {
            w->resize(size);
            settle();
            (void)w->grabWindow();
            settle();
            const QImage picture = w->grabWindow();
            QString path = shots.filePath(file_name(view.name, size));
            savers.start([picture, path] { picture.save(path, nullptr, 90); });
            for (auto& f : check_items(*w, rules)) {
                Seen s{view.name, size, std::move(f)};
                if (lines.insert(s.line()).second) seen.push_back(std::move(s));
            }
            ++checked;
        }
        w->hide();
        w->resize(made);
    }
    savers.waitForDone();

    std::set<const KnownFinding*> still_open;
    int failing = 0;
    for (const auto& s : seen) {
        const KnownFinding* k = known(s);
        if (k) still_open.insert(k);
        else ++failing;
        std::printf("window check: %s%s\n", qPrintable(s.line()),
                    k ? qPrintable(QStringLiteral(" — known: %1").arg(QString::fromUtf8(k->reason))) : "");
    }
    for (const auto& k : kKnownFindings)
        if (!still_open.count(&k))
            std::printf("window check: fixed, remove from the known list: %s, %s \"%s\" (%s)\n", k.view,
                        qPrintable(kind_name(k.kind)), k.text, k.reason);
    std::printf("window check: %d views at %d sizes in %.1f s, %zu findings, %d not known; pictures in %s\n",
                int(views().size()), checked, clock.elapsed() / 1000.0, seen.size(), failing,
                qPrintable(shots.absolutePath()));
    std::fflush(stdout);
    EXPECT_EQ(failing, 0) << "findings above not on the known list";
}

}  // namespace
}  // namespace nv::window_check
