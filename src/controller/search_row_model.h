#pragma once
// The node search popup's result rows, refilled in place (RowListModel): a keystroke replaces only
// the rows that differ, so the list's delegates are kept.
#include <QByteArray>
#include <QHash>
#include <QVariantMap>

#include "controller/row_list_model.h"
#include "node_editor/rows.h"

namespace nv::controller {

class SearchRowModel final : public RowListModel<node_editor::SearchRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { Label = Qt::UserRole + 1, Description, CatalogueIndex };

    explicit SearchRowModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void set_rows(const std::vector<node_editor::SearchRow>& rows);
    // The row as a map with label, description and catalogue_index; a missing row reads as an
    // empty heading.
    Q_INVOKABLE QVariantMap get(int row) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    QList<int> changed_roles(const node_editor::SearchRow& before, const node_editor::SearchRow& after) const override;
};

}  // namespace nv::controller
