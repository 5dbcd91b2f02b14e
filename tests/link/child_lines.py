"""A child process's stdout lines, read on a thread, with waits that give up after a limit."""
import json
import threading
import time


class Lines:
    def __init__(self, proc, fail, parse=json.loads):
        self.proc, self.fail, self.lines, self.lock = proc, fail, [], threading.Lock()
        threading.Thread(target=self.read, args=(parse,), daemon=True).start()

    def read(self, parse):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(parse(line))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def seen(self, pred):
        with self.lock:
            return [l for l in self.lines if pred(l)]

    def wait_for(self, pred, limit, what):
        end = time.time() + limit
        while time.time() < end:
            found = self.seen(pred)
            if found:
                return found[0]
            time.sleep(0.005)
        self.fail(f"{getattr(self, 'node', 'child')}: no {what} within {limit} s")
