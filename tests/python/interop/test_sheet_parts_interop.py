"""What belongs to one sheet, through a load and a save in each format:
notes and form controls stay on the sheet whose relationships name their
parts (whatever numbers the part names carry), validations bounded by
references and formulas come back whole, and an XLSB save keeps a link over
a range of cells and a name defined as nothing."""
import pathlib
import zipfile

import pytest

import tabvell

openpyxl = pytest.importorskip("openpyxl")

ROOT = pathlib.Path(__file__).resolve().parents[3]
EMBEDDED = ROOT / "tests" / "fixtures" / "xlsx" / "embedded"
FORMATS = ["xlsx", "xlsb"]


def per_sheet(wb):
    """{sheet: (sorted notes, sorted form-control captions)}."""
    out = {}
    for name in wb.sheet_names:
        sheet = wb.get_sheet(name)
        notes = sorted((e.row, e.col, e.comment.text) for e in sheet.comments)
        controls = sorted(d.form_control.caption_text for d in sheet.drawings if d.kind == "form_control")
        out[name] = (notes, controls)
    return out


def saved(wb, tmp_path, fmt, stem="saved"):
    out = tmp_path / f"{stem}.{fmt}"
    wb.save(str(out))
    return out


def sheet_relationship_types(path):
    """{sheet part: sorted relationship type names} of a saved package."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith("xl/worksheets/_rels/"):
                text = z.read(name).decode()
                out[name] = sorted(t.rsplit("/", 1)[-1] for t in
                                   __import__("re").findall(r'Type="([^"]+)"', text))
    return out


EXPECTED_OWNED = {
    "Plain": ([], []),
    "Owner": ([(1, 1, "first note"), (4, 3, "second note")], ["No", "Yes"]),
    "Hidden": ([], []),
}


@pytest.mark.parametrize("fmt", FORMATS)
def test_notes_and_controls_stay_on_the_sheet_that_names_them(tmp_path, fmt):
    source = EMBEDDED / "owned_parts.xlsx"
    wb = tabvell.Workbook.open(str(source))
    assert per_sheet(wb) == EXPECTED_OWNED
    out = saved(wb, tmp_path, fmt)
    again = tabvell.Workbook.open(str(out))
    assert per_sheet(again) == EXPECTED_OWNED
    with zipfile.ZipFile(out) as z:
        names = z.namelist()
    # One notes part, one VML drawing and two control-property parts, all
    # named by the second sheet's part alone.
    assert sum("comments" in n and "_rels" not in n for n in names) == 1
    assert sum(n.endswith(".vml") for n in names) == 1
    types = sheet_relationship_types(out)
    owners = [part for part, kinds in types.items() if "vmlDrawing" in kinds or "comments" in kinds]
    assert len(owners) == 1
    if fmt == "xlsx":
        assert sum("ctrlProp" in n for n in names) == 2
        expected = {ws.title: sorted((c.row - 1, c.column - 1, c.comment.text) for r in ws.iter_rows()
                                     for c in r if c.comment) for ws in openpyxl.load_workbook(source)}
        got = {ws.title: sorted((c.row - 1, c.column - 1, c.comment.text) for r in ws.iter_rows()
                                for c in r if c.comment) for ws in openpyxl.load_workbook(out)}
        assert got == expected == {k: v[0] for k, v in EXPECTED_OWNED.items()}


def validations(wb):
    return {name: sorted((str(v.ranges), str(v.validation_type), str(v.operator), v.value1, v.value2, v.formula)
                         for v in wb.get_sheet(name).data_validations) for name in wb.sheet_names}


@pytest.mark.parametrize("fmt", ["xlsx", "xlsb", "xls"])
def test_validations_bounded_by_references_are_kept(tmp_path, fmt):
    source = EMBEDDED / "validation_refs.xlsx"
    wb = tabvell.Workbook.open(str(source))
    read = validations(wb)
    assert len(read["Rules"]) == 7
    bounds = {(v[3], v[4]) for v in read["Rules"]}
    assert ("D2", "F2") in bounds and ("Limits!$A$1", None) in bounds and ("Deadline", None) in bounds
    out = saved(wb, tmp_path, fmt)
    assert validations(tabvell.Workbook.open(str(out))) == read
    if fmt == "xlsx":
        peer = {(str(v.sqref), v.formula1, v.formula2)
                for v in openpyxl.load_workbook(out)["Rules"].data_validations.dataValidation}
        original = {(str(v.sqref), v.formula1, v.formula2)
                    for v in openpyxl.load_workbook(source)["Rules"].data_validations.dataValidation}
        assert peer == original


def test_xlsb_keeps_links_over_ranges_and_names_defined_as_nothing(tmp_path):
    source = tmp_path / "links.xlsx"
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Links"
    ws["A1"] = "site"
    ws["A1"].hyperlink = "https://example.com/"
    ws["A1"].hyperlink.ref = "A1:C3"
    ws["E5"] = "one cell"
    ws["E5"].hyperlink = "https://example.org/"
    book.defined_names["Kept"] = openpyxl.workbook.defined_name.DefinedName("Kept", attr_text="Links!$A$1")
    book.save(source)

    wb = tabvell.Workbook.open(str(source))
    assert wb.get_sheet("Links").get_hyperlink("B2") is not None
    wb.define_name("Empty", "")
    names = {n.name: n.refers_to for n in wb.named_ranges}
    assert names == {"Kept": "Links!$A$1", "Empty": ""}
    out = saved(wb, tmp_path, "xlsb")
    again = tabvell.Workbook.open(str(out))
    sheet = again.get_sheet("Links")
    for cell in ("A1", "B2", "C3"):
        assert sheet.get_hyperlink(cell).target == "https://example.com/", cell
    assert sheet.get_hyperlink("D4") is None and sheet.get_hyperlink("E5").target == "https://example.org/"
    assert {n.name: n.refers_to for n in again.named_ranges} == names
    # And back to XLSX: the range and the name are there for other readers.
    xlsx = saved(again, tmp_path, "xlsx", "back")
    peer = openpyxl.load_workbook(xlsx)
    assert [peer["Links"][c].hyperlink is not None for c in ("A1", "C3", "D4")] == [True, True, False]


def test_ole_objects_activex_and_header_pictures_survive_an_xlsx_save(tmp_path):
    """Every part they need comes back byte for byte, and every shape id the
    sheet's markup names is a shape of its VML drawing or drawing part."""
    import re
    source = EMBEDDED / "embedded_objects.xlsx"
    out = saved(tabvell.Workbook.open(str(source)), tmp_path, "xlsx")
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(out) as b:
        for name in ("xl/embeddings/Microsoft_Excel_Worksheet.xlsx", "xl/embeddings/oleObject1.bin",
                     "xl/activeX/activeX1.xml", "xl/activeX/activeX1.bin"):
            assert b.read(name) == a.read(name), name
        media = sorted(a.read(n) for n in a.namelist() if n.startswith("xl/media/"))
        assert sorted(b.read(n) for n in b.namelist() if n.startswith("xl/media/")) == media
        sheet = b.read("xl/worksheets/sheet2.xml").decode()
        assert "<legacyDrawingHF" in sheet and sheet.count("<oleObject ") == 4 and "CommandButton1" in sheet
        vml = "".join(b.read(n).decode() for n in b.namelist() if n.endswith(".vml"))
        drawing = b.read("xl/drawings/drawing1.xml").decode()
        vml_ids = set(re.findall(r'\sid="_x0000_s(\d+)"', vml))
        assert len(vml_ids) == 5  # note, check box, two objects, button
        for shape_id in set(re.findall(r'shapeId="(\d+)"', sheet)):
            assert shape_id in vml_ids
        for shape_id in set(re.findall(r'spid="_x0000_s(\d+)"', drawing)):
            assert shape_id in vml_ids
        assert len(re.findall(r'o:title="(logo|stamp)"', vml)) == 2
