"""Two builds of tabvell side by side, in one run, every public step as
users call it: the opens, saves, calculations and row reads of the other
benchmarks (with a workbook of 50,000 OFFSET and INDIRECT formulas over a
static block), one get_rows_batch over 1,000,000 cells of mixed texts and
numbers, the open and save of a workbook of many small parts (notes,
links, tables; written by openpyxl), CSV opens from the file and imports
of its text, CSV saves to a file and to a string, opens and saves with a
password, cell calls (set_cell, get_cell_at, get_cell), the open of an
XLSB whose row headers come at random rows, the save of a workbook of
10,000 notes and the opens of many notes (as another program wrote them,
and as each build saves them) and note boxes, timed for a build made
before a change and for the build after it, so that a change that should
not alter speed can show it does not. Among the saves: 200,000 formulas
on one sheet, filled down and each of its own text.

    python3 bench/compare_builds.py BEFORE_PYTHON_DIR [AFTER_PYTHON_DIR]

Each directory holds the `tabvell` package (a build's `python` folder); the
second defaults to this tree's build. The workbooks are written once with
the second build. Each figure is the best of fresh processes taking turns
(before, after, before, ...), each process timing its step three times,
with the best processor time (all threads) beside it; the ratios
after/before are printed beside them (above 1.05 is a slowdown past the
noise a quiet machine shows); a step past 1.05 by processor time is
measured once more, and the steps past it both times are named at the
end (those past it once are listed apart, with both figures). COMPARE_ROUNDS sets the number of turns (default 5),
COMPARE_ONLY a text the labels of the steps to run hold (or several,
parted by "|"), COMPARE_CORES the cores each process is pinned to ("0,1"
by default, the two-core figures; "" for all)."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ROUNDS = int(os.environ.get("COMPARE_ROUNDS", "5"))
ONLY = os.environ.get("COMPARE_ONLY", "")  # run only the steps whose label holds this text (or one of these, "|")
CORES = os.environ.get("COMPARE_CORES", "0,1")  # the cores each process is pinned to, or all ("")

# 60,000 rows: what an XLS sheet holds, so that every format holds the
# same workbook.
MAKE = r"""
import sys, tabvell
folder = sys.argv[1]
wb = tabvell.Workbook()
s = wb.get_sheet(0)
for r in range(1, 60_001):
    s.set_cell(f"A{r}", r * 0.731 + 1 / 7)
    s.set_cell(f"B{r}", f"item {r % 5000}")
    s.set_cell(f"C{r}", r % 3 == 0)
    s.set_cell(f"D{r}", f"ref-{r:07d}")
    s.set_cell(f"E{r}", float(r))
for ext in ("xlsx", "xlsb", "xls"):
    wb.save(f"{folder}/cells.{ext}")
wb = tabvell.Workbook()
s = wb.get_sheet(0)
for r in range(1, 60_001):
    s.set_cell(f"A{r}", (r * 37) % 1000 / 10)
    s.set_formula(f"B{r}", f"=B{r - 1}*0.5+A{r}" if r > 1 else "=A1")
    w = f"A{max(1, r - 10)}:A{r}"
    s.set_formula(f"C{r}", f"=SUMPRODUCT({w},{w})+MAX({w})")
    s.set_formula(f"D{r}", f'=IF(A{r}>50,"high","low")&TEXT(A{r},"0.0")')
wb.calculate()
for ext in ("xlsx", "xlsb", "xls"):
    wb.save(f"{folder}/formulas.{ext}")
# 200,000 formulas on one sheet: one text filled down, and a text of its
# own in every row (a constant that does not move with the row).
for name, text in (("filled", "=A{r}*2+1"), ("own", "=A{r}*2+{r}")):
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, 200_001):
        s.set_cell(f"A{r}", r)
        s.set_formula(f"B{r}", text.format(r=r))
    wb.calculate()
    wb.save(f"{folder}/formulas_{name}.xlsx")
# Computed references over a static block: 25,000 OFFSET (one shape filled
# down) and 25,000 INDIRECT (a text of its own in every row), whose areas
# never move.
wb = tabvell.Workbook()
s = wb.get_sheet(0)
for r in range(1, 25_001):
    s.set_cell(f"A{r}", (r * 37) % 101 / 10)
    s.set_cell(f"B{r}", r % 7)
    s.set_formula(f"C{r}", f"=SUM(OFFSET(A{r},0,0,1,2))")
    s.set_formula(f"D{r}", f'=SUM(INDIRECT("A{r}:B{r}"))')
wb.calculate()
wb.save(f"{folder}/computed_refs.xlsx")
# Many small parts: 300 sheets, each with notes, links and a table.
import openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.table import Table
book = openpyxl.Workbook()
book.remove(book.active)
for n in range(300):
    ws = book.create_sheet(f"S{n}")
    for r in range(1, 21):
        ws.cell(r, 1, f"k{r}" if r > 1 else "key")
        ws.cell(r, 2, r * n)
    ws["B1"] = "value"
    for r in (2, 5, 9):
        ws.cell(r, 1).comment = Comment(f"note {r}", "me")
    ws["C2"].hyperlink = f"https://example.com/{n}/a"
    ws["C3"].hyperlink = f"https://example.com/{n}/b"
    ws.add_table(Table(displayName=f"T{n}", ref="A1:B20"))
book.save(f"{folder}/parts.xlsx")
wb = tabvell.Workbook.open(f"{folder}/parts.xlsx")
wb.save(f"{folder}/parts.xlsb")
# CSV of 1,000,000 fields: numbers (17-digit decimals, whole numbers) with
# repeated labels; and texts met once, quoted with commas and doubled quotes.
import csv, random
rnd = random.Random(5)
with open(f"{folder}/numbers.csv", "w", newline="") as f:
    w = csv.writer(f)
    w.writerow([f"h{c}" for c in range(10)])
    for r in range(100_000):
        w.writerow([repr(rnd.random() * 1000), rnd.randrange(1_000_000), f"cat{r % 40}", repr(rnd.random()), r,
                    repr(rnd.uniform(-1e5, 1e5)), f"cat{r * 7 % 40}", rnd.randrange(-500, 500), repr(rnd.random() * 10), r * 3])
# CSV of 1,000,000 fields of numbers alone: 17-digit decimals, whole
# numbers, two-place decimals (bench/py/bench_csv.py's).
for name, make in (("decimals17", lambda: repr(rnd.random() * 10 ** rnd.randrange(6))),
                   ("whole", lambda: str(rnd.randrange(-10 ** 9, 10 ** 9))),
                   ("places2", lambda: f"{rnd.randrange(-10 ** 6, 10 ** 6) / 100:.2f}")):
    with open(f"{folder}/{name}.csv", "w", newline="") as f:
        w = csv.writer(f)
        w.writerow([f"h{c}" for c in range(10)])
        for r in range(100_000):
            w.writerow([make() for _ in range(10)])
# The 1,000,000 cells of read_xlsx.py with 10,000 notes, written by
# xlsxwriter (bench/notes_xlsx.py); 200,000 notes without VML boxes, saved
# by the build as XLSX and XLSB (whose reopening reads their VML drawing);
# a million note boxes behind 10 notes.
sys.path.insert(0, sys.argv[2])
sys.path.insert(0, sys.argv[3])
import notes_xlsx, hostile_packages
notes_xlsx.make_file(f"{folder}/notes.xlsx", 100_000, 10_000)
with open(f"{folder}/bare_notes.xlsx", "wb") as f:
    f.write(hostile_packages.many_notes(200_000))
wb = tabvell.Workbook.open(f"{folder}/bare_notes.xlsx")
for ext in ("xlsx", "xlsb"):
    wb.save(f"{folder}/many_notes.{ext}")
with open(f"{folder}/note_boxes.xlsx", "wb") as f:
    f.write(hostile_packages.many_note_boxes())
# 1,000,000 cells of mixed texts and numbers (bench/rows_workload.py's),
# as bench/read_xlsb.py writes them.
import read_xlsb
read_xlsb.make_file(f"{folder}/mixed.xlsb", 100_000)
with open(f"{folder}/texts.csv", "w", newline="") as f:
    w = csv.writer(f)
    w.writerow([f"h{c}" for c in range(10)])
    for r in range(100_000):
        w.writerow([f"customer {r * 7919 % 1000003}", f'{r % 97} Main St, "Apt {r % 13}", Springfield', f"note {r}",
                    f"label {r % 977}", f"ref-{r:07d}", "TRUE" if r % 3 else "FALSE", f"{(r % 1000) / 100:.2f}",
                    f"id {r * 31 % 99991}", f"city {r % 211}", f"x{r}"])
"""

STEP = r"""
import os, sys, time
step, path, out, cores = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
if cores:
    os.sched_setaffinity(0, {int(c) for c in cores.split(",")})
import tabvell
cpu = float("inf")
def best(fn):
    # The best time and, beside it, the best processor time (all threads).
    global cpu
    b = float("inf")
    for _ in range(3):
        t, c = time.perf_counter(), time.process_time(); fn()
        b = min(b, time.perf_counter() - t); cpu = min(cpu, time.process_time() - c)
    return b
if step == "open":
    t = best(lambda: tabvell.Workbook.open(path))
elif step == "save":
    wb = tabvell.Workbook.open(path)
    t = best(lambda: wb.save(out))
elif step == "rows":
    wb = tabvell.Workbook.open(path)
    sheet = wb.get_sheet(0)
    t = best(lambda: [[c.value for c in row.cells] for row in sheet.get_rows_batch(0, 1 << 20)])
elif step == "first":
    def first():
        global cpu
        wb = tabvell.Workbook.open(path)
        t, c = time.perf_counter(), time.process_time(); wb.calculate(max_threads=1)
        cpu = min(cpu, time.process_time() - c)
        return time.perf_counter() - t
    t = min(first() for _ in range(3))
elif step == "csv":
    text = open(path, encoding="utf-8", newline="").read()
    t = best(lambda: tabvell.Workbook.from_csv_string(text))
elif step == "csv_string":
    wb = tabvell.Workbook.open(path)
    t = best(wb.save_csv_string)
elif step == "password_open":
    t = best(lambda: tabvell.Workbook.open_with_password(path, "pw"))
elif step == "password_save":
    wb = tabvell.Workbook.open_with_password(path, "pw")
    t = best(lambda: wb.save_with_password(out, "pw"))
elif step == "cells":
    # 100,000 values set (numbers, texts, booleans by turns), then read
    # back by position and by address.
    addresses = [[f"{c}{r}" for c in "ABCDE"] for r in range(1, 20_001)]
    def cells():
        wb = tabvell.Workbook()
        s = wb.get_sheet(0)
        for r, row in enumerate(addresses):
            for a, v in zip(row, (r * 0.25, "t", r % 2 == 0, r, "label")):
                s.set_cell(a, v)
        for r in range(20_000):
            for c in range(5):
                s.get_cell_at(r, c)
        for row in addresses:
            s.get_cell(row[2])
    t = best(cells)
elif step == "recalc":
    wb = tabvell.Workbook.open(path)
    wb.calculate(max_threads=1)
    t = best(lambda: wb.calculate(max_threads=1))
print(t, cpu)
"""


def make_random_rows(path, rows=1_000_000):
    """An XLSB of `rows` row headers without cells at random rows of the
    grid, each with a height (set by hand or fitted), some hidden."""
    import random
    import struct
    sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "xlsb"))
    import xlsb_build as xb
    rng = random.Random(5)
    data = bytearray()
    for _ in range(rows):
        r = rng.randrange(1 << 20)
        data += xb.record(xb.ROW_HDR, struct.pack("<IIHBB", r, 0, 300 + (r & 7) * 20, 0, (r & 3) << 4) + bytes(8))
    book = xb.Book()
    book.add_sheet("Rows", data=bytes(data))
    Path(path).write_bytes(book.to_bytes())


def run(python_dir, args):
    """A step's best time and best processor time, in a fresh process."""
    env = dict(os.environ, PYTHONPATH=str(python_dir))
    out = subprocess.run([sys.executable, "-c", STEP, *args, CORES], env=env, capture_output=True, text=True,
                         check=True)
    wall, cpu = out.stdout.strip().splitlines()[-1].split()
    return float(wall), float(cpu)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    before = Path(argv[1]).resolve()
    after = Path(argv[2]).resolve() if len(argv) > 2 else ROOT / "build" / "release" / "python"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, PYTHONPATH=str(after))
        subprocess.run([sys.executable, "-c", MAKE, folder, str(ROOT / "bench"), str(ROOT / "tests" / "python")],
                       env=env, check=True)
        make_random_rows(f"{folder}/rows.xlsb")
        # The cells' workbook with a password (a save of the build after).
        subprocess.run([sys.executable, "-c", "import sys, tabvell; tabvell.Workbook.open(sys.argv[1])"
                        ".save_with_password(sys.argv[2], 'pw')", f"{folder}/cells.xlsx", f"{folder}/locked.xlsx"],
                       env=env, check=True)
        out = f"{folder}/out"
        steps = []
        for ext in ("xlsx", "xlsb", "xls"):
            steps += [(f"open 300,000 cells {ext}", ["open", f"{folder}/cells.{ext}", ""]),
                      (f"save 300,000 cells {ext}", ["save", f"{folder}/cells.{ext}", f"{out}.{ext}"]),
                      (f"rows of 300,000 cells {ext}", ["rows", f"{folder}/cells.{ext}", ""]),
                      (f"open 180,000 formulas {ext}", ["open", f"{folder}/formulas.{ext}", ""]),
                      (f"save 180,000 formulas {ext}", ["save", f"{folder}/formulas.{ext}", f"{out}.{ext}"])]
        steps += [("save 200,000 formulas filled down xlsx",
                   ["save", f"{folder}/formulas_filled.xlsx", f"{out}.xlsx"]),
                  ("save 200,000 formulas each of its own text xlsx",
                   ["save", f"{folder}/formulas_own.xlsx", f"{out}.xlsx"])]
        for ext in ("xlsx", "xlsb"):
            steps += [(f"open 300 sheets of parts {ext}", ["open", f"{folder}/parts.{ext}", ""]),
                      (f"save 300 sheets of parts {ext}", ["save", f"{folder}/parts.{ext}", f"{out}.{ext}"])]
        steps += [("rows of 1,000,000 mixed cells xlsb (one get_rows_batch)", ["rows", f"{folder}/mixed.xlsb", ""])]
        steps += [("open 1,000,000 row headers at random rows xlsb", ["open", f"{folder}/rows.xlsb", ""])]
        for name, what in (("numbers", "number fields"), ("texts", "text fields"), ("decimals17", "17-digit decimals"),
                           ("whole", "whole numbers"), ("places2", "two-place decimals")):
            steps += [(f"open CSV of 1,000,000 {what}", ["open", f"{folder}/{name}.csv", ""])]
        steps += [("import CSV text of 1,000,000 number fields", ["csv", f"{folder}/numbers.csv", ""]),
                  ("import CSV text of 1,000,000 text fields", ["csv", f"{folder}/texts.csv", ""])]
        steps += [("save CSV of 300,000 cells", ["save", f"{folder}/cells.xlsx", f"{out}.csv"]),
                  ("save CSV of 1,000,000 number fields", ["save", f"{folder}/numbers.csv", f"{out}.csv"]),
                  ("save_csv_string of 300,000 cells", ["csv_string", f"{folder}/cells.xlsx", ""])]
        steps += [("open with password 300,000 cells xlsx", ["password_open", f"{folder}/locked.xlsx", ""]),
                  ("save with password 300,000 cells xlsx",
                   ["password_save", f"{folder}/locked.xlsx", f"{out}.xlsx"])]
        steps += [("cell calls: 100,000 set_cell and get_cell_at, 20,000 get_cell", ["cells", "", ""])]
        steps += [("first calculation after open xlsx", ["first", f"{folder}/formulas.xlsx", ""]),
                  ("recalculation xlsx", ["recalc", f"{folder}/formulas.xlsx", ""])]
        steps += [("first calculation of 50,000 computed references xlsx",
                   ["first", f"{folder}/computed_refs.xlsx", ""]),
                  ("recalculation of 50,000 computed references xlsx",
                   ["recalc", f"{folder}/computed_refs.xlsx", ""])]
        steps += [("save 10,000 notes xlsx", ["save", f"{folder}/notes.xlsx", f"{out}.xlsx"]),
                  ("open 200,000 notes as written elsewhere (no VML) xlsx", ["open", f"{folder}/bare_notes.xlsx", ""]),
                  ("open our save of 200,000 notes xlsx", ["open", f"{folder}/many_notes.xlsx", ""]),
                  ("open our save of 200,000 notes xlsb", ["open", f"{folder}/many_notes.xlsb", ""]),
                  ("open 1,000,000 note boxes behind 10 notes xlsx", ["open", f"{folder}/note_boxes.xlsx", ""])]
        def measure(label, args):
            b = a = (float("inf"), float("inf"))
            for _ in range(ROUNDS):
                b = tuple(map(min, b, run(before, args)))
                a = tuple(map(min, a, run(after, args)))
            print(f"{label}: before {b[0] * 1e3:.1f} ms (processor {b[1] * 1e3:.1f}), after {a[0] * 1e3:.1f} ms "
                  f"(processor {a[1] * 1e3:.1f}), after/before {a[0] / b[0]:.3f}, by processor time "
                  f"{a[1] / b[1]:.3f}, load {os.getloadavg()[0]:.1f}", flush=True)
            return a[0] / b[0], a[1] / b[1]

        worst = worst_cpu = 0.0
        over = []
        for label, args in steps:
            if not any(part in label for part in ONLY.split("|")):
                continue
            wall, cpu = measure(label, args)
            worst = max(worst, wall)
            worst_cpu = max(worst_cpu, cpu)
            if cpu > 1.05:
                over.append((label, args, cpu))
        print(f"largest after/before: {worst:.3f}, by processor time {worst_cpu:.3f}")
        # A step past 1.05 is measured once more, as many turns again: a
        # slowdown of the build shows both times, while a stretch of a busy
        # or drifting machine (the threads of a pipelined open waiting on
        # one another, say) rarely strikes the same step twice. Both
        # figures are printed; a step is named when both are past 1.05.
        slower, once = [], []
        if over:
            print("measured again, the steps past 1.05 by processor time:")
        for label, args, cpu in over:
            _, again = measure(label, args)
            (slower if again > 1.05 else once).append(f"{label} ({cpu:.3f}, again {again:.3f})")
        if once:
            print("past 1.05 once, within it measured again: " + "; ".join(once))
        print("more than 5% slower by processor time: " + ("; ".join(slower) if slower else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
