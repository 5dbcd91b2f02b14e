#include "app/shell/windows/timecode_b_window.h"

#include "app/shell/signal_hook.h"

namespace nv::shell {

void wire_timecode_b_window(WindowSet& set, const WiringPorts& ports) {
    // Timecode B: which deck it follows, through the bus.
    const auto publish = ports.deck.publish;
    on_signal(set.window(WindowId::TimecodeB), "select_timecode_b_deck", [publish](const QVariantList& a) {
        if (publish) publish(msg::NumericEvent{msg::kEventSelectTimecodeBDeck, 0, a.value(0).toDouble()});
    });
}

}  // namespace nv::shell
