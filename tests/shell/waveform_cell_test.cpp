#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>

#include "app/shell/window_models.h"
#include "app/shell/window_set.h"
#include "qt_app.h"
#include "ui_setup.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"

namespace nv::shell {
namespace {

int views_for_deck(QQuickItem* item, int deck) {
    int n = item->inherits("nv::waveform::quick::WaveformView") && item->property("deck").toInt() == deck;
    for (auto* child : item->childItems()) n += views_for_deck(child, deck);
    return n;
}

TEST(WaveformCell, AWindowWithABankDrawsTheDeckWithItsRenderer) {
    testing::qt_app();
    waveform::quick::register_qml_types();
    waveform::quick::WaveformBank bank{waveform::WaveformRenderers()};
    QQmlEngine engine;
    ui::prepare_engine(engine);
    auto set = WindowSet::load(engine, [&](WindowId id) {
        QVariantMap extra;
        if (id == WindowId::Deck2) extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(&bank));
        return extra;
    });
    ASSERT_TRUE(set.has_value()) << set.error();
    init_window_models(**set);
    QQuickWindow* deck2 = (*set)->window(WindowId::Deck2);
    deck2->show();
    QCoreApplication::processEvents();
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* i) -> QQuickItem* {
        if (i->objectName() == QStringLiteral("waveform_cell")) return i;
        for (auto* c : i->childItems())
            if (auto* f = find(c)) return f;
        return nullptr;
    };
    auto* cell = find(deck2->contentItem());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->property("waveform_bank").value<QObject*>(), &bank);
    EXPECT_EQ(views_for_deck(deck2->contentItem(), 1), 1);
    // Without a bank the panel shows the row's picture.
    EXPECT_EQ(views_for_deck((*set)->window(WindowId::Deck1)->contentItem(), 0), 0);
}

}  // namespace
}  // namespace nv::shell
