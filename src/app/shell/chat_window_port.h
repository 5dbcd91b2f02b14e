#pragma once
// The chat's rows into the Chat window's row model: received messages are appended, the history
// that follows a send replaces the rows (only the new ones are inserted).
#include <QPointer>

#include "controller/chat_row_model.h"
#include "web/chat_send.h"

namespace nv::shell {

controller::ChatRow to_chat_row(web::ChatMessage message);

class QtChatWindowPort final : public web::ChatWindowPort {
public:
    explicit QtChatWindowPort(controller::ChatRowModel* rows) : rows_(rows) {}

    void replace_rows(std::vector<web::ChatMessage> rows) override;
    void append_row(web::ChatMessage row) override;

private:
    QPointer<controller::ChatRowModel> rows_;
};

}  // namespace nv::shell
