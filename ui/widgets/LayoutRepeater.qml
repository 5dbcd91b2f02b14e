import QtQuick

// A Repeater for a Quick Layout. A replaced model takes the old delegates out of the layout and
// deletes them later, but the layout drops them from its cells only at its next polish, and a
// hidden window polishes nothing: a resize before that (the window's first show) lays out freed
// items. Once the new delegates are in, the layout takes its children afresh, so it never holds
// one that is gone.
Repeater {
    id: root

    function refresh_layout() {
        if (root.parent && root.parent.ensurePolished)
            root.parent.ensurePolished()
    }

    onItemAdded: refresh_layout()
    // A model with no rows adds none.
    onCountChanged: refresh_layout()
}
