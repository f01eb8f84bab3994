"""What we save from each XLSX file of the real-world corpus opens in openpyxl,
with the sheets, cell values, formulas and merged cells openpyxl finds in the
original.

Our side runs through tabvell_xlsx_tool (load, then save), a test-only program
built with the C++ tests and staged beside the test-only modules; the files
pass through a temporary folder. Skips when the corpus is absent."""
import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import pytest

openpyxl = pytest.importorskip("openpyxl")

TOOL = shutil.which("tabvell_xlsx_tool", path=os.pathsep.join(p for p in sys.path if p))
if TOOL is None:
    pytest.skip("tabvell_xlsx_tool is built with the C++ tests", allow_module_level=True)

CORPUS = Path(os.environ.get("TABVELL_CORPUS_DIR") or Path(__file__).resolve().parents[3] / ".." / "shared" / "corpus")
REAL = CORPUS / "real"
FILES = sorted(p for p in REAL.glob("*") if p.suffix.lower() in (".xlsx", ".xlsm", ".xltx", ".xltm")) if REAL.is_dir() else []

# Files the loader refuses, with the reason (each has a test of its own).
REFUSED = {
    "issue252.xlsx": "CRC error",  # a damaged entry
    "pass_protected.xlsx": "Not a zip archive",  # an encrypted package
}


def load(path, data_only):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return openpyxl.load_workbook(path, data_only=data_only)


XSTRING_ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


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
    # The cells openpyxl holds, without the empty ones iter_rows would make
    # over a sheet whose rows reach the last row.
    out = {}
    for c in ws._cells.values():
        if c.value is not None:
            out[c.coordinate] = normal(c.value)
    return out


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    return a == b


@pytest.mark.skipif(not FILES, reason=f"no corpus at {REAL}")
@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_saved_file_opens_in_openpyxl_with_the_same_content(path, tmp_path):
    out = tmp_path / ("resaved" + path.suffix.lower().replace("xltx", "xlsx").replace("xltm", "xlsm"))
    r = subprocess.run([TOOL, "resave", str(path), str(out)], capture_output=True)
    if r.returncode == 1:
        reason = REFUSED.get(path.name)
        assert reason and reason in r.stderr.decode(), r.stderr.decode()
        return
    assert r.returncode == 0, r.stderr.decode()

    for data_only in (False, True):
        ours = load(out, data_only)
        try:
            theirs = load(path, data_only)
        except Exception:  # openpyxl cannot read the original: ours opening is the test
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
