#!/usr/bin/env python3
"""Writes the workbook (openpyxl) of the real program's fixed-style import: values the item fields
cannot hold among values they hold as written, PLU numbers below 1 and a row with data but no PLU
number, a key given twice, departments below 1 (one of them on the key of a later real row), and a
row whose first cell holds a date, where the fixed style stops, followed by rows that hold values.
usage: make_fixed_workbook.py WORKBOOK
"""
import datetime
import sys

from workbook_rows import write_workbook

HEADER = ["Dept", "PLU", "Code", "Type", "Price", "Tax", "Group", "Name", "Item no"]
DATE = datetime.date(2024, 3, 5)
ROWS = [
    [1, 701, "A-1", 1, 249, 1, 2, "Fixed apple", 12345],
    [2, 702, "B-2", 2, -5, True, 65537, "Pears", 99999999],
    [1, 703, "ABCDEFGHIJKLMNO", None, 12.99, None, "3", "N" * 143, "1 299"],
    [1, 704, True, None, "#DIV/0!", False, "abc", DATE, None],
    [1, None, None, None, 5, None, None, "No PLU", None],
    [1, 0, None, None, 1, None, None, "Zero PLU", None],
    [1, False, None, None, 1, None, None, "False PLU", None],
    [1, 701, None, None, 1, None, None, "Twice", None],
    [0, 705, None, None, 7, None, None, "Dept zero", None],
    [-5, 706, None, None, 1, None, None, "Raised 706", None],
    [1, 706, None, None, 2, None, None, "Real 706", None],
    [-3, 707, None, None, 3, None, None, "Raised 707", None],
    [65537, 708, None, None, 1, None, None, "Department too big", None],
    [1, 12.5, None, None, 1, None, None, "Fraction PLU", None],
    [1, 709, None, "#N/A", 1, None, None, "Error type", None],
    [DATE, 710, None, None, 1, None, None, "After the stop", None],
    [1, 711, None, None, 1, None, None, "Not read", None],
    [None, None, None, None, None, None, None, None, None],
    [1, 712, None, None, 1, None, None, "Not read either", None],
]

write_workbook(sys.argv[1], "Fixed", HEADER, ROWS)
