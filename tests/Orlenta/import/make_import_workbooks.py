#!/usr/bin/env python3
"""Writes the item workbooks of the Excel import tests into FOLDER: import.xlsx (openpyxl) and
import.xls (xlwt), the same cells in both; text-bomb.xlsx, whose cells hold far more text than
its size.

Sheet "Items": a header row with a gap (column C empty) and "n.name" headers that name the editor's
fields, then items with 12.99 and currency prices, a date, a boolean, an error, Korean, Turkish and
long texts, a department 0, a duplicate PLU number and an empty first cell before the last item.
Sheet "Other": the same kind of header, starting in column C of row 1 with data from row 2.
Sheet "Refusals" (import.xlsx only): values the fields cannot hold, in update mode.
Sheet "Keys" (import.xlsx only): keys given twice, departments below 1, PLU numbers below 1 or
none, and an empty first cell above further items.
Sheet "NoteFirst" (import.xlsx only): an unmapped note column first, empty in row 2.
usage: make_import_workbooks.py FOLDER
"""
import datetime
import os
import sys

HEADER = ["1.Dept", "2.PLU No", None, "10.Name", "6.Price", "9.Group", "16.Sell-by date", "30.Name 2"]
ROWS = [
    [1, 101, None, "Apples", 12.99, 2, datetime.date(2024, 3, 5), "#N/A"],
    [3, 102, None, "한글 사과", 3.5, True, None, "Şeker İçli"],
    [0, 103, None, "L" * 300, -7.25, 1, None, None],
    [1, 101, None, "Apples again", 5, 1, None, None],
    [None, 104, None, "After an empty first cell", 1, 1, None, None],
]
OTHER = [["2.PLU No", "10.Name"], [201, "Pears"], [202, "Plums"]]
# Sheet "Refusals" (import.xlsx only): an update of item 101 whose price and group the fields cannot
# hold, a PLU number with a fraction, a row with a value only in a column the import does not map,
# a row without a PLU number.
REFUSALS = [
    ["1.Dept", "2.PLU No", "10.Name", "6.Price", "9.Group", "Note"],
    [1, 101, "Apples new", 70000000, "abc", None],
    [1, "12.5", "Bad key", 1, 1, None],
    [None, None, None, None, None, "a note only"],
    [1, None, "No number", 5, 1, None],
]

KEYS = [
    ["1.Dept", "2.PLU No", "10.Name", "6.Price", "Note"],
    [1, 1001, "First", 100, None],
    [1, 1001, "Second of 1001", 200, None],
    [-5, 2001, "Raised", 1, None],
    [1, None, "No PLU", 5, None],
    [1, 2001, "Real 2001", 3, None],
    [0, 3001, "Zero dept", 4, None],
    [1, False, "False PLU", 1, None],
    [1, 0, "Zero PLU", 1, None],
    [None, None, None, None, "a note only"],
    [1, 4001, "Below the empty cell", 1, None],
    [-2, 5001, "Raised 5001", 1, None],
]
NOTE_FIRST = [["Note", "1.Dept", "2.PLU No", "10.Name"], [None, 1, 7001, "Kiwi"], ["n", 1, 7002, "Lime"]]


def xlsx(folder):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Items"
    for c, v in enumerate(HEADER, start=1):
        if v is not None:
            ws.cell(row=1, column=c, value=v)
    for r, row in enumerate(ROWS, start=2):
        for c, v in enumerate(row, start=1):
            if v is None:
                continue
            cell = ws.cell(row=r, column=c, value=v)
            if c == 5 and r == 3:
                cell.number_format = '"$"#,##0.00'  # a currency cell
    ws2 = wb.create_sheet("Other")
    for r, row in enumerate(OTHER, start=1):
        for c, v in enumerate(row, start=3):
            ws2.cell(row=r, column=c, value=v)
    ws3 = wb.create_sheet("Refusals")
    for row in REFUSALS:
        ws3.append(row)
    for title, rows in (("Keys", KEYS), ("NoteFirst", NOTE_FIRST)):
        ws4 = wb.create_sheet(title)
        for row in rows:
            ws4.append(row)
    wb.save(os.path.join(folder, "import.xlsx"))


def xls(folder):
    import xlwt

    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Items")
    date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for c, v in enumerate(HEADER):
        if v is not None:
            ws.write(0, c, v)
    for r, row in enumerate(ROWS, start=1):
        for c, v in enumerate(row):
            if v is None or (isinstance(v, str) and v.startswith("#")):
                continue
            if isinstance(v, datetime.date):
                ws.write(r, c, v, date_style)
            else:
                ws.write(r, c, v)
    ws2 = wb.add_sheet("Other")
    for r, row in enumerate(OTHER):
        for c, v in enumerate(row, start=2):
            ws2.write(r, c, v)
    wb.save(os.path.join(folder, "import.xls"))


def text_bomb(folder):
    """A few KB of file whose cells hold 1.5 GB of text: one 1 MB shared string in 1,500 cells
    (sheet "Literal")."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "workbook"))
    sys.dont_write_bytecode = True  # nothing written into the source folder
    import make_workbooks

    header = "".join('<c r="%s1" t="inlineStr"><is><t>%s</t></is></c>' % (c, v)
                     for c, v in zip("ABC", ["Dept", "PLU No", "Name"]))
    rows = '<row r="1">' + header + "</row>" + "".join(
        '<row r="%d"><c r="B%d"><v>%d</v></c><c r="C%d" t="s"><v>0</v></c></row>' % (r, r, r, r)
        for r in range(2, 1502))
    make_workbooks.literal_xlsx(os.path.join(folder, "text-bomb.xlsx"), rows,
                                "<si><t>" + "x" * (1 << 20) + "</t></si>")


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    xlsx(sys.argv[1])
    xls(sys.argv[1])
    text_bomb(sys.argv[1])
