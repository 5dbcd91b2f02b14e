#!/usr/bin/python3
"""OSC output while another program holds the OSC listen port, in the built program under Xvfb in a
private network namespace, as a show on the desk's machine runs it:
1. a socket holds 127.0.0.1:8000 (the desk) before the program starts with OSC on, listening there
   and sending to a UDP peer; a YRP sender plays the track deck 1 follows, deck 1 is made live with
   a press and release on its badge, and the cue's script message (sendOSC) reaches the peer;
2. Settings, "OSC" tab: the line under "Enable OSC" says the input is not running because the port
   is taken, and nothing on the page says the output is off; a send address that is no IP address,
   typed and applied, and the page says the output cannot send.
Screenshots of the main window and the OSC page in artefacts/.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 osc_output_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import os
import socket
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import late_source_pick_check as late  # noqa: E402
from first_show_hints_check import SETTINGS, open_osc_page, osc_session  # noqa: E402
from late_source_pick_check import OscPeer, Sender, deck1_source, make_live_and_fire, write_project  # noqa: E402
from pointer_gestures import centre, drag  # noqa: E402
from settings_midi_osc_check import one, type_into  # noqa: E402
from program_windows_check import MAIN, accessible_frame, report, screenshot, shown_nodes, wait_for, window_geometry  # noqa: E402,E501

DESK_PORT = 8000
OSC_OUT = 18791
CUE = ("Beta", 12.0, "/show/beta")
CANNOT_SEND = 'OSC output cannot send: the OSC send address "desk.local" is not an IP address'
INPUT_OFF = "Input not running: could not bind OSC listener to 127.0.0.1:%d (Address already in use)" % DESK_PORT


def labels(frame, pick):
    return shown_nodes(frame, "label", lambda n: pick(n or ""))


def check_osc_page(name, main, artefacts, failures):
    """Step 2: the OSC page names only the input as off."""
    frame = open_osc_page(name, main, failures)
    if not frame:
        return
    fault = wait_for(lambda: labels(frame, lambda n: n.startswith(INPUT_OFF)), 10)
    time.sleep(0.4)
    screenshot(SETTINGS, os.path.join(artefacts, "osc_output_page.png"))
    if not fault:
        failures.append("the OSC page does not show %r; labels: %r" % (
            INPUT_OFF, [n.name for n, _ in shown_nodes(frame, "label")]))
    output_off = labels(frame, lambda n: "output" in n.lower() and ("off" in n.lower() or "cannot" in n.lower()))
    output_off += labels(frame, lambda n: n.startswith("Not running"))
    if output_off:
        failures.append("the OSC page says the output is off: %r" % [n.name for n, _ in output_off])
    # A send address that is no IP address, applied: the page says the output cannot send, under the
    # send port (the window made tall enough to show it).
    subprocess.run(["xdotool", "search", "--name", SETTINGS, "windowsize", "640", "1000"], check=False)
    time.sleep(0.5)
    type_into(frame, "OSC Send Address", "desk.local", failures)
    apply = one(frame, "push button", "Apply")
    if not apply:
        failures.append("no Apply button")
        return
    drag([centre(apply)], pause=0.05)
    said = wait_for(lambda: labels(frame, lambda n: n.startswith(CANNOT_SEND)), 10)
    time.sleep(0.4)
    screenshot(SETTINGS, os.path.join(artefacts, "osc_output_cannot_send.png"))
    if not said:
        failures.append("with the send address \"desk.local\" applied the OSC page does not show %r" % CANNOT_SEND)


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    name = os.path.basename(program_path)
    p, home = osc_session(program_path, artefacts, "nv_osc_output_", DESK_PORT, osc_sender_ip="127.0.0.1",
                          osc_sender_port=OSC_OUT)
    write_project(os.path.join(p.config, "project.ods"), [CUE])
    desk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    desk.bind(("127.0.0.1", DESK_PORT))
    osc = OscPeer(OSC_OUT)
    sender = None
    failures = []
    try:
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main_frame or not window_geometry(MAIN):
            failures.append("no main window on the accessibility bus")
            return
        sender = Sender(peer, 60)
        source = wait_for(lambda: deck1_source(main_frame), 10)
        if not source:
            failures.append("no source list of deck 1 in the main window")
            return
        if not wait_for(lambda: late.title_shown(main_frame), 5):
            failures.append("deck 1 does not show %r from its sender" % late.TITLE)
        make_live_and_fire("port_taken", "osc_output", source, sender, osc, CUE, artefacts, failures)
        check_osc_page(name, main_frame, artefacts, failures)
    except Exception:  # noqa: BLE001 - reported as a failure with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        if sender:
            sender.stop()
        osc.close()
        desk.close()
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
