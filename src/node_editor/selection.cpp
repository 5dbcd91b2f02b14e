#include "node_editor/selection.h"

#include <algorithm>

namespace nv::node_editor {

std::vector<std::int32_t> update_selection(const std::vector<std::int32_t>& current, std::int32_t id, bool additive) {
    if (!additive) return {id};
    if (std::ranges::find(current, id) == current.end()) {
        auto out = current;
        out.push_back(id);
        return out;
    }
    std::vector<std::int32_t> out;
    for (std::int32_t c : current)
        if (c != id) out.push_back(c);
    return out;
}

namespace {

template <class Model, class IdOf>
void apply_selection(Model& model, const std::vector<std::int32_t>& chosen, IdOf id_of) {
    for (std::size_t i = 0; i < model.count(); ++i) {
        auto row = *model.row(i);
        const bool wanted = std::ranges::find(chosen, id_of(row)) != chosen.end();
        if (row.selected == wanted) continue;
        row.selected = wanted;
        model.set_row(i, std::move(row));
    }
}

template <class Model>
void deselect_all(Model& model) {
    apply_selection(model, {}, [](const auto&) { return 0; });
}

template <class Model, class IdOf>
std::vector<std::int32_t> selected_ids(const Model& model, IdOf id_of) {
    std::vector<std::int32_t> out;
    for (const auto& row : model.rows())
        if (row.selected) out.push_back(id_of(row));
    return out;
}

}  // namespace

void node_editor_on_node_selected(NodeModel& nodes, WireModel& wires, std::int32_t node_id, bool additive) {
    if (!additive) deselect_all(wires);
    auto id_of = [](const NodeRow& r) { return r.id; };
    apply_selection(nodes, update_selection(selected_ids(nodes, id_of), node_id, additive), id_of);
}

void node_editor_on_wire_selected(NodeModel& nodes, WireModel& wires, std::int32_t wire_id, bool additive) {
    if (!additive) deselect_all(nodes);
    auto id_of = [](const WireRow& r) { return r.id; };
    apply_selection(wires, update_selection(selected_ids(wires, id_of), wire_id, additive), id_of);
}

void node_editor_clear_selection(NodeModel& nodes, WireModel& wires) {
    deselect_all(nodes);
    deselect_all(wires);
}

}  // namespace nv::node_editor
