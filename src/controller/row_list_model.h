#pragma once
// The refill every table model shares: only what differs is replaced, so changed rows are updated
// in place and rows are added or dropped at the end; the views of unchanged rows, and the text a
// user is typing into one, survive the refill that follows every edit. Rows with a key of their
// own are matched by it instead: a row recorded in the middle of thousands is one insertion, not
// a change of every row after it.
#include <QAbstractListModel>
#include <QList>

#include <algorithm>
#include <type_traits>
#include <unordered_map>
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
        for (std::size_t i = 0; i < common; ++i) update(i, rows[i]);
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

    // Returns whether the row count changed. Rows are matched by `key(row)`: the rows whose key
    // went are removed and the new ones inserted where they stand, in runs, and a kept row that
    // differs is changed in place. Only what lies between the rows that start and end both lists
    // with the same keys is looked up, so a cue added at the end or among thousands costs a walk.
    // Keys met twice in that part, or kept rows in another order, fall back to refill().
    template <typename KeyOf>
    bool refill_by_key(const std::vector<Row>& rows, KeyOf key) {
        using Key = std::decay_t<decltype(key(rows_.front()))>;
        const auto old_size = rows_.size();
        std::size_t head = 0, tail = 0;
        while (head < old_size && head < rows.size() && key(rows_[head]) == key(rows[head])) ++head;
        while (tail < old_size - head && tail < rows.size() - head &&
               key(rows_[old_size - 1 - tail]) == key(rows[rows.size() - 1 - tail]))
            ++tail;
        const std::size_t old_end = old_size - tail, new_end = rows.size() - tail;
        std::unordered_map<Key, std::size_t> in_new, in_old;
        in_new.reserve(new_end - head);
        in_old.reserve(old_end - head);
        for (std::size_t i = head; i < new_end; ++i)
            if (!in_new.emplace(key(rows[i]), i).second) return refill(rows);
        std::size_t next = 0;
        for (std::size_t i = head; i < old_end; ++i) {
            const Key k = key(rows_[i]);
            if (!in_old.emplace(k, i).second) return refill(rows);
            const auto at = in_new.find(k);
            if (at == in_new.end()) continue;
            if (at->second < next) return refill(rows);
            next = at->second + 1;
        }
        // From the back, so the indices of the runs still to go hold.
        for (std::size_t end = old_end; end > head;) {
            if (in_new.contains(key(rows_[end - 1]))) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > head && !in_new.contains(key(rows_[first - 1]))) --first;
            beginRemoveRows({}, static_cast<int>(first), static_cast<int>(end) - 1);
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            end = first;
        }
        // What is left between is the kept rows in the new order.
        std::size_t at = head;
        for (std::size_t j = head; j < new_end;) {
            if (in_old.contains(key(rows[j]))) {
                update(at++, rows[j++]);
                continue;
            }
            const std::size_t first = j;
            while (j < new_end && !in_old.contains(key(rows[j]))) ++j;
            beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + (j - first)) - 1);
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), rows.begin() + static_cast<std::ptrdiff_t>(first),
                         rows.begin() + static_cast<std::ptrdiff_t>(j));
            endInsertRows();
            at += j - first;
        }
        for (std::size_t i = 0; i < head; ++i) update(i, rows[i]);
        for (std::size_t i = rows.size() - tail; i < rows.size(); ++i) update(i, rows[i]);
        return rows_.size() != old_size;
    }

    // The row at a model index, or null.
    const Row* row_at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size())
            return nullptr;
        return &rows_[static_cast<std::size_t>(index.row())];
    }

private:
    // Row `i` becomes `row`; the views hear of the roles that differ.
    void update(std::size_t i, const Row& row) {
        if (rows_[i] == row) return;
        const auto roles = changed_roles(rows_[i], row);
        rows_[i] = row;
        const auto at = index(static_cast<int>(i));
        emit dataChanged(at, at, roles);
    }

    std::vector<Row> rows_;
};

}  // namespace nv::controller
