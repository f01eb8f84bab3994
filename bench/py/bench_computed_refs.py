"""Computed references over a static sheet: the first calculation after an
open against a recalculation of the same workbook.

The workload: a block of 25,000 rows of numbers (A:B), 25,000
=SUM(OFFSET(A{r},0,0,1,2)) (one shape filled down) and 25,000
=SUM(INDIRECT("A{r}:B{r}")) (a text of its own in every row), whose areas
never move. It is calculated, saved as XLSX and, in each measurement, opened
in a fresh process: the first calculate(max_threads=1) after the open is
timed, then recalculations of every formula with the plan kept (best of
three). The figures are the best of ROUNDS processes, with the load average
beside them.

Goal: first calculation / recalculation at most 2.

Usage: bench_computed_refs.py [--rounds N] [--rows N] [--threads N]"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
LIMIT = 2.0

MAKE = r"""
import sys, tabvell
path, rows = sys.argv[1], int(sys.argv[2])
wb = tabvell.Workbook()
s = wb.get_sheet(0)
for r in range(1, rows + 1):
    s.set_cell(f"A{r}", (r * 37) % 101 / 10)
    s.set_cell(f"B{r}", r % 7)
    s.set_formula(f"C{r}", f"=SUM(OFFSET(A{r},0,0,1,2))")
    s.set_formula(f"D{r}", f'=SUM(INDIRECT("A{r}:B{r}"))')
wb.calculate()
wb.save(path)
"""

STEP = r"""
import sys, time, tabvell
path, threads = sys.argv[1], int(sys.argv[2])
wb = tabvell.Workbook.open(path)
t = time.perf_counter(); wb.calculate(max_threads=threads); first = time.perf_counter() - t
recalc = float("inf")
for _ in range(3):
    t = time.perf_counter(); wb.calculate(max_threads=threads); recalc = min(recalc, time.perf_counter() - t)
print(first, recalc)
"""


def workload(path, rows, python_dir=None):
    env = dict(os.environ)
    if python_dir:
        env["PYTHONPATH"] = str(python_dir)
    subprocess.run([sys.executable, "-c", MAKE, str(path), str(rows)], env=env, check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--rows", type=int, default=25_000)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    python_dir = os.environ.get("PYTHONPATH") or str(ROOT / "build" / "release" / "python")
    env = dict(os.environ, PYTHONPATH=python_dir)
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "computed_refs.xlsx"
        workload(path, args.rows, python_dir)
        first = recalc = float("inf")
        ratios = []
        for _ in range(args.rounds):
            out = subprocess.run([sys.executable, "-c", STEP, str(path), str(args.threads)], env=env,
                                 capture_output=True, text=True, check=True)
            f, r = (float(x) for x in out.stdout.split())
            first, recalc = min(first, f), min(recalc, r)
            ratios.append(f / r)
    ratios.sort()
    load = os.getloadavg()[0]
    print(f"{2 * args.rows:,} OFFSET and INDIRECT formulas, {args.threads} thread(s), load {load:.1f}")
    print(f"first calculation {first * 1e3:.1f} ms, recalculation {recalc * 1e3:.1f} ms, "
          f"first/recalc {first / recalc:.2f} (median per process {ratios[len(ratios) // 2]:.2f}; goal {LIMIT})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
