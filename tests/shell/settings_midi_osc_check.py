#!/usr/bin/python3
"""The Settings window's OSC page in the built program, used from outside under Xvfb in a private
network namespace with a second interface 10.77.0.1 (a veth pair: this kernel has no dummy links):
1. "," opens "Settings"; the "Midi" tab shows its toggle and port captions; the accessibility bus
   lists the "OSC" tab; a click shows its page (screenshots at the opening size and at 600 x 400);
2. the listen address is picked (127.0.0.1 in place of the stored 10.77.0.1), the listen port
   typed, OSC and MA3 enabled and the MA3 target typed; Apply, then a close writes settings.json,
   read back by python's json;
3. `oscsend` /deck/select 2 to the typed port turns deck 2's badge green in a screenshot;
4. with an independent YRP sender playing deck 2, `oscdump` hears /nembra/beat on the typed send
   port and /gma3/cmd "Master 3.1 at BPM 124.00" on the MA3 port;
5. beside a private `jackd -d dummy` with `jack_midi_dump` and 23 more of them (as the timecode rig
   runs them, started before the program so the Midi tab lists their 24 ports): at 640 x 520 the
   output list fits in the window and, with the real pointer, the wheel brings its last port into
   view and a press and release picks it (Apply: settings.json names it); opened again it shows that
   port, drags bring back the first, jack_midi_dump's, which is picked, MIDI and its clock switched
   on in step 2's Apply: settings.json names the port and jack_midi_dump gets 0xF8 while deck 2 plays.
The screenshots stay in the artefacts folder.
"""
import json
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, badge_pixels, click_centre, click_until, first_run,  # noqa: E402
                                   hidden, main_on_bus, new_session, open_from_main, report, screenshot, shown_nodes,
                                   type_text, wait_for, window_geometry, wm_delete)
from midi_mapping_window_check import Jack  # noqa: E402
from pointer_gestures import centre, drag, slide, xdotool  # noqa: E402

TITLE = "Settings"
OPEN = ("key", 0x2c)
LISTEN_PORT = 18791
SEND_PORT = 18793
MA3_PORT = 18792
YRP_PORT = 3650
BPM = 124
DUMP_PORT = "nvdump:input"
# The other 23 MIDI ports, registered after jack_midi_dump's.
MORE_PORTS = ["nvport%02d" % i for i in range(1, 24)]


def shown(title):
    return (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(title))


def resize(title, w, h):
    subprocess.run(["xdotool", "search", "--name", "^%s$" % title, "windowsize", "--sync", str(w), str(h)],
                   check=False, timeout=10)
    time.sleep(0.8)


def one(frame, role, name, timeout=5):
    found = wait_for(lambda: shown_nodes(frame, role, lambda n: n == name), timeout)
    return found[0][1] if found else None


def type_into(frame, caption, text, failures):
    found = wait_for(lambda: shown_nodes(frame, "text", lambda n: n == caption), 5)
    if not found:
        failures.append("no %r field on the bus" % caption)
        return
    held = type_text(found[0], text)
    if held != text:
        failures.append("the %r field holds %r after typing" % (caption, held))


def switch_on(frame, captions, failures):
    """Clicks each toggle until the bus reports it checked (a loaded machine may drop a click)."""
    for caption in captions:
        found = wait_for(lambda: shown_nodes(frame, "check box", lambda n: n == caption), 5)
        if not found:
            failures.append("no %r toggle" % caption)
        elif not click_until(found[0][1], lambda: found[0][0].getState().contains(pyatspi.STATE_CHECKED)):
            failures.append("a click on %r does not switch it on" % caption)


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    jack = Jack(prefix="nvmidiosc")
    p, home = new_session(program_path, artefacts, "nv_settings_osc_")
    dump = subprocess.Popen(["stdbuf", "-oL", "jack_midi_dump", "-a", DUMP_PORT.split(":")[0]],
                            stdout=open(os.path.join(home, "midi_dump.txt"), "w"), stderr=subprocess.DEVNULL)
    wait_for(lambda: DUMP_PORT in jack.ports(), 10)
    more = [subprocess.Popen(["jack_midi_dump", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for name in MORE_PORTS]
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001] * 4, "deck_assignments": [1, 2, 3, 4]}, f)
    failures = []
    try:
        if not wait_for(lambda: all("%s:input" % n in jack.ports() for n in [DUMP_PORT.split(":")[0]] + MORE_PORTS),
                        10):
            raise SystemExit("the jack_midi_dump clients show no %s and nvport01..23:input ports" % DUMP_PORT)
        first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=False, osc_receiver_ip="10.77.0.1",
                  osc_receiver_port=9000, ma3_enabled=False, midi_enabled=False, midi_clock_enabled=False)
        p.start()
        run(os.path.basename(program_path), p, peer, artefacts, failures)
    finally:
        p.stop()
        # The server goes first: stopped after two dozen of its clients were killed, it dies of
        # SIGPIPE and stays in JACK's server registry, and a full registry starts no server at all.
        jack.stop()
        for client in [dump] + more:
            client.terminate()
            client.wait(timeout=10)
    report(failures, home)


def show_tab(frame, name, toggle):
    """Clicks the tab until its page's toggle shows."""
    found = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == name), 5)
    return found and click_until(found[0][1], lambda: shown_nodes(frame, "check box", lambda n: n == toggle), 3, 5)


def midi_ports_in_order():
    """The MIDI input ports JACK lists (the output list's entries), in its order."""
    out = subprocess.run(["jack_lsp", "-t"], capture_output=True, text=True).stdout.splitlines()
    return [name for name, kind in zip(out, out[1:] + [""]) if not name.startswith(" ") and "midi" in kind
            and name.endswith(":input")]


def open_list(frame):
    """The open option list's box (that of the rows it shows when it offers no list node), or None."""
    found = shown_nodes(frame, "list")
    if found:
        return found[0][1]
    rows = [b for _, b in shown_nodes(frame, "list item")]
    if not rows:
        return None
    top, bottom = min(b[1] for b in rows), max(b[1] + b[3] for b in rows)
    return (rows[0][0], top, rows[0][2], bottom - top)


def whole_row(frame, name):
    """The box of the open list's row `name` when it shows whole inside the list and the window,
    else None."""
    box, win = open_list(frame), window_geometry(TITLE)
    for node, row in shown_nodes(frame, "list item", lambda n: n == name):
        if box and row[1] >= max(box[1], win[1]) and row[1] + row[3] <= min(box[1] + box[3], win[1] + win[3]):
            return row
    return None


def press_release(point):
    drag([point])


def open_output_list(frame, shown, failures, when):
    """A press and release on the output box, shown as the label `shown` (the first from the top):
    the open list's box, or None (a failure)."""
    faces = wait_for(lambda: sorted(shown_nodes(frame, "label", lambda n: n == shown), key=lambda nb: nb[1][1]), 5)
    if not faces:
        failures.append("%s: the Midi tab's output shows no %r" % (when, shown))
        return None
    for _ in range(3):
        press_release(centre(faces[0][1]))
        box = wait_for(lambda: open_list(frame) if shown_nodes(frame, "list item") else None, 3)
        if box:
            return box
    failures.append("%s: a click on the output box opens no list" % when)
    return None


def inside_window(box, failures, when):
    win = window_geometry(TITLE)
    print("%s: list %r in the window %r" % (when, box, win))
    if box[1] < win[1] or box[1] + box[3] > win[1] + win[3] or box[3] < 60:
        failures.append("%s: the list %r is not inside the window %r" % (when, box, win))


def applied_output(p):
    with open(os.path.join(p.config, "settings.json"), encoding="utf-8") as f:
        return (json.load(f).get("midi_settings") or {}).get("midi_output_device")


def pick_midi_output(frame, p, artefacts, failures):
    """At 640 x 520, with the real pointer: the wheel brings the output list's last port into view
    and a press and release picks it, Apply stores it; opened again the list shows it, drags bring
    back the first (jack_midi_dump's), which is picked."""
    resize(TITLE, 640, 520)
    if not show_tab(frame, "Midi", "Enable MIDI"):
        failures.append("the Midi tab shows no \"Enable MIDI\" toggle")
        return
    ports = midi_ports_in_order()
    print("JACK MIDI inputs: %r" % ports)
    if len(ports) != 24 or ports[0] != DUMP_PORT:
        failures.append("JACK lists %r, not %s and 23 more" % (ports, DUMP_PORT))
        return
    first, last = ports[0], ports[-1]

    box = open_output_list(frame, "Not set", failures, "first opening")
    if not box:
        return
    time.sleep(0.3)
    screenshot(TITLE, os.path.join(artefacts, "settings_midi_port_list.png"))
    inside_window(box, failures, "first opening")
    xdotool("mousemove", *centre(box))
    for _ in range(30):
        if whole_row(frame, last):
            break
        xdotool("click", 5)
        time.sleep(0.15)
    row = wait_for(lambda: whole_row(frame, last), 2)
    if not row:
        failures.append("wheel steps down bring no whole %s row into the list; rows: %r" % (
            last, [n.name for n, _ in shown_nodes(frame, "list item")]))
        return
    screenshot(TITLE, os.path.join(artefacts, "settings_midi_port_list_end.png"))
    press_release(centre(row))
    if not wait_for(lambda: not shown_nodes(frame, "list item") and one(frame, "label", last, 1), 5):
        failures.append("the output box does not show %s after a press and release on its row" % last)
        return
    apply = one(frame, "push button", "Apply")
    if not apply:
        failures.append("no Apply button at 640 x 520")
        return
    press_release(centre(apply))
    if not wait_for(lambda: applied_output(p) == last, 5):
        failures.append("settings.json names %r as the MIDI output after Apply, not %s" % (applied_output(p), last))

    box = open_output_list(frame, last, failures, "second opening")
    if not box:
        return
    inside_window(box, failures, "second opening")
    if not wait_for(lambda: whole_row(frame, last), 2):
        failures.append("the list opens without its chosen %s in view" % last)
    for _ in range(8):
        if whole_row(frame, first):
            break
        slide((box[0] + box[2] // 3, box[1] + 20), (box[0] + box[2] // 3, box[1] + box[3] - 20), steps=6)
        time.sleep(0.5)
    row = wait_for(lambda: whole_row(frame, first), 2)
    if not row or not one(frame, "label", last, 1):
        failures.append("drags bring no whole %s row into the list (or picked a row); rows: %r" % (
            first, [n.name for n, _ in shown_nodes(frame, "list item")]))
        return
    press_release(centre(row))
    if not wait_for(lambda: not shown_nodes(frame, "list item") and one(frame, "label", first, 1), 5):
        failures.append("the output box does not show %s after a press and release on its row" % first)
    switch_on(frame, ("Enable MIDI", "Enable MIDI Clock"), failures)
    screenshot(TITLE, os.path.join(artefacts, "settings_midi_edited.png"))


def heard(path, pattern, since=0):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            f.seek(since)
            return re.search(pattern, f.read(), re.M)
    except OSError:
        return None


def deck2_outputs(p, peer, failures):
    """While deck 2 plays (and is live): its beats on the OSC send port, its tempo on the MA3 port
    and the MIDI clock at jack_midi_dump."""
    dumps = {port: os.path.join(p.home, "oscdump_%d.txt" % port) for port in (SEND_PORT, MA3_PORT)}
    listeners = [subprocess.Popen(["oscdump", "-L", str(port)], stdout=open(path, "w"), stderr=subprocess.DEVNULL)
                 for port, path in dumps.items()]
    midi = os.path.join(p.home, "midi_dump.txt")
    before = os.path.getsize(midi)
    sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT), "deck two",
                               "60", str(BPM), "2"], stdout=subprocess.DEVNULL)
    try:
        # oscdump starts each line with the message's time tag.
        beat = wait_for(lambda: heard(dumps[SEND_PORT], r"^\S+ /nembra/beat ff \S+ %d\.0+$" % BPM), 15)
        ma3 = wait_for(lambda: heard(dumps[MA3_PORT], r"^\S+ /gma3/cmd s \"Master 3\.1 at BPM %d\.00\"$" % BPM), 10)
        clock = wait_for(lambda: heard(midi, r":\s+f8\b", before), 10)
    finally:
        sender.kill()
        sender.wait()
        for listener in listeners:
            listener.terminate()
            listener.wait(timeout=10)
    for port, path in dumps.items():
        with open(path, encoding="utf-8", errors="replace") as f:
            print("oscdump %d:\n%s" % (port, "".join(f.readlines()[:4])))
    with open(midi, encoding="utf-8", errors="replace") as f:
        print("jack_midi_dump:\n%s" % "".join(f.readlines()[:4]))
    if not beat:
        failures.append("no /nembra/beat with BPM %d on the send port %d" % (BPM, SEND_PORT))
    if not ma3:
        failures.append("no /gma3/cmd \"Master 3.1 at BPM %d.00\" on the MA3 port %d" % (BPM, MA3_PORT))
    if not clock:
        failures.append("jack_midi_dump gets no 0xF8 while deck 2 plays")


def run(name, p, peer, artefacts, failures):
    main = main_on_bus(name, failures)
    if main is None:
        return
    settings_path = os.path.join(p.config, "settings.json")

    # 1. "," opens Settings; the OSC tab shows its page.
    open_from_main(main, OPEN)
    at = wait_for(lambda: shown(TITLE), 10)
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if not at or frame is None:
        failures.append("\",\" does not show the Settings window")
        return
    midi = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "Midi"), 10)
    if midi:
        click_centre(midi[0][1])
        if not one(frame, "check box", "Enable MIDI", 15) or not one(frame, "label", "Midi Output Device"):
            failures.append("the Midi tab shows no \"Enable MIDI\" toggle or port caption")
        time.sleep(0.5)
        screenshot(TITLE, os.path.join(artefacts, "settings_midi_opened.png"))
    else:
        failures.append("no \"Midi\" tab on the bus")
    tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "OSC"), 10)
    if not tab:
        failures.append("no \"OSC\" tab on the bus")
        return
    click_centre(tab[0][1])
    if not one(frame, "check box", "Enable OSC", 15):
        failures.append("no \"Enable OSC\" toggle after the OSC click")
        return
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_osc_opened.png"))
    resize(TITLE, 600, 400)
    screenshot(TITLE, os.path.join(artefacts, "settings_osc_600x400.png"))

    # 2. The MIDI output picked at 640 x 520, then tall enough to reach every row: pick, type,
    # switch on, Apply, close.
    pick_midi_output(frame, p, artefacts, failures)
    resize(TITLE, 700, 1150)
    if not show_tab(frame, "OSC", "Enable OSC"):
        failures.append("no \"Enable OSC\" toggle after the second OSC click")
        return
    stored = one(frame, "label", "10.77.0.1 (not found)", 2) or wait_for(
        lambda: [b for n, b in shown_nodes(frame, "label", lambda n: (n or "").startswith("10.77.0.1"))], 5)
    if not stored:
        failures.append("the listen address does not show the stored 10.77.0.1; labels: %r"
                        % [n.name for n, _ in shown_nodes(frame, "label")])
        return
    click_centre(stored if isinstance(stored, tuple) else stored[0])
    time.sleep(0.5)
    rows = wait_for(lambda: sorted(shown_nodes(frame, "label", lambda n: (n or "").startswith("127.0.0.1")),
                                   key=lambda nb: nb[1][1]), 5)
    if not rows:
        failures.append("the interface list offers no 127.0.0.1")
        return
    click_centre(rows[-1][1])
    time.sleep(0.5)
    type_into(frame, "OSC Listen Port", str(LISTEN_PORT), failures)
    type_into(frame, "OSC Send Address", "127.0.0.1", failures)
    type_into(frame, "OSC Send Port", str(SEND_PORT), failures)
    type_into(frame, "MA3 Send Address", "127.0.0.1", failures)
    type_into(frame, "MA3 Send Port", str(MA3_PORT), failures)
    switch_on(frame, ("Enable OSC", "Enable MA3 OSC"), failures)
    screenshot(TITLE, os.path.join(artefacts, "settings_osc_edited.png"))
    apply = one(frame, "push button", "Apply")
    if not apply:
        failures.append("no Apply button")
        return
    click_centre(apply)
    time.sleep(1.0)
    before = os.stat(settings_path).st_mtime_ns
    if not wm_delete(TITLE):
        failures.append("the Settings window takes no WM_DELETE_WINDOW")
    elif not wait_for(lambda: hidden(TITLE), 10):
        failures.append("the Settings window stays shown after WM_DELETE_WINDOW: %r" % (window_geometry(TITLE),))
    wait_for(lambda: os.stat(settings_path).st_mtime_ns != before, 5)
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in ("osc_enabled", "osc_receiver_ip", "osc_receiver_port", "osc_sender_ip",
                                      "osc_sender_port", "ma3_enabled", "ma3_sender_address", "ma3_sender_port",
                                      "midi_enabled", "midi_clock_enabled")}
    got["midi_output_device"] = (saved.get("midi_settings") or {}).get("midi_output_device")
    print("settings.json: %r" % got)
    want = {"osc_enabled": True, "osc_receiver_ip": "127.0.0.1", "osc_receiver_port": LISTEN_PORT,
            "osc_sender_ip": "127.0.0.1", "osc_sender_port": SEND_PORT, "ma3_enabled": True,
            "ma3_sender_address": "127.0.0.1", "ma3_sender_port": MA3_PORT, "midi_enabled": True,
            "midi_clock_enabled": True, "midi_output_device": DUMP_PORT}
    if got != want:
        failures.append("settings.json holds %r, not %r" % (got, want))

    # 3. The applied listen port takes OSC: deck 2 becomes the live deck.
    time.sleep(1.0)
    subprocess.run(["oscsend", "127.0.0.1", str(LISTEN_PORT), "/deck/select", "f", "2"], check=True)
    green = wait_for(lambda: badge_pixels(screenshot("Nembra Viewer Pro", os.path.join(artefacts,
                                                                                      "settings_osc_deck2.png"))), 10)
    if not green:
        failures.append("/deck/select 2 on the applied port turns no badge green")

    # 4 and 5. Deck 2, now live, plays: its beat and tempo go out over OSC and MIDI.
    deck2_outputs(p, peer, failures)


if __name__ == "__main__":
    main()
