#!/usr/bin/python3
"""The Timecode B window of the built program, used from outside under Xvfb in a private network
namespace, while an independent YRP sender (python3-msgpack) plays deck 1: opened from the main
window's More menu at 640 x 260 with "Off" blue, a click on "1" through the accessibility bus turns
that button #3c82dc and the digits run (two screenshots a second apart differ); an OSC "/live 1"
(liblo's oscsend) turns them #8cd28c. The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 timecode_b_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click_centre, main_playing, new_session,  # noqa: E402
                                   open_from_main, report, screenshot, shown_nodes, start_with_deck1_playing, viewable,
                                   wait_for)

YRP_PORT = 3653
OSC_PORT = 18771
TITLE = "Timecode B"
TRACK = "Night Drive"
BLUE = (0x3c, 0x82, 0xdc)
GREEN = (0x8c, 0xd2, 0x8c)
GREY = (0xc8, 0xc8, 0xc8)


def count(image, box, colour):
    return sum(1 for p in image.crop(box).getdata() if p == colour)


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_timecode_b_")
    failures = []
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, osc_enabled=True, osc_receiver_ip="127.0.0.1",
                                      osc_receiver_port=OSC_PORT)
    try:
        run(os.path.basename(program_path), artefacts, failures)
    finally:
        sender.kill()
        p.stop()
    report(failures, home)


def run(name, artefacts, failures):
    main = main_playing(name, TRACK, failures)
    if main is None:
        return
    open_from_main(main, ("more", 3))
    at = viewable(TITLE)
    if not at or at[2:4] != (640, 260):
        failures.append("the Timecode B window is at %r, not 640 x 260" % (at,))
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    one = wait_for(lambda: [b for n, b in shown_nodes(frame, "label") if n.name == "1"] if frame else None, 10)
    off = [b for n, b in shown_nodes(frame, "label") if n.name == "Off"] if frame else None
    if not one or not off:
        failures.append("no \"1\" or \"Off\" button in the Timecode B window")
        return
    # The squares are 72 px, the texts centred in them: 30 px either side of a text's centre.
    square = lambda b: (b[0] + b[2] // 2 - 30 - at[0], b[1] + b[3] // 2 - 30 - at[1],  # noqa: E731
                        b[0] + b[2] // 2 + 30 - at[0], b[1] + b[3] // 2 + 30 - at[1])
    digits = (12, 12, 628, 154)
    image = screenshot(TITLE, os.path.join(artefacts, "timecode_b_opened.png"))
    if count(image, square(off[0]), BLUE) < 1000 or count(image, square(one[0]), BLUE):
        failures.append("at the start \"Off\" is not the blue one")
    click_centre(one[0])
    blue = wait_for(lambda: count(screenshot(TITLE, os.path.join(artefacts, "timecode_b_deck1.png")),
                                  square(one[0]), BLUE) > 1000, 5)
    if not blue:
        failures.append("\"1\" did not turn #3c82dc")
    a = screenshot(TITLE, os.path.join(artefacts, "timecode_b_deck1_a.png"))
    time.sleep(1.0)
    b = screenshot(TITLE, os.path.join(artefacts, "timecode_b_deck1_b.png"))
    if a.crop(digits).tobytes() == b.crop(digits).tobytes():
        failures.append("Timecode B's digits did not change while deck 1 played")
    print("grey digit pixels before /live:", count(b, digits, GREY))
    if count(b, digits, GREEN) or not count(b, digits, GREY):
        failures.append("off air the digits are not #c8c8c8")
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/live", "i", "1"], check=True)
    green = wait_for(lambda: count(screenshot(TITLE, os.path.join(artefacts, "timecode_b_live.png")), digits, GREEN),
                     5)
    print("green digit pixels after /live:", green)
    if not green:
        failures.append("after /live 1 the digits did not turn #8cd28c")


if __name__ == "__main__":
    main()
