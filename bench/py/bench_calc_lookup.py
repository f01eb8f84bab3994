"""Exact lookups into one large table, tabvell against LibreOffice in the
same run: a 100,000-row table (keys in A, values in B) and 100,000 formulas
of each of =VLOOKUP(C1,$A$1:$B$100000,2,FALSE), =MATCH(C1,$A$1:$A$100000,0)
and =XLOOKUP(C1,$A$1:$A$100000,$B$1:$B$100000), each with a key of its own
in column C; then the three kinds together.

tabvell: Workbook.calculate() from Python on one thread: the first
calculation (parse and plan, and the table's index built once) and repeated
ones; and on all threads.

LibreOffice (skipped when soffice is absent): the same workbook written by
openpyxl and converted headless with every formula recalculated on load,
less the conversion of the data alone (bench_calc_engine.py's method).
LibreOffice 7 has no XLOOKUP, and the three kinds together are not run
there (each alone takes it a minute or more). The ratio is
LibreOffice's recalculation over tabvell's first calculation on one thread,
above 1 meaning tabvell is faster.

Usage: bench_calc_lookup.py [rows=100000]"""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402
from bench_calc_engine import libreoffice_profile, soffice_convert  # noqa: E402

import tabvell  # noqa: E402

KINDS = {
    "VLOOKUP": lambda r, n: f"=VLOOKUP(C{r},$A$1:$B${n},2,FALSE)",
    "MATCH": lambda r, n: f"=MATCH(C{r},$A$1:$A${n},0)",
    "XLOOKUP": lambda r, n: f"=XLOOKUP(C{r},$A$1:$A${n},$B$1:$B${n})",
}


def key(r, n):
    return float((r * 7919) % n + 1)  # every key once, in a scattered order


def data(n):
    for r in range(1, n + 1):
        yield r, float((r * 37) % n + 1), float(r * 2), key(r, n)


def build_tabvell(n, kinds):
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    for r, a, b, c in data(n):
        sheet.set_cell(f"A{r}", a)
        sheet.set_cell(f"B{r}", b)
        sheet.set_cell(f"C{r}", c)
    for k, kind in enumerate(kinds):
        column = "DEF"[k]
        for r in range(1, n + 1):
            sheet.set_formula(f"{column}{r}", KINDS[kind](r, n))
    return wb, sheet


def write_xlsx(path, n, kinds):
    import openpyxl

    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet()
    for r, a, b, c in data(n):
        ws.append([a, b, c] + [KINDS[kind](r, n) for kind in kinds])
    wb.save(path)


def libreoffice_seconds(n, kinds, workdir, profile):
    with_formulas = os.path.join(workdir, "lookups.xlsx")
    data_only = os.path.join(workdir, "data.xlsx")
    write_xlsx(with_formulas, n, kinds)
    write_xlsx(data_only, n, [])
    out = os.path.join(workdir, "out")
    os.makedirs(out, exist_ok=True)
    soffice_convert(data_only, out, profile)  # the profile's first start, not timed
    base = min(soffice_convert(data_only, out, profile) for _ in range(2))
    # Once: LibreOffice searches each exact lookup's range anew, minutes a run.
    full = soffice_convert(with_formulas, out, profile)
    return full - base


def main(argv):
    n = int(argv[1]) if len(argv) > 1 else 100_000
    print(f"{n}-row table, {n} formulas per kind; cores: {os.cpu_count()}, "
          f"load average before: {os.getloadavg()[0]:.2f}", flush=True)
    have_lo = shutil.which("soffice") is not None
    if not have_lo:
        print("soffice not found: LibreOffice is skipped")
    workdir = tempfile.mkdtemp(prefix="lookup_bench_")
    profile = libreoffice_profile() if have_lo else None
    try:
        for kinds in (["VLOOKUP"], ["MATCH"], ["XLOOKUP"], ["VLOOKUP", "MATCH", "XLOOKUP"]):
            wb, sheet = build_tabvell(n, kinds)
            t0 = time.perf_counter()
            stats = wb.calculate(max_threads=1)
            first = time.perf_counter() - t0
            assert stats.cells_calculated == n * len(kinds) and stats.errors == 0, stats
            # The last row's key is found where the table holds it.
            row_of = {a: r for r, a, _, _ in data(n)}
            found = row_of[key(n, n)]
            want = found if kinds[0] == "MATCH" else 2.0 * found
            assert sheet.get_calculated_value_at(n - 1, 3).as_number() == want
            repeated = best_time(lambda: wb.calculate(max_threads=1), repeat=3)
            # Processor time too: on a busy machine wall time also counts the
            # waits for a core.
            c0 = time.process_time()
            wb.calculate(max_threads=1)
            cpu = time.process_time() - c0
            pool = best_time(lambda: wb.calculate(), repeat=3)
            count = n * len(kinds)
            label = "+".join(kinds)
            line = (f"{label} ({count} lookups): tabvell one thread first {first * 1e3:.1f} ms, "
                    f"repeated {repeated * 1e3:.1f} ms ({count / repeated:,.0f} lookups/s; "
                    f"processor time {cpu * 1e3:.1f} ms); "
                    f"all threads {pool * 1e3:.1f} ms")
            lo_kinds = [k for k in kinds if k != "XLOOKUP"]
            if have_lo and len(kinds) == 1 and lo_kinds:
                lo = libreoffice_seconds(n, lo_kinds, workdir, profile)
                line += f"; LibreOffice recalculation {lo * 1e3:.0f} ms"
                line += f"; ratio {lo / first:.1f}x"
            print(line, flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
