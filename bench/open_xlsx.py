"""XLSX open: a workbook of 8 sheets of 250,000 cells (25,000 rows of 10
columns: numbers, shared strings and dates) written by xlsxwriter, opened by
tabvell (every cell loaded, the sheets side by side on the worker pool, and
a large sheet's rows parsed in blocks side by side)
against python-calamine reading every sheet of the same file (its workbook
open reads no cells, so each sheet is read too: to_python()). Then one sheet
of 1,000,000 cells written twice by xlsxwriter, with shared strings and in
its constant-memory mode (inline strings, as streaming writers write them):
tabvell's open of each, and their ratio. All in the same run.

    python bench/open_xlsx.py [--rows-per-sheet N]"""

import argparse
import datetime
import gc
import os
import sys
import tempfile
import time


COLS = 10


def write_sheet(wb, ws, rows):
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


def make_book(path, sheets, rows, constant_memory=False):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path, {"constant_memory": constant_memory})
    for _ in range(sheets):
        write_sheet(wb, wb.add_worksheet(), rows)
    wb.close()


def open_tabvell(path):
    import tabvell

    return tabvell.Workbook.open(path)


def read_calamine(path):
    from python_calamine import CalamineWorkbook

    wb = CalamineWorkbook.from_path(path)
    return [wb.get_sheet_by_index(i).to_python() for i in range(len(wb.sheet_names))]


def best_kept(fn, repeat):
    """The best time of fn(), what it returns let go of after the clock
    stops (letting go of a workbook or of lists is no part of an open)."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        kept = fn()
        best = min(best, time.perf_counter() - t0)
        del kept
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows-per-sheet", type=int, default=25_000)
    args = parser.parse_args()
    print(f"cores: {os.cpu_count()}, load average before: {os.getloadavg()[0]:.2f}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "sheets.xlsx")
        t0 = time.perf_counter()
        make_book(book, 8, args.rows_per_sheet)
        cells = 8 * args.rows_per_sheet * COLS
        print(f"file: 8 sheets, {cells:,} cells, {os.path.getsize(book) / 1e6:.1f} MB, written by xlsxwriter in "
              f"{time.perf_counter() - t0:.1f} s", flush=True)
        wb = open_tabvell(book)
        assert wb.sheet_count == 8 and wb.get_sheet(7).cell_count == args.rows_per_sheet * COLS, (wb.sheet_count, wb.get_sheet(7).cell_count)
        ours = best_kept(lambda: open_tabvell(book), repeat=7)
        line = f"open of 8 sheets: tabvell {ours * 1e3:.0f} ms ({cells / ours / 1e6:.1f} M cells/s)"
        try:
            peer = best_kept(lambda: read_calamine(book), repeat=3)
            line += f"; python-calamine (every sheet read) {peer * 1e3:.0f} ms; ratio {peer / ours:.1f}x"
        except ImportError:
            line += "; python-calamine not installed"
        print(line, flush=True)

        shared = os.path.join(tmp, "shared.xlsx")
        inline = os.path.join(tmp, "inline.xlsx")
        rows = 100_000
        make_book(shared, 1, rows)
        make_book(inline, 1, rows, constant_memory=True)
        times = {}
        for label, path in (("shared strings", shared), ("inline strings", inline)):
            times[label] = best_kept(lambda: open_tabvell(path), repeat=7)
            print(f"one sheet of {rows * COLS:,} cells with {label}: tabvell open {times[label] * 1e3:.0f} ms "
                  f"({os.path.getsize(path) / 1e6:.1f} MB)", flush=True)
        print(f"inline / shared strings: {times['inline strings'] / times['shared strings']:.2f}x")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
