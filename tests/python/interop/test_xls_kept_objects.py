"""What an XLS file holds beside cells and drawings comes through an XLS
save, or a save says it is lost: the VBA project (with the names its code
knows the workbook and sheets by), ActiveX controls, embedded documents; and
every autofilter an XLS save writes draws its drop-down arrows as Excel does.
Checked with olefile on the compound files, xlrd on the records and
LibreOffice, which reads the macros, the controls and the embedded objects
of the files before and after."""
import re
import struct
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

from tabvell import Workbook

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from support import ROOT, libreoffice_convert, require_corpus_file  # noqa: E402

olefile = pytest.importorskip("olefile")
xlrd = pytest.importorskip("xlrd")

FIXTURES = ROOT / "tests" / "fixtures" / "xls"


def said(wb, path):
    """The warnings a save gives, in order."""
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(str(path))
    return [str(w.message) for w in told if issubclass(w.category, UserWarning)]


def streams(path, top):
    """Every stream under the root entry `top` of a compound file, by path."""
    ole = olefile.OleFileIO(str(path))
    return {"/".join(e): ole.openstream(e).read() for e in ole.listdir() if e[0] == top}


def records(path):
    """The records of each substream of an XLS file's workbook stream."""
    data = olefile.OleFileIO(str(path)).openstream("Workbook").read()
    out, at = [], 0
    while at + 4 <= len(data):
        kind, size = struct.unpack_from("<HH", data, at)
        if kind == 0x0809:
            out.append([])
        out[-1].append((kind, data[at + 4:at + 4 + size]))
        at += 4 + size
    return out


def code_names(path):
    """The CODENAME of the globals and of each sheet, None where it has none."""
    names = []
    for sub in records(path):
        found = [body[3:].decode("latin-1") for kind, body in sub if kind == 0x01BA]
        names.append(found[0] if found else None)
    return names


def opened_by_libreoffice(path, tmp_path, name):
    """The OpenDocument file LibreOffice makes of an XLS file: its content
    and its macro modules' texts (by library/module)."""
    folder = tmp_path / name
    folder.mkdir()
    copy = folder / f"{name}.xls"
    copy.write_bytes(Path(path).read_bytes())
    libreoffice_convert(copy, "ods", folder, tmp_path / "profile")
    with zipfile.ZipFile(folder / f"{name}.ods") as z:
        modules = {n[len("Basic/"):-len(".xml")]: z.read(n).decode() for n in z.namelist()
                   if n.startswith("Basic/") and n.endswith(".xml") and "/script-" not in n and n.count("/") == 2}
        return z.read("content.xml").decode(), modules


def form_controls(content):
    """(kind, name, label) of each form control of an OpenDocument content."""
    return [(kind, name, label) for kind, name, label in
            re.findall(r'<form:(button|checkbox)[^>]* form:name="([^"]*)"[^>]*? form:label="([^"]*)"', content)]


# --- the VBA project --------------------------------------------------------------------------------

VBA_FILES = ["real/issues.xls", "real/any_sheets.xls"]


@pytest.mark.parametrize("name", VBA_FILES + ["activex_controls.xls"])
def test_the_vba_project_and_its_names_come_through_an_xls_save(name, tmp_path):
    source = FIXTURES / name if name == "activex_controls.xls" else require_corpus_file(name)
    saved = tmp_path / "saved.xls"
    assert said(Workbook.open(str(source)), saved) == []
    assert streams(saved, "_VBA_PROJECT_CUR") == streams(source, "_VBA_PROJECT_CUR")
    # The mark that the file holds a project, as the file had it, and the
    # name of the workbook and of each sheet (a chart sheet's too).
    had_mark = any(kind == 0x00D3 for kind, _ in records(source)[0])
    assert any(kind == 0x00D3 for kind, _ in records(saved)[0]) == had_mark
    assert code_names(saved) == code_names(source)
    xlrd.open_workbook(str(saved))


@pytest.mark.parametrize("name", ["real/issues.xls", "activex_controls.xls"])
def test_libreoffice_reads_the_same_macros_from_the_save(name, tmp_path):
    source = FIXTURES / name if name == "activex_controls.xls" else require_corpus_file(name)
    saved = tmp_path / "saved.xls"
    Workbook.open(str(source)).save(str(saved))
    _, before = opened_by_libreoffice(source, tmp_path, "before")
    _, after = opened_by_libreoffice(saved, tmp_path, "after")
    assert before and after == before


def test_saves_that_cannot_hold_the_macros_say_so_once(tmp_path):
    wb = Workbook.open(str(FIXTURES / "activex_controls.xls"))
    lost = ("the workbook's VBA project is not saved: it was read from an XLS file, and only an XLS save writes it "
            "again")
    for ext in ("xlsx", "xlsb", "csv"):
        assert said(wb, tmp_path / f"out.{ext}").count(lost) == 1, ext
    # A package's macros in an XLS save, the other way round.
    package = Workbook.open(str(require_corpus_file("real/issue281.xlsm")))
    assert [t for t in said(package, tmp_path / "from_package.xls") if "VBA project" in t] == [
        "the workbook's VBA project is not saved: it was read from a package, and only a package with macros "
        "(.xlsm, .xlsb) holds it"]
    assert [t for t in said(package, tmp_path / "again.xlsb") if "VBA project" in t] == []


# --- ActiveX controls -------------------------------------------------------------------------------

def test_activex_controls_come_through_an_xls_save(tmp_path):
    source = FIXTURES / "activex_controls.xls"
    wb = Workbook.open(str(source))
    wb.get_sheet(0).set_cell("D1", "edited")
    saved = tmp_path / "saved.xls"
    assert said(wb, saved) == []
    assert streams(saved, "Ctls") == streams(source, "Ctls")
    before, _ = opened_by_libreoffice(source, tmp_path, "before")
    after, _ = opened_by_libreoffice(saved, tmp_path, "after")
    assert form_controls(before) == [("button", "CommandButton1", "Press"), ("checkbox", "CheckBox1", "Tick")]
    assert form_controls(after) == form_controls(before)
    book = xlrd.open_workbook(str(saved))
    assert book.sheet_by_index(0).cell_value(0, 3) == "edited"
    # Every other format says what is lost.
    for ext in ("xlsx", "xlsb", "csv"):
        assert ("2 ActiveX controls are not saved: they were read from an XLS file, and only an XLS save writes "
                "them again") in said(wb, tmp_path / f"out.{ext}"), ext


def control_sizes(content):
    """The width and height (inches) of each control LibreOffice draws,
    and whether it stands in a group, in document order."""
    out = []
    depth = 0
    for m in re.finditer(r"<draw:g\b|</draw:g>|<draw:control\b[^>]*>", content):
        element = m.group(0)
        if element == "</draw:g>":
            depth -= 1
        elif element.startswith("<draw:g"):
            depth += 1
        else:
            size = tuple(float(re.search(rf'svg:{a}="([0-9.]+)in"', element).group(1)) for a in ("width", "height"))
            out.append((size, depth > 0))
    return out


def control_anchors(path):
    """The client anchor (column, offset, row, offset of each corner) of
    each host-control shape of the first sheet's drawing."""
    drawing = b"".join(body for kind, body in records(path)[1] if kind == 0x00EC)
    out, at, control = [], 0, False
    while at + 8 <= len(drawing):
        head, kind, length = struct.unpack_from("<HHI", drawing, at)
        if head & 0x0F == 0x0F:
            at += 8
            continue
        if kind == 0xF00A:
            control = head >> 4 == 201
        elif kind == 0xF010 and control:
            out.append(struct.unpack_from("<8H", drawing, at + 10))
        at += 8 + length
    return out


def test_activex_controls_in_a_group_come_through_an_xls_save(tmp_path):
    """Controls a user grouped with a rectangle: the XLS save keeps each as
    read, out of its group where it stood, the rectangle in the group; a
    second save writes the same. LibreOffice draws the same controls at the
    same places."""
    source = FIXTURES / "activex_in_group.xls"
    wb = Workbook.open(str(source))
    assert [d.kind for d in wb.get_sheet(0).drawings] == ["group"]
    saved, again = tmp_path / "saved.xls", tmp_path / "again.xls"
    assert said(wb, saved) == []
    assert said(Workbook.open(str(saved)), again) == []
    assert records(again) == records(saved)
    assert streams(saved, "Ctls") == streams(source, "Ctls")
    before, _ = opened_by_libreoffice(source, tmp_path, "before")
    after, _ = opened_by_libreoffice(saved, tmp_path, "after")
    assert form_controls(before) == [("button", "CommandButton1", "Press"), ("checkbox", "CheckBox1", "Tick")]
    assert form_controls(after) == form_controls(before)
    sizes_before, sizes_after = control_sizes(before), control_sizes(after)
    assert [grouped for _, grouped in sizes_before] == [True, True]
    assert [grouped for _, grouped in sizes_after] == [False, False]
    for (b, _), (a, _) in zip(sizes_before, sizes_after):
        assert a == pytest.approx(b, abs=0.01)
    # Where they stood in the group (B2:F8, a frame of 4,000 by 3,000 over
    # columns of one width): the button over 0-1,800 by 0-1,000, the check
    # box over 2,200-4,000 by 0-1,000.
    assert control_anchors(saved) == [(1, 0, 1, 0, 2, 819, 3, 0), (3, 205, 1, 0, 5, 0, 3, 0)]
    # The rectangle keeps its place and size in what is left of the group.
    rectangle = re.search(r'<draw:custom-shape draw:name="Rectangle 3"[^>]*>', after).group(0)
    original = re.search(r'<draw:custom-shape draw:name="Rectangle 3"[^>]*>', before).group(0)
    def size(element):
        return [float(v) for v in re.findall(r'svg:(?:width|height)="([0-9.]+)in"', element)]
    assert size(rectangle) == pytest.approx(size(original), abs=0.01)
    for ext in ("xlsx", "xlsb"):
        assert ("2 ActiveX controls are not saved: they were read from an XLS file, and only an XLS save writes "
                "them again") in said(wb, tmp_path / f"out.{ext}"), ext


# --- embedded documents -----------------------------------------------------------------------------

def embedded_storages(path):
    """The streams of each embedded document's storage, by storage, in the
    order of their names."""
    ole = olefile.OleFileIO(str(path))
    out = {}
    for entry in ole.listdir():
        if re.fullmatch(r"MBD[0-9A-Fa-f]{8}", entry[0]):
            out.setdefault(entry[0], {})["/".join(entry[1:])] = ole.openstream(entry).read()
    return [out[k] for k in sorted(out)]


def test_embedded_documents_come_through_an_xls_save(tmp_path):
    source = FIXTURES / "lo_embedded_object.xls"
    saved = tmp_path / "saved.xls"
    wb = Workbook.open(str(source))
    assert said(wb, saved) == []
    assert embedded_storages(saved) == embedded_storages(source) != []
    before, _ = opened_by_libreoffice(source, tmp_path, "before")
    after, _ = opened_by_libreoffice(saved, tmp_path, "after")
    assert before.count("<draw:object-ole") == after.count("<draw:object-ole") == 1


def test_other_formats_keep_the_picture_and_say_the_document_is_lost(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = Workbook.open(str(FIXTURES / "lo_embedded_object.xls"))
    text = ("1 embedded documents (OLE objects) are saved as their pictures alone: of the formats written here only "
            "XLS holds the documents")
    for ext in ("xlsx", "xlsb"):
        assert said(wb, tmp_path / f"out.{ext}") == [text], ext
    # The picture (a metafile, which openpyxl leaves out) is in the drawing.
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        drawing = z.read("xl/drawings/drawing1.xml").decode()
        assert drawing.count("<xdr:pic>") == 1
        assert any(n.startswith("xl/media/") for n in z.namelist())
    openpyxl.load_workbook(str(tmp_path / "out.xlsx"))


# --- autofilter drop-downs --------------------------------------------------------------------------

def drop_downs(path):
    """Per sheet, the columns and the row of its autofilter's drop-down
    arrows: OBJ records of combo boxes of the user interface whose list is
    the autofilter's, each with the client anchor of its shape."""
    out = []
    for sub in records(path)[1:]:
        drawing = b"".join(body for kind, body in sub if kind == 0x00EC)
        anchors = [struct.unpack_from("<HHHH", drawing, m.end() + 2)
                   for m in re.finditer(b"\x00\x00\x10\xf0\x12\x00\x00\x00", drawing)]
        buttons = []
        objs = [body for kind, body in sub if kind == 0x005D]
        for body, anchor in zip(objs, anchors):
            kind, flags = struct.unpack_from("<H", body, 4)[0], struct.unpack_from("<H", body, 8)[0]
            if kind == 0x14 and flags & 0x0100:
                buttons.append((anchor[0], anchor[2]))
        out.append(buttons)
    return out


def filtered_xlsx(path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "size", "kind", "note"])
    for i in range(6):
        ws.append([f"n{i}", i, "ab"[i % 2], "x"])
    ws.auto_filter.ref = "B1:D7"
    ws.auto_filter.add_filter_column(1, ["a"])
    other = wb.create_sheet("Plain")
    other["A1"] = 1
    wb.save(str(path))


def test_an_xls_save_draws_the_filter_arrows_as_libreoffice_does(tmp_path):
    source = tmp_path / "filtered.xlsx"
    filtered_xlsx(source)
    ours = tmp_path / "ours.xls"
    Workbook.open(str(source)).save(str(ours))
    # One arrow over each column of the range's first row, on the filtered
    # sheet alone.
    assert drop_downs(ours) == [[(1, 0), (2, 0), (3, 0)], []]
    libreoffice_convert(source, "xls", tmp_path / "lo", tmp_path / "profile")
    assert drop_downs(tmp_path / "lo" / "filtered.xls") == drop_downs(ours)
    # Read back, the filter and its arrows stay as they are.
    back = tmp_path / "back.xls"
    Workbook.open(str(ours)).save(str(back))
    assert drop_downs(back) == drop_downs(ours)
    assert Workbook.open(str(back)).get_sheet(0).auto_filter.range == "B1:D7"
    xlrd.open_workbook(str(back))
