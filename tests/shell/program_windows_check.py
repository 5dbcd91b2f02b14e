#!/usr/bin/python3
"""The built program's windows from outside, under Xvfb in a private network namespace:
1. a first run records the main window's monitor in state.json when it quits;
2. the project gets a name typed into its field; windows opened as a user does (clicks and a key
   sent through the accessibility bus onto the main window's tabs, menus, clock and deck menu) show at their default sizes; a second open
   opens no second window and puts the window on top of the stacking order (no window manager
   runs); a right click on deck window 1's timecode toggles deck 1's time display once in the
   main window; the quit records the recordable ones where xwininfo saw them;
3. the Set List, Chat and deck 3 windows saved there come back at their places (xwininfo), and
   the next quit records main, setlist, chat, deck3 in that order at those places;
4. while an independent YRP sender (python3-msgpack) plays deck 1, the region of its timecode in
   the main window changes between two screenshots a second apart while the project name's
   region does not (PNG files in the artefacts folder);
5. the other recordable windows come back at their places, one screenshot each;
6. state.json with hostile geometry (1 x 1, 65535 x 1, far off and negative places, a monitor
   that is gone, a name of a megabyte): every reopened window is at least the minimum size it
   declares to X and starts on the screen, the gone monitor's window stays closed, the log quotes
   the name short, and the quit saves the usable places back;
7. with six decks, the accessibility bus lists the shown windows by title, and an OSC
   "/deck/select 3" turns deck 3's badge green in the main window and in deck window 3; a second
   sender, which announced its track before any deck followed it, is picked in deck 2's source
   list by pointer (press and release on the row) and deck 2 shows that track's title at once.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 program_windows_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import glob
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image
from Xlib import X, display as xdisplay, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from main_window_program import Program as MainWindowProgram, wait_for  # noqa: E402

YRP_PORT = 3650
OSC_PORT = 18768
LIVE_BADGE = (0x52, 0xb5, 0x60)


class Program(MainWindowProgram):
    """The program in a home folder of its own, as the main window's own check runs it."""

    def start(self):
        if not super().start():
            raise SystemExit("the program did not show its main window")
        time.sleep(1.5)

    def state(self):
        with open(os.path.join(self.config, "state.json"), encoding="utf-8") as f:
            return json.load(f)


def new_session(program_path, artefacts, prefix):
    """A Program in a new temporary home, and the home; the artefacts folder made and the session
    bus told of the display (the accessibility registry sends clicks and keys through it)."""
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix=prefix)
    return Program(program_path, home), home


def run_check(prefix, run, arrange=True, **settings):
    """The whole of a check that needs only the program (argv: program, artefacts): set up with
    these settings unless not `arrange`, run(name, p, artefacts, home, failures) while it runs,
    then the report."""
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, prefix)
    if arrange:
        set_up(p, **settings)
    failures = []
    p.start()
    try:
        run(os.path.basename(program_path), p, artefacts, home, failures)
    finally:
        p.stop()
    report(failures, home)


def first_run(p, **settings):
    """Starts and stops the program once, so it writes its default settings, then changes these."""
    p.start()
    p.stop()
    path = os.path.join(p.config, "settings.json")
    with open(path, encoding="utf-8") as f:
        written = json.load(f)
    written.update(settings)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(written, f, indent=2)


def set_up(p, main_at=(700, 40, 1200, 900), **settings):
    """The first start writes the default settings, then these change; the main window stands aside
    at main_at (with no window manager a new window shows at the screen's top-left)."""
    first_run(p, **settings)
    state = p.state()
    x, y, w, h = main_at
    state["open_windows"] = [dict(state["open_windows"][0], x=x, y=y, width=w, height=h)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def start_with_deck1_playing(p, peer, yrp_port, track, seconds=90, bpm=124, main_at=(700, 40, 1200, 900),
                             **settings):
    """Deck 1 takes the loopback sender's player 1; the program starts with these settings while an
    independent YRP sender plays `track` there in real time (for `seconds`, at `bpm`). Returns the
    sender's process."""
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    set_up(p, main_at, ip="127.0.0.1", port=yrp_port, multicast=False, **settings)
    p.start()
    return subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(yrp_port), track,
                             str(seconds), str(bpm)], stdout=subprocess.DEVNULL)


def viewable(title, seconds=10):
    """The geometry of the window with this title once it is mapped, or None."""
    return wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(title)), seconds)


def main_on_bus(name, failures, seconds=20):
    """The main window on the accessibility bus, or None (a failure)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), seconds)
    if main is None:
        failures.append("no main window on the accessibility bus")
    return main


def main_playing(name, track, failures):
    """The main window on the accessibility bus once deck 1 shows the track, or None (a failure)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not wait_for(lambda: shown_nodes(main, "label", lambda n: n == track), 15):
        failures.append("deck 1 does not show %r in the main window" % track)
        return None
    return main


def window_geometry(title):
    """xwininfo's absolute position and size of the window with this title."""
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height|Map State):\s*(\S+)", out, re.M))
    if not fields:
        return None
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]), fields["Map State"])


def screen_grab():
    """The X screen as the display shows it: GetImage on the root window, children and all. Every
    Qt window has a colormap of its own, for which xwd -root pieces its picture together window by
    window: a window lying wholly over the program's others came out black, while the screen showed
    it whole."""
    d = xdisplay.Display()
    try:
        root = d.screen().root
        g = root.get_geometry()
        image = Image.new("RGB", (g.width, g.height))
        for top in range(0, g.height, 120):
            rows = min(120, g.height - top)
            got = root.get_image(0, top, g.width, rows, X.ZPixmap, 0xffffffff)
            image.paste(Image.frombytes("RGB", (g.width, rows), got.data, "raw", "BGRX"), (0, top))
        return image
    finally:
        d.close()


def screenshot(title, path):
    """The window with this title, or the whole screen for None, as RGB pixels saved to path."""
    if title is None:
        image = screen_grab()
        image.save(path)
        return image
    raw = subprocess.run(["xwd", "-silent", "-name", title], check=True,
                         capture_output=True).stdout
    words = [int.from_bytes(raw[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, width, height = words[0], words[4], words[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = words[7], words[11], words[12], words[19]
    print("xwd %s: %dx%d, %d bits a pixel, %d bytes a line, byte order %d" % (
        title, width, height, bits_per_pixel, bytes_per_line, byte_order))
    offset = header_size + ncolors * 12
    data = raw[offset:offset + bytes_per_line * height]
    # ZPixmap: B G R (x) in LSB-first order, (x) R G B in MSB-first order.
    if bits_per_pixel == 32:
        mode = "BGRX" if byte_order == 0 else "XRGB"
    elif bits_per_pixel == 24:
        mode = "BGR" if byte_order == 0 else "RGB"
    else:
        raise RuntimeError("xwd: %d bits a pixel" % bits_per_pixel)
    image = Image.frombytes("RGB", (width, height), data, "raw", mode, bytes_per_line)
    image.save(path)
    return image


def write_waveform(cache, title, seconds=60, rate=150):
    """A stereo peak file with colours, named by the title's cache key."""
    n = seconds * rate
    body = bytearray(struct.pack("<6I", 7, 2, rate, 1, 9, n))
    colours = bytearray()
    for j in range(n):
        env = 0.35 + 0.65 * abs(math.sin(j * 0.013)) * (0.6 + 0.4 * math.sin(j * 0.21))
        hi = int(120 * env)
        body += struct.pack("<4b", -hi, int(hi * 0.9), int(-hi * 0.8), hi)
        colours += bytes([255 * (j % 1000) // 1000, 80 + hi, 255 - 255 * (j % 1500) // 1500])
    body += b"CLRS" + struct.pack("<I", n) + colours
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, hashlib.md5(title.encode()).hexdigest() + ".rwf"), "wb") as f:
        f.write(body)


def window_titles(name):
    """The names of the program's top-level accessible windows, once it is on the bus."""
    import pyatspi

    # A program that quit a moment ago may still be listed, without windows: look at every entry.
    def titles():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                try:
                    found = [child.name for child in app if child is not None]
                except Exception:  # gone while we looked
                    continue
                if found:
                    return found
        return None

    return wait_for(titles, 20) or []


def root_children():
    """The top-level windows' (id, name), top to bottom (xwininfo lists the topmost first): with no
    window manager they are the root's own children in stacking order."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    return re.findall(r'^\s*(0x[0-9a-f]+) "([^"]*)"', out, re.M)


def accessible_frame(name, title):
    import pyatspi

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            try:
                for child in app:
                    if child is not None and child.name == title:
                        return child
            except Exception:  # an entry of a program that has just quit
                continue
    return None


def extents(node):
    import pyatspi

    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def shown_nodes(frame, role, match=lambda name: True):
    """The frame's nodes of this role that are shown and have a size, with their extents."""
    import pyatspi

    out = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRoleName() == role and match(child.name) and \
                    child.getState().contains(pyatspi.STATE_SHOWING):
                box = extents(child)
                if box[2] > 0 and box[3] > 0:
                    out.append((child, box))
            walk(child)

    walk(frame)
    return out


TIMECODE = re.compile(r"^-?\d\d:\d\d:\d\d[:;]\d\d$")


def deck_timecodes(frame):
    """The deck panels' timecode labels, top-left first: with four decks deck 1's is the first."""
    return sorted(shown_nodes(frame, "label", lambda n: bool(TIMECODE.match(n or ""))), key=lambda nb: (nb[1][1],
                                                                                                       nb[1][0]))


def near(pixel, colour, slack=2):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def x_window(name):
    """The X window with this title, as xwininfo finds it."""
    d = xdisplay.Display()
    out = subprocess.run(["xwininfo", "-name", name], capture_output=True, text=True).stdout
    found = re.search(r"Window id: (0x[0-9a-f]+)", out)
    return d, (d.create_resource_object("window", int(found.group(1), 16)) if found else None)


def wm_delete(name):
    """Asks the window to close as a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW."""
    d, w = x_window(name)
    try:
        if w is None:
            return False
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        if delete not in (w.get_wm_protocols() or []):
            return False
        event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        d.sync()
        return True
    finally:
        d.close()


def close_by_window_manager(name):
    """None if no window of this title takes WM_DELETE_WINDOW, else whether it hid within 10 s."""
    if not wm_delete(name):
        return None
    return bool(wait_for(lambda: hidden(name), 10))


def hidden(name):
    g = window_geometry(name)
    return g is None or g[4] != "IsViewable"


def click(x, y, button=1):
    """A press and release of a pointer button at desktop (x, y), through the accessibility
    registry's XTest."""
    import pyatspi

    pyatspi.Registry.generateMouseEvent(int(x), int(y), "b%dc" % button)


def click_centre(box, button=1):
    click(box[0] + box[2] // 2, box[1] + box[3] // 2, button)


def click_until(box, done, tries=3, seconds=3):
    """Clicks the box's centre until done() holds: a loaded machine may drop a click. Returns done()'s
    last value."""
    for _ in range(tries):
        click_centre(box)
        got = wait_for(done, seconds)
        if got:
            return got
    return None


def press_key(keysym):
    import pyatspi

    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def menu_row(frame, height, first, pitch, index, timeout=5):
    """Desktop centre of row `index` of the 200 px wide popup menu of this height now shown in the
    frame; its rows are `pitch` px high, the first `first` px from its top."""
    popups = wait_for(lambda: [b for _, b in shown_nodes(frame, "dialog") if b[2] == 200 and b[3] == height], timeout)
    if not popups:
        return None
    x, y, w, _ = popups[0]
    return (x + w // 2, y + first + index * pitch + pitch // 2)


def seconds_of(text):
    h, m, s, f = (int(x) for x in re.split("[:;]", text.lstrip("-")))
    return h * 3600 + m * 60 + s + f / 30.0


def region(image, box, origin):
    """The part of a window's screenshot under a desktop box, the window's top-left at origin."""
    x, y, w, h = box
    return image.crop((x - origin[0], y - origin[1], x - origin[0] + w, y - origin[1] + h))


def badge_pixels(image):
    return sum(1 for pixel in image.getdata() if pixel == LIVE_BADGE)


MAIN = "Nembra Viewer Pro"
# Each open entry: the window's title, its default size and how a user opens it from the main
# window (a key, a tab, a row of the More menu in its order, the "?" button, a right press on
# the show clock, the Popout row of the menu of
# deck 1's title).
OPEN_ENTRIES = [
    ("Settings", (640, 520), ("key", 0x2c)),
    ("Deck 1", (800, 300), ("deck_menu", 0, "Moving Song")),
    ("Set List", (600, 400), ("tab", "Setlist")),
    ("Cue List", (600, 400), ("tab", "Cuelist")),
    ("Monitor", (1280, 720), ("tab", "Monitor")),
    ("Control", (600, 300), ("tab", "Control")),
    ("Chat", (600, 500), ("more", 0)),
    ("Actions", (500, 450), ("more", 1)),
    ("Cue Window", (400, 400), ("more", 2)),
    ("Timecode B", (640, 260), ("more", 3)),
    ("Cue Editor", (1200, 650), ("more", 4)),
    ("Script Editor -  : Global Script", (800, 600), ("more", 5)),
    ("MIDI Mapping", (620, 560), ("more", 6)),
    ("Feedback", (400, 350), ("button", "?")),
    ("Timecode Overlay", (700, 200), ("clock",)),
]
# Windows that open at their content's minimum where it is above their default size.
GROWS = {"Actions"}
# The recordable windows' keys in the layout table's order.
LAYOUT_KEYS = {"main": MAIN, "monitor": "Monitor", "cue": "Cue Window", "overlay": "Timecode Overlay",
               "timecode_b": "Timecode B", "cuelist": "Cue List", "setlist": "Set List", "chat": "Chat",
               "control": "Control", "actions": "Actions", "deck1": "Deck 1", "deck2": "Deck 2", "deck3": "Deck 3",
               "deck4": "Deck 4", "deck5": "Deck 5", "deck6": "Deck 6"}

PROJECT_NAME = "static night"


def project_field(main):
    """The project name's field under the "Project:" label, with its extents."""
    label = shown_nodes(main, "label", lambda n: n == "Project:")
    fields = [nb for nb in shown_nodes(main, "text") if label and nb[1][1] > label[0][1][1]]
    return min(fields, key=lambda nb: nb[1][1]) if fields else None


def field_text(node):
    return node.queryText().getText(0, -1)


def type_text(field, text, finish=None, tries=3):
    """Replaces a text field's contents by typing, as a person would: click, End, erase, type.
    Keys go to whatever has the focus, so it waits for the field to take it and reads the text
    back, trying again when a loaded machine let a click or a key fall elsewhere. Returns what
    the field holds at the end."""
    import pyatspi

    node, box = field
    for _ in range(tries):
        click_centre(box)
        wait_for(lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 3)
        for _ in range(len(field_text(node)) + 2):
            press_key(0xff57)
            press_key(0xff08)
        for c in text:
            press_key(ord(c))
        if wait_for(lambda: field_text(node) == text, 3):
            break
    if finish is not None:
        press_key(finish)
    return field_text(node)


def type_project_name(main, failures):
    """Types the project's name into its field and finishes with Return, which gives the keyboard
    back to the window's shortcuts (no cursor blinks in the field afterwards)."""
    field = project_field(main)
    if not field:
        failures.append("no project name field on the accessibility bus")
        return
    held = type_text(field, PROJECT_NAME, finish=0xff0d)
    if held != PROJECT_NAME:
        failures.append("the project name field holds %r after typing" % held)


def open_from_main(main, how):
    """Does in the main window what a user does to open a window."""
    kind = how[0]
    if kind == "key":
        # A click on the mixer row's empty part gives the window and its shortcuts the keyboard.
        mixer = shown_nodes(main, "label", lambda n: n == "Mixer:")[0][1]
        click(mixer[0] + 600, mixer[1] + mixer[3] // 2)
        time.sleep(0.3)
        press_key(how[1])
    elif kind in ("tab", "button"):
        click_centre(shown_nodes(main, "label", lambda n: n == how[1])[0][1])
    elif kind == "more":
        click_centre(shown_nodes(main, "label", lambda n: n == "More")[0][1])
        at = menu_row(main, 9 * 36, 0, 36, how[1])
        if at:
            click(*at)
    elif kind == "clock":
        # The show clock fills the project bar's middle; the bar starts just above "Project:".
        label = shown_nodes(main, "label", lambda n: n == "Project:")[0][1]
        window = extents(main)
        click(window[0] + window[2] // 2, label[1] + 40, 3)
    elif kind == "deck_menu":
        # Deck 1 plays the only track of that title; once its 12 s sender ends, the title line
        # leads with "127.0.0.1 / 1: not heard since …".
        title = wait_for(lambda: shown_nodes(main, "label",
                                             lambda n: n == how[2] or n.endswith(" \u2014 " + how[2])), 10)
        if not title:
            return
        click_centre(title[0][1], 3)
        at = menu_row(main, 70, 1, 34, how[1])
        if at:
            click(*at)


def stacking_top(titles):
    shown = [n for _, n in root_children() if n in titles]
    return shown[0] if shown else None


def window_count(title):
    return sum(1 for _, n in root_children() if n == title)


def check_recorded(recorded, placed, failures, when):
    """The quit's recorded layout against where the windows were: table order and place."""
    keys = [w["window"] for w in recorded]
    want = [k for k in LAYOUT_KEYS if k in placed]
    print("%s: recorded %r" % (when, [(w["window"], w["x"], w["y"], w["width"], w["height"]) for w in recorded]))
    if keys != want:
        failures.append("%s: recorded %r, expected %r" % (when, keys, want))
    for w in recorded:
        if w["window"] in placed and (w["x"], w["y"], w["width"], w["height"]) != placed[w["window"]]:
            failures.append("%s: %s recorded at %r, placed at %r" % (when, w["window"], (w["x"], w["y"], w["width"],
                                                                                        w["height"]),
                                                                       placed[w["window"]]))


def check_opening(name, peer, failures):
    """Step 2, the program started with its main window at (1300, 500)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not wait_for(lambda: deck_timecodes(main), 10):
        failures.append("opening: the main window is not on the accessibility bus")
        return {}
    type_project_name(main, failures)
    sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT),
                               "Moving Song", "12", "124"], stdout=subprocess.DEVNULL)
    titles = [title for title, _, _ in OPEN_ENTRIES]
    placed = {}
    for title, size, how in OPEN_ENTRIES:
        open_from_main(main, how)
        got = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(title)), 10)
        print("opened %s by %r: %r" % (title, how, got))
        fits = got and (got[2:4] == size or (title in GROWS and got[2] >= size[0] and got[3] >= size[1]))
        if not fits:
            failures.append("opening: %s at %r, expected the size %r" % (title, got, size))
            continue
        placed[title] = got[:4]
        if title == "Deck 1":
            check_deck_window_action(name, main, failures)
    # A second open: still one window of the title, now on top of the others, where it was.
    for title, size, how in OPEN_ENTRIES:
        if title not in placed:
            continue
        open_from_main(main, how)
        top = wait_for(lambda: stacking_top(titles) == title, 5)
        got = window_geometry(title)
        if not top or window_count(title) != 1 or not got or got[:4] != placed[title]:
            failures.append("opening again: %s: on top %r, %d windows, at %r (was at %r)" % (
                title, stacking_top(titles), window_count(title), got, placed[title]))
    print("stacking, top to bottom:", [n for _, n in root_children() if n in titles or n == MAIN])
    sender.wait(timeout=30)
    placed[MAIN] = window_geometry(MAIN)[:4]
    return {key: placed[title] for key, title in LAYOUT_KEYS.items() if title in placed}


def check_deck_window_action(name, main, failures):
    """A right press on deck window 1's timecode reaches the main window's handler once: deck 1's
    time there turns from elapsed (under a minute) to remaining (the track is 300 s long) and
    stays so; a second run would turn it back."""
    def main_text():
        found = deck_timecodes(main)
        return found[0][0].name if found else "00:00:00:00"

    playing = wait_for(lambda: (lambda t: t if 0 < seconds_of(t) < 60 else None)(main_text()), 10)
    deck = wait_for(lambda: accessible_frame(name, "Deck 1"), 5)
    timecode = wait_for(lambda: deck_timecodes(deck), 5) if deck else None
    if not playing or not timecode:
        failures.append("deck window action: deck 1 shows %r in the main window; deck window 1's timecode %r" % (
            main_text(), timecode))
        return
    click_centre(timecode[0][1], 3)
    remaining = wait_for(lambda: (lambda t: t if seconds_of(t) > 240 else None)(main_text()), 5)
    time.sleep(1.0)
    later = main_text()
    print("deck 1 in the main window: %s, after the deck window's right press %s, a second later %s" % (
        playing, remaining, later))
    if not remaining or seconds_of(later) <= 240:
        failures.append("deck window action: deck 1 showed %r, then %r and %r" % (playing, remaining, later))


SECOND_SOURCE = "127.0.0.3"
SECOND_TRACK = "Second Floor"


def start_second_sender(peer, seconds):
    """A sender on another loopback address whose player 2 (deck 2's player) loads SECOND_TRACK
    and plays it: the track is announced once, while no deck follows that source."""
    return subprocess.Popen(["/usr/bin/python3", peer, "live", SECOND_SOURCE, "127.0.0.1", str(YRP_PORT),
                             SECOND_TRACK, str(seconds), "126", "2"], stdout=subprocess.DEVNULL)


def pick_list_row(frame, box, text):
    """Opens the list at box with a press and a release (up to three tries) and picks its row
    `text` the same way; the time of the pick, or None when the list does not offer it."""
    from pointer_gestures import centre, drag

    row = None
    for _ in range(3):
        drag([centre(box)])
        row = wait_for(lambda: [b for _, b in shown_nodes(frame, "list item", lambda n: n == text)], 3)
        if row:
            break
    if not row:
        return None
    drag([centre(row[0])], pause=0.05)
    return time.time()


def check_second_source_pick(main, artefacts, failures):
    """Deck 2's source list, opened by pointer, offers the second sender; a press and a release on
    its row make deck 2 follow it, and deck 2 shows the track that sender announced before."""
    def deck2_source():
        # Deck 2's player picker shows "2"; its source list is the next one left of it on its row, or
        # right above it in a narrow card.
        combos = shown_nodes(main, "combo box")
        players = [b for n, b in combos if n.name == "2"]
        if not players:
            return None
        x, y = players[0][:2]
        beside = [b for _, b in combos if (abs(b[1] - y) < 5 and b[0] + b[2] <= x) or
                  (abs(b[0] - x) < 5 and b[1] + b[3] <= y)]
        return min(beside, key=lambda b: abs(b[0] - x) + abs(b[1] - y)) if beside else None

    if shown_nodes(main, "label", lambda n: n == SECOND_TRACK):
        failures.append("second source: %r shows before any deck follows its sender" % SECOND_TRACK)
    source = wait_for(deck2_source, 5)
    if not source:
        failures.append("second source: no source list of deck 2 in the main window")
        return
    picked = pick_list_row(main, source, SECOND_SOURCE)
    if picked is None:
        failures.append("second source: deck 2's source list does not offer %s" % SECOND_SOURCE)
        return
    # The sender does not announce its track again: it shows from what the program kept, at the
    # next refresh (a second leaves room for the accessibility bus).
    shown = wait_for(lambda: shown_nodes(main, "label", lambda n: n == SECOND_TRACK), 1.0)
    took = time.time() - picked
    followed = [n.name for n, b in shown_nodes(main, "combo box") if b == source]
    screenshot(MAIN, os.path.join(artefacts, "program_six_deck2_second_source.png"))
    print("second source: deck 2's source list shows %r; %r %s after %.2f s" % (
        followed, SECOND_TRACK, "shown" if shown else "not shown", took))
    if followed != [SECOND_SOURCE] or not shown:
        failures.append("second source: deck 2 follows %r and %s %r a second after the pick" % (
            followed, "shows" if shown else "does not show", SECOND_TRACK))


def check_hostile_geometry(p, monitor, failures):
    """Step 6: a state.json no person could have made comes back as windows a person can use."""
    screen = (2560, 1440)
    gone = dict(monitor, name="GONE", x=9000)
    hostile = [("main", monitor, -50000, -50000, 1, 1), ("chat", monitor, 1e9, 3e9, 65535, 1),
               ("setlist", monitor, -1e12, 1e300, 0, -5), ("deck2", monitor, 40, 40, 1e300, 65535),
               ("cue", gone, 10, 10, 400, 400), ("x" * (1 << 20), monitor, 0, 0, 100, 100)]
    state = p.state()
    state["open_windows"] = [{"window": key, "monitor": m, "x": x, "y": y, "width": w, "height": h,
                              "fullscreen": False} for key, m, x, y, w, h in hostile]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    placed = {}
    for key in ("main", "chat", "setlist", "deck2"):
        title = LAYOUT_KEYS[key]
        got = viewable(title)
        d, w = x_window(title)
        try:
            hints = w.get_wm_normal_hints() if w else None
        finally:
            d.close()
        least = (hints.min_width, hints.min_height) if hints else (1, 1)
        print("hostile geometry: %s at %r, its minimum %r" % (title, got, least))
        if not got:
            failures.append("hostile geometry: %s did not come back" % title)
            continue
        x, y, width, height = got[:4]
        if width < max(least[0], 100) or height < max(least[1], 100) or width > screen[0] or height > screen[1]:
            failures.append("hostile geometry: %s is %d x %d, its minimum %r" % (title, width, height, least))
        if not (0 <= x < screen[0] and 0 <= y < screen[1]):
            failures.append("hostile geometry: %s starts at %d, %d, off the screen" % (title, x, y))
        placed[key] = got[:4]
    cue = window_geometry(LAYOUT_KEYS["cue"])
    if cue and cue[4] == "IsViewable":
        failures.append("hostile geometry: the cue window opened although its monitor is gone: %r" % (cue,))
    p.stop()
    check_recorded(p.state()["open_windows"], placed, failures, "hostile geometry")
    longest, unknown = 0, False
    for log in glob.glob(os.path.join(p.config, "logs", "nembra.log.*")):
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                longest = max(longest, len(line))
                unknown = unknown or "Unknown window in state.json: xxx" in line
    print("hostile geometry: longest log line %d bytes" % longest)
    if not unknown or longest > 2000:
        failures.append("hostile geometry: the long window name logged %s, longest line %d bytes" % (
            "once" if unknown else "never", longest))


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artefacts, exist_ok=True)
    # The accessibility registry sends the check's clicks and keys through this X server.
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_windows_")
    p = Program(program_path, home)
    os.makedirs(p.config, exist_ok=True)
    loopback = 0x7F000001
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [loopback, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    failures = []

    # 1. Where the main window is; the first start writes the default settings, then the decks
    # listen on loopback.
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, restore_window_layout=True)
    first = p.state()["open_windows"]
    if [w["window"] for w in first] != ["main"]:
        raise SystemExit("first run recorded %r" % first)
    monitor = first[0]["monitor"]

    # The played track's waveform is in the cache already: deck 1 draws it and its overview.
    write_waveform(os.path.join(p.config, "cache"), "Moving Song")

    # 2. Windows opened from the main window, which stands aside: with no window manager a new
    # window shows at the screen's top-left corner.
    state = p.state()
    state["open_windows"] = [dict(first[0], x=1300, y=500, width=1200, height=900)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    main_at = wait_for(lambda: window_geometry(MAIN), 10)
    if not main_at or main_at[:2] != (1300, 500):
        failures.append("opening: the main window is at %r, not at (1300, 500)" % (main_at,))
    else:
        placed = check_opening(os.path.basename(program_path), peer, failures)
        screenshot(None, os.path.join(artefacts, "program_opened_windows.png"))
        p.stop()
        check_recorded(p.state()["open_windows"], placed, failures, "opening")
    p.stop()

    # 3. Three more windows saved, then back at their places.
    state = p.state()
    state["open_windows"] = first + [
        {"window": "deck3", "monitor": monitor, "x": 700, "y": 520, "width": 640, "height": 330, "fullscreen": False},
        {"window": "chat", "monitor": monitor, "x": 900, "y": 10, "width": 610, "height": 505, "fullscreen": False},
        {"window": "setlist", "monitor": monitor, "x": 60, "y": 600, "width": 640, "height": 420, "fullscreen": False},
    ]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    expected = {"Set List": (60, 600, 640, 420), "Chat": (900, 10, 610, 505), "Deck 3": (700, 520, 640, 330)}
    for title, want in expected.items():
        got = wait_for(lambda: window_geometry(title), 10)
        print("xwininfo %s: %r" % (title, got))
        if not got or got[:4] != want or got[4] != "IsViewable":
            failures.append("%s at %r, expected %r" % (title, got, want))

    # 4. Deck 1 plays; its timecode moves on between two screenshots, the project name stays.
    name = os.path.basename(program_path)
    main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
    sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT),
                               "Moving Song", "8", "124"], stdout=subprocess.DEVNULL)
    screenshot("Deck 3", os.path.join(artefacts, "program_deck3_window.png"))
    screenshot("Chat", os.path.join(artefacts, "program_chat_window.png"))
    screenshot("Set List", os.path.join(artefacts, "program_setlist_window.png"))

    def deck1():
        found = deck_timecodes(main_frame) if main_frame else []
        return found[0] if found and seconds_of(found[0][0].name) > 0.5 else None

    # The name typed in step 2, back with the project.
    field = project_field(main_frame) if main_frame else None
    name_box = field[1] if field and field_text(field[0]) == PROJECT_NAME else None
    if not name_box:
        failures.append("the project name field holds %r, not %r" % (field and field_text(field[0]), PROJECT_NAME))
    playing = wait_for(deck1, 10)
    main_geometry = window_geometry(MAIN)
    if not playing or not name_box or not main_geometry:
        failures.append("deck 1's timecode %r or the project name %r not found on the accessibility bus" % (
            playing, name_box))
    else:
        node, timecode_box = playing
        origin = main_geometry[:2]
        text_a = node.name
        a = screenshot(MAIN, os.path.join(artefacts, "program_deck1_a.png"))
        time.sleep(1.0)
        text_b = node.name
        b = screenshot(MAIN, os.path.join(artefacts, "program_deck1_b.png"))
        regions = {}
        for key, box in (("timecode", timecode_box), ("project_name", name_box)):
            for shot, image in (("a", a), ("b", b)):
                regions[key, shot] = region(image, box, origin)
                regions[key, shot].save(os.path.join(artefacts, "program_deck1_%s_%s.png" % (key, shot)))
        print("deck 1's timecode at %r: %s, a second later %s; the project name at %r" % (timecode_box, text_a, text_b,
                                                                                          name_box))
        if regions["timecode", "a"].tobytes() == regions["timecode", "b"].tobytes():
            failures.append("deck 1's timecode region %r did not change while deck 1 played" % (timecode_box,))
        if regions["project_name", "a"].tobytes() != regions["project_name", "b"].tobytes():
            failures.append("the project name's region %r changed" % (name_box,))
    sender.wait(timeout=30)

    placed = {"main": window_geometry(MAIN)[:4], "setlist": expected["Set List"], "chat": expected["Chat"],
              "deck3": expected["Deck 3"]}
    p.stop()
    check_recorded(p.state()["open_windows"], placed, failures, "restored")

    # 5. The other recordable windows, each at its place, for a look at each.
    others = {"monitor": ("Monitor", 0, 0, 1280, 720), "overlay": ("Timecode Overlay", 1300, 0, 700, 200),
              "cue": ("Cue Window", 1300, 220, 400, 400), "timecode_b": ("Timecode B", 1720, 220, 500, 200),
              "control": ("Control", 0, 760, 600, 300), "actions": ("Actions", 620, 760, 560, 460),
              "cuelist": ("Cue List", 1140, 760, 600, 400)}
    state = p.state()
    state["open_windows"] = [{"window": key, "monitor": monitor, "x": x, "y": y, "width": w, "height": h,
                              "fullscreen": False} for key, (_, x, y, w, h) in others.items()]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    for key, (title, x, y, w, h) in others.items():
        got = wait_for(lambda: window_geometry(title), 10)
        if not got or got[:4] != (x, y, w, h):
            failures.append("%s at %r, expected %r" % (title, got, (x, y, w, h)))
            continue
        screenshot(title, os.path.join(artefacts, "program_%s_window.png" % key))
    placed = {key: (x, y, w, h) for key, (_, x, y, w, h) in others.items()}
    placed["main"] = window_geometry(MAIN)[:4]
    p.stop()
    check_recorded(p.state()["open_windows"], placed, failures, "the other windows")

    # 6. Hostile geometry comes back usable.
    check_hostile_geometry(p, monitor, failures)

    # 7. Six decks, deck 3 selected over OSC; deck 2 picks a sender already playing.
    settings_path = os.path.join(p.config, "settings.json")
    with open(settings_path, encoding="utf-8") as f:
        settings = json.load(f)
    settings.update(deck_count=6, osc_enabled=True, osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
    with open(settings_path, "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2)
    state = p.state()
    state["open_windows"] = [{"window": "deck3", "monitor": monitor, "x": 1300, "y": 0, "width": 640, "height": 330,
                              "fullscreen": False}]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    titles = window_titles(os.path.basename(program_path))
    print("accessible windows:", titles)
    for title in ("Nembra Viewer Pro", "Deck 3"):
        if title not in titles:
            failures.append("no accessible window %r in %r" % (title, titles))
    if badge_pixels(screenshot("Deck 3", os.path.join(artefacts, "program_six_deck3_before.png"))):
        failures.append("deck 3's badge is green before it was selected")
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/select", "f", "3"], check=True)
    for title, name in (("Nembra Viewer Pro", "main"), ("Deck 3", "deck3")):
        green = wait_for(lambda: badge_pixels(screenshot(title, os.path.join(artefacts, "program_six_%s.png" % name))),
                         10)
        print("live badge pixels in %s: %r" % (title, green))
        if not green:
            failures.append("deck 3's badge is not green in %s" % title)
    second = start_second_sender(peer, 8)
    check_second_source_pick(accessible_frame(os.path.basename(program_path), MAIN), artefacts, failures)
    second.kill()
    second.wait()
    p.stop()
    report(failures, home)


def report(failures, home):
    """Ends the check: the failures and the program's last words, or "ok" and the home folder gone."""
    if failures:
        print("\n".join(failures))
        with open(os.path.join(home, "stderr.txt")) as f:
            print(f.read()[-3000:])
        for log in sorted(glob.glob(os.path.join(home, "**", "logs", "nembra.log.*"), recursive=True)):
            with open(log, encoding="utf-8", errors="replace") as f:
                print("%s:\n%s" % (log, f.read()[-4000:]))
        sys.exit(1)
    shutil.rmtree(home, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
