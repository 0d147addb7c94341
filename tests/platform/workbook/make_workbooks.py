#!/usr/bin/env python3
"""Writes the test workbooks into a folder, each with the producer's own view of what it wrote.

usage: make_workbooks.py FOLDER

For every workbook NAME it writes NAME and NAME.jsonl: one JSON line per cell with a value, in the
form `wbdump` prints ({"sheet", "row", "col", "type", "value"}, dates also with "serial").
openpyxl writes the .xlsx files and xlwt the .xls files (independent producers); openpyxl writes
neither inline strings nor cached formula values, so those two cases are assembled from literal XML.
The malformed workbooks (bad-*.xlsx) have no .jsonl: they must be refused.
"""
import datetime
import json
import os
import struct
import sys
import zipfile

EPOCH = datetime.datetime(1899, 12, 30)


def serial(value):
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second) / 86400.0
    if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    delta = value - EPOCH
    s = delta.days + delta.seconds / 86400.0
    return s - 1 if s < 61 else s


def date_text(value):
    if isinstance(value, datetime.time):
        return value.strftime("%H:%M:%S")
    if isinstance(value, datetime.datetime):
        if value.hour or value.minute or value.second:
            return value.strftime("%Y-%m-%d %H:%M:%S")
        return value.strftime("%Y-%m-%d")
    return value.strftime("%Y-%m-%d")


LONG_TEXT = "Lorem ipsum dolor sit amet " * 300 + "END"
KOREAN = "한글 상품명 사과"
TURKISH = "Şeker İçli Ğüzel ılık"

# The item sheet: header with a gap (column D empty), "n.name" headers, data to row 8, an empty
# first cell in row 7 ending the fixed style's data, a duplicate PLU number.
ITEM_ROWS = [
    ["1.Dept", "2.PLU No", "3.Name", None, "5.Price", "Flag", "Date", "Error"],
    [1, 101, "Apples", None, 12.99, True, datetime.date(2024, 3, 5), "#N/A"],
    [2, 102, KOREAN, None, 3.5, False, datetime.datetime(2023, 12, 31, 10, 30, 0), "#DIV/0!"],
    [1, 103, TURKISH, None, 0, True, datetime.time(8, 15, 0), None],
    [0, 104, LONG_TEXT, None, -7.25, None, datetime.date(1900, 1, 1), None],
    [-3, 101, "Duplicate of 101", None, 99, None, None, None],
    [None, 105, "After the empty first cell", None, 1, None, None, None],
    [1, 106, "Last", None, 2, None, None, None],
]


def cell_json(sheet, row, col, value, kind=None):
    d = {"sheet": sheet, "row": row, "col": col}
    if kind == "currency":
        d.update(type="currency", value=value)
    elif isinstance(value, bool):
        d.update(type="boolean", value=value)
    elif isinstance(value, (datetime.date, datetime.time)):
        d.update(type="date", value=date_text(value), serial=serial(value))
    elif isinstance(value, (int, float)):
        d.update(type="number", value=value)
    elif isinstance(value, str) and value.startswith("#"):
        d.update(type="error", value=value)
    else:
        d.update(type="text", value=value)
    return d


def write_jsonl(path, cells):
    with open(path, "w", encoding="utf-8") as f:
        for c in cells:
            f.write(json.dumps(c, ensure_ascii=False) + "\n")


def make_xlsx(folder):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Items"
    cells = []
    for r, row in enumerate(ITEM_ROWS, start=1):
        for c, value in enumerate(row, start=1):
            if value is None:
                continue
            cell = ws.cell(row=r, column=c, value=value)
            kind = None
            if c == 5 and r > 1:
                cell.number_format = '"$"#,##0.00'
                kind = "currency"
            if isinstance(value, datetime.time):
                cell.number_format = "hh:mm:ss"
            cells.append(cell_json("Items", r, c, value, kind))
    # The second sheet starts in column C, row 2 (its used range is not at A1).
    ws2 = wb.create_sheet("Second")
    for r, row in enumerate([["2.PLU No", "3.Name"], [201, "Pears"], [202, "Plums"]], start=2):
        for c, value in enumerate(row, start=3):
            ws2.cell(row=r, column=c, value=value)
            cells.append(cell_json("Second", r, c, value))
    wb.create_sheet("Empty")
    cells.sort(key=lambda d: (["Items", "Second", "Empty"].index(d["sheet"]), d["row"], d["col"]))
    wb.save(os.path.join(folder, "items.xlsx"))
    write_jsonl(os.path.join(folder, "items.xlsx.jsonl"), cells)


def make_xls(folder):
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Items")
    date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    datetime_style = xlwt.easyxf(num_format_str="YYYY-MM-DD hh:mm:ss")
    time_style = xlwt.easyxf(num_format_str="hh:mm:ss")
    cells = []
    for r, row in enumerate(ITEM_ROWS, start=1):
        for c, value in enumerate(row, start=1):
            if value is None:
                continue
            if isinstance(value, str) and value.startswith("#"):
                continue  # xlwt writes no error cells
            if isinstance(value, datetime.time):
                ws.write(r - 1, c - 1, value, time_style)
            elif isinstance(value, datetime.datetime):
                ws.write(r - 1, c - 1, value, datetime_style if value.hour else date_style)
            elif isinstance(value, datetime.date):
                ws.write(r - 1, c - 1, value, date_style)
            else:
                ws.write(r - 1, c - 1, value)
            cells.append(cell_json("Items", r, c, value))
    ws2 = wb.add_sheet("Second")
    for r, row in enumerate([["2.PLU No", "3.Name"], [201, "Pears"], [202, "Plums"]], start=2):
        for c, value in enumerate(row, start=3):
            ws2.write(r - 1, c - 1, value)
            cells.append(cell_json("Second", r, c, value))
    cells.sort(key=lambda d: (["Items", "Second"].index(d["sheet"]), d["row"], d["col"]))
    wb.save(os.path.join(folder, "items.xls"))
    write_jsonl(os.path.join(folder, "items.xls.jsonl"), cells)


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Literal" sheetId="1" r:id="rId1"/></sheets></workbook>"""


def workbook_rels(shared_strings):
    extra = ""
    if shared_strings:
        extra = ('<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                 'relationships/sharedStrings" Target="sharedStrings.xml"/>')
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>"""
            + extra + "</Relationships>")


def sheet_xml(rows_xml):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
            'spreadsheetml/2006/main"><sheetData>' + rows_xml + "</sheetData></worksheet>")


def literal_xlsx(path, rows_xml, shared_strings=None, rels_strings=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels",
                   workbook_rels(shared_strings is not None if rels_strings is None else rels_strings))
        if shared_strings is not None:
            z.writestr("xl/sharedStrings.xml",
                       '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
                       'spreadsheetml/2006/main">' + shared_strings + "</sst>")
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(rows_xml))


def make_literal(folder):
    # Inline strings (plain and rich), cached formula values of every kind, a rich shared string
    # with a phonetic run, cells without an r attribute.
    rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>inline</t></is></c>'
            '<c r="B1" t="inlineStr"><is><r><t>ri</t></r><r><t xml:space="preserve">ch </t></r></is></c>'
            '<c r="C1" t="s"><v>0</v></c></row>'
            '<row r="2"><c r="A2"><f>1+2</f><v>3</v></c><c r="B2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>'
            '<c r="C2" t="b"><f>TRUE()</f><v>1</v></c><c r="D2" t="e"><f>NA()</f><v>#N/A</v></c>'
            '<c r="E2"><f>A2*2</f></c></row>'
            '<row><c><v>7</v></c><c><v>8.5</v></c></row>')
    sst = '<si><r><t>sh</t></r><r><t>ared</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>'
    literal_xlsx(os.path.join(folder, "literal.xlsx"), rows, sst)
    cells = [
        {"sheet": "Literal", "row": 1, "col": 1, "type": "text", "value": "inline"},
        {"sheet": "Literal", "row": 1, "col": 2, "type": "text", "value": "rich "},
        {"sheet": "Literal", "row": 1, "col": 3, "type": "text", "value": "shared"},
        {"sheet": "Literal", "row": 2, "col": 1, "type": "number", "value": 3},
        {"sheet": "Literal", "row": 2, "col": 2, "type": "text", "value": "ab"},
        {"sheet": "Literal", "row": 2, "col": 3, "type": "boolean", "value": True},
        {"sheet": "Literal", "row": 2, "col": 4, "type": "error", "value": "#N/A"},
        {"sheet": "Literal", "row": 3, "col": 1, "type": "number", "value": 7},
        {"sheet": "Literal", "row": 3, "col": 2, "type": "number", "value": 8.5},
    ]
    write_jsonl(os.path.join(folder, "literal.xlsx.jsonl"), cells)

    # A million empty (formatted) rows after one value: the used range is A1 alone.
    with zipfile.ZipFile(os.path.join(folder, "million.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels(False))
        body = "".join('<row r="%d"><c r="A%d" s="0"/></row>' % (r, r) for r in range(2, 1000001))
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>' + body))
    write_jsonl(os.path.join(folder, "million.xlsx.jsonl"),
                [{"sheet": "Literal", "row": 1, "col": 1, "type": "number", "value": 1}])

    # Malformed workbooks.
    literal_xlsx(os.path.join(folder, "bad-missing-strings.xlsx"), '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
                 None, False)
    literal_xlsx(os.path.join(folder, "bad-string-index.xlsx"), '<row r="1"><c r="A1" t="s"><v>5</v></c></row>',
                 "<si><t>only</t></si>")
    literal_xlsx(os.path.join(folder, "bad-reference.xlsx"), '<row r="1"><c r="A1048577"><v>1</v></c></row>')
    literal_xlsx(os.path.join(folder, "bad-column.xlsx"), '<row r="1"><c r="XFE1"><v>1</v></c></row>')
    literal_xlsx(os.path.join(folder, "bad-xml.xlsx"), '<row r="1"><c r="A1"><v>1</v></row>')
    literal_xlsx(os.path.join(folder, "bad-number.xlsx"), '<row r="1"><c r="A1"><v>abc</v></c></row>')
    with open(os.path.join(folder, "items.xlsx"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "bad-truncated.xlsx"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    # A zip bomb: a sheet part of 64 MiB of blanks, a few tens of KiB compressed.
    with zipfile.ZipFile(os.path.join(folder, "bad-bomb.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels(False))
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(" " * (64 << 20)))
    # Entity expansion.
    with zipfile.ZipFile(os.path.join(folder, "bad-doctype.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaa">]>' + WORKBOOK[39:])
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels(False))
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml(""))
    with open(os.path.join(folder, "bad-not-a-workbook.xlsx"), "wb") as f:
        f.write(b"hello, this is text\n")


def make_escaped(folder):
    # Characters that XML cannot carry, as other writers store them ("_x000D_"), a surrogate pair
    # and a lone surrogate.
    rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>a_x000D__x000A_b</t></is></c>'
            '<c r="B1" t="inlineStr"><is><t>_xD83C__xDF56_</t></is></c>'
            '<c r="C1" t="inlineStr"><is><t>_xD83C_</t></is></c>'
            '<c r="D1" t="str"><f>A1</f><v>_x0009_</v></c>'
            '<c r="E1" t="s"><v>0</v></c></row>')
    literal_xlsx(os.path.join(folder, "escaped.xlsx"), rows, "<si><t>x_x005F_x0041_</t></si>")


def make_hostile(folder):
    """Workbooks made to hurt a reader, and a large honest one."""
    sst = '<si><t>only</t></si>'
    # Numbers that are not finite, also as a shared-string index.
    literal_xlsx(os.path.join(folder, "bad-nan-index.xlsx"), '<row r="1"><c r="A1" t="s"><v>nan</v></c></row>', sst)
    literal_xlsx(os.path.join(folder, "bad-nan-number.xlsx"), '<row r="1"><c r="A1"><v>nan</v></c></row>')
    literal_xlsx(os.path.join(folder, "bad-inf-number.xlsx"), '<row r="1"><c r="A1"><v>-inf</v></c></row>')
    # A workbook part that names no sheet.
    with zipfile.ZipFile(os.path.join(folder, "bad-no-sheet.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK.replace(
            '<sheet name="Literal" sheetId="1" r:id="rId1"/>', ""))
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels(False))
    # A row without a number after the last row a sheet has.
    literal_xlsx(os.path.join(folder, "bad-row-past-last.xlsx"),
                 '<row r="1048576"><c><v>1</v></c></row><row><c><v>2</v></c></row>')
    # One shared string of 1 MB referred to 1,500 times: 2.7 KB of file, 1.5 GB of cells.
    with zipfile.ZipFile(os.path.join(folder, "bad-text-bomb.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels(True))
        z.writestr("xl/sharedStrings.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
                   'spreadsheetml/2006/main"><si><t>' + "x" * (1 << 20) + "</t></si></sst>")
        z.writestr("xl/worksheets/sheet1.xml",
                   sheet_xml("".join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (r, r)
                                     for r in range(1, 1501))))
    # An honest sheet that compresses well: 100 rows of 100 kB of repeated text.
    text = "Apples and pears " * 5882
    literal_xlsx(os.path.join(folder, "repeated-text.xlsx"),
                 "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c></row>' % (r, r, text)
                         for r in range(1, 101)))
    # .xls whose compound file is damaged: a sector chain that loops, and no worksheet.
    with open(os.path.join(folder, "items.xls"), "rb") as f:
        good = bytearray(f.read())
    looped = bytearray(good)
    start, fat_at = compound_stream(looped, "Workbook")
    second = struct.unpack_from("<I", looped, fat_at(start))[0]
    struct.pack_into("<I", looped, fat_at(second), start)  # its second sector leads back to its first
    with open(os.path.join(folder, "bad-fat-loop.xls"), "wb") as f:
        f.write(looped)
    nosheet = bytearray(good)
    offsets = stream_offsets(nosheet, "Workbook")
    at = 0
    while at + 4 <= len(offsets):
        kind = nosheet[offsets[at]] | nosheet[offsets[at + 1]] << 8
        length = nosheet[offsets[at + 2]] | nosheet[offsets[at + 3]] << 8
        if kind == 0x0085:  # the sheet list entry becomes a record nobody knows
            nosheet[offsets[at]] = 0x99
            nosheet[offsets[at + 1]] = 0x08
        at += 4 + length
    with open(os.path.join(folder, "bad-no-sheet.xls"), "wb") as f:
        f.write(nosheet)


def compound_header(data):
    shift = struct.unpack_from("<H", data, 0x1E)[0]
    size = 1 << shift
    fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C)][: struct.unpack_from("<I", data, 0x2C)[0]]

    def fat_at(sector):  # file offset of the FAT entry of a sector
        per = size // 4
        return (fat_sectors[sector // per] + 1) * size + 4 * (sector % per)

    def chain(start):
        out = []
        while start < 0xFFFFFFF0:
            out.append(start)
            start = struct.unpack_from("<I", data, fat_at(start))[0]
        return out

    return size, fat_at, chain


def compound_stream(data, name):
    """(first sector, FAT entry offset function) of a stream kept in regular sectors."""
    size, fat_at, chain = compound_header(data)
    directory = b"".join(bytes(data[(s + 1) * size:(s + 2) * size]) for s in chain(struct.unpack_from("<I", data, 0x30)[0]))
    for e in range(len(directory) // 128):
        entry = directory[e * 128:(e + 1) * 128]
        n = struct.unpack_from("<H", entry, 0x40)[0]
        if entry[0x42] == 2 and entry[: n - 2].decode("utf-16-le") == name:
            return struct.unpack_from("<I", entry, 0x74)[0], fat_at
    raise KeyError(name)


def stream_offsets(data, name):
    """The file offset of every byte of a stream kept in regular sectors."""
    size, fat_at, chain = compound_header(data)
    start, _ = compound_stream(data, name)
    return [(s + 1) * size + i for s in chain(start) for i in range(size)]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_xlsx(folder)
    make_xls(folder)
    make_literal(folder)
    make_escaped(folder)
    make_hostile(folder)


if __name__ == "__main__":
    main()
