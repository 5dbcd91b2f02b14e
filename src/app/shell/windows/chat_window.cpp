#include "app/shell/windows/chat_window.h"

#include <QColor>
#include <QQmlEngine>
#include <mutex>

#include "app/shell/chat_window_port.h"
#include "app/shell/signal_hook.h"

namespace nv::shell {
namespace {

// The state's colour text of a palette entry: "#" and upper-case hex ("#FF6B6B").
QString stored_color(std::size_t index) {
    return QString::fromLatin1(web::kChatPalette[index].data(), qsizetype(web::kChatPalette[index].size())).toUpper();
}

controller::ChatRowModel* row_model(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* model = qobject_cast<controller::ChatRowModel*>(window->property("messages").value<QObject*>()))
        return model;
    auto* model = new controller::ChatRowModel(window);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    window->setProperty("messages", QVariant::fromValue<QObject*>(model));
    return model;
}

}  // namespace

std::shared_ptr<web::ChatWindowPort> chat_window_port(WindowSet& set) {
    return std::make_shared<QtChatWindowPort>(row_model(set.window(WindowId::Chat)));
}

void add_chat_message(web::ChatWindowPort& port, const deck::ChatMessageView& message) {
    std::optional<std::string> color;
    if (!message.colour.empty()) color = message.colour;
    port.append_row(web::chat_row_from_message(web::ChatPlaintext{
        message.sender, message.message, static_cast<std::uint64_t>(std::max<std::int64_t>(0, message.timestamp)),
        std::move(color)}));
}

void wire_chat_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* chat = set.window(WindowId::Chat);
    const auto state = ports.deck.state;
    const auto port = chat_window_port(set);
    set.bridge(WindowId::Chat)->set_chat_recipients({QStringLiteral("Everyone")});
    QVariantList colors;
    for (const auto& c : web::kChatPalette) colors.push_back(QColor(QString::fromLatin1(c.data(), qsizetype(c.size()))));
    chat->setProperty("chat_colors", colors);
    if (state) {
        std::lock_guard lock(state->mutex);
        chat->setProperty("username", QString::fromStdString(state->value.chat_username));
        // Only the text the colour choice writes selects its cell; any other keeps -1.
        int selected = -1;
        for (std::size_t i = 0; i < web::kChatPalette.size(); ++i)
            if (stored_color(i).toStdString() == state->value.chat_color) selected = int(i);
        chat->setProperty("selected_color_index", selected);
    }
    on_signal(chat, "chat_username_changed", [state](const QVariantList& a) {
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->value.chat_username = text(a.value(0)).toStdString();
    });
    on_signal(chat, "chat_color_selected", [state](const QVariantList& a) {
        if (!state) return;
        const int index = integer(a.value(0));
        const bool palette = index >= 0 && std::size_t(index) < web::kChatPalette.size();
        std::lock_guard lock(state->mutex);
        state->value.chat_color = palette ? stored_color(std::size_t(index)).toStdString() : std::string();
    });
    set.bridge(WindowId::Chat)
        ->set_handler(&controller::AppBridge::send_chat, [chat_state = ports.chat, state, port](
                                                              const QString& recipient, const QString& sender,
                                                              const QString& message) {
            if (!chat_state) return;
            std::string color;
            if (state) {
                std::lock_guard lock(state->mutex);
                color = state->value.chat_color;
            }
            web::chat_send(*chat_state, recipient.toStdString(), sender.toStdString(), message.toStdString(), color,
                           port.get());
        });
}

}  // namespace nv::shell
