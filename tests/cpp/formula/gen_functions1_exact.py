#!/usr/bin/env python3
"""Exact table of FACT, FACTDOUBLE, COMBIN, GCD and LCM over their valid
ranges, computed with Python's integer arithmetic; the C++ test
functions1_exact_test.cpp evaluates each formula and compares (exactly up
to 2^53, to 1e-14 relative above, where the table holds the double nearest
to the exact integer). 2^63 itself reads as 2^63 - 1.

Run: python3 tests/cpp/formula/gen_functions1_exact.py
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
DBL_MAX = 1.7976931348623157e308
INT64_MAX = 2**63 - 1


def capped(value):
    """An exact integer as the nearest double (exact digits up to 2^53)."""
    if value > DBL_MAX:
        return "#NUM!"
    return str(value) if value <= 2**53 else repr(float(value))


def num(x):
    """A number as formula text that reads back as the same double."""
    r = repr(float(x))
    return r[:-2] if r.endswith(".0") else r


def main():
    rows = []
    for n in range(-2, 173):
        rows.append(("FACT(%d)" % n, "#NUM!" if n < 0 else capped(math.factorial(n))))
    for n in range(-1, 303):
        if n < 0:
            rows.append(("FACTDOUBLE(%d)" % n, "#NUM!"))
            continue
        p = 1
        for i in range(n, 1, -2):
            p *= i
        rows.append(("FACTDOUBLE(%d)" % n, capped(p)))
    for n in range(0, 1032):
        if n <= 64:
            ks = range(0, n + 2)
        else:
            ks = sorted({0, 1, 2, 3, 7, n // 5, n // 3, n // 2 - 1, n // 2, n // 2 + 1, n - 2, n - 1, n, n + 1})
        for k in ks:
            if k < 0:
                continue
            rows.append(("COMBIN(%d,%d)" % (n, k), "#NUM!" if k > n else capped(math.comb(n, k))))
    rng = random.Random(20240611)
    magnitudes = [10, 1000, 10**6, 2**31, 10**12, 2**53, 10**17, 2**62, 2**63]
    for i in range(1500):
        count = rng.choice([2, 2, 2, 3, 4])
        args = []
        for _ in range(count):
            m = rng.choice(magnitudes)
            v = float(rng.randrange(0, m))
            if rng.random() < 0.3 and m <= 10**6:
                v = float(rng.randrange(0, 60) * rng.choice([6, 12, 36, 210]))
            if rng.random() < 0.1:
                v = -v
            args.append(v)
        ints = [abs(int(v)) for v in args]
        text = ",".join(num(v) for v in args)
        if any(v < 0 for v in args):
            # A negative number has no greatest divisor or least multiple
            # here: #NUM!, as spreadsheets give.
            rows.append(("GCD(%s)" % text, "#NUM!"))
            rows.append(("LCM(%s)" % text, "#NUM!"))
            continue
        g = 0
        for x in ints:
            g = math.gcd(g, x)
        rows.append(("GCD(%s)" % text, capped(g)))
        l = 1
        overflow = False
        for x in ints:
            if l == 0 or x == 0:
                l = 0
                continue
            l = x * l // math.gcd(l, x)
            if l > INT64_MAX:
                overflow = True
        rows.append(("LCM(%s)" % text, "#NUM!" if overflow else capped(l)))
    rows.append(("GCD(%s,6)" % num(2.0**63), capped(math.gcd(2**63 - 1, 6))))
    rows.append(("GCD(%s,6)" % num(-(2.0**63)), "#NUM!"))
    rows.append(("GCD(%s,6)" % num(2.0**64), "#NUM!"))
    rows.append(("LCM(%s,3)" % num(2.0**62), "#NUM!"))
    with open(os.path.join(HERE, "functions1_exact.tsv"), "w") as f:
        f.write("# formula\texact result (digits up to 2^53, else the nearest double) or #NUM!;\n# written by gen_functions1_exact.py\n")
        for formula, want in rows:
            f.write("%s\t%s\n" % (formula, want))
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
