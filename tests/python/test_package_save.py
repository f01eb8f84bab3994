"""What the XLSX and XLSB saves share as packages: the document properties
a file was read with go back into either format, a new workbook gets the
same ones in both (made now), a strict package is saved as a transitional one, and
parts kept as read cost their bytes once however often they are named; an
XLSB open names the related parts it does not keep."""

import datetime
import io
import os
import re
import subprocess
import sys
import warnings
import zipfile
from pathlib import Path

import pytest

from support import libreoffice_convert
from tabvell import Workbook
from xlsx_package import DECL, content_types, relationships, resolve, write_package

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "xlsb"))
from xlsb_build import Book  # noqa: E402

openpyxl = pytest.importorskip("openpyxl")
pyxlsb = pytest.importorskip("pyxlsb")

CORE_TYPE = "application/vnd.openxmlformats-package.core-properties+xml"
APP_TYPE = "application/vnd.openxmlformats-officedocument.extended-properties+xml"
CUSTOM_TYPE = "application/vnd.openxmlformats-officedocument.custom-properties+xml"
CORE_REL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
APP_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"
CUSTOM_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"

CORE = (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
        'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Budget</dc:title>'
        '<dc:creator>Ann</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">2001-02-03T04:05:06Z'
        '</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">2002-03-04T05:06:07Z</dcterms:modified>'
        '</cp:coreProperties>')
APP = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" '
       'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
       '<Application>Microsoft Excel</Application><Company>Acme</Company></Properties>')
CUSTOM = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
          'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
          '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Project">'
          '<vt:lpwstr>Apollo</vt:lpwstr></property></Properties>')
PROPERTIES = {"docProps/core.xml": (CORE_REL, CORE_TYPE, CORE), "docProps/app.xml": (APP_REL, APP_TYPE, APP),
              "docProps/custom.xml": (CUSTOM_REL, CUSTOM_TYPE, CUSTOM)}


def properties_of(path):
    """The document properties parts the package relates to: {relationship
    type: (content type, text)}; and the zip paths of its app parts."""
    with zipfile.ZipFile(path) as z:
        types = content_types(z)
        out = {}
        for kind, target, mode in relationships(z, "").values():
            if kind in (CORE_REL, APP_REL, CUSTOM_REL):
                name = resolve("", target)
                assert kind not in out, f"two {kind} parts"
                out[kind] = (types[name], z.read(name).decode())
        apps = [n for n in z.namelist() if n.lower().endswith("app.xml")]
    return out, apps


def test_document_properties_read_go_back_in_either_format(tmp_path):
    book = Book()
    book.add_sheet("Data", rows=[[1.5, "text"]])
    for name, (kind, content_type, text) in PROPERTIES.items():
        book.package_rels.append((kind, name))
        book.overrides[name] = content_type
        book.extra[name] = text
    source = tmp_path / "props.xlsb"
    source.write_bytes(book.to_bytes())
    expected = {kind: (content_type, text) for kind, content_type, text in PROPERTIES.values()}

    # Each save from the workbook the previous one opens again.
    wb = Workbook.open(str(source))
    for step in ("again.xlsb", "as.xlsx", "back.xlsb"):
        target = tmp_path / step
        wb.save(str(target))
        assert properties_of(target) == (expected, ["docProps/app.xml"]), step
        wb = Workbook.open(str(target))
        assert wb.get_sheet(0).get_cell("B1").to_python() == "text", step
    with pyxlsb.open_workbook(str(tmp_path / "back.xlsb")) as peer, peer.get_sheet(1) as sheet:
        assert [[c.v for c in row] for row in sheet.rows()] == [[1.5, "text"]]
    props = openpyxl.load_workbook(str(tmp_path / "as.xlsx")).properties
    assert (props.creator, props.title, props.created.year) == ("Ann", "Budget", 2001)


def test_a_new_workbook_gets_the_same_properties_in_both_formats(tmp_path):
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    saved = {}
    for ext in ("xlsx", "xlsb"):
        wb.save(str(tmp_path / f"new.{ext}"))
        saved[ext] = properties_of(tmp_path / f"new.{ext}")
    assert saved["xlsb"] == saved["xlsx"]
    props, apps = saved["xlsb"]
    assert apps == ["docProps/app.xml"] and APP_REL in props
    # Created and modified when the workbook was made, and no made-up author.
    core = props[CORE_REL][1]
    assert "creator" not in core
    made = openpyxl.load_workbook(str(tmp_path / "new.xlsx")).properties
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    for stamp in (made.created, made.modified):
        assert abs((now - stamp).total_seconds()) < 120


STRICT_REL = "http://purl.oclc.org/ooxml/officeDocument/relationships"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_VT = "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"
STRICT_DML = "http://purl.oclc.org/ooxml/drawingml/main"
STRICT_THEME_COLOURS = [("dk1", "000000"), ("lt1", "FFFFFF"), ("dk2", "1F497D"), ("lt2", "EEECE1"),
                        ("accent1", "C0504D"), ("accent2", "4F81BD"), ("accent3", "9BBB59"), ("accent4", "8064A2"),
                        ("accent5", "4BACC6"), ("accent6", "F79646"), ("hlink", "0000FF"), ("folHlink", "800080")]


def strict_package(path):
    """A workbook as a strict package writes it: strict relationship types
    and namespaces, the document properties' included."""
    app = APP.replace("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
                      "http://purl.oclc.org/ooxml/officeDocument/extendedProperties")
    custom = CUSTOM.replace("http://schemas.openxmlformats.org/officeDocument/2006/custom-properties",
                            "http://purl.oclc.org/ooxml/officeDocument/customProperties")
    app, custom = (text.replace("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", STRICT_VT)
                   for text in (app, custom))
    # Markup the model keeps as read: the theme, the workbook's file version
    # and extensions, the styles' colours and extensions.
    theme = (DECL + f'<a:theme xmlns:a="{STRICT_DML}" name="Strict"><a:themeElements><a:clrScheme name="S">'
             + "".join(f'<a:{slot}><a:srgbClr val="{rgb}"/></a:{slot}>' for slot, rgb in STRICT_THEME_COLOURS)
             + '</a:clrScheme><a:fontScheme name="S"><a:majorFont><a:latin typeface="Arial"/></a:majorFont>'
             '<a:minorFont><a:latin typeface="Arial"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>')
    styles = (DECL + f'<styleSheet xmlns="{STRICT_MAIN}"><fonts count="1"><font><sz val="11"/><name val="Arial"/>'
              '</font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
              '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
              '<cellXfs count="1"><xf/></cellXfs><colors><mruColors><color rgb="FF00FF00"/></mruColors></colors>'
              '<extLst><ext uri="{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}" '
              'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
              '<x14:slicerStyles defaultSlicerStyle="SlicerStyleLight1"/></ext></extLst></styleSheet>')
    parts = {
        "xl/workbook.xml": DECL + f'<workbook xmlns="{STRICT_MAIN}" xmlns:r="{STRICT_REL}" conformance="strict">'
                                  '<fileVersion appName="xl" lastEdited="7"/>'
                                  '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
                                  '<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" '
                                  'xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'
                                  '<x15:workbookPr chartTrackingRefBase="1"/></ext></extLst></workbook>',
        "xl/theme/theme1.xml": theme, "xl/styles.xml": styles,
        "xl/worksheets/sheet1.xml": DECL + f'<worksheet xmlns="{STRICT_MAIN}"><sheetData><row r="1"><c r="A1">'
                                           '<v>42</v></c></row></sheetData></worksheet>',
        "docProps/core.xml": CORE, "docProps/app.xml": app, "docProps/custom.xml": custom,
    }
    rels = {
        "": [("rId1", STRICT_REL + "/officeDocument", "xl/workbook.xml"),
             ("rId2", STRICT_REL + "/extendedProperties", "docProps/app.xml"),
             ("rId3", CORE_REL, "docProps/core.xml"),
             ("rId4", STRICT_REL + "/customProperties", "docProps/custom.xml")],
        "xl/workbook.xml": [("rId1", STRICT_REL + "/worksheet", "worksheets/sheet1.xml"),
                            ("rId2", STRICT_REL + "/theme", "theme/theme1.xml"),
                            ("rId3", STRICT_REL + "/styles", "styles.xml")],
    }
    types = {"xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
             "xl/worksheets/sheet1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
             "xl/theme/theme1.xml": "application/vnd.openxmlformats-officedocument.theme+xml",
             "xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
             "docProps/core.xml": CORE_TYPE, "docProps/app.xml": APP_TYPE, "docProps/custom.xml": CUSTOM_TYPE}
    write_package(path, parts, rels, types)


def test_a_strict_package_saves_as_a_transitional_one_with_one_app_part(tmp_path):
    source = tmp_path / "strict.xlsx"
    strict_package(source)
    wb = Workbook.open(str(source))
    expected = {kind: (content_type, text) for kind, content_type, text in PROPERTIES.values()}
    for name in ("saved.xlsx", "saved.xlsb"):
        target = tmp_path / name
        wb.save(str(target))
        assert properties_of(target) == (expected, ["docProps/app.xml"]), name
        with zipfile.ZipFile(target) as z:
            assert not [n for n in z.namelist() if b"purl.oclc.org" in z.read(n)], name
        assert Workbook.open(str(target)).get_sheet(0).get_cell("A1").to_python() == 42
    peer = openpyxl.load_workbook(str(tmp_path / "saved.xlsx"))
    assert (peer.properties.creator, peer["Data"]["A1"].value) == ("Ann", 42)
    # A transitional reader finds the theme and the kept markup in the
    # namespaces it knows.
    assert b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"' in peer.loaded_theme
    with zipfile.ZipFile(tmp_path / "saved.xlsx") as z:
        assert b'<fileVersion appName="xl" lastEdited="7"/>' in z.read("xl/workbook.xml")
        assert b'<mruColors><color rgb="FF00FF00"/></mruColors>' in z.read("xl/styles.xml")
    # LibreOffice opens both saves and finds the cell and the creator (the
    # test skips here without it).
    (tmp_path / "saved.xlsb").rename(tmp_path / "binary.xlsb")
    out = tmp_path / "lo"
    libreoffice_convert([tmp_path / "saved.xlsx", tmp_path / "binary.xlsb"], "xlsx", out, tmp_path / "p", timeout=300)
    for name in ("saved.xlsx", "binary.xlsx"):
        peer = openpyxl.load_workbook(str(out / name))
        assert (peer.properties.creator, peer["Data"]["A1"].value) == ("Ann", 42), name


# Opens each package and saves it in both formats, in a child whose
# address space is bounded, so that a package that costs without bound
# fails it rather than the machine; prints the parts of each save.
FAN_OUT_CHILD = r"""
import resource, sys, zipfile
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
from tabvell import Workbook
for path in sys.argv[1:]:
    wb = Workbook.open(path)
    for ext in ("xlsx", "xlsb"):
        out = f"{path}.{ext}"
        wb.save(out)
        with zipfile.ZipFile(out) as z:
            print(path, ext, len(z.namelist()), Workbook.open(out).get_sheet(0).chart_count)
# The child's own peak: the rusage a parent sees also counts the pages of
# the parent the child was forked from.
with open("/proc/self/status") as status:
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
"""


def with_self_relationships(data, times):
    """The package with its chart part's relationships replaced by `times`
    relationships that each lead to the chart part itself."""
    src = zipfile.ZipFile(io.BytesIO(data))
    chart = next(n for n in src.namelist() if n.startswith("xl/charts/chart") and n.endswith(".xml"))
    rels_name = chart.replace("charts/", "charts/_rels/") + ".rels"
    rels = "".join(f'<Relationship Id="rIdSelf{i}" Type="http://example.com/self" '
                   f'Target="{chart.rsplit("/", 1)[1]}"/>' for i in range(times))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in src.namelist():
            if name != rels_name:
                z.writestr(name, src.read(name))
        z.writestr(rels_name, DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   f'relationships">{rels}</Relationships>')
    return out.getvalue()


def test_a_chart_that_names_itself_many_times_is_read_and_saved_once(tmp_path):
    from openpyxl.chart import BarChart, Reference
    book = openpyxl.Workbook()
    for i in range(1, 4):
        book.active.append([i])
    chart = BarChart()
    chart.add_data(Reference(book.active, min_col=1, min_row=1, max_row=3))
    book.active.add_chart(chart, "C1")
    plain = tmp_path / "plain.xlsx"
    book.save(plain)
    Workbook.open(str(plain)).save(str(tmp_path / "plain.xlsb"))
    packages = []
    for source in (plain, tmp_path / "plain.xlsb"):
        packages.append(tmp_path / f"fan{source.suffix}")
        packages[-1].write_bytes(with_self_relationships(source.read_bytes(), 12))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with open(tmp_path / "child.out", "w+") as out:
        proc = subprocess.Popen([sys.executable, "-c", FAN_OUT_CHILD, *map(str, packages)], stdout=out,
                                stderr=subprocess.DEVNULL, env=env)
        status = proc.wait()
        out.seek(0)
        *lines, peak_kb = out.read().splitlines()
    assert status == 0 and len(lines) == 4, lines
    assert int(peak_kb) << 10 < 500 << 20
    for line in lines:
        # The chart part as read comes back once, beside the chart written.
        _, _, parts, charts = line.split()
        assert int(parts) < 20 and int(charts) == 1, line


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_a_package_save_keeps_links_and_the_systems_errno(tmp_path, ext):
    import errno
    wb = Workbook()
    wb.get_sheet(0).set_cell("A1", "new")
    target = tmp_path / "data" / f"book.{ext}"
    target.parent.mkdir()
    target.write_bytes(b"old")
    link = tmp_path / f"link.{ext}"
    link.symlink_to(Path("data") / target.name)
    wb.save(str(link))
    assert link.is_symlink() and sorted(os.listdir(target.parent)) == [target.name]
    assert Workbook.open(str(target)).get_sheet(0).get_cell("A1").as_text() == "new"
    if Path("/dev/full").exists():
        full = tmp_path / f"full.{ext}"
        full.symlink_to("/dev/full")
        with pytest.raises(OSError) as info:
            wb.save(str(full))
        assert info.value.errno == errno.ENOSPC, str(info.value)


def unreached_parts(path):
    """Parts of a saved package no relationship leads to from the package's
    own relationships (content types and relationship parts aside)."""
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        reached, todo = set(), ["_rels/.rels"]
        while todo:
            rels = todo.pop()
            if rels not in names:
                continue
            source = rels.replace("_rels/", "")[: -len(".rels")]
            for target, mode in re.findall(r'<Relationship [^>]*?Target="([^"]*)"(?:[^>]*?TargetMode="([^"]*)")?',
                                           z.read(rels).decode("utf-8")):
                if mode == "External":
                    continue
                part = resolve(source, target)
                if part in reached:
                    continue
                reached.add(part)
                folder, _, leaf = part.rpartition("/")
                todo.append(f"{folder}/_rels/{leaf}.rels" if folder else f"_rels/{leaf}.rels")
    return sorted(n for n in names - reached if n != "[Content_Types].xml" and not n.endswith(".rels"))


FIXTURES = sorted(p for p in (ROOT / "tests" / "fixtures").rglob("*") if p.suffix in (".xlsx", ".xlsm", ".xlsb", ".xls"))


@pytest.mark.parametrize("ext", ["xlsx", "xlsb"])
def test_every_part_a_save_writes_is_named_by_a_relationship(tmp_path, ext):
    # A workbook without any text among them: its shared strings part too.
    plain = Workbook()
    plain.get_sheet(0).set_cell("A1", 1)
    books = [("plain", plain)]
    for path in FIXTURES:
        try:
            books.append((path.name, Workbook.open(path)))
        except Exception:  # fixtures of damaged files
            continue
    assert len(books) > 10
    for name, wb in books:
        out = tmp_path / f"{name}.{ext}"
        wb.save(out)
        assert unreached_parts(out) == [], name


def test_an_xlsb_open_names_the_related_parts_it_does_not_keep(tmp_path, caplog):
    """The workbook's and a sheet's relationships to parts an XLSB open
    neither reads nor keeps (pivot tables and their caches, printer
    settings, custom XML) are named by kind and count: no save writes them
    again. What it reads (the styles, the sheets, a table) is not named."""
    Workbook().save(str(tmp_path / "plain.xlsb"))
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    extra = {"xl/_rels/workbook.bin.rels": [("rP1", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.bin"),
                                            ("rX1", "customXml", "../customXml/item1.xml")],
             "xl/worksheets/_rels/sheet1.bin.rels": [("rP2", "pivotTable", "../pivotTables/pivotTable1.bin"),
                                                     ("rP3", "pivotTable", "../pivotTables/pivotTable2.bin"),
                                                     ("rS1", "printerSettings", "../printerSettings/p1.bin")]}
    parts = ["xl/pivotCache/pivotCacheDefinition1.bin", "customXml/item1.xml", "xl/pivotTables/pivotTable1.bin",
             "xl/pivotTables/pivotTable2.bin", "xl/printerSettings/p1.bin"]
    with zipfile.ZipFile(tmp_path / "plain.xlsb") as z, zipfile.ZipFile(tmp_path / "more.xlsb", "w") as out:
        names = z.namelist()
        for name in names:
            data = z.read(name)
            if name in extra:
                data = data.replace(b"</Relationships>", "".join(
                    f'<Relationship Id="{i}" Type="{rel}{t}" Target="{target}"/>' for i, t, target in extra[name]
                ).encode() + b"</Relationships>")
            out.writestr(name, data)
        for name, rels in extra.items():
            if name not in names:
                out.writestr(name, DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                             'relationships">' + "".join(f'<Relationship Id="{i}" Type="{rel}{t}" Target="{target}"/>'
                                                         for i, t, target in rels) + "</Relationships>")
        for name in parts:
            out.writestr(name, b"\0")
    with caplog.at_level("WARNING", logger="tabvell"):
        wb = Workbook.open(str(tmp_path / "more.xlsb"))
    said = [r.getMessage() for r in caplog.records if "related parts" in r.getMessage()]
    assert said == ["the workbook: 2 related parts are not kept, an XLSB open reads no such part: custom XML data "
                    "(1), pivot table caches (1)",
                    "sheet 'Sheet1': 3 related parts are not kept, an XLSB open reads no such part: pivot tables (2), "
                    "printer settings (1)"]
    # And every save, in any format, says so again in its warnings.
    for kind in ("xlsb", "xlsx", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"saved.{kind}"))
        assert [str(w.message) for w in caught if "related parts" in str(w.message)] == [
            "the workbook: 2 related parts are not saved, an XLSB open reads no such part: custom XML data (1), "
            "pivot table caches (1)",
            "sheet 'Sheet1': 3 related parts are not saved, an XLSB open reads no such part: pivot tables (2), "
            "printer settings (1)"], kind
    # Nor does the plain file draw the warning.
    caplog.clear()
    with caplog.at_level("WARNING", logger="tabvell"):
        Workbook.open(str(tmp_path / "plain.xlsb"))
    assert not [r for r in caplog.records if "related parts" in r.getMessage()]


X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"


@pytest.mark.parametrize("markup, named", [
    ('<ignoredErrors><ignoredError sqref="A1" numberStoredAsText="1"/></ignoredErrors>', "ignored-error marks"),
    ('<phoneticPr fontId="1"/><ignoredErrors><ignoredError sqref="A1" formula="1"/></ignoredErrors>',
     "phonetic settings and ignored-error marks"),
    # An extension entry whose rule the open could not read whole.
    (f'<extLst><ext uri="{{78C0D931-6437-407d-A8EE-F0AAD7539E65}}" xmlns:x14="{X14}"><x14:conditionalFormattings>'
     '<x14:conditionalFormatting><x14:cfRule type="dataBar" id="{00000000-0000-0000-0000-000000000001}">'
     '<x14:dataBar/></x14:cfRule></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>',
     "1 extension entry"),
])
def test_markup_only_a_package_holds_is_named_by_saves_in_other_formats(tmp_path, markup, named):
    """What a sheet holds only as markup kept as read goes back into an XLSX
    save unsaid; an XLSB or XLS save, which has no place for it, names it."""
    Workbook().save(str(tmp_path / "plain.xlsx"))
    with zipfile.ZipFile(tmp_path / "plain.xlsx") as z, zipfile.ZipFile(tmp_path / "kept.xlsx", "w") as out:
        for name in z.namelist():
            data = z.read(name)
            if name == "xl/worksheets/sheet1.xml":
                data = data.replace(b"</worksheet>", markup.encode() + b"</worksheet>")
            out.writestr(name, data)
    wb = Workbook.open(str(tmp_path / "kept.xlsx"))
    verb = "is" if named == "1 extension entry" else "are"
    pronoun = "it" if verb == "is" else "them"
    for kind in ("xlsx", "xlsb", "xls"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            wb.save(str(tmp_path / f"saved.{kind}"))
        said = [str(w.message) for w in caught if "kept as read" in str(w.message)]
        assert said == ([] if kind == "xlsx" else [
            f"sheet 'Sheet1': {named} kept as read {verb} not saved: only a save as .xlsx writes {pronoun} again"]), kind
    # The XLSX save keeps the markup, and so names nothing at its next save
    # as .xlsx either.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        Workbook.open(str(tmp_path / "saved.xlsx")).save(str(tmp_path / "again.xlsx"))
    assert not [w for w in caught if "kept as read" in str(w.message)]
