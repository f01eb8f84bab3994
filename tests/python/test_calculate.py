"""Workbook.calculate: arguments, statistics, and the Python callbacks.

The callback and threading paths run on _pyapi_probe, which carries the
module's whole Python layer over a stand-in engine that answers each
formula "=NAME(args)" by calling the Python callbacks from worker threads,
so that every adapter path is reached without the worksheet functions that
call them. test_calculate_engine.py runs the real engine."""
import gc
import logging
import sys
import threading

import pytest

import tabvell
from support import run_bounded

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")


# --- the callback paths, over the stand-in engine ----------------------------------------

class Ratio:
    def __float__(self):
        return 0.25


@pytest.mark.parametrize("kwargs, expected", [
    ({}, (None, [], 0.001, 100, False, True, True, False, False, False)),
    (dict(iterative=True, max_iterations=7, max_change=Ratio(), force_full_calculation=False,
          calculate_volatile=False, sheets=(0, 0), max_threads=3, web_service_fn=len, rtd_fn=None,
          external_fn=print),
     (3, [0, 0], 0.25, 7, True, False, False, True, False, True)),
    (dict(max_change=1, max_threads=None, sheets=[0], rtd_fn=len), (None, [0], 1.0, 100, False, True, True,
                                                                     False, True, False)),
])
def test_options_reach_the_engine(kwargs, expected):
    stats = probe.Workbook().calculate(**kwargs)
    assert probe.Helpers.last_request() == expected
    assert type(stats) is probe.CalculationStats and type(stats.converged) is bool
    assert repr(stats) == "CalculationStats(formulas=0, calculated=0, errors=0, circular=0, converged=true)"


EXTERNAL_RESULTS = [
    (True, "CellValue(Boolean(true))"),
    (False, "CellValue(Boolean(false))"),
    (1, "CellValue(Number(1))"),
    (2.5, "CellValue(Number(2.5))"),
    ("x", 'CellValue(Text("x"))'),
    ("3.5", 'CellValue(Text("3.5"))'),
    (None, "CellValue(Error(#N/A))"),
    ([1], "CellValue(Error(#N/A))"),
    (b"x", "CellValue(Error(#N/A))"),
]


@pytest.mark.parametrize("answer, expected", EXTERNAL_RESULTS, ids=[repr(a) for a, _ in EXTERNAL_RESULTS])
def test_external_fn_results(answer, expected):
    wb = probe.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=MyFunc(A2, 7)")
    seen = []
    wb.calculate(external_fn=lambda book, name, args: seen.append((book, name, args)) or answer)
    assert seen == [("Book2.xlsx", "MyFunc", ["A2", "7"])]
    assert repr(sheet.get_calculated_value("A1")) == expected


def test_web_service_and_rtd_results():
    wb = probe.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=WS(http://a)")
    sheet.set_formula("A2", "=RTD(prog, server, t1, t2)")
    sheet.set_formula("A3", "=WS(number)")
    sheet.set_formula("A4", "=WS(raise)")

    def web(url):
        if url == "raise":
            raise KeyError(url)
        return 42 if url == "number" else url.upper()

    stats = wb.calculate(web_service_fn=web, rtd_fn=lambda p, s, topics: "|".join([p, s, *topics]))
    values = [sheet.get_calculated_value(f"A{r}").to_python() for r in range(1, 5)]
    assert values == ["HTTP://A", "prog|server|t1|t2", "#N/A", "#N/A"]
    assert (stats.formula_count, stats.errors) == (4, 2)


def test_raising_callables_are_logged_once_per_calculation(caplog):
    # The calls still give no value; each callable that raised gets one
    # warning per calculation, with the first exception and the count.
    class Down(Exception):
        pass

    class Unprintable(Exception):
        def __str__(self):
            raise RuntimeError("no text")

    wb = probe.Workbook()
    sheet = wb.get_sheet(0)
    for row in range(1, 21):
        sheet.set_formula(f"A{row}", f"=Bad({row})")
    sheet.set_formula("B1", "=WS(http://a)")
    sheet.set_formula("B2", "=RTD(prog, server)")

    def web(url):
        raise Down(f"{url} is down")

    def rtd(prog_id, server, topics):
        raise Unprintable()

    def external(book, name, args):
        raise KeyError(name)

    down = f"{Down.__module__}.{Down.__qualname__}"
    unprintable = f"{Unprintable.__module__}.{Unprintable.__qualname__}"
    expected = sorted([
        "external_fn raised KeyError: 'Bad'; 20 calls raised in this calculation and gave no value",
        f"rtd_fn raised {unprintable}: <exception str() failed>; the call gave no value",
        f"web_service_fn raised {down}: http://a is down; the call gave no value",
    ])
    caplog.set_level(logging.WARNING, logger="tabvell")
    for _ in range(2):
        caplog.clear()
        stats = run_bounded(lambda: wb.calculate(max_threads=4, web_service_fn=web, rtd_fn=rtd,
                                                 external_fn=external))
        assert stats.errors == 22
        assert sorted((r.name, r.levelno, r.getMessage()) for r in caplog.records) == [
            ("tabvell", logging.WARNING, m) for m in expected]
    caplog.clear()
    run_bounded(lambda: wb.calculate(web_service_fn=str, rtd_fn=lambda *a: "x", external_fn=lambda *a: 1))
    assert caplog.records == []


def test_ten_thousand_formulas_on_eight_threads():
    wb = probe.Workbook()
    sheet = wb.get_sheet(0)
    for row in range(10_000):
        sheet.set_formula(f"B{row + 1}", f"=MyFunc({row})")
    threads = set()

    def external(book, name, args):
        threads.add(threading.get_ident())
        return float(args[0]) * 2

    stats = run_bounded(lambda: wb.calculate(max_threads=8, external_fn=external))
    assert stats.formula_count == 10_000 and stats.errors == 0
    assert all(sheet.get_calculated_value_at(r, 1).as_number() == 2.0 * r for r in range(0, 10_000, 997))
    assert len(threads) > 1  # worker threads called Python


def test_calculate_releases_the_interpreter_lock():
    # The callable waits until another Python thread has run: possible only
    # while the calculating thread does not hold the interpreter lock.
    wb = probe.Workbook()
    wb.get_sheet(0).set_formula("A1", "=F()")
    other_ran = threading.Event()

    def external(book, name, args):
        threading.Thread(target=other_ran.set).start()
        return other_ran.wait(10)

    run_bounded(lambda: wb.calculate(max_threads=2, external_fn=external))
    assert wb.get_sheet(0).get_calculated_value("A1").as_boolean() is True


def test_reentry_from_a_callback_raises_instead_of_hanging():
    wb = probe.Workbook()
    other = probe.Workbook()
    sheet = wb.get_sheet(0)
    for row in range(1, 9):
        sheet.set_formula(f"A{row}", "=F()")
    errors = []

    def external(book, name, args):
        try:
            sheet.get_cell("A1")
        except RuntimeError as e:
            errors.append(str(e))
        return other.sheet_count  # another workbook is fine

    run_bounded(lambda: wb.calculate(max_threads=4, external_fn=external))
    assert len(errors) == 8 and "calculation callback" in errors[0]
    assert sheet.get_calculated_value("A8").as_number() == 1.0


def test_callables_are_released_after_the_calculation():
    wb = probe.Workbook()
    wb.get_sheet(0).set_formula("A1", "=F()")

    def external(book, name, args):
        return 1

    before = sys.getrefcount(external)
    for threads in (1, 4):
        run_bounded(lambda: wb.calculate(max_threads=threads, external_fn=external, web_service_fn=external))
    gc.collect()
    assert sys.getrefcount(external) == before


def test_engine_errors_and_poisoned_lock():
    wb = probe.Workbook()
    with pytest.raises(RuntimeError) as info:
        wb.calculate(max_iterations=0)
    assert str(info.value) == "the stand-in engine refuses max_iterations=0"
    # A sheet that is not there never reaches the engine.
    with pytest.raises(IndexError) as info:
        wb.calculate(sheets=[0, 3])
    assert str(info.value) == "Sheet index 3 out of range (0..1)"
    sheet = wb.get_sheet(0)
    with pytest.raises(BaseException) as fault:
        probe.Helpers.poison(wb)
    assert str(fault.value) == "fault inside a change"
    for call in (lambda: wb.sheet_count, lambda: sheet.get_cell("A1"), lambda: sheet.set_cell("A1", 1),
                 lambda: wb.calculate()):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == "poisoned lock: another task failed inside"


def test_image_records_of_the_last_calculation():
    wb = probe.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("B2", "=IMG(http://x/a.png, a cat, 0)")
    sheet.set_formula("C3", "=IMG(b.png, , 3, 10.5, 20)")
    assert sheet.get_image_at(1, 1) is None
    wb.calculate()
    first, second = sheet.get_image_at(1, 1), sheet.get_image_at(2, 2)
    assert list(first) == ["source", "alt_text", "sizing", "width", "height"]
    assert first == {"source": "http://x/a.png", "alt_text": "a cat", "sizing": "fit_cell", "width": None,
                     "height": None}
    assert second == {"source": "b.png", "alt_text": "", "sizing": "custom", "width": 10.5, "height": 20.0}
    assert sheet.get_image_at(0, 0) is None
    sheet.set_formula("B2", "=1")
    sheet.set_formula("C3", "=1")
    wb.calculate()
    assert sheet.get_image_at(1, 1) is None

