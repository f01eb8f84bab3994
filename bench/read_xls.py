"""XLS read: a 600,000-cell sheet (60,000 rows of 10 columns of mixed values:
numbers, labels, reference texts, dates, date-times and booleans; see
rows_workload.py) written by xlwt, every value read into Python lists.
tabvell opens the file and reads the rows with get_rows_batch, as users
write it ([c.value for c in row.cells]); python-calamine reads the sheet
with to_python(); xlrd opens it and reads every row with row_values. All in
the same run; ratios are peer time / tabvell time (target: at least 1.2
against python-calamine). tabvell and python-calamine are timed twice: in
this process, one after the other, and in fresh processes taking turns (what
a program reading one file meets; see harness.fresh_process_turns).

Memory, each reader once in a fresh process: the open alone (tabvell's
Workbook.open against xlrd's open_workbook, the target being at most
xlrd's) and the whole read, as the peak resident size and as the resident
size once the open (or the read) is done and what it made is still held,
both per cell beyond an interpreter that only imported the reader.

    python bench/read_xls.py [--rows N]"""

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import TWO_CORES, best_time, fresh_process_turns, memory_use, turns_line  # noqa: E402
from read_xlsx import open_tabvell, read_calamine, read_tabvell  # noqa: E402  (the same reading of the rows)
from rows_workload import COLS, ROW_3_TEXT, value  # noqa: E402


def make_file(path, rows):
    import datetime

    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    time_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
    for r in range(rows):
        row = ws.row(r)
        for c in range(COLS):
            v = value(r, c)
            if isinstance(v, datetime.datetime):
                row.write(c, v, time_style)
            elif isinstance(v, datetime.date):
                row.write(c, v, date_style)
            else:
                row.write(c, v)
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(path)


def open_xlrd(path):
    import xlrd

    return xlrd.open_workbook(path)


def read_xlrd(path):
    import xlrd

    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return [sheet.row_values(r) for r in range(sheet.nrows)]


_made = {}


def reading_loop_alone(path):
    """The Python part of read_tabvell that no library can take away: the
    same loop reading `value` from cells that are already made (made once,
    outside the timing), so what it costs is the interpreter's alone."""
    if path not in _made:
        import tabvell

        sheet = tabvell.Workbook.open(path).get_sheet(0)
        _made[path] = [row.cells for row in sheet.get_rows_batch(0, 1 << 20)]
    out = []
    for cells in _made[path]:
        out.append([cell.value for cell in cells])
    return out


READERS = {"tabvell": read_tabvell, "tabvell-open": open_tabvell, "xlrd": read_xlrd, "xlrd-open": open_xlrd,
           "calamine": read_calamine}
IMPORTS = {"tabvell": "import tabvell", "tabvell-open": "import tabvell", "xlrd": "import xlrd",
           "xlrd-open": "import xlrd", "calamine": "import python_calamine"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=60_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "read.xls")
        t0 = time.perf_counter()
        make_file(path, args.rows)
        size = os.path.getsize(path)
        print(f"file: {cells:,} cells, {size / 1e6:.1f} MB, written by xlwt in "
              f"{time.perf_counter() - t0:.1f} s", flush=True)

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
        t_floor = best_time(lambda: reading_loop_alone(path), repeat=5)
        print(f"the reading loop alone, over cells already made: {t_floor * 1e3:.0f} ms", flush=True)
        try:
            t_cal = best_time(lambda: read_calamine(path), repeat=5)
            print(f"python-calamine to_python(): {t_cal * 1e3:.0f} ms; ratio {t_cal / t_ours:.2f}x (target: at least 1.2)",
                  flush=True)
            for cores, where in ((None, "all cores"), (TWO_CORES, "two cores")):
                fresh = fresh_process_turns("read_xls", ("tabvell", "calamine"), path, cores=cores)
                print(turns_line(f"fresh processes in turns, {where}", fresh, target="at least 1.2"), flush=True)
        except ImportError:
            print("python-calamine: not installed")
        t_xlrd = best_time(lambda: read_xlrd(path), repeat=2)
        print(f"xlrd: {t_xlrd * 1e3:.0f} ms; ratio {t_xlrd / t_ours:.1f}x (target: 30x, "
              f"{t_xlrd / 30 * 1e3:.0f} ms)", flush=True)
        # The open is what the memory target is about; reading every value
        # into Python lists adds the Python objects on top.
        use = {}
        for name in ("tabvell-open", "xlrd-open", "tabvell", "xlrd"):
            use[name] = memory_use("read_xls", IMPORTS[name], f"b.READERS[{name!r}]({path!r})")
        for what, ours, peer in (("open", "tabvell-open", "xlrd-open"), ("open and read into lists", "tabvell", "xlrd")):
            (p_ours, r_ours), (p_peer, r_peer) = use[ours], use[peer]
            print(f"memory, {what}: tabvell peak {p_ours / cells:.0f} bytes/cell, resident after "
                  f"{r_ours / cells:.0f}; xlrd peak {p_peer / cells:.0f}, resident after {r_peer / cells:.0f}"
                  + ("; target: at most xlrd's" if what == "open" else ""), flush=True)

if __name__ == "__main__":
    main()
