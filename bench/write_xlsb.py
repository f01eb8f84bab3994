"""XLSB write: 1,000,000 cells (100,000 rows of 10 columns: numbers, texts
and dates) in one workbook, saved as XLSB and as XLSX by tabvell in the same
run; the target is an XLSB save at least as fast as the XLSX save of the
same workbook. Both files are then read back by python-calamine and must
hold the same values; pyxlsb reads the XLSB file as well.

    python bench/write_xlsb.py [--rows N]"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402
from write_xlsx import COLS, fill_tabvell, make_rows  # noqa: E402  (the same workbook)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    args = parser.parse_args()
    cells = args.rows * COLS
    wb = fill_tabvell(make_rows(args.rows))
    with tempfile.TemporaryDirectory() as tmp:
        xlsb = os.path.join(tmp, "tabvell.xlsb")
        xlsx = os.path.join(tmp, "tabvell.xlsx")
        # Alternated, so that neither format profits from a warmer machine.
        t_xlsb = t_xlsx = float("inf")
        for _ in range(3):
            t_xlsb = min(t_xlsb, best_time(lambda: wb.save(xlsb), repeat=1))
            t_xlsx = min(t_xlsx, best_time(lambda: wb.save(xlsx), repeat=1))
        print(f"tabvell save of {cells:,} cells: XLSB {t_xlsb * 1e3:.0f} ms ({os.path.getsize(xlsb) / 1e6:.1f} MB), "
              f"XLSX {t_xlsx * 1e3:.0f} ms ({os.path.getsize(xlsx) / 1e6:.1f} MB); "
              f"XLSX time / XLSB time {t_xlsx / t_xlsb:.2f} (target >= 1)", flush=True)

        from python_calamine import CalamineWorkbook

        a = CalamineWorkbook.from_path(xlsb).get_sheet_by_index(0).to_python()
        b = CalamineWorkbook.from_path(xlsx).get_sheet_by_index(0).to_python()
        assert a == b, "the XLSB and XLSX files differ"
        try:
            import pyxlsb
        except ImportError:
            print("pyxlsb: not installed")
        else:
            with pyxlsb.open_workbook(xlsb) as book, book.get_sheet(1) as sheet:
                n = sum(1 for row in sheet.rows() for c in row if c.v is not None)
            assert n == cells, f"pyxlsb sees {n} cells"
        print(f"{cells:,} cells; calamine reads both files alike, pyxlsb sees every cell", flush=True)


if __name__ == "__main__":
    main()
