#!/usr/bin/env python3
"""A sweep of real XLS files through our reader and writer, checked against
independent programs.

The files: every XLS of the corpus (../shared/corpus, or TABVELL_CORPUS_DIR),
the encrypted ones opened with their passwords, and, when LibreOffice is
installed, the XLS files LibreOffice writes from the corpus's XLSX, XLSM and
XLSB files. For each file:

1. values: sheet names and every cell (numbers and dates, texts, booleans,
   errors, empty cells) equal to what xlrd and python-calamine read, and the
   merged areas equal to xlrd's;
2. formulas: the text of every formula equal to what LibreOffice shows (the
   file converted to XLSX by LibreOffice, formula texts read by openpyxl),
   but for the spelling differences listed in `same_formula`;
3. saved again as XLS: xlrd and our reader find the same values, formulas,
   number formats, fonts, fills, borders, merges, column widths, row heights
   (every stated one, with its custom mark), the formats of rows and
   columns formatted as a whole, the scroll position, names, hyperlinks
   and notes as in the original, and the records hold the same page setup, rules,
   validations, panes, drawing objects of each kind, OfficeArt shapes of
   each type (freeforms among them) and shapes and groups; each chart
   sheet the same page setup, zoom and data (the values its series
   showed);
4. saved as XLSX: openpyxl reads the same hyperlinks, notes, page setup,
   pictures, panes, row heights (with their custom marks, from the sheet
   parts) and formula texts (the members of shared formulas among them) as
   the original holds, the drawing parts hold its shapes and groups and
   each chart sheet's chart the points of its data; saved as XLSB: pyxlsb
   reads python-calamine's values of the original, and the row heights
   come back;
5. each file is handled in a child process under a time and memory bound, so
   a crash, a hang or a runaway allocation is reported, never suffered.

Run:  PYTHONPATH=build/release/python python3 tests/python/interop/xls_corpus_sweep.py [-v] [FILE...]
It prints one line per mismatch and a summary; the exit status is 1 when
anything differs. Without the corpus it says so and exits 0; without
LibreOffice (or with TABVELL_SWEEP_NO_LIBREOFFICE set) the LibreOffice
files and the formula check are skipped.
"""
import datetime
import json
import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

sys.path[:0] = [str(Path(__file__).resolve().parent), str(Path(__file__).resolve().parents[1])]  # the tests beside it and support.py
from test_xls_read import calamine_value, xlrd_cells  # noqa: E402
from test_xls_read import ours as ours_cells  # noqa: E402
import pytest  # noqa: E402
# Imported before the checks run: olefile's module set-up walks its own
# names, which fails once other modules are at work in the process (the
# record checks then read nothing, silently).
import olefile  # noqa: E402,F401
from support import LIBREOFFICE_ABSENT, corpus_dir, unavailable, soffice as support_soffice  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
CORPUS = corpus_dir()
PASSWORDS = {"rc4cryptoapi_password.xls": "Password1234_", "xor_password_123456789012345.xls": "123456789012345"}
TIME_LIMIT = 120  # seconds per file, all checks
MEMORY_LIMIT = 3 << 30  # address space of the child, bytes
CACHE = Path(os.environ.get("TABVELL_SWEEP_CACHE") or Path(tempfile.gettempdir()) / "tabvell_xls_sweep")


def soffice():
    # TABVELL_SWEEP_NO_LIBREOFFICE: a quicker sweep, as without LibreOffice.
    if os.environ.get("TABVELL_SWEEP_NO_LIBREOFFICE"):
        return None
    return support_soffice()


def require_soffice():
    """LibreOffice's program; skips the check (a test calling it, or the
    sweep's check of one file, which reports the skip) saying why, when it is
    not installed or the sweep was told to do without it."""
    if os.environ.get("TABVELL_SWEEP_NO_LIBREOFFICE"):
        unavailable("TABVELL_SWEEP_NO_LIBREOFFICE is set: the sweep does without LibreOffice")
    program = soffice()
    if program is None:
        unavailable(LIBREOFFICE_ABSENT)
    return program


def convert(path, fmt, outdir):
    """The file LibreOffice converts `path` to (cached), or None."""
    outdir.mkdir(parents=True, exist_ok=True)
    target = outdir / (path.stem + "." + fmt.split(":")[0])
    if target.exists() and target.stat().st_mtime >= path.stat().st_mtime:
        return target
    profile = (CACHE / "profile").as_uri()
    try:
        subprocess.run([soffice(), "--headless", f"-env:UserInstallation={profile}", "--convert-to", fmt,
                        "--outdir", str(outdir), str(path)], capture_output=True, timeout=180, check=False)
    except subprocess.TimeoutExpired:
        return None
    return target if target.exists() else None


# --- reading -------------------------------------------------------------------------------

def open_ours(path):
    from tabvell import Workbook
    password = PASSWORDS.get(path.name)
    return Workbook.open_with_password(str(path), password) if password else Workbook.open(str(path))


def plain_of(path):
    """The decrypted counterpart the peers read for an encrypted file."""
    if path.name in PASSWORDS:
        return path.with_name(path.stem + "_plain.xls")
    return path


def xlrd_book(path, formatting=True):
    import xlrd
    try:
        book = xlrd.open_workbook(str(path), formatting_info=formatting, logfile=open(os.devnull, "w"))
    except Exception:  # noqa: BLE001 - xlrd fails on damaged files in many ways
        if formatting:
            return xlrd_book(path, False)
        return None
    return book if book.biff_version == 80 else None


def same(a, b, tolerance=0.0):
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) and math.isnan(b):
            return True
        return a == b or (tolerance and math.isclose(a, b, abs_tol=tolerance))
    return type(a) is type(b) and a == b


def cell_differences(mine, theirs, tolerance=0.0, accept=None, limit=8):
    out = []
    for key in sorted(set(mine) | set(theirs)):
        a, b = mine.get(key), theirs.get(key)
        if same(a, b, tolerance) or (accept and accept(a, b)):
            continue
        out.append((key, a, b))
        if len(out) == limit:
            break
    return out


def a1(row, col):
    name = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        name = chr(65 + rest) + name
    return f"{name}{row + 1}"


# --- the checks ------------------------------------------------------------------------------

# Checks that fail on a file through a fault of the peer, with the fault:
# reported as notes, not mismatches.
PEER_FAULTS = {
    ("sheet_name_parsing.xls", "calamine values"):
        "python-calamine reads the file's UTF-16 texts as 8-bit characters (xlrd and LibreOffice read them)",
    ("sheet_name_parsing.xls", "XLSB pyxlsb value changed"):
        "python-calamine reads the file's UTF-16 texts as 8-bit characters (pyxlsb reads our XLSB's as xlrd "
        "reads the original's)",
}


# Checks that fail on a file through what the README says is not done yet.
KNOWN_GAPS = {}


class Report:
    def __init__(self, path):
        self.path = path
        self.mismatches = []
        self.notes = []
        self.skipped = []

    def bad(self, check, text):
        fault = PEER_FAULTS.get((self.path.name, check))
        if fault:
            self.notes.append(f"{check} (peer's fault: {fault}): {text[:200]}")
            return
        gap = KNOWN_GAPS.get((self.path.name, check))
        if gap:
            self.notes.append(f"{check} (not done yet: {gap}): {text[:200]}")
            return
        self.mismatches.append(f"{check}: {text}")


def check_values(report, wb, path):
    book = xlrd_book(plain_of(path))
    if book is None:
        report.notes.append("xlrd does not read it as BIFF8")
        return
    if wb.sheet_names != book.sheet_names():
        report.bad("xlrd sheet names", f"{wb.sheet_names} != {book.sheet_names()}")
        return
    for i, name in enumerate(book.sheet_names()):
        sheet = book.sheet_by_index(i)
        diff = cell_differences(ours_cells(wb.get_sheet(i)), xlrd_cells(sheet))
        if diff:
            report.bad("xlrd values", f"{name}: (cell, ours, xlrd) {[(a1(*k), a, b) for k, a, b in diff]}")
        if book.formatting_info:
            mine = sorted(m.range for m in wb.get_sheet(i).merged_regions)
            theirs = sorted(f"{a1(r0, c0)}:{a1(r1 - 1, c1 - 1)}" for r0, r1, c0, c1 in sheet.merged_cells)
            if mine != theirs:
                report.bad("xlrd merges", f"{name}: {mine} != {theirs}")

    try:
        import python_calamine as calamine
        cbook = calamine.CalamineWorkbook.from_path(str(plain_of(path)))
    except Exception as e:  # noqa: BLE001
        report.notes.append(f"python-calamine does not read it: {str(e)[:80]}")
        return
    worksheets = [m.name for m in cbook.sheets_metadata if m.typ == calamine.SheetTypeEnum.WorkSheet]
    if wb.sheet_names != worksheets:
        report.bad("calamine sheet names", f"{wb.sheet_names} != {worksheets}")
        return
    epoch = datetime.datetime(1904, 1, 1) if wb.settings.date_1904 else datetime.datetime(1899, 12, 30)
    for i, name in enumerate(worksheets):
        try:
            rows = cbook.get_sheet_by_name(name).to_python(skip_empty_area=False)
        except Exception as e:  # noqa: BLE001
            report.notes.append(f"python-calamine fails on sheet {name}: {str(e)[:80]}")
            continue
        theirs = {(r, c): calamine_value(v, epoch) for r, row in enumerate(rows) for c, v in enumerate(row)
                  if v != ""}
        # calamine shows errors as text, or nothing for a formula's cached error.
        diff = cell_differences(ours_cells(wb.get_sheet(i)), theirs, 1e-9,
                                lambda a, b: isinstance(a, str) and a.startswith("#") and (b is None or
                                                                                         isinstance(b, str)))
        if diff:
            report.bad("calamine values", f"{name}: (cell, ours, calamine) {[(a1(*k), a, b) for k, a, b in diff]}")


def lo_formulas(xlsx):
    """{sheet: {(row, col): formula text}} as openpyxl reads an XLSX
    (LibreOffice's, or ours: the members of a shared formula as openpyxl
    moves the anchor's text to them)."""
    import openpyxl
    from openpyxl.worksheet.formula import ArrayFormula
    book = openpyxl.load_workbook(str(xlsx), data_only=False)
    out = {}
    for ws in book.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if isinstance(v, ArrayFormula):
                    # Only the top-left cell of an array formula holds its text.
                    if v.ref.split(":")[0] == cell.coordinate:
                        cells[(cell.row - 1, cell.column - 1)] = "{" + v.text + "}"
                elif isinstance(v, str) and v.startswith("=") and cell.data_type == "f":
                    cells[(cell.row - 1, cell.column - 1)] = v
        out[ws.title] = cells
    return out


NUMBER = re.compile(r"(?<![A-Z$_.\d])(\d+\.\d+(?:E[+-]?\d+)?|\d+E[+-]?\d+|\d{16,})")
FULL_ROWS = re.compile(r"(?<![A-Z\d])A(\d+):IV(\d+)(?![\d(])")


def normal_formula(text):
    """A formula text with the spellings that differ between LibreOffice's
    XLSX and ours without a difference of meaning folded:
    - the "_xlfn." and "_xlws." prefixes of newer functions, "$" signs,
      letter case outside strings, and quotes around sheet names;
    - numbers to 15 significant digits (LibreOffice shows no more; we show
      the shortest text that reads back as the stored number);
    - an area over every column of the format (A1:IV2) written as the rows
      it spans (1:2);
    - the error constant #N/A written as NA(), the constants TRUE and FALSE
      as TRUE() and FALSE(), and the union operator "," as "~", as
      LibreOffice shows them."""
    out = []
    in_string = False
    for ch in text:
        if ch == '"':
            in_string = not in_string
            out.append(ch)
        elif in_string:
            out.append(ch)
        elif ch not in "$' ":
            out.append(ch.upper())
    folded = "".join(out).replace("_XLFN.", "").replace("_XLWS.", "").replace("#N/A", "NA()")
    folded = folded.replace("TRUE()", "TRUE").replace("FALSE()", "FALSE").replace("~", ",")
    folded = FULL_ROWS.sub(r"\1:\2", folded)
    return NUMBER.sub(lambda m: ("%.15g" % float(m.group(1))).upper(), folded)


LABEL = re.compile(r"'((?:[^']|'')*)'(?!!)")
REFERENCE = r"\$?[A-Z]{1,3}\$?\d+(?::\$?[A-Z]{1,3}\$?\d+)?"


def same_as_labels(ours, theirs):
    """A natural-language formula: LibreOffice shows each label between
    quotes ('Dec' Profit), we the cells it stands for ($M$2:$M$4 Profit)."""
    pieces = LABEL.split(theirs)
    if len(pieces) == 1:
        return False
    # split() puts each label's text at the odd places.
    pattern = "".join(re.escape(p) if i % 2 == 0 else REFERENCE for i, p in enumerate(pieces))
    return re.fullmatch(pattern, ours) is not None


def fold_books(text, targets=None):
    """A formula text with each other workbook named by its file name alone:
    our texts hold the book's path, LibreOffice's the number of an external
    link (`targets`: the links' paths, in order), each relative to a
    different place."""
    def name(m):
        book = m.group(1)
        if targets is not None and book.isdigit() and 0 < int(book) <= len(targets):
            book = urllib.parse.unquote(targets[int(book) - 1] or "")
        return "[" + re.split(r"[\\/]", book)[-1] + "]"
    return re.sub(r"\[([^\]]*)\]", name, text)


def lo_link_targets(xlsx):
    import openpyxl
    book = openpyxl.load_workbook(str(xlsx))
    return [link.file_link.Target if link.file_link is not None else None for link in book._external_links]


def check_formulas(report, wb, path):
    require_soffice()
    xlsx = convert(plain_of(path), "xlsx", CACHE / "lo_xlsx")
    if xlsx is None:
        report.notes.append("LibreOffice does not convert it to XLSX")
        return
    try:
        theirs = lo_formulas(xlsx)
        targets = lo_link_targets(xlsx)
    except Exception as e:  # noqa: BLE001
        report.notes.append(f"openpyxl does not read LibreOffice's XLSX: {str(e)[:80]}")
        return
    for i, name in enumerate(wb.sheet_names):
        sheet = wb.get_sheet(i)
        mine = {(f.row, f.col): f.formula for f in sheet.formula_cells}
        lo = theirs.get(name)
        if lo is None:
            continue
        diff = []
        for key in sorted(set(mine) | set(lo)):
            a, b = mine.get(key), lo.get(key)
            if a is not None and b is not None and \
                    (normal_formula(fold_books(a)) == normal_formula(fold_books(b, targets)) or same_as_labels(a, b)):
                continue
            # A formula LibreOffice turns into a value (an external
            # reference it could not keep) or one it cannot show.
            if a is not None and b is None and ("[" in a or "#REF" in a.upper()):
                continue
            # LibreOffice writes a cell holding an error value as an empty
            # formula.
            if a is None and b == "=":
                continue
            # ... and a cell holding a boolean as TRUE() or FALSE().
            if a is None and b in ("=TRUE()", "=FALSE()"):
                continue
            diff.append((a1(*key), a, b))
        if diff:
            report.bad("LibreOffice formulas", f"{name}: {len(diff)} differ, (cell, ours, LibreOffice) {diff[:6]}")


def xlrd_looks(book, sheet, r, c):
    """What xlrd finds of a cell's format: number format, font, fill and
    border, colours resolved through the palette."""
    return xf_looks(book, sheet.cell_xf_index(r, c))


def xf_looks(book, xf_index):
    """xlrd_looks of one XF."""
    xf = book.xf_list[xf_index]
    colour = book.colour_map.get

    def rgb(index):
        # The system colours 64 and 65 read as black and white.
        return {0x40: (0, 0, 0), 0x41: (255, 255, 255)}.get(index) or (colour(index) if index < 0x40 else None)

    font = book.font_list[xf.font_index]
    b = xf.border
    fill = xf.background
    return {
        "format": fold_general(book.format_map[xf.format_key].format_str),
        "font": (font.name, font.height, font.weight >= 700, bool(font.italic), font.underline_type,
                 bool(font.struck_out), font.escapement, rgb(font.colour_index), bool(font.outline),
                 bool(font.shadow)),
        "fill": (fill.fill_pattern, rgb(fill.pattern_colour_index) if fill.fill_pattern else None,
                 rgb(fill.background_colour_index) if fill.fill_pattern > 1 else None),
        "border": tuple((getattr(b, side + "_line_style"), rgb(getattr(b, side + "_colour_index"))
                         if getattr(b, side + "_line_style") else None)
                        for side in ("left", "right", "top", "bottom")),
        "align": (xf.alignment.hor_align, xf.alignment.vert_align, xf.alignment.text_wrapped,
                  xf.alignment.rotation, xf.alignment.indent_level),
        # Text typed with a leading apostrophe.
        "quote prefix": bool(xf.lotus_123_prefix),
    }


def fold_general(code):
    return "General" if code.lower() == "general" else code


def text(value):
    """xlrd gives an 8-bit file path as bytes."""
    return value.decode("latin-1") if isinstance(value, bytes) else value or ""


def xlrd_sheet_facts(book, sheet):
    facts = {
        "merges": sorted(sheet.merged_cells),
        # A network path is one path whether written as a string ("unc",
        # as Excel writes it) or as a file moniker (as LibreOffice does).
        "hyperlinks": sorted((h.frowx, h.fcolx, "local file" if h.type == "unc" else h.type,
                              text(h.url_or_path).rstrip("\0"), text(h.textmark).rstrip("\0"))
                             for h in sheet.hyperlink_list),
        "notes": sorted((k, n.text, n.author) for k, n in sheet.cell_note_map.items()),
        # Where the window is scrolled to.
        "scroll": (sheet.first_visible_rowx, sheet.first_visible_colx),
    }
    if book.formatting_info:
        # A hidden column's width is not shown.
        standard = sheet.standardwidth or (sheet.defcolwidth or 8) * 256
        facts["widths"] = {c: None if i.hidden else i.width for c, i in sheet.colinfo_map.items()
                           if i.hidden or i.width != standard}
        facts["heights"] = xlrd_row_heights(book, sheet)
    return facts


def xlrd_default_height(book, sheet):
    """The height, in twips, of a sheet's rows without one of their own.
    Without a default of its own a sheet shows its font's height: 12.75
    points for the Arial 10 of older files, 15 for our Calibri 11."""
    default = sheet.default_row_height
    if default is None:
        default = 300 if book.font_list and book.font_list[0].name == "Calibri" else 255
    return default


def xlrd_row_heights(book, sheet):
    """{row: (height in twips or None, set by hand, hidden)} of the rows
    whose ROW record says something: every stated height that differs from
    the default (set by hand or fitted to the row's contents alike: both
    are what the author saw), whether it was set by hand, and whether the
    row is hidden."""
    default = xlrd_default_height(book, sheet)
    out = {}
    for r, i in sheet.rowinfo_map.items():
        stated = i.height if i.height != default else None
        fact = (stated, bool(i.height_mismatch) and stated is not None, bool(i.hidden))
        if fact != (None, False, False):
            out[r] = fact
    return out


def xlrd_names(book):
    """(name, scope, hidden, value) of each NAME record. A broken reference
    that xlrd cannot evaluate (None) and the #REF! we write for it (23) are
    one value; so are a built-in name and one written as "_xlnm." text."""
    out = []
    for n in book.name_obj_list:
        try:
            value = repr(n.result.value) if n.result is not None else None
        except Exception:  # noqa: BLE001
            value = None
        name = n.name[6:] if n.name.startswith("_xlnm.") else n.name
        out.append((name, n.scope, bool(n.hidden), None if value in ("23", "None") else value))
    # A name written twice (LibreOffice writes some built-in names twice) is
    # one name.
    return sorted(set(out), key=repr)


def our_sheet_facts(wb, i):
    s = wb.get_sheet(i)
    facts = {
        "formulas": {(f.row, f.col): f.formula for f in s.formula_cells if "[" not in f.formula},
        "merges": sorted(m.range for m in s.merged_regions),
        "hyperlinks": sorted((e.address, e.hyperlink.target or "", e.hyperlink.location or "",
                              e.hyperlink.display or "") for e in s.hyperlinks),
        "notes": sorted(repr(c) for c in s.comments),
    }
    return facts


def check_row_and_column_styles(report, a, sa, b, sb):
    """The columns and rows the original formats as a whole (a cell format
    of their own: past the 16 built-in formats) show the same format, font,
    fill, border and alignment in the saved file, and so do their empty
    cells, whose look xlrd takes from them."""
    for what, infos, saved in (("column", sa.colinfo_map, sb.colinfo_map), ("row", sa.rowinfo_map, sb.rowinfo_map)):
        diff = []
        for k, info in sorted(infos.items()):
            if info.xf_index < 16 or (what == "row" and not info.has_default_xf_index):
                continue
            other = saved.get(k)
            got = None if other is None or other.xf_index < 0 else xf_looks(b, other.xf_index)
            if got != xf_looks(a, info.xf_index):
                diff.append((k, got, xf_looks(a, info.xf_index)))
        if diff:
            report.bad(f"resave xlrd {what} styles", f"{sa.name}: {len(diff)} differ, ({what}, saved, original) "
                                                     f"{diff[:3]}")


def check_resave(report, wb, path, workdir):
    target = workdir / "again.xls"
    try:
        wb.save(str(target))
    except Exception as e:  # noqa: BLE001
        report.bad("save", f"{type(e).__name__}: {e}")
        return
    import xlrd
    a = xlrd_book(plain_of(path))
    b = xlrd_book(target)
    if b is None:
        report.bad("save", "xlrd does not read the saved file")
        return
    if a is not None:
        if b.sheet_names() != a.sheet_names():
            report.bad("resave xlrd sheet names", f"{b.sheet_names()} != {a.sheet_names()}")
            return
        na, nb = xlrd_names(a), xlrd_names(b)
        if na != nb:
            report.bad("resave xlrd names", f"saved only {[n for n in nb if n not in na][:5]}, "
                                            f"original only {[n for n in na if n not in nb][:5]}")
        for sa, sb in zip(a.sheets(), b.sheets()):
            diff = cell_differences(xlrd_cells(sb), xlrd_cells(sa))
            if diff:
                report.bad("resave xlrd values", f"{sa.name}: (cell, saved, original) "
                                                 f"{[(a1(*k), x, y) for k, x, y in diff]}")
            if a.formatting_info and b.formatting_info:
                looks = []
                for r in range(min(sa.nrows, 65536)):
                    for c in range(sa.row_len(r)):
                        if sa.cell_type(r, c) == xlrd.XL_CELL_EMPTY:  # no record: no format of its own
                            continue
                        la, lb = xlrd_looks(a, sa, r, c), xlrd_looks(b, sb, r, c) if r < sb.nrows and \
                            c < sb.row_len(r) else None
                        if lb != la:
                            keys = [k for k in la if lb is None or la[k] != lb[k]]
                            looks.append((a1(r, c), {k: (lb and lb[k], la[k]) for k in keys}))
                            if len(looks) == 4:
                                break
                    if len(looks) == 4:
                        break
                if looks:
                    report.bad("resave xlrd styles", f"{sa.name}: (cell, {{what: (saved, original)}}) {looks}")
                check_row_and_column_styles(report, a, sa, b, sb)
            fa, fb = xlrd_sheet_facts(a, sa), xlrd_sheet_facts(b, sb)
            for key in fa:
                if key in fb and fa[key] != fb[key]:
                    if isinstance(fa[key], dict):
                        keys = sorted(set(fa[key]) | set(fb[key]))
                        shown = [(k, fb[key].get(k), fa[key].get(k)) for k in keys
                                 if fb[key].get(k) != fa[key].get(k)][:6]
                    else:
                        shown = (fb[key][:6], fa[key][:6])
                    report.bad(f"resave xlrd {key}", f"{sa.name}: (saved, original) {shown}")

    from tabvell import Workbook
    again = Workbook.open(str(target))
    if again.sheet_names != wb.sheet_names:
        report.bad("resave ours sheet names", f"{again.sheet_names} != {wb.sheet_names}")
        return
    for i, name in enumerate(wb.sheet_names):
        diff = cell_differences(ours_cells(again.get_sheet(i)), ours_cells(wb.get_sheet(i)))
        if diff:
            report.bad("resave ours values", f"{name}: (cell, saved, original) {[(a1(*k), x, y) for k, x, y in diff]}")
        fa, fb = our_sheet_facts(wb, i), our_sheet_facts(again, i)
        for key in fa:
            if fa[key] != fb[key]:
                if isinstance(fa[key], dict):
                    shown = [(a1(*k), fb[key].get(k), fa[key].get(k)) for k in sorted(set(fa[key]) | set(fb[key]))
                             if fb[key].get(k) != fa[key].get(k)][:6]
                else:
                    shown = (fb[key][:6], fa[key][:6])
                report.bad(f"resave ours {key}", f"{name}: (saved, original) {shown}")
    names_a = sorted((n.name, n.refers_to) for n in wb.named_ranges)
    names_b = sorted((n.name, n.refers_to) for n in again.named_ranges)
    if names_a != names_b:
        report.bad("resave ours names", f"saved only {[n for n in names_b if n not in names_a][:5]}, "
                                        f"original only {[n for n in names_a if n not in names_b][:5]}")


# --- what a load and save must keep, record by record ------------------------------------

WSBOOL, SETUP, HCENTER, VCENTER, CONDFMT, CF, DV, OBJ = 0x0081, 0x00A1, 0x0083, 0x0084, 0x01B0, 0x01B1, 0x01BE, 0x005D
MSODRAWING = 0x00EC
WINDOW2, PANE, SCL = 0x023E, 0x0041, 0x00A0
SIINDEX, NUMBER_RECORD, LABEL_RECORD, SHTPROPS = 0x1065, 0x0203, 0x0204, 0x1044
CONDFMT12, CF12 = 0x0879, 0x087A
AUTOFILTERINFO = 0x009D
MARGINS = {0x0026: 0.75, 0x0027: 0.75, 0x0028: 1.0, 0x0029: 1.0}  # what their absence means


def workbook_stream(path):
    import olefile
    with olefile.OleFileIO(str(path)) as ole:
        name = "Workbook" if ole.exists("Workbook") else "Book"
        return ole.openstream(name).read()


CHART_SHEET = 0x0020  # the substream type of a chart sheet


def sheet_records(path, substream=0x0010):
    """[(type, body)] of each worksheet substream (or each substream of the
    type given: 0x0020 for chart sheets), in stream order; the records of
    embedded charts and the bodies of CONTINUE records left out."""
    import struct
    data = workbook_stream(path)
    sheets, current, depth, pos = [], None, 0, 0
    while pos + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        pos += 4 + length
        if kind == 0x0809:
            depth += 1
            if depth == 1:
                current = [] if len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == substream else None
            continue
        if kind == 0x000A:
            depth -= 1
            if depth == 0 and current is not None:
                sheets.append(current)
                current = None
            continue
        if depth == 1 and current is not None:
            current.append((kind, body))
    return sheets


def u16(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def ref8(b, at):
    return (u16(b, at), u16(b, at + 2), u16(b, at + 4), u16(b, at + 6))


def officeart_shapes(drawing):
    """[(shape type, group, has client data)] of the OfficeArt shapes of a
    sheet's drawing (its MSODRAWING bodies joined) in stream order, the
    patriarch and deleted shapes left out."""
    out, pos = [], 0
    while pos + 8 <= len(drawing):
        head, kind, length = u16(drawing, pos), u16(drawing, pos + 2), u32(drawing, pos + 4)
        if head & 0x0F == 0x0F:
            pos += 8  # a container: its records follow
            continue
        if kind == 0xF00A and length >= 8:
            flags = u32(drawing, pos + 12)
            if not flags & 0x0C:  # the patriarch, a deleted shape
                out.append([head >> 4, bool(flags & 0x01), False])
        elif kind == 0xF011 and out:
            out[-1][2] = True
        pos += 8 + length
    return out


def officeart_shape_types(shapes):
    """{shape type: count} of a sheet's OfficeArt shapes: pictures, text
    boxes and notes, preset shapes and freeforms (0); groups and the frames
    of controls and charts (201), which the OBJ kinds count, left out."""
    out = {}
    for shape_type, group, _ in shapes:
        if not group and shape_type != 201:
            out[shape_type] = out.get(shape_type, 0) + 1
    return out


# The OBJ kinds of the drawing objects that an XLSX drawing part holds as
# shapes: lines, rectangles, ovals, arcs, text boxes, polygons and OfficeArt
# shapes.
SHAPE_OBJECTS = (1, 2, 3, 4, 6, 9, 30)
# The OfficeArt shape types of lines, rectangles, ovals and arcs stored in
# OBJ records of the form before BIFF8.
LEGACY_SHAPE_TYPES = {1: 20, 2: 1, 3: 3, 4: 19}


def drawing_shapes(shapes, object_kinds):
    """{"shapes": n, "groups": n}: the shapes an XLSX save must draw, each
    shape with client data paired with the OBJ record of its place."""
    kinds = iter(object_kinds)
    out = {"shapes": 0, "groups": 0}
    for shape_type, group, data in shapes:
        kind = next(kinds, None) if data else None
        if group:
            out["groups"] += 1
        elif kind in SHAPE_OBJECTS:
            out["shapes"] += 1
    return out


def record_facts(records):
    """What a sheet's page setup, rules, validations and objects say."""
    import struct
    # A sheet without its options word has a new sheet's.
    facts = {"sheet options": 0x04C1, "centred": (0, 0), "margins": dict(MARGINS), "setup": None,
             "conditional formats": [], "validations": [], "objects": {}}
    ranges, centred, filtered, drawing, object_kinds, window, pane = [], [0, 0], False, b"", [], 0, None
    legacy_shapes = []
    for kind, body in records:
        if kind == WSBOOL and len(body) >= 2:
            facts["sheet options"] = u16(body, 0)
        elif kind in (HCENTER, VCENTER) and len(body) >= 2:
            centred[kind - HCENTER] = u16(body, 0)
        elif kind in MARGINS and len(body) >= 8:
            facts["margins"][kind] = round(struct.unpack_from("<d", body)[0], 9)
        elif kind == SETUP and len(body) >= 12:
            flags = u16(body, 10)
            # fNoOrient: the orientation is kept, not whether it is set;
            # without printer fields (fNoPls) the orientation means nothing.
            setup = {"page start": u16(body, 4), "fit": (u16(body, 6), u16(body, 8)),
                     "flags": flags & ~(0x0042 if flags & 0x04 else 0x0040)}
            if len(body) >= 32:
                setup["header, footer"] = tuple(round(x, 9) for x in struct.unpack_from("<dd", body, 16))
            # Printer fields marked not set (fNoPls) are kept as they stand,
            # but for a scale out of its range and a paper code past a byte
            # (kept as 255), which such fields often hold: bytes left over.
            if not flags & 0x04:
                setup["paper, scale"] = (u16(body, 0), u16(body, 2))
            else:
                setup["paper"] = min(u16(body, 0), 255)
            if len(body) >= 16:
                setup["resolution"] = (u16(body, 12), u16(body, 14))
            if len(body) >= 34:
                setup["copies"] = u16(body, 32)
            facts["setup"] = setup
        elif kind == CONDFMT and len(body) >= 14:
            ranges = sorted(ref8(body, 14 + 8 * i) for i in range(u16(body, 12)) if 14 + 8 * i + 8 <= len(body))
        elif kind == CF and len(body) >= 6:
            # Type 0 is no condition: readers skip it.
            if body[0] != 0:
                facts["conditional formats"].append((tuple(ranges), body[0], body[1] if body[0] == 1 else 0))
        elif kind == CONDFMT12 and len(body) >= 26:
            # As CONDFMT after the 12-byte header of the later records.
            ranges = sorted(ref8(body, 26 + 8 * i) for i in range(u16(body, 24)) if 26 + 8 * i + 8 <= len(body))
        elif kind == CF12 and len(body) >= 14:
            # The later kinds: the rule type, told apart from CF's by 100.
            facts["conditional formats"].append((tuple(ranges), 100 + body[12], body[13] if body[12] == 1 else 0))
        elif kind == DV and len(body) >= 4:
            flags = u32(body, 0)
            at, texts = 4, []
            for _ in range(4):
                count, high = u16(body, at), body[at + 2] & 1
                raw = body[at + 3:at + 3 + count * (2 if high else 1)]
                text = raw.decode("utf-16-le" if high else "latin-1")
                texts.append("" if text == "\0" else text)
                at += 3 + len(raw)
            for _ in range(2):
                at += 4 + u16(body, at)
            cells = sorted(ref8(body, at + 2 + 8 * i) for i in range(u16(body, at)))
            # Type, error style, explicit list, blanks, drop-down, prompts;
            # the comparison for the kinds that compare.
            kept = flags & (0x0F | 0x70 | 0x80 | 0x100 | 0x200 | 0x40000 | 0x80000)
            if flags & 0x0F in (1, 2, 4, 5, 6):
                kept |= flags & 0x00F00000
            facts["validations"].append((kept, tuple(texts), tuple(cells)))
        elif kind == OBJ and len(body) >= 6 and u16(body, 0) == 0x15:
            # Each object's kind as the file says: line, rectangle, oval,
            # arc, text box and polygon (1 to 4, 6, 9) are kept as such.
            kind_of = u16(body, 4)
            facts["objects"][kind_of] = facts["objects"].get(kind_of, 0) + 1
            object_kinds.append(kind_of)
        elif kind == OBJ and not drawing and len(body) >= 34:
            # An OBJ of the form before BIFF8, before any drawing record:
            # the object places itself (its kind after the object count);
            # a save writes its line, rectangle, oval or arc as a shape of
            # that type.
            kind_of = u16(body, 4)
            facts["objects"][kind_of] = facts["objects"].get(kind_of, 0) + 1
            if kind_of in LEGACY_SHAPE_TYPES:
                legacy_shapes.append(LEGACY_SHAPE_TYPES[kind_of])
        elif kind == OBJ:
            object_kinds.append(None)
        elif kind == WINDOW2 and len(body) >= 2:
            window = u16(body, 0)
        elif kind == PANE and len(body) >= 10:
            pane = [u16(body, at) for at in range(0, 10, 2)]
        elif kind == MSODRAWING:
            drawing += body
        elif kind == AUTOFILTERINFO:
            filtered = True
    # The drop-down arrows of an autofilter are objects (combo boxes) that
    # programs make again from the filter.
    if filtered:
        facts["objects"].pop(20, None)
    shapes = officeart_shapes(drawing)
    facts["shape types"] = officeart_shape_types(shapes + [[t, False, True] for t in legacy_shapes])
    facts["drawing shapes"] = drawing_shapes(shapes, object_kinds)
    facts["drawing shapes"]["shapes"] += len(legacy_shapes)
    facts["centred"] = tuple(centred)
    facts["panes"] = pane_facts(window, pane)
    facts["conditional formats"].sort()
    facts["validations"].sort()
    return facts


def pane_facts(window, pane):
    """A window's panes: frozen or split, with the PANE record's split,
    the first row and column shown past it (never before a frozen split:
    some programs write zeros there) and the active pane; None without."""
    if pane is None or pane[:2] == [0, 0]:
        return None
    x, y, top, left, active = pane
    if window & 0x0008:
        # Frozen after a split (fFrozenNoSplit clear): unfreezing leaves
        # the split.
        state = "frozen" if window & 0x0100 else "frozenSplit"
        return (state, x, y, max(top, y), max(left, x), active)
    return ("split", x, y, top, left, active)


def chart_sheet_facts(records):
    """What a chart sheet's records say that a save must keep: its page
    setup, its window's zoom, whether its chart is sized to the window and
    the data it holds (the values its chart shows, by series kind, point
    and series)."""
    import struct
    facts = record_facts(records)
    out = {key: facts[key] for key in ("setup", "margins", "centred")}
    data, index, windowed, out["zoom"], out["fit"] = [], None, False, None, None
    for kind, body in records:
        if kind == SHTPROPS and len(body) >= 2 and out["fit"] is None:
            out["fit"] = bool(body[0] & 0x04)
        elif kind == WINDOW2:
            windowed = True
        elif kind == SCL and windowed and len(body) >= 4 and u16(body, 2):
            out["zoom"] = min(max(u16(body, 0) * 100 // u16(body, 2), 10), 400)
        elif kind == SIINDEX and len(body) >= 2:
            index = u16(body, 0)
        elif kind == NUMBER_RECORD and len(body) >= 14:
            data.append((index, u16(body, 0), u16(body, 2), struct.unpack_from("<d", body, 6)[0]))
        elif kind == LABEL_RECORD and len(body) >= 9:
            count, high = u16(body, 6), body[8] & 1
            raw = body[9:9 + count * (2 if high else 1)]
            data.append((index, u16(body, 0), u16(body, 2), raw.decode("utf-16-le" if high else "latin-1")))
    out["data"] = sorted(data, key=repr)
    return out


def olefile_properties(path):
    """The document properties olefile reads: every attribute of both
    summary streams."""
    import olefile
    with olefile.OleFileIO(str(path)) as ole:
        meta = ole.get_metadata()
        out = {k: getattr(meta, k) for k in meta.SUMMARY_ATTRIBS + meta.DOCSUM_ATTRIBS}
        for name in ("\x05SummaryInformation", "\x05DocumentSummaryInformation"):
            out[name] = ole.openstream(name).read() if ole.exists(name) else None
    return out


def olefile_core_properties(path):
    """The properties of the summary information that XLSX core properties
    hold, as olefile reads them, by openpyxl's names."""
    import olefile
    with olefile.OleFileIO(str(path)) as ole:
        meta = ole.get_metadata()
    page = (meta.codepage or 1252) & 0xFFFF
    codec = {65001: "utf-8", 1200: "utf-16-le"}.get(page, f"cp{page}")

    def text(value):
        # A text ends at its NUL (olefile keeps what a writer left after
        # it); an empty one says nothing.
        if isinstance(value, bytes):
            value = value.decode(codec, "replace")
        return value.split("\0")[0] or None if value is not None else None

    def moment(value):
        # A moment of zero (1601-01-01) is none; openpyxl reads
        # milliseconds.
        return None if value is None or value.year <= 1601 else value.replace(microsecond=value.microsecond // 1000 * 1000)
    return {"title": text(meta.title), "subject": text(meta.subject), "creator": text(meta.author),
            "keywords": text(meta.keywords), "description": text(meta.comments),
            "lastModifiedBy": text(meta.last_saved_by), "category": text(meta.category),
            "created": moment(meta.create_time), "modified": moment(meta.last_saved_time)}


def openpyxl_facts(xlsx):
    """What openpyxl reads of our XLSX: hyperlinks, notes, page setup,
    validations, conditional formats, pictures, panes and the scroll
    position of each sheet."""
    import openpyxl
    book = openpyxl.load_workbook(str(xlsx))
    out = {}
    for ws in book.worksheets:
        links = sorted((c.coordinate, c.hyperlink.target or "", c.hyperlink.location or "")
                       for row in ws.iter_rows() for c in row if c.hyperlink is not None)
        # openpyxl shows an empty author as the text "None".
        notes = sorted((c.coordinate, c.comment.text, "" if c.comment.author in (None, "None") else c.comment.author)
                       for row in ws.iter_rows() for c in row if c.comment is not None)
        margins = ws.page_margins
        setup = (bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
                 round(margins.left, 9), round(margins.right, 9), round(margins.top, 9), round(margins.bottom, 9))
        rules = sorted((str(cf.sqref), r.type, r.operator or "") for cf in ws.conditional_formatting for r in cf.rules)
        validations = sorted((v.type or "", v.formula1 or "", str(v.sqref)) for v in ws.data_validations.dataValidation)
        out[ws.title] = {"hyperlinks": links, "notes": notes, "page setup": setup, "conditional formats": rules,
                         "validations": validations, "pictures": len(ws._images)}
        pane = ws.sheet_view.pane
        out[ws.title]["scroll"] = ws.sheet_view.topLeftCell or "A1"
        out[ws.title]["panes"] = None if pane is None else (
            pane.state if (pane.state or "").startswith("frozen") else "split", int(pane.xSplit or 0),
            int(pane.ySplit or 0), pane.topLeftCell or "A1")
    rows = xlsx_row_attributes(xlsx)
    shapes = xlsx_drawing_shapes(xlsx)
    for title, facts in out.items():
        facts["row heights"] = rows.get(title, {})
        facts["drawing shapes"] = shapes.get(title, {"shapes": 0, "groups": 0})
    return out


def xlsx_parts(z, source, kind):
    """The paths of the parts a part's relationships of a kind lead to."""
    import posixpath
    from xml.etree import ElementTree
    folder, name = posixpath.split(source)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    if rels not in z.namelist():
        return []
    out = []
    for r in ElementTree.fromstring(z.read(rels)):
        if r.get("Type", "").endswith("/" + kind) and r.get("TargetMode") != "External":
            target = r.get("Target")
            out.append(target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target)))
    return out


def xlsx_sheet_parts(z):
    """{sheet name: part path} of the workbook's worksheets and chart
    sheets."""
    from xml.etree import ElementTree
    main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    rel = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
    book = ElementTree.fromstring(z.read("xl/workbook.xml"))
    rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    out = {}
    for sheet in book.iter(main + "sheet"):
        target = targets.get(sheet.get(rel + "id"), "")
        out[sheet.get("name")] = target.lstrip("/") if target.startswith("/") else "xl/" + target
    return out


def xlsx_drawing_shapes(xlsx):
    """{sheet: {"shapes": n, "groups": n}}: the shapes (connectors among
    them) and groups of each sheet's drawing part, form controls (which sit
    in markup-compatibility choices) left out."""
    import zipfile
    from xml.etree import ElementTree
    xdr = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
    mc = "{http://schemas.openxmlformats.org/markup-compatibility/2006}AlternateContent"
    out = {}

    def walk(element, counts):
        for child in element:
            if child.tag == mc:
                continue
            if child.tag in (xdr + "sp", xdr + "cxnSp"):
                counts["shapes"] += 1
            elif child.tag == xdr + "grpSp":
                counts["groups"] += 1
            walk(child, counts)

    with zipfile.ZipFile(str(xlsx)) as z:
        for name, part in xlsx_sheet_parts(z).items():
            counts = {"shapes": 0, "groups": 0}
            for drawing in xlsx_parts(z, part, "drawing"):
                if drawing in z.namelist():
                    walk(ElementTree.fromstring(z.read(drawing)), counts)
            out[name] = counts
    return out


def xlsx_chart_sheet_points(xlsx):
    """{chart sheet: the points of the data its chart holds (the cached
    values of its series)}."""
    import zipfile
    from xml.etree import ElementTree
    c = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
    out = {}
    with zipfile.ZipFile(str(xlsx)) as z:
        for name, part in xlsx_sheet_parts(z).items():
            if "/chartsheets/" not in "/" + part:
                continue
            points = 0
            for drawing in xlsx_parts(z, part, "drawing"):
                for chart in xlsx_parts(z, drawing, "chart"):
                    if chart not in z.namelist():
                        continue
                    root = ElementTree.fromstring(z.read(chart))
                    for cache in list(root.iter(c + "numCache")) + list(root.iter(c + "strCache")):
                        points += sum(1 for _ in cache.iter(c + "pt"))
            out[name] = points
    return out


def xlsx_row_attributes(xlsx):
    """{sheet: {row: (height in twips or None, set by hand, hidden)}} of
    each <row> that says something, read from the sheet parts themselves:
    openpyxl takes every height for one set by hand. A height at the
    sheet's default says nothing more, as in xlrd_row_heights."""
    import zipfile
    from xml.etree import ElementTree
    main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    rel = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
    out = {}
    with zipfile.ZipFile(str(xlsx)) as z:
        book = ElementTree.fromstring(z.read("xl/workbook.xml"))
        rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels}
        for sheet in book.iter(main + "sheet"):
            target = targets.get(sheet.get(rel + "id"), "")
            path = target.lstrip("/") if target.startswith("/") else "xl/" + target
            if path not in z.namelist():
                continue
            rows = {}
            default = None
            for _, row in ElementTree.iterparse(z.open(path)):
                if row.tag == main + "sheetFormatPr" and row.get("defaultRowHeight") is not None:
                    default = round(float(row.get("defaultRowHeight")) * 20)
                if row.tag != main + "row":
                    continue
                ht = row.get("ht")
                twips = round(float(ht) * 20) if ht is not None else None
                if twips == default:
                    twips = None
                fact = (twips, row.get("customHeight") in ("1", "true") and twips is not None,
                        row.get("hidden") in ("1", "true"))
                if fact != (None, False, False):
                    rows[int(row.get("r")) - 1] = fact
                row.clear()
            out[sheet.get("name")] = rows
    return out


def xlsx_expectation(wb, source, sheets):
    """The same facts as the XLS holds them: notes as xlrd reads them, fit
    to page, margins, rules and validations from its records, hyperlinks and
    pictures as our model holds them (the XLS save of which the other
    checks hold against xlrd)."""
    book = xlrd_book(source)
    out = {}
    for i, name in enumerate(wb.sheet_names):
        s = wb.get_sheet(i)
        facts = {"hyperlinks": sorted((e.address, e.hyperlink.target if not (e.hyperlink.target or "").startswith("#")
                                       else "", e.hyperlink.location or "") for e in s.hyperlinks),
                 # openpyxl drops a picture its imaging library cannot
                 # read, every PICT among them: those are not counted.
                 "pictures": sum(1 for d in s.drawings if d.kind == "image" and d.image.format != "pict")}
        if book is not None and i < book.nsheets:
            # An XLSX note's author is read without white space at its ends
            # (one of a single space is no author), and written so.
            facts["notes"] = sorted((a1(*k), n.text, n.author.strip())
                                    for k, n in book.sheet_by_index(i).cell_note_map.items())
            shown = book.sheet_by_index(i)
            facts["scroll"] = a1(shown.first_visible_rowx, shown.first_visible_colx)
        if i < len(sheets):
            records = sheets[i]
            m = records["margins"]
            margins = (m[0x0026], m[0x0027], m[0x0028], m[0x0029])
            header_footer = (records["setup"] or {}).get("header, footer", (0.5, 0.5))
            # Margins that are all the XLSX defaults (0.7, 0.75 and 0.3
            # inches) are not written; openpyxl then shows defaults of its own.
            if margins + tuple(header_footer) == (0.7, 0.7, 0.75, 0.75, 0.3, 0.3):
                margins = (0.75, 0.75, 1.0, 1.0)
            facts["page setup"] = (bool(records["sheet options"] & 0x0100),) + margins
            facts["conditional formats"] = len(records["conditional formats"])
            facts["validations"] = len(records["validations"])
            facts["drawing shapes"] = records["drawing shapes"]
            pane = records["panes"]
            if pane is not None and pane[0].startswith("frozen"):
                pane = (pane[0], pane[1], pane[2], a1(pane[3], pane[4]))
            elif pane is not None:
                pane = ("split", pane[1], pane[2], a1(pane[3], pane[4]))
            facts["panes"] = pane
        if book is not None and i < book.nsheets and book.formatting_info:
            # Every stated height, in the XLSX as in the XLS: its custom
            # mark only where the XLS set it by hand.
            facts["row heights"] = {r: f for r, f in xlrd_row_heights(book, book.sheet_by_index(i)).items()
                                    if r < 1048576}
        out[name] = facts
    return out


def check_formulas_xlsx(report, wb, xlsx):
    """openpyxl reads the formula of every cell of our XLSX as our model
    holds it: a shared formula's members as their own texts."""
    try:
        theirs = lo_formulas(xlsx)
        targets = lo_link_targets(xlsx)
    except Exception as e:  # noqa: BLE001
        report.bad("openpyxl opens our XLSX", f"{type(e).__name__}: {e}")
        return
    for i, name in enumerate(wb.sheet_names):
        seen = theirs.get(name, {})
        mine = {(f.row, f.col): f.formula for f in wb.get_sheet(i).formula_cells}
        # Another workbook is named by the number of its link in the XLSX.
        diff = [(a1(*k), mine.get(k), seen.get(k)) for k in sorted(set(mine) | set(seen))
                if normal_formula(fold_books(mine.get(k) or "")) !=
                normal_formula(fold_books(seen.get(k) or "", targets))]
        if diff:
            report.bad("XLSX formulas openpyxl", f"{name}: {len(diff)} differ, (cell, ours, openpyxl) {diff[:6]}")


def check_xlsb(report, wb, path, workdir):
    """A save as XLSB holds the values python-calamine reads from the XLS,
    as pyxlsb reads them, and every stated row height (read back by us:
    no peer reads an XLSB's rows)."""
    from ooxml_corpus_sweep import calamine_values, pyxlsb_values, value_diff
    from tabvell import Workbook
    xlsb = workdir / "fidelity.xlsb"
    try:
        wb.save(str(xlsb))
        theirs = pyxlsb_values(xlsb)
    except Exception as e:  # noqa: BLE001
        report.bad("XLSB save", f"{type(e).__name__}: {e}")
        return
    try:
        want = calamine_values(plain_of(path), wb.settings.date_1904)
    except Exception:  # noqa: BLE001 - the values check says what calamine cannot read
        want = None
    if want is not None:
        # calamine gives no value for a formula's cached error.
        for (what, kind), cells in value_diff(want, theirs, errors_unseen=True).items():
            if cells:
                report.bad(f"XLSB pyxlsb {what} {kind}", f"{len(cells)}: (sheet, cell, calamine, pyxlsb) {cells[:4]}")
    book = xlrd_book(plain_of(path))
    if book is None or not book.formatting_info:
        return
    again = Workbook.open(str(xlsb))
    for i in range(min(book.nsheets, len(again.sheet_names))):
        sheet = book.sheet_by_index(i)
        expected = {r: f[0] / 20 for r, f in xlrd_row_heights(book, sheet).items() if f[0] is not None}
        ours = again.get_sheet(i)
        seen = {r: ours.get_row_height(r) for r in expected}
        diff = [(r + 1, seen[r], expected[r]) for r in sorted(expected) if seen[r] != expected[r]]
        if diff:
            report.bad("XLSB row heights", f"{sheet.name}: {len(diff)} differ, (row, saved, original) {diff[:6]}")


def check_fidelity(report, wb, path, workdir):
    """A save as XLS keeps the page setup, rules, validations, objects and
    document properties record by record; a save as XLSX keeps hyperlinks,
    notes, margins and pictures as openpyxl reads them; the peers open both."""
    source = plain_of(path)
    xls, xlsx = workdir / "fidelity.xls", workdir / "fidelity.xlsx"
    try:
        wb.save(str(xls))
        wb.save(str(xlsx))
    except Exception as e:  # noqa: BLE001
        report.bad("fidelity save", f"{type(e).__name__}: {e}")
        return
    try:
        before, after = sheet_records(source), sheet_records(xls)
    except Exception as e:  # noqa: BLE001
        report.notes.append(f"records not read: {e}")
        before, after = [], []
    if before and len(before) == len(after):
        for name, a, b in zip(wb.sheet_names, before, after):
            fa, fb = record_facts(a), record_facts(b)
            # A sheet without SETUP has the printer's settings; what we write
            # for it says the same.
            if fa["setup"] is None:
                fb["setup"] = None
            for key in fa:
                if fa[key] != fb[key]:
                    report.bad(f"resave records {key}", f"{name}: saved {str(fb[key])[:300]}, original {str(fa[key])[:300]}")
    elif before:
        report.bad("resave records", f"{len(after)} worksheets saved, {len(before)} read")
    try:
        charts_before, charts_after = sheet_records(source, CHART_SHEET), sheet_records(xls, CHART_SHEET)
    except Exception:  # noqa: BLE001 - the worksheets' check says what cannot be read
        charts_before, charts_after = [], []
    if len(charts_before) != len(charts_after):
        report.bad("resave chart sheets", f"{len(charts_after)} saved, {len(charts_before)} read")
    for i, (a, b) in enumerate(zip(charts_before, charts_after)):
        fa, fb = chart_sheet_facts(a), chart_sheet_facts(b)
        if fa["setup"] is None:
            fb["setup"] = None
        for key in fa:
            if fa[key] != fb[key]:
                report.bad(f"resave chart sheet {key}", f"chart sheet {i + 1}: saved {str(fb[key])[:300]}, "
                                                        f"original {str(fa[key])[:300]}")
    if charts_before:
        try:
            points = sorted(xlsx_chart_sheet_points(xlsx).values())
        except Exception as e:  # noqa: BLE001
            points = None
            report.bad("XLSX chart sheets", f"{type(e).__name__}: {e}")
        want = sorted(len(chart_sheet_facts(r)["data"]) for r in charts_before)
        if points is not None and points != want:
            report.bad("XLSX chart sheet data", f"points of each chart sheet: saved {points}, original {want}")
    if path.name not in PASSWORDS:
        try:
            pa, pb = olefile_properties(source), olefile_properties(xls)
            diff = {k: (pb[k], pa[k]) for k in pa if pa[k] != pb[k]}
            if diff:
                report.bad("resave properties", f"(saved, original) {str(diff)[:400]}")
        except Exception as e:  # noqa: BLE001
            report.notes.append(f"olefile does not read the properties: {e}")
    # The peers open what we wrote.
    import xlrd
    try:
        xlrd.open_workbook(str(xls), logfile=open(os.devnull, "w"))
    except Exception as e:  # noqa: BLE001
        report.bad("xlrd opens our XLS", f"{type(e).__name__}: {e}")
    try:
        import python_calamine as calamine
        cbook = calamine.CalamineWorkbook.from_path(str(xls))
        for name in cbook.sheet_names:
            cbook.get_sheet_by_name(name).to_python()
    except ImportError:
        pass
    except Exception as e:  # noqa: BLE001
        report.bad("python-calamine opens our XLS", f"{type(e).__name__}: {e}")
    try:
        theirs = openpyxl_facts(xlsx)
    except Exception as e:  # noqa: BLE001
        report.bad("openpyxl opens our XLSX", f"{type(e).__name__}: {e}")
        return
    if path.name not in PASSWORDS:
        try:
            expected = olefile_core_properties(source)
        except Exception as e:  # noqa: BLE001
            expected = None
            report.notes.append(f"olefile does not read the properties: {e}")
        if expected is not None:
            import openpyxl
            # openpyxl fills what a package does not say (author "openpyxl",
            # the time of reading): only what the file says is compared.
            expected = {k: v for k, v in expected.items() if v is not None}
            props = openpyxl.load_workbook(str(xlsx)).properties
            seen = {k: getattr(props, k) for k in expected}
            seen = {k: v.replace(microsecond=v.microsecond // 1000 * 1000) if hasattr(v, "microsecond") else v
                    for k, v in seen.items()}
            if seen != expected:
                report.bad("XLSX properties", f"openpyxl {seen}, olefile {expected}")
    check_formulas_xlsx(report, wb, xlsx)
    mine = xlsx_expectation(wb, source, [record_facts(r) for r in before] if len(before) == len(wb.sheet_names) else [])
    for name, facts in mine.items():
        got = theirs.get(name)
        if got is None:
            continue
        for key, value in facts.items():
            seen = got[key]
            if key in ("conditional formats", "validations"):
                seen = len(seen)
            if seen != value:
                report.bad(f"XLSX {key}", f"{name}: openpyxl {str(seen)[:300]}, ours {str(value)[:300]}")
    if soffice() is not None and os.environ.get("TABVELL_SWEEP_LIBREOFFICE_OPENS"):
        for saved in (xls, xlsx):
            if convert(saved, "ods", workdir / ("lo_" + saved.suffix[1:])) is None:
                report.bad("LibreOffice opens our file", saved.name)


def check_one(path):
    """All checks of one file, in this process; a JSON-ready report."""
    report = Report(path)
    start = time.monotonic()
    try:
        wb = open_ours(path)
    except OSError as e:
        # A clean refusal: fine for damaged and older files, a fault for a
        # file a peer reads as BIFF8.
        if xlrd_book(plain_of(path)) is not None:
            report.bad("open", f"refused a file xlrd reads: {e}")
        else:
            report.notes.append(f"refused: {e}")
        return report, time.monotonic() - start
    check_values(report, wb, path)
    try:
        check_formulas(report, wb, path)
    except pytest.skip.Exception as e:
        report.skipped.append(f"formulas: {e.msg}")
    with tempfile.TemporaryDirectory() as tmp:
        check_resave(report, wb, path, Path(tmp))
        check_fidelity(report, wb, path, Path(tmp))
        check_xlsb(report, wb, path, Path(tmp))
    return report, time.monotonic() - start


def child(path):
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    try:
        report, seconds = check_one(Path(path))
        out = {"mismatches": report.mismatches, "notes": report.notes, "skipped": report.skipped, "seconds": seconds}
    except Exception as e:  # noqa: BLE001 - a fault of ours or of a check: reported
        import traceback
        out = {"mismatches": [f"exception: {type(e).__name__}: {e}"],
               "notes": [traceback.format_exc(limit=3)], "seconds": 0}
    print(json.dumps(out))


def files():
    out = []
    for p in sorted(CORPUS.rglob("*.xls")):
        out.append(p)
    if soffice() is not None:
        for p in sorted(list(CORPUS.rglob("*.xlsx")) + list(CORPUS.rglob("*.xlsm")) + list(CORPUS.rglob("*.xlsb"))):
            if "password" in p.name:
                continue
            # One folder per source type: a.xlsx and a.xlsb both become a.xls.
            converted = convert(p, "xls", CACHE / ("lo_xls_" + p.suffix[1:]))
            if converted is not None:
                out.append(converted)
    return out


def main(argv):
    verbose = "-v" in argv
    chosen = [Path(a) for a in argv if a != "-v"]
    if not chosen and not CORPUS.is_dir():
        print(f"corpus not found at {CORPUS}: nothing to sweep")
        return 0
    if soffice() is None:
        print("LibreOffice not installed: its XLS files and the formula check are skipped")
    paths = chosen or files()
    failures = 0
    skipped = {}  # reason -> files whose check was skipped for it
    for path in paths:
        try:
            run = subprocess.run([sys.executable, __file__, "--child", str(path)], capture_output=True, text=True,
                                 timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            print(f"{path.name}: HANG (over {TIME_LIMIT} s)")
            failures += 1
            continue
        if run.returncode != 0:
            print(f"{path.name}: CRASH (status {run.returncode}) {run.stderr.strip()[-300:]}")
            failures += 1
            continue
        result = json.loads(run.stdout.strip().splitlines()[-1])
        label = path.name
        if path.is_relative_to(CACHE):
            label += f" (LibreOffice from {path.parent.name[7:]})"
        for m in result["mismatches"]:
            print(f"{label}: {m}")
        if verbose:
            for n in result["notes"]:
                print(f"{label}: note: {n}")
            print(f"{label}: {result['seconds']:.2f} s")
        for reason in result.get("skipped", []):
            skipped.setdefault(reason, []).append(label)
        failures += bool(result["mismatches"])
    for reason, labels in skipped.items():
        print(f"skipped in {len(labels)} files: {reason}")
    print(f"{len(paths)} files, {failures} with mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child(sys.argv[2])
    else:
        sys.exit(main(sys.argv[1:]))
