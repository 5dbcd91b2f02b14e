#include "app/shell/chat_window_port.h"

namespace nv::shell {

controller::ChatRow to_chat_row(web::ChatMessage message) {
    return controller::ChatRow{std::move(message.message), std::move(message.sender), std::move(message.time),
                               message.color.r, message.color.g, message.color.b, 255};
}

void QtChatWindowPort::replace_rows(std::vector<web::ChatMessage> rows) {
    if (!rows_) return;
    std::vector<controller::ChatRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(to_chat_row(std::move(r)));
    rows_->replace_rows(std::move(out));
}

void QtChatWindowPort::append_row(web::ChatMessage row) {
    if (rows_) rows_->append_row(to_chat_row(std::move(row)));
}

}  // namespace nv::shell
