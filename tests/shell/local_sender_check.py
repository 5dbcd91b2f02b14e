#!/usr/bin/python3
"""The program never lists itself as a sender: in the built program under Xvfb in a private network
namespace, with the YRP listener on lo, a local sender (shared memory) plays deck 1,
whose waveform is not cached, so the program asks the local sender for it; once the request has gone
out, deck 1's source list, opened with the pointer, offers "Local" and no address of the program's
own (127.0.0.1 is lo's only address here), and the log names no sender at one.

  unshare -rn -- sh -c 'mount -t tmpfs tmpfs /dev/shm; ip link set lo up; dbus-run-session -- \
      xvfb-run -a -s "-screen 0 2560x1440x24" /usr/bin/python3 local_sender_check.py <NembraViewer3> \
      <local_sender> <artefacts>'
"""
import json
import os
import subprocess
import sys
import time
import traceback

from program_windows_check import MAIN, first_run, main_on_bus, new_session, press_key, report, screenshot, \
    shown_nodes, wait_for
from two_senders_check import pickers, press_move_release, snapshot
from pointer_gestures import centre

YRP_PORT = 3681
TITLE = "Local One"
OWN = ("127.0.0.1", "0.0.0.0")


def offered(main):
    """The rows of deck 1's source list, opened with the pointer and closed again with Escape."""
    found = wait_for(lambda: pickers(snapshot(main)), 10)
    if not found:
        return None
    for _ in range(3):
        press_move_release(centre(found[0][0][1]))
        rows = wait_for(lambda: [node.name for node, _ in shown_nodes(main, "list item")], 3)
        if rows:
            press_key(0xff1b)
            return rows
    return None


def main():
    program_path, sender_path, artefacts = sys.argv[1:4]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_local_sender_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, stacked_layout=True)
    state = p.state()
    state.update(sources=[0xFFFFFFFF, 0, 0, 0], deck_assignments=[1, 2, 3, 4], local_source=0xFFFFFFFF)
    state["open_windows"] = [dict(state["open_windows"][0], x=0, y=0, width=1260, height=1400)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    failures = []
    sender = None
    try:
        p.start()
        main_frame = main_on_bus(name, failures)
        if not main_frame:
            return
        sender = subprocess.Popen([sender_path, TITLE, "60"], stdout=subprocess.DEVNULL)
        shown = wait_for(lambda: shown_nodes(main_frame, "label", lambda n: n == TITLE), 15)
        if not shown:
            failures.append("deck 1 does not show the local sender's track %r" % TITLE)
        asked = wait_for(lambda: "for deck 1 from 127.0.0.1 (port 7000)" in p.log_text(), 10)
        if not asked:
            failures.append("no waveform request went to the local sender")
        # The request has gone; what the listener would hear of it has had time to arrive.
        time.sleep(3)
        rows = offered(main_frame)
        print("deck 1's source list offers %r" % rows)
        if rows is None:
            failures.append("deck 1's source list does not open")
        else:
            if "Local" not in rows:
                failures.append("deck 1's source list offers %r, without Local" % rows)
            own = [r for r in rows if r in OWN]
            if own:
                failures.append("deck 1's source list offers the program's own address %r: %r" % (own, rows))
        screenshot(MAIN, os.path.join(artefacts, "local_sender_main.png"))
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        if sender:
            sender.kill()
            sender.wait()
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
