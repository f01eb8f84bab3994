"""The first calculation of a workbook as a user meets it, against a
recalculation of the same workbook, on files of every writer and format.

A user's first calculation happens in a fresh process: `Workbook.open`, then
`calculate(max_threads=1)`. Each measurement here is such a process. It
opens the file, times the first calculation, then times recalculations of the
same workbook (the plan kept, every formula evaluated; best of three), so
that the figure and its limit are taken in turns, under the same load: on a
busy machine the median of the per-process ratios is the steadier figure. Each
file is measured in ROUNDS fresh processes (5 unless --rounds), the files of
a workload taking turns; the best first calculation and the best
recalculation are kept, by processor time (time is shown beside it), with
the load average beside them.

Workloads (one thread), each laid out in columns of at most 50,000 rows so
that the one workbook fits every format (an XLS sheet holds 65,536 rows):
  - chain: 200,000 =B{r-1}*0.5+A{r}, an arithmetic chain (a column continues
    the one before it);
  - mix: 500,000 formulas of five kinds side by side (SUM, MAX, SUMPRODUCT,
    AVERAGE+MIN over 21-row windows, an IF), 100,000 rows;
  - sumproduct: 200,000 =SUMPRODUCT(w,w)+MAX(w) over 21-row windows;
  - lookup: 100,000 INDEX(..,MATCH(..,0)) into a 10,000-row table;
  - financial: 200,000 PMT, FV, IPMT and PV, 50,000 rows;
  - constants: 20,000 lookups into a 10,000-row table whose texts differ
    only in the key they look up, written in the formula: 10,000
    =VLOOKUP(1234,$A$1:$B$10000,2,FALSE) with a number of their own and
    10,000 =MATCH("k1234",$C$1:$C$10000,0) with a text of their own;
  - (not by default) vlookup: 100,000 VLOOKUP(..,FALSE) into the same table;
    ifs: 10,000 two-criteria SUMIFS/COUNTIFS over 100,000 rows.

Writers: tabvell (calculated, then saved as XLSX, XLSB and XLS: its XLSX
files mark filled-down formulas shared), openpyxl (XLSX, formulas as texts
of their own, no cached values), xlsxwriter (XLSX, texts of their own) and
LibreOffice (our XLSX converted headless to XLSX and XLS by soffice; skipped
when soffice is absent). With --libreoffice-calc, LibreOffice's own
calculateAll() of our XLSX file is timed too (bench/py/libreoffice_calc.py,
needs its Python bridge).

Goal: first/recalculation at most 1.5x for every writer and format.

With --builds A,B (folders holding the tabvell package, e.g. another
build's build/release/python), every file is measured under each build in
turn, the builds taking turns process by process, so that both meet the
same load.

Usage: bench_calc_first.py [--cases chain,mix,...] [--writers ours,openpyxl,...]
                           [--rounds N] [--cpus 0,1] [--builds A,B] [--libreoffice-calc]"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
LO_PYTHON = "/usr/bin/python3"
BLOCK = 50_000  # rows per column of a workload
LIMIT = 1.5  # the goal: first calculation / recalculation
DEFAULT_CASES = ["chain", "mix", "sumproduct", "lookup", "constants", "financial"]
ALL_WRITERS = ["ours", "openpyxl", "xlsxwriter", "libreoffice"]


def column_letters(c):
    s = ""
    c += 1
    while c:
        c, rem = divmod(c - 1, 26)
        s = chr(65 + rem) + s
    return s


def value(r):
    return float((r * 37) % 101)


# --- the workloads: each yields (row, col, number) and (row, col, "=text"),
#     rows and columns counted from 0 --------------------------------------------

def chain_cells(n=200_000):
    blocks = (n + BLOCK - 1) // BLOCK
    for b in range(blocks):
        vc, fc = 2 * b, 2 * b + 1
        V, F = column_letters(vc), column_letters(fc)
        rows = min(BLOCK, n - b * BLOCK)
        for r in range(rows):
            yield r, vc, value(b * BLOCK + r + 1)
            if b == 0 and r == 0:
                yield r, fc, 1.0
            elif r == 0:
                yield r, fc, f"={column_letters(fc - 2)}{BLOCK}*0.5+{V}1"
            else:
                yield r, fc, f"={F}{r}*0.5+{V}{r + 1}"


def window_blocks(n, kinds, width):
    """Blocks of `BLOCK` formula rows, each with its own value column (20
    rows longer) and `width` formula columns after it."""
    blocks = (n + BLOCK - 1) // BLOCK
    for b in range(blocks):
        vc = b * (width + 1)
        V = column_letters(vc)
        rows = min(BLOCK, n - b * BLOCK)
        for r in range(rows + 20):
            yield r, vc, value(b * BLOCK + r + 1)
        for r in range(rows):
            w = f"{V}{r + 1}:{V}{r + 21}"
            for k, make in enumerate(kinds):
                yield r, vc + 1 + k, make(w, f"{V}{r + 1}")


def sumproduct_cells(n=200_000):
    return window_blocks(n, [lambda w, a: f"=SUMPRODUCT({w},{w})+MAX({w})"], 1)


def mix_cells(n=100_000):
    return window_blocks(n, [lambda w, a: f"=SUM({w})", lambda w, a: f"=MAX({w})",
                             lambda w, a: f"=SUMPRODUCT({w},{w})", lambda w, a: f"=AVERAGE({w})+MIN({w})",
                             lambda w, a: f"=IF({a}>50,{a},-{a})"], 5)


def lookup_cells(kind="INDEX", table=10_000, lookups=100_000):
    for r in range(table):
        yield r, 0, float((r * 7919) % table + 1)
        yield r, 1, float(r * 2)
    blocks = (lookups + BLOCK - 1) // BLOCK
    for b in range(blocks):
        kc = 2 + 2 * b
        K = column_letters(kc)
        for r in range(min(BLOCK, lookups - b * BLOCK)):
            yield r, kc, float(((b * BLOCK + r + 1) * 31) % table + 1)
            if kind == "VLOOKUP":
                text = f"=VLOOKUP({K}{r + 1},$A$1:$B${table},2,FALSE)"
            else:
                text = f"=INDEX($B$1:$B${table},MATCH({K}{r + 1},$A$1:$A${table},0))"
            yield r, kc + 1, text


def constant_key_cells(table=10_000, lookups=10_000):
    """Lookups whose keys are constants of the formula text (a key typed in
    each cell), so that no two texts are the same even with their rows
    counted from a base."""
    for r in range(table):
        yield r, 0, float((r * 7919) % table + 1)
        yield r, 1, float(r * 2)
        yield r, 2, f"k{(r * 7919) % table + 1}"
    for r in range(lookups):
        key = (r * 31) % table + 1
        yield r, 4, f"=VLOOKUP({key},$A$1:$B${table},2,FALSE)"
        yield r, 5, f'=MATCH("k{key}",$C$1:$C${table},0)'


def financial_cells(rows=50_000):
    for r in range(rows):
        n = r + 1
        yield r, 0, 0.01 + (r % 50) / 1000
        yield r, 1, float(12 + r % 360)
        yield r, 2, float(1000 + (r * 13) % 9000)
        yield r, 3, f"=PMT(A{n}/12,B{n},-C{n})"
        yield r, 4, f"=FV(A{n}/12,B{n},D{n})"
        yield r, 5, f"=IPMT(A{n}/12,1,B{n},-C{n})"
        yield r, 6, f"=PV(A{n}/12,B{n},D{n})+E{n}/1000"


def ifs_cells(rows=100_000, formulas=10_000):
    for r in range(rows):
        yield r, 0, f"region {(r * 7 + r // 13) % 10}"
        yield r, 1, f"product {(r * 3 + r // 7) % 10}"
        yield r, 2, 0.5 * (r % 1000)
    for f in range(formulas):
        pairs = f'$A$1:$A${rows},"region {f % 10}",$B$1:$B${rows},"product {(f // 10) % 10}"'
        yield f, 4, f"=COUNTIFS({pairs})" if f % 2 else f"=SUMIFS($C$1:$C${rows},{pairs})"


WORKLOADS = {
    "chain": ("200,000 =B{r-1}*0.5+A{r}", chain_cells),
    "mix": ("500,000 formulas of five kinds, 100,000 rows", mix_cells),
    "sumproduct": ("200,000 SUMPRODUCT+MAX", sumproduct_cells),
    "lookup": ("100,000 INDEX/MATCH into 10,000 rows", lambda: lookup_cells("INDEX")),
    "constants": ("20,000 VLOOKUP and MATCH differing only in a constant key", constant_key_cells),
    "financial": ("200,000 PMT/FV/IPMT/PV", financial_cells),
    "vlookup": ("100,000 VLOOKUP into 10,000 rows", lambda: lookup_cells("VLOOKUP")),
    "ifs": ("10,000 SUMIFS/COUNTIFS, 2 criteria, 100,000 rows", ifs_cells),
}


def is_formula(v):
    return isinstance(v, str) and v.startswith("=")


# --- the writers ------------------------------------------------------------------

def write_ours(cells, folder, case):
    import tabvell

    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    for r, c, v in cells:
        address = f"{column_letters(c)}{r + 1}"
        if is_formula(v):
            s.set_formula(address, v)
        else:
            s.set_cell(address, v)
    wb.calculate()
    out = {}
    for ext in ("xlsx", "xlsb", "xls"):
        out[f"ours {ext}"] = os.path.join(folder, f"{case}_ours.{ext}")
        wb.save(out[f"ours {ext}"])
    return out


def write_openpyxl(cells, folder, case):
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    for r, c, v in cells:
        ws.cell(row=r + 1, column=c + 1, value=v)
    path = os.path.join(folder, f"{case}_openpyxl.xlsx")
    wb.save(path)
    return {"openpyxl xlsx": path}


def write_xlsxwriter(cells, folder, case):
    import xlsxwriter

    path = os.path.join(folder, f"{case}_xlsxwriter.xlsx")
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    for r, c, v in cells:
        if is_formula(v):
            ws.write_formula(r, c, v)
        else:
            ws.write(r, c, v)
    wb.close()
    return {"xlsxwriter xlsx": path}


def write_libreoffice(source, folder, case):
    """Our XLSX file opened and saved by LibreOffice as XLSX and as XLS."""
    soffice = shutil.which("soffice")
    if not soffice:
        return {}
    out = {}
    profile = Path(folder) / "lo_profile"
    for ext, filt in (("xlsx", "xlsx:Calc MS Excel 2007 XML"), ("xls", "xls:MS Excel 97")):
        target = Path(folder) / f"lo_{ext}"
        target.mkdir(exist_ok=True)
        subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", filt,
                        "--outdir", str(target), source], capture_output=True, timeout=1800)
        made = target / (Path(source).stem + f".{ext}")
        if made.exists():
            path = os.path.join(folder, f"{case}_libreoffice.{ext}")
            made.rename(path)
            out[f"libreoffice {ext}"] = path
    return out


# --- the measurement --------------------------------------------------------------

STEP = r"""
import json, os, sys, time
import tabvell
path = sys.argv[1]
t0 = time.perf_counter()
wb = tabvell.Workbook.open(path)
opened = time.perf_counter() - t0
load_first = os.getloadavg()[0]
t0, c0 = time.perf_counter(), time.process_time()
wb.calculate(max_threads=1)
first, first_cpu = time.perf_counter() - t0, time.process_time() - c0
recalc = recalc_cpu = float("inf")
for _ in range(3):
    t0, c0 = time.perf_counter(), time.process_time()
    wb.calculate(max_threads=1)
    recalc = min(recalc, time.perf_counter() - t0)
    recalc_cpu = min(recalc_cpu, time.process_time() - c0)
print(json.dumps({"open": opened, "first": first, "recalc": recalc, "first_cpu": first_cpu,
                  "recalc_cpu": recalc_cpu, "load": load_first}))
"""


def measure(path, cpus, build=None):
    env = dict(os.environ)
    if build:
        env["PYTHONPATH"] = build
    kwargs = {}
    if cpus:
        kwargs["preexec_fn"] = lambda: os.sched_setaffinity(0, cpus)
    out = subprocess.run([sys.executable, "-c", STEP, path], env=env, capture_output=True, text=True, **kwargs)
    if out.returncode != 0:
        raise RuntimeError(f"{path}: {out.stderr.strip()[-2000:]}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def have_libreoffice_bridge():
    if not shutil.which("soffice") or not os.path.exists(LO_PYTHON):
        return False
    return subprocess.run([LO_PYTHON, "-c", "import uno"], capture_output=True).returncode == 0


def libreoffice_calculate_all(path, runs=3):
    out = subprocess.run([LO_PYTHON, str(HERE / "libreoffice_calc.py"), path, str(runs)], capture_output=True,
                         text=True, timeout=3600)
    if out.returncode != 0:
        raise RuntimeError(out.stderr)
    return min(json.loads(out.stdout.strip().splitlines()[-1])["calculate_all"])


def make_files(case, writers, folder):
    cells = list(WORKLOADS[case][1]())
    files = {}
    if "ours" in writers or "libreoffice" in writers:
        files.update(write_ours(cells, folder, case))
    if "openpyxl" in writers:
        files.update(write_openpyxl(cells, folder, case))
    if "xlsxwriter" in writers:
        files.update(write_xlsxwriter(cells, folder, case))
    if "libreoffice" in writers:
        made = write_libreoffice(files["ours xlsx"], folder, case)
        if not made:
            print("  LibreOffice (soffice) not found: its files skipped", flush=True)
        files.update(made)
    if "ours" not in writers:
        files = {k: v for k, v in files.items() if not k.startswith("ours")}
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cases", default=",".join(DEFAULT_CASES))
    parser.add_argument("--writers", default=",".join(ALL_WRITERS))
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", "5")))
    parser.add_argument("--cpus", default="", help="pin each measured process to these cores, e.g. 0,1")
    parser.add_argument("--builds", default="", help="measure under each of these package folders in turn")
    parser.add_argument("--libreoffice-calc", action="store_true")
    args = parser.parse_args(argv[1:])
    cases = [c for c in args.cases.split(",") if c]
    writers = [w for w in args.writers.split(",") if w]
    cpus = {int(c) for c in args.cpus.split(",") if c}
    builds = [b for b in args.builds.split(",") if b] or [None]
    print(f"cores: {os.cpu_count()}, pinned to: {sorted(cpus) if cpus else 'none'}, rounds: {args.rounds}, "
          f"load average before: {os.getloadavg()[0]:.2f}", flush=True)
    workdir = tempfile.mkdtemp(prefix="calc_first_")
    worst = 0.0
    try:
        for case in cases:
            label = WORKLOADS[case][0]
            files = make_files(case, writers, workdir)
            print(f"{label} (one thread; fresh processes, best of {args.rounds}):", flush=True)
            results = {(name, b): [] for name in files for b in builds}
            for _ in range(args.rounds):
                for name, path in files.items():
                    for b in builds:
                        results[(name, b)].append(measure(path, cpus, b))
            for (name, b), runs in results.items():
                if b:
                    name = f"{name} [{b}]"
                # Processor time decides (a busy machine stretches time, not
                # the work done); time is shown beside it.
                first = min(r["first_cpu"] for r in runs)
                recalc = min(r["recalc_cpu"] for r in runs)
                wall = min(r["first"] for r in runs) / min(r["recalc"] for r in runs)
                ratios = sorted(r["first_cpu"] / r["recalc_cpu"] for r in runs)
                loads = [r["load"] for r in runs]
                worst = max(worst, first / recalc)
                verdict = "meets" if first / recalc <= LIMIT else f"misses by {first / recalc - LIMIT:.2f}x"
                print(f"  {name:16s} processor time: first {first * 1e3:7.1f} ms, recalculation {recalc * 1e3:7.1f} ms, "
                      f"first/recalculation {first / recalc:.2f}x, limit {LIMIT}x: {verdict} (per process {ratios[0]:.2f}-{ratios[-1]:.2f}x, "
                      f"median {ratios[len(ratios) // 2]:.2f}x); by time {wall:.2f}x, "
                      f"open {min(r['open'] for r in runs) * 1e3:.0f} ms; load {min(loads):.1f}-{max(loads):.1f}",
                      flush=True)
            if args.libreoffice_calc and "ours xlsx" in files and have_libreoffice_bridge():
                load = os.getloadavg()[0]
                peer = libreoffice_calculate_all(files["ours xlsx"])
                ours = min(r["first"] for r in results[("ours xlsx", builds[0])])  # by time, as LibreOffice's
                print(f"  LibreOffice calculateAll of ours xlsx {peer * 1e3:.0f} ms, {peer / ours:.2f}x our first "
                      f"calculation; load {load:.1f}", flush=True)
            for path in files.values():
                os.remove(path)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"largest first/recalculation: {worst:.2f}x (limit {LIMIT}x); load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
