"""Compares, in a process of its own, what openpyxl reads from an original
XLSX file and from our save of it: the sheets, cell values, formulas,
merged cells and how the cells holding values look. Run by test_xlsx_resave_interop.py as

    python openpyxl_resave_compare.py ORIGINAL RESAVED

Exits 0 when they agree (or when openpyxl cannot read the original, where
ours opening is the test), 3 when the original alone does not fit in the
memory the process may use; an AssertionError or any other failure exits
1 with the traceback on stderr. Each workbook is dropped before the
next is read, so at most one pair is held at a time."""
import datetime
import gc
import math
import re
import sys
import warnings

import openpyxl

XSTRING_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def load(path, data_only):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, data_only=data_only)


def normal(value):
    """A cell value in the form both files give it: numbers as floats (a
    whole number may come back as int or float), dates as openpyxl makes them
    from the serial and the number format, texts with the "_xHHHH_" escapes
    openpyxl leaves in shared strings decoded."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return value
    return XSTRING_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), str(value))


def cells(ws):
    # The cells openpyxl holds. Not iter_rows: over a sheet whose row
    # settings reach the last row it makes every empty cell of the sheet.
    return {c.coordinate: normal(c.value) for c in ws._cells.values() if c.value is not None}


def look(cell):
    """How a cell looks, as far as the two files can be held to it: number
    format, font name, size, bold and italic, fill pattern. A part the
    original leaves unstated (a font without a name) matches anything."""
    f = cell.font
    fill = cell.fill.fill_type
    return (cell.number_format, f.name, float(f.sz) if f.sz else None, bool(f.b), bool(f.i),
            None if fill in (None, "none") else fill)


def looks(ws, other):
    diffs = []
    for key, c in ws._cells.items():
        if c.value is None:
            continue
        want, got = look(c), look(other._cells[key])
        if any(w is not None and w != g for w, g in zip(want, got)):
            diffs.append((c.coordinate, want, got))
    return diffs


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    return a == b


# The exit status when the original alone takes more memory in openpyxl
# than the process may use: the caller skips the file.
TOO_LARGE = 3


def compare(original, resaved):
    for data_only in (False, True):
        try:
            theirs = load(original, data_only)
        except MemoryError:
            sys.exit(TOO_LARGE)
        except Exception:  # openpyxl cannot read the original: ours opening is the test
            theirs = None
        ours = load(resaved, data_only)
        if theirs is None:
            continue
        assert ours.sheetnames == theirs.sheetnames
        for name in theirs.sheetnames:
            a, b = theirs[name], ours[name]
            assert type(a) is type(b), name
            if not hasattr(a, "iter_rows"):
                continue
            want, got = cells(a), cells(b)
            diffs = [(k, want.get(k), got.get(k)) for k in sorted(set(want) | set(got))
                     if not same(want.get(k), got.get(k))]
            assert not diffs, f"{name} (data_only={data_only}): {diffs[:10]}"
            assert sorted(map(str, a.merged_cells.ranges)) == sorted(map(str, b.merged_cells.ranges)), name
            if not data_only:
                diffs = looks(a, b)
                assert not diffs, f"{name} looks: {diffs[:10]}"
        del ours, theirs
        gc.collect()


if __name__ == "__main__":
    compare(sys.argv[1], sys.argv[2])
