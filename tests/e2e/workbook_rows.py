"""The rows of a fixture workbook, written with openpyxl: one sheet, a header row, then each row's
values; a string such as "#DIV/0!" or "#N/A" becomes an error cell, a date is shown as a date."""
import datetime

import openpyxl


def write_workbook(path, title, header, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = title
    ws.append(header)
    for r, row in enumerate(rows, start=2):
        for c, value in enumerate(row, start=1):
            if value is not None:
                ws.cell(row=r, column=c, value=value)
            if isinstance(value, datetime.date):
                ws.cell(row=r, column=c).number_format = "YYYY-MM-DD"
    wb.save(path)
