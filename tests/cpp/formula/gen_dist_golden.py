#!/usr/bin/env python3
"""Golden table of the distribution, special-function and hypothesis-test
kernels, computed once with mpmath (50 significant digits), with scipy for
the starting points of the inverse solves and the sample statistics.

Each row: function name, arguments, expected value, relative tolerance and a
note. Arguments are numbers separated by ';'; a sample (for the tests) is a
list of numbers separated by ' ' inside one argument. The expected value is
a number, or an error literal such as #NUM!. The tolerance is 1e-12 for the
direct functions and 1e-9 for the inverses, except where the row's note says
why the function is held to another figure (the compatibility inverses that
keep Acklam's unrefined approximation, about 1.15e-9 relative in z).

The C++ test dist_golden_test.cpp reads dist_golden.tsv; CI never needs
mpmath or scipy.

Run: python3 tests/cpp/formula/gen_dist_golden.py
"""
import math
import os

import mpmath
from mpmath import mpf
import scipy.special as sp
import scipy.stats as st

HERE = os.path.dirname(os.path.abspath(__file__))
mpmath.mp.dps = 50
TOL = mpf(10) ** -45

ROWS = []


def row(name, args, expected, tol, note=""):
    if isinstance(expected, str):
        text = expected
    else:
        text = repr(float(expected))
    arg_text = ";".join(a if isinstance(a, str) else repr(float(a)) for a in args)
    ROWS.append(f"{name}\t{arg_text}\t{text}\t{tol:g}\t{note}")


# --- references ------------------------------------------------------------------

def ln_gamma(x):
    return mpmath.loggamma(x)


def gamma_pq(a, x):
    """(P, Q) of the regularized incomplete gamma function."""
    a = mpf(a)
    x = mpf(x)
    if x == 0:
        return mpf(0), mpf(1)
    pre = mpmath.exp(a * mpmath.log(x) - x - ln_gamma(a))
    if x < a + 1:
        term = 1 / a
        s = term
        n = 1
        while True:
            term *= x / (a + n)
            s += term
            n += 1
            if term < s * TOL:
                break
        p = pre * s
        return p, 1 - p
    tiny = mpf(10) ** -300
    b = x + 1 - a
    c = 1 / tiny
    d = 1 / b
    h = d
    for i in range(1, 10 ** 7):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        if abs(d) < tiny:
            d = tiny
        c = b + an / c
        if abs(c) < tiny:
            c = tiny
        d = 1 / d
        de = d * c
        h *= de
        if abs(de - 1) < TOL:
            break
    q = pre * h
    return 1 - q, q


def beta_cf(x, a, b):
    tiny = mpf(10) ** -300
    qab, qap, qam = a + b, a + 1, a - 1
    c = mpf(1)
    d = 1 - qab * x / qap
    if abs(d) < tiny:
        d = tiny
    d = 1 / d
    h = d
    for m in range(1, 10 ** 7):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1 + aa * d
        d = d if abs(d) >= tiny else tiny
        c = 1 + aa / c
        c = c if abs(c) >= tiny else tiny
        d = 1 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1 + aa * d
        d = d if abs(d) >= tiny else tiny
        c = 1 + aa / c
        c = c if abs(c) >= tiny else tiny
        d = 1 / d
        de = d * c
        h *= de
        if abs(de - 1) < TOL:
            break
    lb = ln_gamma(a) + ln_gamma(b) - ln_gamma(a + b)
    return mpmath.exp(a * mpmath.log(x) + b * mpmath.log(1 - x) - lb) * h / a


def beta_tails(x, a, b, y=None):
    """(I_x(a, b), 1 - I_x(a, b)); y = 1 - x may be given when x lies so
    close to 1 that 1 - x would lose digits even at 50."""
    x, a, b = mpf(x), mpf(a), mpf(b)
    y = 1 - x if y is None else mpf(y)
    if x <= 0:
        return mpf(0), mpf(1)
    if y <= 0:
        return mpf(1), mpf(0)
    if x < (a + 1) / (a + b + 2):
        i = beta_cf(x, a, b)
        return i, 1 - i
    j = beta_cf(y, b, a)
    return 1 - j, j


def t_tails(t, df):
    t, df = mpf(t), mpf(df)
    if t == 0:
        return mpf(1) / 2, mpf(1) / 2
    x = df / (df + t * t)
    tail = beta_tails(x, df / 2, mpf(1) / 2, t * t / (df + t * t))[0] / 2
    return (1 - tail, tail) if t > 0 else (tail, 1 - tail)


def f_tails(x, d1, d2):
    x, d1, d2 = mpf(x), mpf(d1), mpf(d2)
    if x <= 0:
        return mpf(0), mpf(1)
    return beta_tails(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2, d2 / (d1 * x + d2))


def solve(tail, target, x0):
    """x with tail(x) = target, for a tail monotone in x: the secant method on
    log(tail) from x0, checked, with bisection on log|x| as the fallback (for
    starting points scipy cannot give)."""
    target = mpf(target)
    lt = mpmath.log(target)
    g = lambda x: mpmath.log(tail(x)) - lt
    if x0 is not None and math.isfinite(x0) and x0 != 0:
        try:
            x0 = mpf(x0)
            x = mpmath.findroot(g, (x0, x0 * (1 + mpf(10) ** -8)), solver="secant",
                                tol=mpf(10) ** -40, maxsteps=200)
            if abs(g(x)) < mpf(10) ** -30:
                return x
        except (ValueError, ZeroDivisionError):
            pass
    # Bisection over positive x (negative roots are found through symmetry by
    # the callers).
    lo, hi = mpf(10) ** -300, mpf(10) ** 300
    up = g(hi) > g(lo)
    for _ in range(3000):
        mid = mpmath.sqrt(lo * hi)
        if (g(mid) > 0) == up:
            hi = mid
        else:
            lo = mid
        if hi / lo - 1 < mpf(10) ** -35:
            break
    return mpmath.sqrt(lo * hi)


def acklam(p):
    """Acklam's rational approximation, evaluated as the kernels do."""
    a = [-39.69683028665376, 220.9460984245205, -275.9285104469687, 138.357751867269,
         -30.66479806614716, 2.506628277459239]
    b = [-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
         -13.28068155288572]
    c = [-0.007784894002430293, -0.3223964580411365, -2.400758277161838, -2.549732539343734,
         4.374664141464968, 2.938163982698783]
    d = [0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416]

    def tail(q):
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / \
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1)
    if p < 0.02425:
        return tail(math.sqrt(-2 * math.log(p)))
    if p > 0.97575:
        return -tail(math.sqrt(-2 * math.log(1 - p)))
    q = p - 0.5
    r = q * q
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q / \
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1)


DIRECT = 1e-12
INVERSE = 1e-9
# The normal inverses of every name are the one refined inverse (they kept
# Acklam's unrefined approximation, about 1e-9 relative, before).
REFINED = 1e-13
REFINED_NOTE = "refined as NORM.S.INV is (was Acklam's unrefined approximation)"
# Degrees of freedom and trial counts are truncated to whole numbers.
TRUNCATED_NOTE = "degrees of freedom and counts truncated to whole numbers"


def ncdf(z):
    return mpmath.ncdf(mpf(z))


def npdf(z):
    return mpmath.npdf(mpf(z))


# --- normal ------------------------------------------------------------------------

for x, m, s in [(1, 0, 1), (0, 0, 1), (-9, 0, 1), (-38, 0, 1), (12, 3, 0.5), (-1.5, 2, 4),
                (8.5, 0, 1), (1e-8, 0, 1)]:
    z = (mpf(x) - m) / s
    row("NORM.DIST", [x, m, s, 1], ncdf(z), DIRECT)
    row("NORM.DIST", [x, m, s, 0], npdf(z) / s, DIRECT)
row("NORM.DIST", [1, 0, 0, 1], "#NUM!", 0)
for z in [-37.5, -9, -1, 0, 0.5, 2, 8]:
    row("NORM.S.DIST", [z, 1], ncdf(z), DIRECT)
row("NORMSDIST", [-9], ncdf(-9), DIRECT, "mend: the left tail keeps its precision")
row("NORMDIST", [-30, 0, 1, 1], ncdf(-30), DIRECT)
for p in [1e-300, 1e-20, 1e-5, 0.02425, 0.3, 0.5, 0.975, 1 - 1e-10, 1 - 2 ** -52]:
    ref = solve(lambda z: ncdf(z) if p < 0.5 else 1 - ncdf(z), p if p < 0.5 else 1 - mpf(p),
                sp.ndtri(p)) if p != 0.5 else mpf(0)
    row("NORM.S.INV", [p], ref, INVERSE)
    if p != 0.5:
        row("NORMSINV", [p], ref, REFINED, REFINED_NOTE)
for p, m, s in [(0.5, 3, 2), (0.01, 10, 3), (0.9, -1, 0.5)]:
    z = solve(lambda zz: ncdf(zz), p, sp.ndtri(p)) if p != 0.5 else mpf(0)
    ref = m + s * z
    row("NORM.INV", [p, m, s], ref, REFINED * max(1.0, float(abs(s * z) / abs(ref))), REFINED_NOTE)
for x in [0, 1, -3, 30]:
    row("PHI", [x], npdf(x), DIRECT)
for z in [0, 1e-10, 0.5, -2, 10]:
    row("GAUSS", [z], mpmath.erf(mpf(z) / mpmath.sqrt(2)) / 2 if z else 0, DIRECT)

# --- lognormal -----------------------------------------------------------------------

for x, m, s in [(2, 0, 1), (1, 0, 1), (0.001, 0, 1), (1e5, 1, 2), (3, 1.5, 0.2)]:
    z = (mpmath.log(x) - m) / s
    row("LOGNORM.DIST", [x, m, s, 1], ncdf(z), DIRECT,
        "mend: the accurate erf, not a 7-digit approximation" if x == 2 else "")
    row("LOGNORM.DIST", [x, m, s, 0], npdf(z) / (x * s), DIRECT)
    row("LOGNORMDIST", [x, m, s], ncdf(z), DIRECT)
row("LOGNORM.DIST", [0, 0, 1, 1], 0, 0)
row("LOGNORMDIST", [0, 0, 1], "#NUM!", 0)
for p, m, s in [(0.5, 0, 1), (0.1, 2, 0.5), (0.999, 0, 1)]:
    z = solve(lambda zz: ncdf(zz), p, sp.ndtri(p)) if p != 0.5 else mpf(0)
    ref = mpmath.exp(m + s * z)
    tol = REFINED * max(1.0, float(abs(s * z)))
    row("LOGNORM.INV", [p, m, s], ref, tol, REFINED_NOTE)
    row("LOGINV", [p, m, s], ref, tol, REFINED_NOTE)

# --- Student's t -------------------------------------------------------------------

T_CASES = [(1, 10), (-1, 10), (0, 3), (2.5, 1), (40, 4), (-300, 2.5), (1e-5, 5), (3, 1e6),
           (50, 30), (1e10, 1), (0.7, 0.3)]
for t, df in T_CASES:
    note = TRUNCATED_NOTE if df != int(df) else ""
    if int(df) < 1:
        for name, args in [("T.DIST", [t, df, 1]), ("T.DIST", [t, df, 0]), ("T.DIST.RT", [t, df]),
                           ("T.DIST.2T", [t, df]), ("TDIST", [t, df, 2]), ("TDIST", [t, df, 1.9])]:
            row(name, args, "#NUM!", 0, note)
        continue
    lo, up = t_tails(t, int(df))
    row("T.DIST", [t, df, 1], lo, DIRECT, note)
    tt, dd = mpf(t), mpf(int(df))
    pdf = mpmath.exp(ln_gamma((dd + 1) / 2) - ln_gamma(dd / 2)) / mpmath.sqrt(mpmath.pi * dd) * \
        (1 + tt * tt / dd) ** (-(dd + 1) / 2)
    row("T.DIST", [t, df, 0], pdf, DIRECT, note)
    row("T.DIST.RT", [t, df], up, DIRECT, note)
    if t >= 0:
        row("T.DIST.2T", [t, df], min(2 * up, 1), DIRECT, note)
        row("TDIST", [t, df, 2], min(2 * up, 1), DIRECT, note)
        row("TDIST", [t, df, 1.9], up, DIRECT, "tails floored to 1")
row("T.DIST.2T", [-1, 5], "#NUM!", 0)
row("T.DIST", [1, 0, 1], "#NUM!", 0)
for p, df in [(0.975, 10), (0.95, 1), (1e-12, 3), (1e-100, 1), (0.5, 4), (0.3, 0.5), (0.999, 2e6),
              (1 - 1e-12, 7)]:
    if df < 1:
        ref = "#NUM!"
    elif p == 0.5:
        ref = mpf(0)
    else:
        tail = p if p < 0.5 else 1 - mpf(p)
        mag = solve(lambda x: t_tails(x, df)[1], tail, abs(st.t.isf(float(tail), df)))
        ref = -mag if p < 0.5 else mag
    row("T.INV", [p, df], ref, INVERSE if df >= 1 else 0, TRUNCATED_NOTE if df != int(df) else "")
for p, df in [(0.05, 10), (1e-20, 2), (0.9, 3), (1, 5)]:
    ref = mpf(0) if p == 1 else solve(lambda x: t_tails(x, df)[1], mpf(p) / 2,
                                      st.t.isf(p / 2, df))
    row("T.INV.2T", [p, df], ref, INVERSE)
    if p < 1:
        row("TINV", [p, df], ref, INVERSE)

# --- F --------------------------------------------------------------------------------

F_CASES = [(1, 2, 3), (0.5, 10, 20), (30, 5, 7), (1e4, 1, 1), (2.5, 2.5, 3.5), (1e-6, 4, 6),
           (1.01, 1e5, 1e5), (0.2, 0.5, 200)]
for x, d1, d2 in F_CASES:
    note = TRUNCATED_NOTE if d1 != int(d1) or d2 != int(d2) else ""
    if int(d1) < 1 or int(d2) < 1:
        for name, args in [("F.DIST", [x, d1, d2, 1]), ("F.DIST.RT", [x, d1, d2]), ("FDIST", [x, d1, d2]),
                           ("F.DIST", [x, d1, d2, 0])]:
            row(name, args, "#NUM!", 0, note)
        continue
    lo, up = f_tails(x, int(d1), int(d2))
    row("F.DIST", [x, d1, d2, 1], lo, DIRECT, note)
    row("F.DIST.RT", [x, d1, d2], up, DIRECT, note)
    row("FDIST", [x, d1, d2], up, DIRECT, note)
    xx, a, b = mpf(x), mpf(int(d1)), mpf(int(d2))
    pdf = mpmath.exp((a / 2) * mpmath.log(a / b) + (a / 2 - 1) * mpmath.log(xx) -
                     ((a + b) / 2) * mpmath.log(1 + a * xx / b) -
                     (ln_gamma(a / 2) + ln_gamma(b / 2) - ln_gamma((a + b) / 2)))
    row("F.DIST", [x, d1, d2, 0], pdf, DIRECT, note)
row("F.DIST", [0, 2, 3, 1], 0, 0)
row("F.DIST.RT", [0, 2, 3], 1, 0)
for p, d1, d2 in [(0.5, 2, 2), (0.95, 5, 10), (1e-10, 3, 4), (0.999999, 1, 1), (0.3, 0.5, 40)]:
    if d1 < 1:
        row("F.INV", [p, d1, d2], "#NUM!", 0, TRUNCATED_NOTE)
        continue
    ref = solve(lambda x: f_tails(x, d1, d2)[0] if p < 0.5 else f_tails(x, d1, d2)[1],
                p if p < 0.5 else 1 - mpf(p), st.f.ppf(p, d1, d2))
    row("F.INV", [p, d1, d2], ref, INVERSE)
for p, d1, d2 in [(0.5, 2, 2), (0.05, 5, 10), (1e-17, 2, 2), (1e-200, 3, 8), (0.9, 7, 3)]:
    ref = solve(lambda x: f_tails(x, d1, d2)[1] if p < 0.5 else f_tails(x, d1, d2)[0],
                p if p < 0.5 else 1 - mpf(p), st.f.isf(p, d1, d2))
    note = "mend: the right tail is solved directly (was +inf)" if p == 1e-17 else ""
    row("F.INV.RT", [p, d1, d2], ref, INVERSE, note)
    row("FINV", [p, d1, d2], ref, INVERSE, note)

# --- chi-square -------------------------------------------------------------------------

for x, df in [(3.84, 1), (0.5, 2), (500, 10), (1e-8, 3), (100, 100), (2000, 1000), (0, 2)]:
    p, q = gamma_pq(mpf(df) / 2, mpf(x) / 2)
    row("CHISQ.DIST", [x, df, 1], p, DIRECT)
    row("CHISQ.DIST.RT", [x, df], q, DIRECT,
        "mend: the right tail is computed directly" if x == 500 else "")
    row("CHIDIST", [x, df], q, DIRECT)
    if x > 0:
        k = mpf(df)
        pdf = mpmath.exp((k / 2 - 1) * mpmath.log(x) - mpf(x) / 2 - ln_gamma(k / 2) -
                         (k / 2) * mpmath.log(2))
        row("CHISQ.DIST", [x, df, 0], pdf, DIRECT)
row("CHISQ.DIST", [0, 2, 0], 0.5, 0)
row("CHISQ.DIST", [1, 2.5, 1], gamma_pq(1, 0.5)[0], DIRECT, TRUNCATED_NOTE)
row("CHIDIST", [1, 2.5], gamma_pq(1, 0.5)[1], DIRECT, TRUNCATED_NOTE)
row("CHIDIST", [1, 2.7], gamma_pq(1, 0.5)[1], DIRECT, TRUNCATED_NOTE)
row("CHISQ.INV.RT", [0.3, 0.5], "#NUM!", 0, TRUNCATED_NOTE)
for p, df in [(0.95, 1), (0.95, 10), (1e-10, 4), (0.5, 1000), (1 - 1e-13, 2)]:
    ref = solve(lambda x: gamma_pq(mpf(df) / 2, x / 2)[0] if p < 0.5 else
                gamma_pq(mpf(df) / 2, x / 2)[1], p if p < 0.5 else 1 - mpf(p),
                st.chi2.ppf(p, df))
    row("CHISQ.INV", [p, df], ref, INVERSE)
for p, df in [(0.05, 1), (1e-20, 3), (1e-300, 1), (0.7, 12)]:
    ref = solve(lambda x: gamma_pq(mpf(df) / 2, x / 2)[1] if p < 0.5 else
                gamma_pq(mpf(df) / 2, x / 2)[0], p if p < 0.5 else 1 - mpf(p),
                st.chi2.isf(p, df))
    row("CHISQ.INV.RT", [p, df], ref, INVERSE)
    row("CHIINV", [p, df], ref, INVERSE)
row("CHIINV", [1, 2], 0, 0)

# --- confidence, Fisher ---------------------------------------------------------------

for alpha, s, n in [(0.05, 2.5, 50), (0.01, 1, 1), (1e-17, 1, 10)]:
    z = solve(lambda zz: 1 - ncdf(zz), mpf(alpha) / 2, sp.ndtri(1 - alpha / 2) if alpha > 1e-15
              else 8.5)
    row("CONFIDENCE.NORM", [alpha, s, n], s * z / mpmath.sqrt(n), INVERSE,
        "mend: a tiny alpha is solved on its own tail" if alpha < 1e-15 else "")
    row("CONFIDENCE", [alpha, s, n], s * z / mpmath.sqrt(n), REFINED, REFINED_NOTE)
for alpha, s, n in [(0.05, 1, 50), (0.1, 3, 2), (1e-6, 1, 5)]:
    t = solve(lambda x: t_tails(x, n - 1)[1], mpf(alpha) / 2, st.t.isf(alpha / 2, n - 1))
    row("CONFIDENCE.T", [alpha, s, n], s * t / mpmath.sqrt(n), INVERSE)
for x in [0, 0.5, -0.999999, 1e-12]:
    row("FISHER", [x], mpmath.atanh(x), DIRECT)
for y in [0, 0.5493061443340549, -3, 1e-12]:
    row("FISHERINV", [y], mpmath.tanh(y), DIRECT)

# --- gamma family --------------------------------------------------------------------------

for x, a, b in [(2, 1, 2), (5, 3, 2), (0.001, 0.5, 1), (300, 2, 1), (1e4, 1e4, 1),
                (1e6, 1e6, 1.5), (30, 100, 0.5)]:
    p, q = gamma_pq(mpf(a), mpf(x) / b)
    row("GAMMA.DIST", [x, a, b, 1], p, DIRECT)
    row("GAMMADIST", [x, a, b, 1], p, DIRECT)
    aa, bb, xx = mpf(a), mpf(b), mpf(x)
    pdf = mpmath.exp((aa - 1) * mpmath.log(xx) - xx / bb - ln_gamma(aa) - aa * mpmath.log(bb))
    row("GAMMA.DIST", [x, a, b, 0], pdf, DIRECT)
row("GAMMA.DIST", [0, 1, 2, 0], 0.5, 0)
row("GAMMA.DIST", [0, 0.5, 1, 0], "#NUM!", 0, "mend: an infinite density is #NUM!")
for p, a, b in [(0.5, 3, 2), (1e-50, 2, 1), (0.999999, 0.1, 3), (0.3, 1e4, 1), (0.01, 0.5, 1)]:
    ref = b * solve(lambda x: gamma_pq(mpf(a), x)[0] if p < 0.5 else gamma_pq(mpf(a), x)[1],
                    p if p < 0.5 else 1 - mpf(p), st.gamma.ppf(p, a))
    row("GAMMA.INV", [p, a, b], ref, INVERSE)
    row("GAMMAINV", [p, a, b], ref, INVERSE)
row("GAMMA.INV", [0, 3, 2], 0, 0)
row("GAMMAINV", [0, 3, 2], "#NUM!", 0)
for x in [5, 0.5, 1.0001, 2.5, 170.5, -1.5, -0.5, 1e-10, 23]:
    row("GAMMA", [x], mpmath.gamma(x), DIRECT)
row("GAMMA", [172], "#NUM!", 0, "mend: overflow is #NUM!")
for x in [1, 2, 0.5, 1.0001, 1.9999, 1e-300, 100.5, 1e10]:
    ref = ln_gamma(x)
    row("GAMMALN", [x], ref, DIRECT if ref != 0 else 0)
    row("GAMMALN.PRECISE", [x], ref, DIRECT if ref != 0 else 0)

# --- beta family ----------------------------------------------------------------------------

for x, a, b, lo, hi in [(0.5, 2, 3, 0, 1), (2, 2, 3, 1, 3), (1e-5, 0.5, 0.5, 0, 1),
                        (0.9999, 50, 0.5, 0, 1), (0.3, 200, 400, 0, 1), (0.499, 1e5, 1e5, 0, 1),
                        (7, 3, 9, 5, 15)]:
    t = (mpf(x) - lo) / (hi - lo)
    i = beta_tails(t, a, b)[0]
    row("BETA.DIST", [x, a, b, 1, lo, hi], i, DIRECT)
    row("BETADIST", [x, a, b, lo, hi], i, DIRECT)
    aa, bb = mpf(a), mpf(b)
    pdf = mpmath.exp((aa - 1) * mpmath.log(t) + (bb - 1) * mpmath.log(1 - t) -
                     (ln_gamma(aa) + ln_gamma(bb) - ln_gamma(aa + bb))) / (hi - lo)
    row("BETA.DIST", [x, a, b, 0, lo, hi], pdf, DIRECT)
for p, a, b, lo, hi in [(0.6875, 2, 3, 0, 1), (1e-20, 2, 5, 0, 1), (0.999, 0.5, 0.5, 0, 1),
                        (0.5, 1e3, 1e3, 0, 1), (0.2, 3, 4, 10, 20)]:
    if p < 0.5:
        u = solve(lambda x: beta_tails(x, a, b)[0], p, st.beta.ppf(p, a, b))
    else:
        # solve the upper tail through 1 - x
        v = solve(lambda y: beta_tails(1 - y, a, b)[1], 1 - mpf(p), st.beta.isf(p, a, b))
        u = 1 - v
    row("BETAINV", [p, a, b, lo, hi], lo + (hi - lo) * u, INVERSE)

# --- exponential, Weibull ---------------------------------------------------------------------

for x, lam in [(1, 2), (1e-12, 3), (40, 1)]:
    row("EXPON.DIST", [x, lam, 1], -mpmath.expm1(-lam * mpf(x)), DIRECT)
    row("EXPON.DIST", [x, lam, 0], lam * mpmath.exp(-lam * mpf(x)), DIRECT)
    row("EXPONDIST", [x, lam, 1], -mpmath.expm1(-lam * mpf(x)), DIRECT)
for x, a, b in [(2, 1, 2), (1e-9, 2, 1), (3, 0.5, 4), (10, 3, 2)]:
    tt = (mpf(x) / b) ** a
    row("WEIBULL.DIST", [x, a, b, 1], -mpmath.expm1(-tt), DIRECT)
    row("WEIBULL.DIST", [x, a, b, 0], mpf(a) / b * (mpf(x) / b) ** (a - 1) * mpmath.exp(-tt),
        DIRECT)
    row("WEIBULL", [x, a, b, 1], -mpmath.expm1(-tt), DIRECT)

# --- discrete -----------------------------------------------------------------------------------

def binom_pmf(k, n, p):
    k, n, p = mpf(k), mpf(n), mpf(p)
    return mpmath.exp(ln_gamma(n + 1) - ln_gamma(k + 1) - ln_gamma(n - k + 1) +
                      k * mpmath.log(p) + (n - k) * mpmath.log1p(-p))


def binom_cdf(k, n, p):
    if k >= n:
        return mpf(1)
    return beta_tails(1 - mpf(p), n - k, k + 1)[0]


for k, n, p in [(3, 10, 0.5), (0, 1000, 0.01), (40, 1000, 0.01), (999, 1000, 0.5),
                (5e5, 1e6, 0.5), (1e12 / 2 - 1e6, 1e12, 0.5), (7, 1e15, 1e-14), (2, 10, 1e-9)]:
    row("BINOM.DIST", [k, n, p, 0], binom_pmf(k, n, p), DIRECT)
    row("BINOM.DIST", [k, n, p, 1], binom_cdf(k, n, p), DIRECT,
        "mend: a closed form, bounded work" if n >= 1e12 else "")
    row("BINOMDIST", [k, n, p, 1], binom_cdf(k, n, p), DIRECT)
row("BINOM.DIST", [2.5, 10, 0.5, 0], binom_pmf(2, 10, 0.5), DIRECT, TRUNCATED_NOTE)
row("BINOM.DIST", [2, 10.9, 0.5, 1], binom_cdf(2, 10, 0.5), DIRECT, TRUNCATED_NOTE)
row("BINOM.INV", [10.9, 0.5, 0.5], 5, 0, TRUNCATED_NOTE)
row("BINOMDIST", [2.5, 10, 0.5, 0], binom_pmf(2, 10, 0.5), DIRECT)
for n, p, s, s2 in [(10, 0.5, 3, 3), (10, 0.5, 0, 10), (1000, 0.3, 250, 350),
                    (1000, 0.3, 400, 1000), (1e9, 0.5, 5e8 - 1e5, 5e8 + 1e5)]:
    if s2 - s < 400:
        ref = mpmath.fsum(binom_pmf(k, n, p) for k in range(int(s), int(s2) + 1))
    else:
        hi_part = beta_tails(mpf(p), s2 + 1, n - s2)[1] if s2 < n else mpf(1)
        lo_part = binom_cdf(s - 1, n, p) if s > 0 else mpf(0)
        ref = hi_part - lo_part
    row("BINOM.DIST.RANGE", [n, p, s, s2], ref, DIRECT)


def binom_quantile(n, p, alpha):
    lo, hi = 0, int(n)
    while lo < hi:
        mid = (lo + hi) // 2
        if binom_cdf(mid, n, p) >= alpha:
            hi = mid
        else:
            lo = mid + 1
    return lo


for n, p, alpha in [(10, 0.5, 0.5), (10, 0.5, 0), (1000, 0.1, 0.999), (1e12, 0.3, 0.2),
                    (50, 0.99, 1e-30)]:
    q = binom_quantile(n, p, alpha)
    row("BINOM.INV", [n, p, alpha], q, 0, "mend: bounded search" if n >= 1e12 else "")
    row("CRITBINOM", [n, p, alpha], q, 0)


def poisson_pmf(k, lam):
    k, lam = mpf(k), mpf(lam)
    return mpmath.exp(k * mpmath.log(lam) - lam - ln_gamma(k + 1))


for k, lam in [(0, 2), (2, 2), (50, 2), (1e6, 1e6 + 3e3), (3, 1e-8), (1e9, 1e9)]:
    row("POISSON.DIST", [k, lam, 0], poisson_pmf(k, lam), DIRECT)
    row("POISSON.DIST", [k, lam, 1], gamma_pq(mpf(k) + 1, lam)[1], DIRECT)
    row("POISSON", [k, lam, 1], gamma_pq(mpf(k) + 1, lam)[1], DIRECT)


def hyp_pmf(k, n, K, N):
    return mpmath.binomial(K, k) * mpmath.binomial(N - K, n - k) / mpmath.binomial(N, n)


for k, n, K, N in [(1, 4, 8, 20), (0, 0, 0, 0), (30, 100, 300, 1000), (5, 100, 300, 1000),
                   (60, 100, 300, 1000), (500, 1000, 5000, 10000)]:
    row("HYPGEOM.DIST", [k, n, K, N, 0], hyp_pmf(k, n, K, N), DIRECT)
    lowest = max(0, n + K - N)
    row("HYPGEOM.DIST", [k, n, K, N, 1],
        mpmath.fsum(hyp_pmf(j, n, K, N) for j in range(lowest, k + 1)), DIRECT)
    if N > 0:
        row("HYPGEOMDIST", [k, n, K, N], hyp_pmf(k, n, K, N), DIRECT)
row("HYPGEOM.DIST", [0, 15, 8, 20, 0], "#NUM!", 0)


def hyp_cdf_wide(k, n, K, N):
    """P(X <= k) by the ratio recurrence from k downward (and from k + 1
    upward for the complement when k lies above the mode)."""
    def ln_pmf(j):
        lc = lambda a, b: ln_gamma(a + 1) - ln_gamma(b + 1) - ln_gamma(a - b + 1)
        return lc(mpf(K), mpf(j)) + lc(mpf(N - K), mpf(n - j)) - lc(mpf(N), mpf(n))
    mode = math.floor((n + 1) * (K + 1) / (N + 2))
    if k <= mode:
        t = mpmath.exp(ln_pmf(k))
        total = t
        j = k
        while j > max(0, n + K - N):
            t *= mpf(j) * (N - K - n + j) / ((K - j + 1) * (n - j + 1))
            j -= 1
            total += t
            if t < total * mpf(10) ** -30:
                break
        return total
    t = mpmath.exp(ln_pmf(k + 1))
    total = t
    j = k + 1
    while j < min(n, K):
        t *= mpf(K - j) * (n - j) / ((j + 1) * (N - K - n + j + 1))
        j += 1
        total += t
        if t < total * mpf(10) ** -30:
            break
    return 1 - total


# Wide distributions (standard deviation above 10^4), summed in bounded work.
for k, n, K, N in [(499970000, 10 ** 9, 5 * 10 ** 9, 10 ** 10),
                   (500030000, 10 ** 9, 5 * 10 ** 9, 10 ** 10),
                   (299990000, 10 ** 9, 3 * 10 ** 9, 10 ** 10)]:
    row("HYPGEOM.DIST", [k, n, K, N, 1], hyp_cdf_wide(k, n, K, N), DIRECT,
        "mend: bounded work for wide distributions")
row("HYPGEOMDIST", [0, 15, 8, 20], 0, 0)


def nb_pmf(f, r, p):
    f, r, p = mpf(f), mpf(r), mpf(p)
    return mpmath.exp(ln_gamma(r + f) - ln_gamma(f + 1) - ln_gamma(r) + r * mpmath.log(p) +
                      f * mpmath.log1p(-p))


for f, r, p in [(10, 5, 0.25), (0, 3, 0.5), (1e6, 10, 1e-5), (200, 1e4, 0.98)]:
    row("NEGBINOM.DIST", [f, r, p, 0], nb_pmf(f, r, p), DIRECT)
    row("NEGBINOM.DIST", [f, r, p, 1], beta_tails(mpf(p), r, f + 1)[0], DIRECT)
    row("NEGBINOMDIST", [f, r, p], nb_pmf(f, r, p), DIRECT)
row("NEGBINOM.DIST", [0, 3, 1, 0], 1, 0)

for n, k in [(5, 2), (5, 0), (170, 170), (1e6, 3), (1e15, 20), (30, 25)]:
    row("PERMUT", [n, k], mpmath.gamma(mpf(n) + 1) / mpmath.gamma(mpf(n) - k + 1),
        DIRECT, "mend: logarithms of gamma, bounded work" if n >= 1e15 else "")
row("PERMUT", [171, 171], "#NUM!", 0, "mend: overflow is #NUM!")
for n, k in [(3, 2), (2, 5), (0, 0), (10, 300)]:
    row("PERMUTATIONA", [n, k], mpf(n) ** k, DIRECT)

# --- hypothesis tests -----------------------------------------------------------------------------

SAMPLES = [
    ([3.1, 4.2, 2.9, 5.5, 4.8, 3.3], [2.2, 2.9, 3.1, 2.5, 2.8, 3.0]),
    ([10, 12, 9, 11, 10, 13, 12], [20, 21, 19, 22, 20]),
    ([1, 2, 3, 4, 5, 6, 7, 8], [101, 102, 103, 104, 105, 106, 107, 108.5]),
]


def sample_text(xs):
    return " ".join(repr(float(v)) for v in xs)


def mean_var(xs):
    xs = [mpf(v) for v in xs]
    m = mpmath.fsum(xs) / len(xs)
    return m, mpmath.fsum((v - m) ** 2 for v in xs) / (len(xs) - 1)


for x1, x2 in SAMPLES:
    n1, n2 = len(x1), len(x2)
    m1, v1 = mean_var(x1)
    m2, v2 = mean_var(x2)
    stats = {}
    if n1 == n2:
        d = [mpf(a) - b for a, b in zip(x1, x2)]
        md, vd = mean_var(d)
        stats[1] = (md / mpmath.sqrt(vd / n1), n1 - 1)
    s2 = ((n1 - 1) * v1 + (n2 - 1) * v2) / (n1 + n2 - 2)
    stats[2] = ((m1 - m2) / mpmath.sqrt((mpf(1) / n1 + mpf(1) / n2) * s2), n1 + n2 - 2)
    w = v1 / n1 + v2 / n2
    q = (v1 / n1) ** 2 / (n1 - 1) + (v2 / n2) ** 2 / (n2 - 1)
    stats[3] = ((m1 - m2) / mpmath.sqrt(w), w * w / q)
    for kind, (t, df) in stats.items():
        up = t_tails(abs(t), df)[1]
        for tails in (1, 2):
            p = min(tails * up, 1)
            args = [sample_text(x1), sample_text(x2), tails, kind]
            row("T.TEST", args, p, DIRECT)
            row("TTEST", args, p, DIRECT)
    big, small = (v1, v2) if v1 >= v2 else (v2, v1)
    d1, d2 = (n1 - 1, n2 - 1) if v1 >= v2 else (n2 - 1, n1 - 1)
    row("F.TEST", [sample_text(x1), sample_text(x2)], min(2 * f_tails(big / small, d1, d2)[1], 1),
        DIRECT)
    lo, up = f_tails(v1 / v2, n1 - 1, n2 - 1)
    row("FTEST", [sample_text(x1), sample_text(x2)], min(2 * min(lo, up), 1), DIRECT)
    for x0 in (mpf(3), mpf(float(m1 - mpf("0.1")))):
        z = (m1 - x0) / mpmath.sqrt(v1 / n1)
        row("ZTEST", [sample_text(x1), x0], 1 - ncdf(z) if z < 0 else ncdf(-z), DIRECT)
    z = (m1 - 2) / (mpf("0.5") / mpmath.sqrt(n1))
    row("ZTEST", [sample_text(x1), 2, 0.5], ncdf(-z), DIRECT, "a far tail of 1e-50 and below")

# CHISQ.TEST: one matrix argument as rows separated by '|'.
for actual, expected in [("10 20", "15 15"), ("58 35|11 25|10 23", "45.35 47.65|17.56 18.44|16.09 16.91"),
                         ("1000 10", "500 510")]:
    a = [[mpf(v) for v in r.split()] for r in actual.split("|")]
    e = [[mpf(v) for v in r.split()] for r in expected.split("|")]
    chi2 = mpmath.fsum((x - y) ** 2 / y for ra, re_ in zip(a, e) for x, y in zip(ra, re_))
    r, c = len(a), len(a[0])
    df = (r - 1) * (c - 1) if r > 1 and c > 1 else r * c - 1
    row("CHISQ.TEST", [actual, expected], gamma_pq(mpf(df) / 2, chi2 / 2)[1], DIRECT)
    if r > 1 and c > 1:
        row("CHITEST", [actual, expected], gamma_pq(mpf(df) / 2, chi2 / 2)[1], DIRECT)


# --- special functions (lower-case names: the routines themselves) ----------------------

for x in [1e-300, 1e-10, 0.3, 0.5, 1, 2.5, 3, 5.9, -2]:
    row("erf", [x], mpmath.erf(x), DIRECT)
for x in [-5, 0, 0.5, 2, 5, 10, 26]:
    row("erfc", [x], mpmath.erfc(x), DIRECT, "the far right tail keeps its digits" if x >= 10 else "")
for a, x in [(1e-10, 0.5), (0.5, 1e-6), (0.5, 40), (25, 0.025), (25, 28), (150, 120),
             (1e4, 1e4), (1e5, 1.1e5), (1e10, 1e10 - 2e5)]:
    p, q = gamma_pq(a, x)
    row("gamma_p", [a, x], p, DIRECT)
    row("gamma_q", [a, x], q, DIRECT, "no fixed 200-term cap" if a >= 1e4 else "")
for x, a, b in [(0.5, 2, 3), (1e-6, 30, 1e5), (0.99999999, 1e5, 0.001), (0.01, 1e-8, 2),
                (0.5 - 1e-7, 1e10, 1e10), (0.49, 150, 160), (0.9999433791923026, 1e5, 2.5),
                (1e-3, 0.5, 0.5)]:
    i, j = beta_tails(x, a, b)
    row("beta_inc", [x, a, b], i, DIRECT)
    row("beta_inc_upper", [x, a, b], j, DIRECT)


def main():
    with open(os.path.join(HERE, "dist_golden.tsv"), "w") as out:
        out.write("# Golden values of the distribution kernels, computed with mpmath by\n")
        out.write("# gen_dist_golden.py. function\targuments\texpected\trelative tolerance\tnote\n")
        for r in ROWS:
            out.write(r + "\n")
    print(len(ROWS), "rows")


if __name__ == "__main__":
    main()
