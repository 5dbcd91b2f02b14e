#!/usr/bin/python3
"""The drawing road when the graphics interface cannot draw, checked on the built program from
outside under Xvfb in a private network namespace. Each case asks for the GPU road
(NEMBRA_RENDERER=gpu) where it cannot draw, and the program starts on the software road, says why
in nembra.log as a warning and on stderr, and draws its main window (a screenshot with the window's
colours and texts, kept in the artefacts folder):
- OpenGL blocked (QT_XCB_GL_INTEGRATION=none);
- the graphics interface asked to run on Vulkan (QSG_RHI_BACKEND), which has no driver here, where
  Qt Quick would have crashed;
- the graphics interface asked for its null backend (QSG_RHI_BACKEND=null), which draws nothing;
- Qt Quick's own variable setting the software adaptation (QT_QUICK_BACKEND=software): the log
  names that road and the variable, not the graphics interface;
- an OpenGL whose GLSL refuses Qt Quick's shaders (Mesa told OpenGL 1.2 and GLSL 1.00): the first
  run says the windows cannot draw and ends in order, and the program starts again on the
  software road.
Each time the program quits as usual on SIGTERM.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 renderer_fallback_check.py <NembraViewer3> <artefacts>'
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, new_session, report, screenshot, set_up, wait_for,  # noqa: E402
                                   window_geometry)

FALLBACK = "NEMBRA_RENDERER=gpu asks for it, but the graphics interface cannot start ("
SOFTWARE = "windows draw with the Qt Quick software adaptation"

# (what, environment, picture, the warning's words, a line the log must hold too)
CASES = [
    ("blocked OpenGL", {"QT_XCB_GL_INTEGRATION": "none"}, "renderer_fallback_main.png",
     [FALLBACK, 'the "xcb" platform made no OpenGL context', SOFTWARE], None),
    ("Vulkan without a driver", {"QSG_RHI_BACKEND": "vulkan", "VK_ICD_FILENAMES": "/nonexistent.json"},
     "renderer_fallback_vulkan_main.png", [FALLBACK, "no Vulkan instance could be made", SOFTWARE], None),
    ("the null backend", {"QSG_RHI_BACKEND": "null"}, "renderer_fallback_null_main.png",
     [FALLBACK, "QSG_RHI_BACKEND=null, which draws nothing", SOFTWARE], None),
    ("QT_QUICK_BACKEND=software", {"QT_QUICK_BACKEND": "software"}, "renderer_fallback_quick_backend_main.png",
     ["NEMBRA_RENDERER=gpu asks for the graphics interface, but QT_QUICK_BACKEND=software sets the Qt Quick "
      "software adaptation"],
     "Windows draw with the Qt Quick software adaptation (set by QT_QUICK_BACKEND)"),
    ("shaders that do not compile", {"MESA_GL_VERSION_OVERRIDE": "1.2", "MESA_GLSL_VERSION_OVERRIDE": "100"},
     "renderer_fallback_shaders_main.png",
     ["The graphics interface could not draw the windows (Failed to ", "they draw with the Qt Quick software "
      "adaptation"],
     "Windows cannot draw through the graphics interface (Failed to "),
]


def software_road(p, home, artefacts, picture, words, also, failures):
    log = p.log_text()
    warning = [line for line in log.splitlines() if " WARN " in line and all(w in line for w in words)]
    if not warning:
        failures.append("no warning with %r in the log" % words)
    else:
        print(warning[0])
    with open(os.path.join(home, "stderr.txt"), errors="replace") as f:
        told = [line for line in f.read().splitlines() if line.startswith("Warning: ") and all(w in line for w in words)]
    if not told:
        failures.append("no warning with %r on stderr" % words)
    if "nembra::sentry_ignore" in "\n".join(warning):
        failures.append("the road's warning is logged for nobody: %r" % warning)
    if also and also not in log:
        failures.append("the log has no %r" % also)
    if "graphics interface (RHI)" in log.split("starting")[-1]:
        failures.append("the last run's log says the graphics interface draws")
    if "cannot draw" in log.split("starting")[-1]:
        failures.append("a window failed to draw on the software road")
    time.sleep(1.0)
    if p.proc.poll() is not None:
        failures.append("the program ended (exit %r) on the software road" % p.proc.returncode)
        return
    # After a shader failure the program starts again: its window comes back later, the more so in
    # the sanitizer build.
    if not wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(MAIN)), 30):
        failures.append("the main window is not shown on the software road")
        return
    time.sleep(1.0)  # its first frames
    image = screenshot(MAIN, os.path.join(artefacts, picture))
    colours = image.getcolors(1 << 20) or []
    # The main window's panels, texts and buttons: many colours, none of them covering it all.
    if len(colours) < 20 or max(n for n, _ in colours) > image.width * image.height * 0.9:
        failures.append("the main window drew nothing on the software road (%d colours)" % len(colours))


def run(program_path, artefacts, prefix, environment, check):
    p, home = new_session(program_path, artefacts, prefix)
    saved = {k: os.environ.get(k) for k in environment}
    os.environ.update(environment)
    failures = []
    try:
        set_up(p)
        p.start()
        try:
            check(p, home, failures)
        finally:
            p.stop()
        if p.proc.returncode != 0:
            failures.append("the program's exit code was %r, not 0" % p.proc.returncode)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    if failures:
        failures.insert(0, "with %r:" % environment)
    report(failures, home)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    for what, environment, picture, words, also in CASES:
        print("%s:" % what)
        run(program_path, artefacts, "nv_renderer_", dict(environment, NEMBRA_RENDERER="gpu"),
            lambda p, home, failures: software_road(p, home, artefacts, picture, words, also, failures))


if __name__ == "__main__":
    main()
