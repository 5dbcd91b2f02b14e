#include "controller/search_row_model.h"

#include <QString>

namespace nv::controller {

QList<int> SearchRowModel::changed_roles(const node_editor::SearchRow& a, const node_editor::SearchRow& b) const {
    QList<int> roles;
    if (a.title != b.title) roles.push_back(Label);
    if (a.help != b.help) roles.push_back(Description);
    if (a.index != b.index) roles.push_back(CatalogueIndex);
    return roles;
}

void SearchRowModel::set_rows(const std::vector<node_editor::SearchRow>& rows) {
    if (refill(rows)) emit countChanged();
}

QVariantMap SearchRowModel::get(int row) const {
    const node_editor::SearchRow* r = row_at(index(row));
    if (!r) return {{"label", QString()}, {"description", QString()}, {"catalogue_index", -1}};
    return {{"label", QString::fromStdString(r->title)},
            {"description", QString::fromStdString(r->help)},
            {"catalogue_index", r->index}};
}

QVariant SearchRowModel::data(const QModelIndex& index, int role) const {
    const node_editor::SearchRow* r = row_at(index);
    if (!r) return {};
    switch (role) {
    case Label: return QString::fromStdString(r->title);
    case Description: return QString::fromStdString(r->help);
    case CatalogueIndex: return r->index;
    default: return {};
    }
}

QHash<int, QByteArray> SearchRowModel::roleNames() const {
    return {{Label, "label"}, {Description, "description"}, {CatalogueIndex, "catalogue_index"}};
}

}  // namespace nv::controller
