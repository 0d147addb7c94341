#!/usr/bin/env python3
"""Writes the seed corpora of the text-import fuzz targets under FOLDER (tests/Orlenta/import/corpus):
range files (.prs) and match-rule files (.mch) in the records the editor saves, layouts with rules and
text files framed as fuzz_text_import_lines reads its input, ".plu" files of nine fixed-width
fields a line, and semicolon files.
usage: make_text_import_seeds.py FOLDER
"""
import os
import struct
import sys

INT_MAX = 2**31 - 1


def fixed(text, size):
    data = text.encode("utf-8")[: size - 1]
    return data + b"\0" * (size - len(data))


def range_file(ranges):
    # int32 field, 100-byte name, int32 start, int32 length, int32 used
    return b"".join(struct.pack("<i", f) + fixed(n, 100) +
                    struct.pack("<iii", s, l, 1 if s >= 0 and l >= 1 else 0) for f, n, s, l in ranges)


def rule_file(rules):
    # int32 field, then name, source and replace of 100 bytes each
    return b"".join(struct.pack("<i", f) + fixed(n, 100) + fixed(s, 100) + fixed(r, 100) for f, n, s, r in rules)


# The field byte of fuzz_text_import_lines picks one of these.
FIELDS = [1, 2, 4, 5, 6, 9, 10, 13, 16, 25, 30, 103, 0, 7, 102, 10]


# The replace mode's country of fuzz_text_import_lines (bits 4-6 of its first byte).
COUNTRIES = ["UN", "KR", "JP", "CN", "TW", "RU", "VN", "GR"]


def framed(merge, start_row, layout, rules, text, country="UN"):
    out = bytes([(1 if merge else 0) | (start_row << 1) | (COUNTRIES.index(country) << 4), len(layout)])
    for field, start, length in layout:
        out += bytes([FIELDS.index(field)]) + struct.pack("<ii", start, length)
    out += bytes([len(rules)])
    for field, source, replace in rules:
        out += bytes([FIELDS.index(field)]) + source + b"\0" + replace + b"\0"
    return out + text


def plu_record(plu, name, name2, price, group):
    def pad(s, w):
        return (s + b" " * w)[:w]
    fields = [pad(plu, 4), pad(name, 28), pad(name2, 28), pad(price, 8), pad(b"12", 3), pad(b"50", 4),
              pad(b"3", 6), pad(group, 2), pad(b"", 3)]
    return b"|".join(fields) + b"|"


def main(folder):
    def write(sub, name, data):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        with open(os.path.join(folder, sub, name), "wb") as f:
            f.write(data)

    picker = [(1, "Dept"), (2, "PLU No"), (4, "Type"), (6, "Price"), (10, "Comm. Name(1)"), (16, "Sell-by date"),
              (30, "Name 2")]
    layout = {1: (0, 2), 2: (3, 6), 10: (10, 10), 6: (21, 4)}
    write("range_file", "layout.prs", range_file([(f, n) + layout.get(f, (0, 0)) for f, n in picker]))
    write("range_file", "cleared.prs", range_file([(1, "Dept", 0, 2), (2, "PLU No", -1, 0), (10, "Name", 5, 0)]))
    write("range_file", "far.prs", range_file([(1, "Dept", INT_MAX - 1, 10), (2, "PLU No", INT_MAX, INT_MAX),
                                               (10, "Şeker adı", 3, 4)]))
    write("range_file", "partial.prs", range_file([(1, "Dept", 0, 2)]) + b"x" * 50)

    write("match_rules", "dept-and-name.mch", rule_file([(1, "Dept", "XX", "3"), (10, "Name", "Apples    ", "Äpfel")]))
    write("match_rules", "chained.mch", rule_file([(10, "Name", "A", "B"), (10, "Name", "B", "C"),
                                                    (10, "Name", "A", "second"), (6, "Price", "x", "1")]))
    write("match_rules", "long.mch", rule_file([(2, "PLU No", "x" * 150, "y"), (10, "name", "한글", "Şeker")]))

    lines = b"01 000101 Apples     0250\r\n03 000102 Pears      0099\r\n\r\n00 000103\n"
    cuts = [(1, 0, 2), (2, 3, 6), (10, 10, 10), (6, 21, 4)]
    write("text_import_lines", "replace.bin", framed(False, 1, cuts, [], lines))
    write("text_import_lines", "merge.bin", framed(True, 0, cuts, [],
                                                   b"01 000005 Beef       0900\n01 000077 Lamb       0500\n"
                                                   b"01 000005 Trout      3.10\n"))
    write("text_import_lines", "rules.bin", framed(False, 2, cuts + [(30, 10, 6)],
                                                   [(1, b"XX", b"3"), (10, b"Apples    ", "Äpfel".encode())],
                                                   b"DD PPPPPP NNNNNNNNNN PPPP\nXX 000101 Apples     2.49\n"))
    write("text_import_lines", "utf8.bin", framed(False, 1, cuts, [],
                                                  "01 000101 Crème brûl 0299\n01 000102 €€€€€€€€€€€ 0100\n".encode()))
    write("text_import_lines", "cp1252.bin", framed(False, 1, cuts + [(16, 26, 6), (7, 0, 1), (103, 0, 3)], [],
                                                    b"01 000101 Cr\xe8me br\xfbl 0299 050100\n"))

    write("text_import_lines", "cp949.bin", framed(False, 1, cuts, [],
                                                   b"01 000101 \xbb\xe7\xb0\xfa \xb9\xe8 0250\n01 000102 \xbb\n", "KR"))
    write("text_import_lines", "shift-jis.bin", framed(False, 1, cuts, [],
                                                       b"01 000101 \x82\xe8\x82\xf1\x82\xb2 0300\n", "JP"))

    write("plu_file", "items.plu", plu_record(b"11", b"\x80ay\tSeker", b"", b"1250", b"2") + b"\r\n" +
          plu_record(b"12", b"Peynir", b"Beyaz \x98zmir", b"990", b"3") + b"\n" +
          plu_record(b"0", b"End", b"", b"1", b"2") + b"\n" + plu_record(b"13", b"After the end", b"", b"1", b"2") + b"\n")
    write("plu_file", "groups.plu", b"".join(plu_record(str(n).encode(), b"Item %d \x9e\x9f\xa6\xa7" % n, b"Second",
                                                        str(n * 99).encode(), str(g).encode()) + b"\r\n"
                                             for n, g in ((1, 7), (2, 31), (3, 1), (9999, 2))))
    write("semicolon_file", "items.txt", b"a;b;101;Alma;12.5;T;x;03xx;y;z;50100\r\n"
          b"a;b;102;" + b"n" * 60 + b";1.25;F;x;01;y;z;50101\na;b;0;End\na;b;103;After\n")
    write("semicolon_file", "prices.txt", b"x;x;7;K\xf6rte \xe1rv\xedzt\xfbr\xf5;.5;T;;04\n"
          b"x;x;8;Szilva; 3.999 ;F;;02;;;-5\nx;x;9;Alma;-0.25;T\n")
    write("semicolon_file", "utf8.txt", "1;2;11;Körte árvíztűrő;10;T;;01;;;50000\n".encode())
    write("plu_file", "short-lines.plu", b"5   |Short\n6|\n7   |" + b"N" * 40 + b"\n")


if __name__ == "__main__":
    main(sys.argv[1])
