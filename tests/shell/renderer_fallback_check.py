#!/usr/bin/python3
"""The drawing road when the graphics interface cannot start, checked on the built program from
outside under Xvfb in a private network namespace:
- NEMBRA_RENDERER=gpu with OpenGL blocked (QT_XCB_GL_INTEGRATION=none): the program starts on the
  software road, says why in nembra.log as a warning, and draws its main window (a screenshot with
  the window's colours and texts, kept in the artefacts folder);
- NEMBRA_RENDERER=gpu with OpenGL there but the graphics interface asked to run on Vulkan
  (QSG_RHI_BACKEND), which has no driver here: the same, the warning naming Vulkan, where Qt Quick
  would have crashed.
Each time the program quits as usual on SIGTERM.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 renderer_fallback_check.py <NembraViewer3> <artefacts>'
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import MAIN, new_session, report, screenshot, set_up, wait_for  # noqa: E402

FALLBACK = "NEMBRA_RENDERER=gpu asks for it, but the graphics interface cannot start ("
SOFTWARE = "windows draw with the Qt Quick software adaptation"


def software_road(p, artefacts, picture, cause, failures):
    log = p.log_text()
    warning = [line for line in log.splitlines() if FALLBACK in line]
    if not warning or SOFTWARE not in warning[0] or "WARN" not in warning[0] or cause not in warning[0]:
        failures.append("no warning that the GPU road cannot start (%s) and the software road is taken" % cause)
    else:
        print(warning[0])
    if "cannot draw" in log:
        failures.append("a window failed to draw on the software road")
    time.sleep(1.0)
    if p.proc.poll() is not None:
        failures.append("the program ended (exit %r) on the software road" % p.proc.returncode)
        return
    image = screenshot(MAIN, os.path.join(artefacts, picture))
    colours = image.getcolors(1 << 20) or []
    # The main window's panels, texts and buttons: many colours, none of them covering it all.
    if len(colours) < 20 or max(n for n, _ in colours) > image.width * image.height * 0.9:
        failures.append("the main window drew nothing on the software road (%d colours)" % len(colours))


def blocked_opengl(name, p, artefacts, failures):
    software_road(p, artefacts, "renderer_fallback_main.png", 'the "xcb" platform made no OpenGL context', failures)


def vulkan_without_driver(name, p, artefacts, failures):
    software_road(p, artefacts, "renderer_fallback_vulkan_main.png", "no Vulkan instance could be made", failures)


def run(program_path, artefacts, prefix, environment, check):
    p, home = new_session(program_path, artefacts, prefix)
    saved = {k: os.environ.get(k) for k in environment}
    os.environ.update(environment)
    failures = []
    try:
        set_up(p)
        p.start()
        try:
            check(os.path.basename(program_path), p, artefacts, failures)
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
    run(program_path, artefacts, "nv_renderer_none_",
        {"NEMBRA_RENDERER": "gpu", "QT_XCB_GL_INTEGRATION": "none"}, blocked_opengl)
    run(program_path, artefacts, "nv_renderer_vulkan_",
        {"NEMBRA_RENDERER": "gpu", "QSG_RHI_BACKEND": "vulkan", "VK_ICD_FILENAMES": "/nonexistent.json"},
        vulkan_without_driver)


if __name__ == "__main__":
    main()
