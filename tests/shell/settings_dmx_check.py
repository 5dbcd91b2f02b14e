#!/usr/bin/python3
"""The Settings window's DMX page in the built program, used from outside under Xvfb in a private
network namespace with a second interface 10.77.0.1 (a veth pair: this kernel has no dummy links),
while an independent YRP sender (python3-msgpack) plays deck 1:
1. with `artnet_control_subnet` 20 in settings.json, "," then the "DMX" tab: Subnet shows "20" with
   the Art-Net warning, and Apply stores 15 (screenshot at scale 1.0);
2. "Enable Artnet Control" on, the 127.0.0.1 entry picked in its interface list, Subnet 0,
   Universe 1, Channel 5 typed, Apply: python's json reads them in settings.json;
3. an ArtDmx to 127.0.0.1:6454 with SubUni 0x02 and slot 5 = 3 makes no deck live; with SubUni
   0x01 deck 3's badge turns green in the main window;
4. "Enable SACN Control" on, Universe 7 typed, Channel 10 set through the accessibility bus with no
   key (EditableText's set-text), Apply: settings.json holds both, and an E1.31 packet to
   239.255.0.7 with slot 10 = 2 makes deck 2 live;
5. "Enable Artnet Timecode Output" on and bound to 10.77.0.1, Apply: with deck 1 live and on air,
   tshark's Art-Net dissector sees ArtTimeCode from 10.77.0.1 on that interface;
6. "600" typed in Channel shows "511" and the Art-Net warning;
7. at 600 x 400 the window's scale is 0.7: the headers shrink to 0.7 of their height.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; ip link add nvdmx type veth peer name nvdmxp; \
      ip addr add 10.77.0.1/24 dev nvdmx; ip link set nvdmx up; ip link set nvdmxp up; \
      dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 settings_dmx_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (LIVE_BADGE, MAIN, accessible_frame, click_centre, deck_timecodes,  # noqa: E402
                                   field_text, main_playing, new_session, open_from_main, report, screenshot,
                                   shown_nodes, start_with_deck1_playing, type_text, wait_for, window_geometry)

TITLE = "Settings"
OPEN = ("key", 0x2c)
YRP_PORT = 3654
OSC_PORT = 18795
TRACK = "Night Drive"
INTERFACE = "nvdmx"
SECOND_ADDRESS = "10.77.0.1"
ARTNET_WARNING = "Subnet and Universe are 0\u201315; Channel is 0\u2013511, counted from 0."


def art_dmx(sub_uni, slots):
    data = bytes(slots)
    return b"Art-Net\x00" + bytes([0x00, 0x50, 0, 14, 0, 0, sub_uni, 0, len(data) >> 8, len(data) & 0xFF]) + data


def send_art_dmx(sub_uni, deck):
    slots = [0] * 512
    slots[5] = deck
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(5):
            s.sendto(art_dmx(sub_uni, slots), ("127.0.0.1", 6454))
            time.sleep(0.05)


def e131(universe, slots, sequence):
    """An E1.31 data packet: root, framing and DMP layers, each length running to the end."""
    data = bytes([0]) + bytes(slots)  # START code 0, then the slots
    total = 126 + len(slots)

    def flags_length(offset):
        return struct.pack(">H", 0x7000 | (total - offset))

    root = struct.pack(">HH", 0x0010, 0) + b"ASC-E1.17\x00\x00\x00" + flags_length(16) + struct.pack(">I", 4) + \
        bytes(range(1, 17))
    framing = flags_length(38) + struct.pack(">I", 2) + b"dmx check".ljust(64, b"\x00") + \
        struct.pack(">BHBBH", 100, 0, sequence, 0, universe)
    dmp = flags_length(115) + struct.pack(">BBHHH", 2, 0xA1, 0, 1, len(data)) + data
    return root + framing + dmp


def send_e131(universe, channel, deck, via):
    """Slot `channel` = deck to the universe's group, out of the interface at `via` (and looped
    back to this host's members)."""
    slots = [0] * 512
    slots[channel] = deck
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(via))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        for sequence in range(5):
            s.sendto(e131(universe, slots, sequence), ("239.255.0.%d" % universe, 5568))
            time.sleep(0.05)


class ArtnetCapture:
    """tshark on an interface with the Art-Net dissector: source address and opcode of each
    packet to UDP 6454, one line a packet."""

    def __init__(self, interface):
        self.lines = []
        self.proc = subprocess.Popen(["tshark", "-l", "-n", "-i", interface, "-f", "udp port 6454", "-d",
                                      "udp.port==6454,artnet", "-T", "fields", "-E", "separator=|", "-e", "ip.src",
                                      "-e", "artnet.header.opcode"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started = threading.Event()

        def read_err():
            for line in self.proc.stderr:
                if "Capture started." in line:  # "Capturing on" comes before the capture
                    started.set()
            started.set()

        threading.Thread(target=read_err, daemon=True).start()
        threading.Thread(target=lambda: [self.lines.append(line.strip()) for line in self.proc.stdout],
                         daemon=True).start()
        started.wait(15)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


def number_fields(frame):
    """The page's five number fields, top row first, left to right."""
    return sorted(shown_nodes(frame, "text"), key=lambda nb: (nb[1][1], nb[1][0]))


def selectors(frame):
    """The three interface lists, top first: timecode output, Art-Net control, sACN control."""
    return sorted(shown_nodes(frame, "combo box"), key=lambda nb: nb[1][1])


def type_into(node_box, text, tries=3):
    type_text(node_box, text, tries=tries)
    time.sleep(0.3)


def resize(title, w, h):
    subprocess.run(["xdotool", "search", "--name", "^%s$" % title, "windowsize", "--sync", str(w), str(h)],
                   check=False, timeout=10)
    time.sleep(0.8)


def live_deck(main, image):
    """The deck whose number tile is green in a screenshot of the main window, or 0. The tiles
    carry no accessible text: a tile is the one left of its panel's timecode, on that row."""
    at = window_geometry(MAIN)
    green = [(i % image.width, i // image.width) for i, p in enumerate(image.getdata()) if p == LIVE_BADGE]
    if not at or not green:
        return 0
    gx = at[0] + sum(x for x, _ in green) / len(green)
    gy = at[1] + sum(y for _, y in green) / len(green)
    panels = [b for _, b in deck_timecodes(main)]
    right = [(b[0] - gx, deck) for deck, b in enumerate(panels, 1) if b[0] > gx and abs(b[1] - gy) < 150]
    return min(right)[1] if right else 0


def expect_live(main, artefacts, shot, want, what, failures):
    """After `what` was sent, deck `want` turns live in the main window."""
    found = {}

    def deck():
        found["deck"] = live_deck(main, screenshot(MAIN, os.path.join(artefacts, shot)))
        return found["deck"] == want
    wait_for(deck, 5)
    print("live deck after %s: %r" % (what, found.get("deck")))
    if found.get("deck") != want:
        failures.append("%s made deck %r live, not %d" % (what, found.get("deck"), want))


def toggle(frame, caption, failures):
    box = wait_for(lambda: shown_nodes(frame, "check box", lambda n: n == caption), 5)
    if not box:
        failures.append("no %r switch on the bus" % caption)
        return False
    click_centre(box[0][1])
    time.sleep(0.3)
    return True


def pick(frame, which, prefix, failures):
    """Opens interface list `which` (0 timecode output, 1 Art-Net control, 2 sACN control) and
    clicks its entry that begins with prefix; returns what the closed list shows then."""
    lists = selectors(frame)
    if len(lists) != 3:
        failures.append("the bus lists %d interface lists, not 3" % len(lists))
        return None
    node, box = lists[which]
    click_centre(box)
    rows = wait_for(lambda: shown_nodes(frame, "list item", lambda n: (n or "").startswith(prefix)), 5)
    if not rows:
        failures.append("interface list %d offers no %s entry; it offers %r" % (
            which, prefix, [n.name for n, _ in shown_nodes(frame, "list item")]))
        return None
    click_centre(rows[0][1])
    wait_for(lambda: not shown_nodes(frame, "list item"), 5)
    wait_for(lambda: node.name.startswith(prefix), 3)
    return node.name


def apply_and_read(frame, settings_path, failures, keys):
    apply = shown_nodes(frame, "push button", lambda n: n == "Apply")
    if not apply:
        failures.append("no Apply button on the bus")
        return {}
    written_before = os.stat(settings_path).st_mtime_ns
    click_centre(apply[0][1])
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("Apply does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    got = {k: saved.get(k) for k in keys}
    print("settings.json after Apply:", got)
    return got


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_settings_dmx_")
    failures = []
    capture = None
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, artnet_control_subnet=20, artnet_bind_address="",
                                      artnet_listen_address="", sacn_listen_address="", osc_enabled=True,
                                      osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
    try:
        capture = ArtnetCapture(INTERFACE)
        run(os.path.basename(program_path), p, capture, artefacts, failures)
    finally:
        sender.kill()
        p.stop()
        if capture:
            capture.stop()
    report(failures, home)


def run(name, p, capture, artefacts, failures):
    main = main_playing(name, TRACK, failures)
    if main is None:
        return
    settings_path = os.path.join(p.config, "settings.json")

    # 1. The DMX page, tall enough for every row at scale 1.0 (700 wide).
    open_from_main(main, OPEN)
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10) if at else None
    if not frame:
        failures.append("\",\" does not show the Settings window")
        return
    resize(TITLE, 700, 1100)
    tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "DMX"), 10)
    if not tab:
        failures.append("no \"DMX\" tab on the bus")
        return
    click_centre(tab[0][1])
    if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "SACN Control"), 5):
        screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_missing.png"))
        failures.append("no \"SACN Control\" header after the DMX click; labels %r"
                        % [n.name for n, _ in shown_nodes(frame, "label")])
        return
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_1.0.png"))
    headers_at_1 = [b[3] for _, b in shown_nodes(frame, "label", lambda n: n == "Artnet")]
    shown = [n.name for n, _ in selectors(frame)]
    if shown != ["Not set", "All interfaces", "All interfaces"]:
        failures.append("with no addresses stored the interface lists show %r" % shown)
    fields = number_fields(frame)
    if len(fields) != 5:
        failures.append("the bus lists %d number fields, not 5" % len(fields))
        return
    if field_text(fields[0][0]) != "20" or not shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING):
        failures.append("a stored Subnet 20 shows %r, warning %r" % (field_text(fields[0][0]),
                        bool(shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING))))
    stored = apply_and_read(frame, settings_path, failures, ["artnet_control_subnet"])
    if stored.get("artnet_control_subnet") != 15:
        failures.append("a stored Subnet 20 applies as %r, not 15" % stored)

    # 2. Art-Net control on, the loopback entry picked, 0 / 1 / 5, Apply.
    if not toggle(frame, "Enable Artnet Control", failures):
        return
    shown = pick(frame, 1, "127.0.0.1", failures)
    print("the Art-Net control list shows", shown)
    if shown is not None and not shown.startswith("127.0.0.1 "):
        failures.append("after the pick the Art-Net control list shows %r" % shown)
    for node_box, text in zip(fields[:3], ["0", "1", "5"]):
        type_into(node_box, text)
    typed = [field_text(n) for n, _ in fields[:3]]
    if typed != ["0", "1", "5"]:
        failures.append("the Art-Net fields hold %r after typing" % typed)
    got = apply_and_read(frame, settings_path, failures, ["artnet_control_enabled", "artnet_listen_address",
                                                          "artnet_control_subnet", "artnet_control_universe",
                                                          "artnet_control_channel"])
    if got != {"artnet_control_enabled": True, "artnet_listen_address": "127.0.0.1", "artnet_control_subnet": 0,
               "artnet_control_universe": 1, "artnet_control_channel": 5}:
        failures.append("settings.json holds %r after the Art-Net Apply" % got)
    if not wait_for(lambda: "Art-Net listener bound to 127.0.0.1" in p.log_text(), 5):
        failures.append("no \"Art-Net listener bound to 127.0.0.1\" in the log")
    time.sleep(0.5)

    # 3. The control input follows: another universe does nothing, the chosen one makes deck 3 live.
    send_art_dmx(0x02, 3)
    time.sleep(1.0)
    other = live_deck(main, screenshot(MAIN, os.path.join(artefacts, "settings_dmx_other_universe.png")))
    if other:
        failures.append("an ArtDmx of SubUni 0x02 made deck %d live" % other)
    send_art_dmx(0x01, 3)
    expect_live(main, artefacts, "settings_dmx_deck3_live.png", 3, "an ArtDmx of SubUni 0x01 with slot 5 = 3", failures)

    # 4. sACN control on, universe 7 typed, channel 10 set by an assistive tool, Apply; a packet to
    # 239.255.0.7 makes deck 2 live.
    if not toggle(frame, "Enable SACN Control", failures):
        return
    # The warning's line has gone since: the sACN rows moved up.
    fields = number_fields(frame)
    type_into(fields[3], "7")
    channel = fields[4][0]
    try:
        channel.queryEditableText().setTextContents("10")
    except NotImplementedError:
        failures.append("the sACN Channel field offers no EditableText on the bus")
    if not wait_for(lambda: field_text(channel) == "10", 3):
        failures.append("an assistive set-text of \"10\" leaves the sACN Channel at %r" % field_text(channel))
    got = apply_and_read(frame, settings_path, failures, ["sacn_control_enabled", "sacn_universe", "sacn_channel"])
    if got != {"sacn_control_enabled": True, "sacn_universe": 7, "sacn_channel": 10}:
        failures.append("settings.json holds %r after the sACN Apply" % got)
    if not wait_for(lambda: "sACN listening for universe 7 on all interfaces" in p.log_text(), 5):
        failures.append("no \"sACN listening for universe 7 on all interfaces\" in the log")
    time.sleep(0.5)
    send_e131(7, 10, 2, SECOND_ADDRESS)
    expect_live(main, artefacts, "settings_dmx_sacn_deck2_live.png", 2,
                "an E1.31 packet to 239.255.0.7 with slot 10 = 2", failures)

    # 5. Timecode output on the second interface: ArtTimeCode from 10.77.0.1 while deck 1 plays on air.
    if not toggle(frame, "Enable Artnet Timecode Output", failures):
        return
    shown = pick(frame, 0, SECOND_ADDRESS, failures)
    print("the timecode output list shows", shown)
    got = apply_and_read(frame, settings_path, failures, ["artnet_enabled", "artnet_bind_address"])
    if got != {"artnet_enabled": True, "artnet_bind_address": SECOND_ADDRESS}:
        failures.append("settings.json holds %r after the timecode Apply" % got)
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/select", "f", "1"], check=True)
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/live", "i", "1"], check=True)
    timecode = "%s|0x9700" % SECOND_ADDRESS
    if not wait_for(lambda: timecode in capture.lines, 10):
        failures.append("tshark saw no ArtTimeCode from %s on %s; it saw %r" % (SECOND_ADDRESS, INTERFACE,
                                                                               sorted(set(capture.lines))[:10]))
    print("Art-Net packets on %s: %d, ArtTimeCode from %s: %d" % (INTERFACE, len(capture.lines), SECOND_ADDRESS,
                                                                  capture.lines.count(timecode)))

    # 6. A channel above the top shows the top and the warning.
    type_into(fields[2], "600", tries=1)  # the field clamps it
    if not wait_for(lambda: field_text(fields[2][0]) == "511", 5):
        failures.append("\"600\" in Channel shows %r" % field_text(fields[2][0]))
    if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == ARTNET_WARNING), 5):
        failures.append("no Art-Net warning after \"600\"")
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_warning.png"))

    # 7. At its smallest the window's scale is 0.7 (min(600 / 700, 400 / 600), held at 0.7).
    resize(TITLE, 600, 400)
    screenshot(TITLE, os.path.join(artefacts, "settings_dmx_page_0.7.png"))
    headers = wait_for(lambda: [b[3] for _, b in shown_nodes(frame, "label", lambda n: n == "Artnet")], 5)
    print("the \"Artnet\" header's height at scale 1.0 and 0.7:", headers_at_1, headers)
    if not headers or not headers_at_1 or not 0.6 <= headers[0] / headers_at_1[0] <= 0.8:
        failures.append("the \"Artnet\" header is %r high at 600 x 400, %r at 700 x 1100" % (headers, headers_at_1))


if __name__ == "__main__":
    main()
