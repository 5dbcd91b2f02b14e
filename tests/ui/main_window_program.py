#!/usr/bin/python3
"""The built program's main window, from outside: an OSC "/live" turns its show clock green in an
X screenshot, and the accessibility bus lists the window's labelled texts and images.

Run in a private network namespace, a D-Bus session and an X server of at least 1280x1000:
  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1000x24" \
      /usr/bin/python3 main_window_program.py <NembraViewer3>'
"""
import datetime
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from PIL import Image

OSC_PORT = 18767
CLOCK_ON_AIR = (0x8c, 0xd2, 0x8c)
CLOCK_OFF_AIR = (0xc8, 0xc8, 0xc8)


def wait_for(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


class Program:
    def __init__(self, path, home):
        self.path = path
        self.home = home
        self.config = os.path.join(home, "cfg", "NembraViewerPro")
        self.arguments = []  # the command line after the program's path
        self.proc = None

    def log_text(self):
        day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
        try:
            with open(os.path.join(self.config, "logs", "nembra.log." + day), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def start(self):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "cfg"),
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QSG_RENDER_LOOP="basic",
                   QT_QUICK_CONTROLS_STYLE="Basic")
        for name in ("NEMBRA_BIND", "NEMBRA_LAYOUT"):
            env.pop(name, None)
        before = self.log_text().count("Main window shown")
        self.proc = subprocess.Popen([self.path] + self.arguments, env=env, cwd=self.home, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.home, "stderr.txt"), "w"))
        return wait_for(lambda: self.log_text().count("Main window shown") > before, 60)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def screenshot(path):
    """The main window as an xwd dump, read into RGB pixels (depth 24, 32 bits a pixel)."""
    raw = subprocess.run(["xwd", "-silent", "-name", "Nembra Viewer Pro"], check=True,
                         capture_output=True).stdout
    words = [int.from_bytes(raw[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, width, height = words[0], words[4], words[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = words[7], words[11], words[12], words[19]
    if bits_per_pixel != 32:
        raise RuntimeError("xwd: %d bits a pixel" % bits_per_pixel)
    start = header_size + ncolors * 12
    data = raw[start:start + bytes_per_line * height]
    # ZPixmap, 32 bits: B G R x in LSB-first order, x R G B in MSB-first order.
    mode = "BGRX" if byte_order == 0 else "XRGB"
    image = Image.frombytes("RGB", (width, height), data, "raw", mode, bytes_per_line)
    image.save(path)
    return image


def count_colour(image, box, colour):
    return sum(1 for c in image.crop(box).getdata() if abs(c[0] - colour[0]) <= 2 and
               abs(c[1] - colour[1]) <= 2 and abs(c[2] - colour[2]) <= 2)


def accessible_nodes(app):
    out = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            out.append((child.getRoleName(), child.name))
            walk(child)

    walk(app)
    return out


def find_app(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def main():
    program_path = sys.argv[1]
    artefacts = sys.argv[2] if len(sys.argv) > 2 else None
    failures = []
    with tempfile.TemporaryDirectory() as home:
        program = Program(program_path, home)
        # A first start writes the default settings; the second listens for OSC on loopback.
        if not program.start():
            print("the program did not show its main window")
            return 1
        program.stop()
        settings_path = os.path.join(program.config, "settings.json")
        with open(settings_path, encoding="utf-8") as f:
            settings = json.load(f)
        settings.update(osc_enabled=True, osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
        with open(settings_path, "w", encoding="utf-8") as f:
            json.dump(settings, f, indent=2)
        try:
            if not program.start():
                print("the program did not show its main window again")
                return 1
            time.sleep(1.5)
            shot = os.path.join(artefacts or home, "main_window_program_off_air.png")
            off = screenshot(shot)
            # The show clock sits centred in the project bar, between y 70 and about 210.
            clock_box = (int(off.width * 0.3), 70, int(off.width * 0.7), 200)
            if count_colour(off, clock_box, CLOCK_OFF_AIR) < 200:
                failures.append("off air: the clock is not #c8c8c8 (%s)" % shot)
            if count_colour(off, clock_box, CLOCK_ON_AIR) > 0:
                failures.append("off air: green pixels in the clock")

            subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/live", "i", "1"], check=True)
            on = None
            for _ in range(25):
                time.sleep(0.2)
                on = screenshot(os.path.join(artefacts or home, "main_window_program_on_air.png"))
                if count_colour(on, clock_box, CLOCK_ON_AIR) >= 200:
                    break
            else:
                failures.append("after /live 1 the clock did not turn #8cd28c")

            app = wait_for(lambda: find_app(os.path.basename(program_path)), 20)
            if app is None:
                failures.append("no program on the accessibility bus")
            else:
                want = [("image", ""), ("label", "On Air"), ("label", "More"), ("label", "Mixer:"),
                        ("label", "?"), ("label", "Project:")]
                nodes = wait_for(lambda: (lambda n: n if all(w in n for w in want) else None)(
                    accessible_nodes(app)), 15) or accessible_nodes(app)
                for w in want:
                    if w not in nodes:
                        failures.append("accessibility: no %s %r" % w)
        finally:
            program.stop()
            with open(os.path.join(home, "stderr.txt"), encoding="utf-8", errors="replace") as f:
                err = f.read()
            if failures and err:
                print(err[-3000:])
    for f in failures:
        print(f)
    if not failures:
        print("clock #c8c8c8 off air, #8cd28c after /live; accessible texts and the wordmark listed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
