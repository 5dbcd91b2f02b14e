// Deck windows against the deck count, wired as the program wires them: a window whose deck the
// count leaves out closes and comes back where it was; one the user closed stays closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/shell/windows/deck_window.h"
#include "app/shell/windows/open_window.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using controller::AppBridge;

class DeckWindowCount : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        wire_deck_windows(*set);
        // The main window's pop-out, as its wiring hands it.
        set->bridge(WindowId::Main)->set_handler(&AppBridge::popout_deck, [this](int d) { popout_deck(*set, d); });
        apply(6, false);
    }
    void apply(int count, bool two_decks) {
        settings::Settings s;
        s.deck_count = count;
        s.two_decks_mode = two_decks;
        push_display_options(*set, s);
        settle();
    }
    static void settle() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QQuickWindow* deck(int n) const { return set->window(deck_window_id(static_cast<std::size_t>(n - 1))); }
    std::vector<int> shown() const {
        std::vector<int> out;
        for (int n = 1; n <= kDeckWindowCount; ++n)
            if (deck(n)->isVisible()) out.push_back(n);
        return out;
    }
};

TEST_F(DeckWindowCount, WindowsOutsideTheCountCloseAndComeBackWhereTheyWere) {
    for (int n : {2, 3, 5, 6}) popout_deck(*set, n);
    deck(5)->setPosition(40, 500);
    deck(6)->setPosition(900, 500);
    settle();
    ASSERT_EQ(shown(), (std::vector<int>{2, 3, 5, 6}));
    const QRect five = deck(5)->geometry(), six = deck(6)->geometry();

    apply(4, false);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
    apply(6, false);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3, 5, 6}));
    EXPECT_EQ(deck(5)->geometry(), five);
    EXPECT_EQ(deck(6)->geometry(), six);

    // Two-deck mode leaves decks 3 to 6 out; back to six decks they all return.
    apply(6, true);
    EXPECT_EQ(shown(), (std::vector<int>{2}));
    apply(4, false);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
    apply(6, false);
    EXPECT_EQ(shown(), (std::vector<int>{2, 3, 5, 6}));
}

TEST_F(DeckWindowCount, AClosedWindowStaysClosedAndOneShownOutsideWaitsForItsDeck) {
    popout_deck(*set, 5);
    settle();
    deck(5)->hide();  // the user's close
    apply(4, false);
    apply(6, false);
    EXPECT_EQ(shown(), std::vector<int>{});

    // A restored layout opens deck window 6 while four decks are shown: it waits for its deck.
    apply(4, false);
    popout_deck(*set, 6);
    settle();
    EXPECT_EQ(shown(), std::vector<int>{});
    apply(6, false);
    EXPECT_EQ(shown(), std::vector<int>{6});
}

}  // namespace
}  // namespace nv::shell
