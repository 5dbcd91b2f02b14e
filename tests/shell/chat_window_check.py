#!/usr/bin/python3
"""The Chat and Feedback windows of the built program, used from outside under Xvfb in a private
network namespace with a veth address and a chat key in settings.json:
1. More > "Chat" opens the chat; a message sealed by another copy of the program on the LAN
   (lan_peer.py) sent to the group 239.0.0.1 shows in it (accessibility bus);
2. a name typed with Return, the first palette colour and a message typed; "Send" pressed and let
   go off it (xdotool: press, moves, release) leaves the message in its input; sent with Return, the
   listening lan_peer decrypts it with that name and colour; chat_log.csv holds both messages
   (python's csv); a screenshot stays in the artefacts folder;
3. "?" opens the feedback form: an email without "@" keeps the form and writes nothing; a valid
   submission lands in feedback.json (no feedback address set) and the window unmaps about 2 s
   later (xwininfo); "Launch Support Client" runs the xdg-open found first on PATH (a fake one
   here) with NEMBRA_SUPPORT_URL;
4. after the quit, state.json holds the name and "#FF6B6B".

  unshare -n -- sh -c 'ip link set lo up; ...veth 10.77.0.1/24...; dbus-run-session -- \
      xvfb-run -a -s "-screen 0 2560x1440x24" /usr/bin/python3 chat_window_check.py \
      <NembraViewer3> <lan_peer.py> <artefacts>'
"""
import csv
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

import msgpack

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, Program, accessible_frame, click_centre, first_run,  # noqa: E402
                                   open_from_main, press_key, report, screenshot, shown_nodes, wait_for,
                                   window_geometry)
from pointer_gestures import centre, slide  # noqa: E402

KEY = "0123456789abcdef0123456789abcdef"
IFACE = "10.77.0.1"
SUPPORT_URL = "https://support.example.test/start"
# The program listens on its own port of the group; its chat goes to 3650, where lan_peer listens.
PROGRAM_PORT = 3651
BOOTH = ("Booth", "hello from the booth")
OURS = ("Ana DJ", "hi from the program")


def envelope(payload):
    """The YRP data packet of kind 5 around a sealed chat line."""
    return bytes([5]) + msgpack.packb({"Type": "chat", "Hash": [0] * 32, "Total": len(payload), "Order": 0,
                                       "TotalPackets": 1, "Data": payload}, use_bin_type=True)


def send_to_group(datagram):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(IFACE))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    s.sendto(datagram, ("239.0.0.1", PROGRAM_PORT))
    s.close()


def type_text(text):
    for c in text:
        press_key(ord(c))


def texts(frame):
    """The frame's editable texts, top first, with their extents."""
    return sorted(shown_nodes(frame, "text"), key=lambda nb: (nb[1][1], nb[1][0]))


def text_of(node):
    return node.queryText().getText(0, -1)


def chat_log_rows(config):
    try:
        with open(os.path.join(config, "chat_log.csv"), newline="", encoding="utf-8") as f:
            return [tuple(r) for r in csv.reader(f)]
    except OSError:
        return []


def feedback_lines(config):
    try:
        with open(os.path.join(config, "feedback.json"), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def check_chat(name, p, lan_peer, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("the main window is not on the accessibility bus")
        return
    open_from_main(main, ("more", 0))
    if not wait_for(lambda: (window_geometry("Chat") or (0,) * 5)[4] == "IsViewable", 10):
        failures.append("More > Chat shows no Chat window")
        return
    frame = wait_for(lambda: accessible_frame(name, "Chat"), 10)

    # 1. Another copy of the program writes to the group.
    sealed = subprocess.run(["/usr/bin/python3", lan_peer, "--seal", KEY, BOOTH[0], BOOTH[1], str(int(time.time()))],
                            check=True, capture_output=True, text=True).stdout.strip()
    booth_row = None
    for _ in range(5):
        send_to_group(envelope(bytes.fromhex(sealed)))
        booth_row = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == BOOTH[0] + ": "), 3)
        if booth_row:
            break
    messages = [text_of(n) for n, _ in texts(frame)]
    print("rows' texts in Chat:", messages)
    if not booth_row or BOOTH[1] not in messages:
        failures.append("the group's message is not in the Chat window: %r" % messages)

    # 2. Name, colour and a message of our own, while another copy listens.
    listener = subprocess.Popen(["/usr/bin/python3", lan_peer, IFACE, KEY, "12"], stdout=subprocess.PIPE, text=True)
    if listener.stdout.readline().strip() != "ready":
        failures.append("lan_peer did not start listening")
    fields = texts(frame)
    name_field, input_field = fields[-2], fields[-1]
    click_centre(name_field[1])
    time.sleep(0.3)
    type_text(OURS[0])
    press_key(0xff0d)
    swatch = [nb for nb in shown_nodes(frame, "label", lambda n: n == "A")]
    if not swatch:
        failures.append("no \"A\" swatch in the Chat window")
    else:
        click_centre(swatch[0][1])
        # The popup's "A" cell opens above the swatch; the first colour is the next cell.
        cell = wait_for(lambda: [b for _, b in shown_nodes(frame, "label", lambda n: n == "A")
                                 if b[1] < swatch[0][1][1] - 10], 5)
        if not cell:
            failures.append("the swatch opens no colour popup")
        else:
            b = cell[0]
            click_centre((b[0] + 30, b[1], b[2], b[3]))
            time.sleep(0.3)
            press_key(0xff1b)  # Escape
    click_centre(input_field[1])
    time.sleep(0.3)
    type_text(OURS[1])
    send = shown_nodes(frame, "label", lambda n: n == "Send")
    if not send:
        failures.append("no \"Send\" button in the Chat window")
    else:
        slide(centre(send[0][1]), centre(input_field[1]))
        if text_of(input_field[0]) != OURS[1]:
            failures.append("\"Send\" let go off it sent: the input holds %r" % text_of(input_field[0]))
    press_key(0xff0d)
    time.sleep(0.5)
    if text_of(input_field[0]):
        failures.append("the message input holds %r after Return" % text_of(input_field[0]))
    ours = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == OURS[0] + ": "), 5)
    time.sleep(0.5)
    screenshot("Chat", os.path.join(artefacts, "chat_window.png"))
    listener.wait(timeout=30)
    heard = [line for line in listener.stdout.read().splitlines() if OURS[1] in line]
    print("lan_peer heard:", heard)
    want = '"color": "#FF6B6B", "message": "%s", "sender": "%s"' % (OURS[1], OURS[0])
    if not ours or not any(want in line for line in heard):
        failures.append("our message did not reach the LAN as %r: %r" % (want, heard))
    rows = chat_log_rows(p.config)
    print("chat_log.csv:", rows)
    for sender, message in (BOOTH, OURS):
        if not any(r[1:] == (sender, message) for r in rows[1:]):
            failures.append("chat_log.csv has no row %r" % ((sender, message),))


def check_feedback(name, p, support_log, artefacts, failures):
    main = accessible_frame(name, MAIN)
    open_from_main(main, ("button", "?"))
    if not wait_for(lambda: (window_geometry("Feedback") or (0,) * 5)[4] == "IsViewable", 10):
        failures.append("\"?\" shows no Feedback window")
        return
    frame = wait_for(lambda: accessible_frame(name, "Feedback"), 10)
    fields = texts(frame)
    if len(fields) != 2:
        failures.append("the feedback form has %d text inputs" % len(fields))
        return
    message, email = fields
    click_centre(message[1])
    time.sleep(0.3)
    type_text("great show")
    click_centre(email[1])
    time.sleep(0.3)
    type_text("dj.example.org")
    submit = shown_nodes(frame, "label", lambda n: n == "Submit")
    click_centre(submit[0][1])
    time.sleep(2.5)
    geometry = window_geometry("Feedback")
    if feedback_lines(p.config) or not geometry or geometry[4] != "IsViewable" or text_of(message[0]) != "great show":
        failures.append("an email without @: feedback.json %r, window %r, message %r" % (
            feedback_lines(p.config), geometry, text_of(message[0])))
    if not shown_nodes(frame, "label", lambda n: n == "The email needs an @."):
        failures.append("the form does not say why it kept the submission")
    screenshot("Feedback", os.path.join(artefacts, "feedback_kept.png"))

    # The email typed anew, with its "@".
    click_centre(email[1])
    time.sleep(0.3)
    press_key(0xff57)  # End
    for _ in range(len("dj.example.org")):
        press_key(0xff08)
    type_text("dj@example.org")
    # The accessibility tree takes the typed text a moment later on a busy machine.
    if not wait_for(lambda: text_of(email[0]) == "dj@example.org", 5):
        failures.append("the email field holds %r" % text_of(email[0]))
    click_centre(submit[0][1])
    clicked = time.time()
    lines = wait_for(lambda: feedback_lines(p.config), 10)
    print("feedback.json:", lines)
    if not lines or lines[-1].get("message") != "great show" or lines[-1].get("email") != "dj@example.org":
        failures.append("feedback.json holds %r" % lines)
    time.sleep(max(0.0, clicked + 1.0 - time.time()))
    if (window_geometry("Feedback") or (0,) * 5)[4] != "IsViewable":
        failures.append("the Feedback window went before 2 s")
    unmapped = wait_for(lambda: (window_geometry("Feedback") or (0,) * 5)[4] == "IsUnMapped", 5)
    print("Feedback unmapped %.1f s after Submit" % (time.time() - clicked))
    if not unmapped:
        failures.append("the Feedback window stays after a submission")

    # The support client: the opener on PATH gets the support page.
    open_from_main(main, ("button", "?"))
    if not wait_for(lambda: (window_geometry("Feedback") or (0,) * 5)[4] == "IsViewable", 10):
        failures.append("\"?\" does not open the Feedback window again")
        return
    support = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "Launch Support Client"), 5)
    if not support:
        failures.append("no \"Launch Support Client\" button")
        return
    click_centre(support[0][1])
    opened = wait_for(lambda: os.path.exists(support_log) and open(support_log).read().split(), 10)
    print("xdg-open got:", opened)
    if opened != [SUPPORT_URL]:
        failures.append("xdg-open got %r, not %r" % (opened, SUPPORT_URL))


def main():
    program_path, lan_peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_chat_")
    # A fake opener first on PATH: it only notes what it was asked to open.
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir)
    support_log = os.path.join(home, "xdg-open.txt")
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> %s\n" % support_log)
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    os.environ["PATH"] = bin_dir + os.pathsep + os.environ["PATH"]
    os.environ["NEMBRA_SUPPORT_URL"] = SUPPORT_URL
    os.environ.pop("NEMBRA_FEEDBACK_URL", None)

    p = Program(program_path, home)
    os.makedirs(p.config, exist_ok=True)
    first_run(p, ip=IFACE, port=PROGRAM_PORT, multicast=True, multicast_mode=1, encryption_key=KEY)
    failures = []
    name = os.path.basename(program_path)
    p.start()
    try:
        check_chat(name, p, lan_peer, artefacts, failures)
        check_feedback(name, p, support_log, artefacts, failures)
    finally:
        p.stop()
    state = p.state()
    print("state.json chat:", state.get("chat_username"), state.get("chat_color"))
    if (state.get("chat_username"), state.get("chat_color")) != (OURS[0], "#FF6B6B"):
        failures.append("state.json holds %r and %r" % (state.get("chat_username"), state.get("chat_color")))
    report(failures, home)


if __name__ == "__main__":
    main()
