#!/usr/bin/python3
"""The Settings window's OSC page in the built program, used from outside under Xvfb in a private
network namespace with a second interface 10.77.0.1 (a veth pair: this kernel has no dummy links):
1. "," opens "Settings"; the "Midi" tab shows its toggle and port captions; the accessibility bus
   lists the "OSC" tab; a click shows its page (screenshots at the opening size and at 600 x 400);
2. the listen address is picked (127.0.0.1 in place of the stored 10.77.0.1), the listen port
   typed, OSC and MA3 enabled and the MA3 target typed; Apply, then a close writes settings.json,
   read back by python's json;
3. `oscsend` /deck/select 2 to the typed port turns deck 2's badge green in a screenshot.
The screenshots stay in the artefacts folder.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cue_list_window_check import hidden, wm_delete  # noqa: E402
from program_windows_check import (MAIN, Program, accessible_frame, badge_pixels, click_centre, first_run,  # noqa: E402
                                   open_from_main, report, screenshot, shown_nodes, wait_for, window_geometry)

TITLE = "Settings"
OPEN = ("key", 0x2c)
LISTEN_PORT = 18791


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
    box = one(frame, "text", caption)
    if not box:
        failures.append("no %r field on the bus" % caption)
        return
    click_centre(box)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    time.sleep(0.3)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_settings_osc_")
    p = Program(program_path, home)
    first_run(p, osc_enabled=False, osc_receiver_ip="10.77.0.1", osc_receiver_port=9000, ma3_enabled=False)
    failures = []
    p.start()
    try:
        run(os.path.basename(program_path), p, artefacts, failures)
    finally:
        p.stop()
    report(failures, home)


def run(name, p, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("no main window on the accessibility bus")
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

    # 2. Tall enough to reach every row: pick, type, switch on, Apply, close.
    resize(TITLE, 700, 1150)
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
    type_into(frame, "MA3 Send Address", "127.0.0.1", failures)
    type_into(frame, "MA3 Send Port", "18792", failures)
    for caption in ("Enable OSC", "Enable MA3 OSC"):
        box = one(frame, "check box", caption)
        if box:
            click_centre(box)
            time.sleep(0.3)
        else:
            failures.append("no %r toggle" % caption)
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
    got = {k: saved.get(k) for k in ("osc_enabled", "osc_receiver_ip", "osc_receiver_port", "ma3_enabled",
                                      "ma3_sender_address", "ma3_sender_port")}
    print("settings.json: %r" % got)
    want = {"osc_enabled": True, "osc_receiver_ip": "127.0.0.1", "osc_receiver_port": LISTEN_PORT,
            "ma3_enabled": True, "ma3_sender_address": "127.0.0.1", "ma3_sender_port": 18792}
    if got != want:
        failures.append("settings.json holds %r, not %r" % (got, want))

    # 3. The applied listen port takes OSC: deck 2 becomes the live deck.
    time.sleep(1.0)
    subprocess.run(["oscsend", "127.0.0.1", str(LISTEN_PORT), "/deck/select", "f", "2"], check=True)
    green = wait_for(lambda: badge_pixels(screenshot("Nembra Viewer Pro", os.path.join(artefacts,
                                                                                      "settings_osc_deck2.png"))), 10)
    if not green:
        failures.append("/deck/select 2 on the applied port turns no badge green")


if __name__ == "__main__":
    main()
