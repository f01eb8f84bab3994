"""Distribution functions, hypothesis tests, smoothing forecasts and the
error function through Workbook.calculate. Expected values computed once
with scipy.stats and mpmath."""

import pytest

import support
from support import number_or_error

SAMPLE_A = [3.1, 4.2, 2.9, 5.5, 4.8, 3.3]
SAMPLE_B = [2.2, 2.9, 3.1, 2.5, 2.8, 3.0]


def calculated(formulas, **options):
    samples = {}
    for r, (a, b) in enumerate(zip(SAMPLE_A, SAMPLE_B), start=1):
        samples[f"A{r}"] = a
        samples[f"B{r}"] = b
    return support.calculated(samples, formulas, **options)


CASES = [
    ("=NORM.S.DIST(-9,TRUE)", 1.1285884059538405e-19),  # the far tail keeps its digits
    ("=NORMSDIST(A1:A6)", 0.9990323967867817),  # an older name reads the first cell
    ("=T.INV.2T(0.05,10)", 2.228138851986274),
    ("=CHISQ.DIST.RT(3.84,1)", 0.05004352124870519),
    ("=F.INV(0.95,3,12)", 3.490294819497605),
    ("=BINOM.DIST(40,100,0.5,TRUE)", 0.028443966820490444),
    ("=POISSON.DIST(7,5,TRUE)", 0.8666283259299925),
    ("=HYPGEOM.DIST(1,4,8,20,FALSE)", 0.36326109391124867),
    ("=GAMMA.INV(0.3,3,2)", 3.8275515882541242),
    ("=BETA.DIST(0.3,2,5,TRUE)", 0.579825),
    ("=WEIBULL.DIST(1.5,2,3,FALSE)", 0.2596002610238016),
    ("=LOGNORM.DIST(2,0.5,1,TRUE)", 0.5765781482392448),
    ("=GAMMA(7.5)", 1871.2543057977884),
    ("=ERFC(5)", 1.5374597944280347e-12),
    ("=T.TEST(A1:A6,B1:B6,2,3)", 0.0344362869909455),
    ("=FORECAST.ETS(8,{1,2,3,4,5},{1,2,3,4,5})", 8.0),
    ("=NORM.DIST(1,0,1,C1)", 0.24197072451914337),  # an empty flag is FALSE
    ("=NORMDIST(1,0,1,C1)", 0.24197072451914337),  # and to the older name
    ("=CHITEST(5,A1:A2)", "#VALUE!"),
    ("=PERMUT(-1,\"x\")", "#NUM!"),
]


@pytest.mark.parametrize("formula, expected", CASES, ids=[f for f, _ in CASES])
def test_distribution_functions(formula, expected):
    got = number_or_error(calculated({"D1": formula}), "D1")
    if isinstance(expected, str):
        assert got == expected
    else:
        assert got == pytest.approx(expected, rel=1e-12)


def test_statistics_of_the_smoothing_model_spill():
    sheet = calculated({"D1": "=FORECAST.ETS.STAT(A1:A6,{1,2,3,4,5,6})"})
    row = [number_or_error(sheet, f"{c}1") for c in "DEFGHIJK"]
    assert row[2] == 0.0 and row[7] == 1.0  # no seasonal parameter; a step of 1
    assert all(isinstance(x, float) for x in row)


def test_the_same_values_on_one_and_eight_threads():
    formulas = {}
    for r in range(1, 801):
        p = r / 802
        formulas[f"D{r}"] = f"=NORM.S.INV({p})"
        formulas[f"E{r}"] = f"=T.INV({p},{r % 7 + 1})"
        formulas[f"F{r}"] = f"=BINOM.INV(1000,{p},0.4)"
        formulas[f"G{r}"] = f"=CHISQ.INV.RT({p},{r % 9 + 1})"
        formulas[f"H{r}"] = f"=GAMMA.DIST({r / 10},2.5,1.5,TRUE)"
        formulas[f"I{r}"] = f"=T.TEST(A1:A6,B1:B6,{r % 2 + 1},{r % 3 + 1})"
        formulas[f"J{r}"] = f"=FORECAST.ETS({r},A1:A6,{{1,2,3,4,5,6}})"
    one = calculated(formulas, max_threads=1)
    eight = calculated(formulas, max_threads=8)
    for r in range(1, 801):
        for c in "DEFGHIJ":
            a, b = one.get_calculated_value(f"{c}{r}"), eight.get_calculated_value(f"{c}{r}")
            assert not a.is_error and a.as_number() == b.as_number()
