"""Python call cost: Worksheet.set_cell and Worksheet.get_cell_at over 200,000
cells (numbers and short texts, 20 columns), against a plain Python dict
store of the same values with the same call shape (a method taking the same
arguments and keeping the value in a dict). The limits: set_cell at
most 2.0x and get_cell_at at most 1.5x the dict store's time."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from harness import compare  # noqa: E402

import tabvell  # noqa: E402

COLS = 20
CELLS = 200_000
ROWS = CELLS // COLS


def column_letters(c):
    text = ""
    c += 1
    while c:
        c, rem = divmod(c - 1, 26)
        text = chr(ord("A") + rem) + text
    return text


class DictSheet:
    """The plain Python store the calls are measured against."""

    def __init__(self):
        self.cells = {}

    def set_cell(self, address, value):
        self.cells[address] = value

    def get_cell_at(self, row, col):
        return self.cells.get((row, col))


def main():
    letters = [column_letters(c) for c in range(COLS)]
    writes = []
    positions = []
    for r in range(ROWS):
        for c in range(COLS):
            value = r * COLS + c + 0.5 if c % 2 == 0 else f"t{r % 1000}"
            writes.append((letters[c] + str(r + 1), value))
            positions.append((r, c))

    sheet = tabvell.Workbook().get_sheet(0)
    store = DictSheet()
    # The dict store reads by position: keep the same values under (row, col).
    by_position = DictSheet()
    for (address, value), (r, c) in zip(writes, positions):
        by_position.cells[(r, c)] = value

    def fill(set_cell):
        def run():
            for address, value in writes:
                set_cell(address, value)
        return run

    def read(get_cell_at):
        def run():
            for r, c in positions:
                get_cell_at(r, c)
        return run

    set_result = compare("set_cell, 200k cells", ours=fill(sheet.set_cell),
                         peer=("dict store", fill(store.set_cell)), repeat=5, units=CELLS, unit_name="cells")
    get_result = compare("get_cell_at, 200k cells", ours=read(sheet.get_cell_at),
                         peer=("dict store", read(by_position.get_cell_at)), repeat=5, units=CELLS,
                         unit_name="cells")
    for label, result, limit in (("set_cell", set_result, 2.0), ("get_cell_at", get_result, 1.5)):
        cost = result["ours"] / result["peer"]
        print(f"{label}: {result['ours'] / CELLS * 1e9:.0f} ns per call, {cost:.2f}x the dict store "
              f"(limit {limit:.1f}x)", flush=True)


if __name__ == "__main__":
    main()
