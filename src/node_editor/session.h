#pragma once
// What the node editor's handlers share for one script editor window: the graph view's two row
// models and the edit history.
#include "node_editor/history.h"
#include "node_editor/rows.h"

namespace nv::node_editor {

struct GraphSession {
    NodeModel node_rows;
    WireModel wire_rows;
    ScriptHistory history;
    // Set while rows are rebuilt or checked, so row notifications never start another run.
    bool busy = false;
};

// Marks the session busy for one operation; `entered` is false when it already was.
class BusyScope {
public:
    explicit BusyScope(GraphSession& s) : session_(s), entered_(!s.busy) { s.busy = true; }
    ~BusyScope() {
        if (entered_) session_.busy = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    bool entered() const { return entered_; }

private:
    GraphSession& session_;
    bool entered_;
};

}  // namespace nv::node_editor
