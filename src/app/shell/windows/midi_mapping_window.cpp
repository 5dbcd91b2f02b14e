#include "app/shell/windows/midi_mapping_window.h"

#include <cmath>

#include "app/shell/signal_hook.h"

namespace nv::shell {

void wire_midi_mapping_window(WindowSet& set) {
    // The MIDI mapping window stops a learn in progress when it closes.
    const Weak<QQuickWindow> midi = set.weak(WindowId::MidiMapping);
    on_close_request(set.window(WindowId::MidiMapping), [midi] {
        QQuickWindow* w = midi.get();
        if (!w) return;
        if (std::abs(w->property("learn_action").toDouble()) >= 1e-6) QMetaObject::invokeMethod(w, "cancel_midi_learn");
    });
}

}  // namespace nv::shell
