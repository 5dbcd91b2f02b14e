#!/usr/bin/python3
"""LibreOffice headless driven through Python-UNO (Debian's python3-uno), for the checks that
hand the project workbook to LibreOffice and back:

  decorate <workbook>          adds a sheet "notes" with a SUM formula, a merged cell, a comment
                               and a styled cell, and gives column A of "setlist" a width and a
                               style, as a person does in LibreOffice; saves in place
  read <workbook>              prints what LibreOffice reads from it as JSON (see `read`)
  resave <workbook> <target>   opens the workbook and stores it as ODS, as a person's Ctrl+S does

Office.type_in(path, sheets) makes a new workbook whose cells are typed as a person types them
(LibreOffice's own detection of numbers, times, dates, currencies, percentages and truth values,
in the en-US locale), and Office.shown(path) reads every sheet's cells as LibreOffice shows them.

Every call runs its own LibreOffice with a private profile; the checks import the module and keep
one Office for all their steps."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.util import NotNumericException

BOLD = 150.0  # com.sun.star.awt.FontWeight.BOLD
ACCENT = 0xFFCC00
NOTES = "notes"
COMMENT = "Intro runs long on Fridays"
MERGED_TEXT = "Doors and intro"
STYLED_TEXT = "Headliner"
SETLIST_WIDTH = 7000  # 1/100 mm
OUR_SHEETS = ("setlist", "cuelist", "meta", "scripts")


def _props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name, p.Value = name, value
        out.append(p)
    return tuple(out)


class Office:
    """One headless LibreOffice with its own profile, reached through a private pipe."""

    def __init__(self, profile, timeout=120):
        self.pipe = "nv_workbook_%d_%d" % (os.getpid(), int(time.time() * 1000) % 1000000)
        os.makedirs(profile, exist_ok=True)
        self.proc = subprocess.Popen(
            ["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.abspath(profile)), "--headless",
             "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.time() + timeout
        while True:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except NoConnectException:
                if self.proc.poll() is not None or time.time() > deadline:
                    raise RuntimeError("LibreOffice did not answer on its pipe (exit %r)" % self.proc.poll())
                time.sleep(0.3)
        self.ctx = ctx
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def open(self, path):
        doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                _props(Hidden=True, ReadOnly=False))
        if doc is None:
            raise RuntimeError("LibreOffice could not open %s" % path)
        return doc

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:  # the bridge goes down with the office
            pass
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def decorate(self, path):
        doc = self.open(path)
        try:
            decorate(doc)
            doc.store()
        finally:
            doc.close(True)

    def read(self, path):
        doc = self.open(path)
        try:
            return read(doc)
        finally:
            doc.close(True)

    def type_in(self, path, sheets):
        """A new workbook at `path` holding `sheets`, a list of (name, rows of str), each cell entered
        as input is typed, so LibreOffice decides what it is. The workbook has no view: Calc without
        its user interface (libreoffice-calc-nogui) aborts when a view's input line is first needed,
        which a busy machine lets happen before a typed-in document is closed."""
        doc = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.sheet.SpreadsheetDocument", self.ctx)
        doc.initNew()
        try:
            locale = uno.createUnoStruct("com.sun.star.lang.Locale")
            locale.Language, locale.Country = "en", "US"
            doc.CharLocale = locale  # what "$12.50" and "4:44" read as does not follow this machine
            book = doc.Sheets
            first = book.getByIndex(0).Name
            for i, (name, _) in enumerate(sheets):
                book.insertNewByName(name, i)
            book.removeByName(first)
            # LibreOffice's own recognition of input, as on entry: the number and its format
            # (date, time, percentage, currency, boolean, ...), or text where it reads no number.
            formatter = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.util.NumberFormatter",
                                                                          self.ctx)
            formatter.attachNumberFormatsSupplier(doc)
            for name, rows in sheets:
                sheet = book.getByName(name)
                for r, row in enumerate(rows):
                    for c, text in enumerate(row):
                        cell = sheet.getCellByPosition(c, r)
                        if text.startswith("="):
                            cell.setFormula(text)
                            continue
                        try:
                            key = formatter.detectNumberFormat(0, text)
                            value = formatter.convertStringToNumber(0, text)
                        except NotNumericException:
                            cell.String = text
                            continue
                        cell.Value = value
                        cell.NumberFormat = key
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)), _props(FilterName="calc8"))
        finally:
            doc.close(True)

    def shown(self, path):
        """{"sheets": names in order, "shown": {name: rows of cell texts as shown}, "kinds": {name: rows
        of cell kinds}} for every sheet."""
        doc = self.open(path)
        try:
            out = {"sheets": list(doc.Sheets.ElementNames), "shown": {}, "kinds": {}}
            for name in out["sheets"]:
                sheet = doc.Sheets.getByName(name)
                cursor = sheet.createCursor()
                cursor.gotoEndOfUsedArea(False)
                end = cursor.RangeAddress
                cells = [[sheet.getCellByPosition(c, r) for c in range(end.EndColumn + 1)]
                         for r in range(end.EndRow + 1)]
                out["shown"][name] = [[cell.String for cell in row] for row in cells]
                out["kinds"][name] = [[cell.Type.value for cell in row] for row in cells]
            return out
        finally:
            doc.close(True)

    def recalculated(self, path, sheet):
        """A sheet's rows as LibreOffice reads them once it has recalculated every formula: cell
        texts, numbers as their shortest text."""
        doc = self.open(path)
        try:
            doc.calculateAll()
            return _used_rows(doc.Sheets.getByName(sheet))
        finally:
            doc.close(True)

    def resave(self, path, target):
        doc = self.open(path)
        try:
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), _props(FilterName="calc8"))
        finally:
            doc.close(True)


def decorate(doc):
    sheets = doc.Sheets
    sheets.insertNewByName(NOTES, sheets.Count)
    notes = sheets.getByName(NOTES)
    notes.getCellRangeByName("A1").Value = 2
    notes.getCellRangeByName("A2").Value = 40
    notes.getCellRangeByName("A3").Formula = "=SUM(A1:A2)"
    notes.getCellRangeByName("B1").String = MERGED_TEXT
    notes.getCellRangeByName("B1:C2").merge(True)
    index = list(sheets.ElementNames).index(NOTES)
    notes.Annotations.insertNew(uno.createUnoStruct("com.sun.star.table.CellAddress", index, 0, 0), COMMENT)
    styled = notes.getCellRangeByName("D1")
    styled.String = STYLED_TEXT
    styled.CharWeight = BOLD
    styled.CellBackColor = ACCENT
    column = sheets.getByName("setlist").Columns.getByIndex(0)
    column.Width = SETLIST_WIDTH
    column.CharWeight = BOLD
    column.CellBackColor = ACCENT


def _cell_text(value):
    if isinstance(value, float):
        return repr(int(value)) if value == int(value) else repr(value)
    return value


def _used_rows(sheet):
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress
    if end.EndRow == 0 and end.EndColumn == 0 and sheet.getCellByPosition(0, 0).Type.value == "EMPTY":
        return []
    area = sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow)
    return [[_cell_text(v) for v in row] for row in area.DataArray]


def _style(cell):
    return {"bold": cell.CharWeight >= BOLD, "background": "#%06x" % (cell.CellBackColor & 0xFFFFFF)
            if cell.CellBackColor >= 0 else None}


def read(doc):
    """The workbook as LibreOffice sees it: its sheet names in order; for "notes" (when there) the
    formula of A3 with its value, the merged area at B1, the comments and D1's style; for
    "setlist" column A's width and the style of its cells A1 and A2; every sheet of ours as rows of
    cell texts (numbers as numbers' shortest text)."""
    sheets = doc.Sheets
    names = list(sheets.ElementNames)
    out = {"sheets": names}
    if NOTES in names:
        notes = sheets.getByName(NOTES)
        total = notes.getCellRangeByName("A3")
        cursor = notes.createCursorByRange(notes.getCellRangeByName("B1"))
        cursor.collapseToMergedArea()
        area = cursor.RangeAddress
        out["notes"] = {
            "formula": total.Formula,
            "value": total.Value,
            "merged": [area.StartColumn, area.StartRow, area.EndColumn, area.EndRow],
            "merged_text": notes.getCellRangeByName("B1").String,
            "comments": [[a.Position.Column, a.Position.Row, a.String] for a in notes.Annotations],
            "styled": dict(_style(notes.getCellRangeByName("D1")), text=notes.getCellRangeByName("D1").String),
        }
    if "setlist" in names:
        setlist = sheets.getByName("setlist")
        out["setlist_column"] = {"width": setlist.Columns.getByIndex(0).Width,
                                 "A1": _style(setlist.getCellRangeByName("A1")),
                                 "A2": _style(setlist.getCellRangeByName("A2"))}
    out["cells"] = {name: _used_rows(sheets.getByName(name)) for name in OUR_SHEETS if name in names}
    return out


def main(argv):
    if len(argv) < 3 or argv[1] not in ("decorate", "read", "resave") or (argv[1] == "resave" and len(argv) < 4):
        print(__doc__, file=sys.stderr)
        return 2
    profile = tempfile.mkdtemp(prefix="nv_lo_profile_")
    try:
        with Office(profile) as office:
            if argv[1] == "decorate":
                office.decorate(argv[2])
            elif argv[1] == "read":
                print(json.dumps(office.read(argv[2]), indent=1))
            else:
                office.resave(argv[2], argv[3])
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
