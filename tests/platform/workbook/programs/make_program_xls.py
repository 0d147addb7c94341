#!/usr/bin/env python3
"""Makes .xls workbooks with the spreadsheet programs users have, and what each should read as.

usage: make_program_xls.py FOLDER

Writes one OpenDocument sheet (cells.ods) from the table below, then has LibreOffice Calc
("MS Excel 97") and Gnumeric (ssconvert, Excel 97 BIFF8) save it as libreoffice.xls and
gnumeric.xls, each with NAME.jsonl: one JSON line per cell with a value, in the form `wbdump` prints.
The same table with texts of Western Europe only (Excel 95 texts are bytes of one code page, of
at most 255) goes through Gnumeric as Excel 95 (BIFF5): gnumeric95.xls (LibreOffice no longer saves
Excel 95).
Needs the Debian packages libreoffice-calc-nogui and gnumeric; the files it wrote are committed
beside it (the tests do not run the programs).

The table holds texts (Latin, Korean, a text long enough to be split over several records),
numbers, a currency, dates, times, booleans, formulas whose saved results are a number, a text, a
boolean and errors (#DIV/0!, #N/A), merged cells, empty rows and columns, and three sheets (one
starting away from A1, one empty).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

LONG = "가나다라 mix " * 500 + "END"

# Sheet name -> rows; a row is a list of cells; a cell is None (empty) or a tuple
# (kind, value, shown): kind is the OpenDocument value kind, "formula:<kind>" for a formula with
# its saved result, or "merged" (a text spanning three columns).
ITEMS = [
    [("string", "Dept"), ("string", "PLU No"), ("string", "Name"), None, ("string", "Price"),
     ("string", "Flag"), ("string", "Date"), ("string", "Time"), ("string", "Div"), ("string", "NA"),
     ("string", "Twice"), ("string", "Joined"), ("string", "Test")],
    [("float", 1), ("float", 101), ("string", "Apples"), None, ("currency", 12.99), ("boolean", True),
     ("date", "2024-03-05"), ("time", "08:15:00"), ("formula:error", "=1/0", "#DIV/0!"),
     ("formula:error", "=NA()", "#N/A"), ("formula:float", "=[.B2]*2", 202),
     ("formula:string", '="a"&"b"', "ab"), ("formula:boolean", "=1>0", True)],
    [("float", 2), ("float", 102), ("string", "한글 상품명 사과"), None, ("currency", 3.5),
     ("boolean", False), ("datetime", "2023-12-31T10:30:00"), ("time", "23:59:59"), None, None,
     ("formula:float", "=[.B3]*2", 204), None, ("formula:boolean", "=1>2", False)],
    [],
    [("merged", "Merged over A5:C5"), None, None, None, ("float", -7.25)],
    [("float", 0), ("float", 103), ("string", "Şeker İçli Ğüzel ılık"), None, ("float", 0.5)],
    [("float", 3), ("float", 104), ("string", LONG)],
]
SECOND = [[], [None, None, ("string", "PLU No"), ("string", "Name")],
          [None, None, ("float", 201), ("string", "Pears")],
          [None, None, ("float", 202), ("string", "Plums")]]
SHEETS = [("Items", ITEMS), ("Second", SECOND), ("Empty", [])]
WESTERN = {"한글 상품명 사과": "Crème brûlée", "Şeker İçli Ğüzel ılık": "Müsli für Öl", LONG: "Lorem ipsum " * 16 + "END"}
SHEETS_95 = [(name, [[None if c is None else tuple(WESTERN.get(v, v) if isinstance(v, str) else v for v in c)
                      for c in row] for row in rows]) for name, rows in SHEETS]

STYLES = """<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="N2"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:date-style>
<number:time-style style:name="N3"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:boolean-style style:name="N4"><number:boolean/></number:boolean-style>
<number:currency-style style:name="N5"><number:currency-symbol number:language="de" number:country="DE">€</number:currency-symbol><number:text> </number:text><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:currency-style>
<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N3"/>
<style:style style:name="ce4" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N4"/>
<style:style style:name="ce5" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N5"/>
</office:automatic-styles>"""


def serial_of(kind, value):
    import datetime
    if kind == "time":
        h, m, s = (int(x) for x in value.split(":"))
        return (h * 3600 + m * 60 + s) / 86400.0
    d = datetime.datetime.fromisoformat(value)
    delta = d - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400.0


def cell_xml(cell):
    if cell is None:
        return "<table:table-cell/>"
    kind, value = cell[0], cell[1]
    if kind == "merged":
        return ('<table:table-cell table:number-columns-spanned="3" table:number-rows-spanned="1" '
                'office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(value))
    if kind.startswith("formula:"):
        result = cell[2]
        f = ' table:formula="of:%s"' % escape(value, {'"': "&quot;"})
        rk = kind[8:]
        if rk == "error":
            return '<table:table-cell%s office:value-type="float" office:value="0"><text:p>%s</text:p></table:table-cell>' % (
                f, escape(result))
        if rk == "string":
            return '<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (
                f, escape(result))
        if rk == "boolean":
            return ('<table:table-cell%s table:style-name="ce4" office:value-type="boolean" office:boolean-value="%s">'
                    '<text:p>%s</text:p></table:table-cell>' % (f, "true" if result else "false", str(result).upper()))
        return '<table:table-cell%s office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (
            f, result, result)
    if kind == "string":
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(value)
    if kind == "float":
        return '<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (
            value, value)
    if kind == "currency":
        return ('<table:table-cell table:style-name="ce5" office:value-type="currency" office:currency="EUR" '
                'office:value="%s"><text:p>%s €</text:p></table:table-cell>' % (value, value))
    if kind == "boolean":
        return ('<table:table-cell table:style-name="ce4" office:value-type="boolean" office:boolean-value="%s">'
                '<text:p>%s</text:p></table:table-cell>' % ("true" if value else "false", str(value).upper()))
    if kind == "date":
        return ('<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="%s">'
                '<text:p>%s</text:p></table:table-cell>' % (value, value))
    if kind == "datetime":
        return ('<table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="%s">'
                '<text:p>%s</text:p></table:table-cell>' % (value, value))
    if kind == "time":
        h, m, s = value.split(":")
        return ('<table:table-cell table:style-name="ce3" office:value-type="time" office:time-value="PT%sH%sM%sS">'
                '<text:p>%s</text:p></table:table-cell>' % (h, m, s, value))
    raise ValueError(kind)


def content_xml(sheets):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
           'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
           'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2">',
           STYLES, "<office:body><office:spreadsheet>"]
    for name, rows in sheets:
        out.append('<table:table table:name="%s"><table:table-column table:number-columns-repeated="14"/>' % name)
        for row in rows:
            xml, covered = [], 0
            for c in row:
                if covered:  # the cells a merged cell spans
                    xml.append("<table:covered-table-cell/>")
                    covered -= 1
                    continue
                xml.append(cell_xml(c))
                covered = 2 if c is not None and c[0] == "merged" else 0
            out.append("<table:table-row>" + "".join(xml) + ("" if row else "<table:table-cell/>") +
                       "</table:table-row>")
        if not rows:
            out.append("<table:table-row><table:table-cell/></table:table-row>")
        out.append("</table:table>")
    out.append("</office:spreadsheet></office:body></office:document-content>")
    return "".join(out)


MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""


def write_ods(path, sheets):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("META-INF/manifest.xml", MANIFEST, zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", content_xml(sheets), zipfile.ZIP_DEFLATED)


def expected(producer, sheets):
    """What wbdump reads from the producer's file: the table's cells, typed as the file holds them."""
    cells = []
    for name, rows in sheets:
        for r, row in enumerate(rows, start=1):
            for c, cell in enumerate(row, start=1):
                if cell is None:
                    continue
                kind, value = cell[0], cell[1]
                d = {"sheet": name, "row": r, "col": c}
                if kind.startswith("formula:"):
                    kind, value = kind[8:], cell[2]
                    if kind == "boolean" and producer == "libreoffice":
                        # LibreOffice saves the boolean result of a formula as the number 1 or 0.
                        kind, value = "float", 1 if value else 0
                if kind in ("string", "merged"):
                    d.update(type="text", value=value)
                elif kind == "float":
                    d.update(type="number", value=value)
                elif kind == "currency":
                    d.update(type="currency", value=value)
                elif kind == "boolean":
                    d.update(type="boolean", value=value)
                elif kind == "error":
                    d.update(type="error", value=value)
                elif kind in ("date", "datetime", "time"):
                    s = serial_of(kind, value)
                    text = value.replace("T", " ") if kind != "date" else value
                    d.update(type="date", value=text, serial=s)
                cells.append(d)
    return cells


def main():
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        for suffix, sheets, lo_filter, gnumeric_type in (("", SHEETS, "MS Excel 97", "excel_biff8"),
                                                         ("95", SHEETS_95, None, "excel_biff7")):
            ods = os.path.join(work, "cells.ods")
            write_ods(ods, sheets)
            producers = ["gnumeric"]
            if lo_filter:
                producers.append("libreoffice")
                subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                                "--convert-to", "xls:" + lo_filter, "--outdir", work, ods], check=True,
                               stdout=subprocess.DEVNULL)
                shutil.move(os.path.join(work, "cells.xls"), os.path.join(folder, "libreoffice%s.xls" % suffix))
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:" + gnumeric_type, ods,
                            os.path.join(folder, "gnumeric%s.xls" % suffix)], check=True, stderr=subprocess.DEVNULL)
            for producer in producers:
                with open(os.path.join(folder, "%s%s.xls.jsonl" % (producer, suffix)), "w", encoding="utf-8") as f:
                    for c in expected(producer, sheets):
                        f.write(json.dumps(c, ensure_ascii=False) + "\n")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
