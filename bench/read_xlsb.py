"""XLSB read: a 1,000,000-cell sheet (100,000 rows of 10 columns of mixed
values: numbers, labels, reference texts, dates, date-times and booleans;
see rows_workload.py), built record by record, every value read into Python
lists. tabvell opens the file and reads the rows with get_rows_batch, as
users write it ([c.value for c in row.cells]); pyxlsb iterates the sheet's
rows; python-calamine reads the sheet with to_python(). All in the same
run; ratios are peer time / tabvell time (target: at least 1.2 against
python-calamine). tabvell and python-calamine are timed twice: in this
process, one after the other, and in fresh processes taking turns (what a
program reading one file meets; see harness.fresh_process_turns).

The open alone is timed too: tabvell's Workbook.open (the sheet's records
read in blocks side by side on the worker pool) beside python-calamine's
from_path and get_sheet_by_index (which reads the sheet's cells) and, with
--baseline, beside the tabvell module found in that directory (an earlier
build: the same open, timed in turns with ours in fresh processes).

Each reader also runs once in a fresh process to report its peak memory.

    python bench/read_xlsb.py [--rows N] [--baseline DIR]"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "fixtures" / "xlsb"))
from harness import TWO_CORES, best_time, fresh_process_turns, turns_line  # noqa: E402
from read_xlsx import open_tabvell, read_calamine, read_tabvell  # noqa: E402  (the same reading of the rows)
from rows_workload import COLS, ROW_3_TEXT, value  # noqa: E402


def make_file(path, rows):
    import datetime

    import xlsb_build as xb

    book = xb.Book()
    date_style = book.style(14)
    time_style = book.style(22)
    epoch = datetime.datetime(1899, 12, 30)
    data = bytearray()
    for r in range(rows):
        data += xb.row_header(r, 300)  # the default height, stated as Excel states it
        for c in range(COLS):
            v = value(r, c)
            if isinstance(v, datetime.datetime):
                serial = (v - epoch).total_seconds() / 86400
                data += xb.record(xb.CELL_REAL, xb.cell(c, time_style) + struct.pack("<d", serial))
            elif isinstance(v, datetime.date):
                days = (v - epoch.date()).days
                data += xb.record(xb.CELL_RK, xb.cell(c, date_style) + struct.pack("<I", (days << 2) | 2))
            else:
                data += xb.cell_record(c, v, book.sst)
    book.add_sheet("Sheet1", data=bytes(data), header=xb.ws_dim(0, rows - 1, 0, COLS - 1))
    Path(path).write_bytes(book.to_bytes())


def read_pyxlsb(path):
    import pyxlsb

    with pyxlsb.open_workbook(path) as wb:
        with wb.get_sheet(1) as sheet:
            return [[c.v for c in row] for row in sheet.rows()]


def open_calamine(path):
    from python_calamine import CalamineWorkbook

    return CalamineWorkbook.from_path(path).get_sheet_by_index(0)


READERS = {"tabvell": read_tabvell, "pyxlsb": read_pyxlsb, "calamine": read_calamine}

# The open alone in a fresh process, the module imported from the directory
# given: prints the best of `repeat` opens in seconds.
OPEN_CHILD = (
    "import sys, time, gc; sys.path.insert(0, sys.argv[1]); import tabvell\n"
    "best = 1e9\n"
    "for _ in range(int(sys.argv[3])):\n"
    "    gc.collect(); t0 = time.perf_counter(); wb = tabvell.Workbook.open(sys.argv[2])\n"
    "    best = min(best, time.perf_counter() - t0); del wb\n"
    "print(best)\n")


def open_in_child(module_dir, path, repeat=5):
    out = subprocess.run([sys.executable, "-c", OPEN_CHILD, module_dir, path, str(repeat)],
                         capture_output=True, text=True, check=True)
    return float(out.stdout.split()[-1])


def module_dir_of_ours():
    import tabvell

    return str(Path(tabvell.__file__).resolve().parent.parent)


def peak_memory(name, path):
    """Peak resident size (bytes) of a fresh process that imports the reader
    and reads the file (or, for "tabvell-open", only opens it), minus that of
    one that only imports it."""
    code = ("import sys; sys.path.insert(0, {d!r}); import read_xlsb as b; {imp}; {run}; "
            "print([l for l in open('/proc/self/status') if l.startswith('VmHWM')][0].split()[1])")
    imports = {"tabvell": "import tabvell", "tabvell-open": "import tabvell", "pyxlsb": "import pyxlsb",
               "calamine": "import python_calamine"}[name]
    run = f"b.open_tabvell({path!r})" if name == "tabvell-open" else f"b.READERS[{name!r}]({path!r})"
    sizes = []
    for step in (run, "pass"):
        out = subprocess.run([sys.executable, "-c", code.format(d=str(HERE), imp=imports, run=step)],
                             capture_output=True, text=True, check=True)
        sizes.append(int(out.stdout.split()[-1]) * 1024)
    return sizes[0] - sizes[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--baseline", help="directory holding an earlier build's tabvell package, to time its open "
                        "beside ours")
    parser.add_argument("--turns", type=int, default=3, help="turns of the open against the baseline")
    args = parser.parse_args()
    cells = args.rows * COLS
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "read.xlsb")
        t0 = time.perf_counter()
        make_file(path, args.rows)
        size = os.path.getsize(path)
        print(f"file: {cells:,} cells, {size / 1e6:.1f} MB, built in {time.perf_counter() - t0:.1f} s", flush=True)

        rows = read_tabvell(path)
        assert len(rows) == args.rows and all(len(r) == COLS for r in rows)
        assert rows[3] == ROW_3_TEXT, rows[3]
        # The check's rows are let go before the timings: kept, every
        # collection of the readers timed next would walk them too.
        del rows

        t_open = best_time(lambda: open_tabvell(path), repeat=5)
        t_ours = best_time(lambda: read_tabvell(path), repeat=5)
        print(f"tabvell: {t_ours * 1e3:.0f} ms ({cells / t_ours / 1e6:.2f} M cells/s); "
              f"of which open {t_open * 1e3:.0f} ms, rows into lists {(t_ours - t_open) * 1e3:.0f} ms", flush=True)
        try:
            t_cal_open = best_time(lambda: open_calamine(path), repeat=5)
            print(f"open alone: tabvell {t_open * 1e3:.0f} ms, python-calamine (from_path and get_sheet_by_index) "
                  f"{t_cal_open * 1e3:.0f} ms; ratio {t_cal_open / t_open:.2f}x", flush=True)
        except ImportError:
            pass
        if args.baseline:
            # In turns, each a fresh process: ours, then the baseline.
            ours_dir = module_dir_of_ours()
            best = {"ours": 1e9, "baseline": 1e9}
            for _ in range(args.turns):
                best["ours"] = min(best["ours"], open_in_child(ours_dir, path))
                best["baseline"] = min(best["baseline"], open_in_child(args.baseline, path))
            print(f"open alone, fresh processes in {args.turns} turns: this build {best['ours'] * 1e3:.0f} ms, "
                  f"baseline {best['baseline'] * 1e3:.0f} ms; {best['baseline'] / best['ours']:.2f}x faster "
                  f"(target: 2x on 4 cores); load average {os.getloadavg()[0]:.1f}", flush=True)
        results = {}
        for name, repeat in (("pyxlsb", 1), ("calamine", 5)):
            try:
                t = best_time(lambda: READERS[name](path), repeat=repeat)
            except ImportError:
                print(f"{name}: not installed")
                continue
            results[name] = t
            target = " (target: at least 1.2)" if name == "calamine" else ""
            print(f"{name}: {t * 1e3:.0f} ms; ratio {t / t_ours:.2f}x{target}", flush=True)
        if "calamine" in results:
            for cores, where in ((None, "all cores"), (TWO_CORES, "two cores")):
                fresh = fresh_process_turns("read_xlsb", ("tabvell", "calamine"), path, cores=cores)
                print(turns_line(f"fresh processes in turns, {where}", fresh, target="at least 1.2"), flush=True)
        for name in ["tabvell-open", "tabvell"] + list(results):
            mem = peak_memory(name, path)
            print(f"peak memory {name}: {mem / 1e6:.0f} MB ({mem / cells:.0f} bytes/cell; file {size / 1e6:.1f} MB; "
                  f"{(mem - size) / cells:.0f} bytes/cell beyond the file)", flush=True)


if __name__ == "__main__":
    main()
