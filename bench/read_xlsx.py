"""XLSX read: a 1,000,000-cell sheet (100,000 rows of 10 columns: numbers,
shared strings and dates) written by xlsxwriter, every value read into
Python lists. tabvell opens the file (the sheet's rows parsed in blocks side
by side on the worker pool) and reads the rows with get_rows_batch;
python-calamine reads the sheet with to_python(); openpyxl iterates it in
read-only mode. All in the same run; ratios are peer time / tabvell time.

Each reader also runs once in a fresh process to report its peak memory.

    python bench/read_xlsx.py [--rows N]"""

import argparse
import datetime
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402

COLS = 10


def make_file(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path)  # shared strings (not constant memory)
    ws = wb.add_worksheet()
    date_format = wb.add_format({"num_format": "yyyy-mm-dd"})
    base = datetime.datetime(2020, 1, 1)
    for r in range(rows):
        for c in range(COLS):
            kind = c % 3
            if kind == 0:
                ws.write_number(r, c, r * 0.5 + c)
            elif kind == 1:
                ws.write_string(r, c, f"item {r % 5000}")
            else:
                ws.write_datetime(r, c, base + datetime.timedelta(days=r % 3000), date_format)
    wb.close()


def read_tabvell(path):
    import tabvell

    sheet = tabvell.Workbook.open(path).get_sheet(0)
    out = []
    start = 0
    while True:
        rows = sheet.get_rows_batch(start, 10_000)
        if not rows:
            break
        for row in rows:
            out.append([cell.value for cell in row.cells])
        start = rows[-1].index + 1
    return out


def open_tabvell(path):
    import tabvell

    return tabvell.Workbook.open(path)


def read_calamine(path):
    from python_calamine import CalamineWorkbook

    return CalamineWorkbook.from_path(path).get_sheet_by_index(0).to_python()


def read_openpyxl(path):
    import openpyxl

    wb = openpyxl.load_workbook(path, read_only=True)
    try:
        return [list(row) for row in wb.active.iter_rows(values_only=True)]
    finally:
        wb.close()


READERS = {"tabvell": read_tabvell, "calamine": read_calamine, "openpyxl": read_openpyxl}


def peak_memory(name, path):
    """Peak resident size (bytes) of a fresh process that imports the reader
    and reads the file, minus that of one that only imports it."""
    # VmHWM, not ru_maxrss: the latter keeps the size of the process that
    # started the child.
    code = ("import sys; sys.path.insert(0, {d!r}); import read_xlsx as b; {imp}; {run}; "
            "print([l for l in open('/proc/self/status') if l.startswith('VmHWM')][0].split()[1])")
    imports = {"tabvell": "import tabvell", "calamine": "import python_calamine",
               "openpyxl": "import openpyxl"}[name]
    here = str(Path(__file__).resolve().parent)
    sizes = []
    for run in (f"b.READERS[{name!r}]({path!r})", "pass"):
        out = subprocess.run([sys.executable, "-c", code.format(d=here, imp=imports, run=run)],
                             capture_output=True, text=True, check=True)
        sizes.append(int(out.stdout.split()[-1]) * 1024)
    return sizes[0] - sizes[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    # The open runs on every core: a busy machine shows in its figure.
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "read.xlsx")
        t0 = time.perf_counter()
        make_file(path, args.rows)
        size = os.path.getsize(path)
        print(f"file: {cells:,} cells, {size / 1e6:.1f} MB, written by xlsxwriter in "
              f"{time.perf_counter() - t0:.1f} s", flush=True)

        rows = read_tabvell(path)
        assert len(rows) == args.rows and all(len(r) == COLS for r in rows)
        assert rows[1][:2] == ["0.5", "item 1"], rows[1][:3]

        t_open = best_time(lambda: open_tabvell(path), repeat=5)
        t_ours = best_time(lambda: read_tabvell(path), repeat=5)
        print(f"tabvell: {t_ours * 1e3:.0f} ms ({cells / t_ours / 1e6:.2f} M cells/s); "
              f"of which open {t_open * 1e3:.0f} ms, rows into lists {(t_ours - t_open) * 1e3:.0f} ms", flush=True)
        results = {}
        for name, repeat in (("calamine", 5), ("openpyxl", 1)):
            try:
                t = best_time(lambda: READERS[name](path), repeat=repeat)
            except ImportError:
                print(f"{name}: not installed")
                continue
            results[name] = t
            print(f"{name}: {t * 1e3:.0f} ms; ratio {t / t_ours:.2f}x", flush=True)
        for name in ["tabvell"] + list(results):
            mem = peak_memory(name, path)
            print(f"peak memory {name}: {mem / 1e6:.0f} MB ({mem / cells:.0f} bytes/cell; file {size / 1e6:.1f} MB)",
                  flush=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
