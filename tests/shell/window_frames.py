"""Frames each top-level window of the X display puts on screen, counted from outside with the
X DAMAGE extension: whatever road the program draws by (the software adaptation's loop names no
window in its timing lines), every frame it shows reaches its X window as drawing.

A damage object per window reports when its damage goes from none to some; the counter clears it
at once, so the next frame reports again. The pieces of one frame (the software adaptation puts
each dirty rectangle on its own) come within a few milliseconds of each other and count once.

    frames = WindowFrames(["Monitor", "Cue List"])   # titles, as xwininfo -name finds them
    ...; counts = frames.sample(10.0)                # {title: frames per second}
    frames.close()
"""
import re
import select
import subprocess
import threading
import time

from Xlib import display as xdisplay
from Xlib.ext import damage

# Pieces of one frame closer together than this count as one frame (a 250 fps ceiling).
SAME_FRAME_MS = 4


def window_id(title):
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    m = re.search(r"Window id: (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


class WindowFrames:
    def __init__(self, titles):
        self.d = xdisplay.Display()
        if not self.d.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.d.damage_query_version()
        self.titles = {}
        self.damages = {}
        for title in titles:
            wid = window_id(title)
            if wid is None:
                raise RuntimeError("no window titled %r" % title)
            window = self.d.create_resource_object("window", wid)
            self.damages[wid] = window.damage_create(damage.DamageReportNonEmpty)
            self.titles[wid] = title
        self.d.sync()
        self.lock = threading.Lock()
        self.counts = {wid: 0 for wid in self.titles}
        self.last = {}
        self.stop = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        notify = self.d.extension_event.DamageNotify
        while not self.stop:
            if not self.d.pending_events():
                select.select([self.d.fileno()], [], [], 0.1)
                if not self.d.pending_events():
                    continue
            event = self.d.next_event()
            if event.type != notify:
                continue
            wid = event.drawable if isinstance(event.drawable, int) else event.drawable.id
            if wid not in self.damages:
                continue
            self.d.damage_subtract(self.damages[wid], 0, 0)
            self.d.flush()
            stamp = event.timestamp
            with self.lock:
                if wid not in self.last or (stamp - self.last[wid]) % (1 << 32) >= SAME_FRAME_MS:
                    self.counts[wid] += 1
                self.last[wid] = stamp

    def snapshot(self):
        with self.lock:
            return dict(self.counts), time.time()

    def sample(self, seconds):
        """Frames per second per title over the next `seconds`."""
        c0, t0 = self.snapshot()
        time.sleep(seconds)
        c1, t1 = self.snapshot()
        return {self.titles[w]: (c1[w] - c0[w]) / (t1 - t0) for w in self.titles}

    def close(self):
        self.stop = True
        self.thread.join(timeout=2)
        try:
            self.d.close()
        except Exception:  # the server may be gone already
            pass
