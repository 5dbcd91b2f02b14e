.pragma library

// The Link/TCNet page's computations: the routing word and the bind-address row.

// The seven TCNet layers, in the order of their 3-bit fields in the routing word.
const layers = ["L1", "L2", "L3", "L4", "A", "B", "M"];

// L1-L4 from decks 1-4, A and B from nothing, M from the live deck.
const default_routing = 1837265;

const live_source = 7;

// The source number (0 nothing, 1-6 a deck, 7 live) of layer k.
function layer_source(routing, k) {
    return (routing >>> (3 * k)) & 7;
}

// A click on layer k in the row of source s: the lit cell goes dark, any other takes the layer.
// Only the layer's three bits change; bits 21-31 stay as loaded.
function toggle_layer_source(routing, k, s) {
    const next = layer_source(routing, k) === s ? 0 : s;
    return ((routing & ~(7 << (3 * k))) | (next << (3 * k))) | 0;
}

// The grid's rows: a row per deck (the word holds decks 1-6 only), then "Live".
function routing_rows(deck_count) {
    const n = Math.max(0, Math.min(6, Math.floor(Number(deck_count) || 0)));
    const rows = [];
    for (let i = 1; i <= n; ++i)
        rows.push({ label: "Deck " + i, source: i });
    rows.push({ label: "Live", source: live_source });
    return rows;
}

// The grid box's height for a deck count: header, a 34 px pitch per row, the margins.
function grid_height(deck_count) {
    return (routing_rows(deck_count).length + 1) * 34 + 8;
}

// The bind-address row to show: the first address equal to the form's, else -1.
function bind_row(addresses, address) {
    if (!addresses || address === "")
        return -1;
    for (let i = 0; i < addresses.length; ++i)
        if (addresses[i] === address)
            return i;
    return -1;
}
