#!/usr/bin/env python3
"""A sweep of XLSX, XLSM and XLSB files through our reader and writers,
checked fact by fact against independent programs.

The files: every XLSX, XLSM and XLSB of the corpus (../shared/corpus, or
TABVELL_CORPUS_DIR; an encrypted one opened with its password and compared
with its decrypted counterpart), and the feature-rich workbooks that
openpyxl, xlsxwriter and LibreOffice wrote in tests/fixtures/ooxml_sweep.
Each file is loaded by us and saved as XLSX, XLSB and XLS, and then:

1. openpyxl: every fact openpyxl reads from the original (cells, formulas,
   cached values, rich text, cell looks and named styles, merges, rows and
   columns, views and panes, sheet states and properties, names, print
   areas and titles, autofilters, tables, validations, conditional formats,
   hyperlinks, page setup, headers and footers, page breaks, protection,
   document properties) it reads the same from the XLSX save: nothing lost,
   nothing added, nothing changed;
2. python-calamine reads the same values from the XLSX and XLSB saves as
   from the original, and pyxlsb the same from the XLSB save (an XLSB
   original: as from the original);
3. LibreOffice converts the original and each save to XLSX: every save
   opens, and openpyxl reads the same facts from the conversion of each
   XLSX and XLSB save as from the conversion of the original (for the XLS
   save: values, formulas, merges and names, what that format holds of
   any workbook);
4. each file is handled in a child process under a time and memory bound,
   so a crash, a hang or a runaway allocation is reported, never suffered.

Run:  PYTHONPATH=build/release/python python3 tests/python/interop/ooxml_corpus_sweep.py [-v] [FILE...]
It prints the differing facts of each file (lost, added, changed, with a
few examples per kind) and a summary with their counts; the exit status is
1 when anything differs. Without LibreOffice the third check is skipped.
"""
import collections
import concurrent.futures
import datetime
import json
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent)]  # the tests beside it and support.py
from openpyxl_resave_compare import fact_change, workbook_facts  # noqa: E402
from test_corpus_cross_format import comparable as cross_format_comparable  # noqa: E402
from support import corpus_dir, soffice  # noqa: E402

ROOT = HERE.parents[2]
CORPUS = corpus_dir()
FIXTURES = ROOT / "tests" / "fixtures" / "ooxml_sweep"
PASSWORDS = {"example_password.xlsx": ("Password1234_", "example.xlsx")}
SUFFIXES = (".xlsx", ".xlsm", ".xlsb")
SAVES = ("xlsx", "xlsb", "xls")
TIME_LIMIT = 300  # seconds per file, all checks
MEMORY_LIMIT = 3 << 30  # address space of a child, bytes
CACHE = Path(os.environ.get("TABVELL_SWEEP_CACHE") or Path(tempfile.gettempdir()) / "tabvell_ooxml_sweep")
# What an XLS save is held to: the facts any workbook keeps in that format.
XLS_FACTS = {"value", "formula", "cached value", "merge", "name"}
EXAMPLES = 4


# Checks that fail on a file through a fault of the peer, with the fault:
# reported as notes, not differences.
PEER_FAULTS = {
    ("issue_419.xlsb", "pyxlsb xlsb"): "pyxlsb reads the original's text cell as 0 (python-calamine and "
                                       "LibreOffice read \"Hello\")",
    ("richtext-after-plain.xlsx", "openpyxl xlsx"): "openpyxl reads a string item holding a plain text and then "
                                                    "runs as the plain text alone",
}


def inputs():
    out = []
    for folder in (CORPUS / "real", CORPUS / "encrypted"):
        if folder.is_dir():
            for p in sorted(folder.iterdir()):
                if p.suffix.lower() in SUFFIXES and p.is_file():
                    # A decrypted counterpart is the peers' view of the
                    # encrypted file, not an input of its own.
                    if any(p.name == plain for _, plain in PASSWORDS.values()):
                        continue
                    out.append(p)
    out += sorted(p for p in FIXTURES.glob("*") if p.suffix.lower() in SUFFIXES)
    return out


def plain_of(path):
    """The file the peers read for `path`: its decrypted counterpart when
    it is encrypted."""
    entry = PASSWORDS.get(path.name)
    return path.with_name(entry[1]) if entry else path


def label(path):
    return f"{path.parent.name}/{path.name}"


# --- the child: load and save with our library ------------------------------------------------

def save_all(path, out):
    """Loads `path` and saves it as each format in `out`; {format: error or
    None}, or {"open": error}."""
    from tabvell import Workbook
    entry = PASSWORDS.get(path.name)
    try:
        wb = Workbook.open_with_password(str(path), entry[0]) if entry else Workbook.open(str(path))
    except Exception as e:  # noqa: BLE001 - the kind of the error is the finding
        return {"open": f"{type(e).__name__}: {e}"}
    # What the value checks need to know of the workbook: its date system,
    # and the formula cells that hold no value (a formula record of an
    # XLSB file always holds one).
    result = {"date_1904": wb.settings.date_1904, "uncalculated": []}
    for i, name in enumerate(wb.sheet_names):
        sheet = wb.get_sheet(i)
        for f in sheet.formula_cells:
            if sheet.get_cell_at(f.row, f.col).to_python() is None:
                result["uncalculated"].append([name, f"{f.row},{f.col}"])
    for kind in SAVES:
        try:
            wb.save(str(out / f"saved.{kind}"))
            result[kind] = None
        except Exception as e:  # noqa: BLE001
            result[kind] = f"{type(e).__name__}: {e}"
    return result


# --- facts and values ------------------------------------------------------------------------

LOOKS = {"style", "named style", "column", "row", "rich text"}
# What a font that leaves them out takes from the workbook's default font.
FONT_DEFAULTS = (".name", ".sz", ".color", ".family", ".scheme", ".rFont")


def fact_diff(want, got, only=None):
    """{(category, kind): [examples]} of the facts lost, added and changed."""
    out = collections.defaultdict(list)
    styles = want.get(("", "book", "styles stated"), True)
    cell_styles = want.get(("", "book", "cell styles stated"), True)
    for key in sorted(set(want) | set(got), key=repr):
        sheet, category, name = key
        if only is not None and category not in only:
            continue
        if category == "book" and name.endswith("stated"):
            continue
        if (not styles and category in LOOKS) or (not cell_styles and category == "named style"):
            continue
        a, b = want.get(key), got.get(key)
        if same_fact(a, b):
            continue
        if a is not None and b is not None:
            change = fact_change(a, b)
            if category in LOOKS:
                # A font's character set "default" (1) says what none says.
                change = {k: v for k, v in change.items() if not (v[0] is None and k.endswith(FONT_DEFAULTS))
                          and not (k.endswith(".charset") and set(v) <= {None, 0.0, 1.0})}
                if not change:
                    continue
            out[(category, "changed")].append((sheet, name, change))
        else:
            out[(category, "lost" if b is None else "added")].append((sheet, name, a, b))
    return out


def same_fact(a, b):
    if isinstance(a, str) and isinstance(b, str) and a.startswith("=") and b.startswith("="):
        # A newer function is stored with its prefix ("_xlfn.LET"), its
        # parameter names with theirs: a file that leaves them out means
        # the same.
        return a.replace("_xlfn.", "").replace("_xlpm.", "") == b.replace("_xlfn.", "").replace("_xlpm.", "")
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b)) or math.isclose(a, b, rel_tol=1e-12)
    return a == b


ERROR_CODES = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
               0x2A: "#N/A", 0x2B: "#GETTING_DATA"}


def comparable(value, date_1904=False):
    """A cell value as two readers agree on it; a date before March 1900
    counts from the last day of 1899, as the 1900 date system does."""
    if isinstance(value, (datetime.datetime, datetime.date)) and not date_1904 and \
            (value.year, value.month) < (1900, 3) and value.year >= 1900:
        start = datetime.datetime(1899, 12, 31)
        if not isinstance(value, datetime.datetime):
            value = datetime.datetime(value.year, value.month, value.day)
        return ("n", (value - start) / datetime.timedelta(days=1))
    return cross_format_comparable(value, date_1904)


def calamine_values(path, date_1904=False):
    import python_calamine
    book = python_calamine.CalamineWorkbook.from_path(str(path))
    out = {}
    for meta in book.sheets_metadata:
        if meta.typ != python_calamine.SheetTypeEnum.WorkSheet:
            continue
        try:
            rows = book.get_sheet_by_name(meta.name).to_python(skip_empty_area=False)
        except Exception:  # noqa: BLE001 - a sheet calamine cannot read is no fact it sees
            continue
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                v = comparable(v, date_1904)
                if v is not None:
                    out[(meta.name, "value", f"{r},{c}")] = v
    return out


def pyxlsb_values(path):
    from pyxlsb import open_workbook
    out = {}
    with open_workbook(str(path)) as book:
        for name in book.sheets:
            with book.get_sheet(name) as sheet:
                for row in sheet.rows(sparse=True):
                    for cell in row:
                        # pyxlsb gives an error cell as its code in hex.
                        v = cell.v
                        if isinstance(v, str) and v.startswith("0x") and not cell.v[2:].strip("0123456789abcdef"):
                            v = ERROR_CODES.get(int(v, 16), v)
                        v = comparable(v)
                        if v is not None:
                            out[(name, "value", f"{cell.r},{cell.c}")] = v
    return out


def same_value(a, b):
    """Two readers' values of one cell: dates and times given to the
    microsecond; text as python-calamine gives it from an XLSX file, with
    the spaces around it taken off unless the file marks them as kept,
    which our saves do (openpyxl and LibreOffice hold the spaces to
    account)."""
    if a is not None and b is not None and a[0] == b[0] == "n":
        return abs(a[1] - b[1]) <= 1e-9 * max(1.0, abs(a[1]))
    if (a is None or a[0] == "s") and (b is None or b[0] == "s"):
        return (a[1].strip() if a else "") == (b[1].strip() if b else "")
    return a == b


def value_diff(want, got, uncalculated=(), errors_unseen=False):
    """The cells whose values differ; `uncalculated`: the (sheet, cell) of
    formulas that hold no value, which a format that must give them one
    gives 0; `errors_unseen`: `want` is python-calamine's, which gives no
    value for a formula's cached error."""
    out = collections.defaultdict(list)
    for key in sorted(set(want) | set(got), key=repr):
        a, b = want.get(key), got.get(key)
        if same_value(a, b) or (a is None and b == ("n", 0.0) and (key[0], key[2]) in uncalculated):
            continue
        if errors_unseen and a is None and b is not None and b[1] in ERROR_CODES.values():
            continue
        kind = "lost" if b is None else "added" if a is None else "changed"
        out[("value", kind)].append((key[0], key[2], a, b))
    return out


def array_members(path, anchors):
    """The other cells of the array formulas of `path` anchored at
    `anchors` ((sheet, "row,col") of formulas that hold no value): a format
    that stores a value in every cell of an array's range (XLSB) gives them
    the anchor's 0 too."""
    if not anchors or path.suffix.lower() == ".xlsb":
        return set()
    import openpyxl
    from openpyxl.utils.cell import coordinate_to_tuple, range_boundaries
    out = set()
    for ws in openpyxl.load_workbook(path).worksheets:
        for anchor, ref in ws.array_formulae.items():
            row, col = coordinate_to_tuple(anchor)
            if (ws.title, f"{row - 1},{col - 1}") not in anchors:
                continue
            c0, r0, c1, r1 = range_boundaries(ref)
            out.update((ws.title, f"{r - 1},{c - 1}") for r in range(r0, r1 + 1) for c in range(c0, c1 + 1))
    return out


def guarded(fn, *args):
    """fn(*args), or the error it raised as the finding's text."""
    try:
        return fn(*args), None
    except Exception as e:  # noqa: BLE001
        return None, f"{type(e).__name__}: {str(e)[:200]}"


def check_one(path, work, lo_dir):
    """All checks of one file; a JSON-ready report {check: {fact kind:
    [count, examples]}} with the errors found on the way."""
    report = {"checks": {}, "errors": [], "notes": []}

    def record(check, diff):
        fault = PEER_FAULTS.get((path.name, check))
        if diff and fault:
            report["notes"].append(f"{check} (peer's fault: {fault}): {sum(map(len, diff.values()))} differ")
            return
        if diff:
            report["checks"][check] = {f"{cat} {kind}": [len(v), [repr(x)[:300] for x in v[:EXAMPLES]]]
                                       for (cat, kind), v in diff.items()}

    saved = json.loads((work / "saved.json").read_text())
    if "open" in saved:
        report["errors"].append(f"open: {saved['open']}")
        return report
    for kind in SAVES:
        error = saved[kind]
        if error:
            report["errors"].append(f"save as {kind}: {error}")
    original = plain_of(path)
    uncalculated = {tuple(x) for x in saved["uncalculated"]}
    members, error = guarded(array_members, original, uncalculated)
    if error:
        report["notes"].append(f"openpyxl cannot list the original's array formulas: {error}")
    uncalculated |= members or set()
    is_xlsb = path.suffix.lower() == ".xlsb"

    # 1. openpyxl on the XLSX save.
    if not is_xlsb and saved["xlsx"] is None:
        want, error = guarded(workbook_facts, str(original))
        if error:
            report["notes"].append(f"openpyxl cannot read the original: {error}")
        else:
            got, error = guarded(workbook_facts, str(work / "saved.xlsx"))
            if error:
                report["errors"].append(f"openpyxl cannot read the XLSX save: {error}")
            else:
                record("openpyxl xlsx", fact_diff(want, got))

    # 2. python-calamine and pyxlsb on the values.
    date_1904 = saved["date_1904"]
    want, error = guarded(calamine_values, original, date_1904)
    if error:
        report["notes"].append(f"python-calamine cannot read the original: {error}")
    else:
        for kind in ("xlsx", "xlsb"):
            if saved[kind] is None:
                got, error = guarded(calamine_values, work / f"saved.{kind}", date_1904)
                if error:
                    report["errors"].append(f"python-calamine cannot read the {kind} save: {error}")
                else:
                    record(f"calamine {kind}", value_diff(want, got, uncalculated if kind == "xlsb" else ()))
    if saved["xlsb"] is None:
        base = want
        if is_xlsb:
            base, error = guarded(pyxlsb_values, original)
            if error:
                report["notes"].append(f"pyxlsb cannot read the original: {error}")
        if base is not None:
            got, error = guarded(pyxlsb_values, work / "saved.xlsb")
            if error:
                report["errors"].append(f"pyxlsb cannot read the XLSB save: {error}")
            else:
                record("pyxlsb xlsb", value_diff(base, got, uncalculated, errors_unseen=not is_xlsb))

    # 3. LibreOffice's conversions.
    if lo_dir is not None:
        base = lo_dir / "original.xlsx"
        if not base.exists():
            report["notes"].append("LibreOffice does not open the original")
        else:
            want, error = guarded(workbook_facts, str(base))
            if error:
                report["notes"].append(f"openpyxl cannot read LibreOffice's conversion of the original: {error}")
            for kind in SAVES:
                if saved[kind] is not None:
                    continue
                converted = lo_dir / f"saved_{kind}.xlsx"
                if not converted.exists():
                    report["errors"].append(f"LibreOffice does not open the {kind} save")
                    continue
                if want is None:
                    continue
                got, error = guarded(workbook_facts, str(converted))
                if error:
                    report["errors"].append(f"openpyxl cannot read LibreOffice's conversion of the {kind} save: "
                                            f"{error}")
                    continue
                record(f"LibreOffice {kind}", fact_diff(want, got, XLS_FACTS if kind == "xls" else None))
    return report


def child(path, work, lo_dir):
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    path, work = Path(path), Path(work)
    if lo_dir == "-":
        (work / "saved.json").write_text(json.dumps(save_all(path, work)))
        return
    start = time.monotonic()
    try:
        report = check_one(path, work, Path(lo_dir) if lo_dir else None)
    except Exception as e:  # noqa: BLE001 - a fault of ours or of a check: reported
        import traceback
        report = {"checks": {}, "errors": [f"exception: {type(e).__name__}: {e}"],
                  "notes": [traceback.format_exc(limit=4)]}
    report["seconds"] = time.monotonic() - start
    print(json.dumps(report))


def run_child(*args):
    argv = [sys.executable, __file__, "--child", *map(str, args)]
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=TIME_LIMIT,
                              env=dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1"))
    except subprocess.TimeoutExpired:
        return f"HANG (over {TIME_LIMIT} s)"
    if done.returncode != 0:
        return f"CRASH (status {done.returncode}) {done.stderr.strip()[-300:]}"
    return done.stdout


# --- LibreOffice ------------------------------------------------------------------------------

def lo_convert(jobs):
    """Converts each (source, target) pair to XLSX with one LibreOffice run
    per batch; a file LibreOffice cannot open leaves no target."""
    if not jobs:
        return
    staging = CACHE / "lo_staging"
    shutil.rmtree(staging, ignore_errors=True)
    (staging / "in").mkdir(parents=True)
    names = {}
    for i, (source, target) in enumerate(jobs):
        name = f"f{i}{source.suffix.lower()}"
        shutil.copy(source, staging / "in" / name)
        names[f"f{i}"] = target
    profile = (CACHE / "profile").as_uri()
    files = sorted((staging / "in").iterdir())
    for start in range(0, len(files), 20):
        batch = files[start:start + 20]
        try:
            subprocess.run([soffice(), "--headless", f"-env:UserInstallation={profile}", "--convert-to", "xlsx",
                            "--outdir", str(staging / "out"), *map(str, batch)], capture_output=True, timeout=900,
                           check=False)
        except subprocess.TimeoutExpired:
            pass
    for stem, target in names.items():
        out = staging / "out" / f"{stem}.xlsx"
        if out.exists():
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.move(out, target)
            without_empty_names(target)


def without_empty_names(path):
    """LibreOffice reads no XLSB name's definition and writes each as an
    empty name, which openpyxl cannot read (a print area or titles without
    a range): the empty names are taken out of its conversions, of the
    original as of the saves, so the rest of the workbook is compared."""
    import re
    import zipfile
    with zipfile.ZipFile(path) as z:
        parts = [(i, z.read(i)) for i in z.infolist()]
    changed = False
    for k, (info, data) in enumerate(parts):
        if info.filename == "xl/workbook.xml":
            text = data.decode("utf-8")
            stripped = re.sub(r"<definedName\b[^>]*>\s*</definedName>|<definedName\b[^>]*/>", "", text)
            if stripped != text:
                parts[k] = (info, stripped.encode("utf-8"))
                changed = True
    if changed:
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for info, data in parts:
                z.writestr(info, data)


# --- the run ----------------------------------------------------------------------------------

def main(argv):
    verbose = "-v" in argv
    chosen = [Path(a).resolve() for a in argv if a != "-v"]
    paths = chosen or inputs()
    if not paths:
        print("no inputs: nothing to sweep")
        return 0
    if soffice() is None:
        print("LibreOffice not installed: its conversions are not compared")
    shutil.rmtree(CACHE / "work", ignore_errors=True)
    works = {p: CACHE / "work" / f"{i:03d}" for i, p in enumerate(paths)}
    for w in works.values():
        w.mkdir(parents=True)
    crashed = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for p, out in zip(paths, pool.map(lambda p: run_child(p, works[p], "-"), paths)):
            if not (works[p] / "saved.json").exists():
                crashed[p] = out.strip() or "no report"
    lo_dirs = {}
    if soffice() is not None:
        jobs = []
        for p, w in works.items():
            if p in crashed:
                continue
            lo_dirs[p] = w / "lo"
            jobs.append((plain_of(p), w / "lo" / "original.xlsx"))
            for kind in SAVES:
                if (w / f"saved.{kind}").exists():
                    jobs.append((w / f"saved.{kind}", w / "lo" / f"saved_{kind}.xlsx"))
        lo_convert(jobs)
    reports = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        todo = [p for p in paths if p not in crashed]
        outs = pool.map(lambda p: run_child(p, works[p], lo_dirs.get(p, "")), todo)
        for p, out in zip(todo, outs):
            try:
                reports[p] = json.loads(out.strip().splitlines()[-1])
            except (ValueError, IndexError):
                crashed[p] = out.strip()[-300:] or "no report"

    totals = collections.Counter()
    failed = 0
    for p in paths:
        if p in crashed:
            print(f"{label(p)}: {crashed[p]}")
            totals["crashes"] += 1
            failed += 1
            continue
        r = reports[p]
        bad = bool(r["errors"] or r["checks"])
        failed += bad
        for e in r["errors"]:
            print(f"{label(p)}: ERROR {e}")
            totals["errors"] += 1
        for check, kinds in sorted(r["checks"].items()):
            for kind, (count, examples) in sorted(kinds.items()):
                print(f"{label(p)}: {check}: {count} {kind}: {'; '.join(examples)}")
                totals[f"{check}: {kind}"] += count
                totals["facts"] += count
        if verbose:
            for n in r["notes"]:
                print(f"{label(p)}: note: {n}")
            print(f"{label(p)}: {r.get('seconds', 0):.1f} s")
    print()
    for key, count in sorted(totals.items()):
        if key not in ("facts", "errors", "crashes"):
            print(f"  {count:6d}  {key}")
    print(f"{len(paths)} files, {failed} with differences: {totals['facts']} facts differ, "
          f"{totals['errors']} errors, {totals['crashes']} crashes or hangs")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child(*sys.argv[2:5])
    else:
        sys.exit(main(sys.argv[1:]))
