#pragma once
// The refill every table model shares: only what differs is replaced, so changed rows are updated
// in place and rows are added or dropped at the end; the views of unchanged rows, and the text a
// user is typing into one, survive the refill that follows every edit.
#include <QAbstractListModel>
#include <QList>

#include <algorithm>
#include <vector>

namespace nv::controller {

template <typename Row>
class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

protected:
    // The roles in which two rows differ.
    virtual QList<int> changed_roles(const Row& before, const Row& after) const = 0;

    // Returns whether the row count changed.
    bool refill(const std::vector<Row>& rows) {
        const auto old_size = rows_.size();
        const auto common = std::min(old_size, rows.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (rows_[i] == rows[i]) continue;
            const auto roles = changed_roles(rows_[i], rows[i]);
            rows_[i] = rows[i];
            const auto at = index(static_cast<int>(i));
            emit dataChanged(at, at, roles);
        }
        if (rows.size() > old_size) {
            beginInsertRows({}, static_cast<int>(old_size), static_cast<int>(rows.size()) - 1);
            rows_.insert(rows_.end(), rows.begin() + static_cast<std::ptrdiff_t>(old_size), rows.end());
            endInsertRows();
        } else if (rows.size() < old_size) {
            beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(old_size) - 1);
            rows_.resize(rows.size());
            endRemoveRows();
        }
        return rows_.size() != old_size;
    }

    // The row at a model index, or null.
    const Row* row_at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size())
            return nullptr;
        return &rows_[static_cast<std::size_t>(index.row())];
    }

private:
    std::vector<Row> rows_;
};

}  // namespace nv::controller
