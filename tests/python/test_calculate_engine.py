"""Workbook.calculate over the real calculation engine."""

import json
import logging
import os
import subprocess
import sys
import threading
import time
import warnings

import pytest

import tabvell


def test_zero_threads_is_refused_before_anything_runs():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 2)
    sheet.set_formula("A2", "=A1*2")
    with pytest.raises(ValueError, match="max_threads must be at least 1"):
        wb.calculate(max_threads=0)
    assert sheet.get_calculated_value("A2") is None or sheet.get_calculated_value("A2").is_empty
    wb.calculate(max_threads=1)
    assert sheet.get_calculated_value("A2").as_number() == 4.0


def test_module_docstring_example_prints_20(capsys):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 10)
    sheet.set_formula("A2", "=A1*2")
    wb.calculate()
    print(sheet.get_calculated_value("A2").as_number())
    assert capsys.readouterr().out == "20.0\n"


def test_calculate_defaults_and_statistics():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 10)
    sheet.set_cell("A2", 20)
    sheet.set_formula("A3", "=A1+A2")
    stats = wb.calculate()
    assert sheet.get_calculated_value("A3").as_number() == 30.0
    assert type(stats.converged) is bool and stats.formula_count == 1
    assert repr(stats) == "CalculationStats(formulas=1, calculated=1, errors=0, circular=0, converged=true)"
    assert wb.calculate(max_threads=None, sheets=(0,)).formula_count == 1


def test_external_function_from_worker_threads():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for row in range(1, 10_001):
        sheet.set_cell(f"A{row}", row)
        sheet.set_formula(f"B{row}", f"=[Book2.xlsx]!MyFunc(A{row})")
    calls = []

    def external(book, name, args):
        calls.append(threading.get_ident())
        return float(args[0]) * 2

    wb.calculate(max_threads=8, external_fn=external)
    assert [sheet.get_calculated_value(f"B{r}").as_number() for r in (1, 5000, 10000)] == [2.0, 10000.0, 20000.0]
    assert len(calls) >= 10_000


# What the callable answers, and what the cell then holds (None: the call
# is unanswered and the cell keeps no calculated result).
EXTERNAL_ANSWERS = [
    (True, "CellValue(Boolean(true))"),
    (1, "CellValue(Number(1))"),
    (2.5, "CellValue(Number(2.5))"),
    ("x", 'CellValue(Text("x"))'),
    ("3.5", 'CellValue(Text("3.5"))'),  # no number is parsed from text
    (None, None),
    ([1], None),
    ("raise", None),
]


@pytest.mark.parametrize("answer, expected", EXTERNAL_ANSWERS, ids=[repr(a) for a, _ in EXTERNAL_ANSWERS])
def test_external_function_answers(answer, expected):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 1)
    sheet.set_formula("B1", "=[Book2.xlsx]!MyFunc(A1)")
    seen = []

    def external(book, name, args):
        seen.append((book, name, args))
        if answer == "raise":
            raise KeyError("no such book")
        return answer

    stats = wb.calculate(external_fn=external)
    assert seen == [("Book2.xlsx", "MyFunc", ["1"])]
    value = sheet.get_calculated_value("B1")
    if expected is None:
        assert value is None or value.is_empty
        assert (stats.cells_calculated, stats.errors) == (0, 0)
    else:
        assert repr(value) == expected
        assert (stats.cells_calculated, stats.errors) == (1, 0)
    assert stats.formula_count == 1


@pytest.mark.parametrize("reads, refused", [
    ([1, 0], 1),        # two calculations, each callback reading the other's workbook
    ([1, 2, 0], 1),     # a ring of three
    ([1, None], 0),     # one-way: the reader waits for the other calculation to end
])
def test_callbacks_reading_each_others_workbooks_never_wait_forever(reads, refused):
    books = [tabvell.Workbook() for _ in reads]
    for i, wb in enumerate(books):
        sheet = wb.get_sheet(0)
        sheet.set_cell("A1", 10 * (i + 1))
        sheet.set_formula("B1", f"=[Book2.xlsx]!Peek({i})")
    # Every callback is running before any of them reads another workbook,
    # so each reader finds the other calculation holding its workbook.
    all_in_callbacks = threading.Barrier(len(books))
    outcome = {}

    def external(book, name, args):
        i = int(args[0])
        all_in_callbacks.wait(30)
        if reads[i] is None:
            return 0
        try:
            outcome[i] = books[reads[i]].get_sheet(0).get_cell("A1").as_number()
        except RuntimeError as e:
            outcome[i] = str(e)
            return -1
        return outcome[i]

    threads = [threading.Thread(target=wb.calculate, kwargs=dict(external_fn=external), daemon=True)
               for wb in books]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 60
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()))
    assert not any(t.is_alive() for t in threads), "calculations waiting for each other forever"
    errors = [v for v in outcome.values() if isinstance(v, str)]
    assert len(errors) == refused and all("would never end" in e for e in errors)
    for i, wb in enumerate(books):
        if reads[i] is not None and i in outcome and not isinstance(outcome[i], str):
            assert outcome[i] == 10.0 * (reads[i] + 1)
            assert wb.get_sheet(0).get_calculated_value("B1").as_number() == outcome[i]


@pytest.mark.parametrize("formulas", [6_000, 50])
def test_callables_that_release_the_interpreter_lock_run_concurrently(formulas):
    # Four slow calls meet at a barrier: they can meet only if they run at
    # the same time on different threads (no timing is measured).
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    slow_rows = {r * (formulas // 4) for r in range(4)}
    for row in range(formulas):
        sheet.set_formula(f"A{row + 1}", f"=[Book2.xlsx]!{'Meet' if row in slow_rows else 'Echo'}({row})")
    meeting = threading.Barrier(4)

    def external(book, name, args):
        if name == "Meet":
            meeting.wait(5)
        return float(args[0])

    wb.calculate(max_threads=8, external_fn=external)
    assert [sheet.get_calculated_value_at(r, 0).as_number() for r in sorted(slow_rows)] == sorted(slow_rows)


def test_workbooks_calculated_at_once_agree_with_one_at_a_time():
    # Several calculations, each on its own worker pool, share the process's
    # state (function catalogue, format cache, logging, the pools' limits).
    def build(seed):
        wb = tabvell.Workbook()
        sheet = wb.get_sheet(0)
        for row in range(1, 6_001):
            sheet.set_cell(f"A{row}", row * seed)
            sheet.set_formula(f"B{row}", f"=IF(MOD(A{row},3)=0,SUM(A{max(1, row - 20)}:A{row}),A{row}/7)")
            sheet.set_formula(f"C{row}", f"=[Book2.xlsx]!Twice(B{row})")
        sheet.set_cell_style("A1", {"number_format": {"format_string": "0.000"}})
        return wb

    def external(book, name, args):
        return float(args[0]) * 2

    def results(wb):
        sheet = wb.get_sheet(0)
        return ([sheet.get_calculated_value_at(r, c).to_python() for r in range(0, 6_000, 37) for c in (1, 2)],
                sheet.get_formatted_value("A1"))

    expected = []
    for seed in range(1, 5):
        wb = build(seed)
        wb.calculate(max_threads=1, external_fn=external)
        expected.append(results(wb))
    books = [build(seed) for seed in range(1, 5)]
    failures = []

    def run(wb, want):
        try:
            for _ in range(3):
                stats = wb.calculate(max_threads=4, external_fn=external)
                if (stats.formula_count, stats.errors) != (12_000, 0) or results(wb) != want:
                    failures.append((stats, results(wb)[1]))
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    threads = [threading.Thread(target=run, args=(wb, want), daemon=True) for wb, want in zip(books, expected)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 120
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()))
    assert not any(t.is_alive() for t in threads)
    assert failures == []


# Runs in a child process, so that a crash fails the test instead of the
# whole run: deep formulas calculated on threads with small stacks.
SMALL_STACK_SCRIPT = r"""
import json, sys, threading
import tabvell

def work(out):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=" + "IF(TRUE," * 120 + "7" + ")" * 120)
    for i in range(120):
        wb.define_name(f"Nest_{i}", f"=Nest_{i + 1}+1")
    wb.define_name("Nest_120", "1")
    sheet.set_formula("A2", "=Nest_0")
    for i in range(40):
        wb.define_name(f"Deep_{i}", "=" + "IF(TRUE," * 100 + f"Deep_{i + 1}" + ")" * 100)
    wb.define_name("Deep_40", "2")
    sheet.set_formula("A3", "=Deep_0")
    sheet.set_formula("A4", "=1" + "+1" * 4095)
    wb.calculate()
    out.extend(str(sheet.get_calculated_value(a)) for a in ("A1", "A2", "A3", "A4"))

for size in map(int, sys.argv[1:]):
    while True:  # the smallest stack Python allows from the one asked for
        try:
            threading.stack_size(size)
            break
        except ValueError:
            size += 32 * 1024
    out = []
    thread = threading.Thread(target=work, args=(out,))
    thread.start()
    thread.join()
    print(json.dumps([size] + out), flush=True)
"""


def test_deep_formulas_on_threads_with_small_stacks():
    """Nesting deeper than a thread's stack takes gives #REF! (the depth
    error), never a crash; a chain as long as a formula may be calculates."""
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(tabvell.__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_root, os.environ.get("PYTHONPATH")])))
    sizes = [768 * 1024, 128 * 1024]
    done = subprocess.run([sys.executable, "-c", SMALL_STACK_SCRIPT, *map(str, sizes)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    results = [json.loads(line) for line in done.stdout.splitlines()]
    assert [r[0] for r in results][0] == sizes[0] and len(results) == 2
    for size, *values in results:
        for got, value in zip(values, ["7", "121", "2", "4096"]):
            assert got in (value, "#REF!"), (size, got)
        assert values[3] == "4096"
    assert results[0][1] == "7"  # 768 KiB: IF nested 120 deep has room


VALUE_BELONGS = (": a value belongs there (a number, a text in double quotes, a reference, a name or a "
                 "function call)")


def test_a_formula_that_does_not_parse_shows_name_and_is_told_once(caplog):
    # Stored as given; the calculation shows #NAME? (to the formulas that
    # read it too), counts each formula once, and says which cells and why
    # in one warning per calculation, besides its log record.
    caplog.set_level(logging.WARNING)
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    wb.add_sheet("Q 2")
    sheet.set_formula("A1", "=1+(")
    sheet.set_formula("A2", "=2*3")
    sheet.set_formula("A3", "=ISERROR(A1)")
    wb.get_sheet(1).set_formula("B7", "=SUM(")
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        stats = wb.calculate()
        again = wb.calculate(force_full_calculation=False)
    assert repr(stats) == "CalculationStats(formulas=4, calculated=2, errors=2, circular=0, converged=true)"
    assert (again.formula_count, again.errors) == (4, 2)
    assert [sheet.get_calculated_value(a).to_python() for a in ("A1", "A2", "A3")] == ["#NAME?", 6.0, True]
    assert wb.get_sheet(1).get_calculated_value("B7").to_python() == "#NAME?"
    said = ("2 formulas do not parse and show #NAME?: Sheet1!A1 (Parse error: Unexpected end of formula inside "
            "parentheses" + VALUE_BELONGS + "), 'Q 2'!B7 (Parse error: Unexpected end of formula in the arguments "
            "of SUM" + VALUE_BELONGS + ")")
    assert [(w.category, str(w.message), w.filename) for w in told] == [(UserWarning, said, __file__)] * 2
    assert ("tabvell.calc", logging.WARNING, "Parse error: Unexpected end of formula inside parentheses" +
            VALUE_BELONGS + "; 1 formula, first at Sheet1!A1") in [
        (r.name, r.levelno, r.getMessage()) for r in caplog.records]
    # Many such formulas: the first ten are named, the rest counted.
    for row in range(1, 13):
        sheet.set_formula(f"C{row}", "=)")
    with pytest.warns(UserWarning) as told:
        assert wb.calculate().errors == 14
    message = str(told[0].message)
    assert message.startswith("14 formulas do not parse and show #NAME?: Sheet1!A1 (") and message.endswith(
        "Sheet1!C9 (Parse error: Unexpected ')'" + VALUE_BELONGS + ") and 4 more"), message
    # A warnings filter of "error" makes it the caller's exception, after the
    # calculation is done.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            wb.calculate()
    assert sheet.get_calculated_value("C12").to_python() == "#NAME?"


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_a_save_keeps_a_formula_that_does_not_parse_as_its_text(tmp_path, ext):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_formula("A1", "=SUM(")
    sheet.set_formula("A2", "=1+1")
    sheet.set_formula("B1", "=A1&\"\"")
    sheet.set_cell_style("A1", {"font": {"bold": True}})
    for calculate in (False, True):
        if calculate:
            with pytest.warns(UserWarning):
                wb.calculate()
        path = tmp_path / f"book{calculate}.{ext}"
        with pytest.warns(UserWarning) as told:
            wb.save(str(path))
        assert [str(w.message) for w in told] == [
            "sheet 'Sheet1': 1 formulas do not parse and are kept as text (first A1: =SUM()"]
        back = tabvell.Workbook.open(str(path)).get_sheet(0)
        assert back.get_formula_at(0, 0) is None and back.get_cell("A1").to_python() == "=SUM("
        assert back.get_cell_style("A1").font.bold
        assert [back.get_formula_at(r, c) for r, c in ((1, 0), (0, 1))] == ["=1+1", '=A1&""']
    if ext == "xlsx":
        openpyxl = pytest.importorskip("openpyxl")
        cell = openpyxl.load_workbook(str(path))["Sheet1"]["A1"]
        assert (cell.value, cell.data_type) == ("=SUM(", "s")
