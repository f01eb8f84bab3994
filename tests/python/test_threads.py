"""Eight Python threads reading, writing and calculating one workbook at
once for a bounded time: no crash, no deadlock, consistent values.

Runs on _pyapi_probe (the module's Python layer over a stand-in engine) so
that calculations hold the workbook's write lock with the interpreter lock
released, as real ones do, while the other threads keep using the workbook."""
import os
import threading
import time

import pytest

probe = pytest.importorskip("_pyapi_probe", reason="the probe module is built with the tests")

DURATION = float(os.environ.get("TABVELL_STRESS_SECONDS", "10"))
CALC_ROWS = 200


def test_eight_threads_share_one_workbook():
    wb = probe.Workbook()
    wb.add_sheet("Calc")
    calc_sheet = wb.get_sheet("Calc")
    for r in range(CALC_ROWS):
        calc_sheet.set_formula(f"A{r + 1}", f"=Twice({r})")
    deadline = time.monotonic() + DURATION
    failures = []
    last_written = {}
    progress = {}

    def check(condition, what):
        if not condition:
            failures.append(what)

    def writer(i):
        sheet = wb.get_sheet(0)
        column = "BCDE"[i]
        n = 0
        while time.monotonic() < deadline:
            n += 1
            address = f"{column}{n % 50 + 1}"
            sheet.set_cell(address, n)
            check(sheet.get_cell(address).as_number() == n, f"writer {i} read back {address}")
            last_written[(i, n % 50 + 1)] = n
        progress[f"writer {i}"] = n

    def calculator():
        def external(book, name, args):
            return float(args[0]) * 2

        runs = 0
        while time.monotonic() < deadline:
            runs += 1
            stats = wb.calculate(sheets=[1], max_threads=4, external_fn=external)
            check((stats.formula_count, stats.errors) == (CALC_ROWS, 0), "calculation statistics")
            check(calc_sheet.get_calculated_value_at(CALC_ROWS - 1, 0).as_number() == 2.0 * (CALC_ROWS - 1),
                  "calculated value")
        progress[f"calculator {threading.get_ident()}"] = runs

    def churner():
        k = 0
        while time.monotonic() < deadline:
            k += 1
            index = wb.add_sheet(f"T{k}")
            temp = wb.get_sheet(index)
            temp.set_cell("A1", k)
            check(temp.get_cell("A1").as_number() == k, "temporary sheet value")
            wb.remove_sheet(wb.sheet_index(f"T{k}"))
            try:
                temp.get_cell("A1")
                failures.append("removed sheet still reachable")
            except IndexError:
                pass
            check(calc_sheet.name == "Calc", "handle moved to another sheet")
        progress["churner"] = k

    def reader():
        k = 0
        while time.monotonic() < deadline:
            k += 1
            names = wb.sheet_names
            check(names[:2] == ["Sheet1", "Calc"], f"sheet names {names}")
            wb.define_name(f"Name_{k}", str(k))
            check(wb.get_named_range(f"NAME_{k}") == str(k), "defined name")
            check(wb.get_sheet(0).used_range is not None, "used range")
            repr(wb)
        progress["reader"] = k

    threads = [threading.Thread(target=writer, args=(i,), daemon=True) for i in range(4)]
    threads += [threading.Thread(target=f, daemon=True) for f in (calculator, calculator, churner, reader)]
    errors = []

    def guarded(thread):
        run = thread.run

        def wrapped():
            try:
                run()
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        thread.run = wrapped

    for t in threads:
        guarded(t)
        t.start()
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()) + 60)
    assert not any(t.is_alive() for t in threads), "a thread did not finish: deadlock"
    assert errors == [] and failures == []
    assert len(progress) == 8 and min(progress.values()) > 0, progress
    print(progress)
    sheet = wb.get_sheet(0)
    for (i, row), n in last_written.items():
        assert sheet.get_cell(f"{'BCDE'[i]}{row}").as_number() == n
    assert wb.sheet_names == ["Sheet1", "Calc"]
