#!/usr/bin/env python3
"""Prints the constant tables of src/formula/kernels/special_functions.cpp.

1. zeta(k) - 1 for k = 2..40, the Taylor coefficients of ln Gamma(2 + z).
2. The coefficients d[k][n] of Temme's uniform asymptotic expansion of the
   regularized incomplete gamma function,
       Q(a, x) = erfc(eta sqrt(a/2))/2 + exp(-a eta^2/2)/sqrt(2 pi a) sum_k C_k(eta) a^-k,
   with C_k(eta) = sum_n d[k][n] eta^n, lambda = x/a and
   lambda - 1 - ln(lambda) = eta^2/2. They are computed exactly with
   rational arithmetic from the recursion
       C_0 = 1/(lambda - 1) - 1/eta,
       C_k = (1/eta) C_{k-1}'(eta) + (-1)^k g_k/(lambda - 1),
   where g_k are the coefficients of the Stirling series of Gamma.

Run: python3 tests/cpp/formula/gen_special_coefficients.py > /tmp/tables.txt
(needs mpmath for item 1; takes about a minute).
"""
from fractions import Fraction as Fr
from math import comb

import mpmath

K = 25   # terms in 1/a
NN = 25  # Taylor terms of each C_k
ORDER = K * 2 + NN + 4  # degree of the eta series needed before K differentiations


def series_mul(a, b, n):
    r = [Fr(0)] * (n + 1)
    for i, x in enumerate(a[: n + 1]):
        if x:
            for j, y in enumerate(b[: n + 1 - i]):
                if y:
                    r[i + j] += x * y
    return r


def lambda_series(order):
    """mu = lambda - 1 as a power series in eta, from mu - log1p(mu) = eta^2/2."""
    mu = [Fr(0)] * (order + 2)
    mu[1] = Fr(1)
    for o in range(2, order + 2):
        g = [Fr(0)] * (o + 2)
        p = series_mul(mu, mu, o + 1)
        for k in range(2, o + 3):
            for i in range(min(len(p), o + 2)):
                g[i] += Fr((-1) ** k, k) * p[i]
            p = series_mul(p, mu, o + 1)
        mu[o] = -g[o + 1]
    return mu


def temme_table():
    mu = lambda_series(ORDER)
    u = [Fr(0)] + [mu[k + 1] for k in range(1, ORDER + 1)]
    s = [Fr(0)] * (ORDER + 1)  # eta/(lambda - 1) = 1/(1 + u)
    s[0] = Fr(1)
    for n in range(1, ORDER + 1):
        s[n] = -sum(u[j] * s[n - j] for j in range(1, n + 1))
    bern = [Fr(1)]
    for m in range(1, 2 * K + 4):
        bern.append(-sum(comb(m + 1, k) * bern[k] for k in range(m)) / Fr(m + 1))
    log_series = [Fr(0)] * (K + 2)
    for j in range(1, K + 2):
        if 2 * j - 1 <= K + 1:
            log_series[2 * j - 1] = bern[2 * j] / (2 * j * (2 * j - 1))
    g = [Fr(0)] * (K + 2)
    g[0] = Fr(1)
    for n in range(1, K + 2):
        g[n] = sum(k * log_series[k] * g[n - k] for k in range(1, n + 1)) / n
    c = [s[1:]]
    for k in range(1, K):
        prev = c[-1]
        der = [prev[i + 1] * (i + 1) for i in range(len(prev) - 1)]
        br = [der[i] + (-1) ** k * g[k] * s[i] for i in range(min(len(der), len(s)))]
        assert br[0] == 0
        c.append(br[1:])
    return [[c[k][n] for n in range(NN)] for k in range(K)]


def main():
    mpmath.mp.dps = 40
    print("// zeta(k) - 1, k = 2..40")
    vals = [mpmath.zeta(k) - 1 for k in range(2, 41)]
    print(",\n".join(f"    {mpmath.nstr(v, 17, min_fixed=-1, max_fixed=-1)}" for v in vals))
    print("// Temme d[k][n]")
    for row in temme_table():
        print("    {" + ", ".join(repr(float(x)) for x in row) + "},")


if __name__ == "__main__":
    main()
