#!/usr/bin/env python3
"""Writes the workbook of the real program's import road (openpyxl): sheet "Prices" whose headers
name no field of the editor ("Item name", "Note", "PLU", "Price", "Dept"), so that only the column
mapping chosen in the dialog can bring the items in; "Note" is left unmapped.
usage: make_road_workbook.py FILE
"""
import sys

import openpyxl

HEADER = ["Item name", "Note", "PLU", "Price", "Dept"]
ROWS = [
    ["Road apple", "not imported", 9001, 199, 1],
    ["Köfte à la crème", "not imported", 9002, 2500, 2],
    ["Smørrebrød pære", "not imported", 9003, 1234, 1],
]

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Prices"
ws.append(HEADER)
for row in ROWS:
    ws.append(row)
wb.save(sys.argv[1])
