"""An XLS save keeps every drawing object of an XLS file it opened, or the
open names, by sheet, kind and count, the objects it could not take: lines
stored as OBJ records of the form before BIFF8 without drawing records,
pictures linked to a file, a filter's drop-down arrow on a sheet without a
filter, freeforms, groups of pictures (one with a check box linked to a
deleted sheet), four charts of a sheet with every series, and the charts,
text box and groups of pictures a chart holds in its own drawing (which
come out on the sheet, over the chart); the objects over a chart sheet's
chart are named. Checked by a walk of the records
(olefile) of the file and of its save, xlrd, and LibreOffice's view of
both; a second save writes the same stream as the first."""
import logging
import re
import struct
import sys
import warnings
import zipfile
import zlib
from collections import Counter
from pathlib import Path

import pytest

from tabvell import Drawing, DrawingAnchor, EmbeddedImage, Workbook

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from support import ROOT, libreoffice_convert, xls_records  # noqa: E402

olefile = pytest.importorskip("olefile")
xlrd = pytest.importorskip("xlrd")

FIXTURES = ROOT / "tests" / "fixtures" / "xls"
MSODRAWING, OBJ, BOF, SERIES = 0x00EC, 0x005D, 0x0809, 0x1003


def officeart_groups(drawing):
    """The groups of a sheet's OfficeArt drawing (its MSODRAWING bodies
    joined): its group containers but the patriarch's."""
    groups, at = 0, 0
    while at + 8 <= len(drawing):
        head, kind, length = struct.unpack_from("<HHI", drawing, at)
        if head & 0x0F == 0x0F:
            groups += kind == 0xF003
            at += 8
        else:
            at += 8 + length
    return max(groups - 1, 0)


def sheet_objects(path):
    """Each worksheet's drawing objects, as its records hold them, those of
    the drawings of its charts (which nest) included: the OBJ records by
    kind (of the form before BIFF8 too: the kind follows the object count
    where no ftCmo opens the record), the OfficeArt groups, and the series
    of each chart, in the order their substreams begin."""
    sheets = []
    for kind, body, substreams in xls_records(path):
        if kind == BOF and substreams == (0x0010,):
            sheets.append({"objects": Counter(), "groups": 0, "charts": [], "open": [[None, b""]]})
        if not sheets or not substreams or substreams[0] != 0x0010:
            continue
        sheet = sheets[-1]
        if kind == BOF and len(substreams) >= 2:
            sheet["charts"].append(0)
            sheet["open"].append([len(sheet["charts"]) - 1, b""])
        elif kind == 0x000A:
            sheet["groups"] += officeart_groups(sheet["open"].pop()[1])
        elif kind == SERIES and sheet["open"][-1][0] is not None:
            sheet["charts"][sheet["open"][-1][0]] += 1
        elif kind == MSODRAWING:
            sheet["open"][-1][1] += body
        elif kind == OBJ and len(body) >= 6:
            biff8 = struct.unpack_from("<HH", body) == (0x15, 0x12)
            sheet["objects"][struct.unpack_from("<H", body, 4)[0]] += 1
            assert biff8 or not sheet["open"][0][1], "an OBJ of the earlier form after drawing records"
    for sheet in sheets:
        del sheet["open"]
    return sheets


def workbook_stream(path):
    with olefile.OleFileIO(str(path)) as ole:
        return ole.openstream("Workbook").read()


def saved(source, path):
    """`source` opened and saved as `path`, quietly; the workbook."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = Workbook.open(str(source))
        wb.save(str(path))
    return wb


# (fixture, per sheet: the objects the open does not take, by OBJ kind; the
# groups left without children)
CASES = [
    ("drawing_objects.xls", [{6: 1}, {}, {}, {}, {8: 1}]),
    ("lo_grouped_drawings.xls", [{}]),
    ("lo_four_charts.xls", [{}]),
    ("objects_in_charts.xls", [{}]),
    ("dashboard_charts.xls", [{}]),
]


@pytest.mark.parametrize("name, left_out", CASES, ids=[c[0] for c in CASES])
def test_xls_save_keeps_every_drawing_object(tmp_path, name, left_out):
    source = FIXTURES / name
    saved(source, tmp_path / "saved.xls")
    before, after = sheet_objects(source), sheet_objects(tmp_path / "saved.xls")
    assert len(after) == len(before) == len(left_out)
    for b, a, lost in zip(before, after, left_out):
        assert a["objects"] == b["objects"] - Counter(lost)
        assert a["groups"] == b["groups"]
        # Every chart with every series.
        assert a["charts"] == b["charts"]
    assert [s.name for s in xlrd.open_workbook(str(tmp_path / "saved.xls")).sheets()] == \
        [s.name for s in xlrd.open_workbook(str(source)).sheets()]
    # The save, opened and saved again, writes the same stream.
    saved(tmp_path / "saved.xls", tmp_path / "again.xls")
    assert workbook_stream(tmp_path / "again.xls") == workbook_stream(tmp_path / "saved.xls")


def test_four_charts_of_a_sheet_keep_three_series_each(tmp_path):
    assert sheet_objects(FIXTURES / "lo_four_charts.xls")[0]["charts"] == [3, 3, 3, 3]
    saved(FIXTURES / "lo_four_charts.xls", tmp_path / "saved.xls")
    assert sheet_objects(tmp_path / "saved.xls")[0]["charts"] == [3, 3, 3, 3]


def test_the_open_names_the_objects_it_does_not_take(caplog):
    with caplog.at_level(logging.WARNING, logger="tabvell"):
        Workbook.open(str(FIXTURES / "drawing_objects.xls"))
    # The sheets are read side by side: their warnings come in any order.
    said = sorted(r.getMessage() for r in caplog.records if r.getMessage().startswith("sheet "))
    assert said == [
        "sheet 'Group': 1 drawing objects are not read: the workbook holds no model of them, and an XLS save cannot "
        "write them as read: pictures (1)",
        "sheet 'Lines': 1 drawing objects stored in the form before BIFF8 are not read, only lines, rectangles, "
        "ovals, arcs and charts are: text boxes (1)"]


@pytest.mark.parametrize("ext", ["xls", "xlsx", "xlsb"])
def test_every_save_names_again_the_objects_the_open_did_not_take(tmp_path, ext):
    """A caller who hears only the save's warnings learns of the objects
    the open left out, in every format, once per save."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = Workbook.open(str(FIXTURES / "drawing_objects.xls"))
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(str(tmp_path / f"out.{ext}"))
    texts = sorted(str(w.message) for w in told if "as they were not read" in str(w.message))
    assert texts == [
        "sheet 'Group': 1 drawing objects of the XLS file read are not saved, as they were not read: pictures (1)",
        "sheet 'Lines': 1 drawing objects of the XLS file read are not saved, as they were not read: text boxes (1)"]


def test_lines_of_the_earlier_form_are_shapes_of_the_model():
    wb = Workbook.open(str(FIXTURES / "drawing_objects.xls"))
    shapes = [d.shape for d in wb.get_sheet(0).drawings]
    assert Counter(s.geometry for s in shapes) == {"line": 40, "rect": 1, "ellipse": 1, "arc": 1}


def store_names(path):
    """The file names of the picture store's entries that hold no picture."""
    stream = workbook_stream(path)
    names = []
    for at in (m.start() for m in re.finditer(re.escape(b"\x07\xf0"), stream)):
        length, = struct.unpack_from("<I", stream, at + 2)
        body = stream[at + 6:at + 6 + length]
        if len(body) >= 36 and struct.unpack_from("<I", body, 20)[0] == 0 and body[33]:
            names.append(body[36:36 + body[33]].decode("utf-16-le").rstrip("\0"))
    return names


def test_a_linked_picture_keeps_the_file_it_names(tmp_path):
    """The picture's shape names the file and its store entry too, in the
    save as in the file; saves in other formats say they lose it."""
    wb = saved(FIXTURES / "drawing_objects.xls", tmp_path / "saved.xls")
    assert store_names(tmp_path / "saved.xls") == store_names(FIXTURES / "drawing_objects.xls") == \
        ["C:\\Pictures\\logo.png"]
    assert "C:\\Pictures\\logo.png".encode("utf-16-le") in workbook_stream(tmp_path / "saved.xls")
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        wb.save(str(tmp_path / "out.xlsx"))
    texts = [str(w.message) for w in told]
    for what in ("1 pictures linked to files or objects without a picture of their own",
                 "1 drop-downs of filters or lists drawn by the program",
                 "1 freeforms whose outline the workbook cannot draw"):
        assert f"{what} are not saved: they were read from an XLS file, and only an XLS save writes them again" \
            in texts


def libreoffice_view(path, folder, profile):
    """What LibreOffice draws on each sheet of an XLS file: its drawing
    elements by kind."""
    folder.mkdir()
    copy = folder / "book.xls"
    copy.write_bytes(Path(path).read_bytes())
    libreoffice_convert(copy, "ods", folder, profile)
    with zipfile.ZipFile(folder / "book.ods") as z:
        content = z.read("content.xml").decode()
    view = {}
    kinds = r"<draw:(line|g|image|object|control|custom-shape|rect|ellipse)\b"
    for m in re.finditer(r'<table:table table:name="([^"]*)"(.*?)</table:table>', content, re.S):
        view[m.group(1)] = Counter(re.findall(kinds, m.group(2)))
    return view


@pytest.mark.parametrize("name", [c[0] for c in CASES if c[0] not in ("objects_in_charts.xls", "dashboard_charts.xls")])
def test_libreoffice_draws_the_objects_of_the_save(tmp_path, name):
    """LibreOffice draws what it drew of the file: every line, picture,
    chart, control and group. The shapes it drew from records of the
    earlier form it draws from OfficeArt shapes in the save; a group the
    open leaves without children has nothing to draw."""
    saved(FIXTURES / name, tmp_path / "saved.xls")
    before = libreoffice_view(FIXTURES / name, tmp_path / "before", tmp_path / "profile")
    after = libreoffice_view(tmp_path / "saved.xls", tmp_path / "after", tmp_path / "profile")
    assert before.keys() == after.keys()
    for sheet in before:
        b, a = before[sheet], after[sheet]
        for kind in ("line", "object", "control"):
            assert a[kind] == b[kind], (sheet, kind)
        if name == "drawing_objects.xls" and sheet == "Group":
            assert (a["g"], a["image"]) == (b["g"] - 1, b["image"] - 1)
        else:
            assert (a["g"], a["image"]) == (b["g"], b["image"]), sheet
        drawn = lambda v: v["custom-shape"] + v["rect"] + v["ellipse"]
        # The text box of the earlier form is the one shape not read.
        assert drawn(a) == drawn(b) - (1 if sheet == "Lines" else 0), sheet


def libreoffice_chart_pages(path, folder, profile):
    """What LibreOffice draws on the page of each chart of an XLS file (the
    charts it shows, in order): the series, and the pictures and shapes."""
    folder.mkdir()
    copy = folder / "book.xls"
    copy.write_bytes(Path(path).read_bytes())
    libreoffice_convert(copy, "ods", folder, profile)
    pages = []
    with zipfile.ZipFile(folder / "book.ods") as z:
        for name in sorted(n for n in z.namelist() if re.fullmatch(r"Object \d+/content.xml", n)):
            content = z.read(name).decode()
            pages.append((len(re.findall(r"<chart:series\b", content)),
                          Counter(re.findall(r"<draw:(image|custom-shape)\b", content))))
    return pages


def test_the_objects_a_chart_holds_come_out_over_it(tmp_path):
    """The charts, text box and group of pictures held in a chart's own
    drawing: LibreOffice draws the text box and the pictures on the chart's
    page of the file (it shows no chart inside a chart) and on the sheet of
    the save, beside four charts of three series."""
    name = "objects_in_charts.xls"
    saved(FIXTURES / name, tmp_path / "saved.xls")
    before = libreoffice_view(FIXTURES / name, tmp_path / "before", tmp_path / "profile")["Charts"]
    after = libreoffice_view(tmp_path / "saved.xls", tmp_path / "after", tmp_path / "profile")["Charts"]
    pages = libreoffice_chart_pages(FIXTURES / name, tmp_path / "pages", tmp_path / "profile")
    assert [series for series, _ in pages] == [3]
    inside = pages[0][1]
    assert (before["object"], after["object"]) == (1, 4)
    assert [series for series, _ in libreoffice_chart_pages(tmp_path / "saved.xls", tmp_path / "saved_pages",
                                                            tmp_path / "profile")] == [3, 3, 3, 3]
    # A chart is drawn with a picture of its own beside it.
    pictures = lambda view: view["image"] - view["object"]
    assert pictures(after) == pictures(before) + inside["image"] == 8
    assert after["custom-shape"] == before["custom-shape"] + inside["custom-shape"] == 1
    # The group of pictures and the group inside it.
    assert (before["g"], after["g"]) == (0, 2)


def test_the_objects_over_a_chart_sheet_are_named(tmp_path, caplog):
    """A chart sheet's own drawing may hold a text box, a picture or a chart
    over its chart; the open does not take them and its warning names the
    sheet, the kinds and the counts. The OBJ of the sheet's own chart is
    not among them."""
    sys.path.insert(0, str(FIXTURES))
    from generate_drawing_objects import END, cmo, picture_obj
    from generate_kept_objects import compound_file, record

    # xlsxwriter's workbook with a chart sheet, written by our XLS save: a
    # chart sheet substream as the model writes one.
    saved(ROOT / "tests" / "fixtures" / "charts" / "xlsxwriter_charts.xlsx", tmp_path / "charts.xls")
    stream = workbook_stream(tmp_path / "charts.xls")
    pos, depth, units = 0, 0, None
    chart_sheet = False
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        if kind == BOF:
            depth += 1
            chart_sheet = chart_sheet or (depth == 1 and struct.unpack_from("<H", stream, pos + 6)[0] == 0x0020)
        elif kind == 0x000A:
            depth -= 1
        elif kind == 0x1001 and chart_sheet and depth == 1:  # the chart's UNITS, after its objects
            units = pos
            break
        pos += 4 + size
    assert units is not None
    objects = (record(OBJ, cmo(5, 1) + END) + record(OBJ, cmo(6, 2) + END) + record(OBJ, cmo(6, 3) + END)
               + picture_obj(4))
    # The stream grows before the chart sheet's end only: the sheets the
    # globals place after it are none (it is the last).
    patched = stream[:units] + objects + stream[units:]
    (tmp_path / "objects.xls").write_bytes(compound_file([("Workbook", patched)]))
    with caplog.at_level(logging.WARNING, logger="tabvell"):
        wb = Workbook.open(str(tmp_path / "objects.xls"))
    said = [r.getMessage() for r in caplog.records if r.getMessage().startswith("chart sheet ")]
    assert said == ["chart sheet 'Chart Sheet': 3 drawing objects over its chart are not read: "
                    "pictures (1), text boxes (2)"]
    assert wb.chartsheets[0].chart.chart_type == "Pie"


def libreoffice_chart_anchors(path, folder, profile):
    """The cells LibreOffice places each chart of an XLS file over, as its
    XLSX conversion anchors them: (first row, first column, last row, last
    column), zero-based."""
    folder.mkdir()
    copy = folder / ("book" + Path(path).suffix)
    copy.write_bytes(Path(path).read_bytes())
    libreoffice_convert(copy, "xlsx", folder / "out", profile)
    with zipfile.ZipFile(folder / "out" / "book.xlsx") as z:
        xml = "".join(z.read(n).decode() for n in z.namelist() if re.fullmatch(r"xl/drawings/drawing\d+\.xml", n))
    marker = r"<xdr:{0}><xdr:col>(\d+)</xdr:col><xdr:colOff>-?\d+</xdr:colOff><xdr:row>(\d+)</xdr:row>"
    out = []
    for anchor in re.findall(r"<xdr:twoCellAnchor\b.*?</xdr:twoCellAnchor>", xml, re.S):
        if "<c:chart " in anchor:
            (c1, r1), (c2, r2) = (re.search(marker.format(m), anchor).groups() for m in ("from", "to"))
            out.append((int(r1), int(c1), int(r2), int(c2)))
    return out


def test_charts_in_a_charts_drawing_without_an_anchor_cover_it(tmp_path):
    """A chart (over B4:M23) framing three charts whose shapes in its
    drawing have no anchor: each of the three is drawn over the chart that
    holds it, never at A1 in a box of no size. LibreOffice draws the frame
    alone of the file (it shows no chart inside a chart), and all four
    charts of the XLS and XLSX saves where it draws the frame."""
    wb = saved(FIXTURES / "dashboard_charts.xls", tmp_path / "saved.xls")
    charts = [d for d in wb.get_sheet(0).drawings if d.chart is not None]
    place = lambda a: (a.from_row, a.from_col, a.to_row, a.to_col, a.to_row_offset, a.to_col_offset)
    assert [place(d.anchor) for d in charts] == [(3, 1, 23, 13, 0, 0)] * 4
    wb.save(str(tmp_path / "saved.xlsx"))
    profile = tmp_path / "profile"
    frame = libreoffice_chart_anchors(FIXTURES / "dashboard_charts.xls", tmp_path / "lo", profile)
    assert len(frame) == 1
    # A corner on a cell's edge comes out of LibreOffice's XLSX reading at
    # the end of the cell before.
    near = lambda a, b: a[:2] == b[:2] and abs(a[2] - b[2]) <= 1 and abs(a[3] - b[3]) <= 1
    for name in ("saved.xls", "saved.xlsx"):
        drawn = libreoffice_chart_anchors(tmp_path / name, tmp_path / ("lo_" + name), profile)
        assert len(drawn) == 4 and all(near(a, frame[0]) for a in drawn), (name, drawn, frame)


def picture_store(path):
    """The entries of the picture store of an XLS file's drawing group (its
    MSODRAWINGGROUP records and their CONTINUE records joined): (BLIP
    record type, reference count) each."""
    data, in_group = b"", False
    for kind, body, _ in xls_records(path):
        if kind == 0x00EB or (kind == 0x003C and in_group):
            data += body
        in_group = kind in (0x00EB, 0x003C) and (in_group or kind == 0x00EB)
    entries, at = [], 0
    while at + 8 <= len(data):
        head, kind, length = struct.unpack_from("<HHI", data, at)
        if head & 0x0F == 0x0F and kind != 0xF001:
            at += 8  # into the container
            continue
        if kind == 0xF001:
            end, at = at + 8 + length, at + 8
            while at + 8 <= end:
                _, fbse, size = struct.unpack_from("<HHI", data, at)
                if fbse == 0xF007:
                    entries.append((struct.unpack_from("<H", data, at + 8 + 36 + 2)[0],
                                    struct.unpack_from("<I", data, at + 8 + 24)[0]))
                at += 8 + size
            break
        at += 8 + length
    return entries


def test_one_picture_shown_many_times_is_one_store_entry(tmp_path):
    """20,000 drawings of one picture (more than the 4,095 entries the
    store holds) save as one entry counting them all; xlrd opens the save,
    and every drawing reads back in its place."""
    def png(rgb):
        chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"\0" + bytes(rgb))) + chunk(b"IEND", b""))

    wb = Workbook()
    ws = wb.get_sheet(0)
    for i in range(20000):
        ws.add_drawing(Drawing(EmbeddedImage(png((255, 0, 0)), "png", width_emu=9525, height_emu=9525),
                               anchor=DrawingAnchor.two_cell(i, 0, i + 1, 1)))
    # And another picture, shown twice.
    for row in (0, 1):
        ws.add_drawing(Drawing(EmbeddedImage(png((0, 0, 255)), "png", width_emu=9525, height_emu=9525),
                               anchor=DrawingAnchor.two_cell(row, 3, row + 1, 4)))
    wb.save(str(tmp_path / "many.xls"))
    assert picture_store(tmp_path / "many.xls") == [(0xF01E, 20000), (0xF01E, 2)]
    xlrd.open_workbook(str(tmp_path / "many.xls"))
    images = Workbook.open(str(tmp_path / "many.xls")).get_sheet(0).images
    assert [(d.anchor.from_row, d.anchor.from_col) for d in images] == \
        [(i, 0) for i in range(20000)] + [(0, 3), (1, 3)]
