#!/usr/bin/env python3
"""compare_dump.py EXPECTED ACTUAL: compares two JSON-lines cell dumps (numbers within 1e-9).
Exit 0 when equal; otherwise prints the first differences and exits 1."""
import json
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def same(a, b):
    if set(a) != set(b):
        return False
    for k in a:
        x, y = a[k], b[k]
        if isinstance(x, bool) or isinstance(y, bool):
            if x != y:
                return False
        elif isinstance(x, (int, float)) and isinstance(y, (int, float)):
            if abs(x - y) > 1e-9 * max(1.0, abs(x)):
                return False
        elif x != y:
            return False
    return True


expected, actual = load(sys.argv[1]), load(sys.argv[2])
bad = 0
for i in range(max(len(expected), len(actual))):
    e = expected[i] if i < len(expected) else None
    a = actual[i] if i < len(actual) else None
    if e is None or a is None or not same(e, a):
        print("line %d\n  expected %s\n  actual   %s" % (i + 1, e, a))
        bad += 1
        if bad > 10:
            break
sys.exit(1 if bad else 0)
