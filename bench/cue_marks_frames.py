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
  N cues in view: fps main, monitor, cue (playing), cuelist (wheel), editor (drag) | cores
  playing, wheel, drag | RSS MB

  /usr/bin/python3 bench/cue_marks_frames.py <NembraViewer3> [--counts 100,1000,10000] [--seconds 6]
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


def run(program, count, seconds):
    artefacts = os.environ.get("NV_PROGRAM_SHOT") or os.path.join("/tmp", "nv_cue_marks_frames")
    # Deck 1 plays from 0: the cues lie over 4-24 s, which the samples below play through.
    times = [4.0 + 20.0 * i / max(count, 1) for i in range(count)]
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
            cores.append(c)
            if gesture is None:
                cm.screenshot(None, os.path.join(artefacts, "cue_marks_frames_%d.png" % count))
        rss = pc.rss_mb(show.p.proc.pid)
        return ("%6d cues in view: fps main %.0f, monitor %.0f, cue %.0f, cuelist %.0f, editor %.0f | cores %s | "
                "RSS %.0f MB" % (count, fps["main"], fps["monitor"], fps["cue"], fps["cuelist"], fps["editor"],
                                 ", ".join("%.2f" % c for c in cores), rss))
    finally:
        show.end()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--counts", default="100,1000,10000")
    parser.add_argument("--seconds", type=float, default=6.0)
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
    for n in (int(c) for c in args.counts.split(",")):
        print(run(program, n, args.seconds), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
