"""What belongs to one sheet, through a load and a save in each format:
notes and form controls stay on the sheet whose relationships name their
parts (whatever numbers the part names carry), OLE objects, ActiveX
controls and header and footer pictures keep their parts and the shapes
that show them, validations bounded by references and formulas come back
whole, and an XLSB save keeps a link over a range of cells and a name
defined as nothing."""
import pathlib
import posixpath
import re
import struct
import zipfile

import pytest

import tabvell
from support import libreoffice_convert, require_soffice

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


EXPECTED_OWNED = {
    "Plain": ([], []),
    "Owner": ([(1, 1, "first note"), (4, 3, "second note")], ["No", "Yes"]),
    "Hidden": ([], []),
}
# Made by LibreOffice (tests/fixtures/gen_owned_parts_libreoffice.py): the
# second sheet's VML drawing is vmlDrawing1.vml. Its controls' VML shapes
# carry no ids, so their captions are not read.
EXPECTED_OWNED_LIBREOFFICE = {
    "Plain": ([], []),
    "Owner": ([(1, 1, "first note"), (4, 3, "second note")], ["", ""]),
    "Hidden": ([], []),
}
OWNED = [("owned_parts.xlsx", EXPECTED_OWNED), ("owned_parts_libreoffice.xlsx", EXPECTED_OWNED_LIBREOFFICE)]


def peer_notes(path):
    """{sheet: sorted (row, col, text)} as openpyxl reads the notes."""
    return {ws.title: sorted((c.row - 1, c.column - 1, c.comment.text.strip()) for r in ws.iter_rows()
                             for c in r if c.comment) for ws in openpyxl.load_workbook(path)}


def part_count(path, word):
    with zipfile.ZipFile(path) as z:
        return sum(word in n and "_rels" not in n for n in z.namelist())


def owned_parts(path):
    """{sheet: (notes parts, VML drawings, control-property parts, VML
    shapes)} its relationships name."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for name, part in sheet_parts(z):
            rels = relationships(z, part).values()
            kinds = [kind for kind, _ in rels]
            shapes = sum(len(vml_shapes(z, target)) for kind, target in rels if kind == "vmlDrawing")
            out[name] = (kinds.count("comments"), kinds.count("vmlDrawing"), kinds.count("ctrlProp"), shapes)
    return out


@pytest.mark.parametrize("fmt", FORMATS + ["xls"])
@pytest.mark.parametrize("source,expected", OWNED)
def test_notes_and_controls_stay_on_the_sheet_that_names_them(tmp_path, fmt, source, expected):
    source = EMBEDDED / source
    wb = tabvell.Workbook.open(str(source))
    assert per_sheet(wb) == expected
    out = saved(wb, tmp_path, fmt)
    again = tabvell.Workbook.open(str(out))
    assert per_sheet(again) == expected
    if fmt == "xls":
        xlrd = pytest.importorskip("xlrd")
        book = xlrd.open_workbook(str(out))
        assert {s.name: sorted((r, c, n.text) for (r, c), n in s.cell_note_map.items()) for s in book.sheets()} == \
            {k: v[0] for k, v in expected.items()}
        return
    # Each sheet's relationships name the notes, VML drawing and VML shapes
    # the original's did, and the package holds no others (an XLSB package
    # keeps a form control in its VML shape alone).
    parts = owned_parts(source)
    if fmt == "xlsb":
        parts = {name: (notes, vml, 0, shapes) for name, (notes, vml, _, shapes) in parts.items()}
    assert owned_parts(out) == parts
    assert [part_count(out, w) for w in ("comments", ".vml", "ctrlProp")] == \
        [sum(p[i] for p in parts.values()) for i in range(3)]
    if fmt == "xlsx":
        assert peer_notes(out) == peer_notes(source) == {k: v[0] for k, v in expected.items()}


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


def test_xls_conditional_formats_count_relative_references_from_their_block(tmp_path):
    """A rule's relative references in an XLS file count from the first
    cell of its first range (not of the ranges' bounds), in our saves and in
    LibreOffice's."""
    from openpyxl.formatting.rule import CellIsRule, FormulaRule
    from openpyxl.styles import PatternFill
    source = tmp_path / "rules.xlsx"
    book = openpyxl.Workbook()
    ws = book.active
    fill = PatternFill(bgColor="FFC7CE")
    ws.conditional_formatting.add("C3:C5", FormulaRule(formula=["$A3>B3"], fill=fill))
    ws.conditional_formatting.add("E4:F6 D2", CellIsRule(operator="between", formula=["D$1", "G2"], fill=fill))
    ws.conditional_formatting.add("B5:B6 D1", FormulaRule(formula=["A5>C1"], fill=fill))
    book.save(source)

    def rules(path):
        return sorted((tuple(r.ranges), r.formula1, r.formula2)
                      for r in tabvell.Workbook.open(str(path)).get_sheet(0).conditional_formats)

    expected = [(("B5:B6", "D1"), "A5>C1", None), (("C3:C5",), "$A3>B3", None), (("D2", "E4:F6"), "D$1", "G2")]
    assert rules(source) == expected
    assert rules(saved(tabvell.Workbook.open(str(source)), tmp_path, "xls")) == expected
    # LibreOffice's XLS of the same rules reads alike (the test skips here
    # without it, the checks above done).
    libreoffice_convert(source, "xls", tmp_path / "lo", tmp_path / "profile")
    assert rules(tmp_path / "lo" / "rules.xls") == expected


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


# --- the objects of each sheet, as a package holds them ---------------------

def relationships(z, part):
    """{id: (type name, zip path or external target)} of a part."""
    folder, base = posixpath.split(part)
    name = f"{folder}/_rels/{base}.rels"
    if name not in z.namelist():
        return {}
    out = {}
    for m in re.finditer(r"<Relationship\b([^>]*)>", z.read(name).decode()):
        a = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
        target = a["Target"]
        if a.get("TargetMode") != "External":
            target = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        out[a["Id"]] = (a["Type"].rsplit("/", 1)[-1], target)
    return out


def biff12_records(data):
    """(type, payload) of each record of an XLSB part."""
    at = 0
    while at < len(data):
        values = []
        for width in (2, 4):
            value = 0
            for i in range(width):
                b = data[at]
                at += 1
                value |= (b & 0x7F) << (7 * i)
                if not b & 0x80:
                    break
            values.append(value)
        kind, size = values
        yield kind, data[at:at + size]
        at += size


def wide_string(p, at):
    """An XL(Nullable)WideString at `at`: (text or None, offset after it)."""
    n = struct.unpack_from("<I", p, at)[0]
    if n == 0xFFFFFFFF:
        return None, at + 4
    return p[at + 4:at + 4 + 2 * n].decode("utf-16-le"), at + 4 + 2 * n


def sheet_parts(z):
    """[(sheet name, part)] in the workbook's order."""
    if "xl/workbook.bin" in z.namelist():
        rels = relationships(z, "xl/workbook.bin")
        out = []
        for kind, p in biff12_records(z.read("xl/workbook.bin")):
            if kind == 156:  # the sheet's state, tab id, relationship and name
                rid, at = wide_string(p, 8)
                name, _ = wide_string(p, at)
                out.append((name, rels[rid][1]))
        return out
    rels = relationships(z, "xl/workbook.xml")
    return [(m.group(1), rels[m.group(2)][1])
            for m in re.finditer(r'<sheet [^>]*?name="([^"]*)"[^>]*?r:id="([^"]*)"', z.read("xl/workbook.xml").decode())]


def sheet_references(z, part):
    """The relationship ids of the sheet's drawing, VML drawings, OLE
    objects (program, shape, relationship) and ActiveX controls (name,
    shape, relationship)."""
    out = {"drawing": None, "vml": None, "hf": None, "ole": set(), "activex": set()}
    rels = relationships(z, part)
    if part.endswith(".bin"):
        for kind, p in biff12_records(z.read(part)):
            if kind in (550, 551, 552):
                out[{550: "drawing", 551: "vml", 552: "hf"}[kind]] = wide_string(p, 0)[0]
            elif kind == 639:  # aspect, update, shape, flags, program, relationship
                _, _, shape, flags = struct.unpack_from("<IIIH", p, 0)
                prog, at = wide_string(p, 14)
                assert not flags & 1
                out["ole"].add((prog, shape, wide_string(p, at)[0]))
            elif kind == 644:  # shape, relationship, name
                rid, at = wide_string(p, 4)
                out["activex"].add((wide_string(p, at)[0], struct.unpack_from("<I", p, 0)[0], rid))
        return out
    text = z.read(part).decode()
    attrs = lambda tag: dict(re.findall(r'([\w:]+)="([^"]*)"', tag))  # noqa: E731
    for name, key in (("drawing", "drawing"), ("legacyDrawing", "vml"), ("legacyDrawingHF", "hf")):
        m = re.search(rf"<{name}\b([^>]*)>", text)
        out[key] = attrs(m.group(1))["r:id"] if m else None
    for m in re.finditer(r"<oleObject\b([^>]*?)/?>", text):
        a = attrs(m.group(1))
        out["ole"].add((a["progId"], int(a["shapeId"]), a["r:id"]))
    for m in re.finditer(r"<control\b([^>]*?)/?>", text):
        a = attrs(m.group(1))
        if rels[a["r:id"]][0] == "control":
            out["activex"].add((a.get("name", ""), int(a["shapeId"]), a["r:id"]))
    return out


def vml_shapes(z, part):
    """[(shape id, (object type, bytes of its image, its anchor))]."""
    rels = relationships(z, part)
    out = []
    for m in re.finditer(r"<v:shape\b([^>]*)>(.*?)</v:shape>", z.read(part).decode(), re.S):
        ident = re.search(r'\sid="[^"]*?(\d+)"', m.group(1))
        kind = re.search(r'ObjectType="([^"]*)"', m.group(2))
        image = re.search(r'<v:imagedata\b[^>]*?(?:o:relid|r:id)="([^"]*)"', m.group(2))
        anchor = re.search(r"<x:Anchor>([^<]*)</x:Anchor>", m.group(2))
        out.append((int(ident.group(1)) if ident else 0, (
            kind.group(1) if kind else None, z.read(rels[image.group(1)][1]) if image else None,
            re.sub(r"\s+", "", anchor.group(1)) if anchor else None)))
    return out


def sheet_objects(path):
    """{sheet: what shows its objects}: each OLE object's program, part and
    face (the VML shape its shape id names), each ActiveX control's name,
    part and face, the pictures of the header and footer, and the faces of
    objects the drawing part's anchors stand for. Every shape id named must
    name a shape of the sheet's VML drawing."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for name, part in sheet_parts(z):
            rels = relationships(z, part)
            refs = sheet_references(z, part)
            shapes = dict(vml_shapes(z, rels[refs["vml"]][1])) if refs["vml"] else {}

            def face(shape_id):
                assert shape_id in shapes, (name, shape_id)
                return shapes[shape_id]

            view = {
                "ole": sorted((prog, z.read(rels[rid][1]), face(shape)) for prog, shape, rid in refs["ole"]),
                "activex": sorted((n, z.read(rels[rid][1]), face(shape)) for n, shape, rid in refs["activex"]),
                "hf": sorted(shape[1] for _, shape in vml_shapes(z, rels[refs["hf"]][1]))
                if refs["hf"] else [],
                "faces": [],
            }
            if refs["drawing"]:
                drawing = z.read(rels[refs["drawing"]][1]).decode()
                faces = [face(int(n)) for n in re.findall(r'spid="_x0000_s(\d+)"', drawing)]
                # The controls' faces are the form controls' own (an XLSB
                # package shows those in its VML drawing alone).
                view["faces"] = sorted(f for f in faces if f[0] == "Pict")
            out[name] = view
    return out


ROUTES = [("xlsx",), ("xlsb",), ("xlsb", "xlsx"), ("xlsb", "xlsb"), ("xlsx", "xlsb", "xlsx")]


@pytest.mark.parametrize("route", ROUTES, ids=["-".join(r) for r in ROUTES])
def test_ole_objects_activex_and_header_pictures_survive_each_format(tmp_path, route):
    source = EMBEDDED / "embedded_objects.xlsx"
    original = sheet_objects(source)
    objects = original["Objects"]
    assert [o[0] for o in objects["ole"]] == ["Excel.Sheet.12", "Package"]
    assert [c[0] for c in objects["activex"]] == ["CommandButton1"]
    assert len(objects["hf"]) == 2 and len(objects["faces"]) == 3
    path = source
    for step, fmt in enumerate(route):
        path = saved(tabvell.Workbook.open(str(path)), tmp_path, fmt, f"step{step}")
    assert sheet_objects(path) == original
    if route[-1] == "xlsb":
        pyxlsb = pytest.importorskip("pyxlsb")
        with pyxlsb.open_workbook(str(path)) as book:
            assert book.sheets == ["Plain", "Objects"]
            with book.get_sheet("Objects") as sheet:
                assert [c.v for row in sheet.rows() for c in row if c.v is not None][0] == "objects"
    # The note and the form control are still the model's, once each.
    assert per_sheet(tabvell.Workbook.open(str(path)))["Objects"] == ([(0, 0, "a note among objects")], ["Tick"])


def test_libreoffice_opens_every_save(tmp_path):
    """LibreOffice opens each save with the notes on the sheets that own
    them and the validations of the XLSX saves as it reads them from the
    file they came from, and finds the OLE objects of an XLSB save by their
    records (it reads them only through the shape ids and relationships
    they name)."""
    require_soffice()
    saves = {}
    sources = [name for name, _ in OWNED] + ["embedded_objects.xlsx", "validation_refs.xlsx"]
    for source in sources:
        wb = tabvell.Workbook.open(str(EMBEDDED / source))
        for fmt in FORMATS:
            saves[saved(wb, tmp_path, fmt, f"{pathlib.Path(source).stem}_{fmt}")] = EMBEDDED / source
    objects = [EMBEDDED / "embedded_objects.xlsx", tmp_path / "embedded_objects_xlsx.xlsx",
               tmp_path / "embedded_objects_xlsb.xlsb"]
    out = tmp_path / "lo"
    for fmt, files in (("xlsx", list(saves) + [EMBEDDED / "validation_refs.xlsx"]), ("ods", objects)):
        libreoffice_convert(files, fmt, out, tmp_path / "profile", timeout=600)

    def peer_validations(path):
        return sorted((ws.title, str(v.sqref), v.type, v.operator, v.formula1, v.formula2)
                      for ws in openpyxl.load_workbook(path) for v in ws.data_validations.dataValidation)

    for path, source in saves.items():
        converted = out / (path.stem + ".xlsx")
        assert converted.exists(), path.name
        assert openpyxl.load_workbook(converted).sheetnames == openpyxl.load_workbook(source).sheetnames
        assert peer_notes(converted) == peer_notes(source), path.name
        # (LibreOffice reads an XLSB validation's relative references and
        # names otherwise than our reader and its XLS reading do.)
        if source.name == "validation_refs.xlsx" and path.suffix == ".xlsx":
            assert peer_validations(converted) == peer_validations(out / source.name)

    def shown(path):
        with zipfile.ZipFile(out / (path.stem + ".ods")) as z:
            text = z.read("content.xml").decode()
        return [text.count(f"<draw:{kind} ") for kind in ("object-ole", "control", "image")]

    # It shows the controls and pictures of the file read in both saves
    # (the objects of this hand-made XLSX it does not take up).
    assert [shown(p) for p in objects] == [[0, 1, 4], [0, 1, 4], [2, 1, 4]]


# --- controls blocks wrapped as the authoring program writes them -----------

def shape_number(attrs):
    """The number of a VML shape: o:spid holds it when the id is a name."""
    m = re.search(r'o:spid="[^"]*?(\d+)"', attrs) or re.search(r'\sid="[^"]*?(\d+)"', attrs)
    return int(m.group(1)) if m else 0


def wrapped_view(path):
    """{sheet: (controls a reader that takes the choices sees, as (name,
    shape, part); controls its fallback lists; VML shapes by number)}. The
    control names its part (properties or ActiveX), not its relationship."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for name, part in sheet_parts(z):
            rels = relationships(z, part)
            vml = {}
            for kind, target in rels.values():
                if kind == "vmlDrawing":
                    for m in re.finditer(r"<v:shape\b([^>]*)>", z.read(target).decode()):
                        vml.setdefault(target, []).append(shape_number(m.group(1)))
            if part.endswith(".bin"):
                refs = sheet_references(z, part)
                legacy = sorted(vml.get(rels[refs["vml"]][1], [])) if refs["vml"] else []
                chosen = sorted((n, s, rels[r][1]) for n, s, r in refs["activex"])
                out[name] = (chosen, [], legacy)
                continue
            text = z.read(part).decode()
            m = re.search(r'<legacyDrawing r:id="([^"]*)"', text)
            legacy = sorted(vml.get(rels[m.group(1)][1], [])) if m else []
            controls = lambda t: sorted(  # noqa: E731
                (a.get("name"), int(a.get("shapeId", 0)), rels[a["r:id"]][1])
                for a in (dict(re.findall(r'([\w:]+)="([^"]*)"', m.group(1)))
                          for m in re.finditer(r"<control\b([^>]*?)/?>", t)))
            block = re.search(r"<mc:Fallback><controls>(.*?)</controls></mc:Fallback>", text, re.S)
            out[name] = (controls(re.sub(r"<mc:Fallback>.*?</mc:Fallback>", "", text, flags=re.S)),
                         controls(block.group(1)) if block else [], legacy)
    return out


def wrapped_variant(tmp_path, change):
    source = EMBEDDED / "wrapped_controls.xlsx"
    if change is None:
        return source
    path = tmp_path / "variant.xlsx"
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(path, "w") as b:
        for n in a.namelist():
            data = a.read(n)
            # The ActiveX controls' shape ids (the form check box's is 2053).
            b.writestr(n, re.sub(rb' shapeId="20(49|5[012])"', change, data) if n == "xl/worksheets/sheet2.xml"
                       else data)
    return path


def control_names(wb):
    return {name: sorted((d.name, d.form_control.kind, d.anchor.anchor_type)
                         for d in wb.get_sheet(name).form_controls) for name in wb.sheet_names}


FORM_CONTROLS = {"Form": [("Button 3", "button", "two_cell"), ("Check Box 1", "checkbox", "two_cell"),
                          ("Check Box 2", "checkbox", "two_cell")],
                 "ActiveX": [("Check Box 5", "checkbox", "two_cell")]}
ACTIVEX = ["CheckBox1", "CheckBox2", "CommandButton1", "CommandButton2"]


# Shape ids as the program writes them; left out of the ActiveX entries;
# all the same (the control's part tells one control from another).
@pytest.mark.parametrize("change", [None, b"", b' shapeId="2049"'], ids=["as-written", "no-ids", "one-id"])
@pytest.mark.parametrize("route", [("xlsx",), ("xlsx", "xlsx"), ("xlsb",), ("xlsb", "xlsx")],
                         ids=lambda r: "-".join(r))
def test_doubly_wrapped_controls_come_back_once_each_with_their_shapes(tmp_path, change, route):
    path = wrapped_variant(tmp_path, change)
    assert control_names(tabvell.Workbook.open(str(path))) == FORM_CONTROLS
    for step, fmt in enumerate(route):
        path = saved(tabvell.Workbook.open(str(path)), tmp_path, fmt, f"step{step}")
    back = control_names(tabvell.Workbook.open(str(path)))
    if "xlsb" in route:
        # An XLSB package keeps a form control in its VML shape alone, which
        # names it by its number.
        back = {k: [c[1:] for c in v] for k, v in back.items()}
        assert back == {k: [c[1:] for c in v] for k, v in FORM_CONTROLS.items()}
    else:
        assert back == FORM_CONTROLS
    view = wrapped_view(path)
    chosen, fallback, shapes = view["ActiveX"]
    activex = [c for c in chosen if "activeX" in c[2]]
    assert sorted(c[0] for c in activex) == ACTIVEX  # once each
    assert len({c[2] for c in activex}) == 4
    if route[-1] == "xlsx":
        assert fallback == activex
        assert len(chosen) == 5 and len(view["Form"][0]) == 3 and not view["Form"][1]
    if change is None:
        # Each control has its own shape in the sheet's VML drawing.
        assert len(shapes) == len(set(shapes)) == 5 and len(set(view["Form"][2])) == 3
        assert {s for _, s, _ in chosen} <= set(shapes)
        assert {s for _, s, _ in view["Form"][0]} <= set(view["Form"][2])


def test_a_control_shape_the_listed_controls_leave_out_and_nothing_places_is_no_control(tmp_path):
    """A check box shape without an anchor in the VML drawing of a sheet
    whose controls block lists its controls: not read as a nameless control
    of its own, kept as the shape it is, and no save adds it to the block."""
    source = EMBEDDED / "wrapped_controls.xlsx"
    stray = ('<v:shape id="_x0000_s1030" type="#_x0000_t201" style=\'position:absolute;width:20pt;height:10pt\' '
             'filled="f" stroked="f"><x:ClientData ObjectType="Checkbox"><x:AutoFill>False</x:AutoFill>'
             '</x:ClientData></v:shape>\n</xml>')
    path = tmp_path / "stray.xlsx"
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(path, "w") as b:
        for n in a.namelist():
            data = a.read(n)
            b.writestr(n, data.decode().replace("</xml>", stray) if n == "xl/drawings/vmlDrawing1.vml" else data)
    assert control_names(tabvell.Workbook.open(str(path))) == FORM_CONTROLS
    out = saved(tabvell.Workbook.open(str(path)), tmp_path, "xlsx")
    assert control_names(tabvell.Workbook.open(str(out))) == FORM_CONTROLS
    chosen, _, shapes = wrapped_view(out)["Form"]
    assert len(chosen) == 3 and len(shapes) == 4


def many_controls(path, vml_ids):
    import importlib
    import sys
    sys.path.insert(0, str(EMBEDDED))
    try:
        return importlib.import_module("gen_many_controls").many_controls(path, vml_ids=vml_ids)
    finally:
        sys.path.remove(str(EMBEDDED))


# The VML id of the odd check box (the 101st, whose VML anchor is a few
# pixels off its drawing anchor, in a cell the 102nd starts in too), beside
# its o:spid: its name, as the program writes a renamed shape; the number
# of a shape no longer there, and that of a shape still there, as a copied
# shape keeps its original's; a name that ends in "s" and digits.
ODD = 100
ODD_IDS = {"name": None, "stale": {ODD: "_x0000_s1900"}, "other's": {ODD: "_x0000_s1030"},
           "name with a number": {ODD: "Yes_x0020_boxes12"}}


@pytest.mark.parametrize("route", [(), ("xlsx",), ("xlsb",)], ids=lambda r: "-".join(r) or "read")
@pytest.mark.parametrize("ids", ODD_IDS.values(), ids=ODD_IDS.keys())
def test_each_of_many_controls_is_read_once_by_the_number_its_shape_carries(tmp_path, ids, route):
    """163 check boxes as the program writes them, every control, face and
    VML shape numbered alike in o:spid whatever the shape's id says: each
    comes back once, named, placed where the controls markup places it, with
    its own state and link; none at the odd one's VML anchor."""
    path = tmp_path / "many.xlsx"
    boxes = many_controls(path, ids)
    for step, fmt in enumerate(route):
        path = saved(tabvell.Workbook.open(str(path)), tmp_path, fmt, f"step{step}")
    controls = tabvell.Workbook.open(str(path)).get_sheet("Boxes").form_controls
    assert len(controls) == len(boxes) == 163
    if "xlsb" not in route:
        # An XLSB package keeps a form control in its VML shape alone,
        # without its name.
        assert [d.name for d in controls] == [b[1] for b in boxes]
    for d, (_, name, caption, start, end, vml_start, _, checked, linked) in zip(controls, boxes):
        a = d.anchor
        assert (a.from_col, a.from_row, a.to_col, a.to_row) == (start[0], start[2], end[0], end[2]), name
        assert (a.from_col_offset, a.from_row_offset) == (start[1] * 9525, start[3] * 9525), name
        c = d.form_control
        assert (c.kind, c.caption_text, c.state) == ("checkbox", caption, "checked" if checked else "unchecked")
        assert (c.cell_link is not None, c.no_3d) == (linked, not linked), name
