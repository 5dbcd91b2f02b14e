#include "app/shell/windows/control_pad_window.h"

#include "app/shell/pad_command.h"
#include "app/shell/signal_hook.h"

namespace nv::shell {

void wire_control_pad_window(WindowSet& set, const WiringPorts& ports) {
    // Control pad: a transport command to the deck's sender.
    if (ports.network && ports.deck.decks) {
        auto network = std::make_shared<core::Sender<msg::NetworkCommand>>(*ports.network);
        const auto decks = ports.deck.decks;
        on_signal(set.window(WindowId::ControlPad), "pad_action", [network, decks](const QVariantList& a) {
            send_pad_command(*decks, *network, text(a.value(0)).toStdString(), integer(a.value(1)),
                             integer(a.value(2)));
        });
    }
}

}  // namespace nv::shell
