#!/usr/bin/python3
"""The Control window of the built program, used from outside under Xvfb in a private network
namespace, while an independent YRP sender (python3-msgpack) plays on deck 1 as player 1:
opened from the main window's "Control" tab at 600 x 300, "Deck 1" then
"Hot 3" pressed and let go on it (xdotool: press, move, release) send one datagram to the sender's
port 7000 that tshark sees on lo: 0x04 and the MessagePack array ["hotcue", 3, 1]
(python3-msgpack). A press before any deck is chosen sends nothing, and so do "Play/Pause" pressed
and let go off the pad and "Hot 3" pressed and let go on "Hot 4". The screenshot stays in the
artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 control_pad_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import os
import subprocess
import sys
import time

import msgpack

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click_centre, main_playing, new_session,  # noqa: E402
                                   open_from_main, report, screenshot, shown_nodes, start_with_deck1_playing, viewable,
                                   wait_for)
from pointer_gestures import centre, drag, slide  # noqa: E402

YRP_PORT = 3652
TITLE = "Control"
TRACK = "Night Drive"


def datagrams(pcap):
    """The UDP payloads to port 7000 in the capture, as bytes."""
    out = subprocess.run(["tshark", "-r", pcap, "-Y", "udp.dstport == 7000 && !icmp", "-d", "udp.port==7000,data",
                          "-T", "fields", "-e", "data.data"], capture_output=True, text=True).stdout
    return [bytes.fromhex(line.replace(":", "")) for line in out.split() if line]


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_control_pad_")
    failures = []
    pcap = os.path.join(home, "pad.pcap")
    tshark = subprocess.Popen(["tshark", "-i", "lo", "-f", "udp port 7000", "-w", pcap, "-q"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK)
    try:
        run(os.path.basename(program_path), artefacts, failures)
        time.sleep(1.5)
    finally:
        sender.kill()
        p.stop()
        tshark.terminate()
        tshark.wait(timeout=20)
    got = datagrams(pcap)
    print("datagrams to port 7000:", [d.hex() for d in got])
    # The port also takes the program's joins and waveform requests; commands begin with 0x04.
    decoded = [(d[0], msgpack.unpackb(d[1:], raw=False)) for d in got if d and d[0] == 0x04]
    print("decoded:", decoded)
    if decoded != [(0x04, ["hotcue", 3, 1])]:
        failures.append("port 7000 saw %r, not one 0x04 [\"hotcue\", 3, 1]" % (decoded,))
    report(failures, home)


def run(name, artefacts, failures):
    main = main_playing(name, TRACK, failures)
    if main is None:
        return
    open_from_main(main, ("tab", "Control"))
    at = viewable(TITLE)
    if not at or at[2:4] != (600, 300):
        failures.append("the Control window is at %r, not 600 x 300" % (at,))
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    buttons = wait_for(lambda: {n.name: b for n, b in shown_nodes(frame, "label")} if frame else None, 10) or {}
    if not all(t in buttons for t in ("Deck 1", "Deck 4", "Hot 3", "Hot 4", "Play/Pause")):
        failures.append("the Control window shows %r" % sorted(buttons))
        return
    # Before a deck is chosen a press goes nowhere.
    click_centre(buttons["Play/Pause"])
    time.sleep(0.5)
    click_centre(buttons["Deck 1"])
    time.sleep(0.3)
    # Let go off the button it was pressed on: nothing goes out, off the pad or on another button.
    slide(centre(buttons["Play/Pause"]), (at[0] + at[2] - 3, at[1] + at[3] - 3))
    slide(centre(buttons["Hot 3"]), centre(buttons["Hot 4"]))
    # Let go on it, after a move inside: the one command.
    x, y = centre(buttons["Hot 3"])
    drag([(x, y), (x + 4, y + 3)])
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "control_pad_deck1.png"))


if __name__ == "__main__":
    main()
