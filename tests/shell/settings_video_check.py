#!/usr/bin/python3
"""The Settings window's Video page in the built program, used from outside under Xvfb in a private
network namespace, with the fake video-out helper and the fake NDI runtime:
1. "," then "Video": the opened device list holds the fake's card, the status reads "Off.";
2. "1080p", NDI on, rate 25, Apply: the NDI runtime gets 1920x1080 frames at 25000/1000;
3. the card chosen in 1 (its first 1080-line mode set with it), capture output on, Apply: the
   helper is started with them, the status reads "Playing out <mode>", settings.json holds them;
   Refresh asks the helper for its devices again;
4. a helper whose only back-end, "decklink", has no driver: the status names the missing driver;
5. a saved card the helper does not report: the device dropdown shows it "(not connected)";
6. a helper that sends 8,000 error messages a second, each of another text, while the Video page
   shows: over 5 s the UI thread is busy less than 20 % of the time and the program's memory grows
   by less than 20 MB; the status shows one of the texts, and SIGTERM ends the program within 3 s.
The screenshots stay in the artefacts folder.

  settings_video_check.py <NembraViewer3> <fake_video_out> <libfake_ndi.so> <artefacts>
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (Program, accessible_frame, click, click_centre, main_on_bus,  # noqa: E402
                                   open_from_main, press_key, report, screenshot, set_up, shown_nodes, type_text,
                                   wait_for)

TITLE = "Settings"
OPEN = ("key", 0x2c)
CARD = "Fake Card 1"
# The card's first 1080-line mode, which the card choice at 1080p sets.
MODE = "1080p60"
ARTEFACTS = "."


def label(frame, text, seconds=5):
    found = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == text), seconds)
    return found[0][1] if found else None


def status_text(frame, text, seconds=10, match=None):
    """A label of this text (or that `match` takes) anywhere on the page, also where the page
    scrolls it out of view."""
    match = match or (lambda name: name == text)

    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRoleName() == "label" and match(child.name):
                return True
            if walk(child):
                return True
        return False
    return wait_for(lambda: walk(frame), seconds)


def shot_of_the_foot(frame, name):
    """The window's screenshot with the page wheeled down to its foot, where the status is."""
    at = label(frame, "Output Resolution")
    if at:
        for _ in range(10):
            click(at[0] + at[2] // 2, at[1] + 200, 5)
        time.sleep(0.5)
    screenshot(TITLE, os.path.join(ARTEFACTS, name))


def lines(path, word):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line for line in f if word in line]
    except OSError:
        return []


class Visit:
    """One start of the program with the fakes, up to the Video page of its Settings window."""

    def __init__(self, program, helper, ndi, env=None, **settings):
        self.home = tempfile.mkdtemp(prefix="nv_video_")
        self.vo_log = os.path.join(self.home, "video_out.log")
        self.ndi_log = os.path.join(self.home, "ndi.log")
        os.environ.update(NEMBRA_VIDEO_OUT_HELPER=helper, FAKE_VIDEO_OUT_LOG=self.vo_log,
                          NEMBRA_NDI_LIBRARY=ndi, FAKE_NDI_LOG=self.ndi_log)
        os.environ.pop("FAKE_VIDEO_OUT_BACKENDS", None)
        os.environ.update(env or {})
        self.p = Program(program, self.home)
        set_up(self.p, **settings)
        self.name = os.path.basename(program)
        self.frame = None

    def open_video(self, failures):
        self.p.start()
        main = main_on_bus(self.name, failures, 60)
        if main is None:
            return False
        # The Settings window is on the bus while hidden too. A key or a click that a loaded
        # machine delivers before the window takes input is lost: each is sent again until it
        # shows its effect.
        self.frame = wait_for(lambda: accessible_frame(self.name, TITLE), 10)
        tab = None
        for _ in range(3):
            open_from_main(main, OPEN)
            tab = self.frame and wait_for(lambda: shown_nodes(self.frame, "page tab", lambda n: n == "Video"), 5)
            if tab:
                break
        if not tab:
            failures.append("no Settings window with a \"Video\" tab")
            return False
        for _ in range(3):
            click_centre(tab[0][1])
            if label(self.frame, "Output Resolution"):
                return True
        failures.append("the Video tab shows no \"Output Resolution\"")
        return False


def pick(frame, shown, entry, failures, when):
    """Opens the dropdown that shows `shown` and picks `entry` from its list."""
    box = label(frame, shown)
    if not box:
        failures.append("%s: no dropdown showing %r" % (when, shown))
        return False
    click_centre(box)
    rows = wait_for(lambda: [b for n, b in shown_nodes(frame, "label", lambda n: n == entry) if b != box], 5)
    if not rows:
        failures.append("%s: the opened list holds no %r" % (when, entry))
        return False
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(ARTEFACTS, "settings_video_list.png"))
    click_centre(rows[-1])
    time.sleep(0.5)
    return True


def toggle(frame, caption):
    box = shown_nodes(frame, "check box", lambda n: n == caption)
    if box:
        click_centre(box[0][1])
        time.sleep(0.3)
    return bool(box)


def apply(frame):
    click_centre(shown_nodes(frame, "push button", lambda n: n == "Apply")[0][1])
    time.sleep(1.0)


def type_rate(frame, text, failures):
    heading = label(frame, "NDI Frame Rate")
    fields = [nb for nb in shown_nodes(frame, "text") if heading and nb[1][1] > heading[1]]
    if not fields:
        failures.append("no NDI frame-rate field")
        return
    held = type_text(min(fields, key=lambda nb: nb[1][1]), text)
    if held != text:
        failures.append("the frame-rate field holds %r after typing" % held)


def main_visit(program, helper, ndi, artefacts, failures):
    v = Visit(program, helper, ndi)
    try:
        if not v.open_video(failures):
            return
        f = v.frame
        if not status_text(f, "Off."):
            failures.append("the status does not read \"Off.\"")
        pick(f, "Choose a capture card", CARD, failures, "the device list")
        screenshot(TITLE, os.path.join(artefacts, "settings_video_opened.png"))
        press_key(0xff1b)

        # 2. The NDI stream at 1080p and 25 frames a second.
        pick(f, "720p", "1080p", failures, "the resolution list")
        if not toggle(f, "Enable NDI"):
            failures.append("no \"Enable NDI\" toggle")
        type_rate(f, "25", failures)
        apply(f)
        if not wait_for(lambda: [l for l in lines(v.ndi_log, "xres=1920 yres=1080") if "rate=25000/1000" in l], 10):
            failures.append("no 1920x1080 frames at 25000/1000 in the NDI log: %r" % lines(v.ndi_log, "frame")[-2:])
        screenshot(TITLE, os.path.join(artefacts, "settings_video_ndi.png"))

        # 3. The card plays out.
        if not label(f, CARD):
            failures.append("the device dropdown does not show the chosen %r" % CARD)
        if not status_text(f, MODE):
            failures.append("the mode dropdown does not show %r after the card choice at 1080p" % MODE)
        toggle(f, "Enable Capture Card Output")
        apply(f)
        started = wait_for(lambda: [l for l in lines(v.vo_log, '"type":"start"') if "card-1" in l and MODE in l], 10)
        if not started:
            failures.append("the helper got no start with card-1 and %s: %r" % (MODE, lines(v.vo_log, "recv")[-3:]))
        if not status_text(f, "Playing out " + MODE):
            failures.append("the status does not read \"Playing out %s\"" % MODE)
        with open(os.path.join(v.p.config, "settings.json"), encoding="utf-8") as fh:
            saved = json.load(fh)
        print("settings.json: %r" % {k: saved.get(k) for k in ("video_out_device", "video_out_mode", "ndi_frame_rate",
                                                                 "monitor_resolution")})
        if (saved.get("video_out_device"), saved.get("video_out_mode")) != ("card-1", MODE):
            failures.append("settings.json holds %r / %r" % (saved.get("video_out_device"), saved.get("video_out_mode")))
        screenshot(TITLE, os.path.join(artefacts, "settings_video_playing.png"))
        before = len(lines(v.vo_log, "list_devices"))
        click_centre(label(f, "Refresh"))
        if not wait_for(lambda: len(lines(v.vo_log, "list_devices")) > before, 5):
            failures.append("Refresh sends the helper no list_devices")
        shot_of_the_foot(f, "settings_video_playing_status.png")
    finally:
        v.p.stop()
    return v.home


def driver_missing_visit(program, helper, ndi, artefacts, failures):
    v = Visit(program, helper, ndi, env={"FAKE_VIDEO_OUT_BACKENDS": "decklink"})
    try:
        if v.open_video(failures):
            text = "No capture card driver found (Blackmagic Desktop Video 14 or later)."
            if not status_text(v.frame, text):
                failures.append("without a driver the status does not read %r" % text)
            shot_of_the_foot(v.frame, "settings_video_no_driver.png")
    finally:
        v.p.stop()
    return v.home


def card_away_visit(program, helper, ndi, artefacts, failures):
    v = Visit(program, helper, ndi, video_out_backend="fake", video_out_device="card-9", video_out_mode=MODE,
              monitor_resolution=1080)
    try:
        if v.open_video(failures):
            if not label(v.frame, "card-9 (not connected)", 10):
                failures.append("the saved card the helper lacks is not shown as \"card-9 (not connected)\"")
            if not status_text(v.frame, MODE):
                failures.append("the saved mode %r is not shown with the card away" % MODE)
            screenshot(TITLE, os.path.join(artefacts, "settings_video_card_away.png"))
    finally:
        v.p.stop()
    return v.home


CHATTY_RATE = 8000


def main_thread_seconds(pid):
    """CPU time of the program's main (UI) thread so far."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def chatty_visit(program, helper, ndi, artefacts, failures):
    v = Visit(program, helper, ndi, env={"FAKE_VIDEO_OUT_CHATTY": str(CHATTY_RATE)}, video_out_enabled=True,
              video_out_backend="fake", video_out_device="card-1", video_out_mode=MODE, monitor_resolution=1080)
    try:
        if not v.open_video(failures):
            return v.home
        pid = v.p.proc.pid
        heard = lambda: max([int(n) for n in re.findall(r"video out: chatty (\d+)", v.p.log_text())] or [-1])
        if not wait_for(lambda: heard() >= 0, 10):
            failures.append("the chatty helper's messages do not reach the log")
            return v.home
        seconds = 20.0  # long enough for an unbounded queue to show in memory and in the exit time
        t0, cpu0, rss0, first = time.monotonic(), main_thread_seconds(pid), rss_bytes(pid), heard()
        time.sleep(seconds)
        t1, cpu1, rss1 = time.monotonic(), main_thread_seconds(pid), rss_bytes(pid)
        busy = (cpu1 - cpu0) / (t1 - t0)
        growth = rss1 - rss0
        # The reader logs a few of the messages a second; the last one logged tells how far it read.
        wanted = 0.8 * CHATTY_RATE * (seconds - 1)
        wait_for(lambda: heard() - first > wanted, 3)
        got = heard()
        print("chatty helper: %d messages logged through, UI thread busy %.1f %%, RSS %+.1f MB"
              % (got - first, 100 * busy, growth / 1e6))
        if got - first < wanted:
            failures.append("the helper's messages came at %d a second, not %d" % ((got - first) / seconds,
                                                                                    CHATTY_RATE))
        if busy >= 0.20:
            failures.append("the UI thread was busy %.1f %% of the time under the chatty helper" % (100 * busy))
        # A sanitized build keeps freed memory in quarantine, so its growth says nothing of a queue.
        with open("/proc/%d/maps" % pid) as maps:
            sanitized = "libasan" in maps.read()
        if growth >= 20e6 and not sanitized:
            failures.append("memory grew by %.1f MB under the chatty helper" % (growth / 1e6))
        if not status_text(v.frame, None, 5, lambda n: n.startswith("Not playing out: chatty ")):
            failures.append("the status does not show the helper's latest error")
        shot_of_the_foot(v.frame, "settings_video_chatty.png")
        asked = time.monotonic()
        v.p.proc.send_signal(signal.SIGTERM)
        try:
            v.p.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
        took = time.monotonic() - asked
        print("chatty helper: SIGTERM exit after %.2f s" % took)
        if took >= 3:
            failures.append("SIGTERM took %.1f s to end the program under the chatty helper" % took)
    finally:
        v.p.stop()
    return v.home


def main():
    global ARTEFACTS
    program, helper, ndi, artefacts = sys.argv[1:5]
    ARTEFACTS = artefacts
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    failures = []
    # The program's last words are those of the first start that failed.
    failed_home = None
    for visit in (main_visit, driver_missing_visit, card_away_visit, chatty_visit):
        before = len(failures)
        home = visit(program, helper, ndi, artefacts, failures)
        if len(failures) > before and failed_home is None:
            failed_home = home
    report(failures, failed_home or home)

if __name__ == "__main__":
    main()
