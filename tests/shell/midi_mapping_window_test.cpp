// The MIDI Mapping window wired as the program wires it, offscreen: its learn buttons reach the
// MIDI worker's command channel, the worker's report (from another thread) ends the learn without
// a stop, and a close while listening sends one stop.
#include "app/shell/windows/midi_mapping_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <thread>

#include "app/shell/windows/main_window.h"
#include "midi/midi_worker.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

class MidiMappingWiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        auto [tx, rx] = core::make_bounded_channel<midi::MidiCommand>(16);
        manager.commands = tx;
        manager.command_receiver = rx;
        ports.midi = &manager;
        ports.midi_learned = listener;
        window = set->window(WindowId::MidiMapping);
        wire_open_entries(*set, ports);
        wire_midi_mapping_window(*set, ports);
    }
    // The commands sent so far, as "start a d" / "stop".
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto c = manager.command_receiver.try_recv()) {
            if (auto* s = std::get_if<midi::command::StartLearn>(&*c))
                out.push_back("start " + std::to_string(s->target.action) + " " + std::to_string(s->target.deck));
            else if (std::holds_alternative<midi::command::StopLearn>(*c))
                out.push_back("stop");
        }
        return out;
    }
    void begin(int action, int deck) {
        QMetaObject::invokeMethod(window, "begin_midi_learn", Q_ARG(QVariant, action), Q_ARG(QVariant, deck));
    }
    std::pair<int, int> state() const {
        return {window->property("learn_action").toInt(), window->property("learn_deck").toInt()};
    }

    midi::MidiManager manager;
    std::shared_ptr<app::MidiLearnListener> listener = std::make_shared<app::MidiLearnListener>();
    WiringPorts ports;
    QQuickWindow* window = nullptr;
};

TEST_F(MidiMappingWiring, OpensAtItsSizeAndLearnsThroughTheWorkersChannel) {
    QMetaObject::invokeMethod(set->window(WindowId::Main), "open_midi_mapping");
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(620, 560));
    EXPECT_EQ(window->minimumSize(), QSize(600, 560));
    begin(2, 3);
    begin(9, 1);  // no such action: the worker is asked nothing
    EXPECT_EQ(sent(), (std::vector<std::string>{"start 2 3"}));
}

TEST_F(MidiMappingWiring, TheWorkersReportOfTheLearnMakesTheWindowIdleWithoutAStop) {
    begin(1, 3);
    sent();
    // Reports come from the worker's thread; only the matching one ends the learn.
    std::thread([this] {
        listener->read([](const auto& fn) { fn(1, 2); });
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(state(), (std::pair{1, 3}));
    std::thread([this] {
        listener->read([](const auto& fn) { fn(1, 3); });
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(state(), (std::pair{0, -1}));
    EXPECT_TRUE(sent().empty());
}

TEST_F(MidiMappingWiring, CloseWhileListeningSendsOneStopAndIdleCloseNothing) {
    window->show();
    begin(4, 0);
    sent();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(state(), (std::pair{0, -1}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"stop"}));
    window->show();
    window->close();
    EXPECT_TRUE(sent().empty());
}

TEST_F(MidiMappingWiring, TheWindowsEndClearsTheListener) {
    EXPECT_TRUE(listener->snapshot());
    set.reset();
    EXPECT_FALSE(listener->snapshot());
}

}  // namespace
}  // namespace nv::shell
