#pragma once
// The chat window's conversation, one row per shown message. Rows only ever grow at the end while
// the program runs, so a history that extends what is shown adds only its new rows: the rows the
// list shows, its scroll position and a selection in them stay.
#include <QByteArray>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <QAbstractListModel>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nv::controller {

// Kept as UTF-8: a replace after a send compares the whole history, and only the rows the list
// shows become QML strings.
struct ChatRow {
    std::string message;
    std::string sender;
    std::string time;
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;  // the sender's colour
    bool operator==(const ChatRow&) const = default;
};

class ChatRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per ChatMessage field, named like the field.
    enum Role { Message = Qt::UserRole + 1, Sender, Time, Color };

    explicit ChatRowModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    const std::vector<ChatRow>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    void append_row(ChatRow row);
    // The whole conversation: when it starts with the rows shown, only the rest is inserted;
    // anything else resets the model.
    void replace_rows(std::vector<ChatRow> rows) {
        replace_rows(std::move(rows), std::equal_to<>{}, [](ChatRow&& r) { return std::move(r); });
    }
    // The same for rows of another type: `same(row, shown)` compares one with a shown row,
    // `convert(std::move(row))` makes a ChatRow of it (only the rows that are new are converted).
    template <typename Row, typename Same, typename Convert>
    void replace_rows(std::vector<Row> rows, Same same, Convert convert) {
        const std::size_t shown = rows_.size();
        const bool extends =
            rows.size() >= shown && std::equal(rows_.begin(), rows_.end(), rows.begin(),
                                               [&](const ChatRow& a, const Row& b) { return same(b, a); });
        std::vector<ChatRow> out;
        out.reserve(extends ? rows.size() - shown : rows.size());
        for (std::size_t i = extends ? shown : 0; i < rows.size(); ++i) out.push_back(convert(std::move(rows[i])));
        if (extends)
            insert_rows(std::move(out));
        else
            reset_rows(std::move(out));
    }

    // For QML tests: maps keyed by the role names (color as "#rrggbb" or a colour).
    Q_INVOKABLE void append(const QVariantMap& row);
    Q_INVOKABLE void replace(const QVariantList& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void insert_rows(std::vector<ChatRow> rows);
    void reset_rows(std::vector<ChatRow> rows);

    std::vector<ChatRow> rows_;
};

}  // namespace nv::controller
