#pragma once
// The Chat window's wiring: its rows come through one port (received messages and the history a
// send leaves), "To" lists the bridge's recipients, the name and colour are kept in the state
// record, and Send goes to the LAN chat with the state's colour.
#include <memory>

#include "app/shell/windows/wiring_ports.h"
#include "deck/deck_ports.h"
#include "web/chat_send.h"

namespace nv::shell {

// The port over the window's row model (made with the first call, owned by the window).
std::shared_ptr<web::ChatWindowPort> chat_window_port(WindowSet& set);

// A message decoded off the program's road, as the chat would show it.
void add_chat_message(web::ChatWindowPort& port, const deck::ChatMessageView& message);

void wire_chat_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
