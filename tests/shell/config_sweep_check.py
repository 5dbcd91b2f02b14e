#!/usr/bin/python3
"""Every window of the built program across the set-ups a person can choose, under Xvfb in a
private network namespace, driven from outside as a person drives it: the process lives through
all of it and writes no QML warning on stderr.

The set-ups: deck counts 1 to 6 (the windows show 4 decks for any count but 6, 2 in two-deck
mode; the engine and Timecode B run the count itself), the grid and the stacked layout, both
drawing roads (software, and NEMBRA_RENDERER=gpu on llvmpipe), and no sender, one sender
(127.0.0.1) or two (127.0.0.1 and 127.0.0.2 on lo, yrp_peer.py "live", their tracks' waveforms in
the cache); decks 1 and 3 follow the first sender, deck 2 the second, the others no source. Every
window (Settings, Set List, Cue List, Monitor, Control, Chat, Actions, Cue Window, Timecode B, the
Cue Editor from the More menu and from a deck's right-click menu, the Script Editor, MIDI Mapping,
Feedback, the timecode overlay and a deck window) is opened as a person does (a key, a tab, a More
menu row, the "?" button, a right press on the show clock, a row of a deck's menu), resized to its
minimum and to 2560 x 1440 and closed as a window manager asks (WM_DELETE_WINDOW). While a step's
windows are open, the deck count changes in Settings (pointer on "Look/Feel", "Decks", Apply) or
the layout changes (the project bar's layout button; Tab where six stacked decks leave no bar).

All combinations would take an hour, so the sweep is a covering sample. A shard is one drawing
road and one starting layout: 4 shards, the slower GPU road's each run as two tests (by runs).
Each shard starts the program three times, with deck count 1, 3 and 5 in settings.json (Settings
offers only 2, 4 and 6); in each run the Settings window then picks 2, 4 or 6, paired so that
across the shards each odd count goes to each even one, upwards and downwards, and the
layout changes at the even count. So every shard visits all six counts, and each count meets both
roads and both layouts. The sender set-up of count d in shard k is (d + k) mod 3, so every count
meets all three across the shards. Window w (of 16) opens at count d in shard (w + d) mod 4: four
windows a step, and every window meets every deck count once, and both roads and both layouts.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 2560x1440x24 \
      /usr/bin/python3 config_sweep_check.py <NembraViewer3> <yrp_peer.py> <shard 0-3> [<runs: 0,1,2>] \
      <artefacts>'
"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click, click_centre, deck_timecodes, extents,  # noqa: E402
                                   first_run, hidden, new_session, press_key, report, screenshot, shown_nodes,
                                   viewable, wait_for, window_geometry, wm_delete, write_waveform, x_window)

YRP_PORT = 3661
SCREEN = (2560, 1440)
# The main window stands right of where new windows show (the screen's top-left without a window
# manager), clear of every window at its opening size.
MAIN_AT = (1300, 40, 1200, 900)
SENDERS = ["127.0.0.1", "127.0.0.2"]
TRACKS = ["Sweep One", "Sweep Two"]
SHARDS = [("software", False), ("software", True), ("gpu", False), ("gpu", True)]
# Per shard: the runs, each from an odd count in settings.json to the one Settings picks.
RUNS = [[(1, 2), (3, 4), (5, 6)], [(1, 4), (3, 6), (5, 2)], [(1, 6), (3, 2), (5, 4)], [(5, 6), (1, 2), (3, 4)]]
# What stderr must never hold: the QML engine's warnings name their file and line.
WARNING = re.compile(r"qrc:/\S*\.qml:\d+|\bTypeError\b|\bReferenceError\b|Cannot read property|[Bb]inding loop")

# The windows, each with its title and how a person opens it from the main window.
WINDOWS = [
    ("Settings", ("key", 0x2c)),
    ("Set List", ("tab", "Setlist")),
    ("Cue List", ("tab", "Cuelist")),
    ("Monitor", ("tab", "Monitor")),
    ("Control", ("tab", "Control")),
    ("Chat", ("more", 0)),
    ("Actions", ("more", 1)),
    ("Cue Window", ("more", 2)),
    ("Timecode B", ("more", 3)),
    ("Cue Editor", ("more", 4)),
    ("Script Editor -  : Global Script", ("more", 5)),
    ("MIDI Mapping", ("more", 6)),
    ("Feedback", ("button", "?")),
    ("Timecode Overlay", ("clock",)),
    ("Deck", ("deck_menu", 0)),
    ("Cue Editor", ("deck_menu", 1)),
]


# The main window's texts its controls are found by.
PLACES = {"Setlist", "Cuelist", "Monitor", "Control", "More", "?", "Mixer:", "Project:", "No data source"} | set(TRACKS)
# The title line of a deck bound to a sender that is not heard names that sender.
NOT_HEARD = re.compile(r"^\S+ / \d+: not heard ")


def popup_row(frame, height, first, pitch, index, timeout=5):
    """Desktop centre of row `index` of the 200 px wide popup of this height shown in the frame (rows
    `pitch` px high, the first `first` px from its top). Popups sit on the window's overlay, near the
    tree's top: a shallow look finds them without asking a busy program about every node."""
    def look(node, depth):
        for child in node:
            if child is None:
                continue
            if child.getRoleName() == "dialog":
                box = extents(child)
                if box[2] == 200 and box[3] == height:
                    return box
            if depth > 1:
                found = look(child, depth - 1)
                if found:
                    return found
        return None

    box = wait_for(lambda: look(frame, 3), timeout)
    return (box[0] + box[2] // 2, box[1] + first + index * pitch + pitch // 2) if box else None


def plan(shard):
    """The shard's runs: [(count, senders, windows)] for the odd count, then the even one."""
    out = []
    for odd, even in RUNS[shard]:
        out.append([(d, (d + shard) % 3, [i for i in range(len(WINDOWS)) if (i + d) % 4 == shard])
                    for d in (odd, even)])
    return out


class Sweep:
    def __init__(self, program_path, peer, shard, artefacts):
        self.name = os.path.basename(program_path)
        self.peer = peer
        self.shard = shard
        self.artefacts = artefacts
        self.road, self.stacked = SHARDS[shard]
        self.p, self.home = new_session(program_path, artefacts, "nv_sweep_%d_" % shard)
        self.failures = []
        self.senders = []
        self.stderr_seen = 0
        self.main = None
        self.count = 0
        self.two_decks = False
        self.step = ""
        self.places = {}
        self.died = False
        self.last = "its start"
        self.begun = time.time()

    # --- the program -------------------------------------------------------------------------
    def write_config(self, count):
        path = os.path.join(self.p.config, "settings.json")
        with open(path, encoding="utf-8") as f:
            settings = json.load(f)
        settings.update(deck_count=count, two_decks_mode=False, stacked_layout=self.stacked, ip="127.0.0.1",
                        port=YRP_PORT, multicast=False, restore_window_layout=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(settings, f, indent=2)
        state_path = os.path.join(self.p.config, "state.json")
        with open(state_path, encoding="utf-8") as f:
            state = json.load(f)
        first, second = (int.from_bytes(bytes(int(x) for x in a.split(".")), "big") for a in SENDERS)
        state.update(sources=[first, second, first, 0], extra_sources=[0, 0], deck_assignments=[1, 1, 2, 4],
                     extra_deck_assignments=[5, 6])
        state["open_windows"] = [dict(state["open_windows"][0], x=MAIN_AT[0], y=MAIN_AT[1], width=MAIN_AT[2],
                                      height=MAIN_AT[3])]
        with open(state_path, "w") as f:
            json.dump(state, f)

    def start(self, count):
        self.write_config(count)
        self.count, self.two_decks = count, False
        self.step = "start with %d decks" % count
        try:
            self.p.start()
        except SystemExit:
            self.fail("%s: the main window did not show" % self.step)
            return False
        self.main = wait_for(lambda: accessible_frame(self.name, MAIN), 20)
        if self.main is None:
            self.fail("%s: no main window on the accessibility bus" % self.step)
            return False
        return self.alive()

    def say(self, text):
        print("%5.1f s %s: %s" % (time.time() - self.begun, self.step, text), flush=True)

    def fail(self, text):
        """A failure; the first of a step leaves a screenshot of the whole screen."""
        if not any(f.startswith(self.step + ":") for f in self.failures):
            shot = "config_sweep_%d_failure_%d.png" % (self.shard, len(self.failures))
            text += " (%s)" % shot
            try:
                screenshot(None, os.path.join(self.artefacts, shot))
            except subprocess.CalledProcessError:
                pass
        self.failures.append(text)

    def alive(self):
        if self.p.proc.poll() is not None:
            if not self.died:
                self.fail("%s: the program died (exit status %r) after %s" % (self.step, self.p.proc.returncode,
                                                                               self.last))
            self.died = True
            return False
        return True

    def read_warnings(self):
        with open(os.path.join(self.home, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            text = f.read()
        new, self.stderr_seen = text[self.stderr_seen:], len(text)
        for line in new.splitlines():
            if WARNING.search(line):
                self.fail("%s: %s" % (self.step, line))

    def set_senders(self, n):
        for s in self.senders:
            s.kill()
            s.wait()
        self.senders = [subprocess.Popen(["/usr/bin/python3", self.peer, "live", SENDERS[i], "127.0.0.1",
                                          str(YRP_PORT), TRACKS[i], "600", "124"], stdout=subprocess.DEVNULL)
                        for i in range(n)]

    # --- windows -----------------------------------------------------------------------------
    def shown_decks(self):
        """The main window shows 2 in two-deck mode, else 4 decks for any count but 6 (the engine
        runs the count it has), and six only stacked."""
        if self.two_decks:
            return 2
        return 6 if self.count == 6 and self.stacked else 4

    def look(self):
        """Where the main window's controls and deck title lines are now: one walk of its tree."""
        self.places = {}
        for node, box in shown_nodes(self.main, "label", lambda n: n in PLACES or NOT_HEARD.match(n)):
            self.places.setdefault(node.name, []).append(box)
        return self.places

    def place(self, name):
        boxes = self.places.get(name) or self.look().get(name)
        return boxes[0] if boxes else None

    def deck_titles(self):
        """The shown decks' title lines (track titles, "No data source" or a sender not heard),
        top-left first."""
        self.look()
        boxes = [b for name, found in self.places.items() if name in set(TRACKS) | {"No data source"} or
                 NOT_HEARD.match(name) for b in found]
        return sorted(boxes, key=lambda b: (b[1] // 20, b[0]))

    def from_main(self, how):
        """Does in the main window what a person does to open a window."""
        kind = how[0]
        if kind == "key":
            # A click on the mixer row's empty part gives the window and its shortcuts the keyboard.
            mixer = self.place("Mixer:")
            click(mixer[0] + 600, mixer[1] + mixer[3] // 2)
            time.sleep(0.3)
            press_key(how[1])
        elif kind in ("tab", "button"):
            click_centre(self.place(how[1]))
        elif kind == "more":
            click_centre(self.place("More"))
            at = popup_row(self.main, 9 * 36, 0, 36, how[1])
            if at:
                click(*at)
        elif kind == "clock":
            window = extents(self.main)
            if self.stacked and self.count == 6:
                # The compact clock in the top row.
                click(window[0] + 170 + max(0, window[2] * 0.3 - 190) / 2, window[1] + 25, 3)
            else:
                # The show clock fills the project bar's middle, just below the bar's top.
                label = self.place("Project:")
                click(window[0] + window[2] // 2, label[1] + 40, 3)

    def open_window(self, index):
        title, how = WINDOWS[index]
        self.last = "opening %s by %r" % (title, how)
        if how[0] == "deck_menu":
            # A deck of this step, each step another one; its title line takes the right press.
            decks = wait_for(self.deck_titles, 5) or []
            if not decks:
                self.fail("%s: no deck title line to open a deck's menu on" % self.step)
                return None
            deck = (index + self.shard + self.count) % len(decks)
            click_centre(decks[deck], 3)
            at = popup_row(self.main, 70, 1, 34, how[1])
            if not at:
                self.fail("%s: deck %d's menu does not open" % (self.step, deck + 1))
                return None
            click(*at)
            if title == "Deck":
                # Title lines do not name their deck: the deck window that shows names it.
                title = wait_for(lambda: next((t for t in ("Deck %d" % n for n in range(1, 7)) if not hidden(t)), None),
                                 10)
                if not title:
                    self.fail("%s: no deck window opened by %r" % (self.step, how))
                    return None
        else:
            self.from_main(how)
        got = viewable(title, 10)
        if not got:
            self.fail("%s: %s did not open by %r" % (self.step, title, how))
            return None
        return title

    def resize(self, title, width, height):
        d, w = x_window(title)
        try:
            if w is None:
                return None
            w.configure(width=width, height=height)
            d.sync()
        finally:
            d.close()
        return wait_for(lambda: (lambda g: g if g and g[2:4] == (width, height) else None)(window_geometry(title)), 3)

    def size_hints(self, title):
        """The least and the largest size the window declares (the screen where it sets none)."""
        d, w = x_window(title)
        try:
            hints = w.get_wm_normal_hints() if w else None
        finally:
            d.close()
        least = (max(1, hints.min_width), max(1, hints.min_height)) if hints else (1, 1)
        most = SCREEN
        if hints and hints.max_width > 0 and hints.max_height > 0:
            most = (min(SCREEN[0], hints.max_width), min(SCREEN[1], hints.max_height))
        return least, most

    def exercise(self, title):
        """To its minimum, to the whole screen (or its maximum), then closed. A window whose minimum
        depends on its width (a narrow deck window takes a taller panel) may grow to the minimum
        it then declares."""
        least, most = self.size_hints(title)
        self.last = "resizing %s" % title
        self.say("%s from %r to %r" % (title, least, most))
        for size in (least, most):
            if not self.resize(title, *size):
                got = window_geometry(title)
                now_least = self.size_hints(title)[0]
                if size != least or not got or got[2:4] != (max(least[0], now_least[0]), max(least[1], now_least[1])):
                    self.fail("%s: %s is at %r, not %r, after a resize" % (self.step, title, got, size))
            time.sleep(0.3)
            if not self.alive():
                return False
        if not wm_delete(title) or not wait_for(lambda: hidden(title), 5):
            self.fail("%s: %s does not close" % (self.step, title))
        return self.alive()

    # --- Settings and the layout button ------------------------------------------------------------
    def pick_decks(self, decks, keep_open):
        """Settings' "Look/Feel" page, "Decks" = decks, Apply, and Settings closed again unless it
        is one of the step's windows."""
        self.step = "%d decks to %d in Settings" % (self.count, decks)
        self.last = "the pick in Settings"
        self.from_main(("key", 0x2c))
        frame = viewable("Settings", 10) and wait_for(lambda: accessible_frame(self.name, "Settings"), 10)
        if not frame:
            self.fail("%s: Settings does not open" % self.step)
            return False
        tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "Look/Feel"), 10)
        if not tab:
            self.fail("%s: no Look/Feel tab" % self.step)
            return False
        click_centre(tab[0][1])
        option = wait_for(lambda: shown_nodes(frame, "push button", lambda n: n == str(decks)), 10)
        if not option:
            self.fail("%s: no \"%d\" option in Decks" % (self.step, decks))
            return False
        click_centre(option[0][1])
        time.sleep(0.3)
        apply = shown_nodes(frame, "push button", lambda n: n == "Apply")
        if not apply:
            self.fail("%s: no Apply button" % self.step)
            return False
        click_centre(apply[0][1])
        self.count, self.two_decks = (4, True) if decks == 2 else (decks, False)
        if not keep_open and (not wm_delete("Settings") or not wait_for(lambda: hidden("Settings"), 5)):
            self.fail("%s: Settings does not close" % self.step)
        self.check_decks()
        return self.alive()

    def toggle_layout(self):
        """The project bar's layout button, or Tab where five or six stacked decks leave no project bar."""
        self.step = "%d decks, layout to %s" % (self.count, "grid" if self.stacked else "stacked")
        self.last = "the layout change"
        if self.stacked and self.count == 6:
            self.from_main(("key", 0xff09))
        else:
            # 50 x 50, 125 px from the window's right edge, at the bar's top.
            window = extents(self.main)
            click(window[0] + window[2] - 100, window[1] + self.bar_top() + 25)
        self.stacked = not self.stacked
        self.check_decks()
        return self.alive()

    def deck_windows_left_out_close(self, titles):
        """The titles but the deck windows the pick left out, which close by themselves."""
        limit = 2 if self.two_decks else (6 if self.count == 6 else 4)
        kept = []
        for title in titles:
            found = re.match(r"^Deck (\d)$", title)
            if found and int(found.group(1)) > limit:
                if not wait_for(lambda: hidden(title), 5):
                    self.fail("%s: %s stays open with %d decks shown" % (self.step, title, limit))
                continue
            kept.append(title)
        return kept

    def bar_top(self):
        """The project bar's top in the window: right above "Project:"."""
        label = self.place("Project:")
        return label[1] - extents(self.main)[1] - 8 if label else 50

    def check_decks(self):
        self.places = {}
        want = self.shown_decks()
        got = wait_for(lambda: (lambda t: t if len(t) == want else None)(deck_timecodes(self.main)), 8)
        if not got:
            self.fail("%s: the main window shows %d decks, not %d" % (
                self.step, len(deck_timecodes(self.main)), want))

    # --- the sweep -----------------------------------------------------------------------------
    def run(self, runs):
        first_run(self.p)
        # The senders' tracks have waveforms: the deck and Monitor views draw and follow them.
        for track in TRACKS:
            write_waveform(os.path.join(self.p.config, "cache"), track, seconds=600)
        for (odd, odd_senders, odd_windows), (even, even_senders, even_windows) in (plan(self.shard)[i] for i in runs):
            if not self.run_pair(odd, odd_senders, odd_windows, even, even_senders, even_windows):
                break
        self.finish()

    def run_pair(self, odd, odd_senders, odd_windows, even, even_senders, even_windows):
        if not self.start(odd):
            return False
        try:
            self.set_senders(odd_senders)
            self.check_decks()
            self.step = "%d decks, %d senders" % (odd, odd_senders)
            opened = self.open_all(odd_windows)
            if opened is None:
                return False
            if not self.pick_decks(even, keep_open="Settings" in opened):
                return False
            if not self.close_all(self.deck_windows_left_out_close(opened)):
                return False
            self.set_senders(even_senders)
            self.step = "%d decks, %d senders" % (even, even_senders)
            opened = self.open_all(even_windows)
            if opened is None or not self.toggle_layout() or not self.close_all(opened):
                return False
            shot = os.path.join(self.artefacts, "config_sweep_%d_%d_%d.png" % (self.shard, odd, even))
            screenshot(MAIN, shot)
        finally:
            self.read_warnings()
            self.p.stop()
            self.read_warnings()
        return True

    def open_all(self, windows):
        opened = []
        for i in windows:
            try:
                title = self.open_window(i)
            except Exception as e:  # the accessibility bus lost the program
                if self.alive():
                    raise
                print("opening %s: %r" % (WINDOWS[i][0], e))
                return None
            if not self.alive():
                return None
            if title:
                opened.append(title)
        self.say("opened %r" % opened)
        self.read_warnings()
        return opened

    def close_all(self, titles):
        for title in titles:
            if not self.exercise(title):
                return False
        self.read_warnings()
        return True

    def finish(self):
        for s in self.senders:
            s.kill()
            s.wait()
        report(self.failures, self.home)


def main():
    program_path, peer, shard, artefacts = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[-1]
    runs = [int(i) for i in sys.argv[4].split(",")] if len(sys.argv) > 5 else list(range(len(RUNS[shard])))
    road, stacked = SHARDS[shard]
    if road == "gpu":
        os.environ["NEMBRA_RENDERER"] = "gpu"
    else:
        os.environ.pop("NEMBRA_RENDERER", None)
    print("shard %d, runs %r: %s road, %s layout first" % (shard, runs, road, "stacked" if stacked else "grid"),
          flush=True)
    begun = time.time()
    sweep = Sweep(program_path, peer, shard, artefacts)
    try:
        sweep.run(runs)
    finally:
        sweep.set_senders(0)
        print("shard %d took %.0f s" % (shard, time.time() - begun), flush=True)


if __name__ == "__main__":
    main()
