"""Hostile and damaged input. Each hostile package (built in code, small on
disk) is opened in a child process, which must refuse or read it within
2 s of processor time (more on a slower machine) and 500 MB; what can be
read must come back as other readers see it.
Also: paths with a NUL, saves through links and onto read-only files,
leftovers of killed saves, and the words and exceptions of failures."""

import io
import json
import logging
import os
import pickle
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook, WorkbookReadError

import hostile_packages as hp
import hostile_xls as hx

MAX_SECONDS = 2.0
MAX_BYTES = 500 << 20

# The steps are timed in processor time, which other processes on a busy
# machine hardly change (wall time they stretch several times over). A
# slower machine takes longer at everything: each child first times a fixed
# piece of work (arithmetic, and objects made and let go), and where that
# takes longer than CALIBRATION_SECONDS (what it took where MAX_SECONDS was
# set) the child's steps may take as much longer. A blow-up on hostile
# input costs many times the bound either way.
CALIBRATION = r"""
import time as _time
def _calibration():
    best = None
    for _ in range(5):
        start = _time.process_time()
        total = 0
        for i in range(200_000):
            total += i * i % 7
        made = {i: (i, str(i)) for i in range(100_000)}
        spent = _time.process_time() - start
        del made
        best = spent if best is None else min(best, spent)
    return best
CALIBRATION = _calibration()
"""
CALIBRATION_SECONDS = 0.031


def seconds_allowed(calibration):
    """The processor seconds a step may take in a child whose calibration
    took `calibration` seconds."""
    return MAX_SECONDS * max(1.0, calibration / CALIBRATION_SECONDS)

# The child: opens the file, reports the outcome, the warnings and what the
# cells asked for hold, as JSON on its last line.
CHILD = r"""
import json, logging, sys, time
from tabvell import Workbook
warnings = []
class Keep(logging.Handler):
    def emit(self, record):
        warnings.append(record.getMessage()[:300])
root = logging.getLogger()
root.addHandler(Keep())
root.setLevel(logging.WARNING)
path, cells = sys.argv[1], json.loads(sys.argv[2])
start = time.process_time()
try:
    wb = Workbook.open(path)
    outcome = {"sheets": wb.sheet_names}
    if wb.sheet_names:
        sheet = wb.get_sheet(0)
        outcome["cells"] = {a: sheet.get_cell(a).to_python() for a in cells}
        outcome["width"] = sheet.get_column_width(0)
        outcome["width_last"] = sheet.get_column_width(16383)
        link = sheet.get_hyperlink("C1")
        outcome["link"] = link.target if link else None
        outcome["comments"] = [sheet.get_comment(a).text for a in cells if sheet.has_comment(a)]
        outcome["drawings"] = [d.kind for d in sheet.drawings]
except Exception as e:
    outcome = {"error": type(e).__name__, "text": str(e)[:400]}
outcome["seconds"] = time.process_time() - start
outcome["warnings"] = warnings[:50]
outcome["warning_count"] = len(warnings)
print(json.dumps(outcome))
"""


# Appended to every child: its own peak memory, on a line after its JSON,
# and its calibration. The rusage a parent sees would also count the pages
# of the parent the child was forked from, which grow with the tests run
# before.
OWN_PEAK = """
with open("/proc/self/status") as status:
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
print(CALIBRATION)
"""


def run_child(script, args, out_path, quiet=False):
    """Runs `script` in a child; returns the JSON of its last line and its
    peak memory. The JSON's "limit" is the processor seconds a step of the
    child may take."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with open(out_path, "w+") as out:
        proc = subprocess.Popen([sys.executable, "-c", CALIBRATION + script + OWN_PEAK, *map(str, args)], stdout=out,
                                stderr=subprocess.DEVNULL if quiet else None, env=env)
        returncode = proc.wait()
        out.seek(0)
        lines = out.read().splitlines()
    assert returncode == 0 and len(lines) >= 3, f"the child failed ({returncode})"
    outcome = json.loads(lines[-3])
    outcome["limit"] = seconds_allowed(float(lines[-1]))
    return outcome, int(lines[-2]) << 10


def open_bounded(path, cells=()):
    """Opens `path` in a child; returns its outcome and its peak memory."""
    return run_child(CHILD, [path, json.dumps(list(cells))], path.with_suffix(".out"), quiet=True)


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")

    def make(name, *args):
        path = folder / (f"{name}.xlsb" if "xlsb" in name else f"{name}.xlsx")
        if not path.exists():
            # Built in a process of its own: the children forked from this
            # one start from what it holds, and their peak memory counts it.
            env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
            subprocess.run([sys.executable, "-c", "import sys, hostile_packages as hp; open(sys.argv[1], 'wb')"
                            ".write(getattr(hp, sys.argv[2])(*map(int, sys.argv[3:])))", str(path), name,
                            *map(str, args)], check=True, env=env)
        return path
    return make


# name, cells asked for, what the outcome must show
CASES = [
    ("long_token", ["A1"], lambda o: o["cells"] == {"A1": "x"}),
    ("lying_bomb", [], lambda o: o["error"] == "WorkbookReadError" and "decompression bomb" in o["text"]),
    ("many_part_bomb", [], lambda o: o["error"] == "WorkbookReadError" and "decompression bomb" in o["text"]),
    ("many_columns", ["A1"], lambda o: o["cells"] == {"A1": 1.0} and o["width"] == o["width_last"]),
    ("rows_outside", ["A1", "B1", "A3", "A1048576"],
     lambda o: o["cells"] == {"A1": None, "B1": 2.0, "A3": 3.0, "A1048576": 7.0}),
    ("duplicate_entries", ["A1"], lambda o: o["cells"] == {"A1": "last"}),
    ("missing_sheet", ["A1"], lambda o: o["sheets"] == ["Kept"] and o["cells"] == {"A1": 1.0}),
    ("not_utf8", ["A1", "B1"], lambda o: o["cells"] == {"A1": "caf\ufffd au lait", "B1": "na\ufffdve \ufffd"} and
     o["link"] == "https://example.com/caf\ufffd"),
    ("damaged_secondary_parts", ["A1", "B2"], lambda o: o["cells"]["A1"] == 7.0 and o["comments"] == ["kept"] and
     o["drawings"] == ["shape", "raw", "comment", "form_control"]),
    ("damaged_xlsb_parts", ["A1", "B2"], lambda o: o["cells"]["A1"] == 7.0 and o["comments"] == ["kept"] and
     o["drawings"] == ["shape", "raw", "comment"]),
    # Twenty data tables of a million cells each that the part does not
    # give: the workbook's budget fills one, the others keep their formula
    # in the cells given, each said once.
    ("data_tables", ["A1"], lambda o: o["sheets"] == [f"S{i + 1}" for i in range(20)] and
     o["cells"] == {"A1": 0.0} and o["warning_count"] == 19 and
     all(w.startswith("Data table A2:P65537 of A2: ") for w in o["warnings"])),
    # 400,000 note boxes behind 10 notes: only the boxes of notes are kept.
    ("note_boxes", [f"B{r + 1}" for r in range(10)], lambda o: o["comments"] == [f"note {r}" for r in range(10)] and
     o["drawings"] == ["comment"] * 10 and o["warning_count"] == 0),
    # A valid sheet of three million blank cells, 140 to 1: its records
    # make cells, so it is read, never taken for a decompression bomb.
    ("xlsb_blank_cells", ["A1", "ALL3000"], lambda o: o["cells"] == {"A1": None, "ALL3000": None} and
     o["warning_count"] == 0),
    # A link part whose 2,000,000 names without text inflate over 500 times:
    # refused as a part read whole long before its names cost much, and
    # said once, naming the part.
    ("xlsb_link_names", ["A1"], lambda o: o["cells"] == {"A1": 1.0} and o["warning_count"] == 1 and
     o["warnings"][0].startswith("external link part xl/externalLinks/externalLink1.bin cannot be read past its "
                                 "damage (") and "decompression bomb" in o["warnings"][0]),
    # A link part read whole, whose one record names 2,000,000 sheets, and
    # parts that cache millions of cells or open a sheet's cache millions of
    # times: each is refused as its records make the model, said once,
    # naming it, and the sheet after it is read.
    *[(name, ["A1"], lambda o: o["cells"] == {"A1": 1.0} and o["warning_count"] == 1 and
       o["warnings"][0].startswith("external link part xl/externalLinks/externalLink1.bin cannot be read past its "
                                   "damage (") and "decompression bomb" in o["warnings"][0])
      for name in ("xlsb_link_sheets", "xlsb_link_cells", "xlsb_link_tables")],
    # Three million row headers, each stating a height, some hidden or
    # outlined: two thirds of them past the grid's last row; in decreasing
    # order over the grid three times; two million at random rows.
    *[(name, ["A1"], lambda o: o["sheets"] == ["Rows"] and o["warning_count"] == 0)
      for name in ("xlsb_row_headers", "xlsb_rows_down", "xlsb_rows_random")],
    # Twelve link parts of some 700 to 1 each: every one is passed over,
    # said naming it, and the sheet after them is read.
    ("xlsb_link_bomb", ["A1"], lambda o: o["cells"] == {"A1": 1.0} and o["warning_count"] == 12 and
     [w[:w.index(" cannot")] for w in o["warnings"]] ==
     [f"external link part xl/externalLinks/externalLink{i + 1}.bin" for i in range(12)] and
     all("decompression bomb" in w for w in o["warnings"])),
    # Control properties outside the package are passed over, each said;
    # the controls come from their VML shapes.
    ("external_control_properties", ["A1"], lambda o: o["cells"] == {"A1": 7.0} and
     o["drawings"] == ["form_control"] * 2 and
     sorted(w for w in o["warnings"] if "leads outside the package" in w) == [
         f"control properties relationship rId{i} of sheet 'Sheet1' leads outside the package "
         f"(https://example.com/ctrlProp{i - 1}.xml); skipped" for i in (2, 3)]),
    # A million note boxes behind 10 notes, read as the part streams.
    ("many_note_boxes", [f"B{r + 1}" for r in range(10)], lambda o: o["comments"] == [f"note {r}" for r in range(10)]
     and o["drawings"] == ["comment"] * 10 and o["warning_count"] == 0),
    # 600 distinct texts of 32,762 characters: 20 MB of real text (40 MB as
    # UTF-16) that compresses some 700 to 1, as shared and inline strings,
    # made here and by xlsxwriter. The text a part makes is its bytes' work,
    # never a bomb.
    *[(name, ["A1", "A600"], lambda o: o["cells"] == {"A1": hp.long_text(0), "A600": hp.long_text(599)} and
       o["warning_count"] == 0)
      for name in ("long_texts", "inline_long_texts", "xlsb_long_texts", "xlsxwriter_long_texts",
                   "xlsxwriter_inline_long_texts")],
    # One shared string of a letter repeated 300 million times (100 million
    # UTF-16 units in XLSB): longer than any cell's text, so a bomb.
    *[(name, [], lambda o: o["error"] == "WorkbookReadError" and "decompression bomb" in o["text"])
      for name in ("long_run_bomb", "xlsb_long_run_bomb")],
]


def check_bounded(path, cells, check):
    outcome, peak = open_bounded(path, cells)
    assert check(outcome), outcome
    if outcome["seconds"] >= outcome["limit"]:
        # A busy machine can stretch one open past the bound; a package that
        # truly costs that much costs it again.
        outcome, peak = open_bounded(path, cells)
    assert outcome["seconds"] < outcome["limit"], outcome
    assert peak < MAX_BYTES, (peak, outcome)


@pytest.mark.parametrize("name,cells,check", CASES, ids=[c[0] for c in CASES])
def test_hostile_packages_are_read_or_refused_in_bounds(hostile, name, cells, check):
    path = hostile(name)
    assert path.stat().st_size < 16 << 20
    check_bounded(path, cells, check)


# XLS picture stores whose metafiles claim, or truly inflate to, 256 MB
# each: eight real bombs in 2 MB, and 300 claims held by four bytes each.
XLS_CASES = [
    ("metafile_bombs", lambda o: o["sheets"] == ["Sheet1"] and o["warnings"] == [
        "picture store: 8 metafile pictures left out, inflating past 100 times the compressed size or past the "
        "workbook's budget of 256 MiB of metafiles"]),
    ("lying_metafiles", lambda o: o["sheets"] == ["Sheet1"] and o["warning_count"] == 0),
    # The data tables of twenty sheets draw on one budget (the XLSX form
    # above).
    ("data_tables", lambda o: len(o["sheets"]) == 20 and o["warning_count"] == 19),
    # 20,000 links each climbing 65,535 folders climb no more than fit in a
    # path.
    ("up_level_links", lambda o: o["link"] == "../" * 86 + "x.xls" and o["warning_count"] == 0),
]


@pytest.mark.parametrize("name,check", XLS_CASES, ids=[c[0] for c in XLS_CASES])
def test_hostile_xls_picture_stores_are_read_in_bounds(tmp_path, name, check):
    path = tmp_path / f"{name}.xls"
    path.write_bytes(getattr(hx, name)())
    assert path.stat().st_size < 3 << 20
    check_bounded(path, [], check)
    if name == "up_level_links":
        # What opens saves, in every format.
        wb = Workbook.open(str(path))
        for ext in ("xlsx", "xlsb", "xls"):
            wb.save(str(tmp_path / f"saved.{ext}"))
            assert Workbook.open(str(tmp_path / f"saved.{ext}")).get_sheet(0).get_hyperlink("C1").target == \
                "../" * 86 + "x.xls", ext


def not_read(count, what, names, reason):
    """The warning for entries of a compound file that could not be read:
    `count` of them, the first names given."""
    if count == 1:
        return f"{what} ({reason}) could not be read: the workbook does not hold it, and no save writes it"
    listed = ", ".join(f"'{n}'" for n in names[:10]) + (f" and {count - 10} more" if count > 10 else "")
    return (f"{count} of {what} ({listed}) could not be read ({reason}): the workbook does not hold them, and no "
            "save writes them")


SHARED = "sectors shared with stream '{}'"
STREAMS = [f"S{i:05d}" for i in range(1, 11)]
# Compound files whose directories name one 2 MB chain thousands of times
# (250 times in 2 MB, 20,000 times in 4.6 MB), or nest 20,000 storages:
# beside the root, in the VBA project's storage or in embedded documents'.
# Each sector and each entry of the file is kept once at most (each kept
# stream or storage as read, the rest named in one warning), and the cell
# reads. (builder, arguments, what the XLS save holds beside the workbook,
# the warning)
STORAGE_CASES = [
    ("shared_chain", (20000,), ["S00000"],
     not_read(19999, "the file's streams and storages", STREAMS, SHARED.format("S00000"))),
    ("shared_chain", (250,), ["S00000"],
     not_read(249, "the file's streams and storages", STREAMS, SHARED.format("S00000"))),
    ("shared_chain", (20000, 2, "vba"), [],
     not_read(1, "the workbook's VBA project", [], SHARED.format("S00000"))),
    ("shared_chain", (20000, 2, "embedded"), [],
     not_read(1, "the embedded document 'MBD00000001'", [], SHARED.format("S00000"))),
    ("shared_chain", (250, 2, "documents"), [],
     not_read(249, "the embedded documents", [f"MBD{i:08X}" for i in range(1, 11)], SHARED.format("Package"))),
    ("nested_storages", (20000,), [],
     not_read(1, "the file's storage 'A'", [], "storages nested too deep: 154 levels")),
    ("nested_storages", (20000, "vba"), [],
     not_read(1, "the workbook's VBA project", [], "storages nested too deep: 154 levels")),
]


@pytest.mark.parametrize("name,args,kept,warning", STORAGE_CASES,
                         ids=[f"{c[0]}-{'-'.join(map(str, c[1]))}" for c in STORAGE_CASES])
def test_compound_files_keep_each_sector_and_entry_once(tmp_path, name, args, kept, warning):
    path = tmp_path / f"{name}.xls"
    path.write_bytes(getattr(hx, name)(*args))
    assert path.stat().st_size < 5 << 20
    check_bounded(path, ["A1"], lambda o: o["cells"] == {"A1": 7.0} and o["warnings"] == [warning[:300]])
    # What opens saves in every format, in bounds, and opens again.
    outcome, peak = run_child(SAVED_CHILD, [path, "A1"], tmp_path / "out")
    if max(outcome["steps"].values()) >= outcome["limit"]:
        outcome, peak = run_child(SAVED_CHILD, [path, "A1"], tmp_path / "out")
    assert max(outcome["steps"].values()) < outcome["limit"], outcome
    assert peak < MAX_BYTES, (peak, outcome["steps"])
    assert outcome["read"] == {"xlsx": 7.0, "xlsb": 7.0, "xls": 7.0}
    import olefile
    saved = olefile.OleFileIO(f"{path}.xls")
    assert sorted("/".join(e) for e in saved.listdir()) == sorted(kept + ["Workbook"])
    for stream in kept:
        assert saved.openstream(stream).read() == bytes(range(256)) * (2 << 12)


# The child: opens the workbook, saves it in each format and opens each
# save, timing every step; reports what the table's corners read as.
SAVING_CHILD = r"""
import json, sys, time
from tabvell import Workbook
path, corners = sys.argv[1], json.loads(sys.argv[2])
steps, read = {}, {}
start = time.process_time()
wb = Workbook.open(path)
steps["open"] = time.process_time() - start
for ext in ("xlsx", "xlsb", "xls"):
    start = time.process_time()
    wb.save(path + "." + ext)
    steps["save " + ext] = time.process_time() - start
    start = time.process_time()
    sheet = Workbook.open(path + "." + ext).get_sheet(0)
    steps["open " + ext] = time.process_time() - start
    read[ext] = [sheet.get_formula_at(r, c) for r, c in corners]
print(json.dumps({"steps": steps, "read": read}))
"""


# Hostile packages that open: each saves in every format within the bounds,
# and what was saved opens again with what was read.
SAVED_CASES = [
    ("external_control_properties", "A1", 7.0),
    ("xlsb_link_bomb", "A1", 1.0),
    ("xlsb_link_sheets", "A1", 1.0),
    ("xlsb_link_cells", "A1", 1.0),
    ("xlsb_link_tables", "A1", 1.0),
    ("xlsb_row_headers", "A1", None),
    ("xlsb_rows_down", "A1", None),
    ("xlsb_rows_random", "A1", None),
    ("many_note_boxes", "B1", None),
    # 12,000 cells of one shared string of a million characters: the save
    # costs the cells plus the one text. (XLS holds no text that long: its
    # save holds the text cut to the 32,767 characters a cell shows.)
    ("shared_long_text", "A12000", "x" * (1 << 20)),
    # 600 distinct texts of 32,762 characters, compressing some 700 to 1:
    # every save of them opens again.
    *[(name, "A600", hp.long_text(599)) for name in ("long_texts", "inline_long_texts", "xlsb_long_texts",
                                                      "xlsxwriter_long_texts", "xlsxwriter_inline_long_texts")],
]


@pytest.mark.parametrize("name,cell,value", SAVED_CASES, ids=[c[0] for c in SAVED_CASES])
def test_hostile_packages_that_open_save_in_bounds_and_open_again(hostile, tmp_path, name, cell, value):
    path = hostile(name)

    def run():
        return run_child(SAVED_CHILD, [path, cell], tmp_path / "out")

    outcome, peak = run()
    if max(outcome["steps"].values()) >= outcome["limit"]:
        outcome, peak = run()  # a busy machine can stretch one step past the bound
    assert max(outcome["steps"].values()) < outcome["limit"], outcome
    assert peak < MAX_BYTES, (peak, outcome["steps"])
    for ext, read in outcome["read"].items():
        if value is None:
            continue
        if ext == "xls" and isinstance(value, str) and len(value) > 32767:
            assert read == value[:32767], str(read)[:100]
        else:
            assert read == value, (ext, str(read)[:100])


# The child: opens the file, saves it in each format and opens each save,
# timing every step; reports what the cell reads as in each (or "refused"
# for a save the format cannot hold).
SAVED_CHILD = r"""
import json, sys, time
from tabvell import Workbook
path, cell = sys.argv[1], sys.argv[2]
steps, read = {}, {}
start = time.process_time()
wb = Workbook.open(path)
steps["open"] = time.process_time() - start
for ext in ("xlsx", "xlsb", "xls"):
    start = time.process_time()
    try:
        wb.save(path + "." + ext)
    except OSError:
        read[ext] = "refused"
        continue
    steps["save " + ext] = time.process_time() - start
    start = time.process_time()
    sheet = Workbook.open(path + "." + ext).get_sheet(0)
    steps["open " + ext] = time.process_time() - start
    read[ext] = sheet.get_cell(cell).to_python()
print(json.dumps({"steps": steps, "read": read}))
"""


def test_texts_with_characters_no_xml_holds_save_as_xml_every_reader_opens(hostile, tmp_path):
    # An XLSB's code names, sheet name and cell text hold control characters
    # (a NUL among them). Every XML part of the XLSX save is well-formed:
    # code names, plain strings, leave them out; the sheet's name and the
    # cell's text, escaped strings, keep them as "_xHHHH_". What opens
    # saves in every format and opens again.
    openpyxl = pytest.importorskip("openpyxl")
    wb = Workbook.open(str(hostile("xlsb_control_characters")))
    assert wb.get_sheet(0).get_cell("A1").to_python() == "te\x00x\x1ft"
    saves_with_well_formed_parts(wb, tmp_path)
    with zipfile.ZipFile(tmp_path / "saved.xlsx") as z:
        assert b'<workbookPr codeName="BookModule"/>' in z.read("xl/workbook.xml")
        assert b'name="Sheet_x0001_One"' in z.read("xl/workbook.xml")
    peer = openpyxl.load_workbook(tmp_path / "saved.xlsx")
    assert peer.code_name == "BookModule" and peer.active.sheet_properties.codeName == "SheetOne"
    assert peer.active["A1"].value == "te_x0000_x_x001F_t"


def saves_with_well_formed_parts(wb, folder):
    """Saves `wb` in every format, each opening again with A1 as it was,
    every XML part of the packages well-formed."""
    lxml = pytest.importorskip("lxml.etree")
    cell = wb.get_sheet(0).get_cell("A1").to_python()
    for ext in ("xlsx", "xlsb", "xls"):
        out = folder / f"saved.{ext}"
        wb.save(str(out))
        assert Workbook.open(str(out)).get_sheet(0).get_cell("A1").to_python() == cell, ext
        if ext == "xls":
            continue
        with zipfile.ZipFile(out) as z:
            for name in z.namelist():
                if name.endswith((".xml", ".rels", ".vml")):
                    lxml.fromstring(z.read(name))


def test_texts_a_caller_gives_with_characters_no_xml_holds_save_as_xml_every_reader_opens(tmp_path):
    # A note's text and author, a chart's title, a shape's text and names,
    # a button's caption and macro: the drawing parts hold plain strings,
    # which leave out what XML cannot hold.
    import tabvell
    openpyxl = pytest.importorskip("openpyxl")
    text = "x\x01\x00y\x1f\ufffe"
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", text)
    anchor = tabvell.DrawingAnchor.two_cell
    sheet.add_drawing(tabvell.Drawing(tabvell.DrawingComment(0, 1, text, author=text), anchor=anchor(0, 1, 3, 3)))
    sheet.add_drawing(tabvell.Drawing(tabvell.Chart("pie", title=text), anchor=anchor(9, 1, 14, 5)))
    sheet.add_drawing(tabvell.Drawing(tabvell.Shape(text=tabvell.DrawingText(text)), anchor=anchor(3, 5, 6, 8),
                                      meta=tabvell.DrawingMeta(name=text, alt_text=text, title=text)))
    sheet.add_drawing(tabvell.Drawing(tabvell.FormControl.button(text, macro_name="M" + text),
                                      anchor=anchor(3, 9, 6, 12)))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the macro is no procedure of the workbook
        saves_with_well_formed_parts(wb, tmp_path)
    assert openpyxl.load_workbook(tmp_path / "saved.xlsx").active["A1"].value == "x_x0001__x0000_y_x001F__xFFFE_"
    back = Workbook.open(str(tmp_path / "saved.xlsx")).get_sheet(0)
    assert back.get_comment("B1").text == text
    assert sorted(d.kind for d in back.drawings) == ["chart", "comment", "form_control", "shape"]


@pytest.mark.parametrize("source", ["damaged_root_type", "xlsb_damaged_root_type"])
def test_a_workbook_found_by_its_content_type_is_saved_once(hostile, tmp_path, source):
    # The package's relationship to the workbook has a damaged type: the
    # workbook it leads to is the one read, and no save keeps it beside
    # the workbook written (nor the parts it relates to).
    wb = Workbook.open(str(hostile(source)))
    for ext in ("xlsx", "xlsb", "xls"):
        out = tmp_path / f"saved.{ext}"
        wb.save(str(out))
        back = Workbook.open(str(out)).get_sheet(0)
        assert back.get_cell("A1").to_python() == wb.get_sheet(0).get_cell("A1").to_python(), ext
        if ext == "xls":
            continue
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
            package_rels = z.read("_rels/.rels").decode()
            # What the package relates to besides the workbook is kept.
            if source == "damaged_root_type":
                assert b"Ann" in z.read("docProps/core.xml"), ext
        assert [n for n in names if n.startswith("xl/workbook.")] == [f"xl/workbook.{'xml' if ext == 'xlsx' else 'bin'}"]
        assert [n for n in names if n.startswith("xl/worksheets/sheet")] == [
            f"xl/worksheets/sheet1.{'xml' if ext == 'xlsx' else 'bin'}"], names
        assert hp.DAMAGED_DOCUMENT_TYPE + '"' not in package_rels, package_rels


@pytest.mark.parametrize("fmt", ["xlsx", "xlsb"])
@pytest.mark.parametrize("source", ["package", "workbook", "sheet"])
def test_a_relationship_to_a_part_the_writer_writes_leaves_no_copy(tmp_path, fmt, source, caplog):
    # A relationship of a type no program knows, from the package, the
    # workbook or a sheet, to each part a save of this library writes (its
    # own structure, the content types and the relationships parts,
    # included). What opens saves in every format and opens again, and no
    # save holds a part beside those a save of the workbook without that
    # relationship holds.
    base = hp.book_of_every_part(fmt)
    binary = "bin" if fmt == "xlsb" else "xml"
    source_path = {"package": "", "workbook": f"xl/workbook.{binary}", "sheet": f"xl/worksheets/sheet1.{binary}"}
    with zipfile.ZipFile(io.BytesIO(base)) as z:
        targets = z.namelist()
    saves = {"xlsx", "xlsb", "xls"}

    def saved_names(wb, ext):
        out = tmp_path / f"saved.{ext}"
        wb.save(str(out))
        back = Workbook.open(str(out))
        assert back.sheet_names == ["Sheet1", "Second"], ext
        assert back.get_sheet(0).get_cell("A1").to_python() == 7.0, ext
        assert back.get_sheet(0).get_cell("B1").to_python() == "shared text", ext
        if ext == "xls":
            return None
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
        assert len(names) == len(set(names)), names
        return set(names)

    plain = Workbook.from_bytes(base)
    expected = {ext: saved_names(plain, ext) for ext in saves}
    for target in targets:
        wb = Workbook.from_bytes(hp.with_relationship(base, source_path[source], target))
        for ext in saves:
            names = saved_names(wb, ext)
            if names is not None:
                assert names <= expected[ext], (target, ext, sorted(names - expected[ext]))


@pytest.mark.parametrize("source,target", [
    ("xlsb_blank_cells", "xl/worksheets/sheet1.bin"),
    ("xlsb_blank_cells", "xl/styles.bin"),
    ("xlsx", "xl/worksheets/sheet1.xml"),
    ("xlsx", "xl/sharedStrings.xml"),
])
def test_a_save_names_the_parts_it_leaves_out_and_no_other(hostile, tmp_path, caplog, source, target):
    # A relationship of a type no program knows, from the package to a part
    # the writers make from the model (a sheet of three million blank cells
    # among them): the open says nothing (the part is the workbook's own,
    # never read a second time), and each save either leads the
    # relationship to its own part of that name, or drops it and names the
    # part: never both, never neither.
    if source == "xlsx":
        base = hp.book_of_every_part("xlsx")
    else:
        base = hostile(source).read_bytes()
    caplog.clear()  # the base's own save: its chart, built here, has no series
    with caplog.at_level(logging.WARNING):
        wb = Workbook.from_bytes(hp.with_relationship(base, "", target))
    assert caplog.messages == []
    for ext in ("xlsx", "xlsb"):
        with warnings.catch_warnings(record=True) as told:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"saved.{ext}"))
        named = [str(w.message) for w in told if target in str(w.message)]
        with zipfile.ZipFile(tmp_path / f"saved.{ext}") as z:
            kept = hp.UNKNOWN_RELATIONSHIP in z.read("_rels/.rels").decode()
        # Kept by a save of the part's own format.
        assert kept == (target.endswith(".bin") == (ext == "xlsb")), ext
        assert named == ([] if kept else [f"part {target} is not kept, nor the relationships to it: the save writes "
                                          "the workbook's own parts of its kind"]), ext


def xls_records(data):
    """(kind, body) of the records of an XLS file's workbook stream."""
    import olefile
    stream = olefile.OleFileIO(data).openstream("Workbook").read()
    at = 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        yield kind, stream[at + 4:at + 4 + size]
        at += 4 + size


@pytest.mark.parametrize("source", ["xlsx", "xls"])
def test_a_data_table_of_the_whole_budget_opens_and_saves_in_bounds(tmp_path, source):
    # One table over a million cells none of which the file gives: every
    # cell holds the table's one formula text, and each save states the
    # table once, in its first cell, as the format does.
    # (The rows that XLS holds, so that every save keeps the whole table.)
    path = tmp_path / f"table.{source}"
    if source == "xlsx":
        path.write_bytes(hp.data_tables(sheets=1, rows=65535, long_input=False))
        text = "=TABLE(,Q1)"
    else:
        path.write_bytes(hx.data_tables(sheets=1))
        text = "=TABLE(,Q1)"
    corners = [(1, 0), (65535, 15)]  # A2, P65536
    assert path.stat().st_size < 16 << 10

    def run():
        return run_child(SAVING_CHILD, [path, json.dumps(corners)], tmp_path / "out")

    outcome, peak = run()
    if max(outcome["steps"].values()) >= outcome["limit"]:
        outcome, peak = run()  # a busy machine can stretch one step past the bound
    assert max(outcome["steps"].values()) < outcome["limit"], outcome
    assert peak < MAX_BYTES, (peak, outcome)
    assert outcome["read"] == {ext: [text, text] for ext in ("xlsx", "xlsb", "xls")}, outcome["read"]
    # As other programs read them: the XLSX table is one dataTable formula
    # with the range in its first cell, the XLS table one TABLE record.
    with zipfile.ZipFile(f"{path}.xlsx") as z:
        formulas = re.findall(rb"<f[ >][^>]*>", z.read("xl/worksheets/sheet1.xml"))
    assert len(formulas) == 1 and b'ref="A2:P65536"' in formulas[0] and b't="dataTable"' in formulas[0], formulas
    tables = [body for kind, body in xls_records(Path(f"{path}.xls").read_bytes()) if kind == 0x0236]
    assert [struct.unpack_from("<HHBB", t) for t in tables] == [(1, 65535, 0, 15)]


# The child: one formula calculated in a workbook of a few values, its value
# and the processor time of the calculation reported. The formula's cell lies
# outside every area the formulas below read.
FORMULA_CHILD = r"""
import json, sys, time
from tabvell import Workbook
wb = Workbook()
sheet = wb.get_sheet(0)
for a1, value in (("A1", 1), ("B2", 2), ("C3", "x")):
    sheet.set_cell(a1, value)
sheet.set_formula("AAA30000", sys.argv[1])
start = time.process_time()
wb.calculate(max_threads=1)
seconds = time.process_time() - start
print(json.dumps({"value": sheet.get_calculated_value("AAA30000").to_python(), "seconds": seconds}))
"""


# Formulas of a few hundred characters at most that work over large areas
# holding almost nothing (none a whole row or column, which is cut to the
# used cells), once per operator: each is refused with #NUM! once its arrays
# pass the budget of one evaluation, in bounds. The first was found by
# fuzzing the parser.
FORMULAS_OVER_EMPTY_AREAS = [
    "=" + "-" * 16 + "LE9:OLE670",
    "=SUM(" + "+".join(["B1:XFC1000"] * 12) + ")",
    "=IFERROR(" + "*".join(["(A2:P1048575=1)"] * 8) + ",0)",
    "=SUM(" + "-" * 40 + "SEQUENCE(1000,1000))",
    "=SUM(ABS(ABS(ABS(ABS(A1:ZZ20000)))))",
]


@pytest.mark.parametrize("text", FORMULAS_OVER_EMPTY_AREAS, ids=range(len(FORMULAS_OVER_EMPTY_AREAS)))
def test_formulas_over_large_empty_areas_calculate_in_bounds(tmp_path, text):
    assert len(text) < 300

    def run():
        return run_child(FORMULA_CHILD, [text], tmp_path / "out")

    outcome, peak = run()
    if outcome["seconds"] >= outcome["limit"]:
        outcome, peak = run()  # a busy machine can stretch one calculation past the bound
    assert outcome["value"] == "#NUM!", outcome
    assert outcome["seconds"] < outcome["limit"], outcome
    assert peak < MAX_BYTES, (peak, outcome)


# The child under an address-space limit: opens the workbook and saves it in
# each format, each step giving its result or MemoryError, never an end of
# the process (a thread the system cannot start, or one that first raises
# an exception when memory has run out).
LIMITED_CHILD = r"""
import json, resource, sys
from tabvell import Workbook
limit = int(sys.argv[2]) << 20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
steps = []
try:
    wb = Workbook.open(sys.argv[1])
    steps.append(["opened", wb.sheet_names, wb.get_sheet(3).get_cell("J32000").to_python() is not None])
    for ext in ("xlsx", "xlsb", "xls"):
        try:
            wb.save(sys.argv[1] + "." + ext)
            steps.append("saved")
        except MemoryError as e:
            steps.append("MemoryError: " + str(e))
except MemoryError as e:
    steps.append("MemoryError: " + str(e))
print(json.dumps(steps))
"""


def test_opening_under_an_address_space_limit_gives_a_workbook_or_memory_error(hostile):
    path = hostile("many_cells")
    assert path.stat().st_size > 10_000_000
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    # A MemoryError says what ran out for: the file opened, with its size,
    # or the file saved.
    said = [f"MemoryError: out of memory opening the workbook {path} (a file of {path.stat().st_size} bytes)",
            *(f"MemoryError: out of memory saving the workbook to {path}.{ext}" for ext in ("xlsx", "xlsb", "xls"))]
    outcomes = {}
    for limit in (100, 250, 300, 400, 600):
        proc = subprocess.run([sys.executable, "-c", LIMITED_CHILD, str(path), str(limit)], capture_output=True,
                              text=True, env=env, timeout=120)
        assert proc.returncode == 0 and proc.stdout, (limit, proc.returncode, proc.stderr[-2000:])
        outcomes[limit] = json.loads(proc.stdout.splitlines()[-1])
        for step in outcomes[limit]:
            assert step in said or step == "saved" or step == ["opened", ["S1", "S2", "S3", "S4"], True], outcomes
    # Four million cells do not open in 100 MB; fewer threads leave the work
    # room to finish at the other limits.
    assert outcomes[100] == said[:1], outcomes
    assert any(o[0] != said[0] for o in outcomes.values()), outcomes


# The child: makes what the call it is given needs (the file's bytes, a
# CSV text, the workbook opened), limits its address space to 30 MB more
# than it then holds, and makes the call (again and again, keeping each
# result, for a call whose results are small); reports the MemoryError's
# words.
MEMORY_CHILD = r"""
import json, resource, sys
from tabvell import Workbook
path, case = sys.argv[1], sys.argv[2]
if case == "open":
    call = lambda: Workbook.open(path)
elif case == "from_bytes":
    data = open(path, "rb").read()
    call = lambda: Workbook.from_bytes(data)
elif case == "from_csv_string":
    text = "1,2,3,4,5,6,7,8\n" * 2_000_000
    call = lambda: Workbook.from_csv_string(text)
else:
    wb = Workbook.open(path)
    sheet = wb.get_sheet(0)
    call = {"save": lambda: wb.save(path + ".xls"), "rows": lambda: sheet.get_rows_batch(0, 32000)}[case]
size = int(next(l.split()[1] for l in open("/proc/self/status") if l.startswith("VmSize:"))) << 10
resource.setrlimit(resource.RLIMIT_AS, (size + (30 << 20), resource.RLIM_INFINITY))
kept = []
try:
    for _ in range(1000):
        kept.append(call())
    print(json.dumps("no MemoryError"))
except MemoryError as e:
    print(json.dumps(str(e)))
"""


@pytest.mark.parametrize("case,words", [
    ("open", "out of memory opening the workbook {path} (a file of {size} bytes)"),
    ("from_bytes", "out of memory opening a workbook from {size} bytes"),
    ("from_csv_string", f"out of memory reading CSV text of {16 * 2_000_000} bytes"),
    ("save", "out of memory saving the workbook to {path}.xls"),
    # A call of the module that runs out making its result.
    ("rows", "out of memory in Worksheet.get_rows_batch()"),
])
def test_a_memory_error_says_what_ran_out_for(hostile, case, words):
    path = hostile("many_cells")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(path), case], capture_output=True, text=True,
                          env=env, timeout=120)
    assert proc.returncode == 0 and proc.stdout, (proc.returncode, proc.stderr[-2000:])
    assert json.loads(proc.stdout.splitlines()[-1]) == words.format(path=path, size=path.stat().st_size)


# The child: a calculation whose results (eight arrays of a million values,
# spilled side by side) cannot be held under an address-space limit some
# room above what the process holds.
CALCULATING_CHILD = r"""
import json, resource, sys
from tabvell import Workbook
wb = Workbook()
for column in ("A", "ALM", "BXY", "DKK", "EWW", "GJI", "HVU", "JIG"):
    wb.get_sheet(0).set_formula(column + "1", "=SEQUENCE(1000,1000)")
size = int(next(l.split()[1] for l in open("/proc/self/status") if l.startswith("VmSize:"))) << 10
limit = size + (int(sys.argv[1]) << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    wb.calculate(max_threads=1)
    outcome = "calculated"
except MemoryError:
    outcome = "MemoryError"
except Exception as e:
    outcome = type(e).__name__ + ": " + str(e)
print(json.dumps([outcome, wb.get_sheet(0).get_cell("A1").to_python()]))
"""


def test_running_out_of_memory_in_a_calculation_is_a_memory_error():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", CALCULATING_CHILD, "100"], capture_output=True, text=True, env=env,
                          timeout=120)
    assert proc.returncode == 0 and proc.stdout, (proc.returncode, proc.stderr[-2000:])
    assert json.loads(proc.stdout.splitlines()[-1]) == ["MemoryError", None]


# The child under an address-space limit: the CSV text of a sheet whose
# used range reaches from A1 to the grid's last cell (17 GB of delimiters),
# or of a sheet one column wide and 1,048,576 rows long with one line
# break in its last cell.
CSV_CHILD = CALIBRATION + r"""
import json, resource, sys, time
from tabvell import Workbook
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
wb = Workbook()
sheet = wb.get_sheet(0)
sheet.set_cell("A1", 1)
sheet.set_cell(sys.argv[1], "two\nlines")
start = time.process_time()
try:
    outcome = ["text", len(wb.save_csv_string())]
except MemoryError as e:
    outcome = ["MemoryError", str(e)]
print(json.dumps(outcome + [time.process_time() - start, CALIBRATION]))
"""


QUOTED = len('"two\nlines"')


@pytest.mark.parametrize("last,outcome", [
    # Every record: its delimiters and CR LF; A1's "1" and the quoted text
    # in the last.
    ("XFD1048576", ["MemoryError", "out of memory for the CSV text of sheet 'Sheet1': it would take "
                                   f"{1048576 * (16383 + 2) + 1 + QUOTED} bytes"]),
    # "1", then records of two quote characters, then the quoted text.
    ("A1048576", ["text", 3 + 4 * 1048574 + QUOTED + 2]),
])
def test_a_csv_text_past_memory_says_what_ran_out_and_how_large(last, outcome):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", CSV_CHILD, last], capture_output=True, text=True, env=env,
                          timeout=120)
    assert proc.returncode == 0 and proc.stdout, (proc.returncode, proc.stderr[-2000:])
    *got, seconds, calibration = json.loads(proc.stdout.splitlines()[-1])
    assert got == outcome
    assert seconds < seconds_allowed(calibration)


# The child: a CSV save of what cannot be meant, a workbook whose used
# range reaches the grid's last cell, or 48,000 cells naming one shared
# text of a million characters (50 GB of CSV): what the save raises, how
# long it took and what it left in the folder.
CSV_SAVE_CHILD = r"""
import json, os, sys, time
import hostile_packages as hp
from tabvell import Workbook
folder, case = sys.argv[1], sys.argv[2]
if case == "corner":
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    wb.get_sheet(0).set_cell("XFD1048576", "two\nlines")
else:
    with open(os.path.join(folder, "shared.xlsx"), "wb") as f:
        f.write(hp.shared_long_text(48_000))
    wb = Workbook.open(os.path.join(folder, "shared.xlsx"))
start = time.process_time()
try:
    wb.save(os.path.join(folder, "out.csv"))
    raised = [None, None]
except OSError as e:
    raised = [type(e).__name__, str(e)]
print(json.dumps({"raised": raised, "left": sorted(os.listdir(folder)), "seconds": time.process_time() - start}))
"""


@pytest.mark.parametrize("case,size,used", [
    ("corner", 1048576 * (16383 + 2) + 1 + QUOTED, "A1:XFD1048576"),
    ("shared", 48_000 * ((1 << 20) + 2), "A1:A48000"),
])
def test_a_csv_save_that_cannot_be_meant_is_refused_at_once(tmp_path, case, size, used):
    # Refused before a byte is written, naming the size and the sheet: no
    # file, and no temporary file, is left.
    folder = tmp_path / "saves"
    folder.mkdir()
    outcome, peak = run_child(CSV_SAVE_CHILD, [folder, case], tmp_path / "child.out")
    assert outcome["raised"] == ["OSError", f"the CSV text of sheet 'Sheet1' would take {size} bytes (its used range is {used}), "
                      f"more than the 4294967296 a CSV save writes; nothing was written: '{folder / 'out.csv'}'"]
    assert outcome["left"] == ([] if case == "corner" else ["shared.xlsx"])
    assert outcome["seconds"] < outcome["limit"] and peak < MAX_BYTES


# The child: a CSV save of 3 GB (3,000 cells naming one text of a million
# characters), stopped by Ctrl-C.
CSV_INTERRUPTED_CHILD = r"""
import signal
# A process started with SIGINT ignored (a background job, some CI runners)
# passes that on, and Python then keeps ignoring it: the Ctrl-C the test
# sends must reach the save.
signal.signal(signal.SIGINT, signal.default_int_handler)
import json, os, sys, time
import hostile_packages as hp
from tabvell import Workbook
folder = sys.argv[1]
with open(os.path.join(folder, "shared.xlsx"), "wb") as f:
    f.write(hp.shared_long_text(3_000))
wb = Workbook.open(os.path.join(folder, "shared.xlsx"))
print("saving", flush=True)
try:
    wb.save(os.path.join(folder, "out.csv"))
    outcome = [None]
except BaseException as e:
    outcome = [type(e).__name__]
print(json.dumps(outcome + [sorted(os.listdir(folder))]), flush=True)
"""


def files_being_written(pid, folder):
    """The sizes of the files of `folder` that process `pid` has open for
    writing, named or not (a save's file has no name until it is complete,
    where the file system allows)."""
    sizes = []
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            target = os.readlink(f"{fds}/{fd}")
            if target.startswith(str(folder) + "/"):
                sizes.append(os.stat(f"{fds}/{fd}").st_size)
        except OSError:
            pass  # closed meanwhile
    return sizes


def test_a_csv_save_stopped_by_ctrl_c_raises_it_and_leaves_no_temporary_file(tmp_path):
    # The save runs without the interpreter lock: between pieces of its file
    # it lets the signal handlers run, stops when one raises, and removes
    # its temporary file; the program goes on with the KeyboardInterrupt.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.Popen([sys.executable, "-c", CSV_INTERRUPTED_CHILD, str(tmp_path)], stdout=subprocess.PIPE,
                            text=True, env=env)
    try:
        assert proc.stdout.readline() == "saving\n"
        deadline = time.monotonic() + 60
        while not any(size > 10 << 20 for size in files_being_written(proc.pid, tmp_path)):
            assert time.monotonic() < deadline and proc.poll() is None
            time.sleep(0.005)
        proc.send_signal(signal.SIGINT)
        stopped = time.monotonic()
        outcome = json.loads(proc.stdout.readline())
        # Wall time, generous for a busy machine: the write not stopped
        # would go on for the rest of its 3 GB.
        assert time.monotonic() - stopped < 5 * MAX_SECONDS
    finally:
        proc.kill()
        proc.wait()
    assert outcome == ["KeyboardInterrupt", ["shared.xlsx"]]


def test_saving_drawings_grows_with_their_number(tmp_path):
    # Each picture is related to its drawing part: a check of the part's
    # relationships that grew with their number made the save quadratic
    # (40,000 pictures took ten times as long as 10,000, not four).
    from tabvell import Drawing, DrawingAnchor, EmbeddedImage
    png = b"\x89PNG\r\n\x1a\n" + bytes(60)  # the bytes are carried, never decoded

    def book(count):
        wb = Workbook()
        sheet = wb.get_sheet(0)
        for i in range(count):
            sheet.add_drawing(Drawing(EmbeddedImage(png, "png", width_emu=9525, height_emu=9525),
                                      anchor=DrawingAnchor.two_cell(i % 1000, i // 1000, i % 1000 + 1, i // 1000 + 1)))
        return wb

    books = {count: book(count) for count in (10_000, 40_000)}

    def growth(ext):
        # The processor time of the best of three saves of each, so that
        # what other processes do weighs little.
        best = {}
        for count, wb in books.items():
            times = []
            for _ in range(3):
                start = time.process_time()
                wb.save(str(tmp_path / f"{count}.{ext}"))
                times.append(time.process_time() - start)
            best[count] = min(times)
        return best[40_000] / best[10_000]

    # Four times the pictures: a linear save takes about 4 times as long, a
    # quadratic one 16; the bound between leaves room for a busy machine.
    for ext in ("xlsx", "xlsb"):
        ratio = growth(ext)
        if ratio >= 8:
            ratio = growth(ext)  # a busy machine stretches one run; a quadratic save stays slow
        assert ratio < 8, (ext, ratio)
    # Each picture read keeps its bytes, not the room its read was given
    # (a 64 KiB chunk each made 40,000 small pictures cost 2.8 GB).
    child = ("import sys; from tabvell import Workbook\n"
             "for path in sys.argv[1:]: assert len(Workbook.open(path).get_sheet(0).drawings) == 40_000\n"
             "print(next(l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')))")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", child, *(str(tmp_path / f"40000.{ext}") for ext in ("xlsx", "xlsb"))],
                          capture_output=True, text=True, env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert int(proc.stdout) << 10 < 500 << 20, proc.stdout


# The child: opens a workbook (with 500 MB of address space above what the
# process holds once it has started, when asked), saves it in one format
# (or does only the open), and reports the steps' times and what the sheet
# holds of its notes.
NOTES_CHILD = r"""
import json, resource, sys, time, warnings
warnings.simplefilter("ignore")  # the XLS save says which notes it leaves out
from tabvell import Workbook
path, ext, limited = sys.argv[1], sys.argv[2], sys.argv[3] == "limited"
if limited:
    size = int(next(l.split()[1] for l in open("/proc/self/status") if l.startswith("VmSize:"))) << 10
    resource.setrlimit(resource.RLIMIT_AS, (size + (500 << 20), size + (500 << 20)))
start = time.process_time()
wb = Workbook.open(path)
steps = {"open": time.process_time() - start}
sheet = wb.get_sheet(0)
notes = [sheet.comment_count] + [sheet.get_comment(a).text if sheet.has_comment(a) else None
                                 for a in ("A1", "A65535", "A1048576")]
if ext:
    start = time.process_time()
    wb.save(path + "." + ext)
    steps["save"] = time.process_time() - start
print(json.dumps({"steps": steps, "notes": notes}))
"""


def test_a_million_notes_open_and_save_in_bounds(hostile, tmp_path):
    # Each note costs a few hundred bytes however it came: the open holds
    # every note once, and the saves write their parts as they are made.
    # The open is bounded by how its time grows: ten times the notes take
    # about ten times as long (a cost per note that grew with their number
    # would make it a hundred), however fast the machine. Up to forty times
    # passes: where a tenth of the notes fits in the processor's cache and
    # all of them do not, each note of the whole costs more to reach (25
    # times was seen on such a machine, 11 on one with a larger cache).
    path = hostile("many_notes")
    assert path.stat().st_size < 3 << 20
    tenth = tmp_path / "tenth.xlsx"
    tenth.write_bytes(hp.many_notes((1 << 20) // 10))

    def run(source, ext="", limited=True):
        return run_child(NOTES_CHILD, [source, ext, "limited" if limited else "free"], path.with_suffix(".out"))

    everything = [1 << 20, "n", "n", "n"]
    opens = []
    for ext in ("", "xlsx", "xlsb", "xls"):
        outcome, peak = run(path, ext)
        opens.append(outcome["steps"]["open"])
        assert outcome["notes"] == everything, (ext, outcome)
        assert peak < MAX_BYTES, (ext, peak, outcome["steps"])
    small = min(run(tenth)[0]["steps"]["open"] for _ in range(3))
    if min(opens) >= 40 * small:
        # A busy machine only adds time: both are timed once more and the
        # quicker times count; a blow-up is over the bound both times.
        opens.append(run(path)[0]["steps"]["open"])
        small = min(small, run(tenth)[0]["steps"]["open"])
    assert min(opens) < 40 * small, (opens, small)
    # What was saved opens again, each note where it was; an XLS sheet holds
    # 65,535 drawing objects, the notes of the first cells.
    for ext, notes in (("xlsx", everything), ("xlsb", everything), ("xls", [65535, "n", "n", None])):
        outcome, _ = run(f"{path}.{ext}", limited=False)
        assert outcome["notes"] == notes, (ext, outcome)


# The child: opens a workbook and saves it in one format, each step timed
# in processor time; reports the steps and the drawings the sheet holds.
DRAWINGS_CHILD = r"""
import json, sys, time, warnings
warnings.simplefilter("ignore")  # the XLS save says which objects it leaves out
from tabvell import Workbook
path, ext = sys.argv[1], sys.argv[2]
start = time.process_time()
wb = Workbook.open(path)
steps = {"open": time.process_time() - start}
drawings = wb.get_sheet(0).drawings
last = [drawings[-1].anchor.from_row, drawings[-1].anchor.from_col]
drawings = len(drawings)
start = time.process_time()
wb.save(path + "." + ext)
steps["save"] = time.process_time() - start
print(json.dumps({"steps": steps, "drawings": drawings, "last": last}))
"""


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_a_hundred_thousand_drawing_objects_open_and_save_in_bounds(tmp_path, ext):
    # An XLS sheet of 100,000 buttons (21 MB): each save writes its parts as
    # they are made, never a drawing part or a sheet's controls whole twice.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    paths = {}
    for count in (10_000, 100_000):
        paths[count] = tmp_path / f"buttons{count}.xls"
        subprocess.run([sys.executable, "-c", "import sys, hostile_xls as hx; open(sys.argv[1], 'wb')"
                        ".write(hx.many_objects(int(sys.argv[2]), 'button'))", str(paths[count]), str(count)],
                       check=True, env=env)
    path = paths[100_000]
    outcome, peak = run_child(DRAWINGS_CHILD, [path, ext], tmp_path / "child.out")
    assert outcome["drawings"] == 100_000 and outcome["last"] == [9_999, 9]
    assert peak < MAX_BYTES, (peak, outcome)
    # Time is judged by growth, not against a clock: ten times the objects
    # take about ten times as long, while work growing with the square of
    # them would take a hundred times; up to forty times passes, as where
    # the smaller sheet fits in the processor's cache and the larger does
    # not. (How fast these steps are is measured in bench/.) A busy machine
    # only adds time: over the bound, both sizes are timed once more and
    # the quicker times count.
    small, _ = run_child(DRAWINGS_CHILD, [paths[10_000], ext], tmp_path / "child.out")

    def over(step):
        return outcome["steps"][step] > 40 * max(small["steps"][step], 0.02)

    if over("open") or over("save"):
        for held, count in ((outcome, 100_000), (small, 10_000)):
            again, _ = run_child(DRAWINGS_CHILD, [paths[count], ext], tmp_path / "child.out")
            for step, seconds in again["steps"].items():
                held["steps"][step] = min(held["steps"][step], seconds)
    assert not over("open"), (outcome, small)
    assert not over("save"), (outcome, small)
    # Each object keeps its place (ten to a row).
    back = Workbook.open(f"{path}.{ext}").get_sheet(0).drawings
    assert len(back) == (65_535 if ext == "xls" else 100_000)
    last = back[-1].anchor
    assert divmod(len(back) - 1, 10) == (last.from_row, last.from_col)


def test_what_hostile_packages_are_warned_of(hostile):
    rows, _ = open_bounded(hostile("rows_outside"))
    for row in ("0", "1048577", "99999999999", "-2"):
        assert f"Skipping row {row}: rows are numbered 1 to 1048576" in rows["warnings"], rows["warnings"]
    # The cells without a reference of their own go with their row, unsaid.
    assert rows["warning_count"] == 4, rows["warnings"]
    missing, _ = open_bounded(hostile("missing_sheet"))
    assert "the part xl/worksheets/sheet2.xml of sheet 'Gone' is missing; skipped" in missing["warnings"]
    text, _ = open_bounded(hostile("not_utf8"))
    repaired = [w for w in text["warnings"] if "not UTF-8" in w]
    assert sorted(repaired) == [
        "MalformedRelationship in /xl/worksheets/sheet1.xml: relationships part "
        "/xl/worksheets/_rels/sheet1.xml.rels holds bytes that are not UTF-8; they are read as U+FFFD",
        "part xl/sharedStrings.xml holds bytes that are not UTF-8; they are read as U+FFFD",
        "part xl/worksheets/sheet1.xml holds bytes that are not UTF-8; they are read as U+FFFD"]
    dup, _ = open_bounded(hostile("duplicate_entries"))
    assert any("equivalent OPC part names include /xl/worksheets/sheet1.xml" in w for w in dup["warnings"])
    # A VML drawing that stops inside a shape is named, as other damaged
    # parts are; its notes keep their text.
    cut, _ = open_bounded(hostile("cut_note_boxes"), ["B1", "B2"])
    assert cut["warnings"] == ["VML drawing part xl/drawings/vml1.vml of sheet 'Sheet1' cannot be read past its damage "
                               "(the part ends inside shape 1028); 0 shapes before it are kept"], cut["warnings"]
    assert cut["comments"] == ["note 0", "note 1"]


# What a sheet's read passes over inside the sheet, and the workbook part's
# entries that lead to nothing, are counted by kind whatever the log level:
# every save, in every format and again at the next, names each kind once
# with its count and first example.
NOT_WRITTEN = " no save writes "
SKIPPED_INSIDE = [
    ("rows_outside", [
        "sheet 'Sheet1': 4 rows numbered outside 1 to 1048576 are not read and no save writes them (first: row 0)"]),
    ("skips_inside", [
        "the worksheet part xl/worksheets/sheet3.xml is not saved: the workbook part lists no sheet of it",
        "the workbook: 2 defined names have no formula text; no save writes them (first: 'Empty')",
        "the workbook: a defined name without a name is not read; no save writes it",
        "sheet 'Data': 2 cells whose references name no cell of the sheet are not read and no save writes them "
        "(first: cell A0)",
        "sheet 'Data': 2 cells after column XFD are not read and no save writes them (first: in row 2)",
        "sheet 'Data': 1 merged range that names no range is not read and no save writes it (A1:nowhere)",
        "sheet 'Data': 1 hyperlink at no cell or range is not read and no save writes it (not a cell)",
        "sheet 'Data': 1 filter column without its column number is not read and no save writes it",
        "sheet 'Data': 1 top 10 filter without its value is not read and no save writes it",
        "sheet 'Data': 1 dynamic filter without its type is not read and no save writes it",
        "sheet 'Other': 1 auto filter over no range is not read and no save writes it"]),
    ("xlsb_skips_inside", [
        "sheet 'Data': 2 rows numbered outside 1 to 1048576 are not read and no save writes them (first: row 1048577)",
        "sheet 'Data': 1 cell after column XFD is not read and no save writes it (in row 1)",
        "sheet 'Data': 1 hyperlink at no cell or range is not read and no save writes it (row 1048577, column 1)"]),
]


def save_warnings(wb, path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb.save(str(path))
    return [str(w.message) for w in caught]


@pytest.mark.parametrize("name,lost", SKIPPED_INSIDE, ids=[s[0] for s in SKIPPED_INSIDE])
def test_what_a_sheet_passes_over_every_save_names(hostile, tmp_path, name, lost):
    # Counted with logging off too: the log is not where the count comes from.
    logger = logging.getLogger("tabvell")
    level = logger.level
    logger.setLevel(logging.CRITICAL)
    try:
        wb = Workbook.open(str(hostile(name)))
    finally:
        logger.setLevel(level)
    for ext in ("xlsx", "xlsb", "xls", "xlsx"):
        said = save_warnings(wb, tmp_path / f"saved.{ext}")
        named = [w for w in said if NOT_WRITTEN in w or w in lost]
        assert named == lost, (ext, said)
    # What the open kept is there; the saved file itself holds no loss.
    back = Workbook.open(str(tmp_path / "saved.xlsx"))
    cell, value = ("B1", 2.0) if name == "rows_outside" else ("A1", 1.0)
    assert back.get_sheet(0).get_cell(cell).to_python() == value
    assert not [w for w in save_warnings(back, tmp_path / "again.xlsb") if NOT_WRITTEN in w]


def test_a_clean_sheet_names_nothing_at_its_save(tmp_path):
    wb = Workbook()
    sheet = wb.get_sheet(0)
    sheet.set_cell("A1", 1)
    sheet.set_cell("XFD1048576", 2)
    wb.save(str(tmp_path / "clean.xlsx"))
    for source in ("xlsx", "xlsb"):
        if source == "xlsb":
            wb.save(str(tmp_path / "clean.xlsb"))
        opened = Workbook.open(str(tmp_path / f"clean.{source}"))
        for ext in ("xlsx", "xlsb"):
            assert save_warnings(opened, tmp_path / f"again.{ext}") == [], (source, ext)


# A secondary part that cannot be read costs what it held and is named in
# one warning; bytes that are not UTF-8 are read as U+FFFD. What opens saves
# in every format (a chartEx frame kept as read has no place in XLS), and
# every save names again what the open passed over (LOST_AT_SAVE).
DAMAGED = [
    ("damaged_secondary_parts", {
        "xl/comments1.xml": "comments part xl/comments1.xml of sheet 'Sheet1' cannot be read past its damage "
                            "(XML error: mismatched end tag at offset 241); 1 note before it is kept",
        "xl/drawings/vml1.vml": "part xl/drawings/vml1.vml holds bytes that are not UTF-8; they are read as U+FFFD",
        "xl/tables/table1.xml": "table part xl/tables/table1.xml of sheet 'Sheet1' cannot be read (Invalid XLSX "
                                "format: Bad table ref: nonsense); skipped",
        "xl/ctrlProps/ctrlProp1.xml": "control properties part xl/ctrlProps/ctrlProp1.xml of sheet 'Sheet1' holds "
                                      "no control properties; skipped",
        "xl/drawings/drawing1.xml": "drawing part xl/drawings/drawing1.xml cannot be read (IO error: reading part "
                                    "/xl/drawings/drawing1.xml: CRC error); skipped",
        "xl/charts/chartEx1.xml": "failed to parse chartEx part xl/charts/chartEx1.xml: XML error: ",
    }),
    ("damaged_xlsb_parts", {
        "xl/comments1.xml": "XML error in comments part xl/comments1.xml: XML error at offset 241: mismatched end tag",
        "xl/drawings/vml1.vml": "part xl/drawings/vml1.vml holds bytes that are not UTF-8; they are read as U+FFFD",
        "xl/tables/table1.bin": "table part xl/tables/table1.bin of sheet 'Sheet1' holds no table; skipped",
        "xl/charts/chartEx1.xml": "failed to parse chartEx part xl/charts/chartEx1.xml: XML error: ",
    }),
]

LOST_AT_SAVE = {
    "damaged_secondary_parts": [
        "sheet 'Sheet1': the comments part xl/comments1.xml does not parse past its damage; the notes after it "
        "are not saved",
        "sheet 'Sheet1': the drawing part xl/drawings/drawing1.xml cannot be read and is not saved",
        "sheet 'Sheet1': the table part xl/tables/table1.xml cannot be read and is not saved"],
    "damaged_xlsb_parts": [
        "sheet 'Sheet1': the table part xl/tables/table1.bin holds no table and is not saved",
        "sheet 'Sheet1': the comments part xl/comments1.xml does not parse past its damage; the notes after it "
        "are not saved"],
}


@pytest.mark.parametrize("name,warned", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_secondary_parts_are_named_once_and_the_rest_saves(hostile, tmp_path, name, warned):
    outcome, _ = open_bounded(hostile(name), ["A1", "B2"])
    assert outcome["warning_count"] == len(warned), outcome["warnings"]
    for part, text in warned.items():
        [said] = [w for w in outcome["warnings"] if part in w]
        assert said.startswith(text), said
    wb = Workbook.open(str(hostile(name)))
    for ext in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"saved.{ext}"))
        said = [str(w.message) for w in caught]
        assert [w for w in said if "not saved" in w] == LOST_AT_SAVE[name], (ext, said)
        back = Workbook.open(str(tmp_path / f"saved.{ext}")).get_sheet(0)
        kept = [k for k in outcome["drawings"] if ext != "xls" or k != "raw"]
        assert [d.kind for d in back.drawings] == kept, ext
        assert back.get_comment("B2").text == "kept" and back.get_cell("A1").to_python() == 7.0


def test_other_readers_agree_on_what_is_read(hostile):
    # Python's zip reader also takes the last of two entries of one name.
    with zipfile.ZipFile(hostile("duplicate_entries")) as z:
        assert b"last" in z.read("xl/worksheets/sheet1.xml")
    openpyxl = pytest.importorskip("openpyxl")
    theirs = openpyxl.load_workbook(hostile("duplicate_entries")).active
    assert theirs["A1"].value == Workbook.open(str(hostile("duplicate_entries"))).get_sheet(0).get_cell(
        "A1").to_python()


def test_a_workbook_whose_every_sheet_is_missing_fails(tmp_path):
    path = tmp_path / "none.xlsx"
    path.write_bytes(hp.missing_sheet(keep_first=False))
    with pytest.raises(WorkbookReadError) as info:
        Workbook.open(str(path))
    assert info.value.strerror == "Invalid XLSX format: Workbook contains no readable sheets"


# --- paths, saves and files ---------------------------------------------------------

def test_paths_with_a_nul_are_refused_as_open_refuses_them(tmp_path):
    wb = Workbook()
    for bad in (str(tmp_path / "report.csv\0.xlsx"), tmp_path / "a\0b.xlsx"):
        for call in (wb.save, Workbook.open, lambda p: wb.save_with_password(p, "pw")):
            with pytest.raises(ValueError) as info:
                call(bad)
            assert str(info.value) == "embedded null byte"
            with pytest.raises(ValueError):
                open(bad)
    assert list(tmp_path.iterdir()) == []


def test_saves_follow_links_and_keep_them(tmp_path):
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", "new")
    target = tmp_path / "data" / "book.xlsx"
    target.parent.mkdir()
    target.write_bytes(b"old")
    link = tmp_path / "link.xlsx"
    link.symlink_to(Path("data") / "book.xlsx")
    chain = tmp_path / "chain.xlsx"
    chain.symlink_to(link)
    for via in (link, chain):
        wb.save(str(via))
        assert via.is_symlink() and link.is_symlink()
        assert Workbook.open(str(target)).get_sheet(0).get_cell("A1").as_text() == "new"
        target.write_bytes(b"old")
    # A link to a file not there yet makes that file.
    dangling = tmp_path / "dangling.csv"
    dangling.symlink_to(tmp_path / "data" / "made.csv")
    wb.save(str(dangling))
    assert dangling.is_symlink() and (tmp_path / "data" / "made.csv").read_bytes() == b"new\r\n"
    assert sorted(p.name for p in (tmp_path / "data").iterdir()) == ["book.xlsx", "made.csv"]
    # A device is written, never replaced by a file.
    null = tmp_path / "null.csv"
    null.symlink_to("/dev/null")
    wb.save(str(null))
    assert Path("/dev/null").is_char_device()


def as_user_without_privileges(fn):
    """Runs fn in a child that, when we are root, drops to nobody first (root
    may write any file, so read-only files only stop other users)."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            fn()
            code = 0
        except BaseException:  # noqa: BLE001 - reported through the exit code
            import traceback
            traceback.print_exc()
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


def test_a_read_only_file_is_not_replaced():
    # A folder anyone may use, so that the check runs as an ordinary user.
    tmp_path = Path(tempfile.mkdtemp(prefix="tabvell-readonly-"))
    tmp_path.chmod(0o777)
    locked = tmp_path / "locked.xlsx"
    Workbook().save(str(locked))
    before = locked.read_bytes()
    locked.chmod(0o444)

    def attempt():
        wb = Workbook()
        for path in (locked, locked.with_suffix(".csv")):
            if path.suffix == ".csv":
                path.write_text("x")
                path.chmod(0o444)
            with pytest.raises(PermissionError):
                wb.save(str(path))

    try:
        as_user_without_privileges(attempt)
        assert locked.read_bytes() == before
        assert sorted(p.name for p in tmp_path.iterdir()) == ["locked.csv", "locked.xlsx"]
    finally:
        shutil.rmtree(tmp_path)


def test_leftovers_of_a_killed_save_are_removed_by_the_next(tmp_path):
    stale = tmp_path / ".tabvell-save-123.tmp"
    stale.write_bytes(b"half a workbook")
    an_hour_ago = time.time() - 3600
    os.utime(stale, (an_hour_ago, an_hour_ago))
    fresh = tmp_path / ".tabvell-save-456.tmp"  # maybe a save that is just starting
    fresh.write_bytes(b"")
    other = tmp_path / "notes.tmp"
    other.write_bytes(b"mine")
    os.utime(other, (an_hour_ago, an_hour_ago))
    Workbook().save(str(tmp_path / "book.xlsx"))
    assert sorted(p.name for p in tmp_path.iterdir()) == [".tabvell-save-456.tmp", "book.xlsx", "notes.tmp"]


# The child: saves one workbook over and over in one format, A1 counting
# the saves, and says after each which one has reached the disk.
KILLED_SAVES_CHILD = r"""
import sys
from tabvell import Workbook
path, password = sys.argv[1], sys.argv[2]
wb = Workbook()
sheet = wb.get_sheet(0)
for row in range(2, 4002):
    for col in "ABCDE":
        sheet.set_cell(f"{col}{row}", row * 1.5 if col in "AC" else f"text {row} {col}")
for generation in range(1, 1_000_000):
    sheet.set_cell("A1", generation)
    if password:
        wb.save_with_password(path, password)
    else:
        wb.save(path)
    print(generation, flush=True)
"""


@pytest.mark.parametrize("name, password", [
    ("book.xlsx", ""), ("book.xlsb", ""), ("book.xls", ""), ("book.csv", ""),
    ("book.xlsx", "secret"), ("book.xls", "secret")])
def test_a_save_killed_at_any_point_leaves_the_old_or_the_new_file_and_nothing_else(tmp_path, name, password):
    import random
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    target = tmp_path / name
    rng = random.Random(name + password)
    # A save that replaces a file gives its finished unnamed file a name of
    # its own and renames it over the target: a kill between those two
    # calls (a process descheduled there under load) leaves that name, of a
    # writer that is gone, which the next save of the target removes.
    left = []
    for kill in range(5):
        proc = subprocess.Popen([sys.executable, "-c", KILLED_SAVES_CHILD, str(target), password],
                                stdout=subprocess.PIPE, text=True, env=env)
        try:
            lines = [proc.stdout.readline()]  # the first save is complete
            assert lines[0].strip() == "1", lines
            assert not any(p.exists() for p in left), (kill, left)
            if kill == 4:
                break
            # Each save takes some tens of milliseconds: the kill falls
            # anywhere in one of the next few, or between two.
            time.sleep(rng.uniform(0, 0.3))
        finally:
            proc.kill()
            proc.wait()
        lines += proc.stdout.read().split()
        proc.stdout.close()
        completed = int(lines[-1])
        left = [p for p in tmp_path.iterdir() if p.name != name]
        assert len(left) <= 1 and all(p.name.startswith(".tabvell-save-") for p in left), (kill, completed, left)
        if name.endswith(".csv"):
            first = target.read_text().splitlines()[0].split(",")[0]
        else:
            wb = Workbook.open_with_password(str(target), password) if password else Workbook.open(str(target))
            first = wb.get_sheet(0).get_cell("A1").to_python()
        # The save in flight when the kill came may have taken the place.
        assert float(first) in (completed, completed + 1), (kill, first, completed)


# --- text, memory and the words of failures ------------------------------------------

def test_one_bad_content_one_exception_from_every_load(tmp_path):
    cases = {
        "csv": (b"a,b\n1,2,3\n", "CSV error: "),
        "xlsx": (b"PK\x03\x04" + bytes(100), "ZIP error: "),
    }
    for ext, (data, words) in cases.items():
        path = tmp_path / f"bad.{ext}"
        path.write_bytes(data)
        errors = []
        for load in (lambda: Workbook.open(str(path)), lambda: Workbook.from_bytes(data),
                     lambda: Workbook.from_csv_string(data.decode("latin-1"))):
            if ext == "xlsx" and len(errors) == 2:
                continue
            if ext == "csv" and len(errors) == 1:
                errors.append(None)
                continue
            with pytest.raises(WorkbookReadError) as info:
                load()
            errors.append(info.value)
        for e in errors:
            if e is None:
                continue
            assert isinstance(e, OSError) and isinstance(e, ValueError) and words in str(e)
            assert type(pickle.loads(pickle.dumps(e))) is WorkbookReadError
    # Failures of the system stay the OSError of their errno.
    with pytest.raises(FileNotFoundError):
        Workbook.open(str(tmp_path / "absent.xlsx"))


def test_messages_say_what_happened(tmp_path):
    plain = tmp_path / "plain.xlsx"
    Workbook().save(str(plain))
    protected = tmp_path / "protected.xlsx"
    Workbook().save_with_password(str(protected), "secret")
    data = protected.read_bytes()
    legacy = tmp_path / "protected.xls"
    Workbook().save_with_password(str(legacy), "secret")
    # The same encrypted package under a binary workbook's name: its envelope
    # does not say what it holds, so the name gives the words.
    binary = tmp_path / "protected.xlsb"
    binary.write_bytes(data)
    whole = plain.read_bytes()
    (tmp_path / "cut.xlsx").write_bytes(whole[: len(whole) // 2])
    (tmp_path / "cut.xlsb").write_bytes(whole[: len(whole) - 30])
    needs = "Encrypted XLSX file: workbook is encrypted but no password was supplied"
    use_password = "; open it with Workbook.open_with_password(path, password)"
    cut = "ZIP error: the package is damaged or truncated (Not a zip archive)"
    for name, text in [
        ("protected.xlsx", needs + use_password),
        ("protected.xls", "Encrypted XLS file: workbook is password-protected (RC4)" + use_password),
        ("protected.xlsb", needs.replace("XLSX", "XLSB") + use_password),
        ("cut.xlsx", cut),
        ("cut.xlsb", cut),
    ]:
        with pytest.raises(WorkbookReadError) as info:
            Workbook.open(str(tmp_path / name))
        assert info.value.strerror == text
    with pytest.raises(WorkbookReadError) as info:
        Workbook.from_bytes(data)
    assert str(info.value) == ("Failed to read file from bytes: " + needs + "; save the bytes to a file and open it with "
                               "Workbook.open_with_password(path, password)")
    with pytest.raises(WorkbookReadError) as info:
        Workbook.open_with_password(str(binary), "wrong")
    assert info.value.strerror == "Incorrect password for encrypted XLSB file"
    assert Workbook.open_with_password(str(binary), "secret").sheet_names == ["Sheet1"]
    # A damaged encrypted file says it is damaged, not that the password is wrong.
    damaged = tmp_path / "damaged.xlsx"
    damaged.write_bytes(data[: len(data) - 3000])
    with pytest.raises(WorkbookReadError) as info:
        Workbook.open_with_password(str(damaged), "secret")
    assert "damaged" in str(info.value) or "malformed" in str(info.value) or "Invalid" in str(info.value), info.value
    assert "Incorrect password" not in str(info.value)
    # An XML error names its part.
    bad = tmp_path / "badxml.xlsx"
    bad.write_bytes(hp.one_sheet(b"<worksheet><sheetData></worksheet>"))
    with pytest.raises(WorkbookReadError) as info:
        Workbook.open(str(bad))
    assert info.value.strerror == "XML error: mismatched end tag at offset 22 in part xl/worksheets/sheet1.xml"


@pytest.mark.parametrize("profile,key_bits,spin_count,text", [
    ("agile", 100, None, "key_bits 100 is not supported by the agile profile (128, 192 or 256)"),
    ("agile", None, 10_000_001, "spin_count 10000001 is more than the agile profile allows (10000000)"),
    ("standard", 512, None, "key_bits 512 is not supported by the standard profile (128, 192 or 256)"),
    ("rc4-cryptoapi", 44, None,
     "key_bits 44 is not supported by the rc4-cryptoapi profile (40, or 48 to 128 in steps of 8)"),
])
def test_bad_key_sizes_and_spin_counts_are_value_errors(tmp_path, profile, key_bits, spin_count, text):
    path = tmp_path / ("x.xls" if profile.startswith("rc4") else "x.xlsx")
    with pytest.raises(ValueError) as info:
        Workbook().save_with_password(str(path), "pw", profile, key_bits, spin_count)
    assert type(info.value) is ValueError and str(info.value) == text
    assert not path.exists()
    # Profiles that take no size ignore one.
    Workbook().save_with_password(str(tmp_path / "y.xlsx"), "pw", "default", 7, 1)


def test_a_log_record_quotes_at_most_a_few_kilobytes(tmp_path, caplog):
    body = f'<row r="{"9" * 100000}"><c><v>1</v></c></row>'
    path = tmp_path / "long.xlsx"
    path.write_bytes(hp.one_sheet(hp.sheet_xml(body)))
    with caplog.at_level(logging.WARNING):
        Workbook.open(str(path))
    [message] = [r.getMessage() for r in caplog.records if "Skipping row" in r.getMessage()]
    assert len(message) < 4200 and message.endswith(" more bytes)")
