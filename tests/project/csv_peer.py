"""Reads a CSV file the way the imports are held to: Python's csv module, strict, the file as UTF-8
with its line ends untranslated. Prints {"rows": [...]} without blank lines, or {"error": "..."}."""
import csv
import json
import sys

try:
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        rows = [row for row in csv.reader(f, strict=True) if row]
    print(json.dumps({"rows": rows}))
except (csv.Error, UnicodeDecodeError) as error:
    print(json.dumps({"error": str(error)}))
