"""Row reading: all values of a 1,000,000-cell sheet built in memory (100,000
rows of 10 columns: numbers and short texts), read through get_rows_batch in
windows of 10,000 rows and through iterate_rows, each cell's value text
touched from Python. Peer: openpyxl iterating the same values of an
in-memory workbook with ws.iter_rows(values_only=True)."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import compare  # noqa: E402

import tabvell  # noqa: E402

ROWS, COLS = 100_000, 10
CELLS = ROWS * COLS


def value(r, c):
    return r * COLS + c + 0.5 if c % 2 == 0 else f"t{r % 1000}-{c}"


def build_tabvell():
    wb = tabvell.Workbook()
    sheet = wb.get_sheet(0)
    letters = [chr(ord("A") + c) for c in range(COLS)]
    for r in range(ROWS):
        row = str(r + 1)
        for c in range(COLS):
            sheet.set_cell(letters[c] + row, value(r, c))
    return wb, sheet


def read_batches(sheet):
    n = 0
    start = 0
    while True:
        rows = sheet.get_rows_batch(start, 10_000)
        if not rows:
            break
        for row in rows:
            cells = row.cells
            n += len(cells)
            for cell in cells:
                cell.value
        start = rows[-1].index + 1
    assert n == CELLS, n


def read_iterator(sheet):
    n = 0
    for row in sheet.iterate_rows():
        cells = row.cells
        n += len(cells)
        for cell in cells:
            cell.value
    assert n == CELLS, n


def main():
    wb, sheet = build_tabvell()
    peer_batch = peer_iter = None
    try:
        import openpyxl

        book = openpyxl.Workbook()
        ws = book.active
        for r in range(ROWS):
            ws.append([value(r, c) for c in range(COLS)])

        def openpyxl_values():
            n = 0
            for row in ws.iter_rows(values_only=True):
                n += len(row)
                for v in row:
                    pass
            assert n == CELLS, n

        peer_batch = peer_iter = ("openpyxl iter_rows(values_only=True)", openpyxl_values)
    except ImportError:
        print("openpyxl not installed: no peer")
    compare("get_rows_batch, 1M cells", ours=lambda: read_batches(sheet), peer=peer_batch,
            units=CELLS, unit_name="cells")
    compare("iterate_rows, 1M cells", ours=lambda: read_iterator(sheet), peer=peer_iter,
            units=CELLS, unit_name="cells")


if __name__ == "__main__":
    main()
