#!/usr/bin/env python3
"""Reference tables for the statistics kernels.

percentile_reference.tsv: numpy.quantile of assorted data sets, method
'linear' for PERCENTILE.INC and QUARTILE.INC and 'weibull' for
PERCENTILE.EXC and QUARTILE.EXC (only where the exclusive functions have a
value). Columns: data (;), method, k, numpy's value.

regression_reference.tsv: least-squares fits for regression_test.cpp,
computed with mpmath at 60 significant digits (the exact least-squares
solution of the data as stored in doubles), with numpy.linalg.lstsq's
answer beside it.

Cases cover well-posed fits, x values of order 1e-7, polynomial terms of
year numbers, y values far from zero, fits without a constant, large n, and
exact collinearity (a redundant column is dropped: its coefficient and
standard error are 0 and the reference is the fit without it).

Columns of regression_reference.tsv:
  name, const (1/0), n, k, y (;), x row by row (;), dropped columns (;),
  coefficients m_1..m_k then b, their standard errors (same order),
  residual sum of squares, numpy's coefficients (same order).

Run: python3 tests/cpp/formula/gen_stats_reference.py
"""
import os

import mpmath
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
mpmath.mp.dps = 60


def exact_fit(y, x_rows, const, dropped):
    """Coefficients (m_1..m_k, b), their standard errors and SSE."""
    n = len(y)
    k = len(x_rows[0])
    keep = [j for j in range(k) if j not in dropped]
    cols = [[mpmath.mpf(r[j]) for r in x_rows] for j in keep]
    if const:
        cols.append([mpmath.mpf(1)] * n)
    p = len(cols)
    a = mpmath.matrix(p, p)
    rhs = mpmath.matrix(p, 1)
    yy = [mpmath.mpf(v) for v in y]
    for i in range(p):
        for j in range(p):
            a[i, j] = mpmath.fsum(cols[i][t] * cols[j][t] for t in range(n))
        rhs[i] = mpmath.fsum(cols[i][t] * yy[t] for t in range(n))
    inv = a ** -1
    beta = inv * rhs
    sse = mpmath.fsum((yy[t] - mpmath.fsum(beta[i] * cols[i][t] for i in range(p))) ** 2 for t in range(n))
    df = n - p
    mse = sse / df if df > 0 else mpmath.nan
    se = [mpmath.sqrt(mse * inv[i, i]) if df > 0 else mpmath.nan for i in range(p)]
    coefs = [mpmath.mpf(0)] * k
    errs = [mpmath.mpf(0)] * k
    for idx, j in enumerate(keep):
        coefs[j] = beta[idx]
        errs[j] = se[idx]
    b = beta[p - 1] if const else mpmath.mpf(0)
    be = se[p - 1] if const else mpmath.mpf(0)
    return coefs + [b], errs + [be], sse


def numpy_fit(y, x_rows, const):
    a = np.array(x_rows, dtype=float)
    if const:
        a = np.hstack([a, np.ones((len(y), 1))])
    sol = np.linalg.lstsq(a, np.array(y, dtype=float), rcond=None)[0]
    coefs = list(sol)
    if not const:
        coefs.append(0.0)
    return coefs


def cases():
    rng = np.random.default_rng(20261212)
    out = []

    def add(name, y, x_rows, const=True, dropped=()):
        out.append((name, [float(v) for v in y], [[float(v) for v in r] for r in x_rows], const, list(dropped)))

    x = np.arange(1, 11, dtype=float)
    add("line_noise", 3 * x + 2 + rng.normal(0, 0.5, 10), [[v] for v in x])
    add("line_noise_no_const", 3 * x + rng.normal(0, 0.5, 10), [[v] for v in x], const=False)
    # x of order 1e-7.
    x = 1e-7 * np.arange(1, 21, dtype=float) + 1e-9 * rng.normal(0, 1, 20)
    add("tiny_x", 3e6 * x + 2 + rng.normal(0, 0.01, 20), [[v] for v in x])
    x2 = 1e5 * rng.normal(0, 1, 20)
    add("tiny_and_huge_x", 3e6 * x - 2e-5 * x2 + 7 + rng.normal(0, 0.01, 20), [[a, b] for a, b in zip(x, x2)])
    add("tiny_x_no_const", 3e6 * x + rng.normal(0, 0.01, 20), [[v] for v in x], const=False)
    # Polynomials on year numbers.
    years = np.arange(2000, 2021, dtype=float)
    t = years - 2010
    y = 100 + 2.5 * t - 0.3 * t ** 2 + 0.02 * t ** 3 + rng.normal(0, 1, len(t))
    add("years_linear", y, [[v] for v in years])
    add("years_quadratic", y, [[v, v ** 2] for v in years])
    add("years_cubic", y, [[v, v ** 2, v ** 3] for v in years])
    add("years_quadratic_no_const", y, [[v, v ** 2] for v in years], const=False)
    # y far from zero.
    x = np.arange(1, 31, dtype=float)
    add("y_offset", 1e9 + 0.5 * x + rng.normal(0, 0.1, 30), [[v] for v in x])
    # Several regressors, larger n.
    n = 400
    xs = rng.normal(0, 1, (n, 4)) * np.array([1, 10, 0.01, 1000]) + np.array([0, 50, 0, 1e4])
    coef = np.array([1.5, -0.2, 300, 0.001])
    add("four_regressors", xs @ coef + 4 + rng.normal(0, 0.3, n), xs.tolist())
    # Exact collinearity: the later column of a dependent set is dropped.
    x1 = np.arange(1, 13, dtype=float)
    x2 = rng.normal(0, 1, 12).round(3)
    yv = 2 * x1 - x2 + rng.normal(0, 0.2, 12)
    add("collinear_double", yv, [[a, 2 * a] for a in x1], dropped=[1])
    add("collinear_sum", yv, [[a, b, a + b] for a, b in zip(x1, x2)], dropped=[2])
    add("collinear_first_of_three", yv, [[a, 3 * a, b] for a, b in zip(x1, x2)], dropped=[1])
    add("constant_column", yv, [[a, 5.0] for a in x1], dropped=[1])
    add("zero_column_no_const", yv, [[0.0, a] for a in x1], const=False, dropped=[0])
    add("collinear_years", yv, [[v, v - 2000] for v in years[:12]], dropped=[1])
    return out


def fmt(v):
    return repr(float(v))


def percentile_cases():
    rng = np.random.default_rng(20261213)
    sets = [
        [7.0],
        [3.0, -1.0],
        [1.0, 2.0, 3.0, 4.0],
        [5.0, 5.0, 5.0, 1.0, 9.0],
        list(rng.integers(0, 6, 10).astype(float)),
        list(rng.normal(0, 1, 37)),
        list(1e12 + rng.normal(0, 1e3, 23)),
        list(rng.normal(0, 1e-200, 15)),
        list(np.round(rng.normal(50, 20, 100), 2)),
    ]
    out = []
    for data in sets:
        n = len(data)
        ks = sorted({0.0, 1.0, 0.5, 0.25, 0.75, 1 / 3, 0.1, 0.9, 0.999} | {float(v) for v in rng.random(6)})
        for k in ks:
            out.append((data, "linear", k, float(np.quantile(data, k, method="linear"))))
            if 1 / (n + 1) < k < n / (n + 1):
                out.append((data, "weibull", k, float(np.quantile(data, k, method="weibull"))))
    return out


def write_percentiles():
    cases = percentile_cases()
    with open(os.path.join(HERE, "percentile_reference.tsv"), "w") as f:
        f.write("# numpy.quantile ('linear' and 'weibull'); written by gen_stats_reference.py.\n")
        f.write("# data\tmethod\tk\tvalue\n")
        for data, method, k, value in cases:
            f.write("\t".join([";".join(fmt(v) for v in data), method, fmt(k), fmt(value)]) + "\n")
    print("%d percentile cases" % len(cases))


def main():
    write_percentiles()
    lines = []
    for name, y, x_rows, const, dropped in cases():
        coefs, errs, sse = exact_fit(y, x_rows, const, dropped)
        np_coefs = numpy_fit(y, x_rows, const)
        lines.append("\t".join([
            name, "1" if const else "0", str(len(y)), str(len(x_rows[0])),
            ";".join(fmt(v) for v in y),
            ";".join(fmt(v) for r in x_rows for v in r),
            ";".join(str(d) for d in dropped),
            ";".join(mpmath.nstr(v, 25) for v in coefs),
            ";".join(mpmath.nstr(v, 25) for v in errs),
            mpmath.nstr(sse, 25),
            ";".join(fmt(v) for v in np_coefs),
        ]))
    with open(os.path.join(HERE, "regression_reference.tsv"), "w") as f:
        f.write("# Least-squares references (mpmath, 60 digits) and numpy.linalg.lstsq;\n")
        f.write("# written by gen_stats_reference.py.\n")
        f.write("# name\tconst\tn\tk\ty\tx\tdropped\tcoefficients\tstandard errors\tsse\tnumpy\n")
        for line in lines:
            f.write(line + "\n")
    print("%d regression cases" % len(lines))


if __name__ == "__main__":
    main()
