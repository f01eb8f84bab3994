"""Data tables (what-if tables) through every save: an XLSX workbook laid out
as spreadsheet programs write one (a column table, a row table and a table
of two inputs, each result cell with its cached value) keeps its tables,
their inputs and their values through XLSX, XLSB and XLS saves; the other
readers (openpyxl, xlrd, LibreOffice) read the saved tables as the
original's."""

import struct
import sys
from pathlib import Path

import pytest

from tabvell import Workbook
from support import libreoffice_convert, require_soffice

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from xlsx_package import DECL, MAIN, REL, write_package  # noqa: E402

openpyxl = pytest.importorskip("openpyxl")

SHEET = "What-if"

# (cell, value) of the inputs, the formulas and the substituted values.
PLAIN = [
    ("B1", 3), ("A3", 1), ("A4", 2), ("A5", 3),            # column table
    ("D1", 4), ("E2", 1), ("F2", 2), ("G2", 3),            # row table
    ("I1", 2), ("I2", 5), ("L4", 10), ("M4", 20), ("K5", 1), ("K6", 2),  # two inputs
]
FORMULAS = [("B2", "B1*10", 30), ("D3", "D1+100", 104), ("K4", "I1*I2", 10)]
# The tables as the format states them in their first result cell, with
# the cached value of every result cell.
TABLES = [
    ({"ref": "B3:B5", "dt2D": "0", "dtr": "0", "r1": "B1"}, {"B3": 10, "B4": 20, "B5": 30}),
    ({"ref": "E3:G3", "dt2D": "0", "dtr": "1", "r1": "D1"}, {"E3": 101, "F3": 102, "G3": 103}),
    ({"ref": "L5:M6", "dt2D": "1", "dtr": "1", "r1": "I1", "r2": "I2"}, {"L5": 10, "M5": 20, "L6": 20, "M6": 40}),
]
# What the model shows in each result cell.
TEXTS = {"B3": "=TABLE(,B1)", "E3": "=TABLE(D1,)", "L5": "=TABLE(I1,I2)"}


def split(ref):
    row, col = openpyxl.utils.cell.coordinate_to_tuple(ref)
    return row - 1, col - 1


def write_sheet(path, cells):
    """An XLSX package of one sheet holding `cells` (cell reference -> the
    cell's XML), written in row and column order."""
    rows = {}
    for ref in sorted(cells, key=split):
        rows.setdefault(split(ref)[0], []).append(cells[ref])
    data = "".join(f'<row r="{r + 1}">{"".join(c)}</row>' for r, c in sorted(rows.items()))
    sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    write_package(
        path,
        {"xl/workbook.xml": f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                            f'<sheet name="{SHEET}" sheetId="1" r:id="rId1"/></sheets></workbook>',
         "xl/worksheets/sheet1.xml": f'{DECL}<worksheet xmlns="{MAIN}"><sheetData>{data}</sheetData></worksheet>'},
        {"": [("rId1", "officeDocument", "xl/workbook.xml")],
         "xl/workbook.xml": [("rId1", "worksheet", "worksheets/sheet1.xml")]},
        {"xl/workbook.xml": f"{sheet_type}.sheet.main+xml", "xl/worksheets/sheet1.xml": f"{sheet_type}.worksheet+xml"})
    return path


def make_fixture(path):
    """A minimal package written by hand, the sheet as Excel writes data
    tables: the first result cell holds the dataTable formula, the other
    result cells their values alone."""
    cells = {}
    for ref, v in PLAIN:
        cells[ref] = f'<c r="{ref}"><v>{v}</v></c>'
    for ref, text, v in FORMULAS:
        cells[ref] = f'<c r="{ref}"><f>{text}</f><v>{v}</v></c>'
    for attrs, results in TABLES:
        first = attrs["ref"].split(":")[0]
        for ref, v in results.items():
            f = ""
            if ref == first:
                f = '<f t="dataTable" ' + " ".join(f'{k}="{a}"' for k, a in attrs.items()) + "/>"
            cells[ref] = f'<c r="{ref}">{f}<v>{v}</v></c>'
    return write_sheet(path, cells)


@pytest.fixture
def fixture(tmp_path):
    return make_fixture(tmp_path / "data_tables.xlsx")


def cells(wb):
    """Every cell of the sheet: (row, column) -> (formula or None, value)."""
    sheet = wb.get_sheet(SHEET)
    _, _, r1, c1 = sheet.used_range
    return {(r, c): (sheet.get_formula_at(r, c), sheet.get_cell_at(r, c).to_python())
            for r in range(r1 + 1) for c in range(c1 + 1)}


def expected_cells():
    out = {}
    for ref, v in PLAIN:
        out[split(ref)] = (None, v)
    for ref, text, v in FORMULAS:
        out[split(ref)] = ("=" + text, v)
    for attrs, results in TABLES:
        text = TEXTS[attrs["ref"].split(":")[0]]
        for ref, v in results.items():
            out[split(ref)] = (text, v)
    return out


def save_through(source, route, tmp_path):
    path = source
    for step, ext in enumerate(route.split("-")):
        saved = tmp_path / f"step{step}.{ext}"
        Workbook.open(path).save(saved)
        path = saved
    return path


def data_table_attributes(path):
    """The dataTable formulas openpyxl reads, by cell, and the cells of the
    tables' results that hold any other formula."""
    ws = openpyxl.load_workbook(path)[SHEET]
    tables, others = {}, []
    for attrs, results in TABLES:
        for ref in results:
            v = ws[ref].value
            if hasattr(v, "t") and v.t == "dataTable":
                tables[ref] = dict(v)
            elif isinstance(v, str):
                others.append(ref)
    return tables, others


def original_attributes():
    return {a["ref"].split(":")[0]: dict(t="dataTable", **a) for a, _ in TABLES}


def test_the_fixture_reads_as_data_tables_that_keep_their_values(fixture):
    wb = Workbook.open(fixture)
    got = {k: v for k, v in cells(wb).items() if v != (None, None)}
    assert got == expected_cells()
    stats = wb.calculate()
    assert stats.errors == 0
    assert {k: v for k, v in cells(wb).items() if v != (None, None)} == expected_cells()
    assert data_table_attributes(fixture) == (original_attributes(), [])


@pytest.mark.parametrize("route", ["xlsx", "xlsb-xlsx", "xlsb-xlsb-xlsx", "xls-xlsx", "xls-xls", "xls-xlsb-xls-xlsx"])
def test_saves_keep_the_tables_their_inputs_and_values(fixture, tmp_path, route):
    path = save_through(fixture, route, tmp_path)
    wb = Workbook.open(path)
    assert {k: v for k, v in cells(wb).items() if v != (None, None)} == expected_cells()
    # A recalculation keeps the values the tables cached.
    wb.calculate()
    assert {k: v for k, v in cells(wb).items() if v != (None, None)} == expected_cells()
    if path.suffix == ".xlsx":
        # As the original states them: once, in the first result cell.
        assert data_table_attributes(path) == (original_attributes(), [])


def biff_records(path, kind):
    """The bodies of the worksheet records of one type in an XLS file."""
    import olefile

    with olefile.OleFileIO(str(path)) as ole:
        data = ole.openstream("Workbook").read()
    out, i = [], 0
    while i + 4 <= len(data):
        t, n = struct.unpack_from("<HH", data, i)
        if t == kind:
            out.append(data[i + 4:i + 4 + n])
        i += 4 + n
    return out


def test_xls_states_each_table_once_and_xlrd_reads_the_values(fixture, tmp_path):
    xlrd = pytest.importorskip("xlrd")
    path = save_through(fixture, "xls", tmp_path)
    tables = [struct.unpack("<HHBBHHHHH", body) for body in biff_records(path, 0x0236)]
    # Range, flags (0x04 a row input, 0x08 two inputs), the first input
    # (a one-input table's only one), the second.
    assert tables == [
        (2, 4, 1, 1, 0x00, 0, 1, 0, 1),
        (2, 2, 4, 6, 0x04, 0, 3, 0, 3),
        (4, 5, 11, 12, 0x08, 0, 8, 1, 8),
    ]
    sheet = xlrd.open_workbook(str(path)).sheet_by_name(SHEET)
    for ref, v in [*PLAIN, *((r, v) for r, _, v in FORMULAS), *(i for _, res in TABLES for i in res.items())]:
        row, col = split(ref)
        assert sheet.cell_value(row, col) == v, ref


def libreoffice_formulas(path, out_dir):
    """LibreOffice's reading of a file, saved as XLSX: the formulas of the
    tables' result cells (its own multiple operations) and every value."""
    libreoffice_convert(str(path), "xlsx", str(out_dir), out_dir / "profile")
    book = openpyxl.load_workbook(out_dir / (path.stem + ".xlsx"))
    ws = book[SHEET]
    formulas = {ref: ws[ref].value for _, res in TABLES for ref in res}
    values = openpyxl.load_workbook(out_dir / (path.stem + ".xlsx"), data_only=True)[SHEET]
    return formulas, {ref: values[ref].value for _, res in TABLES for ref in res}


def test_libreoffice_reads_every_save_as_the_original(fixture, tmp_path):
    require_soffice()
    original = libreoffice_formulas(fixture, tmp_path / "original")
    # Multiple operations over the same formula cells and inputs.
    assert original[0]["B3"] == "=TABLE(B$2,$B$1,$A3)"
    assert all(isinstance(f, str) and f.startswith("=TABLE(") for f in original[0].values())
    assert original[1] == {ref: v for _, res in TABLES for ref, v in res.items()}
    for ext in ("xlsx", "xlsb", "xls"):
        saved = tmp_path / f"saved.{ext}"
        Workbook.open(fixture).save(saved)
        assert libreoffice_formulas(saved, tmp_path / ext) == original, ext


# --- tables whose results hold no value (not calculated yet) -----------------------

# Each shape: the dataTable attributes, the first result cell's value, and
# the other result cells that hold one (a result not listed holds nothing).
# The inputs are A1 and A2.
UNCALCULATED = {
    "column, no values": ({"ref": "B3:B5", "dt2D": "0", "dtr": "0", "r1": "A1"}, None, {}),
    "row, no values": ({"ref": "C2:E2", "dt2D": "0", "dtr": "1", "r1": "A1"}, None, {}),
    "two inputs, no values": ({"ref": "B3:C4", "dt2D": "1", "dtr": "1", "r1": "A1", "r2": "A2"}, None, {}),
    "column, first empty": ({"ref": "B3:B5", "dt2D": "0", "dtr": "0", "r1": "A1"}, None, {"B4": 4, "B5": 5}),
    "two inputs, gaps": ({"ref": "B3:C4", "dt2D": "1", "dtr": "1", "r1": "A1", "r2": "A2"}, 7,
                         {"B4": "x", "C4": True}),
    "column, all values": ({"ref": "B3:B5", "dt2D": "0", "dtr": "0", "r1": "A1"}, 3, {"B4": 4, "B5": 5}),
}


def xml_cell(ref, value, formula=""):
    if value is None:
        # A cell element without a value (in column B), or no element at all.
        return f'<c r="{ref}">{formula}</c>' if formula or ref.startswith("B") else None
    if isinstance(value, bool):
        return f'<c r="{ref}" t="b">{formula}<v>{int(value)}</v></c>'
    if isinstance(value, str):
        return f'<c r="{ref}" t="str">{formula}<v>{value}</v></c>'
    return f'<c r="{ref}">{formula}<v>{value}</v></c>'


def range_cells(ref):
    first, last = (split(r) for r in ref.split(":"))
    return [(r, c) for r in range(first[0], last[0] + 1) for c in range(first[1], last[1] + 1)]


def make_uncalculated(path, shape):
    attrs, first_value, values = UNCALCULATED[shape]
    first = attrs["ref"].split(":")[0]
    f = '<f t="dataTable" ' + " ".join(f'{k}="{a}"' for k, a in attrs.items()) + "/>"
    cells = {"A1": xml_cell("A1", 1), "A2": xml_cell("A2", 2), first: xml_cell(first, first_value, f)}
    for r, c in range_cells(attrs["ref"]):
        ref = openpyxl.utils.get_column_letter(c + 1) + str(r + 1)
        if ref != first and (cell := xml_cell(ref, values.get(ref))):
            cells[ref] = cell
    return write_sheet(path, cells)


def expected_results(shape, through_binary):
    """Every result cell: (formula, value). A formula record of the binary
    formats always carries a result: a first cell without a value shows the
    empty text there; the other cells keep none."""
    attrs, first_value, values = UNCALCULATED[shape]
    text = "=TABLE({},{})".format(*((attrs.get("r1", ""), attrs.get("r2", "")) if attrs["dtr"] == "1"
                                    else ("", attrs["r1"])))
    first = split(attrs["ref"].split(":")[0])
    if first_value is None and through_binary:
        first_value = ""
    out = {}
    for pos in range_cells(attrs["ref"]):
        ref = openpyxl.utils.get_column_letter(pos[1] + 1) + str(pos[0] + 1)
        out[pos] = (text, first_value if pos == first else values.get(ref))
    return out


@pytest.mark.parametrize("shape", list(UNCALCULATED))
@pytest.mark.parametrize("source", ["xlsx", "xlsb", "xls"])
@pytest.mark.parametrize("target", ["xlsx", "xlsb", "xls"])
def test_tables_without_values_keep_range_inputs_and_values_through_every_save(tmp_path, shape, source, target):
    attrs = UNCALCULATED[shape][0]
    path = make_uncalculated(tmp_path / "source.xlsx", shape)
    if source != "xlsx":
        path = _save(path, tmp_path / f"in.{source}")
    saved = _save(path, tmp_path / f"out.{target}")
    binary = source != "xlsx" or target != "xlsx"
    sheet = Workbook.open(saved).get_sheet(SHEET)
    got = {pos: (sheet.get_formula_at(*pos), sheet.get_cell_at(*pos).to_python()) for pos in range_cells(attrs["ref"])}
    assert got == expected_results(shape, binary)
    # Nothing outside the range became part of the table.
    assert sheet.used_range == (0, 0, *split(attrs["ref"].split(":")[-1]))

    if target == "xlsx":
        # Stated once, in the first result cell, with the original range and inputs.
        ws = openpyxl.load_workbook(saved)[SHEET]
        first = attrs["ref"].split(":")[0]
        assert ws[first].value.t == "dataTable"
        assert dict(ws[first].value) == dict(t="dataTable", **attrs)
        others = [ws.cell(r + 1, c + 1).value for r, c in range_cells(attrs["ref"])][1:]
        assert not any(isinstance(v, str) and v.startswith("=") for v in others)
        assert not any(hasattr(v, "t") for v in others)
    elif target == "xls":
        (body,) = biff_records(saved, 0x0236)
        r1, c1 = split(attrs["ref"].split(":")[0])
        last = split(attrs["ref"].split(":")[-1])
        flags = 0x08 if attrs["dt2D"] == "1" else 0x04 if attrs["dtr"] == "1" else 0
        one = split(attrs["r1"])
        two = split(attrs.get("r2", attrs["r1"]))
        assert struct.unpack("<HHBBHHHHH", body) == (r1, last[0], c1, last[1], flags, *one, *two)
        # A FORMULA record for the first cell and each cell holding a value.
        formulas = sorted(struct.unpack_from("<HH", b) for b in biff_records(saved, 0x0006))
        holding = sorted(pos for pos, (_, v) in expected_results(shape, True).items() if v is not None)
        assert formulas == holding


def _save(source, target):
    Workbook.open(source).save(target)
    return target
