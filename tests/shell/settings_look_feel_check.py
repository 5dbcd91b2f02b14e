#!/usr/bin/python3
"""The Settings window's "Look/Feel" page in the built program, used from outside under Xvfb in a
private network namespace:
1. "," opens Settings, a click on "Look/Feel" shows the page's ten captions in order;
2. "2" in "Decks", "HSV" in "Waveform Style", "Cue List on Decks" switched off, and the V slider set
   to 0.25 through its accessibility value; a screenshot is kept;
3. Apply: settings.json (python's json) holds two_decks_mode true, deck_count 4, waveform_shader 5,
   hsv v 0.25 and deck_cue_lists false, and the main window shows two deck timecodes;
4. the swatch (20 x 20 at the picker's left, above the "H" row) is drawn in the colour this check
   works out from settings.json's hsv in 32-bit floats.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 settings_look_feel_check.py <NembraViewer3> <artefacts>'
"""
import json
import math
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click, click_centre, deck_timecodes, main_on_bus,  # noqa: E402
                                   open_from_main, run_check, screenshot, shown_nodes, wait_for, window_geometry)

TITLE = "Settings"
CAPTIONS = ["Decks Follow Mixer", "Track Logging", "Always Request Waveforms", "Float On Top",
            "Reopen Windows at Launch", "Decks", "Waveform Style", "Glow", "Cues on Waveform",
            "Cue List on Decks"]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def swatch_rgb(h, s, v):
    """The HSV style's colour as the waveform shader works it out, every step in 32-bit floats."""
    def unit(x):
        return 0.0 if not x > 0 else (f32(x) if x < 1 else 1.0)

    s, v = unit(s), unit(v)
    hue = f32(math.fmod(f32(f32(h) * 360), 360)) if math.isfinite(f32(h) * 360) else float("nan")
    if hue < 0:
        hue = f32(hue + 360)
    p = f32(hue / 60)
    c = f32(s * v)
    x = f32(c * f32(1 - abs(f32(math.fmod(p, 2) - 1)))) if math.isfinite(p) else float("nan")
    sector = 0 if math.isnan(p) or p < 0 else int(p)
    rgb = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][sector] if sector < 6 else (0, 0, 0)
    m = f32(v - c)
    out = []
    for comp in rgb:
        y = f32(f32(comp + m) * 255)
        if math.isnan(y):
            out.append(0)
            continue
        if math.fmod(y, 1) > 0.5:
            y = f32(y + 0.5)
        out.append(int(max(0.0, min(y, 255.0))))
    return tuple(out)


def labels(frame, names):
    return {n.name: box for n, box in shown_nodes(frame, "label", lambda n: n in names)}


def main():
    run_check("nv_settings_look_", run, arrange=False)


def run(name, p, artefacts, home, failures):
    main = main_on_bus(name, failures)
    if main is None:
        return
    print("deck timecodes before: %d" % len(deck_timecodes(main)))

    # 1. The page and its captions, in order top to bottom.
    open_from_main(main, ("key", 0x2c))
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10) if at else None
    if not frame:
        failures.append("\",\" does not show the Settings window")
        return
    tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "Look/Feel"), 10)
    if not tab:
        failures.append("no \"Look/Feel\" tab on the bus")
        return
    click_centre(tab[0][1])
    shown = wait_for(lambda: (lambda c: c if len(c) == len(CAPTIONS) else None)(labels(frame, CAPTIONS)), 10) or {}
    order = sorted(shown, key=lambda n: shown[n][1])
    print("captions: %r" % order)
    if order != CAPTIONS:
        print("labels shown: %r" % [n.name for n, _ in shown_nodes(frame, "label")])
        failures.append("the page shows captions %r, not %r" % (order, CAPTIONS))
        return

    # 2. The edits. The options and the dropdown's rows draw their texts without offering them
    # on the bus, so they are found from the captions and the toggles' right edge.
    win = window_geometry(TITLE)
    toggles = {n.name: box for n, box in shown_nodes(frame, "check box")}
    right = toggles["Reopen Windows at Launch"][0] + toggles["Reopen Windows at Launch"][2]
    image = screenshot(TITLE, os.path.join(artefacts, "settings_look_feel_opened.png"))
    decks = shown["Decks"]
    y = decks[1] + decks[3] // 2
    borders = [x for x in range(decks[0] + decks[2], right) if
               max(abs(a - b) for a, b in zip(image.getpixel((x - win[0], y - win[1])), (0xc8, 0, 0))) < 40 or
               max(abs(a - b) for a, b in zip(image.getpixel((x - win[0], y - win[1])), (0xf5, 0xbe, 0x41))) < 40]
    if not borders:
        failures.append("no Decks options right of the caption")
        return
    click(borders[0] + 10, y)
    style = shown["Waveform Style"]
    click(right - 20, style[1] + style[3] // 2)
    time.sleep(0.5)
    box_bottom = style[1] + style[3]
    upward = box_bottom - win[1] + 6 * 30 > win[3]
    hsv_y = (style[1] - 6 * 30 if upward else box_bottom) + 5 * 30 + 15
    click(right - 20, hsv_y)
    toggle = wait_for(lambda: shown_nodes(frame, "check box", lambda n: n == "Cue List on Decks"), 5)
    if not toggle:
        failures.append("no \"Cue List on Decks\" toggle on the bus")
        return
    click_centre(toggle[0][1])
    sliders = wait_for(lambda: (lambda s: s if len(s) == 3 else None)(
        sorted(shown_nodes(frame, "slider"), key=lambda nb: nb[1][1])), 5)
    if not sliders:
        failures.append("\"HSV\" shows no three sliders")
        return
    sliders[2][0].queryValue().currentValue = 0.25
    time.sleep(0.7)
    screenshot(TITLE, os.path.join(artefacts, "settings_look_feel.png"))

    # 3. Apply, the file and the main window.
    settings_path = os.path.join(p.config, "settings.json")
    written_before = os.stat(settings_path).st_mtime_ns
    apply = shown_nodes(frame, "push button", lambda n: n == "Apply")
    click_centre(apply[0][1])
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in ("two_decks_mode", "deck_count", "waveform_shader", "deck_cue_lists", "hsv")}
    print("settings.json after Apply: %r" % got)
    want = {"two_decks_mode": True, "deck_count": 4, "waveform_shader": 5, "deck_cue_lists": False}
    for k, v in want.items():
        if got[k] != v:
            failures.append("settings.json holds %s %r, not %r" % (k, got[k], v))
    colour = got["hsv"] or {}
    if abs(colour.get("v", -1) - 0.25) > 1e-6:
        failures.append("settings.json holds hsv %r, not v 0.25" % colour)
    timecodes = wait_for(lambda: (lambda t: t if len(t) == 2 else None)(deck_timecodes(main)), 5) or []
    if len(timecodes) != 2:
        failures.append("the main window shows %d deck timecodes, not 2" % len(deck_timecodes(main)))

    # 4. The swatch's colour, 20 x 20 above the "H" row at the picker's left.
    h_label = labels(frame, {"H"}).get("H")
    if not h_label:
        failures.append("no \"H\" label on the bus")
        return
    image = screenshot(TITLE, os.path.join(artefacts, "settings_look_feel_applied.png"))
    sx, sy = h_label[0] - win[0], h_label[1] - win[1] - 10 - 20
    inside = [image.getpixel((sx + dx, sy + dy)) for dx in (3, 10, 16) for dy in (3, 10, 16)]
    want_rgb = swatch_rgb(colour.get("h", 0), colour.get("s", 0), colour.get("v", 0))
    print("swatch pixels %r, worked out %r" % (set(inside), want_rgb))
    if any(max(abs(a - b) for a, b in zip(px, want_rgb)) > 2 for px in inside):
        failures.append("the swatch shows %r, not %r" % (set(inside), want_rgb))


if __name__ == "__main__":
    main()
