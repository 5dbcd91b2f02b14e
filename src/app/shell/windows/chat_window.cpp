#include "app/shell/windows/chat_window.h"

#include <QStringList>
#include <mutex>

#include "app/shell/signal_hook.h"

namespace nv::shell {

void wire_chat_window(WindowSet& set, const WiringPorts& ports) {
    // Chat identity: kept in the state record, which the LAN chat reads and state.json saves.
    const auto state = ports.deck.state;
    QQuickWindow* chat = set.window(WindowId::Chat);
    static const char* const kPalette[] = {"#FF6B6B", "#FFA94D", "#FFD43B", "#A9E34B", "#69DB7C",
                                           "#38D9A9", "#66D9E8", "#4DABF7", "#9775FA", "#F783AC"};
    QStringList palette;
    for (const char* colour : kPalette) palette << QString::fromLatin1(colour);
    chat->setProperty("colours", palette);
    if (state) {
        std::lock_guard lock(state->mutex);
        chat->setProperty("user_name", QString::fromStdString(state->value.chat_username));
        chat->setProperty("selected_colour",
                          static_cast<int>(palette.indexOf(QString::fromStdString(state->value.chat_color).toUpper())));
    }
    on_signal(chat, "chat_username_changed", [state](const QVariantList& a) {
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->value.chat_username = text(a.value(0)).toStdString();
    });
    on_signal(chat, "chat_color_selected", [state](const QVariantList& a) {
        if (!state) return;
        const int index = integer(a.value(0));
        std::lock_guard lock(state->mutex);
        state->value.chat_color = index >= 0 && index < 10 ? kPalette[index] : "";
    });
}

}  // namespace nv::shell
