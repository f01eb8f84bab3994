"""Recalculating real workbooks against the values their authors saw.

Every workbook under a folder (XLS, XLSX, XLSM, XLSB) is opened, the value
the authoring program stored for each formula cell is remembered, the
workbook is recalculated, and each new value is compared with the stored
one: numbers within a relative tolerance of 1e-9, texts exactly, errors by
code, booleans exactly. Volatile formulas (NOW, RAND, OFFSET, INDIRECT ...)
move by themselves and are left out, together with every formula that reads
one of them, directly or through other cells or names.

Run as a script it prints the agreement per format, per file and per class
of difference:

    python3 tests/python/interop/corpus_recalc.py [FOLDER] [--examples N]

The corpus test imports `measure` from here.
"""
from __future__ import annotations

import argparse
import math
import re
import sys
import traceback
from collections import Counter, defaultdict
from dataclasses import dataclass, field
from pathlib import Path

from tabvell import Workbook

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from support import CORPUS  # noqa: E402

FORMATS = {".xls": "XLS", ".xlsx": "XLSX", ".xlsm": "XLSX", ".xlsb": "XLSB"}
VOLATILE = re.compile(
    r"(?<![A-Z0-9_.])(?:_xlfn\.)?(NOW|TODAY|RAND|RANDBETWEEN|RANDARRAY|OFFSET|INDIRECT|CELL|INFO)\s*\(",
    re.IGNORECASE)
FUNCTION = re.compile(r"(?<![A-Z0-9_.\]])((?:_xlfn\.|_xlws\.)?[A-Z][A-Z0-9.]*)\(", re.IGNORECASE)
EXTERNAL = re.compile(r"\[[^\]]*\][^\[\]]*!|\[\d+\]!")

# References in formula text, good enough to follow what a formula reads:
# an optional sheet ('It''s'! or Sheet1!), then a cell, an area, whole
# columns or whole rows.
_SHEET = r"(?:'((?:[^']|'')+)'|([A-Za-z_\u00a0-\uffff][\w.\u00a0-\uffff]*))!"
_CELL = r"\$?([A-Z]{1,3})\$?(\d{1,7})"
REFERENCE = re.compile(
    rf"(?<![\w.\]])(?:{_SHEET})?(?:{_CELL}(?::{_CELL})?|\$?([A-Z]{{1,3}}):\$?([A-Z]{{1,3}})|\$?(\d{{1,7}}):\$?(\d{{1,7}}))(?![\w(])")
STRING = re.compile(r'"(?:[^"]|"")*"')
WORD = re.compile(r"(?<![\w.\]!'])([A-Za-z_\\][\w.]*)(?![\w(!])")


def _col(letters: str) -> int:
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n - 1


@dataclass
class Area:
    sheet: str | None
    r0: int
    c0: int
    r1: int
    c1: int

    def holds(self, row: int, col: int) -> bool:
        return self.r0 <= row <= self.r1 and self.c0 <= col <= self.c1


def areas_of(text: str) -> list[Area]:
    """The areas a formula text names, strings left out."""
    text = STRING.sub('""', text)
    out = []
    for m in REFERENCE.finditer(text):
        sheet = (m.group(1) or "").replace("''", "'") or m.group(2)
        if m.group(3):
            r0, c0 = int(m.group(4)) - 1, _col(m.group(3))
            r1, c1 = (int(m.group(6)) - 1, _col(m.group(5))) if m.group(5) else (r0, c0)
        elif m.group(7):
            r0, r1, c0, c1 = 0, 1 << 20, _col(m.group(7)), _col(m.group(8))
        else:
            r0, r1, c0, c1 = int(m.group(9)) - 1, int(m.group(10)) - 1, 0, 1 << 14
        out.append(Area(sheet, min(r0, r1), min(c0, c1), max(r0, r1), max(c0, c1)))
    return out


def plain(v):
    """A cell value as a comparable (kind, value) pair; None for no value."""
    if v is None or v.is_empty:
        return None
    if v.is_error:
        return ("error", v.as_error())
    if v.is_number:
        return ("number", v.as_number())
    if v.is_boolean:
        return ("boolean", v.as_boolean())
    if v.is_text:
        return ("text", v.as_text())
    return ("other", str(v))


def agree(stored, computed) -> bool:
    if stored == computed:
        return True
    if stored is None or computed is None:
        # A stored empty text and a computed empty result show alike.
        other = computed if stored is None else stored
        return other == ("text", "")
    if stored[0] == computed[0] == "number":
        return math.isclose(stored[1], computed[1], rel_tol=1e-9, abs_tol=1e-12)
    return False


def difference_class(text: str, stored, computed) -> str:
    """The kinds on both sides (error texts in full) and the outermost
    function of the formula; formulas over other workbooks form a class of
    their own."""
    def kind(v):
        if v is None:
            return "empty"
        return v[1] if v[0] == "error" else v[0]
    called = FUNCTION.findall(text)
    head = called[0].upper() if called else "no function"
    if EXTERNAL.search(text):
        head = "external " + head
    return f"stored {kind(stored)}, computed {kind(computed)}, {head}"


@dataclass
class FileResult:
    path: Path
    kind: str
    compared: int = 0
    differing: list = field(default_factory=list)  # (class, where, text, stored, computed)
    failed: str | None = None
    raised: str | None = None  # the traceback when calculate() raised


def _volatile_cells(wb, formulas) -> set:
    """The formula cells that are volatile or read a volatile cell or name,
    as (sheet index, row, col), worked out to a fixed point."""
    names = {}
    try:
        for nr in wb.named_ranges:
            names[nr.name.upper()] = nr.refers_to or ""
    except Exception:  # noqa: BLE001 - a workbook without names API use
        pass
    sheet_index = {n.upper(): i for i, n in enumerate(wb.sheet_names)}
    volatile_names = {n for n, t in names.items() if VOLATILE.search(t)}
    volatile = {key for key, text in formulas.items() if VOLATILE.search(text)}
    reads = {}
    for (s, r, c), text in formulas.items():
        refs = [(sheet_index.get((a.sheet or "").upper(), s) if a.sheet else s, a) for a in areas_of(text)]
        words = {w.upper() for w in WORD.findall(STRING.sub('""', text))} & names.keys()
        reads[(s, r, c)] = (refs, words)
    name_areas = {n: [(sheet_index.get((a.sheet or "").upper(), -1), a) for a in areas_of(t)] for n, t in names.items()}
    name_words = {n: {w.upper() for w in WORD.findall(STRING.sub('""', t))} & names.keys() for n, t in names.items()}
    changed = True
    while changed:
        changed = False
        by_sheet = defaultdict(list)
        for s, r, c in volatile:
            by_sheet[s].append((r, c))

        def touches(refs):
            for s, a in refs:
                for r, c in by_sheet.get(s, ()):
                    if a.holds(r, c):
                        return True
            return False

        for n in names:
            if n not in volatile_names and (touches(name_areas[n]) or name_words[n] & volatile_names):
                volatile_names.add(n)
                changed = True
        for key, (refs, words) in reads.items():
            if key in volatile:
                continue
            if words & volatile_names or touches(refs):
                volatile.add(key)
                changed = True
    return volatile


def measure_file(path: Path) -> FileResult:
    result = FileResult(path, FORMATS[path.suffix.lower()])
    try:
        wb = Workbook.open(str(path))
    except (OSError, ValueError) as e:
        result.failed = str(e)
        return result
    formulas, stored = {}, {}
    for index in range(len(wb.sheet_names)):
        sheet = wb.get_sheet(index)
        for cell in sheet.formula_cells:
            key = (index, cell.row, cell.col)
            formulas[key] = cell.formula
            value = plain(sheet.get_calculated_value_at(cell.row, cell.col))
            if value is not None:
                stored[key] = value
    if not stored:
        return result
    volatile = _volatile_cells(wb, formulas)
    names = wb.sheet_names
    try:
        wb.calculate()
    except Exception as e:  # noqa: BLE001 - counted and reported, never fatal to the sweep
        # A calculation that raises is a fault of ours: every formula it
        # should have given counts as differing, and the test fails on it.
        result.failed = f"calculate raised {type(e).__name__}: {e}"
        result.raised = traceback.format_exc()
        for (index, row, col), value in stored.items():
            if (index, row, col) not in volatile:
                result.compared += 1
                where = f"{names[index]}!R{row + 1}C{col + 1}"
                result.differing.append(("calculate raised", where, formulas[(index, row, col)], value, None))
        return result
    for key, value in stored.items():
        if key in volatile:
            continue
        index, row, col = key
        computed = plain(wb.get_sheet(index).get_calculated_value_at(row, col))
        result.compared += 1
        if not agree(value, computed):
            text = formulas[key]
            where = f"{names[index]}!R{row + 1}C{col + 1}"
            result.differing.append((difference_class(text, value, computed), where, text, value, computed))
    return result


def corpus_files(folder: Path) -> list[Path]:
    if not folder.is_dir():
        return []
    return sorted(p for p in folder.rglob("*") if p.is_file() and p.suffix.lower() in FORMATS)


def measure(folder: Path) -> list[FileResult]:
    return [measure_file(p) for p in corpus_files(folder)]


def report(results: list[FileResult], examples: int = 1) -> str:
    lines = []
    per_format = defaultdict(lambda: [0, 0])
    classes = Counter()
    samples = defaultdict(list)
    for r in results:
        per_format[r.kind][0] += r.compared
        per_format[r.kind][1] += len(r.differing)
        for cls, where, text, value, computed in r.differing:
            classes[cls] += 1
            if len(samples[cls]) < examples:
                samples[cls].append(f"{r.path.name} {where} {text} stored {value} computed {computed}")
    total = sum(c for c, _ in per_format.values())
    wrong = sum(d for _, d in per_format.values())
    lines.append(f"{total} formulas compared, {wrong} differ: {rate(total, wrong):.2%} agree")
    for kind in sorted(per_format):
        c, d = per_format[kind]
        lines.append(f"  {kind:5s} {c:6d} compared, {d:5d} differ: {rate(c, d):.2%}")
    lines.append("per file:")
    for r in sorted(results, key=lambda r: -len(r.differing)):
        if r.differing or r.failed:
            note = f" ({r.failed})" if r.failed else ""
            lines.append(f"  {len(r.differing):5d} of {r.compared:6d}  {r.path.name}{note}")
    lines.append("per class:")
    for cls, n in classes.most_common():
        lines.append(f"  {n:5d}  {cls}")
        for s in samples[cls]:
            lines.append(f"           e.g. {s}")
    return "\n".join(lines)


def rate(compared: int, differing: int) -> float:
    return 1.0 if compared == 0 else 1 - differing / compared


def main(argv=None) -> int:
    default = CORPUS
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("folder", nargs="?", type=Path, default=default)
    ap.add_argument("--examples", type=int, default=1, help="examples shown per class")
    args = ap.parse_args(argv)
    print(report(measure(args.folder), args.examples))
    return 0


if __name__ == "__main__":
    sys.exit(main())
