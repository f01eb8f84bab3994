"""After an edit of the cells a chart refers to, every format's save (XLSX,
XLSB, XLS) carries beside each reference the data of the cells as they are:
programs that draw a chart from that data rather than from the cells (and
openpyxl, which reads only that data) must not see the numbers the file was
read with. Numbers keep their cells' number format, texts are the cells'
values as shown, blank cells are gaps and errors stay errors. A reference
that leads to no cells of the workbook (another workbook, #REF!) keeps the
data it was read with. A chart read from a file keeps everything else of
its part byte for byte.

XLSX and XLSB saves are read from their chart parts (openpyxl for XLSX);
XLS saves from the series data of the chart's records (the cells programs
read for a chart)."""
import io
import re
import struct
import warnings
import zipfile

import pytest

from tabvell import Workbook
from support import xls_records

xlsxwriter = pytest.importorskip("xlsxwriter")
etree = pytest.importorskip("lxml.etree")

C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"


def save(wb, path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb.save(str(path))
    return path


def column_book(path, **series):
    """A column chart over Data!B1:B3, named by A5, categories A1:A3, as
    xlsxwriter writes it (with the cells' data cached)."""
    book = xlsxwriter.Workbook(str(path))
    ws = book.add_worksheet("Data")
    ws.write_column(0, 0, ["north", "south", "west"])
    ws.write_column(0, 1, [1, 2, 3])
    ws.write(4, 0, "Sales")
    chart = book.add_chart({"type": "column"})
    chart.add_series({"name": "=Data!$A$5", "categories": "=Data!$A$1:$A$3", "values": "=Data!$B$1:$B$3", **series})
    ws.insert_chart("D2", chart)
    book.close()
    return path


def points(cache):
    """A cache element's points: (count, {index: text}), with its format
    code and each point's own."""
    if cache is None:
        return None
    count = cache.find(f"{C}ptCount")
    code = cache.find(f"{C}formatCode")
    pts = {int(p.get("idx")): (p.find(f"{C}v").text, p.get("formatCode")) for p in cache.findall(f"{C}pt")}
    return (int(count.get("val")) if count is not None else None, code.text if code is not None else None, pts)


def xml_caches(path):
    """Per series of the first chart part: the name's, categories' and
    values' references with their caches, as (element, formula, points)."""
    with zipfile.ZipFile(path) as z:
        root = etree.fromstring(z.read("xl/charts/chart1.xml"))
    out = []
    for ser in root.iter(f"{C}ser"):
        row = {}
        for key, parent in (("name", "tx"), ("categories", "cat"), ("values", "val")):
            holder = ser.find(f"{C}{parent}")
            ref = None if holder is None else next(iter(holder), None)
            if ref is None:
                row[key] = None
                continue
            f = ref.find(f"{C}f")
            cache = ref.find(f"{C}numCache")
            if cache is None:
                cache = ref.find(f"{C}strCache")
            row[key] = (ref.tag.replace(C, ""), f.text if f is not None else None, points(cache))
        out.append(row)
    return out


def xls_series_data(path):
    """The series data of the first chart of an XLS file: per series the
    cached values and categories ({index: value}, an error as its BIFF code
    in a tuple) and the name's cached text."""
    series, names, index, last_ai = {}, [], None, None
    for kind, body, substreams in xls_records(path):
        if substreams[-1:] != (0x0020,):
            if series or names:
                break  # past the first chart
            continue
        if kind == 0x1065:
            index = {1: "values", 2: "categories"}.get(struct.unpack_from("<H", body)[0])
        elif kind == 0x1051:
            last_ai = body[0]
        elif kind == 0x100D and last_ai == 0:
            count, wide = body[2], body[3] & 1
            names.append(body[4:4 + count * (2 if wide else 1)].decode("utf-16-le" if wide else "latin-1"))
        elif kind in (0x0203, 0x0204, 0x0205) and index:
            row, col = struct.unpack_from("<HH", body)
            if kind == 0x0203:
                value = struct.unpack_from("<d", body, 6)[0]
            elif kind == 0x0204:
                count, wide = struct.unpack_from("<HB", body, 6)
                value = body[9:9 + count * (2 if wide & 1 else 1)].decode("utf-16-le" if wide & 1 else "latin-1")
            else:
                value = ("error", body[6])
            series.setdefault(col, {}).setdefault(index, {})[row] = value
    return series, names


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_a_changed_cell_reaches_the_ooxml_caches(ext, tmp_path):
    source = column_book(tmp_path / "source.xlsx")
    wb = Workbook.open(str(source))
    ws = wb.get_sheet(0)
    ws.set_cell("B2", 20)
    ws.set_cell("A3", "east")
    ws.set_cell("A5", "Revenue")
    out = save(wb, tmp_path / f"saved.{ext}")
    (series,) = xml_caches(out)
    assert series["values"] == ("numRef", "Data!$B$1:$B$3",
                                (3, "General", {0: ("1", None), 1: ("20", None), 2: ("3", None)}))
    assert series["categories"] == ("strRef", "Data!$A$1:$A$3",
                                    (3, None, {0: ("north", None), 1: ("south", None), 2: ("east", None)}))
    assert series["name"] == ("strRef", "Data!$A$5", (1, None, {0: ("Revenue", None)}))
    # The rest of the part is as xlsxwriter wrote it.
    def without_references(p):
        with zipfile.ZipFile(p) as z:
            return re.sub(rb"<c:(num|str)Ref>.*?</c:\1Ref>", b"", z.read("xl/charts/chart1.xml"))
    assert without_references(out) == without_references(source)


def test_openpyxl_reads_the_changed_cells_from_the_xlsx_cache(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = Workbook.open(str(column_book(tmp_path / "source.xlsx")))
    wb.get_sheet(0).set_cell("B2", 20)
    out = save(wb, tmp_path / "saved.xlsx")
    (chart,) = openpyxl.load_workbook(out)["Data"]._charts
    assert [p.v for p in chart.series[0].val.numRef.numCache.pt] == [1, 20, 3]


def test_a_changed_cell_reaches_the_xls_series_data(tmp_path):
    wb = Workbook.open(str(column_book(tmp_path / "source.xlsx")))
    wb.get_sheet(0).set_cell("B2", 20)
    wb.get_sheet(0).set_cell("A1", "first")
    wb.get_sheet(0).set_cell("A5", "Revenue")
    series, names = xls_series_data(save(wb, tmp_path / "saved.xls"))
    assert series == {0: {"values": {0: 1.0, 1: 20.0, 2: 3.0}, "categories": {0: "first", 1: "south", 2: "west"}}}
    assert names == ["Revenue"]
    # Our reader takes that data back, and so does the next XLS save.
    series_again, _ = xls_series_data(save(Workbook.open(str(tmp_path / "saved.xls")), tmp_path / "again.xls"))
    assert series_again == series


def test_an_unchanged_chart_goes_back_byte_for_byte(tmp_path):
    source = column_book(tmp_path / "source.xlsx")
    out = save(Workbook.open(str(source)), tmp_path / "saved.xlsx")
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(out) as b:
        assert a.read("xl/charts/chart1.xml") == b.read("xl/charts/chart1.xml")


def cache_book(path):
    """A line chart whose values hold a number in a format of its own, a
    blank cell, an error and a date, and whose categories are dates."""
    book = xlsxwriter.Workbook(str(path))
    ws = book.add_worksheet("Data")
    date = book.add_format({"num_format": "yyyy-mm-dd"})
    pct = book.add_format({"num_format": "0.0%"})
    ws.write_column(0, 0, [45000, 45001, 45002, 45003], date)
    ws.write(0, 1, 0.25, pct)
    ws.write(1, 1, 2)
    ws.write_formula(3, 1, "=NA()", None, "#N/A")
    chart = book.add_chart({"type": "line"})
    chart.add_series({"categories": "=Data!$A$1:$A$4", "values": "=Data!$B$1:$B$4"})
    ws.insert_chart("D2", chart)
    book.close()
    return path


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_caches_keep_formats_gaps_and_errors(ext, tmp_path):
    wb = Workbook.open(str(cache_book(tmp_path / "source.xlsx")))
    wb.get_sheet(0).set_cell("B2", 3)  # the chart must be read again
    (series,) = xml_caches(save(wb, tmp_path / f"saved.{ext}"))
    # The first number's format is the cache's; another format is the
    # point's own; the blank cell is no point; the error keeps its text.
    assert series["values"] == ("numRef", "Data!$B$1:$B$4",
                                (4, "0.0%", {0: ("0.25", None), 1: ("3", "General"), 3: ("#N/A", None)}))
    # Dates are numbers with their format.
    assert series["categories"] == ("numRef", "Data!$A$1:$A$4",
                                    (4, "yyyy-mm-dd", {i: (str(45000 + i), None) for i in range(4)}))


def test_xls_series_data_keeps_gaps_and_errors(tmp_path):
    wb = Workbook.open(str(cache_book(tmp_path / "source.xlsx")))
    wb.get_sheet(0).set_cell("B2", 3)
    series, _ = xls_series_data(save(wb, tmp_path / "saved.xls"))
    assert series[0]["values"] == {0: 0.25, 1: 3.0, 3: ("error", 0x2A)}
    # Through our reader into XLSX: the error is still one.
    again = save(Workbook.open(str(tmp_path / "saved.xls")), tmp_path / "again.xlsx")
    (row,) = xml_caches(again)
    assert row["values"][2][2][3] == ("#N/A", None)


@pytest.mark.parametrize("ext", ["xlsx", "xlsb", "xls"])
def test_references_that_lead_to_no_cells_here_keep_their_data(ext, tmp_path):
    """A series over another workbook's cells, and one over a deleted
    sheet (#REF!), keep the data the file cached for them."""
    source = tmp_path / "source.xlsx"
    book = xlsxwriter.Workbook(str(source))
    ws = book.add_worksheet("Data")
    ws.write_column(0, 0, [1, 2, 3])
    chart = book.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$A$1:$A$3"})
    ws.insert_chart("D2", chart)
    book.close()
    # The cached data xlsxwriter wrote, under references that lead nowhere
    # in this workbook.
    with zipfile.ZipFile(source) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    parts["xl/charts/chart1.xml"] = parts["xl/charts/chart1.xml"].replace(
        b"<c:f>Data!$A$1:$A$3</c:f>", b"<c:f>Gone!$A$1:$A$3</c:f>")
    broken = tmp_path / "broken.xlsx"
    with zipfile.ZipFile(broken, "w") as z:
        for n, data in parts.items():
            z.writestr(n, data)
    wb = Workbook.open(str(broken))
    wb.get_sheet(0).set_cell("A2", 20)
    out = save(wb, tmp_path / f"saved.{ext}")
    if ext == "xls":
        series, _ = xls_series_data(out)
        assert series[0]["values"] == {0: 1.0, 1: 2.0, 2: 3.0}
    else:
        (row,) = xml_caches(out)
        assert row["values"][2][2] == {0: ("1", None), 1: ("2", None), 2: ("3", None)}


def test_a_chart_of_a_union_and_a_whole_column(tmp_path):
    """Points of a reference of two areas follow each other; a whole column
    counts as far as the sheet's cells go."""
    source = tmp_path / "source.xlsx"
    book = xlsxwriter.Workbook(str(source))
    ws = book.add_worksheet("Data")
    ws.write_column(0, 0, [1, 2])
    ws.write_column(0, 2, [3, 4, 5])
    chart = book.add_chart({"type": "column"})
    chart.add_series({"values": "=(Data!$A$1:$A$2,Data!$C$1:$C$3)"})
    chart.add_series({"values": "=Data!$C:$C"})
    ws.insert_chart("E2", chart)
    book.close()
    wb = Workbook.open(str(source))
    wb.get_sheet(0).set_cell("C2", 40)
    first, second = xml_caches(save(wb, tmp_path / "saved.xlsx"))
    assert first["values"][2][2] == {i: (v, None) for i, v in enumerate(["1", "2", "3", "40", "5"])}
    assert second["values"][2][0] == 3
    assert second["values"][2][2] == {0: ("3", None), 1: ("40", None), 2: ("5", None)}
