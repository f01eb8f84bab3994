"""XLS write: 600,000 cells (60,000 rows of 10 columns: numbers, texts and
dates) from the same Python lists, written by tabvell and by xlwt in the
same run.

tabvell fills a Workbook from the lists (set_cell per value, dates as serial
numbers under a date style set once per column) and saves it; xlwt writes
each value into its sheet and then saves. Two ratios (xlwt time / tabvell
time): including the fill, and tabvell's save alone against xlwt's whole
write (xlwt builds its records only when it saves, from the values its
sheet took in). The fill's loop is also timed calling a built-in no-op
instead of set_cell: the part of the fill no library can take away. Both files are read back
with xlrd and must hold the same values.

    python bench/write_xls.py [--rows N]"""

import argparse
import operator
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402
from write_xlsx import COLS, EPOCH, column_letters, make_rows  # noqa: E402


def fill_tabvell(data, set_cell=None):
    """The workbook filled from the lists. With `set_cell` (a stand-in: a
    built-in function of two arguments that does next to nothing), the same
    loop calls it instead: what the Python loop itself costs, whatever the
    library does."""
    import datetime

    import tabvell

    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    letters = column_letters(COLS)
    stand_in = set_cell is not None
    set_cell = set_cell if stand_in else sheet.set_cell
    for r, row in enumerate(data, start=1):
        suffix = str(r)
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                delta = value - EPOCH
                value = delta.days + delta.seconds / 86400.0
            set_cell(letters[c] + suffix, value)
    if stand_in:
        return None
    date_style = {"number_format": {"format_string": "yyyy-mm-dd"}}
    for c in range(COLS):
        if c % 3 == 2:
            sheet.set_range_style(f"{letters[c]}1:{letters[c]}{len(data)}", date_style)
    return wb


def write_xlwt(data, path):
    import datetime

    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Sheet1")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    write = ws.write
    for r, row in enumerate(data):
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                write(r, c, value, date_style)
            else:
                write(r, c, value)
    t0 = time.perf_counter()
    wb.save(path)
    return time.perf_counter() - t0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=60_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    data = make_rows(args.rows)
    with tempfile.TemporaryDirectory() as tmp:
        ours = os.path.join(tmp, "tabvell.xls")
        peer = os.path.join(tmp, "xlwt.xls")

        t_fill = best_time(lambda: fill_tabvell(data), repeat=3)
        t_loop = best_time(lambda: fill_tabvell(data, operator.is_), repeat=3)
        wb = fill_tabvell(data)
        t_save = best_time(lambda: wb.save(ours), repeat=3)
        t_ours = t_fill + t_save
        print(f"tabvell: fill {t_fill * 1e3:.0f} ms + save {t_save * 1e3:.0f} ms = {t_ours * 1e3:.0f} ms "
              f"({os.path.getsize(ours) / 1e6:.1f} MB); the fill's Python loop alone (calling a no-op) "
              f"{t_loop * 1e3:.0f} ms", flush=True)
        try:
            save_times = []
            t_peer = best_time(lambda: save_times.append(write_xlwt(data, peer)), repeat=3)
        except ImportError:
            print("xlwt: not installed")
            return
        print(f"xlwt: {t_peer * 1e3:.0f} ms, of which save() {min(save_times) * 1e3:.0f} ms "
              f"({os.path.getsize(peer) / 1e6:.1f} MB)", flush=True)
        print(f"ratio including the fill: {t_peer / t_ours:.1f}x (target: 30x, {t_peer / 30 * 1e3:.0f} ms); "
              f"tabvell save alone: {t_peer / t_save:.1f}x", flush=True)

        # Both files hold the same values.
        import xlrd

        a = xlrd.open_workbook(ours).sheet_by_index(0)
        b = xlrd.open_workbook(peer).sheet_by_index(0)
        assert [a.row_values(r) for r in range(a.nrows)] == [b.row_values(r) for r in range(b.nrows)], \
            "the two files differ"
        print(f"{cells:,} cells; both files read back alike", flush=True)


if __name__ == "__main__":
    main()
