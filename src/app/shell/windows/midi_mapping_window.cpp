#include "app/shell/windows/midi_mapping_window.h"

#include <QMetaObject>

#include "app/shell/signal_hook.h"
#include "midi/midi_worker.h"

namespace nv::shell {

void wire_midi_mapping_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::MidiMapping);
    const Weak<QQuickWindow> weak = set.weak(WindowId::MidiMapping);
    if (midi::MidiManager* midi = ports.midi) {
        controller::AppBridge* bridge = set.bridge(WindowId::MidiMapping);
        bridge->set_handler(&controller::AppBridge::start_midi_learn,
                            [midi](int action, int deck) { midi::start_midi_learn(*midi, action, deck); });
        bridge->set_handler(&controller::AppBridge::stop_midi_learn, [midi] { midi::stop_midi_learn(*midi); });
    }
    if (const auto listener = ports.midi_learned; listener && window) {
        // The report comes on the worker's thread and reaches the window on the UI thread. The
        // window's end clears the listener, waiting for a report being posted, so none follows.
        listener->set([window, weak](int action, int deck) {
            QMetaObject::invokeMethod(
                window,
                [weak, action, deck] {
                    if (QQuickWindow* w = weak.get())
                        QMetaObject::invokeMethod(w, "midi_learned", Q_ARG(QVariant, action), Q_ARG(QVariant, deck));
                },
                Qt::QueuedConnection);
        });
        QObject::connect(window, &QObject::destroyed, [listener] { listener->set({}); });
    }
    // Closing stops a learn in progress; the window then hides.
    on_close_request(window, [weak] {
        if (QQuickWindow* w = weak.get())
            if (w->property("learn_action").toInt() != 0) QMetaObject::invokeMethod(w, "cancel_midi_learn");
    });
}

}  // namespace nv::shell
