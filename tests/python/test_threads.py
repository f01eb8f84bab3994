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


def test_writers_get_in_beside_a_stream_of_readers(tmp_path):
    # Two threads save the workbook over and over (each save reads it for
    # its whole length, without the interpreter lock) and a third reads
    # cells without pause: their reads overlap, so the workbook is never
    # free of readers. A change waits only for the readers already in:
    # each writer gets its turns while the readers go on.
    tabvell = pytest.importorskip("tabvell")
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    for r in range(3000):
        ws.set_cell(f"A{r + 1}", r)
        ws.set_cell(f"B{r + 1}", f"text {r}")
    ws.set_formula("C1", "=SUM(A1:A3000)")
    stop = threading.Event()
    counts = {"save 0": 0, "save 1": 0, "read": 0, "set_cell": 0, "calculate": 0}
    errors = []
    wanted = {"set_cell": 30, "calculate": 10}

    def run(name, step, until=None):
        def loop():
            try:
                while not stop.is_set() and (until is None or counts[name] < until):
                    step()
                    counts[name] += 1
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(f"{name}: {e!r}")
        return threading.Thread(target=loop, daemon=True)

    readers = [run(f"save {i}", lambda i=i: wb.save(str(tmp_path / f"s{i}.xlsx"))) for i in range(2)]
    readers.append(run("read", lambda: ws.get_cell("A1")))
    for t in readers:
        t.start()
    deadline = time.monotonic() + 30
    while min(counts["save 0"], counts["save 1"]) < 2 and time.monotonic() < deadline and not errors:
        time.sleep(0.01)
    before = dict(counts)
    writers = [run("set_cell", lambda: ws.set_cell("D1", counts["set_cell"]), wanted["set_cell"]),
               run("calculate", lambda: wb.calculate(force_full_calculation=False), wanted["calculate"])]
    for t in writers:
        t.start()
    for t in writers:
        t.join(max(0.0, deadline - time.monotonic()))
    finished = not any(t.is_alive() for t in writers)
    stop.set()
    for t in readers + writers:
        t.join(60)
    assert errors == []
    assert finished, f"writers starved beside the readers: {counts}"
    assert {k: counts[k] for k in wanted} == wanted
    # The readers went on meanwhile.
    assert all(counts[k] > before[k] for k in ("save 0", "save 1", "read")), (before, counts)
    assert ws.get_calculated_value("C1").as_number() == sum(range(3000))
