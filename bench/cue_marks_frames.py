#!/usr/bin/python3
"""Frames per window and the program's CPU with N cues in view on the playing track, as a person
runs it: the main window, the Monitor, the cue display, the Cue List and the Cue Editor open (the
program check tests/shell/cue_marks_check.py sets them up), deck 1 live, on air and playing from a
YRP sender on loopback. The track's cues (labelled "Cue n", so the cue display flashes each one
that fires) are written to the project before the start, spread over the 20 s that play during
the measurement, so all N pass through every waveform's view. Frames are counted per window by
the X DAMAGE extension, whatever road draws them (the software one on Xvfb); the Cue List is
scrolled by its wheel and the Cue Editor's detail view dragged in their own samples, since their
pictures change only as a person moves them; a screenshot per count goes to NV_PROGRAM_SHOT (else
/tmp/nv_cue_marks_frames). One line per count:
  N cues in view: fps main, monitor, cue (playing; and while a lone cue's fade runs), cuelist
  (wheel), editor (playing; dragged) | cores playing, wheel, drag | RSS MB
Then what the Cue List window costs in memory with N cues on the track (--list-counts): the
program's RSS with it open (settled, then after its rows were wheeled through) against the same
set-up with it never opened.

  /usr/bin/python3 bench/cue_marks_frames.py <NembraViewer3> [--counts 100,1000,10000] [--seconds 6]
      [--list-counts 2000,10000]
"""
import argparse
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(HERE), "tests", "shell")
sys.path[:0] = [HERE, CHECK]
import cue_marks_check as cm  # noqa: E402
import program_cpu as pc  # noqa: E402


# A cue on its own after the others: the cue display's fade after it fires is a picture that
# changes on every frame, where a flood of fired cues leaves the display rightly blank.
SOLO_CUE_AT = 40.0


def fade_fps(show):
    """The cue display's frames a second while the fade of the cue at SOLO_CUE_AT runs."""
    frames = cm.WindowFrames([cm.TITLES["cue"]])
    try:
        wait = SOLO_CUE_AT + 0.6 - show.position()
        if wait > 0:
            time.sleep(wait)
        return frames.sample(1.0)[cm.TITLES["cue"]]
    finally:
        frames.close()


def run(program, count, seconds):
    artefacts = os.environ.get("NV_PROGRAM_SHOT") or os.path.join("/tmp", "nv_cue_marks_frames")
    # Deck 1 plays from 0: the cues lie over 4-24 s, which the samples below play through.
    times = [4.0 + 20.0 * i / max(count, 1) for i in range(count)] + [SOLO_CUE_AT]
    show = cm.Show(program, artefacts, before_start=lambda config: pc.write_cues(config, cm.TRACK, 0, 0, times))
    failures = []
    try:
        if not show.start(failures):
            return "%6d cues in view: %s" % (count, "; ".join(failures))
        wait = 4.0 - show.position()
        if wait > 0:
            time.sleep(wait)
        fps, cores = {}, []
        for gesture, keys in ((None, ("main", "monitor", "cue")), ("cuelist", ("cuelist",)), ("editor", ("editor",))):
            got, c = show.measure(seconds, gesture)
            fps.update({k: got[k] for k in keys})
            if gesture is None:
                fps["editor playing"] = got["editor"]
            cores.append(c)
            if gesture is None:
                cm.screenshot(None, os.path.join(artefacts, "cue_marks_frames_%d.png" % count))
        rss = pc.rss_mb(show.p.proc.pid)
        fade = fade_fps(show)
        return ("%6d cues in view: fps main %.0f, monitor %.0f, cue %.0f (%.0f fading), cuelist %.0f, editor %.0f "
                "(%.0f dragged) | cores %s | RSS %.0f MB"
                % (count, fps["main"], fps["monitor"], fps["cue"], fade, fps["cuelist"], fps["editor playing"],
                   fps["editor"], ", ".join("%.2f" % c for c in cores), rss))
    finally:
        show.end()


def settled_rss(show, seconds=4.0):
    """The program's RSS once its windows are up and its rows built, the largest of a few looks."""
    time.sleep(seconds)
    looks = []
    for _ in range(3):
        looks.append(pc.rss_mb(show.p.proc.pid))
        time.sleep(0.3)
    return max(looks)


def cue_list_rss(program, count, seconds):
    """(RSS MB with the Cue List open, after its wheel, with it never opened) for `count` cues."""
    artefacts = os.environ.get("NV_PROGRAM_SHOT") or os.path.join("/tmp", "nv_cue_marks_frames")
    times = [4.0 + 20.0 * i / max(count, 1) for i in range(count)]
    out = []
    for places in (cm.PLACES, {k: v for k, v in cm.PLACES.items() if k != "cuelist"}):
        show = cm.Show(program, artefacts, places=places,
                       before_start=lambda config: pc.write_cues(config, cm.TRACK, 0, 0, times))
        failures = []
        try:
            if not show.start(failures):
                return None, "; ".join(failures)
            out.append(settled_rss(show))
            if "cuelist" in places:
                wheel = cm.PointerDrag(*cm.GESTURES["cuelist"])
                try:
                    time.sleep(seconds)
                finally:
                    wheel.close()
                out.append(settled_rss(show, 1.0))
                cm.screenshot(None, os.path.join(artefacts, "cue_list_rss_%d.png" % count))
        finally:
            show.end()
    return out, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--counts", default="100,1000,10000")
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--list-counts", default="2000,10000")
    args = parser.parse_args()
    if os.environ.get("NV_CUE_MARKS_FRAMES_INSIDE") != "1":
        # A network and mount namespace of its own, a D-Bus session (the Cue Editor opens from
        # deck 1's menu over the accessibility bus) and an X server of 2560 x 1600.
        env = dict(os.environ, NV_CUE_MARKS_FRAMES_INSIDE="1")
        tools = os.path.join(os.path.dirname(HERE), "tests", "tools")
        inner = " ".join("'%s'" % a for a in ["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:])
        return subprocess.call([os.path.join(tools, "private_namespaces.sh"), "sh", "-c",
                                "mount -t tmpfs -o mode=1777 tmpfs /dev/shm && ip link set lo up && "
                                "ip link set lo multicast on && exec %s 2560x1600x24 %s"
                                % (os.path.join(tools, "xvfb_session.sh"), inner)], env=env)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    program = os.path.abspath(args.program)
    for n in (int(c) for c in args.counts.split(",") if c):
        print(run(program, n, args.seconds), flush=True)
    for n in (int(c) for c in args.list_counts.split(",") if c):
        rss, failed = cue_list_rss(program, n, args.seconds)
        if failed:
            print("%6d cues, Cue List memory: %s" % (n, failed), flush=True)
            continue
        opened, wheeled, closed = rss
        print("%6d cues, Cue List memory: RSS %.0f MB open (%.0f MB after its wheel), %.0f MB never opened: "
              "the window adds %.0f MB (%.0f MB)" % (n, opened, wheeled, closed, opened - closed, wheeled - closed),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
