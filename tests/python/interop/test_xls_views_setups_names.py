"""What XLS files hold besides cells, carried through every format and
checked with the peers: split (not frozen) panes and the pane of each
selection (xlrd, openpyxl), a chart sheet's page setup (openpyxl, and the
records themselves), the names of a workbook's VBA procedures (xlrd,
openpyxl) and document properties written into XLS whatever the file they
were read from (olefile). The XLS files read are built here record by
record, as the programs that write them lay them out (LibreOffice's
conversions keep no window, so none of its files has split panes)."""
import struct
import sys
from pathlib import Path

import pytest

from tabvell import Workbook

openpyxl = pytest.importorskip("openpyxl")
xlrd = pytest.importorskip("xlrd")
olefile = pytest.importorskip("olefile")

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import hostile_xls  # noqa: E402
import xls_corpus_sweep as sweep  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[2] / "fixtures" / "xls"


def resaved(wb, tmp_path, ext, name="again"):
    path = tmp_path / f"{name}.{ext}"
    wb.save(str(path))
    return path


# --- split panes -----------------------------------------------------------------------------

def split_book(tmp_path):
    from openpyxl.worksheet.views import Pane, Selection
    book = openpyxl.Workbook()
    ws = book.active
    ws["A1"] = 1
    view = ws.sheet_view
    view.pane = Pane(xSplit=2400, ySplit=1800, topLeftCell="D7", activePane="bottomRight", state="split")
    view.selection = [Selection(pane="topRight", activeCell="E2", sqref="E2"),
                      Selection(pane="bottomLeft", activeCell="A9", sqref="A9:B10"),
                      Selection(pane="bottomRight", activeCell="F8", sqref="F8")]
    path = tmp_path / "split.xlsx"
    book.save(path)
    return path


def panes_of_xlsx(path):
    view = openpyxl.load_workbook(path).active.sheet_view
    pane = view.pane
    return ((pane.xSplit, pane.ySplit, pane.topLeftCell, pane.activePane, pane.state),
            sorted((s.pane, s.activeCell, s.sqref) for s in view.selection))


def test_split_panes_and_their_selections_through_xls(tmp_path):
    source = split_book(tmp_path)
    xls = resaved(Workbook.open(str(source)), tmp_path, "xls")
    sheet = xlrd.open_workbook(str(xls), formatting_info=True).sheet_by_index(0)
    assert not sheet.panes_are_frozen
    assert (sheet.vert_split_pos, sheet.horz_split_pos) == (2400, 1800)
    assert (sheet.horz_split_first_visible, sheet.vert_split_first_visible) == (6, 3)
    assert sheet.split_active_pane == 0
    # Each selection in its own pane, the pane codes of the file.
    records = sweep.sheet_records(xls)[0]
    selections = sorted((body[0], struct.unpack_from("<HH", body, 1)) for kind, body in records if kind == 0x001D)
    assert selections == [(0, (7, 5)), (1, (1, 4)), (2, (8, 0))]
    # Read again and saved as XLSX, the panes are those openpyxl wrote.
    again = Workbook.open(str(xls))
    split = again.get_sheet(0).split_panes
    assert (split.x_split, split.y_split, split.top_left_row, split.top_left_col, split.active_pane) == (
        2400.0, 1800.0, 6, 3, "bottomRight")
    assert panes_of_xlsx(resaved(again, tmp_path, "xlsx")) == panes_of_xlsx(source)


def selection_record(pane, row, col):
    return hostile_xls.record(0x001D, struct.pack("<BHHHH", pane, row, col, 0, 1) + struct.pack("<HHBB", row, row, col, col))


def test_split_panes_as_written_by_others(tmp_path):
    # A window split (not frozen) in four: WINDOW2 without the frozen flag,
    # PANE in twentieths of a point, a selection in each pane.
    source = workbook_of(sheet=[
        hostile_xls.record(0x023E, struct.pack("<HHHHHHHI", 0x06B6, 0, 0, 64, 0, 0, 0, 0)),
        hostile_xls.record(0x0041, struct.pack("<HHHHBB", 3000, 1500, 9, 4, 2, 0)),
        selection_record(3, 0, 0), selection_record(1, 0, 5), selection_record(2, 12, 1), selection_record(0, 10, 6)])
    path = tmp_path / "split.xls"
    path.write_bytes(source)
    sheet = xlrd.open_workbook(str(path), formatting_info=True).sheet_by_index(0)
    ours = Workbook.open(str(path)).get_sheet(0)
    assert ours.freeze_panes is None
    split = ours.split_panes
    assert (split.x_split, split.y_split) == (sheet.vert_split_pos, sheet.horz_split_pos) == (3000, 1500)
    assert (split.top_left_row, split.top_left_col) == (sheet.horz_split_first_visible,
                                                        sheet.vert_split_first_visible) == (9, 4)
    assert split.active_pane == "bottomLeft" and sheet.split_active_pane == 2
    assert [(s.pane, s.active_cell) for s in ours.selections] == [
        ("topLeft", "A1"), ("topRight", "F1"), ("bottomLeft", "B13"), ("bottomRight", "G11")]


@pytest.mark.parametrize("state", ["frozen", "frozenSplit"])
def test_panes_frozen_after_a_split_stay_so_in_every_format(tmp_path, state):
    # A window split first and then frozen is unfrozen back into that split;
    # one frozen straight away is not. XLS says which by WINDOW2's
    # fFrozenNoSplit, XLSB by its pane flags, XLSX by the pane's state.
    from openpyxl.worksheet.views import Pane
    book = openpyxl.Workbook()
    ws = book.active
    ws["A1"] = 1
    ws.sheet_view.pane = Pane(xSplit=2, ySplit=3, topLeftCell="C4", activePane="bottomRight", state=state)
    source = tmp_path / "frozen.xlsx"
    book.save(source)
    wb = Workbook.open(str(source))
    for ext in ("xls", "xlsb", "xlsx"):
        wb = Workbook.open(str(resaved(wb, tmp_path, ext)))
        freeze = wb.get_sheet(0).freeze_panes
        assert (freeze.row, freeze.col) == (3, 2), ext
    xls = resaved(wb, tmp_path, "xls")
    assert xlrd.open_workbook(str(xls), formatting_info=True).sheet_by_index(0).panes_are_frozen
    window = next(body for kind, body in sweep.sheet_records(xls)[0] if kind == 0x023E)
    assert bool(struct.unpack_from("<H", window)[0] & 0x0100) == (state == "frozen")
    pane = openpyxl.load_workbook(resaved(wb, tmp_path, "xlsx", "last")).active.sheet_view.pane
    assert (pane.state, pane.xSplit, pane.ySplit, pane.topLeftCell) == (state, 2, 3, "C4")


def test_a_window_without_panes_selects_in_its_one_pane(tmp_path):
    wb = Workbook()
    wb.get_sheet(0).set_cell("B2", 1)
    xls = resaved(wb, tmp_path, "xls")
    records = sweep.sheet_records(xls)[0]
    assert not any(kind == 0x0041 for kind, _ in records)
    assert {body[0] for kind, body in records if kind == 0x001D} <= {3}


# --- chart sheets ------------------------------------------------------------------------------

def chartsheet_book(tmp_path):
    from openpyxl.chart import BarChart, Reference
    from openpyxl.worksheet.page import PageMargins, PrintPageSetup
    book = openpyxl.Workbook()
    ws = book.active
    for r in range(1, 5):
        ws.append([r, r * r])
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4))
    cs = book.create_chartsheet("Chart")
    cs.add_chart(chart)
    cs.pageSetup = PrintPageSetup(orientation="portrait", paperSize=9)  # A4
    cs.pageMargins = PageMargins(left=0.5, right=0.6, top=1.1, bottom=1.2, header=0.25, footer=0.35)
    path = tmp_path / "chartsheet.xlsx"
    book.save(path)
    return path


def chartsheet_setup(path):
    cs = openpyxl.load_workbook(path)["Chart"]
    m = cs.pageMargins
    return (cs.pageSetup.orientation, int(cs.pageSetup.paperSize),
            (m.left, m.right, m.top, m.bottom, m.header, m.footer))


def test_a_chart_sheets_page_setup_through_xls(tmp_path):
    source = chartsheet_book(tmp_path)
    expected = ("portrait", 9, (0.5, 0.6, 1.1, 1.2, 0.25, 0.35))
    assert chartsheet_setup(source) == expected
    wb = Workbook.open(str(source))
    assert chartsheet_setup(resaved(wb, tmp_path, "xlsx", "direct")) == expected
    xls = resaved(wb, tmp_path, "xls")
    # The chart sheet's substream states the paper and the orientation.
    setup = next(body for kind, body in sweep.sheet_records(xls, 0x0020)[0] if kind == 0x00A1)
    paper, flags = struct.unpack_from("<H", setup, 0)[0], struct.unpack_from("<H", setup, 10)[0]
    assert paper == 9 and flags & 0x02 and not flags & 0x44
    assert chartsheet_setup(resaved(Workbook.open(str(xls)), tmp_path, "xlsx")) == expected


@pytest.mark.parametrize("orientation,paper", [("landscape", 9), ("portrait", 5)])
def test_a_chart_sheets_page_setup_through_xlsb(tmp_path, orientation, paper):
    import zipfile
    from test_sheet_parts_interop import biff12_records
    from openpyxl.worksheet.page import PageMargins, PrintPageSetup
    source = chartsheet_book(tmp_path)
    book = openpyxl.load_workbook(source)
    book["Chart"].pageSetup = PrintPageSetup(orientation=orientation, paperSize=paper)
    book["Chart"].pageMargins = PageMargins(left=0.4, right=0.6, top=1.1, bottom=1.2, header=0.25, footer=0.35)
    book.save(source)
    expected = (orientation, paper, (0.4, 0.6, 1.1, 1.2, 0.25, 0.35))
    xlsb = resaved(Workbook.open(str(source)), tmp_path, "xlsb")
    # The chartsheet part states the paper and the orientation in its own
    # page setup record, never in a worksheet's.
    with zipfile.ZipFile(xlsb) as z:
        [part] = [n for n in z.namelist() if n.startswith("xl/chartsheets/") and n.endswith(".bin")]
        records = list(biff12_records(z.read(part)))
    assert not any(kind == 478 for kind, _ in records)
    setup = next(body for kind, body in records if kind == 669)
    assert struct.unpack_from("<I", setup, 0)[0] == paper
    assert bool(struct.unpack_from("<H", setup, 18)[0] & 0x01) == (orientation == "landscape")
    again = Workbook.open(str(xlsb))
    assert chartsheet_setup(resaved(again, tmp_path, "xlsx")) == expected
    assert chartsheet_setup(resaved(Workbook.open(str(resaved(again, tmp_path, "xlsb", "twice"))), tmp_path, "xlsx",
                                    "back")) == expected
    # And from XLS into XLSB.
    xls = resaved(Workbook.open(str(source)), tmp_path, "xls")
    through = resaved(Workbook.open(str(resaved(Workbook.open(str(xls)), tmp_path, "xlsb", "from_xls"))), tmp_path,
                      "xlsx", "end")
    assert chartsheet_setup(through) == expected


@pytest.mark.parametrize("route", [("xlsx",), ("xlsb", "xlsx"), ("xls", "xlsx"), ("xlsb", "xlsb", "xlsx")],
                         ids=lambda r: "-".join(r))
def test_a_chart_sheet_that_states_no_paper_leaves_it_to_the_printer(tmp_path, route):
    """Margins without a page setup: no save states a paper or an
    orientation the original did not (a reader would print on Letter)."""
    import re
    import zipfile
    made = chartsheet_book(tmp_path)
    source = tmp_path / "no_setup.xlsx"
    with zipfile.ZipFile(made) as a, zipfile.ZipFile(source, "w") as b:
        for n in a.namelist():
            data = a.read(n)
            if n.startswith("xl/chartsheets/") and n.endswith(".xml"):
                data = re.sub(rb"<pageSetup[^>]*/>", b"", data)
            b.writestr(n, data)
    path = source
    for step, ext in enumerate(route):
        path = resaved(Workbook.open(str(path)), tmp_path, ext, f"step{step}")
    with zipfile.ZipFile(path) as z:
        [part] = [n for n in z.namelist() if n.startswith("xl/chartsheets/") and n.endswith(".xml")]
        text = z.read(part).decode()
    assert "<pageSetup" not in text and 'left="0.5"' in text
    cs = openpyxl.load_workbook(path)["Chart"]
    assert cs.pageMargins.left == 0.5 and cs.pageSetup is None


def test_a_chart_sheets_printer_settings_are_kept_or_named(tmp_path, caplog):
    """The printer's own settings, a part the chartsheet's page setup names
    (chartsheet_printer.xlsx, gen_chartsheet_printer.py), stay with it
    through two XLSX saves; an XLSB or XLS save, which has no place for
    them, says so in its warnings, and an XLSB open, which reads none,
    names a chartsheet's as it names a worksheet's."""
    import posixpath
    import re
    import warnings
    import zipfile
    source = FIXTURES.parent / "charts" / "chartsheet_printer.xlsx"
    with zipfile.ZipFile(source) as z:
        settings = z.read("xl/printerSettings/printerSettings1.bin")

    def save(path, ext, name):
        out = tmp_path / f"{name}.{ext}"
        with warnings.catch_warnings(record=True) as told:
            warnings.simplefilter("always")
            Workbook.open(str(path)).save(str(out))
        return out, [str(w.message) for w in told]

    path = source
    for step in range(2):
        path, told = save(path, "xlsx", f"again{step}")
        assert not [t for t in told if "printer settings" in t]
        with zipfile.ZipFile(path) as z:
            [part] = [n for n in z.namelist() if re.fullmatch(r"xl/chartsheets/sheet\d+\.xml", n)]
            rid = re.search(rb'<pageSetup[^>]* r:id="([^"]+)"', z.read(part)).group(1).decode()
            rels = z.read(posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels"))
            target = re.search(rf'Id="{rid}"[^>]*Target="([^"]+)"'.encode(), rels).group(1).decode()
            assert z.read(target.lstrip("/") if target.startswith("/")
                          else posixpath.normpath(posixpath.join(posixpath.dirname(part), target))) == settings
        assert chartsheet_setup(path) == ("landscape", 9, (0.5, 0.5, 1.0, 1.0, 0.3, 0.3))
    for ext in ("xlsb", "xls"):
        _, told = save(source, ext, "other")
        assert [t for t in told if "printer settings" in t], (ext, told)
    xlsb = tmp_path / "other.xlsb"
    rels = "xl/chartsheets/_rels/sheet1.bin.rels"
    with zipfile.ZipFile(xlsb) as z, zipfile.ZipFile(tmp_path / "printer.xlsb", "w") as out:
        for name in z.namelist():
            data = z.read(name)
            if name == rels:
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdP" Type="http://schemas.openxmlformats'
                                    b'.org/officeDocument/2006/relationships/printerSettings" Target="../printerSett'
                                    b'ings/printerSettings1.bin"/></Relationships>')
            out.writestr(name, data)
        out.writestr("xl/printerSettings/printerSettings1.bin", settings)
    with caplog.at_level("WARNING", logger="tabvell"):
        Workbook.open(str(tmp_path / "printer.xlsb"))
    assert [r.getMessage() for r in caplog.records if "related parts" in r.getMessage()] == [
        "chartsheet 'Chart': 1 related parts are not kept, an XLSB open reads no such part: printer settings (1)"]


# --- names of VBA procedures -------------------------------------------------------------------

def name_record(name, flags, tokens=b""):
    return hostile_xls.record(0x0018, struct.pack("<HBBHHHBBBB", flags, 0, len(name), len(tokens), 0, 0, 0, 0, 0, 0)
                              + b"\0" + name.encode("latin-1") + tokens)


def workbook_of(names=(), sheet=()):
    """A workbook of one sheet of the records given, with the NAME records."""
    bof = lambda kind: hostile_xls.record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
    sheet_name = b"Sheet1"
    head = bof(0x0005) + hostile_xls.record(0x0042, struct.pack("<H", 1252))
    tail = b"".join(names) + hostile_xls.record(0x000A)
    boundsheet_size = 4 + 8 + len(sheet_name)
    sheet_at = len(head) + boundsheet_size + len(tail)
    stream = (head + hostile_xls.record(0x0085, struct.pack("<IBBBB", sheet_at, 0, 0, len(sheet_name), 0) + sheet_name)
              + tail + bof(0x0010) + b"".join(sheet) + hostile_xls.record(0x000A))
    # A stream of fewer than 4,096 bytes would belong in the mini stream.
    stream += bytes(max(0, 4096 - len(stream)))
    return hostile_xls.compound_file("Workbook", stream)


FUNCTION, COMMAND, MACRO_SHEET_FUNCTION = 0x000E, 0x000C, 0x000A


def test_names_of_vba_procedures_into_xlsx_and_back(tmp_path):
    source = tmp_path / "macros.xls"
    source.write_bytes(workbook_of([
        name_record("AreaOf", FUNCTION),
        name_record("Refresh", COMMAND),
        name_record("Plain", 0, b"\x17\x01\x00" + b"x"),  # ="x"
        name_record("_xlfn.CONCAT", 0x000F, b"\x1c\x17"),  # stands in for calls, not a name
    ]))
    peer = {n.name: (n.func, n.vbasic, n.macro) for n in xlrd.open_workbook(str(source)).name_obj_list}
    assert peer["AreaOf"] == (1, 1, 1) and peer["Refresh"] == (0, 1, 1)
    wb = Workbook.open(str(source))
    assert sorted(n.name for n in wb.named_ranges) == ["AreaOf", "Plain", "Refresh"]
    xlsx = resaved(wb, tmp_path, "xlsx")
    names = openpyxl.load_workbook(xlsx).defined_names
    assert (names["AreaOf"].function, names["AreaOf"].vbProcedure) == (True, True)
    assert (names["Refresh"].function, names["Refresh"].vbProcedure) == (None, True)
    assert names["AreaOf"].attr_text == "AreaOf"
    assert not names["Plain"].vbProcedure and names["Plain"].attr_text == '"x"'
    # From the XLSX into XLS again: the flags of each, no definition.
    xls = resaved(Workbook.open(str(xlsx)), tmp_path, "xls")
    again = {n.name: (n.func, n.vbasic, n.macro, n.raw_formula) for n in xlrd.open_workbook(str(xls)).name_obj_list}
    assert again["AreaOf"] == (1, 1, 1, b"") and again["Refresh"] == (0, 1, 1, b"")
    assert again["Plain"][:3] == (0, 0, 0)


def test_procedures_the_user_sees_keep_their_flags_and_category_and_calls_through_them_work(tmp_path):
    """A VBA function the user sees (or has put in a category), defined as an
    error constant as programs write one, is the workbook's own procedure:
    kept with its flags and category through XLS, XLSX and XLSB, and a
    formula calling it by name still does. A hidden function name in no
    category defined as an error only stands in for the calls through it."""
    category = lambda n: n << 6  # noqa: E731
    ref_error = b"\x1c\x17"
    # =Totals(A1): the name (index 1), its argument, the call by name.
    call = b"\x23" + struct.pack("<I", 1) + b"\x44" + struct.pack("<HH", 0, 0xC000) + b"\x42\x02\xff\x00"
    formula = hostile_xls.record(0x0006, struct.pack("<HHHdHIH", 0, 1, 15, 0.0, 0, 0, len(call)) + call)
    number = hostile_xls.record(0x0203, struct.pack("<HHHd", 0, 0, 15, 4.0))
    source = tmp_path / "procedures.xls"
    source.write_bytes(workbook_of([
        name_record("Totals", FUNCTION | category(14), ref_error),          # the user's own category
        name_record("Shown", FUNCTION, ref_error),                          # visible, no category
        name_record("Grouped", 0x0001 | FUNCTION | category(3), ref_error),  # hidden, in "Math & Trig"
        name_record("Scaled", MACRO_SHEET_FUNCTION | category(5), b""),     # a macro sheet's, in a category
        name_record("Refresh", COMMAND | category(14)),
        name_record("CALLED", 0x0001 | FUNCTION, ref_error),      # stands in for calls
    ], [number, formula]))
    want = {"Totals": (1, 1, 1, 14, 0), "Shown": (1, 1, 1, 0, 0), "Grouped": (1, 1, 1, 3, 1),
            "Scaled": (1, 0, 1, 5, 0), "Refresh": (0, 1, 1, 14, 0)}

    def xls_names(path):
        return {n.name: (n.func, n.vbasic, n.macro, n.funcgroup, n.hidden)
                for n in xlrd.open_workbook(str(path), on_demand=True).name_obj_list}

    assert {k: v for k, v in xls_names(source).items() if k != "CALLED"} == want
    wb = Workbook.open(str(source))
    assert sorted(n.name for n in wb.named_ranges) == sorted(want)
    assert wb.get_sheet(0).get_formula_at(0, 1) == "=Totals(A1)"

    def xlsx_names(path):
        names = openpyxl.load_workbook(path).defined_names
        return {k: (bool(n.function), bool(n.vbProcedure), bool(n.function or n.vbProcedure or n.xlm),
                    int(n.functionGroupId or 0), bool(n.hidden)) for k, n in names.items()}

    as_flags = {k: tuple(bool(x) if i != 3 else x for i, x in enumerate(v)) for k, v in want.items()}
    for route in (["xls"], ["xlsx"], ["xlsb", "xlsx"], ["xlsx", "xls"], ["xlsb", "xls"], ["xls", "xlsx", "xlsb", "xls"]):
        path = source
        for step, ext in enumerate(route):
            path = resaved(Workbook.open(str(path)), tmp_path, ext, f"{'_'.join(route)}{step}")
        if route[-1] == "xls":
            assert xls_names(path) == want, route
        else:
            assert xlsx_names(path) == as_flags, route
            assert openpyxl.load_workbook(path).defined_names["Totals"].attr_text == "Totals"
        back = Workbook.open(str(path))
        assert back.get_sheet(0).get_formula_at(0, 1) == "=Totals(A1)", route
        assert sorted(n.name for n in back.named_ranges) == sorted(want), route


# --- document properties into XLS ---------------------------------------------------------------

def properties_book(tmp_path):
    import datetime
    book = openpyxl.Workbook()
    book.active["A1"] = 1
    p = book.properties
    p.title, p.subject, p.creator, p.keywords = "A title", "Its subject", "Ann Author", "one two"
    p.description, p.lastModifiedBy, p.category = "Some comments", "Lee Last", "Reports"
    p.created = datetime.datetime(2021, 3, 4, 5, 6, 7)
    p.modified = datetime.datetime(2022, 8, 9, 10, 11, 12)
    path = tmp_path / "properties.xlsx"
    book.save(path)
    return path


@pytest.mark.parametrize("via", ["xlsx", "xlsb"])
def test_document_properties_into_xls(tmp_path, via):
    source = properties_book(tmp_path)
    wb = Workbook.open(str(source))
    if via == "xlsb":
        wb = Workbook.open(str(resaved(wb, tmp_path, "xlsb")))
    xls = resaved(wb, tmp_path, "xls")
    got = sweep.olefile_core_properties(xls)
    want = openpyxl.load_workbook(source).properties
    for key in ("title", "subject", "creator", "keywords", "description", "lastModifiedBy", "category",
                "created", "modified"):
        assert got[key] == getattr(want, key), key
