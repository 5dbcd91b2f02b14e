"""Starts the program headless in a prepared home and makes deck 1 the live deck, as a desk does."""
import datetime
import os
import socket
import struct
import subprocess
import time


def log_path(home):
    """Today's log file of the program run with this home."""
    return home + "/cfg/NembraViewerPro/logs/nembra.log." + datetime.datetime.utcnow().strftime("%Y-%m-%d")


def start_program(program, home, workdir, slack, fail):
    """The program's process once its log says "Main window shown"; its output goes to workdir/program.txt."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/cfg", QT_QPA_PLATFORM="offscreen")
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    log = log_path(home)
    app = subprocess.Popen([program], env=env, cwd=home, stdout=open(workdir + "/program.txt", "w"),
                           stderr=subprocess.STDOUT)

    def shown():
        return "Main window shown" in (open(log).read() if os.path.exists(log) else "")

    end = time.time() + 30 * slack
    while time.time() < end and not shown():
        time.sleep(0.05)
    if not shown():
        app.kill()
        fail("the program did not start: " + open(workdir + "/program.txt").read()[-2000:])
    return app


def select_deck_1(osc_port=8000):
    """Deck 1 becomes the live deck through the program's OSC input."""
    osc = b"/deck/select\x00\x00\x00\x00,f\x00\x00" + struct.pack(">f", 1.0)
    socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(osc, ("127.0.0.1", osc_port))
    time.sleep(0.3)
