#!/usr/bin/python3
"""The MIDI Mapping window of the built program, used from outside under Xvfb in a private network
namespace, with a private `jackd -d dummy` server and `jack_midiseq` playing a note as the MIDI input:
1. opened from the main window's More menu at 620 x 560, idle;
2. Deck 3's "Select" clicked through the accessibility bus: the next note is learned, so
   midi_mapping.json (python's json) maps it to event 0 with value 3, the hint is idle again and
   the following notes make deck 3 live (its badge turns green in the main window);
3. with the sequence stopped, "Record Cue" of deck 2 clicked and Escape pressed: the window hides,
   and a new note played afterwards adds nothing to the mapping.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 midi_mapping_window_check.py <NembraViewer3> <artefacts>'
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, badge_pixels, click_centre, new_session,  # noqa: E402
                                   open_from_main, press_key, report, screenshot, set_up, shown_nodes, viewable,
                                   wait_for, window_geometry)

TITLE = "MIDI Mapping"
IDLE = "Click a button, then move the MIDI control you want to bind to it."
LISTENING = "Listening \u2014 move the MIDI control now, or click the button again to cancel."


class Jack:
    """A private JACK server with the dummy driver; its name goes to every client through the
    environment. `driver` adds options of the dummy driver (-P 8: eight playback ports)."""

    def __init__(self, driver=(), prefix="nvmidi"):
        self.name = "%s%d" % (prefix, os.getpid())
        os.environ.update(JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
        self.server = None
        for mode in ("-R", "-r"):
            self.server = subprocess.Popen(["jackd", mode, "-n", self.name, "-d", "dummy", "-r", "48000", "-p", "256",
                                            *driver],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for(lambda: "system:playback_1" in self.ports(), 5):
                return
            self.stop()
        raise SystemExit("jackd -d dummy did not start")

    @staticmethod
    def ports():
        # A JACK tool that hangs fails the check at once, by name, not at the test's time limit.
        return subprocess.run(["jack_lsp"], capture_output=True, text=True, timeout=20).stdout

    def stop(self):
        if self.server:
            self.server.terminate()
            self.server.wait(timeout=10)
            self.server = None


def play(note):
    """jack_midiseq as the client "nvseq": the note twice a second, on port nvseq:out."""
    return subprocess.Popen(["jack_midiseq", "nvseq", "24000", "0", str(note), "4000"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def program_input(jack_ports):
    """The program's input port that nvseq:out is connected to (jack_lsp -c lists it indented)."""
    lines = jack_ports.splitlines()
    for i, line in enumerate(lines):
        if line == "nvseq:out":
            for follower in lines[i + 1:]:
                if not follower.startswith(" "):
                    break
                if "NembraViewer3" in follower:
                    return follower.strip()
    return None


def mapping(p):
    try:
        with open(os.path.join(p.config, "midi_mapping.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def labels(frame, text):
    return sorted(shown_nodes(frame, "label", lambda n: n == text), key=lambda nb: (nb[1][1], nb[1][0]))


def open_from_more(main):
    open_from_main(main, ("more", 6))
    return viewable(TITLE)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    jack = Jack()
    seq = play(60)
    p, home = new_session(program_path, artefacts, "nv_midi_mapping_")
    failures = []
    try:
        if not wait_for(lambda: "nvseq:out" in jack.ports(), 10):
            raise SystemExit("jack_midiseq shows no nvseq:out port")
        set_up(p, midi_enabled=True, midi_settings={"midi_input_devices": "nvseq:out"})
        p.start()
        seq = run(os.path.basename(program_path), p, jack, seq, artefacts, failures)
    finally:
        seq.kill()
        p.stop()
        jack.stop()
    report(failures, home)


def run(name, p, jack, seq, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    connected = wait_for(lambda: program_input(subprocess.run(["jack_lsp", "-c"], capture_output=True,
                                                              text=True, timeout=20).stdout), 15)
    if main is None or not connected:
        failures.append("no main window (%r) or nvseq:out is not connected to the program" % main)
        return seq

    # 1. Opened idle at its size.
    at = open_from_more(main)
    if not at or at[2:4] != (620, 560):
        failures.append("the MIDI Mapping window is at %r, not 620 x 560" % (at,))
        return seq
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if not frame or not wait_for(lambda: labels(frame, IDLE), 10):
        failures.append("the MIDI Mapping window shows no idle hint")
        return seq
    screenshot(TITLE, os.path.join(artefacts, "midi_mapping_opened.png"))
    if mapping(p):
        failures.append("a mapping exists before any learn: %r" % mapping(p))
    if badge_pixels(screenshot(MAIN, os.path.join(artefacts, "midi_mapping_main_before.png"))):
        failures.append("a deck is live before the learn")

    # 2. Deck 3's "Select": the playing note is learned for deck select 3.
    selects = labels(frame, "Select")
    if len(selects) != 4:
        failures.append("%d \"Select\" buttons, not 4" % len(selects))
        return seq
    click_centre(selects[2][1])
    learned = wait_for(lambda: mapping(p), 10)
    print("midi_mapping.json after the learn:", learned)
    if learned != [[{"Note": {"channel": 0, "note": 60}}, {"Numeric": [0, 0, 3.0]}]]:
        failures.append("midi_mapping.json holds %r, not note 60 for event 0 value 3" % (learned,))
    if not wait_for(lambda: labels(frame, IDLE) and not labels(frame, LISTENING), 5):
        failures.append("the hint does not turn idle after the learn")
    time.sleep(0.3)
    screenshot(TITLE, os.path.join(artefacts, "midi_mapping_learned.png"))
    green = wait_for(lambda: badge_pixels(screenshot(MAIN, os.path.join(artefacts, "midi_mapping_deck3_live.png"))),
                     10)
    print("live badge pixels in the main window:", green)
    if not green:
        failures.append("deck 3's badge did not turn green while the learned note plays")
    if "MIDI learn: bound action 1 for deck 3" not in p.log_text():
        failures.append("the log does not tell the learn")

    # 3. No note plays; a learn ended by Escape binds nothing.
    seq.kill()
    seq.wait()
    if not wait_for(lambda: "nvseq:out" not in jack.ports(), 10):
        failures.append("nvseq:out stays after jack_midiseq ended")
    click_centre(labels(frame, "Record Cue")[1][1])
    if not wait_for(lambda: labels(frame, LISTENING), 5):
        failures.append("\"Record Cue\" of deck 2 does not listen")
    screenshot(TITLE, os.path.join(artefacts, "midi_mapping_listening.png"))
    press_key(0xff1b)
    if not wait_for(lambda: (lambda g: g is None or g[4] != "IsViewable")(window_geometry(TITLE)), 5):
        failures.append("Escape does not hide the MIDI Mapping window")
    seq = play(62)
    wait_for(lambda: "nvseq:out" in jack.ports(), 10)
    subprocess.run(["jack_connect", "nvseq:out", connected], check=True, timeout=20)
    time.sleep(2.5)
    after = mapping(p)
    if after != learned:
        failures.append("a note after Escape changed the mapping: %r" % (after,))
    if p.log_text().count("MIDI learn: bound") != 1:
        failures.append("the log tells %d learns, not 1" % p.log_text().count("MIDI learn: bound"))
    at = open_from_more(main)
    if not at or not wait_for(lambda: labels(frame, IDLE), 5):
        failures.append("reopened after Escape, the window is not idle")
    return seq


if __name__ == "__main__":
    main()
