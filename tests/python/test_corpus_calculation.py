"""Recalculating real files: every XLSX workbook of the corpus is opened,
calculated, and each formula's new value is compared with the value the
program that wrote the file cached for it. Formulas that call volatile
functions are left out (their values move by themselves). The test prints
the agreement rate and the classes of what differs, and holds the rate to
98%."""
import math
import os
import re
from collections import Counter
from pathlib import Path

import pytest

from tabvell import Workbook

CORPUS = Path(os.environ.get("TABVELL_CORPUS_DIR") or Path(__file__).resolve().parents[2] / ".." / "shared" / "corpus")
VOLATILE = re.compile(r"\b(NOW|TODAY|RAND|RANDBETWEEN|RANDARRAY|OFFSET|INDIRECT|CELL|INFO)\s*\(", re.IGNORECASE)
FUNCTION = re.compile(r"([A-Z][A-Z0-9.]*)\(")


def workbooks():
    if not CORPUS.is_dir():
        return []
    files = [p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() in (".xlsx", ".xlsm")]
    return sorted(files)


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


def agree(cached, computed):
    if cached == computed:
        return True
    if cached is None or computed is None:
        # A cached empty text and a computed empty result show alike.
        other = computed if cached is None else cached
        return other in (("text", ""),)
    if cached[0] == computed[0] == "number":
        a, b = cached[1], computed[1]
        return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)
    return False


def difference_class(text, cached, computed):
    """What kind of difference: the kinds on both sides (error texts in
    full) and the outermost function of the formula."""
    def kind(v):
        if v is None:
            return "empty"
        return v[1] if v[0] == "error" else v[0]
    called = FUNCTION.findall(text.upper())
    return f"cached {kind(cached)}, computed {kind(computed)}, {called[0] if called else 'no function'}"


@pytest.mark.skipif(not workbooks(), reason="corpus not present")
def test_corpus_formulas_recalculate_to_their_cached_values():
    compared = 0
    differing = Counter()
    examples = {}
    for path in workbooks():
        try:
            wb = Workbook.open(str(path))
        except (OSError, ValueError):
            continue  # files that fail to open are the corpus opening test's
        cells = []
        for index in range(len(wb.sheet_names)):
            sheet = wb.get_sheet(index)
            for cell in sheet.formula_cells:
                row, col, text = cell.row, cell.col, cell.formula
                if VOLATILE.search(text):
                    continue
                cached = plain(sheet.get_calculated_value_at(row, col))
                if cached is None:
                    continue  # nothing cached to compare with
                cells.append((index, row, col, text, cached))
        if not cells:
            continue
        wb.calculate()
        for index, row, col, text, cached in cells:
            computed = plain(wb.get_sheet(index).get_calculated_value_at(row, col))
            compared += 1
            if not agree(cached, computed):
                cls = difference_class(text, cached, computed)
                differing[cls] += 1
                examples.setdefault(cls, f"{path.name} {wb.sheet_names[index]}!R{row + 1}C{col + 1} "
                                         f"{text} cached {cached} computed {computed}")
    assert compared > 0
    rate = 1 - sum(differing.values()) / compared
    report = [f"{compared} formulas compared, {rate:.2%} agree"]
    for cls, n in differing.most_common():
        report.append(f"  {n:5d}  {cls}   e.g. {examples[cls]}")
    print("\n".join(report))
    assert rate >= 0.98, "\n".join(report)
