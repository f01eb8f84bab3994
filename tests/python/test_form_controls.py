"""Form controls from Python: the checked constructors and their errors, the
attributes by kind, controls on a sheet with their check states and linked
cells, and the workbook-wide synchronisation both ways."""
import pytest

import tabvell
from tabvell import Drawing, DrawingAnchor, DrawingText, FormControl, FormControlInteractionResult
from support import libreoffice_convert, require_soffice


def anchor(row=0, col=0, rows=1, cols=2):
    return DrawingAnchor.two_cell(row, col, row + rows, col + cols)


def place(ws, control, row=0, col=0, **kw):
    return ws.add_drawing(Drawing(control, anchor=anchor(row, col, **kw)))


def test_constructors_build_each_kind_with_its_fields():
    cb = FormControl.checkbox("Agree", state="checked", cell_link="$B$2", no_3d=True, macro_name="Go")
    assert (cb.kind, cb.caption_text, cb.state, cb.cell_link, cb.no_3d, cb.macro_name) == \
        ("checkbox", "Agree", "checked", "$B$2", True, "Go")
    assert cb.input_range is None and cb.selected is None and cb.value is None

    label = FormControl.label("Hello")
    assert (label.kind, label.caption_text, label.state, label.cell_link, label.no_3d, label.selected) == \
        ("label", "Hello", None, None, None, None)
    assert label.raw_properties == [] and label.raw_client_data == [] and label.raw_obj is None

    button = FormControl.button("")
    assert isinstance(button.caption, DrawingText) and button.caption.runs == [] and button.caption_text == ""

    assert FormControl.option_button("A").first_in_group is False
    lb = FormControl.list_box(input_range="A1:A5", cell_link="C1", selection="multi", selected=[0, 2])
    assert (lb.kind, lb.selection, lb.selected, lb.input_range) == ("list_box", "multi", [0, 2], "A1:A5")
    dd = FormControl.dropdown()
    assert (dd.lines, dd.selected) == (8, [])
    assert FormControl.dropdown(selected=3).selected == [3]
    sb = FormControl.scrollbar(value=10, min=10, max=10, page=5, horizontal=True)
    assert (sb.kind, sb.value, sb.min, sb.max, sb.increment, sb.page, sb.horizontal) == \
        ("scrollbar", 10, 10, 10, 1, 5, True)
    sp = FormControl.spinner(value=2, min=0, max=9, increment=3)
    assert (sp.kind, sp.increment, sp.page, sp.horizontal) == ("spinner", 3, None, None)
    unk = FormControl.unknown("Edit", DrawingText([tabvell.RichTextRun("x")]))
    assert (unk.kind, unk.object_type, unk.legacy_object_type, unk.caption_text) == ("unknown", "Edit", None, "x")
    assert FormControl.unknown("Edit", "", legacy_object_type=6).legacy_object_type == 6


@pytest.mark.parametrize("build, error, text", [
    (lambda: FormControl.button(5), ValueError, "caption must be str or DrawingText"),
    (lambda: FormControl.button(None), ValueError, "caption must be str or DrawingText"),
    (lambda: FormControl.checkbox("a", state="Checked"), ValueError, "state must be unchecked, checked, or mixed"),
    (lambda: FormControl.option_button("a", state="mixed"), ValueError, "option buttons cannot use the mixed state"),
    (lambda: FormControl.label("a", macro_name="   "), ValueError, "macro name cannot be empty"),
    (lambda: FormControl.checkbox("a", cell_link=""), ValueError, "cell link cannot be empty"),
    (lambda: FormControl.list_box(selected=[2, 0]), ValueError, "single-select list boxes can select at most one item"),
    (lambda: FormControl.list_box(selection="multi", selected=[2, 0]), ValueError,
     "list selection indices must be sorted and unique"),
    (lambda: FormControl.list_box(selection="multi", selected=[0, 65535]), ValueError,
     "list selection index 65535 exceeds the maximum of 65534"),
    (lambda: FormControl.list_box(selection="many"), ValueError, "selection must be single, multi, or extend"),
    (lambda: FormControl.list_box(selected="01"), TypeError, "selected"),
    (lambda: FormControl.dropdown(lines=0), ValueError, "dropdown lines must be greater than zero"),
    (lambda: FormControl.dropdown(selected=65535), ValueError,
     "dropdown selection index 65535 exceeds the maximum of 65534"),
    (lambda: FormControl.scrollbar(value=5, min=10, max=20), ValueError,
     "control requires min <= value <= max, got 10 <= 5 <= 20"),
    (lambda: FormControl.scrollbar(value=1, min=0, max=2, increment=0), ValueError,
     "control increment must be greater than zero"),
    (lambda: FormControl.scrollbar(value=1, min=0, max=2, page=0), ValueError,
     "scrollbar page must be greater than zero"),
    (lambda: FormControl.scrollbar(value=-1, min=0, max=2), OverflowError, ""),
    (lambda: FormControl.scrollbar(value=1, min=0, max=2, increment=None), TypeError, "increment"),
    (lambda: FormControl.group_box("g", no_3d=1), TypeError, "no_3d"),
    (lambda: FormControl.unknown("   ", "x"), ValueError, "unknown control object type cannot be empty"),
    (lambda: FormControl.unknown(" OLEObject ", "x"), ValueError,
     "ActiveX/OLE controls cannot be represented as unknown Forms controls"),
    (lambda: FormControl.unknown("NOTE", "x"), ValueError, "cell-comment Note shapes are not unknown Forms controls"),
])
def test_constructor_errors(build, error, text):
    with pytest.raises(error, match=None) as info:
        build()
    assert text in str(info.value)


def test_classes_cannot_be_instantiated():
    for cls in (FormControl, FormControlInteractionResult):
        with pytest.raises(TypeError):
            cls()


def test_controls_on_a_sheet_and_check_states():
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    place(ws, FormControl.group_box("Choose"), 0, 0, rows=10, cols=4)
    place(ws, FormControl.option_button("A", state="checked", cell_link="$F$1"), 1, 1)
    place(ws, FormControl.option_button("B", cell_link="$F$1"), 3, 1)
    place(ws, FormControl.checkbox("C", cell_link="F2"), 12, 0)
    place(ws, FormControl.button("Go"), 14, 0)
    ws.add_drawing(Drawing(tabvell.Shape(), anchor=anchor(20, 0)))
    assert ws.form_control_count == 5
    controls = ws.form_controls
    assert [d.kind for d in controls] == ["form_control"] * 5
    assert [d.drawing_path for d in controls] == [[0], [1], [2], [3], [4]]
    assert controls[1].form_control.caption_text == "A" and controls[1].control.caption_text == "A"
    assert ws.drawings[5].form_control is None

    r = ws.set_form_control_check_state([2], "checked")
    assert isinstance(r, FormControlInteractionResult)
    assert (r.controls_changed, r.linked_cells_changed) == (2, 1)
    assert [d.form_control.state for d in ws.form_controls[1:3]] == ["unchecked", "checked"]
    assert ws.get_calculated_value("F1").as_number() == 2.0

    r = ws.set_form_control_check_state((3,), "mixed")
    assert (r.controls_changed, r.linked_cells_changed) == (1, 1)
    assert ws.get_calculated_value("F2").is_error

    for path, state, text in [([4], "checked", "check state is only valid for checkboxes and option buttons"),
                              ([1], "mixed", "option buttons cannot use the mixed state"),
                              ([9], "checked", "no form control at drawing path [9]"),
                              ([1], "Checked", "state must be unchecked, checked, or mixed")]:
        with pytest.raises(ValueError, match=None) as info:
            ws.set_form_control_check_state(path, state)
        assert str(info.value) == text


def test_stale_handle_reports_the_sheet_index():
    wb = tabvell.Workbook()
    wb.add_sheet("Two")
    ws = wb.get_sheet(1)
    wb.remove_sheet(1)
    with pytest.raises(ValueError, match="worksheet index 1 out of bounds"):
        ws.set_form_control_check_state([0], "checked")


def test_sync_both_ways_and_save_keeps_formulas():
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    place(ws, FormControl.checkbox("C", state="checked", cell_link="A1"))
    place(ws, FormControl.dropdown(input_range="B1:B3", cell_link="A2"), 2, 0)
    place(ws, FormControl.spinner(value=5, min=0, max=10, cell_link="A3"), 4, 0)
    assert wb.sync_form_controls() == 2  # the dropdown with nothing selected leaves A2 empty
    assert ws.get_calculated_value("A1").as_boolean() is True
    assert ws.get_calculated_value("A3").as_number() == 5.0
    assert wb.sync_form_controls() == 0

    ws.set_formula("A2", "=1+1")
    ws.set_formula("A3", "=40")
    wb.calculate()  # the calculation drives controls from formula cells
    assert ws.form_controls[1].form_control.selected == [1]
    assert ws.form_controls[2].form_control.value == 10
    ws.set_formula("A1", "=FALSE")
    wb.calculate()
    assert wb.sync_form_controls_from_linked_cells() == 0
    assert ws.form_controls[0].form_control.state == "unchecked"


# --- files ----------------------------------------------------------------------------------

import os
import zipfile

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")


def every_kind(ws):
    place(ws, FormControl.group_box("Choose", no_3d=True), 0, 0, rows=8, cols=4)
    place(ws, FormControl.option_button("A", state="checked", cell_link="$H$1"), 1, 1)
    place(ws, FormControl.option_button("B", cell_link="$H$1"), 3, 1)
    place(ws, FormControl.checkbox("Agree & go", state="mixed", cell_link="H2", macro_name="Module1.Tick"), 9, 0)
    place(ws, FormControl.list_box(input_range="$G$1:$G$3", cell_link="H3", selection="extend", selected=[0, 2]),
          11, 0, rows=3)
    place(ws, FormControl.dropdown(input_range="$G$1:$G$3", cell_link="H4", selected=1, lines=5), 15, 0)
    place(ws, FormControl.spinner(value=4, min=0, max=20, increment=2, cell_link="H5"), 17, 0)
    place(ws, FormControl.scrollbar(value=7, min=1, max=50, page=5, horizontal=True, cell_link="H6"), 19, 0)
    place(ws, FormControl.button("Run", macro_name="Go"), 21, 0)
    place(ws, FormControl.label("Caption"), 23, 0)
    for i, fruit in enumerate(["Apple", "Pear", "Plum"]):
        ws.set_cell(f"G{i + 1}", fruit)


FIELDS = ("kind", "macro_name", "caption_text", "state", "cell_link", "input_range", "no_3d", "selection",
          "selected", "lines", "value", "min", "max", "increment", "page", "horizontal", "object_type")


def described(ws):
    return [(d.anchor.anchor_type, tuple(getattr(d.form_control, f) for f in FIELDS)) for d in ws.form_controls]


def test_every_kind_saves_and_reads_back(tmp_path):
    wb = tabvell.Workbook()
    wb.add_sheet("Second")
    every_kind(wb.get_sheet(0))
    ws2 = wb.get_sheet(1)
    ws2.add_drawing(Drawing(tabvell.DrawingComment(0, 0, "note"), anchor=anchor(0, 1, rows=3)))
    place(ws2, FormControl.checkbox("Other", cell_link="Controls!Z1"), 2, 2)
    path = str(tmp_path / "controls.xlsx")
    wb.save(path)

    back = tabvell.Workbook.open(path)
    assert described(back.get_sheet(0)) == described(wb.get_sheet(0))
    assert described(back.get_sheet(1)) == described(wb.get_sheet(1))
    # A control without a name is saved under its kind's default name.
    assert [d.name for d in back.get_sheet(0).form_controls][:3] == ["Group Box 1", "Option Button 2",
                                                                     "Option Button 3"]
    assert back.get_sheet(1).has_comment("A1")
    # The save projected the controls' state into their linked cells.
    cells = back.get_sheet(0)
    assert cells.get_cell("H1").as_number() == 1.0
    assert cells.get_cell("H2").is_error
    assert cells.get_cell("H4").as_number() == 2.0
    assert cells.get_cell("H5").as_number() == 4.0
    assert wb.get_sheet(0).get_cell("H1").is_empty  # the workbook itself is untouched

    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        assert {f"xl/ctrlProps/ctrlProp{i}.xml" for i in range(1, 12)} <= names
        assert "xl/ctrlProps/ctrlProp12.xml" not in names
        types = z.read("[Content_Types].xml").decode()
        assert 'PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"' \
            in types
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        assert '<legacyDrawing r:id="rId1"/>' in sheet
        assert '<control shapeId="1025" r:id="rId2" name="Group Box 1">' in sheet
        rels = z.read("xl/worksheets/_rels/sheet2.xml.rels").decode()
        assert "comments2.xml" in rels and "ctrlProp11.xml" in rels
        vml2 = z.read("xl/drawings/vmlDrawing2.vml").decode()
        assert 'data="2"' in vml2 and "_x0000_s2050" in vml2  # after the sheet's one note


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls", "csv"])
def test_every_format_saves_the_controls_state_in_their_linked_cells(tmp_path, ext):
    # Over a text cell (the texts after it keep theirs), and where no cell is
    # stored, below every stored row; the workbook itself stays as it is.
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    for address, text in [("A1", "before"), ("B1", "linked"), ("C1", "after"), ("A2", "next row")]:
        ws.set_cell(address, text)
    place(ws, FormControl.checkbox("C", state="checked", cell_link="B1"), 3, 0)
    place(ws, FormControl.spinner(value=5, min=0, max=10, cell_link="D9"), 5, 0)
    path = str(tmp_path / f"linked.{ext}")
    wb.save(path)
    back = tabvell.Workbook.open(path).get_sheet(0)
    assert [back.get_cell(a).as_text() for a in ("A1", "C1", "A2")] == ["before", "after", "next row"]
    assert back.get_cell("D9").as_number() == 5.0
    b1 = back.get_cell("B1")
    assert b1.as_text() == "TRUE" if ext == "csv" else b1.as_boolean() is True  # CSV reads no booleans
    assert ws.get_cell("B1").as_text() == "linked" and ws.get_cell("D9").is_empty


def test_openpyxl_opens_the_saved_file(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = tabvell.Workbook()
    every_kind(wb.get_sheet(0))
    path = str(tmp_path / "controls.xlsx")
    wb.save(path)
    book = openpyxl.load_workbook(path)
    assert book.active["G1"].value == "Apple"


def test_xlsxwriter_buttons_read_from_vml(tmp_path):
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = str(tmp_path / "buttons.xlsx")
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    sheet.insert_button("B2", {"macro": "say_hello", "caption": "Press Me", "width": 80, "height": 30})
    sheet.write_comment("D4", "a note")
    book.close()
    wb = tabvell.Workbook.open(path)
    ws = wb.get_sheet(0)
    [button] = ws.form_controls
    assert (button.form_control.kind, button.form_control.caption_text, button.form_control.macro_name) == \
        ("button", "Press Me", "say_hello")
    assert ws.has_comment("D4")
    out = str(tmp_path / "again.xlsx")
    wb.save(out)
    again = tabvell.Workbook.open(out).get_sheet(0)
    assert described(again) == described(ws)


def test_libreoffice_fixture_reads():
    wb = tabvell.Workbook.open(os.path.join(FIXTURES, "form_controls_libreoffice.xlsx"))
    controls = {d.form_control.kind: d.form_control for d in wb.get_sheet(0).form_controls}
    assert len(controls) == len(wb.get_sheet(0).form_controls) == 2
    assert controls["checkbox"].cell_link == "Controls!$J$1" and controls["checkbox"].state == "unchecked"
    # Its VML shapes carry no shape ids, so only the properties parts speak.
    assert sorted(controls) == ["button", "checkbox"]


@pytest.mark.parametrize("excel_ids", [False, True])
@pytest.mark.parametrize("inner_fallbacks", [False, True])
def test_controls_each_in_a_choice_of_their_own_inside_the_sheets_choice(tmp_path, excel_ids, inner_fallbacks):
    """Controls each in their own markup-compatibility choice, inside the
    choice around the sheet's controls, with their VML shapes and drawing
    shapes matched by id (the drawing shapes numbered as the VML shapes, or
    apart from them; the inner choices with or without a fallback): each
    control is read once, with its name and link, and nothing else."""
    import re
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    for i in range(4):
        place(ws, FormControl.checkbox(f"C{i}", cell_link=f"$H${i + 1}"), 2 * i, 0)
    plain = tmp_path / "plain.xlsx"
    wb.save(str(plain))
    path = tmp_path / "nested.xlsx"
    with zipfile.ZipFile(plain) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename).decode()
            if item.filename == "xl/worksheets/sheet1.xml":
                assert data.count("<mc:Choice") == 5
                if not inner_fallbacks:
                    data = re.sub(r"<mc:Fallback><control [^>]*/></mc:Fallback>", "", data)
            elif item.filename.startswith("xl/drawings/drawing") and excel_ids:
                data = re.sub(r'<xdr:cNvPr id="\d+" (name="Check Box \d+"[^>]*><a:extLst><a:ext uri="[^"]*">'
                              r'<a14:compatExt spid="_x0000_s(\d+)")', r'<xdr:cNvPr id="\2" \1', data)
                assert '<xdr:cNvPr id="1025"' in data
            elif item.filename.endswith(".vml") and excel_ids:
                data = re.sub(r'<v:shape id="(_x0000_s\d+)"', r'<v:shape id="Box" o:spid="\1"', data)
                assert data.count('o:spid="_x0000_s') == 4
            zout.writestr(item, data)
    back = tabvell.Workbook.open(str(path)).get_sheet(0)
    assert [(c.form_control.caption_text, c.form_control.cell_link) for c in back.form_controls] == [
        (f"C{i}", f"$H${i + 1}") for i in range(4)]


def test_libreoffice_fixture_xls_reads():
    wb = tabvell.Workbook.open(os.path.join(FIXTURES, "form_controls_libreoffice.xls"))
    kinds = sorted(d.form_control.kind for d in wb.get_sheet(0).form_controls)
    assert "checkbox" in kinds and "button" in kinds


def test_conversions_between_xls_and_xlsx_keep_controls(tmp_path):
    wb = tabvell.Workbook()
    every_kind(wb.get_sheet(0))
    xls = str(tmp_path / "controls.xls")
    wb.save(xls)
    from_xls = tabvell.Workbook.open(xls)
    xlsx = str(tmp_path / "controls.xlsx")
    from_xls.save(xlsx)
    back = tabvell.Workbook.open(xlsx)
    assert described(back.get_sheet(0)) == described(wb.get_sheet(0))
    again = str(tmp_path / "again.xls")
    back.save(again)
    assert described(tabvell.Workbook.open(again).get_sheet(0)) == described(wb.get_sheet(0))
    xlsb = str(tmp_path / "controls.xlsb")  # XLSB keeps them in its VML drawing
    back.save(xlsb)
    assert described(tabvell.Workbook.open(xlsb).get_sheet(0)) == described(wb.get_sheet(0))


def test_libreoffice_opens_the_saved_file_with_its_controls(tmp_path):
    require_soffice()
    wb = tabvell.Workbook()
    every_kind(wb.get_sheet(0))
    path = tmp_path / "controls.xlsx"
    wb.save(str(path))
    out = tmp_path / "out"
    libreoffice_convert(path, "xlsx", out, tmp_path / "profile")
    with zipfile.ZipFile(out / "controls.xlsx") as z:
        props = [z.read(n).decode() for n in z.namelist() if n.startswith("xl/ctrlProps/")]
    # LibreOffice keeps the controls it writes back, with their links.
    assert any('objectType="CheckBox"' in p and "$H$2" in p for p in props)
    assert any('objectType="Button"' in p for p in props)


def test_controls_in_groups_keep_their_place(tmp_path):
    from tabvell import ChildTransform, DrawingGroup, GroupTransform
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    place(ws, FormControl.button("Top", macro_name="Go"), 10, 0)
    group = DrawingGroup(GroupTransform(x_emu=0, y_emu=0, cx_emu=2000000, cy_emu=1000000, child_cx_emu=2000000,
                                        child_cy_emu=1000000),
                         [Drawing(FormControl.checkbox("Inner", state="checked", cell_link="B1"),
                                  transform=ChildTransform(x_emu=100000, y_emu=100000, cx_emu=900000,
                                                           cy_emu=300000)),
                          Drawing(tabvell.Shape(), transform=ChildTransform(cx_emu=10, cy_emu=10))])
    ws.add_drawing(Drawing(group, anchor=anchor(0, 0, rows=4, cols=4)))
    path = str(tmp_path / "grouped.xlsx")
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        drawing = z.read("xl/drawings/drawing1.xml").decode()
    # Each control has an object in the drawing part pointing at its VML shape.
    assert '<a14:compatExt spid="_x0000_s1025"/>' in drawing and '<a14:compatExt spid="_x0000_s1026"/>' in drawing
    back = tabvell.Workbook.open(path).get_sheet(0)
    assert [d.drawing_path for d in back.form_controls] == [[0], [1, 0]]
    inner = back.drawings[1].group.children[0]
    assert inner.form_control.caption_text == "Inner" and inner.form_control.state == "checked"
    assert inner.transform.cx_emu == 900000
    assert back.form_controls[0].form_control.macro_name == "Go"


def test_a_control_linked_through_another_sheets_local_name_saves_to_xls(tmp_path):
    """A link written as Sheet!Name (a name local to that sheet) is a
    reference the XLS save compiles, not a formula it refuses."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.workbook.defined_name import DefinedName
    src = openpyxl.Workbook()
    src.active.title = "Main"
    other = src.create_sheet("Other")
    other.defined_names["Flag"] = DefinedName("Flag", attr_text="Other!$B$2")
    src.save(tmp_path / "names.xlsx")
    wb = tabvell.Workbook.open(str(tmp_path / "names.xlsx"))
    place(wb.get_sheet(0), FormControl.checkbox("Go", cell_link="Other!Flag"), 1, 1)
    wb.save(str(tmp_path / "linked.xls"))
    again = tabvell.Workbook.open(str(tmp_path / "linked.xls"))
    assert [d.form_control.cell_link for d in again.get_sheet(0).form_controls] == ["Other!Flag"]
