"""The first calculation of a workbook opened from XLSX (what a user pays
after opening a file: parse, plan and evaluate) against tabvell's own
recalculation and LibreOffice's calculateAll() of the same file, in one run:

  - 200,000 =B{r-1}*0.5+A{r}, an arithmetic chain, one thread;
  - 200,000 =SUMPRODUCT(A1:A21,A1:A21)+MAX(A1:A21) filled down, one thread;
  - 500,000 formulas (five kinds of window functions side by side,
    100,000 rows each), one thread;
  - 100,000 INDEX(..,MATCH(..,0)) against 100,000 VLOOKUP(..,FALSE) into a
    10,000-row table, one thread (tabvell only);
  - 10,000 two-criteria SUMIFS and COUNTIFS over 100,000 rows (100 distinct
    criteria pairs), one thread.

tabvell builds each workbook, calculates it and saves it (so that the file
holds its formulas' results, and its filled-down formulas as shared
formulas, as files from spreadsheet programs do). The
first calculation is timed on the workbook opened again from the file
(best of a few openings); the recalculation is a calculate() with the plan
kept and every formula evaluated (best of five). LibreOffice (skipped when
soffice or its Python bridge is absent) opens the same file headless and
runs calculateAll() (bench/py/libreoffice_calc.py, best of three). Ratios
above 1 mean tabvell is faster.

The goal is a first calculation at most 1.5x the recalculation on the
chain, the mixed sheet, INDEX/MATCH and SUMPRODUCT+MAX.

Usage: bench_calc_first.py [cases=chain,sumproduct,mix,lookup,ifs]"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import best_time  # noqa: E402

import tabvell  # noqa: E402

HERE = Path(__file__).resolve().parent
LO_PYTHON = "/usr/bin/python3"


def have_libreoffice():
    if not shutil.which("soffice") or not os.path.exists(LO_PYTHON):
        return False
    return subprocess.run([LO_PYTHON, "-c", "import uno"], capture_output=True).returncode == 0


def libreoffice_calculate_all(path, runs=3):
    out = subprocess.run([LO_PYTHON, str(HERE / "libreoffice_calc.py"), path, str(runs)], capture_output=True,
                         text=True, timeout=3600)
    if out.returncode != 0:
        raise RuntimeError(out.stderr)
    return min(json.loads(out.stdout.strip().splitlines()[-1])["calculate_all"])


def value(r):
    return float((r * 37) % 101)


def window(r):
    return f"A{r}:A{r + 20}"


def sumproduct_book(path):
    n = 200_000
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, n + 21):
        s.set_cell(f"A{r}", value(r))
    for r in range(1, n + 1):
        w = window(r)
        s.set_formula(f"B{r}", f"=SUMPRODUCT({w},{w})+MAX({w})")
    wb.calculate()
    wb.save(path)


def chain_book(path):
    n = 200_000
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, n + 1):
        s.set_cell(f"A{r}", value(r))
    s.set_cell("B1", 1.0)
    for r in range(2, n + 1):
        s.set_formula(f"B{r}", f"=B{r - 1}*0.5+A{r}")
    wb.calculate()
    wb.save(path)


def mix_book(path):
    n = 100_000
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, n + 21):
        s.set_cell(f"A{r}", value(r))
    for r in range(1, n + 1):
        w = window(r)
        s.set_formula(f"B{r}", f"=SUM({w})")
        s.set_formula(f"C{r}", f"=MAX({w})")
        s.set_formula(f"D{r}", f"=SUMPRODUCT({w},{w})")
        s.set_formula(f"E{r}", f"=AVERAGE({w})+MIN({w})")
        s.set_formula(f"F{r}", f"=IF(A{r}>50,A{r},-A{r})")
    wb.calculate()
    wb.save(path)


def lookup_book(path, kind):
    table, lookups = 10_000, 100_000
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(1, table + 1):
        s.set_cell(f"A{r}", float(((r - 1) * 7919) % table + 1))
        s.set_cell(f"B{r}", float((r - 1) * 2))
    for r in range(1, lookups + 1):
        s.set_cell(f"C{r}", float((r * 31) % table + 1))
        if kind == "VLOOKUP":
            s.set_formula(f"D{r}", f"=VLOOKUP(C{r},$A$1:$B${table},2,FALSE)")
        else:
            s.set_formula(f"D{r}", f"=INDEX($B$1:$B${table},MATCH(C{r},$A$1:$A${table},0))")
    wb.calculate()
    wb.save(path)


def ifs_book(path):
    rows, formulas = 100_000, 10_000
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r in range(rows):
        s.set_cell(f"A{r + 1}", f"region {(r * 7 + r // 13) % 10}")
        s.set_cell(f"B{r + 1}", f"product {(r * 3 + r // 7) % 10}")
        s.set_cell(f"C{r + 1}", 0.5 * (r % 1000))
    for f in range(formulas):
        pairs = f'$A$1:$A${rows},"region {f % 10}",$B$1:$B${rows},"product {(f // 10) % 10}"'
        text = f"=COUNTIFS({pairs})" if f % 2 else f"=SUMIFS($C$1:$C${rows},{pairs})"
        s.set_formula(f"E{f + 1}", text)
    wb.calculate()
    wb.save(path)


def first_and_recalculation(path, threads, runs=5):
    """The first calculation of the opened file (best of `runs` openings) and
    the recalculation with the plan kept (best of five)."""
    first = float("inf")
    wb = None
    for _ in range(runs):
        wb = tabvell.Workbook.open(path)
        t0 = time.perf_counter()
        wb.calculate(max_threads=threads)
        first = min(first, time.perf_counter() - t0)
    recalc = best_time(lambda: wb.calculate(max_threads=threads), repeat=5)
    return first, recalc


def threads_label(threads):
    return "one thread" if threads == 1 else f"{threads} threads"


def main(argv):
    cases = argv[1].split(",") if len(argv) > 1 else ["chain", "sumproduct", "mix", "lookup", "ifs"]
    lo = have_libreoffice()
    cores = os.cpu_count()
    print(f"cores: {cores}, load average before: {os.getloadavg()[0]:.2f}"
          + ("" if lo else "; LibreOffice or its Python bridge not found: skipped"), flush=True)
    workdir = tempfile.mkdtemp(prefix="calc_first_")
    try:
        for label, case, build, threads in (
                ("200,000 =B{r-1}*0.5+A{r}", "chain", chain_book, 1),
                ("200,000 SUMPRODUCT+MAX", "sumproduct", sumproduct_book, 1),
                ("500,000 formulas of five kinds, 100,000 rows", "mix", mix_book, 1)):
            if case not in cases:
                continue
            path = os.path.join(workdir, f"{case}.xlsx")
            build(path)
            first, recalc = first_and_recalculation(path, threads)
            line = (f"{label} ({threads_label(threads)}): tabvell first {first * 1e3:.0f} ms, "
                    f"recalculation {recalc * 1e3:.0f} ms, first/recalculation {first / recalc:.2f}x")
            if lo:
                peer = libreoffice_calculate_all(path)
                line += f"; LibreOffice calculateAll {peer * 1e3:.0f} ms; ratio {peer / first:.2f}x"
            print(line, flush=True)
        if "lookup" in cases:
            firsts = {}
            for kind in ("VLOOKUP", "INDEX/MATCH"):
                path = os.path.join(workdir, "lookup.xlsx")
                lookup_book(path, kind)
                firsts[kind], recalc = first_and_recalculation(path, 1)
                print(f"100,000 {kind} into 10,000 rows (one thread): tabvell first {firsts[kind] * 1e3:.0f} ms, "
                      f"recalculation {recalc * 1e3:.0f} ms, first/recalculation {firsts[kind] / recalc:.2f}x",
                      flush=True)
            print(f"INDEX/MATCH first calculation / VLOOKUP's: {firsts['INDEX/MATCH'] / firsts['VLOOKUP']:.2f}x",
                  flush=True)
        if "ifs" in cases:
            path = os.path.join(workdir, "ifs.xlsx")
            ifs_book(path)
            first, recalc = first_and_recalculation(path, 1)
            line = (f"10,000 SUMIFS/COUNTIFS, 2 criteria, 100,000 rows (one thread): tabvell first "
                    f"{first * 1e3:.0f} ms, recalculation {recalc * 1e3:.0f} ms")
            if lo:
                peer = libreoffice_calculate_all(path, runs=1)
                line += f"; LibreOffice calculateAll {peer * 1e3:.0f} ms; ratio {peer / first:.1f}x"
            print(line, flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
