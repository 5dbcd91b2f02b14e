#!/usr/bin/python3
"""The built program's windows from outside, under Xvfb in a private network namespace:
1. a first run records the main window's monitor in state.json when it quits;
2. the Set List, Chat and deck 3 windows saved there come back at their places (xwininfo), and
   the next quit records main, setlist, chat, deck3 in that order;
3. while an independent YRP sender (python3-msgpack) plays deck 1, its timecode advances in two
   screenshots of the main window (PNG files in the artefacts folder);
4. the other recordable windows come back at their places, one screenshot each;
5. with six decks, the accessibility bus lists the shown windows by title, and an OSC
   "/deck/select 3" turns deck 3's badge green in the main window and in deck window 3.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 program_windows_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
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


def window_geometry(title):
    """xwininfo's absolute position and size of the window with this title."""
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height|Map State):\s*(\S+)", out, re.M))
    if not fields:
        return None
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]), fields["Map State"])


def screenshot(title, path):
    raw = subprocess.run(["xwd", "-silent", "-name", title], check=True, capture_output=True).stdout
    words = [int.from_bytes(raw[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, width, height, bytes_per_line, ncolors = words[0], words[4], words[5], words[12], words[19]
    offset = header_size + ncolors * 12
    image = Image.frombytes("RGBX", (width, height), raw[offset:offset + bytes_per_line * height], "raw", "BGRX",
                            bytes_per_line)
    image = image.convert("RGB")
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

    def titles():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return [child.name for child in app if child is not None] or None
        return None

    return wait_for(titles, 20) or []


def badge_pixels(image):
    return sum(1 for pixel in image.getdata() if pixel == LIVE_BADGE)


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artefacts, exist_ok=True)
    home = tempfile.mkdtemp(prefix="nv_windows_")
    p = Program(program_path, home)
    os.makedirs(p.config, exist_ok=True)
    loopback = 0x7F000001
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [loopback, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    failures = []

    # 1. Where the main window is; the first start writes the default settings, then the decks
    # listen on loopback.
    p.start()
    p.stop()
    settings_path = os.path.join(p.config, "settings.json")
    with open(settings_path, encoding="utf-8") as f:
        settings = json.load(f)
    settings.update(ip="127.0.0.1", port=YRP_PORT, multicast=False, restore_window_layout=True)
    with open(settings_path, "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2)
    first = p.state()["open_windows"]
    if [w["window"] for w in first] != ["main"]:
        raise SystemExit("first run recorded %r" % first)
    monitor = first[0]["monitor"]

    # The played track's waveform is in the cache already: deck 1 draws it and its overview.
    write_waveform(os.path.join(p.config, "cache"), "Moving Song")

    # 2. Three more windows saved, then back at their places.
    state = p.state()
    state["open_windows"] = first + [
        {"window": "deck3", "monitor": monitor, "x": 700, "y": 520, "width": 640, "height": 330, "fullscreen": False},
        {"window": "chat", "monitor": monitor, "x": 900, "y": 40, "width": 520, "height": 420, "fullscreen": False},
        {"window": "setlist", "monitor": monitor, "x": 60, "y": 600, "width": 560, "height": 350, "fullscreen": False},
    ]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    expected = {"Set List": (60, 600, 560, 350), "Chat": (900, 40, 520, 420), "Deck 3": (700, 520, 640, 330)}
    for title, want in expected.items():
        got = wait_for(lambda: window_geometry(title), 10)
        print("xwininfo %s: %r" % (title, got))
        if not got or got[:4] != want or got[4] != "IsViewable":
            failures.append("%s at %r, expected %r" % (title, got, want))

    # 3. Deck 1 plays; its timecode moves on between two screenshots.
    sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT),
                               "Moving Song", "6", "124"], stdout=subprocess.DEVNULL)
    time.sleep(2.0)
    a = screenshot("Nembra Viewer Pro", os.path.join(artefacts, "program_deck1_a.png"))
    screenshot("Deck 3", os.path.join(artefacts, "program_deck3_window.png"))
    screenshot("Chat", os.path.join(artefacts, "program_chat_window.png"))
    screenshot("Set List", os.path.join(artefacts, "program_setlist_window.png"))
    time.sleep(1.5)
    b = screenshot("Nembra Viewer Pro", os.path.join(artefacts, "program_deck1_b.png"))
    sender.wait(timeout=30)
    if a.tobytes() == b.tobytes():
        failures.append("the main window did not change while deck 1 played")

    p.stop()
    recorded = [w["window"] for w in p.state()["open_windows"]]
    print("recorded:", recorded)
    if recorded != ["main", "setlist", "chat", "deck3"]:
        failures.append("recorded %r" % recorded)

    # 4. The other recordable windows, each at its place, for a look at each.
    others = {"monitor": ("Monitor", 0, 0, 1280, 720), "overlay": ("Timecode Overlay", 1300, 0, 700, 200),
              "cue": ("Cue", 1300, 220, 400, 400), "timecode_b": ("Timecode B", 1720, 220, 500, 200),
              "control": ("Control Pad", 0, 760, 600, 300), "actions": ("Actions", 620, 760, 500, 450),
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
    p.stop()

    # 5. Six decks, deck 3 selected over OSC.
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
    p.stop()
    if failures:
        print("\n".join(failures))
        with open(os.path.join(home, "stderr.txt")) as f:
            print(f.read()[-3000:])
        sys.exit(1)
    shutil.rmtree(home, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
