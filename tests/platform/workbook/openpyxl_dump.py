#!/usr/bin/env python3
"""openpyxl_dump.py FILE: openpyxl's view of a workbook as JSON lines (sheet, row, col, type, value);
used to check the workbooks this system writes."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            kind = "text" if c.data_type == "s" else ("number" if c.data_type == "n" else c.data_type)
            print(json.dumps({"sheet": ws.title, "row": c.row, "col": c.column, "type": kind, "value": c.value},
                             ensure_ascii=False))
