#!/usr/bin/python3
"""The restart after the windows could not draw keeps the command line as it was given, Qt's own
options with it, checked on the built program under Xvfb in a private network namespace. The
program starts with -platform, -reverse, -qwindowgeometry and -name on an OpenGL whose GLSL refuses
Qt Quick's shaders (Mesa told OpenGL 1.2 and GLSL 1.00) with the GPU road asked for: the first run
says the windows cannot draw, ends in order and starts again, and the process that runs then (the
same pid, a new program image) has every argument of the first: /proc/<pid>/cmdline.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 restart_arguments_check.py <NembraViewer3> <artefacts>'
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import new_session, report, set_up, wait_for  # noqa: E402

ARGUMENTS = ["-platform", "xcb", "-reverse", "-qwindowgeometry", "1000x700+30+40", "-name", "nembra-restart"]
CANNOT_DRAW = "Windows cannot draw through the graphics interface ("
STARTING = "NembraViewer3 4."


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode("utf-8", "replace") for a in f.read().split(b"\0")[:-1]]


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv_restart_arguments_")
    set_up(p)
    os.environ.update(NEMBRA_RENDERER="gpu", MESA_GL_VERSION_OVERRIDE="1.2", MESA_GLSL_VERSION_OVERRIDE="100")
    p.arguments = ARGUMENTS
    failures = []
    try:
        p.start()
        starts = lambda: [line for line in p.log_text().splitlines() if STARTING in line and "starting" in line]
        restarted = wait_for(lambda: len(starts()) >= 2 and CANNOT_DRAW in p.log_text().split(starts()[-1])[0]
                             and "Main window shown" in p.log_text().split(starts()[-1])[-1], 60)
        if not restarted:
            failures.append("the program did not start again after its windows could not draw; log starts: %r" % (
                starts(),))
        elif p.proc.poll() is not None:
            failures.append("the restarted program ended (exit %r)" % p.proc.returncode)
        else:
            got = command_line(p.proc.pid)
            print("restarted with: %r" % got)
            if got != [program_path] + ARGUMENTS:
                failures.append("the restarted program's command line is %r, not %r" % (
                    got, [program_path] + ARGUMENTS))
    finally:
        p.stop()
        for name in ("NEMBRA_RENDERER", "MESA_GL_VERSION_OVERRIDE", "MESA_GLSL_VERSION_OVERRIDE"):
            os.environ.pop(name, None)
    report(failures, home)


if __name__ == "__main__":
    main()
