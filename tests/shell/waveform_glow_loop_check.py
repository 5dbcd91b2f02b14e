#!/usr/bin/python3
"""The deck waveforms of the built program with Glow off and on, on both drawing roads
(NEMBRA_RENDERER=software, and gpu over Mesa's software OpenGL), from outside.

An independent YRP sender (python3-msgpack, the listener tests' packets) holds deck 1 at the end
of its 60-s track; the main window and the Monitor are open from the start. Deck window 1 is
opened from deck 1's menu only then, first shown on a deck that already stands at its end: its
waveform cell holds the track's colours left of the playhead and nothing right of it. Then the
deck stands at 20 s and a loop from 18 to 22 s is set: the main window, the Monitor and deck window 1 each draw
deck 1's loop region (neutral grey over the cell's black), and with Glow on each draws the cell
brighter than with Glow off. xwd screenshots
of every window, road and setting go to the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 waveform_glow_loop_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, first_run, new_session, open_from_main, screenshot,  # noqa: E402
                                   viewable, wait_for, write_waveform)

YRP_PORT = 3655
TITLE = "Glow Song"
LENGTH = 60
MAIN = "Nembra Viewer Pro"
DECK = "Deck 1"
WINDOWS = [(MAIN, (0, 0, 1200, 900)), ("Monitor", (1240, 0, 1280, 720))]
LOOP = (18.0, 22.0)


class Deck1Sender:
    """Player 1 of the loopback source: the track announced, then a time packet every 20 ms, the
    deck standing still: at the track's end, or after loop() inside the loop it sends."""

    def __init__(self, peer_path):
        sys.path.insert(0, os.path.dirname(os.path.abspath(peer_path)))
        import yrp_peer
        self.peer = yrp_peer
        self.socket = yrp_peer.sender("127.0.0.1")
        self.looping = None  # (start, end)
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)

    def send(self, datagram):
        self.socket.sendto(datagram, ("127.0.0.1", YRP_PORT))

    def run(self):
        ord_ = 0
        while self.running:
            if ord_ % 50 == 0:
                self.send(self.peer.pack(2, {"Deck": 1, "Title": TITLE, "Artist": "", "Album": "", "FilePath": ""}))
            at = float(LENGTH)
            if self.looping:
                start, end = self.looping
                at = (start + end) / 2.0
            self.send(self.peer.pack(1, {"Position": at, "Position2": 0.0, "Pitch": 1.0,
                                         "NormalizedPosition": at / LENGTH, "BPM": 0.0, "Length": float(LENGTH),
                                         "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": 1, "Beat": 1,
                                         "Ord": ord_ % 256}))
            ord_ += 1
            time.sleep(0.02)

    def loop(self, start, end):
        self.looping = (start, end)
        time.sleep(0.5)  # the new position drawn first: the loop comes with no position of its own
        self.send(self.peer.pack(4, {"Event": "loop_enter", "Deck": 1, "Values": [start, end]}))

    def stop(self):
        self.running = False
        self.thread.join()


def neutral_grey(p):
    return max(p) - min(p) <= 14 and 70 <= max(p) <= 235


def coloured(p):
    return max(p) - min(p) > 40 and max(p) > 60


def waveform_cell(image):
    """Deck 1's waveform cell in a window as (left, top, playhead, right, bottom), or None: of the
    tallest light lines (the playhead and the loop's edges), the one that stands in the middle of
    the cell around it, which reaches each way to the window's dark grey."""
    w, h = image.size
    px = image.load()

    def line(x, y):
        # Light, with a side that is not: a line, not the middle of a glowing peak.
        return min(px[x, y]) >= 190 and (min(px[x - 5, y]) < 190 or min(px[x + 5, y]) < 190)

    runs = []
    for x in range(5, w - 5):
        run = longest = end = 0
        for y in range(h):
            run = run + 1 if line(x, y) else 0
            if run > longest:
                longest, end = run, y
        runs.append((longest, x, end))
    tallest = max(runs)[0]
    if tallest < 40:
        return None

    def window_grey(q):
        return max(q) - min(q) <= 4 and 20 <= max(q) <= 90

    def edge(x, y, step):
        x += 6 * step  # past the line's own edge
        while 3 < x < w - 4 and not all(window_grey(px[x + i * step, y]) for i in (1, 2, 3)):
            x += step
        return x

    def vertical_edge(x, y, step):
        while 3 < y < h - 4 and not all(window_grey(px[x, y + i * step]) for i in (1, 2, 3)):
            y += step
        return y

    best = None
    for longest, x, bottom in runs:
        # Glow as light as the playhead breaks its run where it crosses the waveform.
        if longest < tallest // 2:
            continue
        top = bottom - longest + 1
        left, right = edge(x, top + 3, -1), edge(x, top + 3, 1)
        off = abs((left + right) / 2 - x)
        if best is None or off < best[0]:
            best = (off, (left, top, x, right, bottom))
    # The playhead's run may stop where glow as light as it crosses: the cell's own height.
    left, top, x, right, bottom = best[1]
    return left, vertical_edge(x, top, -1), x, right, vertical_edge(x, bottom, 1)


def lit(image, x0, x1, y0, y1, test):
    px = image.load()
    return sum(1 for y in range(y0, y1 + 1, 2) for x in range(max(0, x0), x1 + 1, 2) if test(px[x, y]))


def brightness(image, cell):
    left, top, _, right, bottom = cell
    px = image.load()
    values = [sum(px[x, y]) for y in range(top, bottom + 1, 2) for x in range(max(0, left), right + 1, 2)]
    return sum(values) / (3.0 * max(1, len(values)))


def run(program_path, peer, artefacts, road, glow, failures, shots):
    tag = "%s_glow_%s" % (road, "on" if glow else "off")
    os.environ["NEMBRA_RENDERER"] = road
    p, home = new_session(program_path, artefacts, "nv_glow_%s_" % tag)
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, restore_window_layout=True, glow=glow)
    state = p.state()
    monitor = state["open_windows"][0]["monitor"]
    state["open_windows"] = [{"window": key, "monitor": monitor, "x": x, "y": y, "width": w, "height": h,
                              "fullscreen": False} for key, (x, y, w, h) in zip(("main", "monitor"),
                                                                                 (box for _, box in WINDOWS))]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    write_waveform(os.path.join(p.config, "cache"), TITLE, seconds=LENGTH)
    sender = Deck1Sender(peer)
    p.start()
    sender.thread.start()
    try:
        name = os.path.basename(program_path)
        main = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main or not all(viewable(title) for title, _ in WINDOWS):
            failures.append("%s: the main window and the Monitor are not shown" % tag)
            return
        drawn_by = {"software": "windows draw with the Qt Quick software adaptation",
                    "gpu": "windows draw with the graphics interface (RHI)"}[road]
        if drawn_by not in p.log_text():
            failures.append("%s: the log does not say %r" % (tag, drawn_by))
        time.sleep(2.0)
        # Deck window 1, first shown now: the deck has stood at its end since it took the track.
        open_from_main(main, ("deck_menu", 0, TITLE))
        if not viewable(DECK):
            failures.append("%s: deck window 1 did not open from deck 1's menu" % tag)
            return
        time.sleep(1.5)
        image = screenshot(DECK, os.path.join(artefacts, "glow_loop_%s_deck1_ended.png" % tag))
        cell = waveform_cell(image)
        if not cell:
            failures.append("%s: deck window 1 opened at the track's end shows no playhead" % tag)
            return
        left, top, playhead, right, bottom = cell
        played = lit(image, left, playhead - 6, top, bottom, coloured)
        # The glow spills a little past the track's end.
        ahead = lit(image, playhead + (40 if glow else 6), right, top, bottom, coloured)
        print("%s: deck window 1 opened at the track's end, cell %r: %d lit samples left of the playhead, %d right"
              % (tag, cell, played, ahead))
        if played < 200 or ahead > 20:
            failures.append("%s: deck window 1 opened at the track's end shows %d lit samples left of the playhead "
                            "and %d right of it (want the played part, nothing after)" % (tag, played, ahead))

        # The deck stands inside a loop set while it stands.
        sender.loop(*LOOP)
        time.sleep(2.0)
        for title in (MAIN, "Monitor", DECK):
            image = screenshot(title, os.path.join(artefacts, "glow_loop_%s_%s.png" % (tag, title.split()[-1].lower())))
            cell = waveform_cell(image)
            if not cell:
                failures.append("%s: %s shows no playhead" % (tag, title))
                continue
            left, top, playhead, right, bottom = cell
            # The loop band: neutral grey over the cell's black, the centre line's rows left out.
            middle = (top + bottom) // 2
            grey = (lit(image, left, right, top, middle - 3, neutral_grey) +
                    lit(image, left, right, middle + 3, bottom, neutral_grey))
            share = grey / max(1.0, (right - left) * (bottom - top) / 4.0)
            light = brightness(image, cell)
            print("%s: %s, cell %r: %.1f %% of it loop grey, %.1f bright" % (tag, title, cell, 100 * share, light))
            if share < 0.03:
                failures.append("%s: %s draws no loop region (%.1f %% grey)" % (tag, title, 100 * share))
            shots[(road, title, glow)] = light
    finally:
        sender.stop()
        p.stop()
        if failures:
            print(open(os.path.join(home, "stderr.txt")).read()[-2000:])


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    failures, shots = [], {}
    for road in ("software", "gpu"):
        for glow in (False, True):
            run(program_path, peer, artefacts, road, glow, failures, shots)
    for road in ("software", "gpu"):
        for title in (MAIN, "Monitor", DECK):
            off, on = shots.get((road, title, False)), shots.get((road, title, True))
            if off is None or on is None:
                continue
            print("%s, %s: the waveform %.1f bright with Glow off, %.1f with Glow on" % (road, title, off, on))
            if on < off * 1.15:
                failures.append("%s: %s draws no glow (%.1f bright with Glow on, %.1f off)" % (road, title, on, off))
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
