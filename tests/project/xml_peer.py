"""Reads an XML file the way the workbook and NML readers are held to: Python's xml.dom.minidom,
namespaces resolved by URI. Prints the titles a reader should find as JSON, or null when the file
is not well-formed XML.

ods <content.xml>: the first cells of the rows of the table named "setlist" (the paragraphs'
text joined by LF, a header cell "Track" and empty cells left out).
nml <file.nml>: the TITLE of every ENTRY of the COLLECTION."""
import json
import sys
import xml.dom.minidom

TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def text_of(node):
    out = []
    for child in node.childNodes:
        if child.nodeType in (child.TEXT_NODE, child.CDATA_SECTION_NODE):
            out.append(child.data)
        elif child.nodeType == child.ELEMENT_NODE:
            out.append(text_of(child))
    return "".join(out)


def children(node, uri, name):
    return [c for c in node.childNodes if c.nodeType == c.ELEMENT_NODE and c.namespaceURI == uri and c.localName == name]


def ods_titles(doc):
    for table in doc.getElementsByTagNameNS(TABLE, "table"):
        if table.getAttributeNS(TABLE, "name") != "setlist":
            continue
        titles = []
        for row in children(table, TABLE, "table-row"):
            cells = children(row, TABLE, "table-cell")
            if not cells:
                continue
            title = "\n".join(text_of(p) for p in children(cells[0], TEXT, "p"))
            if title and not (not titles and title == "Track"):
                titles.append(title)
        return titles
    return []


def nml_titles(doc):
    collection = doc.getElementsByTagName("COLLECTION")[0]
    return [entry.getAttribute("TITLE") for entry in collection.getElementsByTagName("ENTRY")]


try:
    document = xml.dom.minidom.parse(sys.argv[2])
except Exception:  # any refusal of the parser: not well-formed
    print("null")
    sys.exit(0)
print(json.dumps(ods_titles(document) if sys.argv[1] == "ods" else nml_titles(document)))
