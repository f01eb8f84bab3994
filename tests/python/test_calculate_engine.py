"""Workbook.calculate over the real calculation engine."""

import json
import os
import subprocess
import sys
import threading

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
