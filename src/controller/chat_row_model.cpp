#include "controller/chat_row_model.h"

#include <QColor>


namespace nv::controller {
namespace {

ChatRow from_map(const QVariantMap& m) {
    const QColor c(m.value("color").toString());
    ChatRow row{m.value("message").toString().toStdString(), m.value("sender").toString().toStdString(),
                m.value("time").toString().toStdString()};
    if (c.isValid()) {
        row.red = static_cast<std::uint8_t>(c.red());
        row.green = static_cast<std::uint8_t>(c.green());
        row.blue = static_cast<std::uint8_t>(c.blue());
        row.alpha = static_cast<std::uint8_t>(c.alpha());
    }
    return row;
}

}  // namespace

void ChatRowModel::append_row(ChatRow row) {
    const int at = count();
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
    emit countChanged();
}

void ChatRowModel::insert_rows(std::vector<ChatRow> rows) {
    if (rows.empty()) return;
    const auto at = rows_.size();
    beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    emit countChanged();
}

void ChatRowModel::reset_rows(std::vector<ChatRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit countChanged();
}

void ChatRowModel::append(const QVariantMap& row) { append_row(from_map(row)); }

void ChatRowModel::replace(const QVariantList& rows) {
    std::vector<ChatRow> list;
    list.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& v : rows) list.push_back(from_map(v.toMap()));
    replace_rows(std::move(list));
}

int ChatRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const ChatRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Message:
            return QString::fromStdString(r.message);
        case Sender:
            return QString::fromStdString(r.sender);
        case Time:
            return QString::fromStdString(r.time);
        case Color:
            return QColor(r.red, r.green, r.blue, r.alpha);
        default:
            return {};
    }
}

QHash<int, QByteArray> ChatRowModel::roleNames() const {
    return {{Message, "message"}, {Sender, "sender"}, {Time, "time"}, {Color, "color"}};
}

}  // namespace nv::controller
