"""What a person adds in LibreOffice to the cells of our own sheets, made and read back through
Python-UNO (an open workbook_uno.Office): notes (comments) on cells, links in cells, a
conditional format on a range and a validation on a range. Cells are named "sheet.A1"."""
from com.sun.star.sheet.ConditionOperator import GREATER_EQUAL
from com.sun.star.sheet.ValidationType import DECIMAL

from workbook_uno import _props


def _sheet_and_cell(doc, at):
    name, cell = at.split(".")
    sheet = doc.Sheets.getByName(name)
    return sheet, sheet.getCellRangeByName(cell)


def add(office, path, notes=(), links=(), conditional=(), validated=()):
    """Opens the workbook at `path`, adds these and saves it in place:
    notes: (cell, text) a comment on the cell;
    links: (cell, url) the cell's text made a link to url;
    conditional: (sheet.range, operator, formula, style), e.g. ("cuelist.B2:B9", GREATER, "5", "Bad");
    validated: (sheet.range, minimum), a decimal of at least minimum, refused otherwise."""
    doc = office.open(path)
    try:
        for at, text in notes:
            sheet, cell = _sheet_and_cell(doc, at)
            sheet.Annotations.insertNew(cell.CellAddress, text)
        for at, url in links:
            _, cell = _sheet_and_cell(doc, at)
            field = doc.createInstance("com.sun.star.text.TextField.URL")
            field.URL, field.Representation = url, cell.String
            cell.String = ""
            cell.Text.insertTextContent(cell.Text.createTextCursor(), field, False)
        for at, operator, formula, style in conditional:
            _, cells = _sheet_and_cell(doc, at)
            entries = cells.ConditionalFormat
            entries.addNew(_props(Operator=operator, Formula1=formula, StyleName=style))
            cells.ConditionalFormat = entries
        for at, minimum in validated:
            _, cells = _sheet_and_cell(doc, at)
            rule = cells.Validation
            rule.Type = DECIMAL
            rule.setOperator(GREATER_EQUAL)
            rule.setFormula1(str(minimum))
            rule.ShowErrorMessage = True
            cells.Validation = rule
        doc.store()
    finally:
        doc.close(True)


def _name(column, row):
    return "%s%d" % (chr(ord("A") + column), row + 1)


def read(office, path, sheets):
    """For each of `sheets`: {"notes": {cell: text}, "links": {cell: [url, ...]}, "conditional":
    [[range, [[operator number, formula, style], ...]], ...], "validated": {cell: [type, operator, formula]}}
    over the sheet's used area, cells named "A1" within their sheet."""
    doc = office.open(path)
    try:
        out = {}
        for name in sheets:
            if not doc.Sheets.hasByName(name):
                continue
            sheet = doc.Sheets.getByName(name)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            end = cursor.RangeAddress
            links, validated = {}, {}
            for r in range(end.EndRow + 1):
                for c in range(end.EndColumn + 1):
                    cell = sheet.getCellByPosition(c, r)
                    urls = [f.URL for f in cell.TextFields if f.PropertySetInfo.hasPropertyByName("URL")]
                    if urls:
                        links[_name(c, r)] = urls
                    rule = cell.Validation
                    if rule.Type.value != "ANY":
                        validated[_name(c, r)] = [rule.Type.value, rule.getOperator().value, rule.getFormula1()]
            conditional = []
            for f in sheet.ConditionalFormats.ConditionalFormats:
                entries = [f.getByIndex(i) for i in range(f.Count)]
                conditional.append([f.Range.RangeAddressesAsString,
                                    [[e.Operator, e.Formula1, e.StyleName] for e in entries]])
            out[name] = {"notes": {_name(a.Position.Column, a.Position.Row): a.String for a in sheet.Annotations},
                         "links": links, "conditional": conditional, "validated": validated}
        return out
    finally:
        doc.close(True)
