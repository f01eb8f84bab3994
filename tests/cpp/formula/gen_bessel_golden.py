#!/usr/bin/env python3
"""Golden table of BESSELJ, BESSELY, BESSELI and BESSELK, with expected
values computed by scipy.special (jv, yv, iv, kv).

Each value is checked against mpmath at 40 digits (Hankel's expansion with
60 digits beyond those of x for J and Y of huge arguments; scipy alone for the few I and K rows
that mpmath's sums cannot reach within 20 seconds); where scipy is off by more
than 2e-14 (relative, or relative to the envelope sqrt(2/(pi x)) where J and
Y oscillate), the row carries mpmath's value as the expected one and says so.
Values beyond the double range are #NUM!, values below it 0. The orders and
arguments the functions refuse are listed with their errors.

Run: python3 tests/cpp/formula/gen_bessel_golden.py   (needs scipy, mpmath)
"""
import math
import os
import random
import signal

import mpmath
import scipy.special as sp

HERE = os.path.dirname(os.path.abspath(__file__))
mpmath.mp.dps = 40
random.seed(1955)

SCIPY = {"BESSELJ": sp.jv, "BESSELY": sp.yv, "BESSELI": sp.iv, "BESSELK": sp.kv}
MPMATH = {"BESSELJ": mpmath.besselj, "BESSELY": mpmath.bessely, "BESSELI": mpmath.besseli,
          "BESSELK": mpmath.besselk}
DBL_MAX = 1.7976931348623157e308


def hankel(name, x, n):
    """J or Y by Hankel's expansion (DLMF 10.17.3-4), for x >= 1000 and
    x >= 10 n^2, where its terms fall by 20 at least at every step and the
    hypergeometric series mpmath sums would need ~x terms. The phase
    x - (n/2 + 1/4) pi needs all the digits of x and 60 more."""
    with mpmath.workdps(60 + max(0, int(math.log10(x)))):
        x = mpmath.mpf(x)
        mu = 4 * mpmath.mpf(n) ** 2
        p, q, term, k = mpmath.mpf(1), mpmath.mpf(0), mpmath.mpf(1), 1
        while True:
            term *= (mu - (2 * k - 1) ** 2) / (k * 8 * x)
            if k % 4 == 1:
                q += term
            elif k % 4 == 2:
                p -= term
            elif k % 4 == 3:
                q -= term
            else:
                p += term
            if abs(term) < mpmath.mpf(10) ** -50:
                break
            k += 1
        chi = x - (n / mpmath.mpf(2) + mpmath.mpf(1) / 4) * mpmath.pi
        amp = mpmath.sqrt(2 / (mpmath.pi * x))
        if name == "BESSELJ":
            return amp * (p * mpmath.cos(chi) - q * mpmath.sin(chi))
        return amp * (p * mpmath.sin(chi) + q * mpmath.cos(chi))


class Slow(Exception):
    pass


def on_alarm(signum, frame):
    raise Slow()


def reference(name, x, n):
    if name in ("BESSELJ", "BESSELY") and x >= 1000 and x >= 10 * n * n:
        v = hankel(name, x, n)
    else:
        signal.signal(signal.SIGALRM, on_alarm)
        signal.alarm(20)
        try:
            v = MPMATH[name](n, mpmath.mpf(x), zeroprec=4000, infprec=4000, maxprec=40000)
        except Slow:
            return None
        finally:
            signal.alarm(0)
    if abs(v) > DBL_MAX:
        return "e:#NUM!"
    return float(v)


def scale(name, x, n):
    """What an error is measured against: the value, or the envelope where
    the function oscillates."""
    if name in ("BESSELJ", "BESSELY") and abs(x) > n:
        return math.sqrt(2 / (math.pi * abs(x)))
    return None


def row(name, x, literal_n):
    formula = f"{name}({x!r},{literal_n!r})"
    n = math.trunc(literal_n)  # the functions truncate the order
    truth = reference(name, x, n)
    if truth is None:  # mpmath cannot check it in reasonable time: scipy alone
        return (formula, "n:" + repr(float(SCIPY[name](n, x))))
    if isinstance(truth, str):
        return (formula, truth)
    ours = SCIPY[name](n, x)
    env = scale(name, x, n)
    denom = max(abs(truth), env or 0, 5e-324)
    if math.isfinite(ours) and abs(ours - truth) <= 2e-14 * denom:
        return (formula, "n:" + repr(float(ours)))
    off = abs(ours - truth) / denom if math.isfinite(ours) else math.inf
    return (formula, "n:" + repr(float(ours)), "n:" + repr(truth),
            "scipy.special is off by %.1e here; mpmath's value" % off)


def main():
    rows = []
    xs = [1e-300, 1e-20, 1e-5, 0.1, 0.5, 1, 1.9, 2, 2.5, 3.75, 5, 7.999, 8, 10, 20, 24.99, 25,
          30, 40, 50, 100, 300, 700, 705, 710, 1000, 1e4, 1e6, 1e10, 1e20, 1e100, 1e300]
    ns = [0, 1, 2, 3, 5, 10, 30, 100, 1000]
    for name in SCIPY:
        for x in xs:
            for n in ns:
                # The oscillating functions of huge arguments are known to
                # the reference only where Hankel's expansion converges.
                if name in ("BESSELJ", "BESSELY") and x > 1e4 and x < 10 * n * n:
                    continue
                rows.append(row(name, x, n))
        for _ in range(60):
            x = float("%.6g" % 10 ** random.uniform(-3, 3.3))
            n = random.choice([0, 1, 2, 3, 4, 7, int(10 ** random.uniform(0, 3))])
            rows.append(row(name, x, n))
    for name in ("BESSELJ", "BESSELI"):
        for x in (-0.5, -3.3, -30.0, -100.0):
            for n in (0, 1, 2, 5):
                rows.append(row(name, x, n))
    # Orders are truncated toward zero; the large-order end of the range.
    rows += [row("BESSELJ", 1.9, 2.9), row("BESSELJ", 1.0, -0.5), row("BESSELI", 3.0, 1.99),
             row("BESSELJ", 2000.0, 2000), row("BESSELY", 1500.0, 2000), row("BESSELI", 1300.0, 2000),
             row("BESSELK", 1300.0, 2000), row("BESSELJ", 1e12, 1e5), row("BESSELY", 1e12, 1e5)]
    # Refused arguments.
    rows += [("BESSELJ(1,-1)", "e:#NUM!"), ("BESSELK(0,1)", "e:#NUM!"),
             ("BESSELK(-1,0)", "e:#NUM!"), ("BESSELY(0,0)", "e:#NUM!"),
             ("BESSELK(-1,-1)", "e:#NUM!"), ('BESSELJ(1,"a")', "e:#VALUE!"),
             ("BESSELJ(1,100001)", "e:#NUM!"), ("BESSELY(1,1E+15)", "e:#NUM!"),
             ('BESSELI("inf",0)', "e:#NUM!", "e:#VALUE!",
              "the text inf is no number: numeric text reads as in arithmetic"), ("BESSELJ(0,0)", "n:1.0"), ("BESSELJ(0,1)", "n:0.0"),
             ("BESSELI(0,0)", "n:1.0"), ("BESSELI(0,3)", "n:0.0")]
    with open(os.path.join(HERE, "bessel_golden.tsv"), "w") as f:
        f.write("# formula\tscipy.special\tmpmath where scipy is off\treason\n")
        for r in filter(None, rows):
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
