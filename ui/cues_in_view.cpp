#include "cues_in_view.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace nv::ui {
namespace {

// Far above the roles a list model gives its own fields.
constexpr int kSourceRowRole = Qt::UserRole + 0x7000;

}  // namespace

CuesInView::CuesInView(QObject* parent) : QAbstractListModel(parent) {}

void CuesInView::set_source(QAbstractItemModel* source) {
    if (source_ == source) return;
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    source_ = source;
    if (source) {
        // Rows may have moved under the shown ones: those that stay are read again.
        const auto structure = [this] {
            rebuild();
            if (count() > 0) emit dataChanged(index(0), index(count() - 1));
        };
        connections_ = {
            connect(source, &QAbstractItemModel::rowsInserted, this, structure),
            connect(source, &QAbstractItemModel::rowsRemoved, this, structure),
            connect(source, &QAbstractItemModel::rowsMoved, this, structure),
            connect(source, &QAbstractItemModel::modelReset, this, structure),
            connect(source, &QAbstractItemModel::layoutChanged, this, structure),
            connect(source, &QAbstractItemModel::dataChanged, this, &CuesInView::source_data_changed),
            connect(source, &QObject::destroyed, this, [this] { set_source(nullptr); }),
        };
    }
    // The rows of the old source go at once: they must never be read through to the new one.
    beginResetModel();
    const bool had_rows = !shown_.empty();
    shown_.clear();
    by_time_.clear();
    time_role_ = source ? source->roleNames().key("time", -1) : -1;
    endResetModel();
    if (had_rows) emit countChanged();
    rebuild();
    emit sourceChanged();
}

void CuesInView::set_range(QPointF range) {
    if (range == range_) return;
    range_ = range;
    show_window();
    emit rangeChanged();
}

void CuesInView::set_bucket(double seconds) {
    if (seconds == bucket_) return;
    bucket_ = seconds;
    show_window();
    emit bucketChanged();
}

void CuesInView::set_per_bucket(int count) {
    if (count == per_bucket_) return;
    per_bucket_ = count;
    show_window();
    emit per_bucketChanged();
}

void CuesInView::set_kept_row(int row) {
    if (row == kept_row_) return;
    kept_row_ = row;
    show_window();
    emit kept_rowChanged();
}

int CuesInView::source_row(int row) const {
    return row >= 0 && row < count() ? shown_[static_cast<std::size_t>(row)] : -1;
}

int CuesInView::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CuesInView::data(const QModelIndex& index, int role) const {
    const int row = index.isValid() ? source_row(index.row()) : -1;
    if (row < 0 || !source_) return {};
    if (role == kSourceRowRole) return row;
    return source_->data(source_->index(row, 0), role);
}

QHash<int, QByteArray> CuesInView::roleNames() const {
    auto names = source_ ? source_->roleNames() : QHash<int, QByteArray>{};
    names.insert(kSourceRowRole, "source_row");
    return names;
}

void CuesInView::rebuild() {
    rebuild_posted_ = false;
    by_time_.clear();
    const int rows = source_ && time_role_ >= 0 ? source_->rowCount() : 0;
    by_time_.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const double t = source_->data(source_->index(r, 0), time_role_).toDouble();
        if (!std::isnan(t)) by_time_.emplace_back(t, r);  // NaN is never in view, and would break the order
    }
    std::sort(by_time_.begin(), by_time_.end());
    // Rows past the source's end go before anything reads them.
    if (!shown_.empty() && shown_.back() >= rows) {
        const auto first = std::lower_bound(shown_.begin(), shown_.end(), rows) - shown_.begin();
        beginRemoveRows({}, static_cast<int>(first), count() - 1);
        shown_.resize(static_cast<std::size_t>(first));
        endRemoveRows();
        emit countChanged();
    }
    show_window();
}

void CuesInView::rebuild_later() {
    if (rebuild_posted_) return;
    rebuild_posted_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuild_posted_) rebuild();
    });
}

void CuesInView::source_data_changed(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
    if (roles.isEmpty() || roles.contains(time_role_)) rebuild_later();
    // The shown rows among the changed ones change with them.
    const auto from = std::lower_bound(shown_.begin(), shown_.end(), first.row());
    const auto to = std::upper_bound(shown_.begin(), shown_.end(), last.row());
    if (from == to) return;
    emit dataChanged(index(static_cast<int>(from - shown_.begin())), index(static_cast<int>(to - shown_.begin()) - 1),
                     roles);
}

void CuesInView::show_window() {
    std::vector<int> wanted;
    if (range_.y() >= range_.x()) {
        const auto from = std::lower_bound(by_time_.begin(), by_time_.end(), std::pair{range_.x(), -1});
        const auto to = std::upper_bound(from, by_time_.end(), std::pair{range_.y(), INT_MAX});
        wanted.reserve(static_cast<std::size_t>(to - from));
        const bool thinned = per_bucket_ > 0 && bucket_ > 0.0 && std::isfinite(bucket_);
        std::vector<int> pile;
        for (auto it = from; it != to;) {
            if (!thinned) {
                wanted.push_back((it++)->second);
                continue;
            }
            // One bucket's cues (they are adjacent in time order); the last in list order stay.
            const double key = std::floor(it->first / bucket_);
            pile.clear();
            for (; it != to && std::floor(it->first / bucket_) == key; ++it) pile.push_back(it->second);
            const auto keep = std::min(pile.size(), static_cast<std::size_t>(per_bucket_));
            std::nth_element(pile.begin(), pile.begin() + static_cast<std::ptrdiff_t>(keep) - 1, pile.end(),
                             std::greater<>());
            wanted.insert(wanted.end(), pile.begin(), pile.begin() + static_cast<std::ptrdiff_t>(keep));
        }
    }
    const int rows = source_ ? source_->rowCount() : 0;
    if (kept_row_ >= 0 && kept_row_ < rows && std::find(wanted.begin(), wanted.end(), kept_row_) == wanted.end())
        wanted.push_back(kept_row_);
    std::sort(wanted.begin(), wanted.end());
    if (wanted == shown_) return;
    const int before = count();
    // Both lists ascend: walk them together, removing the runs only shown and inserting the runs
    // only wanted, so the markers that stay keep their items.
    const std::vector<int> old = shown_;
    std::size_t a = 0, b = 0;
    int at = 0;
    while (a < old.size() || b < wanted.size()) {
        if (b == wanted.size() || (a < old.size() && old[a] < wanted[b])) {
            std::size_t run = 1;
            while (a + run < old.size() && (b == wanted.size() || old[a + run] < wanted[b])) ++run;
            beginRemoveRows({}, at, at + static_cast<int>(run) - 1);
            shown_.erase(shown_.begin() + at, shown_.begin() + at + static_cast<std::ptrdiff_t>(run));
            endRemoveRows();
            a += run;
        } else if (a == old.size() || wanted[b] < old[a]) {
            std::size_t run = 1;
            while (b + run < wanted.size() && (a == old.size() || wanted[b + run] < old[a])) ++run;
            beginInsertRows({}, at, at + static_cast<int>(run) - 1);
            shown_.insert(shown_.begin() + at, wanted.begin() + static_cast<std::ptrdiff_t>(b),
                          wanted.begin() + static_cast<std::ptrdiff_t>(b + run));
            endInsertRows();
            at += static_cast<int>(run);
            b += run;
        } else {
            ++a;
            ++b;
            ++at;
        }
    }
    if (count() != before) emit countChanged();
}

}  // namespace nv::ui
