#!/usr/bin/python3
"""The Settings window's Main and Audio pages in the built program, under Xvfb in a private network
namespace, with a private `jackd -d dummy -P 8` (eight playback ports) and a settings.json whose
audio device is the JACK one and whose LTC A, LTC B and metronome masks are 0:
1. on "Main" the port "3700" is typed (over the accessibility bus), "29.97fps" and "Off" are
   picked, Apply writes port 3700, "FrameRate29", multicast_mode 0 and multicast false to
   settings.json and the listener then listens on UDP 3700 (ss -uln);
2. an independent YRP sender plays deck 1 to port 3700 and an OSC /deck/select makes it live; on
   "Audio" the matrix shows "Ch 1" to "Ch 8", a click on LTC A's Ch 2 and Apply: a jack_rec
   recording of the program's eight ports hears LTC on the second only (RMS by python's wave, and
   LTC's one to two sign changes a bit at 80 bits a frame) and
   settings.json holds ltc_channel_mask 2;
3. the "Metronome Offset (ms)" slider reports its range -200..200, clicked on its knob takes the
   keyboard, three Right arrow keys step it by 1 each, and Apply stores the stepped value in
   settings.json;
4. a key typed into the masked field named "Encryption Key", the window closed by the window manager: settings.json holds
   the key and the log does not; "," shows the window again with Apply pulsing.
Both pages are shot at 640x520 and 600x400 into the artefacts folder.
"""
import array
import json
import math
import os
import re
import subprocess
import sys
import time
import wave

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (OSC_PORT, accessible_frame, click_centre, click_until, hidden,  # noqa: E402
                                   main_on_bus, new_session, open_from_main, press_key, report, screenshot, set_up,
                                   shown_nodes, type_text, wait_for, window_geometry, wm_delete)
from midi_mapping_window_check import Jack  # noqa: E402

TITLE = "Settings"
OPEN = ("key", 0x2c)
YRP_PORT = 3700
CHANNELS = 8
KEY = "Kx7-typed-key"


def named(frame, name):
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.name == name:
                found.append(child)
            walk(child)

    walk(frame)
    # A caption may carry the control's name too: a control is what is clicked, so labels come last.
    roles = sorted({n.getRoleName() for n in found}, key=lambda r: (r == "label", r))
    boxes = [(n, b) for role in roles for n, b in shown_nodes(frame, role, lambda x: x == name)]
    return boxes[0] if boxes else None


def shoot(page, artefacts):
    for w, h in ((640, 520), (600, 400)):
        subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", str(w), str(h)], check=False)
        time.sleep(0.8)
        screenshot(TITLE, os.path.join(artefacts, "settings_%s_%dx%d.png" % (page, w, h)))
    subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", "640", "520"], check=False)
    time.sleep(0.5)


def listens_on(port):
    out = subprocess.run(["ss", "-uln"], capture_output=True, text=True).stdout
    return any(line.split()[3].endswith(":%d" % port) for line in out.splitlines()[1:] if len(line.split()) > 3)


def program_ports():
    """The program's JACK output ports, by number."""
    out = subprocess.run(["timeout", "5", "jack_lsp"], capture_output=True, text=True).stdout
    ports = [line for line in out.splitlines() if line.startswith("NembraViewer3") or "outport" in line]
    return sorted(ports, key=lambda n: int((re.findall(r"\d+", n) or ["0"])[-1]))


def record(ports, path, seconds=2):
    """jack_rec of these ports: the sample rate and each channel's samples."""
    subprocess.run(["timeout", "20", "jack_rec", "-f", path, "-d", str(seconds), "-b", "16"] + ports, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(path) as w:
        n, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        frames = w.readframes(w.getnframes())
    if width != 2:
        raise RuntimeError("jack_rec wrote %d-byte samples" % width)
    samples = array.array("h", frames)
    if sys.byteorder == "big":
        samples.byteswap()
    return rate, [samples[c::n] for c in range(n)]


def rms(channel):
    return math.sqrt(sum(v * v for v in channel) / max(1, len(channel))) / 32768.0


def transitions_per_second(rate, channel):
    """Sign changes a second: LTC's biphase mark code changes at every bit and again mid-bit for a 1."""
    signs = [v > 0 for v in channel if abs(v) > 1000]
    return sum(1 for a, b in zip(signs, signs[1:]) if a != b) * rate / max(1, len(channel))


def channel_rms(ports, path, seconds=2):
    return [rms(c) for c in record(ports, path, seconds)[1]]


def ltc_on_second_only(ports, artefacts, failures):
    """Records until LTC is heard on the second port (routing follows Apply within a cycle or two)."""
    levels, rate, second = None, 0, []
    for _ in range(5):
        rate, channels = record(ports, os.path.join(artefacts, "settings_audio_ltc.wav"))
        levels, second = [rms(c) for c in channels], channels[1]
        print("RMS by port: %s" % " ".join("%.4f" % v for v in levels))
        if levels[1] > 0.05:
            break
    if not levels or levels[1] <= 0.05:
        failures.append("no LTC on the program's second port: RMS %r" % (levels,))
    else:
        # 80 bits a frame at 29.97 frames a second: between one and two changes a bit.
        changes = transitions_per_second(rate, second)
        print("sign changes a second on port 2: %.0f" % changes)
        if not 80 * 29.97 * 0.95 <= changes <= 2 * 80 * 29.97 * 1.05:
            failures.append("port 2 carries %.0f sign changes a second, not LTC's 2398 to 4795" % changes)
    quiet = [i + 1 for i, v in enumerate(levels or []) if i != 1 and v > 0.001]
    if quiet:
        failures.append("ports %r carry sound though only Ch 2 is routed: RMS %r" % (quiet, levels))


def apply_pulses(frame, artefacts):
    """Apply's colour at its left edge over 1.2 s (it pulses between #500000 and #c80000 once a second)."""
    apply = named(frame, "Apply")
    at = window_geometry(TITLE)
    if not apply or not at:
        return None
    x, y = apply[1][0] - at[0] + 6, apply[1][1] - at[1] + apply[1][3] // 2
    reds = []
    for i in range(8):
        image = screenshot(TITLE, os.path.join(artefacts, "settings_reopened.png"))
        reds.append(image.getpixel((x, y))[0])
        time.sleep(0.15)
    print("Apply's red over 1.2 s: %r" % reds)
    return max(reds) - min(reds) > 40 and max(reds) > 0xa0


def key_survives_close(name, main, p, frame, artefacts, failures):
    settings_path = os.path.join(p.config, "settings.json")
    shown = tab(frame, "Main", ("password text", "Encryption Key"))
    field = shown[0] if shown else None
    if not field:
        failures.append("no masked \"Encryption Key\" field on the bus; masked fields: %r" % [
            n.name for n, _ in shown_nodes(frame, "password text")])
        return
    # The field is masked: it shows its text once "Show" is clicked, so what it holds can be read back.
    show = named(frame, "Show")
    if show:
        click_centre(show[1])
    held = type_text(field, KEY)
    if held != KEY:
        failures.append("the key field holds %r after typing" % held)
    before = os.stat(settings_path).st_mtime_ns
    if not wm_delete(TITLE) or not wait_for(lambda: hidden(TITLE), 10):
        failures.append("the Settings window does not close on WM_DELETE_WINDOW")
        return
    wait_for(lambda: os.stat(settings_path).st_mtime_ns != before, 5)
    with open(settings_path, encoding="utf-8") as f:
        stored = json.load(f).get("encryption_key")
    print("encryption_key after the close: %r" % stored)
    if stored != KEY:
        failures.append("settings.json holds the key %r after the close, not %r" % (stored, KEY))
    if KEY in p.log_text():
        failures.append("the log holds the typed key")
    open_from_main(main, OPEN)
    if not wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(TITLE)), 10):
        failures.append("\",\" does not show the Settings window again")
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if not wait_for(lambda: apply_pulses(frame, artefacts), 5):
        failures.append("Apply does not pulse on reopening after an edit closed unapplied")


def press_apply(frame, settings_path):
    """Clicks Apply until settings.json is written (Apply again with the same form changes nothing)."""
    apply = named(frame, "Apply")
    for _ in range(3):
        before = os.stat(settings_path).st_mtime_ns
        click_centre(apply[1])
        if wait_for(lambda: os.stat(settings_path).st_mtime_ns != before, 4):
            return True
    return False


def tab(frame, name, shows):
    """Clicks the tab until a node of the page shows (role, name)."""
    found = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == name), 5)
    return found and click_until(found[0][1], lambda: shown_nodes(frame, shows[0], lambda n: n == shows[1]))


def routes_ltc(frame, p, artefacts, failures):
    settings_path = os.path.join(p.config, "settings.json")
    # Tall enough for the whole matrix to show.
    subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE, "windowsize", "--sync", "700", "1150"],
                   check=False, timeout=10)
    time.sleep(0.8)
    # Each cell is named after its row and its column's header.
    columns = wait_for(lambda: (lambda got: got if len(got) == CHANNELS else None)(
        [n.name[len("LTC A "):] for n, _ in sorted(shown_nodes(frame, "check box",
                                                               lambda n: (n or "").startswith("LTC A Ch ")),
                                                   key=lambda nb: nb[1][0])]), 10)
    print("LTC A's columns: %r" % columns)
    if columns != ["Ch %d" % (i + 1) for i in range(CHANNELS)]:
        failures.append("the JACK device's matrix shows %r, not Ch 1 to Ch %d" % (columns, CHANNELS))
    ports = wait_for(lambda: (lambda got: got if len(got) == CHANNELS else None)(program_ports()), 15)
    if not ports:
        failures.append("the program has no %d JACK output ports: %r" % (CHANNELS, program_ports()))
        return
    print("program ports: %r" % ports)
    silent = channel_rms(ports, os.path.join(artefacts, "settings_audio_before.wav"), 1)
    print("RMS by port before the click: %s" % " ".join("%.4f" % v for v in silent))
    if max(silent) > 0.001:
        failures.append("the program sounds with every mask 0: RMS %r" % (silent,))
    cell = wait_for(lambda: next(iter(shown_nodes(frame, "check box", lambda n: n == "LTC A Ch 2")), None), 5)
    if not cell:
        failures.append("no \"LTC A Ch 2\" cell on the bus")
        return
    if not click_until(cell[1], lambda: cell[0].getState().contains(pyatspi.STATE_CHECKED)):
        failures.append("a click on \"LTC A Ch 2\" does not turn it on")
    if not press_apply(frame, settings_path):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        audio = json.load(f)["audio_settings"]
    masks = {k: audio.get(k) for k in ("ltc_channel_mask", "ltc_b_channel_mask", "metro_channel_mask")}
    print("masks after Apply: %r" % masks)
    if masks != {"ltc_channel_mask": 2, "ltc_b_channel_mask": 0, "metro_channel_mask": 0}:
        failures.append("settings.json holds the masks %r after the click on LTC A's Ch 2" % masks)
    ltc_on_second_only(ports, artefacts, failures)


def steps_offset_slider(frame, p, failures):
    """A click on the offset slider's knob (the middle, at 0 ms) gives it the keyboard; each Right
    arrow steps it by 1, and Apply stores where it ends."""
    settings_path = os.path.join(p.config, "settings.json")
    slider = wait_for(lambda: next(iter(shown_nodes(frame, "slider", lambda n: n == "Metronome Offset (ms)")),
                                   None), 5)
    if not slider:
        failures.append("no \"Metronome Offset (ms)\" slider on the bus")
        return
    node, box = slider
    value = node.queryValue()
    if (value.minimumValue, value.maximumValue) != (-200, 200):
        failures.append("the offset slider reports the range %r..%r, not -200..200" % (
            value.minimumValue, value.maximumValue))
    if not click_until(box, lambda: node.getState().contains(pyatspi.STATE_FOCUSED)):
        failures.append("a click on the offset slider leaves it without the keyboard")
        return
    clicked = value.currentValue
    for _ in range(3):
        press_key(0xff53)  # Right
    want = clicked + 3
    stepped = wait_for(lambda: value.currentValue == want, 3)
    print("offset slider after the click %r, after three Right keys %r" % (clicked, value.currentValue))
    if not stepped:
        failures.append("three Right keys moved the offset slider from %r to %r" % (clicked, value.currentValue))
    if not press_apply(frame, settings_path):
        failures.append("Apply does not rewrite settings.json after the slider steps")
    with open(settings_path, encoding="utf-8") as f:
        stored = json.load(f)["audio_settings"].get("metronome_offset_ms")
    print("metronome_offset_ms after Apply: %r" % stored)
    if stored != want:
        failures.append("settings.json holds metronome_offset_ms %r after the steps, not %r" % (stored, want))


def run(name, p, peer, artefacts, failures):
    main = main_on_bus(name, failures)
    if main is None:
        return
    settings_path = os.path.join(p.config, "settings.json")
    open_from_main(main, OPEN)
    if not wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(TITLE)), 10):
        failures.append("\",\" does not show the Settings window")
        return
    # The caption above the field carries the same name: the field is the "text" node. On a loaded
    # machine the window may reach the bus before its page does, so the frame is looked up anew.
    port = wait_for(lambda: next(iter(shown_nodes(accessible_frame(name, TITLE) or [], "text",
                                                  lambda n: n == "YRP Listen Port")), None), 20)
    frame = accessible_frame(name, TITLE)
    if not port:
        screenshot(TITLE, os.path.join(artefacts, "settings_main_no_port.png"))
        failures.append("no \"YRP Listen Port\" field on the bus; fields: %r" % [
            n.name for n, _ in shown_nodes(frame or [], "text")])
        return
    held = type_text(port, "3700")
    if held != "3700":
        failures.append("the port field holds %r after typing" % held)

    rate = wait_for(lambda: next(filter(None, (named(frame, t) for t in ("24fps", "25fps", "30fps"))), None), 5)
    if rate:
        click_centre(rate[1])
        time.sleep(0.8)
        option = wait_for(lambda: named(frame, "29.97fps"), 5)
        if option:
            print("29.97fps option at %r" % (option[1],))
            # The list closes once its row took the click.
            click_until(option[1], lambda: not shown_nodes(frame, "list item"))
        else:
            failures.append("the frame-rate list shows no \"29.97fps\"")
    else:
        failures.append("no frame-rate dropdown showing \"24fps\"")
    off = wait_for(lambda: named(frame, "Off"), 5)
    if off:
        print("Off at %r" % (off[1],))
        click_centre(off[1])
    else:
        failures.append("no multicast \"Off\" button")
    time.sleep(0.5)
    shoot("main", artefacts)

    if not press_apply(frame, settings_path):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in ("port", "fps", "multicast_mode", "multicast")}
    print("settings.json after Apply: %r" % got)
    want = {"port": 3700, "fps": "FrameRate29", "multicast_mode": 0, "multicast": False}
    if got != want:
        failures.append("settings.json holds %r, not %r" % (got, want))
    if not wait_for(lambda: listens_on(3700), 10):
        failures.append("nothing listens on UDP 3700 after Apply")

    # Deck 1 plays on the port just applied and goes on air: LTC A carries it.
    sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT), "ltc deck",
                               "120", "124"], stdout=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: shown_nodes(main, "label", lambda n: n == "ltc deck"), 15):
            failures.append("deck 1 does not show the track sent to UDP %d" % YRP_PORT)
        subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/select", "f", "1"], check=True)
        if not tab(frame, "Audio", ("check box", "Enable LTC")):
            failures.append("no \"Enable LTC\" toggle on the Audio page")
        routes_ltc(frame, p, artefacts, failures)
        steps_offset_slider(frame, p, failures)
        time.sleep(0.5)
        shoot("audio", artefacts)
        key_survives_close(name, main, p, frame, artefacts, failures)
    finally:
        sender.kill()
        sender.wait()


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    jack = Jack(driver=("-P", str(CHANNELS)), prefix="nvaudio")
    p, home = new_session(program_path, artefacts, "nv_settings_main_audio_")
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    failures = []
    try:
        set_up(p, ip="127.0.0.1", osc_enabled=True, osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT,
               ltc_enabled=True, metronome_enabled=False, audio_output_enabled=True,
               audio_settings={"device_name": "system (Jack)", "buffer_size": 256, "sample_rate": 48000,
                               "timecode_gain": 1.0, "metronome_gain": 1.0, "routing": [], "ltc_channel_mask": 0,
                               "ltc_b_channel_mask": 0, "metro_channel_mask": 0, "metronome_offset_ms": 0.0})
        p.start()
        run(os.path.basename(program_path), p, peer, artefacts, failures)
    finally:
        p.stop()
        jack.stop()
    report(failures, home)


if __name__ == "__main__":
    main()
