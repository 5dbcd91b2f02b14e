#!/usr/bin/python3
"""A password-protected workbook as LibreOffice saves one (File > Save with password):

  password_workbook.py <target.ods> [<password>]

makes a new one-sheet workbook "setlist" with one typed title and stores it at <target.ods>, its
content encrypted with the password ("secret" unless given)."""
import os
import sys
import tempfile

import uno

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from workbook_uno import Office, _props  # noqa: E402


def make(office, target, password="secret"):
    doc = office.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, _props(Hidden=True))
    try:
        sheet = doc.Sheets.getByIndex(0)
        sheet.Name = "setlist"
        sheet.getCellByPosition(0, 0).String = "Track"
        sheet.getCellByPosition(0, 1).String = "Opener"
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), _props(FilterName="calc8",
                                                                               Password=password))
    finally:
        doc.close(True)


def main():
    with tempfile.TemporaryDirectory(prefix="nv_password_workbook_") as profile, Office(profile) as office:
        make(office, sys.argv[1], *sys.argv[2:3])


if __name__ == "__main__":
    main()
