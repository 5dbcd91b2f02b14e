#pragma once
// A plain list model: rows with change notifications, the form in which the graph view reads the
// node editor's rows. The UI wraps it in its own model type; tests count its notifications.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace nv::node_editor {

struct ListObserver {
    std::function<void(std::size_t)> row_changed;
    std::function<void(std::size_t)> row_appended;
    std::function<void()> reset;
};

template <class T>
class ListModel {
public:
    using ObserverId = std::size_t;

    ListModel() = default;
    explicit ListModel(std::vector<T> rows) : rows_(std::move(rows)) {}
    // Observers belong to one model instance; a copy starts without them.
    ListModel(const ListModel& other) : rows_(other.rows_) {}
    ListModel& operator=(const ListModel& other) {
        replace_all(other.rows_);
        return *this;
    }

    std::size_t count() const { return rows_.size(); }
    std::optional<T> row(std::size_t i) const {
        if (i >= rows_.size()) return std::nullopt;
        return rows_[i];
    }
    // Read-only view of every row, for walks that copy nothing.
    const std::vector<T>& rows() const { return rows_; }

    // Replaces row i and reports it changed; false (nothing changed) past the end.
    bool set_row(std::size_t i, T value) {
        if (i >= rows_.size()) return false;
        rows_[i] = std::move(value);
        notify([i](const ListObserver& o) {
            if (o.row_changed) o.row_changed(i);
        });
        return true;
    }
    void append(T value) {
        rows_.push_back(std::move(value));
        const std::size_t i = rows_.size() - 1;
        notify([i](const ListObserver& o) {
            if (o.row_appended) o.row_appended(i);
        });
    }
    // The whole content at once, with one reset notification.
    void replace_all(std::vector<T> rows) {
        rows_ = std::move(rows);
        notify([](const ListObserver& o) {
            if (o.reset) o.reset();
        });
    }

    ObserverId observe(ListObserver observer) {
        observers_.emplace(next_id_, std::move(observer));
        return next_id_++;
    }
    void unobserve(ObserverId id) { observers_.erase(id); }

private:
    template <class F>
    void notify(F&& f) const {
        // A copy, so an observer may add or remove observers while being told.
        const auto current = observers_;
        for (const auto& [id, o] : current) f(o);
    }

    std::vector<T> rows_;
    std::map<ObserverId, ListObserver> observers_;
    ObserverId next_id_ = 1;
};

}  // namespace nv::node_editor
