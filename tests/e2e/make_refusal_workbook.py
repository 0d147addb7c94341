#!/usr/bin/env python3
"""Writes the workbook (openpyxl) and the text file of the real program's import of values the item
fields cannot hold: numbers beyond a field's range, texts longer than its size, cells that are no
number in a number field (error values, dates, texts with a comma, a blank or a currency sign),
refused key cells, a row whose mapped cells are all empty and a row without a PLU number, PLU numbers
below 1, a key given twice, departments below 1 (one of them on the key of a later real row), among
values the fields hold as written.

The text file holds the same cases as texts in fixed columns (its first line names them):
Dept 0-5, PLU 6-13, Code 14-29, Type 30-35, Price 36-47, Tax 48-53, Group 54-61, Item no 62-75,
Qty 76-85, Pct tare 86-93, Note 94-109, Name 110 to the end of the line.
usage: make_refusal_workbook.py WORKBOOK TEXTFILE
"""
import datetime
import sys

from workbook_rows import write_workbook

HEADER = ["Dept", "PLU", "Code", "Type", "Price", "Tax", "Group", "Name", "Item no", "Qty", "Pct tare", "Note"]
DATE = datetime.date(2024, 3, 5)
ROWS = [
    [1, 801, "A-1", 1, 249, 1, 2, "O'Brien's ham", 123456789012, 70000, 1234, None],
    [2, 802, "B-2", 2, -5, True, 65537, "Pears", 99999999, -2, 12.5, None],
    [65537, 803, None, None, None, None, None, "Department too big", None, None, None, None],
    [1, 804, "ABCDEFGHIJKLMNO", None, 12345678, None, "3", "N" * 143, None, True, None, None],
    [1, 805, None, None, "#DIV/0!", None, None, "Plain text", "1 299", "2,49", None, None],
    [1, 806, True, None, "€2.49", False, "abc", "#N/A", None, DATE, None, None],
    [1, 807, None, None, " 250 ", None, None, DATE, None, 12.0, None, None],
    [1, 12.5, None, None, None, None, None, "Fraction PLU", None, None, None, None],
    ["abc", 808, None, None, None, None, None, "Text department", None, None, None, None],
    [1, 809, None, "#N/A", None, None, None, "Error type", None, None, None, None],
    [None, None, None, None, None, None, None, None, None, None, None, "only a note"],
    [1, None, None, None, None, None, None, "No number", None, None, None, None],
    [0, 810, None, None, 12.99, None, None, "Last", None, None, None, None],
    [1, 801, None, None, 1, None, None, "Twice", None, None, None, None],
    [-5, 811, None, None, 1, None, None, "Raised", None, None, None, None],
    [1, 0, None, None, 1, None, None, "Zero PLU", None, None, None, None],
    [1, False, None, None, 1, None, None, "False PLU", None, None, None, None],
    [1, 811, None, None, 2, None, None, "Real 811", None, None, None, None],
    [-3, 812, None, None, 3, None, None, "Raised 812", None, None, None, None],
]

# The text file: where each column starts and how wide it is (the name runs to the line's end).
TEXT_COLUMNS = [(0, 6), (6, 8), (14, 16), (30, 6), (36, 12), (48, 6), (54, 8), (110, None), (62, 14),
                (76, 10), (86, 8), (94, 16)]


def as_text(value):
    if value is None:
        return ""
    if value is True:
        return "TRUE"
    if value is False:
        return "FALSE"
    if isinstance(value, datetime.date):
        return value.isoformat()
    return str(value)


def text_line(row):
    line = ""
    for (start, width), value in sorted(zip(TEXT_COLUMNS, row), key=lambda c: c[0][0]):
        line = line.ljust(start)
        text = as_text(value)
        line += text if width is None else text.ljust(width)[:width]
    return line.rstrip()


write_workbook(sys.argv[1], "Items", HEADER, ROWS)

with open(sys.argv[2], "w", encoding="utf-8", newline="\r\n") as f:
    f.write(text_line(HEADER) + "\n")
    for row in ROWS:
        f.write(text_line(row) + "\n")
