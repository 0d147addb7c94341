#!/usr/bin/env python3
"""Turns .xlsx workbooks into seeds of the workbook-parts fuzz target: the workbook part, the
first worksheet, the shared strings and the styles, joined by the line "<!--nv-part-->".

    make_parts_seeds.py OUT_DIR WORKBOOK.xlsx...
"""
import os
import sys
import zipfile

SEP = b"<!--nv-part-->"
NAMES = ["xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        with zipfile.ZipFile(path) as z:
            names = {n.lower(): n for n in z.namelist()}
            parts = [z.read(names[n.lower()]) if n.lower() in names else b"" for n in NAMES]
        seed = SEP.join(parts)
        name = os.path.splitext(os.path.basename(path))[0] + ".parts"
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
