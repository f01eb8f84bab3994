"""Every workbook of the corpus through every format we write.

Each file is opened, saved as .xlsx, .xlsb and .xls, and each of those is
opened again, in a child process with a time and memory limit, so that a
crash, a hang or a runaway allocation is reported against the file instead
of ending the run. What comes back is compared with the original: sheet
names and cell values by our reader, values of the XLSX and XLSB outputs by
python-calamine too, and the charts of each sheet through xlsx -> xlsx and
xlsx -> xlsb -> xlsx.

Run as a script (`python3 test_corpus_cross_format.py FILE [PASSWORD]`) it
audits one file and prints its findings as JSON."""
import concurrent.futures
import datetime
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile

# Run as a script, the folder of the shared test helpers is not on the path.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from support import corpus_absent, corpus_dir  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
CORPUS = corpus_dir()

# Encrypted files open with the passwords the corpus lists.
PASSWORDS = {
    "example_password.xlsx": "Password1234_",
    "rc4cryptoapi_password.xls": "Password1234_",
    "xor_password_123456789012345.xls": "123456789012345",
}
SUFFIXES = (".xlsx", ".xlsm", ".xlsb", ".xls")
OUTPUTS = ("xlsx", "xlsb", "xls")
TIMEOUT = 90  # seconds per file, all steps
MEMORY = 2 << 30  # bytes of address space per file

# Files whose round trip is known to lose something, with what.
KNOWN_LOSSES = {
    name: "tables are not written to XLS files"
    for name in ("table-multiple.xlsx", "table_with_absolute_paths.xlsx", "table_with_insertrow_attribute.xlsx",
                 "temperature-table.xlsx")
}


def corpus_files():
    if not CORPUS.is_dir():
        return []
    found = []
    for path in sorted(CORPUS.rglob("*")):
        if path.suffix.lower() in SUFFIXES and path.is_file():
            found.append(path)
    return found


# ---------------------------------------------------------------------------
# The child: one file through every format.

EPOCHS = {False: datetime.datetime(1899, 12, 30), True: datetime.datetime(1904, 1, 1)}
ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!",
          "#CALC!", "#FIELD!", "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!"}


def comparable(value, date_1904=False):
    """A cell value as a key that two readers agree on: numbers as floats
    (dates and times as their serial number in the workbook's date
    system), text, truth values."""
    if value is None or value == "":
        return None
    if isinstance(value, bool):
        return ("b", value)
    if isinstance(value, (int, float)):
        return ("n", float(value)) if math.isfinite(value) else ("s", str(value))
    epoch = EPOCHS[date_1904]
    if isinstance(value, datetime.datetime):
        return ("n", (value - epoch) / datetime.timedelta(days=1))
    if isinstance(value, datetime.date):
        return ("n", float((value - epoch.date()).days))
    if isinstance(value, datetime.time):
        seconds = value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6
        return ("n", seconds / 86400)
    if isinstance(value, datetime.timedelta):
        return ("n", value / datetime.timedelta(days=1))
    if isinstance(value, str):
        return ("s", value)
    return ("s", str(value))


def our_values(sheet):
    out = {}
    used = sheet.used_range
    if used is None:
        return out
    r0, c0, r1, c1 = used
    for r in range(r0, r1 + 1):
        for c in range(c0, c1 + 1):
            v = comparable(sheet.get_cell_at(r, c).to_python())
            if v is not None:
                out[(r, c)] = v
    return out


def objects(sheet):
    """What a sheet holds besides its cells, counted."""
    return {"drawings": len(sheet.drawings), "images": sheet.image_count, "charts": sheet.chart_count,
            "chartEx": sheet.chart_ex_count, "controls": sheet.form_control_count, "notes": sheet.comment_count,
            "tables": sheet.table_count, "links": sheet.hyperlink_count, "merges": len(sheet.merged_regions)}


def workbook_view(wb):
    names = list(wb.sheet_names)
    return {
        "names": names,
        "date_1904": wb.settings.date_1904,
        "chartsheets": wb.chartsheet_count,
        "values": [our_values(wb.get_sheet(i)) for i in range(len(names))],
        "charts": [wb.get_sheet(i).chart_count for i in range(len(names))],
        "objects": [objects(wb.get_sheet(i)) for i in range(len(names))],
    }


def calamine_values(path, names, date_1904):
    import python_calamine
    book = python_calamine.CalamineWorkbook.from_path(str(path))
    out = []
    for name in names:
        rows = book.get_sheet_by_name(name).to_python(skip_empty_area=False)
        values = {}
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                v = comparable(v, date_1904)
                if v is not None:
                    values[(r, c)] = v
        out.append(values)
    return out


def same(a, b):
    if a is not None and b is not None and a[0] == b[0] == "n":
        # The peers give dates and times to the microsecond.
        return abs(a[1] - b[1]) <= 1e-9 * max(1.0, abs(a[1]))
    return a == b


def differences(expected, got, label, skip_errors=False, typed=None):
    """The first few cells where two value maps differ, as text; with
    `skip_errors`, error cells are not compared (python-calamine gives them
    as empty cells). `typed(key)`, when given, is the original's formula text
    at a cell: a formula whose text does not parse comes back as that text."""
    out = []
    for key in sorted(set(expected) | set(got)):
        if skip_errors and expected.get(key) is not None and expected[key][1] in ERRORS:
            continue
        if typed is not None and got.get(key) is not None and got[key] == ("s", typed(key)):
            continue
        if not same(expected.get(key), got.get(key)):
            out.append(f"{label} {key}: {expected.get(key)!r} != {got.get(key)!r}")
            if len(out) >= 3:
                break
    return out


def compare(original, again, kind, typed=None):
    """What differs; `typed(name)` gives the `typed` of differences for a
    sheet."""
    found = []
    if again["names"] != original["names"]:
        return [f"sheet names {again['names']} != {original['names']}"]
    if again["date_1904"] != original["date_1904"]:
        found.append(f"date system 1904 {again['date_1904']} != {original['date_1904']}")
    # XLS files written here hold no chartEx charts and no chart of a kind
    # BIFF8 does not draw, on a worksheet or a chart sheet, and not every
    # drawing (the save says so in a warning).
    if kind != "xls" and again["chartsheets"] != original["chartsheets"]:
        found.append(f"chartsheets {again['chartsheets']} != {original['chartsheets']}")
    for name, a, b in zip(original["names"], original["values"], again["values"]):
        found += differences(a, b, f"values of {name!r}", typed=typed(name) if typed else None)
    for name, a, b in zip(original["names"], original["objects"], again["objects"]):
        if kind == "xls":
            a, b = dict(a), dict(b)
            for key in ("drawings", "charts", "chartEx"):
                a.pop(key), b.pop(key)
        if a != b:
            found.append(f"objects of {name!r}: {b} != {a}")
    return found


def error_text(error):
    return f"{type(error).__name__}: {error}"


def audit(path, password, work):
    import tabvell
    report = {"open": None, "steps": {}}
    try:
        wb = tabvell.Workbook.open_with_password(str(path), password) if password else \
            tabvell.Workbook.open(str(path))
    except (OSError, ValueError) as e:
        report["open"] = error_text(e)
        return report
    original = workbook_view(wb)
    report["open"] = "ok"
    reopened = {}
    for kind in OUTPUTS:
        step = report["steps"][kind] = {"save": None, "diffs": []}
        target = pathlib.Path(work) / f"out.{kind}"
        try:
            wb.save(str(target))
        except Exception as e:  # noqa: BLE001 (the kind of the error is part of the finding)
            step["save"] = error_text(e)
            continue
        step["save"] = "ok"
        try:
            again = tabvell.Workbook.open(str(target))
        except Exception as e:  # noqa: BLE001
            step["reopen"] = error_text(e)
            continue
        reopened[kind] = again
        view = workbook_view(again)
        def typed(name):
            return lambda key: wb.get_sheet(name).get_formula_at(*key)
        step["diffs"] += compare(original, view, kind, typed)
        if kind != "xls":
            try:
                peer = calamine_values(target, original["names"], view["date_1904"])
                for name, a, b in zip(original["names"], original["values"], peer):
                    step["diffs"] += differences(a, b, f"calamine values of {name!r}", skip_errors=True)
            except Exception as e:  # noqa: BLE001
                step["diffs"].append("python-calamine cannot read it: " + error_text(e))
    if path.suffix.lower() in (".xlsx", ".xlsm"):
        charts = {}
        if "xlsx" in reopened:
            charts["xlsx->xlsx"] = workbook_view(reopened["xlsx"])["charts"]
        if "xlsb" in reopened:
            back = pathlib.Path(work) / "back.xlsx"
            try:
                reopened["xlsb"].save(str(back))
                charts["xlsx->xlsb->xlsx"] = workbook_view(tabvell.Workbook.open(str(back)))["charts"]
            except Exception as e:  # noqa: BLE001
                report["steps"]["xlsb"]["diffs"].append("xlsb -> xlsx: " + error_text(e))
        for route, got in charts.items():
            if got != original["charts"]:
                report["steps"]["xlsx"]["diffs"].append(f"charts per sheet {route}: {got} != {original['charts']}")
    return report


def run_child(path):
    """Audits one file in a child process; its report, or what ended it."""
    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))
    # A sanitizer reserves terabytes of address space for its shadow memory:
    # sanitized runs go uncapped, and are given longer.
    sanitized = any(k in os.environ for k in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
    with tempfile.TemporaryDirectory() as work:
        argv = [sys.executable, __file__, str(path), PASSWORDS.get(path.name, ""), work]
        try:
            done = subprocess.run(argv, capture_output=True, text=True, timeout=TIMEOUT * (10 if sanitized else 1),
                                  preexec_fn=None if sanitized else limit)
        except subprocess.TimeoutExpired:
            return {"ended": f"no answer after {TIMEOUT} s"}
    if done.returncode != 0:
        tail = (done.stderr or "").strip().splitlines()[-3:]
        return {"ended": f"exit status {done.returncode}: {' | '.join(tail)}"}
    return json.loads(done.stdout.strip().splitlines()[-1])


# ---------------------------------------------------------------------------
# The tests: the children run side by side once, each file is its own test.

try:
    import pytest
except ImportError:  # run as a script in the child
    pytest = None

if pytest is not None:
    FILES = corpus_files()

    @pytest.fixture(scope="module")
    def reports():
        pytest.importorskip("python_calamine")
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            return dict(zip(FILES, pool.map(run_child, FILES)))

    def case(path):
        if path.name in KNOWN_LOSSES:
            return pytest.param(path, marks=pytest.mark.xfail(strict=True, reason=KNOWN_LOSSES[path.name]))
        return path

    @pytest.mark.skipif(not FILES, reason=corpus_absent())
    @pytest.mark.parametrize("path", [case(p) for p in FILES], ids=lambda p: f"{p.parent.name}/{p.name}")
    def test_corpus_file_through_every_format(path, reports):
        report = reports[path]
        assert "ended" not in report, report.get("ended")
        if report["open"] != "ok":
            # A damaged file fails cleanly, with the reader's error.
            assert report["open"].split(":")[0] in ("WorkbookReadError", "OSError", "ValueError"), report["open"]
            return
        problems = []
        for kind, step in report["steps"].items():
            if step["save"] != "ok":
                problems.append(f"save as {kind}: {step['save']}")
                continue
            if "reopen" in step:
                problems.append(f"reopen {kind}: {step['reopen']}")
            problems += [f"{kind}: {d}" for d in step["diffs"]]
        assert not problems, "\n".join(problems)


if __name__ == "__main__":
    file, password, work = sys.argv[1], sys.argv[2], sys.argv[3]
    print(json.dumps(audit(pathlib.Path(file), password or None, work)))
