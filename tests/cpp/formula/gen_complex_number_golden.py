#!/usr/bin/env python3
"""Golden table of the IM functions, with expected values computed by
Python's cmath.

Each row holds a call with literal complex texts ('IMSIN("1.5-2j")') and the
expected result: c:<real>;<imaginary>;<suffix> for a complex text, n:<number>
for the four functions that return a number, e:<error> where the function's
domain rules give an error (the logarithms and argument of zero, quotients
whose denominator's squared magnitude is below 1e-10, results that leave the
double range). Readers compare the parts of a complex result relative to its
magnitude, and accept 0 for a part below 1e-10 and the whole number for a
part within 1e-10 of one (results write such parts so).

Run: python3 tests/cpp/formula/gen_complex_number_golden.py
"""
import cmath
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

random.seed(20240531)


def part_text(v):
    r = repr(float(v))
    return r[:-2] if r.endswith(".0") else r


def complex_text(z, suffix):
    re, im = z.real, z.imag
    if im == 0:
        return part_text(re)
    imag = ("" if abs(im) == 1 else part_text(abs(im))) + suffix
    if re == 0:
        return ("-" if im < 0 else "") + imag
    return part_text(re) + ("-" if im < 0 else "+") + imag


def operands():
    fixed = [0, 1, -1, 1j, -1j, 3 + 4j, -3 - 4j, 0.5 - 1j, 2.5, -7, 1e-5 + 2e3j, 1e15 + 1j,
             1.5707963267948966, 1e-11 + 2j, 100 + 0.5j, 0.25 + 30j, -800 + 1j, 1 + 750j]
    out = [(z, random.choice("ij") if z.imag else "i") for z in map(complex, fixed)]
    for _ in range(18):
        mag = 10 ** random.uniform(-3, 3)
        angle = random.uniform(-math.pi, math.pi)
        z = cmath.rect(mag, angle)
        z = complex(float("%.6g" % z.real), float("%.6g" % z.imag))
        out.append((z, random.choice("ij") if z.imag else "i"))
    return out


def is_zero(z):
    return abs(z.real) < 1e-10 and abs(z.imag) < 1e-10


class DomainError(Exception):
    def __init__(self, code):
        self.code = code


def quotient(num, den):
    if abs(den) ** 2 < 1e-10:
        raise DomainError("#NUM!")
    return num / den


def squared_magnitude(f, z):
    try:
        return abs(f(z)) ** 2
    except OverflowError:
        return math.inf


def trig_quotient(den_fn, value_fn):
    """A quotient whose denominator den_fn(z) must not be nearly zero; its
    value from cmath's own function, finite wherever the quotient is."""
    def f(z):
        if squared_magnitude(den_fn, z) < 1e-10:
            raise DomainError("#NUM!")
        try:
            return value_fn(z)
        except OverflowError:
            return 0j  # the reciprocal of a denominator beyond the double range
    return f


def log_of(z):
    if is_zero(z):
        raise DomainError("#NUM!")
    return cmath.log(z)


def power(z, n):
    if is_zero(z):
        if n <= 0:
            raise DomainError("#NUM!")
        return 0j
    return cmath.exp(n * cmath.log(z))


UNARY = {
    "IMCONJUGATE": lambda z: z.conjugate(),
    "IMSQRT": lambda z: 0j if is_zero(z) else cmath.sqrt(z),
    "IMEXP": cmath.exp,
    "IMLN": log_of,
    "IMLOG10": lambda z: log_of(z) / math.log(10),
    "IMLOG2": lambda z: log_of(z) / math.log(2),
    "IMSIN": cmath.sin,
    "IMCOS": cmath.cos,
    "IMSINH": cmath.sinh,
    "IMCOSH": cmath.cosh,
    "IMTAN": trig_quotient(cmath.cos, cmath.tan),
    "IMCOT": trig_quotient(cmath.sin, lambda z: 1 / cmath.tan(z)),
    "IMSEC": trig_quotient(cmath.cos, lambda z: 1 / cmath.cos(z)),
    "IMCSC": trig_quotient(cmath.sin, lambda z: 1 / cmath.sin(z)),
    "IMSECH": trig_quotient(cmath.cosh, lambda z: 1 / cmath.cosh(z)),
    "IMCSCH": trig_quotient(cmath.sinh, lambda z: 1 / cmath.sinh(z)),
}


def numbers(name, z):
    if name == "IMREAL":
        return 0.0 if abs(z.real) < 1e-10 else z.real
    if name == "IMAGINARY":
        return 0.0 if abs(z.imag) < 1e-10 else z.imag
    if name == "IMABS":
        return abs(z)
    if is_zero(z):
        raise DomainError("#DIV/0!")
    return cmath.phase(z)


def expect(fn):
    try:
        v = fn()
    except DomainError as e:
        return "e:" + e.code
    except (OverflowError, ValueError):
        return "e:#NUM!"
    if isinstance(v, complex):
        if not (math.isfinite(v.real) and math.isfinite(v.imag)):
            return "e:#NUM!"
        return None, v
    if not math.isfinite(v):
        return "e:#NUM!"
    return "n:" + repr(float(v))


def main():
    ops = operands()
    rows = []

    def add(formula, result, suffix):
        if isinstance(result, tuple):
            v = result[1]
            rows.append((formula, "c:%r;%r;%s" % (v.real, v.imag, suffix)))
        else:
            rows.append((formula, result))

    for name in ["IMREAL", "IMAGINARY", "IMABS", "IMARGUMENT"]:
        for z, s in ops:
            add(f'{name}("{complex_text(z, s)}")', expect(lambda: numbers(name, z)), s)
    for name, f in UNARY.items():
        for z, s in ops:
            add(f'{name}("{complex_text(z, s)}")', expect(lambda: f(z)), s)
    for _ in range(40):
        (a, sa), (b, sb) = random.sample(ops, 2)
        suffix = "j" if "j" in (sa, sb) else "i"
        ta, tb = complex_text(a, sa), complex_text(b, sb)
        add(f'IMSUB("{ta}","{tb}")', expect(lambda: a - b), suffix)
        add(f'IMDIV("{ta}","{tb}")', expect(lambda: quotient(a, b)), suffix)
        (c, sc), = random.sample(ops, 1)
        suffix3 = "j" if "j" in (sa, sb, sc) else "i"
        tc = complex_text(c, sc)
        add(f'IMSUM("{ta}","{tb}","{tc}")', expect(lambda: a + b + c), suffix3)
        add(f'IMPRODUCT("{ta}","{tb}","{tc}")', expect(lambda: a * b * c), suffix3)
        n = random.choice([2, 3, -1, 0.5, -2.5, 0, 1.75])
        add(f'IMPOWER("{ta}",{n!r})', expect(lambda: power(a, n)), sa)
    with open(os.path.join(HERE, "complex_number_golden.tsv"), "w") as f:
        f.write("# formula\texpected (cmath)\n")
        for formula, result in rows:
            f.write(f"{formula}\t{result}\n")


if __name__ == "__main__":
    main()
