#!/usr/bin/env python3
"""Takes the workbook stream out of .xls files as seeds of the .xls records fuzz target: one byte
(0 for a stream named "Workbook", 1 for "Book"), then the stream.

    make_records_seeds.py OUT_DIR WORKBOOK.xls...
"""
import os
import struct
import sys

END = 0xFFFFFFFE


def chain(fat, start, sector, data):
    out, s, seen = b"", start, set()
    while s != END and s < len(fat) and s not in seen:
        seen.add(s)
        out += data[(s + 1) * sector:(s + 2) * sector]
        s = fat[s]
    return out


def stream_of(data):
    shift, = struct.unpack_from("<H", data, 0x1E)
    sector = 1 << shift
    nfat, first_dir = struct.unpack_from("<II", data, 0x2C)
    cutoff, first_minifat = struct.unpack_from("<II", data, 0x38)
    difat = list(struct.unpack_from("<109I", data, 0x4C))[:nfat]
    fat = []
    for s in difat:
        fat += struct.unpack_from("<%dI" % (sector // 4), data, (s + 1) * sector)
    directory = chain(fat, first_dir, sector, data)
    root = directory[:128]
    mini_stream = chain(fat, struct.unpack_from("<I", root, 0x74)[0], sector, data)
    minifat_bytes = chain(fat, first_minifat, sector, data) if first_minifat != END else b""
    minifat = struct.unpack("<%dI" % (len(minifat_bytes) // 4), minifat_bytes)
    for e in range(len(directory) // 128):
        d = directory[128 * e:128 * (e + 1)]
        n, kind = struct.unpack_from("<HB", d, 0x40)
        name = d[:max(n - 2, 0)].decode("utf-16-le", "replace")
        if kind != 2 or name.lower() not in ("workbook", "book"):
            continue
        start, size = struct.unpack_from("<II", d, 0x74)
        if size < cutoff:
            out, s = b"", start
            while s != END and s < len(minifat):
                out += mini_stream[64 * s:64 * (s + 1)]
                s = minifat[s]
        else:
            out = chain(fat, start, sector, data)
        return (1 if name.lower() == "book" else 0), out[:size]
    raise SystemExit("no workbook stream")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            kind, stream = stream_of(f.read())
        name = os.path.splitext(os.path.basename(path))[0] + ".records"
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([kind]) + stream)


if __name__ == "__main__":
    main()
