"""Two builds of tabvell reading the same numbers from CSV, value for value:
a change to how number fields are read must give every field the same
cell, to the bit, as the build before it.

    python3 bench/compare_csv_numbers.py BEFORE_PYTHON_DIR [AFTER_PYTHON_DIR] [--fields N] [--seed S]

Each directory holds the `tabvell` package (a build's `python` folder); the
second defaults to this tree's build. The fields (N of them, 2,000,000 by
default, in records of 8) are decimals of 15 to 19 digits with the point
anywhere, whole numbers of up to 20 digits (those near 2^53, 2^63 and 2^64
among them), the shortest texts of random doubles (normal and subnormal),
numbers with exponents up to and past the double range, decimals halfway
between two doubles above 2^53 and their neighbours, signs, leading
zeros and points at either end, spaces around them (Unicode ones too),
quoted numbers, empty fields, and texts that are no number in CSV ("1,000",
"5%", "0x10", "1e", "inf", "café").
Each build reads them three ways: as one text of over a megabyte (read in
pieces on the worker pool), in small texts (the sequential reader), and
from a file (Workbook.open). Every cell is compared as its kind and, for a
number, its 64 bits; each field's number is also checked against Python's
float() of its text (the nearest double). Prints the first differences
and a count; exits 1 when any cell differs."""

import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

EDGES = [
    "0", "-0", "+0", "-0.0", "0.", ".5", "+.5", "-.5", "00012", "-00.0100", "1e400", "-1e400", "0.1e-400",
    "1e-400", "-1e-400", "4.9e-324", "5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623158e308",
    "1.7976931348623159e308", "9007199254740992", "9007199254740993", "9007199254740993.0", "9007199254740995",
    "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
    "9999999999999999999", "0.9999999999999999999", "1234567890123456789", "123456789012345678.9",
    "0.1", "0.2", "0.3", "1.5E+3", "1e", "1e+", "nan", "NaN", "inf", "-Infinity", "0x10", "1d", " 12 ", "\t7",
    '"1,000"', "5%", '"3.25"', "1 2", "--1", "+-1", "1.2.3", ".", "-", "+", "e5", "TRUE", "false",
    "\u00a05\u2003", "caf\u00e9", "12abc", "",
]


def decimal_text(rnd):
    digits = "".join(rnd.choice("0123456789") for _ in range(rnd.randrange(15, 20)))
    cut = rnd.randrange(len(digits) + 1)
    text = digits[:cut] + "." + digits[cut:] if rnd.randrange(5) else digits
    return rnd.choice(["", "", "-", "+"]) + text


def near_power(rnd):
    base = rnd.choice([2 ** 53, 2 ** 63, 2 ** 64, 10 ** 16, 10 ** 19])
    return rnd.choice(["", "-"]) + str(base + rnd.randrange(-2000, 2000))


def random_double(rnd):
    if rnd.randrange(4) == 0:
        x = rnd.random() * 2.2250738585072014e-308  # subnormal or near it
    else:
        x = struct.unpack("<d", struct.pack("<Q", rnd.getrandbits(63)))[0]
        if not math.isfinite(x):
            x = rnd.random()
    return rnd.choice([repr(x), f"{x:.17g}", f"{x:.20e}", f"{x:.15g}"])


def exponent_text(rnd):
    mantissa = "".join(rnd.choice("0123456789") for _ in range(rnd.randrange(1, 21)))
    if rnd.randrange(2):
        cut = rnd.randrange(len(mantissa) + 1)
        mantissa = mantissa[:cut] + "." + mantissa[cut:]
    return rnd.choice(["", "-", "+"]) + mantissa + rnd.choice("eE") + rnd.choice(["", "+", "-"]) + str(
        rnd.randrange(0, 420))


def short_number(rnd):
    whole = str(rnd.randrange(10 ** rnd.randrange(1, 10)))
    return rnd.choice(["", "-"]) + (f"{whole}.{rnd.randrange(100):02d}" if rnd.randrange(2) else whole)


def halfway(rnd):
    """A decimal of up to 19 digits halfway between two doubles above 2^53
    (the ties), or one unit of its last digit either side."""
    e = rnd.randrange(50, 63)
    mantissa = (1 << 52) | rnd.getrandbits(52)
    places = max(0, 53 - e)
    n = ((2 * mantissa + 1) << max(0, e - 53)) * 5 ** places + rnd.choice([-1, 0, 0, 1])
    text = str(n)
    return text[:len(text) - places] + "." + text[len(text) - places:] if places else text


MAKERS = [decimal_text, decimal_text, near_power, random_double, random_double, exponent_text, short_number,
          halfway]


def field(rnd):
    if rnd.randrange(40) == 0:
        return rnd.choice(EDGES)
    return rnd.choice(MAKERS)(rnd)


# Reads the texts in a build: prints one line per cell, "n <64 bits in hex>"
# for a number, "t <text>" for a text, "b <bool>" or "e" (empty).
READ = r"""
import struct, sys, tabvell
path, pieces = sys.argv[1], int(sys.argv[2])
text = open(path, encoding="utf-8", newline="").read()
def shown(v):
    if v is None:
        return "e"
    if isinstance(v, bool):
        return f"b {v}"
    if isinstance(v, float):
        return "n %016x" % struct.unpack("<Q", struct.pack("<d", v))[0]
    return "t " + repr(v)
def cells(book):
    sheet = book.get_sheet(0)
    rows = sheet.used_range
    for row in sheet.get_rows_batch(0, 1 << 20):
        yield [shown(c.value) for c in row.cells]
out = sys.stdout
if pieces == 0:
    for r in cells(tabvell.Workbook.from_csv_string(text)): out.write("|".join(r) + "\n")
elif pieces == 1:
    for r in cells(tabvell.Workbook.open(path)): out.write("|".join(r) + "\n")
else:
    lines = text.splitlines(keepends=True)
    header, body = lines[0], lines[1:]
    for k in range(0, len(body), 50):
        for r in list(cells(tabvell.Workbook.from_csv_string(header + "".join(body[k:k + 50]))))[1:]:
            out.write("|".join(r) + "\n")
"""


def read_with(python_dir, path, way):
    env = dict(os.environ, PYTHONPATH=str(python_dir))
    out = subprocess.run([sys.executable, "-c", READ, path, str(way)], env=env, capture_output=True, text=True,
                         check=True)
    return out.stdout.splitlines()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after", nargs="?", default=str(ROOT / "build" / "release" / "python"))
    parser.add_argument("--fields", type=int, default=2_000_000)
    parser.add_argument("--seed", type=int, default=103)
    args = parser.parse_args(argv[1:])
    rnd = random.Random(args.seed)
    width = 8
    records = [[field(rnd) for _ in range(width)] for _ in range(args.fields // width)]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "numbers.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(",".join(f"h{c}" for c in range(width)) + "\n")
            for r in records:
                f.write(",".join(r) + "\n")
        print(f"{len(records) * width:,} fields, {os.path.getsize(path) / 1e6:.1f} MB", flush=True)
        differences = 0
        for way, name in ((0, "one text, in pieces"), (1, "a file"), (2, "small texts")):
            before = read_with(args.before, path, way)
            after = read_with(args.after, path, way)
            if way == 2:
                before, after = ["header"] + before, ["header"] + after
            rows_differ = len(before) != len(after)
            count = 0
            wrong = 0
            for i, (b, a) in enumerate(zip(before, after)):
                if i == 0:
                    continue
                for j, (cb, ca) in enumerate(zip(b.split("|"), a.split("|"))):
                    text = records[i - 1][j]
                    if cb != ca:
                        count += 1
                        if count <= 10:
                            print(f"  {name}: field {text!r}: before {cb}, after {ca}")
                    if ca.startswith("n "):
                        # The nearest double to the text, as Python reads it.
                        want = float(text.strip().strip('"'))
                        got = struct.unpack("<d", struct.pack("<Q", int(ca[2:], 16)))[0]
                        if struct.pack("<d", want) != struct.pack("<d", got):
                            wrong += 1
                            if wrong <= 10:
                                print(f"  {name}: field {text!r}: read {got!r}, float() gives {want!r}")
            print(f"{name}: {len(after) - 1:,} records; cells differing from the build before: {count}"
                  f"{' (and the record counts differ)' if rows_differ else ''}; numbers not the nearest double: "
                  f"{wrong}", flush=True)
            differences += count + wrong + rows_differ
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
