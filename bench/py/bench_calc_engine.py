"""Recalculation of range functions over sliding windows, tabvell against
LibreOffice in the same run: 200,000 formulas of each of =SUM(A1:A21),
=MAX(A1:A21), =SUMPRODUCT(A1:A21,A1:A21), =AVERAGE(A1:A21)+MIN(A1:A21),
=IF(A1>50,A1,-A1) and =SUM(OFFSET(A1,0,0,21,1)), filled down beside a
column of numbers.

tabvell: Workbook.calculate() from Python (the workbook built through the
Python API), the first calculation (parse and plan) and repeated ones with
the default options, on all threads and on one.

LibreOffice (skipped when soffice is absent): the same workbook written by
openpyxl and converted headless with every formula recalculated on load; the
same conversion of the numbers alone is timed too, and the difference is
the recalculation (LibreOffice's start, load and save taken out). The ratio
is LibreOffice's recalculation time over tabvell's first calculation (the
one that parses and plans too), above 1 meaning tabvell is faster.

Usage: bench_calc_engine.py [formulas=200000]"""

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

KINDS = [
    ("=SUM(A1:A21)", lambda r: f"=SUM(A{r}:A{r + 20})"),
    ("=MAX(A1:A21)", lambda r: f"=MAX(A{r}:A{r + 20})"),
    ("=SUMPRODUCT(A1:A21,A1:A21)", lambda r: f"=SUMPRODUCT(A{r}:A{r + 20},A{r}:A{r + 20})"),
    ("=AVERAGE(A1:A21)+MIN(A1:A21)", lambda r: f"=AVERAGE(A{r}:A{r + 20})+MIN(A{r}:A{r + 20})"),
    ("=IF(A1>50,A1,-A1)", lambda r: f"=IF(A{r}>50,A{r},-A{r})"),
    # The window moved at evaluation: what it reads is known only then.
    ("=SUM(OFFSET(A1,0,0,21,1))", lambda r: f"=SUM(OFFSET(A{r},0,0,21,1))"),
]


def value(r):
    return float((r * 37) % 101)


def build_tabvell(n, formula):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for r in range(1, n + 21):
        sheet.set_cell(f"A{r}", value(r))
    for r in range(1, n + 1):
        sheet.set_formula(f"B{r}", formula(r))
    return wb


def write_xlsx(path, n, formula):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, n + 21):
        ws.cell(row=r, column=1, value=value(r))
        if formula is not None and r <= n:
            ws.cell(row=r, column=2, value=formula(r))
    wb.save(path)


def soffice_convert(src, outdir, profile):
    t0 = time.perf_counter()
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", outdir, src], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=900)
    return time.perf_counter() - t0


def libreoffice_profile():
    """A LibreOffice profile of its own that recalculates every formula when
    a file is loaded, whatever it caches (the golden-table generators' one)."""
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "cpp"))
    import libreoffice_golden

    return libreoffice_golden.make_profile(tempfile.mkdtemp(prefix="lo_bench_"), recalc_on_load=True)


def libreoffice_seconds(n, formula, workdir, profile):
    """LibreOffice's recalculation: the conversion with formulas less the
    conversion of the numbers alone (best of two each)."""
    with_formulas = os.path.join(workdir, "formulas.xlsx")
    numbers_only = os.path.join(workdir, "numbers.xlsx")
    write_xlsx(with_formulas, n, formula)
    write_xlsx(numbers_only, n, None)
    out = os.path.join(workdir, "out")
    os.makedirs(out, exist_ok=True)
    soffice_convert(numbers_only, out, profile)  # first start of the profile, not timed
    base = min(soffice_convert(numbers_only, out, profile) for _ in range(2))
    full = min(soffice_convert(with_formulas, out, profile) for _ in range(2))
    return full - base, full, base


def main(argv):
    n = int(argv[1]) if len(argv) > 1 else 200_000
    load = os.getloadavg()[0]
    print(f"{n} formulas per kind; cores: {os.cpu_count()}, load average before: {load:.2f}", flush=True)
    have_lo = shutil.which("soffice") is not None
    if not have_lo:
        print("soffice not found: LibreOffice is skipped")
    workdir = tempfile.mkdtemp(prefix="calc_bench_")
    profile = libreoffice_profile() if have_lo else None
    try:
        for label, formula in KINDS:
            wb = build_tabvell(n, formula)
            t0 = time.perf_counter()
            stats = wb.calculate()
            first = time.perf_counter() - t0
            assert stats.cells_calculated == n, stats
            repeated = best_time(lambda: wb.calculate(), repeat=5)
            kept = best_time(lambda: wb.calculate(force_full_calculation=False), repeat=5)
            one = best_time(lambda: wb.calculate(max_threads=1), repeat=7)
            line = (f"{label}: tabvell first {first * 1e3:.1f} ms, repeated {repeated * 1e3:.1f} ms "
                    f"({n / repeated:,.0f} evals/s; {repeated / kept:.2f}x the kept plan's {kept * 1e3:.1f} ms), "
                    f"one thread {one * 1e3:.1f} ms ({n / one:,.0f} evals/s)")
            if have_lo:
                lo, lo_full, lo_base = libreoffice_seconds(n, formula, workdir, profile)
                line += (f"; LibreOffice recalculation {lo * 1e3:.0f} ms (conversion {lo_full * 1e3:.0f} ms "
                         f"less {lo_base * 1e3:.0f} ms without formulas); ratio {lo / first:.1f}x")
            print(line, flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
