"""XLS read: a 600,000-cell sheet (60,000 rows of 10 columns: numbers,
shared strings, booleans and dates) written by xlwt, every value read into
Python lists. tabvell opens the file and reads the rows with
get_rows_batch; xlrd opens it and reads every row with row_values. Both in
the same run; the ratio is xlrd time / tabvell time.

Memory, each reader once in a fresh process: the open alone (tabvell's
Workbook.open against xlrd's open_workbook, the target being at most
xlrd's) and the whole read, as the peak resident size and as the resident
size once the open (or the read) is done and what it made is still held,
both per cell beyond an interpreter that only imported the reader.

    python bench/read_xls.py [--rows N]"""

import argparse
import datetime
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time, memory_use  # noqa: E402
from read_xlsx import open_tabvell, read_tabvell  # noqa: E402  (the same reading of the rows)

COLS = 10


def make_file(path, rows):
    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    base = datetime.date(2020, 1, 1)
    for r in range(rows):
        row = ws.row(r)
        for c in range(COLS):
            kind = c % 4
            if kind == 0:
                row.write(c, r * 0.5 + c)
            elif kind == 1:
                row.write(c, f"item {(r + c) % 5000}")
            elif kind == 2:
                row.write(c, (r + c) % 3 == 0)
            else:
                row.write(c, base + datetime.timedelta(days=r % 3000), date_style)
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


READERS = {"tabvell": read_tabvell, "tabvell-open": open_tabvell, "xlrd": read_xlrd, "xlrd-open": open_xlrd}
IMPORTS = {"tabvell": "import tabvell", "tabvell-open": "import tabvell", "xlrd": "import xlrd",
           "xlrd-open": "import xlrd"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=60_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "read.xls")
        t0 = time.perf_counter()
        make_file(path, args.rows)
        size = os.path.getsize(path)
        print(f"file: {cells:,} cells, {size / 1e6:.1f} MB, written by xlwt in "
              f"{time.perf_counter() - t0:.1f} s", flush=True)

        rows = read_tabvell(path)
        assert len(rows) == args.rows and all(len(r) == COLS for r in rows)
        assert rows[1][:3] == ["0.5", "item 2", "TRUE"], rows[1][:3]

        t_open = best_time(lambda: open_tabvell(path), repeat=5)
        t_ours = best_time(lambda: read_tabvell(path), repeat=5)
        print(f"tabvell: {t_ours * 1e3:.0f} ms ({cells / t_ours / 1e6:.2f} M cells/s); "
              f"of which open {t_open * 1e3:.0f} ms, rows into lists {(t_ours - t_open) * 1e3:.0f} ms", flush=True)
        t_floor = best_time(lambda: reading_loop_alone(path), repeat=5)
        print(f"the reading loop alone, over cells already made: {t_floor * 1e3:.0f} ms", flush=True)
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
