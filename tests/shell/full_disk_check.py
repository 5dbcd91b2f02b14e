#!/usr/bin/python3
"""A full disk and a read-only project.ods during a show, in the built program under Xvfb in a
private network and mount namespace: the configuration folder on a tmpfs of 8 MB, cues added over
MCP (add_cue on the program's local socket).
1. A cue is on disk; then the tmpfs is filled and three more cues are added: the main window's
   project bar says project.ods is not saved and why ("the disk is full"), the file keeps the one
   cue.
2. Room freed, with no further edit: the four cues reach project.ods and the notice goes.
3. project.ods made read-only (0444) and a cue added: the notice names the refusal and the save
   thread tries again on its own (more than one failed write logged); made writable again, the cue
   reaches the file and the notice goes.
4. LibreOffice's lock file (.~lock.project.ods#) beside it: the bar says the project is open in
   LibreOffice and that the program's changes are kept and merged; the file gone, so is the notice.
The cues on disk are counted by Python's xml module; screenshots of the notices in artefacts/.

  unshare -n -m -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 full_disk_check.py <NembraViewer3> <artefacts>'
"""
import errno
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from big_workbook_check import Mcp, saved_cue_rows  # noqa: E402
from program_windows_check import MAIN, accessible_frame, new_session, report, screenshot, set_up, shown_nodes  # noqa: E402
from main_window_program import wait_for  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait, mcp_runtime  # noqa: E402

NOT_SAVED = "project.ods not saved: "
FULL = NOT_SAVED + "the disk is full"
TRACK = "Full Disk"
OPEN_IN_LIBREOFFICE = "project.ods is open in LibreOffice: the program's changes are kept and merged into it."


def notices(main, start):
    return [n.name for n, _ in shown_nodes(main, "label", lambda n: (n or "").startswith(start))]


def cues_on_disk(project):
    try:
        return saved_cue_rows(project)
    except Exception:  # a file being replaced, or none yet
        return -1


def failed_writes(p):
    return p.log_text().count("Failed to save project.ods (cuelist)")


def fill(folder):
    """Fills the file system of `folder`; the filler's path."""
    path = os.path.join(folder, "filler")
    block = b"\0" * 65536
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                f.write(block)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
                break
    return path


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv-full-disk-")
    cfg = os.path.join(home, "cfg")
    os.makedirs(cfg)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", cfg], check=True)
    failures = []
    try:
        set_up(p, restore_window_layout=False, mcp_mode=1)
        runtime = mcp_runtime(home)
        project = os.path.join(p.config, "project.ods")
        p.start()
        mcp = None
        try:
            main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
            sock = os.path.join(runtime, "NembraViewerPro-mcp.sock")
            if main_frame is None or not wait_for(lambda: os.path.exists(sock), 20):
                raise SystemExit("no main window on the accessibility bus, or no MCP socket")
            mcp = Mcp(sock)
            mcp.tool_text("add_cue", {"track": TRACK, "time": 1})
            if not wait_for(lambda: cues_on_disk(project) == 1, 10):
                failures.append("the first cue is not in project.ods within 10 s")

            # 1. The disk full.
            filler = fill(p.config)
            for t in (2, 3, 4):
                mcp.tool_text("add_cue", {"track": TRACK, "time": t})
            shown = wait_for(lambda: notices(main_frame, FULL), 10)
            time.sleep(0.5)
            screenshot(MAIN, os.path.join(artefacts, "full_disk_notice.png"))
            if not shown:
                failures.append("disk full: the main window does not say %r; labels: %r" % (
                    FULL, [n.name for n, _ in shown_nodes(main_frame, "label")][:20]))
            if cues_on_disk(project) != 1:
                failures.append("disk full: project.ods holds %d cues, not the one saved before" % cues_on_disk(project))

            # 2. Room again: written without a further edit.
            os.remove(filler)
            if not wait_for(lambda: cues_on_disk(project) == 4, 30):
                failures.append("room freed: project.ods holds %d cues after 30 s, not 4" % cues_on_disk(project))
            if not wait_for(lambda: not notices(main_frame, NOT_SAVED), 10):
                failures.append("room freed: the main window still says %r" % notices(main_frame, NOT_SAVED))
            screenshot(MAIN, os.path.join(artefacts, "full_disk_saved_again.png"))

            # 3. A read-only file.
            os.chmod(project, 0o444)
            mcp.tool_text("add_cue", {"track": TRACK, "time": 5})
            refused = wait_for(lambda: notices(main_frame, NOT_SAVED), 10)
            screenshot(MAIN, os.path.join(artefacts, "read_only_notice.png"))
            if not refused:
                failures.append("read-only project.ods: the main window says nothing")
            elif not refused[0].startswith(NOT_SAVED + "it may not be written ("):
                failures.append("read-only project.ods: the notice gives the wrong cause: %r" % refused[0])
            # The log is on this disk too, so the retries are counted here rather than while it is full.
            if not wait_for(lambda: failed_writes(p) >= 2, 10):
                failures.append("read-only project.ods: the write is not tried again (%d failed writes logged)"
                                % failed_writes(p))
            os.chmod(project, 0o644)
            if not wait_for(lambda: cues_on_disk(project) == 5, 30):
                failures.append("made writable: project.ods holds %d cues after 30 s, not 5" % cues_on_disk(project))
            if not wait_for(lambda: not notices(main_frame, NOT_SAVED), 10):
                failures.append("made writable: the main window still says %r" % notices(main_frame, NOT_SAVED))

            # 4. LibreOffice's lock file beside the workbook.
            lock = os.path.join(p.config, ".~lock.project.ods#")
            with open(lock, "w") as f:
                f.write(",Person,host,30.12.2026 01:00,file:///home/person/.config/libreoffice/4;")
            said = wait_for(lambda: notices(main_frame, OPEN_IN_LIBREOFFICE), 10)
            screenshot(MAIN, os.path.join(artefacts, "open_in_libreoffice_notice.png"))
            if not said:
                failures.append("with LibreOffice's lock file there the main window does not say %r" % OPEN_IN_LIBREOFFICE)
            os.remove(lock)
            if not wait_for(lambda: not notices(main_frame, OPEN_IN_LIBREOFFICE), 10):
                failures.append("the lock file gone, the main window still says %r" % OPEN_IN_LIBREOFFICE)
            mcp.close()
            mcp = None
            close_main_and_wait(p, failures, "after the show")
        finally:
            if mcp:
                mcp.close()
            p.stop()
            if failures:  # the log lives on the tmpfs
                print(p.log_text()[-4000:])
    finally:
        subprocess.run(["umount", "-l", cfg])
    report(failures, home)


if __name__ == "__main__":
    main()
