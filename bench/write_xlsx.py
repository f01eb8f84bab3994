"""XLSX write: 1,000,000 cells (100,000 rows of 10 columns: numbers, texts
and dates) from the same Python lists, written by tabvell and by xlsxwriter
in constant-memory mode, in the same run.

tabvell fills a Workbook from the lists (set_cell per value, dates as serial
numbers under a date style set once per column) and saves it; xlsxwriter
writes each value as it goes and finishes the file on close(). Two ratios
(xlsxwriter time / tabvell time): including the fill, and tabvell's save
alone against xlsxwriter's whole write (xlsxwriter has no separate fill: its
worksheet is written while the values come in).

    python bench/write_xlsx.py [--rows N]"""

import argparse
import datetime
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402

COLS = 10
EPOCH = datetime.datetime(1899, 12, 30)


def make_rows(rows):
    base = datetime.datetime(2020, 1, 1)
    out = []
    for r in range(rows):
        row = []
        for c in range(COLS):
            kind = c % 3
            if kind == 0:
                row.append(r * 0.5 + c)
            elif kind == 1:
                row.append(f"item {r % 5000}")
            else:
                row.append(base + datetime.timedelta(days=r % 3000))
        out.append(row)
    return out


def column_letters(n):
    out = []
    for c in range(n):
        s = ""
        c += 1
        while c:
            c, rem = divmod(c - 1, 26)
            s = chr(65 + rem) + s
        out.append(s)
    return out


def fill_tabvell(data):
    import tabvell

    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    letters = column_letters(COLS)
    set_cell = sheet.set_cell
    for r, row in enumerate(data, start=1):
        suffix = str(r)
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                delta = value - EPOCH
                value = delta.days + delta.seconds / 86400.0
            set_cell(letters[c] + suffix, value)
    date_style = {"number_format": {"format_string": "yyyy-mm-dd"}}
    for c in range(COLS):
        if c % 3 == 2:
            sheet.set_range_style(f"{letters[c]}1:{letters[c]}{len(data)}", date_style)
    return wb


def write_xlsxwriter(data, path):
    import xlsxwriter

    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    ws = wb.add_worksheet()
    date_format = wb.add_format({"num_format": "yyyy-mm-dd"})
    write = ws.write
    for r, row in enumerate(data):
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                ws.write_datetime(r, c, value, date_format)
            else:
                write(r, c, value)
    t0 = time.perf_counter()
    wb.close()
    return time.perf_counter() - t0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    data = make_rows(args.rows)
    with tempfile.TemporaryDirectory() as tmp:
        ours = os.path.join(tmp, "tabvell.xlsx")
        peer = os.path.join(tmp, "xlsxwriter.xlsx")

        t_fill = best_time(lambda: fill_tabvell(data), repeat=3)
        wb = fill_tabvell(data)
        t_save = best_time(lambda: wb.save(ours), repeat=3)
        t_ours = t_fill + t_save
        print(f"tabvell: fill {t_fill * 1e3:.0f} ms + save {t_save * 1e3:.0f} ms = {t_ours * 1e3:.0f} ms "
              f"({os.path.getsize(ours) / 1e6:.1f} MB)", flush=True)
        try:
            close_times = []
            t_peer = best_time(lambda: close_times.append(write_xlsxwriter(data, peer)), repeat=3)
        except ImportError:
            print("xlsxwriter: not installed")
            return
        print(f"xlsxwriter constant_memory: {t_peer * 1e3:.0f} ms, of which close() {min(close_times) * 1e3:.0f} ms "
              f"({os.path.getsize(peer) / 1e6:.1f} MB)", flush=True)
        print(f"ratio including the fill: {t_peer / t_ours:.1f}x; tabvell save alone: {t_peer / t_save:.1f}x",
              flush=True)

        # Both files hold the same values.
        from python_calamine import CalamineWorkbook

        a = CalamineWorkbook.from_path(ours).get_sheet_by_index(0).to_python()
        b = CalamineWorkbook.from_path(peer).get_sheet_by_index(0).to_python()
        assert a == b, "the two files differ"
        print(f"{cells:,} cells; both files read back alike", flush=True)


if __name__ == "__main__":
    main()
