#include "app/shell/chat_window_port.h"

namespace nv::shell {

controller::ChatRow to_chat_row(web::ChatMessage message) {
    return controller::ChatRow{std::move(message.message), std::move(message.sender), std::move(message.time),
                               message.color.r, message.color.g, message.color.b, 255};
}

void QtChatWindowPort::replace_rows(std::vector<web::ChatMessage> rows) {
    if (!rows_) return;
    // Compared as they come: only the rows the model does not hold yet are converted.
    const auto same = [](const web::ChatMessage& m, const controller::ChatRow& r) {
        return m.message == r.message && m.sender == r.sender && m.time == r.time && m.color.r == r.red &&
               m.color.g == r.green && m.color.b == r.blue && r.alpha == 255;
    };
    rows_->replace_rows(std::move(rows), same, [](web::ChatMessage&& m) { return to_chat_row(std::move(m)); });
}

void QtChatWindowPort::append_row(web::ChatMessage row) {
    if (rows_) rows_->append_row(to_chat_row(std::move(row)));
}

}  // namespace nv::shell
