#!/usr/bin/python3
"""The Set List window in the built program, from outside: opened from the main window's
"Setlist" tab, its buttons, captions and row fields on the accessibility bus; a row added and
edited by keyboard; an OSC "/deck/add_to_setlist" for a deck playing a track from a YRP sender
adds a row while the window is open; the header's Sort reorders; "Clear" and a press on "Yes" let
go on "No" or outside the popup (xdotool: press, moves, release) keep the rows; a close as a
window manager asks for it (WM_DELETE_WINDOW) writes project.ods, whose setlist sheet LibreOffice
turns into CSV; reopened, a press and release on "Yes" clears, and the next close writes an empty
sheet; an import and two exports through the file dialog; a screenshot of 30 rows in artefacts/; a
60 MB CSV imported through the dialog is refused while a click in the window is handled at once.

Run in a private network namespace, a D-Bus session and an X server of at least 1400x1440:
  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1400x1440x24" \
      /usr/bin/python3 setlist_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from main_window_program import wait_for  # noqa: E402
from program_windows_check import (accessible_frame, click, click_centre, new_session, press_key,  # noqa: E402
                                   screenshot, shown_nodes, window_geometry)
from pointer_gestures import slide_through_confirmation  # noqa: E402

YRP_PORT = 3650
OSC_PORT = 18769
MAIN = "Nembra Viewer Pro"
TITLE = "Set List"
RETURN = 0xff0d
CAPTIONS = ["Track", "Hour", "Min", "Sec", "Frame"]
BUTTONS = ["Clear", "Add", "Import", "Export"]


def field_text(node):
    return node.queryText().getText(0, -1)


def rows(frame):
    """The table's rows top to bottom, each the texts of its five fields left to right."""
    fields = shown_nodes(frame, "text")
    by_y = {}
    for node, box in fields:
        by_y.setdefault(box[1], []).append((box[0], node))
    table = []
    for y in sorted(by_y):
        cells = [n for _, n in sorted(by_y[y], key=lambda c: c[0])]
        if len(cells) == 5:
            table.append([field_text(n) for n in cells])
    return table


def row_fields(frame, index):
    fields = shown_nodes(frame, "text")
    ys = sorted({b[1] for _, b in fields})
    if index >= len(ys):
        return []
    return sorted([(b, n) for n, b in fields if b[1] == ys[index]], key=lambda c: c[0][0])


def type_text(text):
    for c in text:
        press_key(ord(c))


def edit_field(box, text):
    """A click in a time field selects its text; typing replaces it and Return commits."""
    click_centre(box)
    time.sleep(0.3)
    type_text(text)
    press_key(RETURN)
    time.sleep(0.4)


def close_like_a_window_manager(title):
    from Xlib import X, display, protocol

    d = display.Display()
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    window = d.create_resource_object("window", int(out.split("Window id: ")[1].split()[0], 16))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0,
                                                                                           0, 0]))
    d.send_event(window, event, event_mask=X.NoEventMask, propagate=False)
    d.sync()
    d.close()


def resize_window(title, width, height):
    from Xlib import display

    d = display.Display()
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    window = d.create_resource_object("window", int(out.split("Window id: ")[1].split()[0], 16))
    window.configure(width=width, height=height)
    d.sync()
    d.close()


def sheet_rows(soffice_profile, workbook, sheet, out_dir):
    """A workbook's sheet as CSV rows, converted by LibreOffice headless (every sheet, one file each)."""
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + soffice_profile, "--headless", "--norestore",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", out_dir, workbook], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    base = os.path.splitext(os.path.basename(workbook))[0]
    named = os.path.join(out_dir, "%s-%s.csv" % (base, sheet))
    only = os.path.join(out_dir, base + ".csv")
    path = named if os.path.exists(named) else only
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


def clear_by_slide(frame, geometry, release_on, failures):
    """"Clear", then "Yes" pressed and let go on release_on ("Yes", "No" or "outside", near the
    window's bottom-left corner, off the popup)."""
    clear = shown_nodes(frame, "label", lambda n: n == "Clear")[0][1]
    slide_through_confirmation(frame, clear, release_on, (geometry[0] + 20, geometry[1] + geometry[3] - 20), failures)


def settled(project, quiet=1.0):
    """True once project.ods exists and has not been replaced for `quiet` seconds."""
    if not os.path.exists(project):
        return False
    seen = os.stat(project).st_ino, os.path.getmtime(project)
    time.sleep(quiet)
    return os.path.exists(project) and (os.stat(project).st_ino, os.path.getmtime(project)) == seen


def close_and_read(project, home, out, failures):
    """Closes the window as a window manager asks; the setlist sheet of project.ods once the save
    thread, which the close asks (or which wrote the edits already), has left it still, or None (a
    failure)."""
    close_like_a_window_manager(TITLE)
    if not wait_for(lambda: (lambda g: not g or g[4] != "IsViewable")(window_geometry(TITLE)), 5):
        failures.append("the close request left the window shown")
    if not wait_for(lambda: settled(project), 15):
        failures.append("after the close project.ods is missing or keeps changing")
        return None
    return sheet_rows(os.path.join(home, "lo"), project, "setlist", os.path.join(home, out))


def dialog_nodes(frames, role, match=lambda name: True):
    out = []
    for frame in frames:
        out += shown_nodes(frame, role, match)
    return out


def file_dialog(name, kind, file_name, failures):
    """Drives the open or save dialog that just opened over one of the program's windows: a save
    gets the file name typed into its field, an open the file's row clicked; then the dialog's
    button."""
    frames = [f for f in (accessible_frame(name, TITLE), accessible_frame(name, MAIN)) if f]
    button = "Save" if kind == "save" else "Open"
    found = wait_for(lambda: dialog_nodes(frames, "push button", lambda n: n == button), 10)
    if not found:
        failures.append("%s dialog: no %r button on the accessibility bus" % (kind, button))
        return False
    if kind == "save":
        label = dialog_nodes(frames, "label", lambda n: n == "File name")
        fields = [nb for nb in dialog_nodes(frames, "text")
                  if label and abs(nb[1][1] + nb[1][3] // 2 - label[0][1][1] - label[0][1][3] // 2) < 10]
        if not fields:
            failures.append("save dialog: no file name field")
            return False
        # A row chosen first enables the button; the typed name then replaces the row's.
        row = dialog_nodes(frames, "label", lambda n: n == "project.ods")
        if row:
            click_centre(row[0][1])
            time.sleep(0.3)
        click_centre(fields[0][1])
        time.sleep(0.3)
        field = fields[0][0]
        for _ in range(len(field_text(field)) + 2):
            press_key(0xff08)
        for _ in range(len(field_text(field)) + 2):
            press_key(0xffff)
        type_text(file_name)
        time.sleep(0.3)
        press_key(RETURN)
        time.sleep(0.5)
    else:
        # The folders come first: the wheel brings the file's row into the list's view.
        entry = wait_for(lambda: dialog_nodes(frames, "label", lambda n: n == file_name), 10)
        if not entry:
            failures.append("open dialog: no row for %s" % file_name)
            return False
        for _ in range(6):
            click(entry[0][1][0], found[0][1][1] - 100, 5)
            time.sleep(0.1)
        time.sleep(0.5)
        entry = dialog_nodes(frames, "label", lambda n: n == file_name)
        click_centre(entry[0][1])
        time.sleep(0.3)
    click_centre(found[0][1])
    return True


def import_huge_csv(name, frame, config, failures):
    huge = os.path.join(config, "huge.csv")
    line = "Track %07d - a long title to make the file large,10\n"
    with open(huge, "w", encoding="utf-8") as f:
        for block in range(0, 1_200_000, 10_000):
            f.write("".join(line % i for i in range(block, block + 10_000)))
    print("huge.csv: %.1f MB" % (os.path.getsize(huge) / 1e6))
    import pyatspi
    before = rows(frame)
    cells = row_fields(frame, 1)
    if len(cells) != 5:
        failures.append("no second row to click during the import: %r" % before[:2])
        return
    box, field = cells[2]
    click_centre(shown_nodes(frame, "label", lambda n: n == "Import")[0][1])
    if not file_dialog(name, "open", "huge.csv", failures):
        return
    time.sleep(0.1)
    clicked = time.time()
    click_centre(box)
    focused = wait_until(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 15)
    answered = time.time() - clicked
    print("a click during the import was handled after %.0f ms" % (answered * 1000))
    if not focused or answered > 0.2:
        failures.append("during the import a click took %.0f ms to reach the field" % (answered * 1000))
    frames = [f for f in (accessible_frame(name, TITLE), accessible_frame(name, MAIN)) if f]
    refused = wait_for(lambda: dialog_nodes(frames, "label", lambda n: n.startswith("Couldn't import huge.csv: ")), 30)
    if not refused:
        failures.append("the 60 MB import showed no refusal")
    else:
        print("refusal:", refused[0][0].name)
        ok = dialog_nodes(frames, "push button", lambda n: n == "OK")
        if ok:
            click_centre(ok[0][1])
            time.sleep(0.5)
    if rows(frame) != before:
        failures.append("the refused import changed the rows to %r" % rows(frame)[:3])
    os.remove(huge)


def wait_until(predicate, seconds):
    """wait_for at a 10 ms step, for timings."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_setlist_")
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    failures = []

    # A first start writes the default settings; the second listens for YRP and OSC on loopback.
    p.start()
    p.stop()
    settings_path = os.path.join(p.config, "settings.json")
    with open(settings_path, encoding="utf-8") as f:
        settings = json.load(f)
    settings.update(ip="127.0.0.1", port=YRP_PORT, multicast=False, restore_window_layout=False, osc_enabled=True,
                    osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
    with open(settings_path, "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2)
    p.start()
    try:
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        tab = wait_for(lambda: shown_nodes(main_frame, "label", lambda n: n == "Setlist"), 10) if main_frame else None
        if not tab:
            raise SystemExit("no Setlist tab in the main window")
        click_centre(tab[0][1])
        geometry = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
        frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
        if not geometry or not frame:
            raise SystemExit("the Setlist tab opened no Set List window (%r)" % (geometry,))
        print("Set List at", geometry)
        labels = [n.name for n, _ in shown_nodes(frame, "label")]
        for text in BUTTONS + CAPTIONS:
            if text not in labels:
                failures.append("no %r on the accessibility bus (labels: %r)" % (text, labels))

        # Add, a title typed into the row's field (it has the cursor), then minutes 1 and seconds 90.
        click_centre(shown_nodes(frame, "label", lambda n: n == "Add")[0][1])
        if not wait_for(lambda: len(rows(frame)) == 1, 5):
            failures.append("Add shows %r" % rows(frame))
        time.sleep(0.3)
        type_text("Intro, Part 1")
        press_key(RETURN)
        time.sleep(0.4)
        cells = row_fields(frame, 0)
        if len(cells) == 5:
            edit_field(cells[2][0], "1")
            edit_field(cells[3][0], "90")
        got = wait_for(lambda: (lambda r: r if r == [["Intro, Part 1", "00", "02", "30", "00"]] else None)(rows(frame)),
                       5)
        print("after the edits:", rows(frame))
        if not got:
            failures.append("the edited row shows %r" % rows(frame))

        # A deck playing "Night Drive"; OSC adds its track to the setlist while the window is open.
        subprocess.run(["/usr/bin/python3", peer, "play", "127.0.0.1", "127.0.0.1", str(YRP_PORT), "Night Drive",
                        "2"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/add_to_setlist", "f", "1"], check=True)
        if not wait_for(lambda: len(rows(frame)) == 2, 10):
            failures.append("OSC add_to_setlist: the window shows %r" % rows(frame))
        print("after the OSC add:", rows(frame))

        # Sort from the header's menu: Night Drive (at 0) goes before the intro (at 2:30).
        click_centre(shown_nodes(frame, "label", lambda n: n == "Track")[0][1], 3)
        sort = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "Sort"), 5)
        if sort:
            click_centre(sort[0][1])
        want = [["Night Drive", "00", "00", "00", "00"], ["Intro, Part 1", "00", "02", "30", "00"]]
        if not wait_for(lambda: rows(frame) == want, 5):
            failures.append("Sort shows %r" % rows(frame))

        # "Yes" pressed and let go elsewhere clears nothing: the rows stay, here and on disk.
        for release_on in ("No", "outside"):
            clear_by_slide(frame, geometry, release_on, failures)
            if rows(frame) != want:
                failures.append("a press on \"Yes\" let go %s left %r" % (release_on, rows(frame)))

        # A close as the window manager asks for it writes the setlist sheet and hides the window.
        project = os.path.join(p.config, "project.ods")
        sheet = close_and_read(project, home, "sheets", failures)
        print("project.ods setlist sheet:", sheet)
        if sheet is not None and sheet[1:] != [["Night Drive", "00:00:00:00"], ["Intro, Part 1", "00:02:30:00"]]:
            failures.append("project.ods holds %r" % sheet)

        # Reopened, a press and release on "Yes" clears the setlist, and the next close saves that.
        click_centre(tab[0][1])
        wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(TITLE)), 10)
        clear_by_slide(frame, geometry, "Yes", failures)
        if not wait_for(lambda: rows(frame) == [], 5):
            failures.append("a click on \"Yes\" left %r" % rows(frame))
        sheet = close_and_read(project, home, "cleared", failures)
        print("project.ods setlist sheet after the clear:", sheet)
        if sheet is not None and sheet[1:] != []:
            failures.append("after the clear project.ods holds %r" % sheet)

        # Reopened: an import of 30 tracks through the dialog, the window made tall enough for them.
        tracks = os.path.join(p.config, "thirty.csv")
        with open(tracks, "w", encoding="utf-8") as f:
            f.write('Track,Seconds\n"Opening, Live",0\n')
            for i in range(1, 30):
                f.write("Track %02d - Artist %d,%d\n" % (i + 1, i % 7, 180 * i))
        click_centre(tab[0][1])
        wait_for(lambda: (lambda g: g and g[4] == "IsViewable")(window_geometry(TITLE)), 10)
        click_centre(shown_nodes(frame, "label", lambda n: n == "Import")[0][1])
        if file_dialog(name, "open", "thirty.csv", failures):
            if not wait_for(lambda: len(rows(frame)) >= 5, 10):
                failures.append("the import shows %r" % rows(frame)[:3])
            # The dialog closed, the keys are the list's again without a click: End, then Home.
            press_key(0xff57)
            if not wait_for(lambda: (lambda r: r and r[-1][0] == "Track 30 - Artist 1")(rows(frame)), 3):
                failures.append("End right after the import dialog closed shows %r" % rows(frame)[-2:])
            press_key(0xff50)
            if not wait_for(lambda: (lambda r: r and r[0][0] == "Opening, Live")(rows(frame)), 3):
                failures.append("Home after End shows %r" % rows(frame)[:2])
        resize_window(TITLE, 900, 10 + 35 + 40 + 30 * 40)
        time.sleep(1.5)
        shown = rows(frame)
        print("after the import:", len(shown), "rows shown, first", shown[:2])
        if len(shown) != 30 or shown[1] != ["Track 02 - Artist 1", "00", "03", "00", "00"]:
            failures.append("the imported table shows %d rows: %r" % (len(shown), shown[:3]))
        import pyatspi
        pyatspi.Registry.generateMouseEvent(1390, 1430, "abs")  # no tooltip in the picture
        time.sleep(0.5)
        screenshot(TITLE, os.path.join(artefacts, "setlist_window_30_rows.png"))

        # Exports through the save dialog: CSV by its name, ODS by its name.
        for file_name in ("export.csv", "export.ods"):
            click_centre(shown_nodes(frame, "label", lambda n: n == "Export")[0][1])
            target = os.path.join(p.config, file_name)
            if file_dialog(name, "save", file_name, failures) and not wait_for(lambda: os.path.exists(target), 10):
                failures.append("the export wrote no %s" % file_name)
        exported_csv = os.path.join(p.config, "export.csv")
        if os.path.exists(exported_csv):
            with open(exported_csv, "rb") as f:
                data = f.read()
            print("export.csv starts", data[:120])
            if not data.startswith(b"Track,Hours,Minutes,Seconds,Frames\n") or b"\r" in data or \
                    b'"Opening, Live",0,0,0,0\nTrack 02 - Artist 1,0,3,0,0\n' not in data:
                failures.append("export.csv holds %r" % data[:200])
        exported_ods = os.path.join(p.config, "export.ods")
        if os.path.exists(exported_ods):
            sheet = sheet_rows(os.path.join(home, "lo"), exported_ods, "setlist", os.path.join(home, "exported"))
            if len(sheet) != 31 or sheet[2] != ["Track 02 - Artist 1", "00:03:00:00"]:
                failures.append("export.ods reads as %r" % sheet[:3])

        # A 60 MB CSV is read off the UI thread: a click in a row's field is handled at once while
        # it reads, then the refusal is shown and the rows stay.
        import_huge_csv(name, frame, p.config, failures)
    finally:
        print("config folder:", sorted(os.listdir(p.config)))
        p.stop()
        log = p.log_text()
        for line in log.splitlines():
            if "setlist" in line.lower():
                print("log:", line)
        shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)

    if failures:
        for failure in failures:
            print("FAIL:", failure)
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
