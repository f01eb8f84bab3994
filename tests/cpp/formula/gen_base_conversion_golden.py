#!/usr/bin/env python3
"""Golden table of the base conversions (BIN2DEC ... HEX2OCT) and the
bitwise functions (BITAND ... BITRSHIFT), with expected values computed by
Python's int(text, base), format() and integer operators.

Each row holds a call with literal arguments and the expected result,
encoded n:<number>, s:<text> or e:<error>.

Run: python3 tests/cpp/formula/gen_base_conversion_golden.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
random.seed(48)

BASES = {"BIN": (2, 10, "b"), "OCT": (8, 30, "o"), "HEX": (16, 40, "X"), "DEC": (10, None, "d")}
DIGITS = {2: set("01"), 8: set("01234567"), 16: set("0123456789ABCDEFabcdef")}


class Error(Exception):
    pass


def read_digits(text, base, width):
    t = text.strip()
    if not 1 <= len(t) <= 10 or not set(t) <= DIGITS[base]:
        raise Error("#NUM!")
    v = int(t, base)
    if len(t) == 10 and v >= 2 ** (width - 1):
        v -= 2 ** width
    return v


def write_digits(v, base, width, spec, places):
    if not -(2 ** (width - 1)) <= v < 2 ** (width - 1):
        raise Error("#NUM!")
    if v < 0:
        return format(v + 2 ** width, spec)
    s = format(v, spec)
    if places is not None:
        if places < len(s):
            raise Error("#NUM!")
        s = s.zfill(places)
    return s


def read_places(p):
    if p is None:
        return None
    if not math.isfinite(p):
        raise Error("#NUM!")
    t = math.trunc(p)
    if not 0 < t <= 10:
        raise Error("#NUM!")
    return t


def value_text(arg):
    """value_to_text of a literal argument."""
    if isinstance(arg, str):
        return arg
    if arg == math.trunc(arg) and abs(arg) < 1e15:
        return str(int(arg))
    return repr(arg)


def literal(arg):
    if arg is None:
        return ""
    if isinstance(arg, str):
        return '"' + arg + '"'
    return repr(arg) if arg != math.trunc(arg) or abs(arg) >= 1e15 else str(int(arg))


def run(fn):
    try:
        v = fn()
    except Error as e:
        return "e:" + str(e)
    if isinstance(v, str):
        return "s:" + v
    return "n:" + repr(float(v))


def conversion(src, dst, number, places=None):
    base, width, _ = BASES[src]
    tbase, twidth, tspec = BASES[dst]
    if dst == "DEC":
        return run(lambda: read_digits(value_text(number), base, width))
    if src == "DEC":
        def dec():
            if not math.isfinite(number):
                raise Error("#NUM!")
            return write_digits(math.trunc(number), tbase, twidth, tspec, read_places(places))
        return run(dec)

    def between():
        p = read_places(places)
        return write_digits(read_digits(value_text(number), base, width), tbase, twidth, tspec, p)
    return run(between)


def digit_text(base, width):
    kind = random.random()
    n = random.randint(1, 10)
    if kind < 0.3:  # a negative value: 10 digits with the top bit set
        v = random.randint(2 ** (width - 1), 2 ** width - 1)
    else:
        v = random.randint(0, base ** n - 1)
    s = format(v, {2: "b", 8: "o", 16: "X"}[base])
    if base == 16 and random.random() < 0.3:
        s = s.lower()
    return s


def main():
    rows = []
    names = ["BIN", "OCT", "HEX"]
    for src in names:
        base, width, _ = BASES[src]
        for _ in range(30):
            rows.append((f"{src}2DEC({literal(digit_text(base, width))})",))
        for dst in names:
            if dst == src:
                continue
            for _ in range(25):
                text = digit_text(base, width)
                places = random.choice([None, None, 10, random.randint(1, 10)])
                rows.append((src, dst, text, places))
    for dst in names:
        _, twidth, _ = BASES[dst]
        for _ in range(40):
            v = random.randint(-(2 ** (twidth - 1)), 2 ** (twidth - 1) - 1)
            if random.random() < 0.3:
                v = random.randint(-600, 600)
            places = random.choice([None, None, random.randint(1, 10), 10.9])
            rows.append(("DEC", dst, v + random.choice([0, 0.25, 0.9]) * (1 if v >= 0 else -1), places))
    # The edge cases of the functions' rules.
    edge = [
        ("DEC", "BIN", 9, 4), ("DEC", "BIN", 9, 8), ("DEC", "BIN", 9, 3), ("DEC", "BIN", 9, 0),
        ("DEC", "BIN", 9, 11), ("DEC", "BIN", -1, None), ("DEC", "BIN", -1, 2),
        ("DEC", "BIN", 511, None), ("DEC", "BIN", 512, None), ("DEC", "BIN", -513, None),
        ("DEC", "BIN", -512, None), ("DEC", "BIN", 2.9, None), ("DEC", "BIN", -2.9, None),
        ("DEC", "HEX", 255, None), ("DEC", "HEX", -1, None), ("DEC", "OCT", -1, None),
        ("DEC", "BIN", 9, 0.5), ("DEC", "BIN", 1e300, None), ("DEC", "HEX", 549755813887, None),
        ("DEC", "HEX", 549755813888, None), ("DEC", "OCT", -536870912, None),
        ("BIN", "DEC", "1111111111", None), ("BIN", "DEC", "0111111111", None),
        ("BIN", "DEC", "111111111", None), ("BIN", "DEC", "11111111111", None),
        ("BIN", "DEC", " 101 ", None), ("BIN", "DEC", 101, None), ("BIN", "DEC", "", None),
        ("BIN", "DEC", 10.5, None), ("BIN", "DEC", "-1", None), ("BIN", "DEC", 1e15, None),
        ("HEX", "DEC", "FFFFFFFFFF", None), ("HEX", "DEC", "7fffffffff", None),
        ("HEX", "DEC", "8000000000", None), ("OCT", "DEC", "4000000000", None),
        ("HEX", "DEC", 10, None), ("HEX", "DEC", "1 0", None), ("OCT", "DEC", "8", None),
        ("HEX", "BIN", "1FF", None), ("HEX", "BIN", "200", None), ("HEX", "BIN", "FFFFFFFE00", None),
        ("BIN", "OCT", "1000000000", None), ("BIN", "HEX", "1111111111", None),
        ("HEX", "OCT", "20000000", None), ("HEX", "OCT", "FFE0000000", None),
        ("OCT", "BIN", "7777777000", 3), ("OCT", "HEX", "7777777777", None),
        ("BIN", "HEX", "1010", 8), ("BIN", "HEX", "1010", 0),
    ]
    rows += edge
    out = []
    for row in rows:
        if len(row) == 1:
            formula = row[0]
            src = formula[:3]
            arg = formula[len(src) + 5:-1]
            number = arg.strip('"') if arg.startswith('"') else float(arg)
            out.append((formula, conversion(src, "DEC", number)))
            continue
        src, dst, number, places = row
        args = literal(number) + ("" if places is None else "," + literal(places))
        out.append((f"{src}2{dst}({args})", conversion(src, dst, number, places)))
    # BIN2HEX("102","x"): places are read, and refused, before the digits.
    out.append(('BIN2HEX("102","x")', "e:#VALUE!"))

    limit = 2 ** 48

    def bits(name, a, b):
        def check(v):
            if not math.isfinite(v):
                raise Error("#NUM!")
            t = math.trunc(v)
            if not 0 <= t < limit:
                raise Error("#NUM!")
            return t

        def compute():
            x = check(a)
            if name in ("BITAND", "BITOR", "BITXOR"):
                y = check(b)
                return {"BITAND": x & y, "BITOR": x | y, "BITXOR": x ^ y}[name]
            if not math.isfinite(b):
                raise Error("#NUM!")
            s = math.trunc(b)
            if not -(2 ** 31) <= s < 2 ** 31:
                raise Error("#NUM!")
            if name == "BITRSHIFT":
                s = -s
            if s >= 0:  # left
                if s > 63 or x << s >= limit:
                    raise Error("#NUM!")
                return x << s
            return 0 if -s >= 64 else x >> -s
        return (f"{name}({literal(a)},{literal(b)})", run(compute))

    for _ in range(30):
        a, b = random.randrange(limit), random.randrange(limit)
        for name in ("BITAND", "BITOR", "BITXOR"):
            out.append(bits(name, a, b))
        s = random.randint(-50, 50)
        out.append(bits("BITLSHIFT", random.randrange(2 ** random.randint(0, 48)), s))
        out.append(bits("BITRSHIFT", random.randrange(limit), s))
    for name, a, b in [
        ("BITAND", 13, 25), ("BITOR", 13, 25), ("BITXOR", 13, 25), ("BITAND", 5.9, 3),
        ("BITAND", limit - 1, 1), ("BITAND", limit, 1), ("BITAND", -1, 1), ("BITAND", -0.5, 1),
        ("BITLSHIFT", 4, 2), ("BITLSHIFT", 4, -2), ("BITLSHIFT", 1, 47), ("BITLSHIFT", 1, 48),
        ("BITLSHIFT", 1, 64), ("BITLSHIFT", 2 ** 47, 17), ("BITLSHIFT", 5, -64), ("BITLSHIFT", 0, 63),
        ("BITLSHIFT", 0, 64), ("BITRSHIFT", 16, 2), ("BITRSHIFT", 16, 100), ("BITRSHIFT", 1, -47),
        ("BITRSHIFT", 1, -64), ("BITRSHIFT", 1, 2 ** 31), ("BITRSHIFT", 1, -(2 ** 31)),
        ("BITRSHIFT", 1, 2 ** 31 - 1),
    ]:
        out.append(bits(name, a, b))
    out += [('BITAND(1,"x")', "e:#VALUE!"), ("BITAND(TRUE,3)", "n:1.0"), ('BITOR("12",3)', "n:15.0")]

    with open(os.path.join(HERE, "base_conversion_golden.tsv"), "w") as f:
        f.write("# formula\texpected (Python int, format and bit operators)\n")
        for formula, result in out:
            f.write(f"{formula}\t{result}\n")


if __name__ == "__main__":
    main()
