"""A workbook loaded from XLSX and saved again keeps what the file had:
document properties, the parts the model does not hold (pivot tables and
caches, external links and the names that point into them, custom XML,
connections, query tables, embedded objects, printer settings, pictures in
cells) with their relationships and content types, column widths and row
heights as stated, the view and print settings, conditional formats and
their differential formats as read, formula list sources, hyperlinks over
ranges; a new workbook gets document properties; and formulas are stored in
the form other programs compute."""
import logging
import re
import zipfile

import pytest

import tabvell
from support import libreoffice_convert, require_soffice
from xlsx_package import (DECL, MAIN, REL, content_types, relationships, resolve, write_package)

openpyxl = pytest.importorskip("openpyxl")

X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"

CT = {
    "wb": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "ws": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
    "styles": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
    "core": "application/vnd.openxmlformats-package.core-properties+xml",
    "app": "application/vnd.openxmlformats-officedocument.extended-properties+xml",
    "custom": "application/vnd.openxmlformats-officedocument.custom-properties+xml",
    "ext": "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml",
    "pcd": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml",
    "pcr": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml",
    "pt": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml",
    "itemProps": "application/vnd.openxmlformats-officedocument.customXmlProperties+xml",
    "conn": "application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml",
    "qt": "application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml",
    "table": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml",
    "printer": "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings",
    "ole": "application/vnd.openxmlformats-officedocument.oleObject",
    "vba": "application/vnd.ms-office.vbaProject",
    "xlsm": "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
}

# Parts the model does not hold, with their content types: each must come
# back byte for byte.
KEPT = {
    "docProps/core.xml": ("core", DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/'
                          'metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Kept '
                          'title</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>'),
    "docProps/app.xml": ("app", DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/'
                         'extended-properties"><Application>Microsoft Excel</Application><Company>Acme</Company>'
                         '</Properties>'),
    "docProps/custom.xml": ("custom", DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/'
                            '2006/custom-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/'
                            'docPropsVTypes"><property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" '
                            'name="Project"><vt:lpwstr>Apollo</vt:lpwstr></property></Properties>'),
    "xl/externalLinks/externalLink1.xml": ("ext", DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{REL}"><externalBook '
                                           'r:id="rId1"><sheetNames><sheetName val="Rates"/></sheetNames><sheetDataSet>'
                                           '<sheetData sheetId="0"><row r="1"><cell r="A1"><v>7</v></cell></row>'
                                           '</sheetData></sheetDataSet></externalBook></externalLink>'),
    "xl/pivotCache/pivotCacheDefinition1.xml": ("pcd", DECL + f'<pivotCacheDefinition xmlns="{MAIN}" xmlns:r="{REL}" '
                                                'r:id="rId1" recordCount="2"><cacheSource type="worksheet">'
                                                '<worksheetSource ref="A1:B3" sheet="Data"/></cacheSource><cacheFields '
                                                'count="1"><cacheField name="n" numFmtId="0"><sharedItems/></cacheField>'
                                                '</cacheFields></pivotCacheDefinition>'),
    "xl/pivotCache/pivotCacheRecords1.xml": ("pcr", DECL + f'<pivotCacheRecords xmlns="{MAIN}" count="2"><r><n v="1"/>'
                                             '</r><r><n v="2"/></r></pivotCacheRecords>'),
    "xl/pivotTables/pivotTable1.xml": ("pt", DECL + f'<pivotTableDefinition xmlns="{MAIN}" name="P1" cacheId="3" '
                                       'dataCaption="Values"><location ref="A1:B2" firstHeaderRow="1" '
                                       'firstDataRow="1" firstDataCol="1"/></pivotTableDefinition>'),
    "customXml/item1.xml": (None, b'<root xmlns="urn:kept"><v>1</v></root>'),
    "customXml/itemProps1.xml": ("itemProps", DECL + '<ds:datastoreItem ds:itemID="{6C2E1A5B-0000-4000-8000-'
                                 '000000000001}" xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/'
                                 'customXml"/>'),
    "xl/connections.xml": ("conn", DECL + f'<connections xmlns="{MAIN}"><connection id="1" name="Feed" type="4" '
                           'refreshedVersion="6"><webPr url="http://example.com/feed"/></connection></connections>'),
    "xl/queryTables/queryTable1.xml": ("qt", DECL + f'<queryTable xmlns="{MAIN}" name="Feed" connectionId="1" '
                                       'autoFormatId="16" applyNumberFormats="0"/>'),
    "xl/printerSettings/printerSettings1.bin": ("printer", bytes(range(64))),
    "xl/embeddings/oleObject1.bin": ("ole", b"\xd0\xcf\x11\xe0ole object bytes"),
}

STYLES = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font>'
          '</fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill '
          'patternType="gray125"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf '
          'numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" '
          'fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" '
          'xfId="0" builtinId="0"/></cellStyles><dxfs count="2">'
          # A bold red font without a name or size, and a fill stated by its
          # background alone in a palette colour: both as Excel writes them.
          '<dxf><font><b/><color rgb="FF9C0006"/></font></dxf>'
          '<dxf><fill><patternFill><bgColor indexed="43"/></patternFill></fill></dxf>'
          '</dxfs><tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/>'
          '</styleSheet>')

WORKBOOK = (DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><fileVersion appName="xl" lastEdited="7"/>'
            '<workbookPr codeName="ThisWorkbook" defaultThemeVersion="166925"/><bookViews><workbookView xWindow="0" '
            'yWindow="0" windowWidth="28800" windowHeight="12300" tabRatio="700"/></bookViews><sheets>'
            '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Pivot" sheetId="2" r:id="rId2"/></sheets>'
            '<externalReferences><externalReference r:id="rId3"/></externalReferences><definedNames>'
            '<definedName name="Rate">[1]Rates!$A$1</definedName></definedNames><calcPr calcId="191029"/>'
            '<pivotCaches><pivotCache cacheId="3" r:id="rId4"/></pivotCaches></workbook>')

DATA = (DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}" xmlns:mc="{MC}" xmlns:x14="{X14}" xmlns:xm="{XM}">'
        '<sheetPr codeName="Sheet1"><outlinePr summaryBelow="0"/><pageSetUpPr fitToPage="1"/></sheetPr>'
        '<dimension ref="A1:C6"/><sheetViews><sheetView showGridLines="0" view="pageBreakPreview" topLeftCell="B2" '
        'showZeros="0" zoomScaleNormal="85" workbookViewId="0"/></sheetViews>'
        '<sheetFormatPr defaultRowHeight="15"/>'
        # A width without customWidth, and one equal to the default.
        '<cols><col min="1" max="1" width="30.5"/><col min="2" max="2" width="8.43" customWidth="1"/></cols>'
        '<sheetData>'
        # A row height fitted to its content (no customHeight), one equal to
        # the default.
        '<row r="1" ht="24.75"><c r="A1"><v>1</v></c></row><row r="2" ht="15" customHeight="1"><c r="A2"><v>2</v>'
        '</c></row>'
        # A cached result other than what the formula computes: what other
        # programs show until they calculate.
        '<row r="3"><c r="A3"><f>SUM(A1:A2)</f><v>99</v></c></row>'
        '<row r="4"><c r="A4"><f>[1]Rates!$A$1*2</f><v>14</v></c></row>'
        '<row r="5"><c r="A5" t="s"><v>0</v></c></row></sheetData>'
        '<sheetCalcPr fullCalcOnLoad="0"/>'
        '<conditionalFormatting sqref="A1:A5"><cfRule type="iconSet" priority="1"><iconSet><cfvo type="percent" '
        'val="0"/><cfvo type="percent" val="33" gte="0"/><cfvo type="percent" val="67"/></iconSet></cfRule>'
        '</conditionalFormatting>'
        '<conditionalFormatting sqref="B1:B5"><cfRule type="timePeriod" dxfId="0" priority="2" '
        'timePeriod="yesterday"><formula>FLOOR(B1,1)=TODAY()-1</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="C1:C5"><cfRule type="cellIs" dxfId="1" priority="3" operator="greaterThan">'
        '<formula>5</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="C1:C5"><cfRule type="dataBar" priority="4"><dataBar><cfvo type="min"/>'
        '<cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst><ext uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}">'
        '<x14:id>{00000000-000E-0000-0000-000001000000}</x14:id></ext></extLst></cfRule></conditionalFormatting>'
        '<dataValidations count="2"><dataValidation type="list" allowBlank="1" sqref="D1"><formula1>INDIRECT($E$1)'
        '</formula1></dataValidation><dataValidation type="list" sqref="D2"><formula1>No_Such_List</formula1>'
        '</dataValidation></dataValidations>'
        '<hyperlinks><hyperlink ref="A5:C6" r:id="rId1" display="site"/></hyperlinks>'
        '<printOptions horizontalCentered="1" verticalCentered="1"/>'
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        '<pageSetup paperSize="9" firstPageNumber="3" fitToWidth="1" fitToHeight="0" pageOrder="overThenDown" '
        'orientation="landscape" blackAndWhite="1" useFirstPageNumber="1" horizontalDpi="600" r:id="rId2"/>'
        '<ignoredErrors><ignoredError sqref="A1:A5" numberStoredAsText="1"/></ignoredErrors>'
        '<oleObjects><mc:AlternateContent><mc:Choice Requires="x14"><oleObject progId="Package" shapeId="1025" '
        'r:id="rId3"/></mc:Choice><mc:Fallback><oleObject progId="Package" shapeId="1025" r:id="rId3"/>'
        '</mc:Fallback></mc:AlternateContent></oleObjects>'
        '<tableParts count="1"><tablePart r:id="rId4"/></tableParts>'
        '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAC8E3C2B6}"><x14:conditionalFormattings>'
        '<x14:conditionalFormatting xmlns:xm="' + XM + '"><x14:cfRule type="dataBar" '
        'id="{00000000-000E-0000-0000-000001000000}"><x14:dataBar minLength="0" maxLength="100" gradient="0" '
        'negativeBarColorSameAsPositive="1"><x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/><x14:negativeFillColor '
        'rgb="FFFF0000"/><x14:axisColor rgb="FF000000"/></x14:dataBar></x14:cfRule><xm:sqref>C1:C5</xm:sqref>'
        '</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst></worksheet>')

PIVOT = (DECL + f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>3</v></c></row></sheetData>'
         '</worksheet>')

TABLE = (DECL + f'<table xmlns="{MAIN}" id="1" name="Feed" displayName="Feed" ref="F1:F3" tableType="queryTable" '
         'connectionId="1"><autoFilter ref="F1:F3"/><tableColumns count="1"><tableColumn id="1" name="n"/>'
         '</tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>')

SST = DECL + f'<sst xmlns="{MAIN}" count="2" uniqueCount="2"><si><t>link</t></si><si><t>n</t></si></sst>'


def rich_package(path, macros=False):
    parts = {name: text for name, (_, text) in KEPT.items()}
    parts.update({"xl/workbook.xml": WORKBOOK, "xl/styles.xml": STYLES, "xl/sharedStrings.xml": SST,
                  "xl/worksheets/sheet1.xml": DATA, "xl/worksheets/sheet2.xml": PIVOT, "xl/tables/table1.xml": TABLE})
    types = {name: CT[kind] for name, (kind, _) in KEPT.items() if kind}
    types.update({"xl/workbook.xml": CT["xlsm" if macros else "wb"], "xl/styles.xml": CT["styles"],
                  "xl/sharedStrings.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
                  "xl/worksheets/sheet1.xml": CT["ws"], "xl/worksheets/sheet2.xml": CT["ws"],
                  "xl/tables/table1.xml": CT["table"]})
    workbook_rels = [("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml"),
                     ("rId3", "externalLink", "externalLinks/externalLink1.xml"),
                     ("rId4", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"),
                     ("rId5", "styles", "styles.xml"), ("rId6", "sharedStrings", "sharedStrings.xml"),
                     ("rId7", "customXml", "../customXml/item1.xml"), ("rId8", "connections", "connections.xml")]
    if macros:
        parts["xl/vbaProject.bin"] = b"\xd0\xcf\x11\xe0 vba"
        types["xl/vbaProject.bin"] = CT["vba"]
        workbook_rels.append(("rId9", "vbaProject", "vbaProject.bin"))
    rels = {
        "": [("rId1", "officeDocument", "xl/workbook.xml"), ("rId2", "core", "docProps/core.xml"),
             ("rId3", "app", "docProps/app.xml"), ("rId4", "custom", "docProps/custom.xml")],
        "xl/workbook.xml": workbook_rels,
        "xl/worksheets/sheet1.xml": [("rId1", "hyperlink", "https://example.com/", "External"),
                                     ("rId2", "printerSettings", "../printerSettings/printerSettings1.bin"),
                                     ("rId3", "oleObject", "../embeddings/oleObject1.bin"),
                                     ("rId4", "table", "../tables/table1.xml")],
        "xl/worksheets/sheet2.xml": [("rId1", "pivotTable", "../pivotTables/pivotTable1.xml")],
        "xl/pivotTables/pivotTable1.xml": [("rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")],
        "xl/pivotCache/pivotCacheDefinition1.xml": [("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml")],
        "xl/externalLinks/externalLink1.xml": [("rId1", "externalLinkPath", "rates.xlsx", "External")],
        "customXml/item1.xml": [("rId1", "customXmlProps", "itemProps1.xml")],
        "xl/tables/table1.xml": [("rId1", "queryTable", "../queryTables/queryTable1.xml")],
    }
    write_package(path, parts, rels, types)


@pytest.fixture
def rich(tmp_path):
    src = tmp_path / "rich.xlsx"
    rich_package(src)
    out = tmp_path / "saved.xlsx"
    tabvell.Workbook.open(str(src)).save(str(out))
    return src, out


def kept_links(zf):
    """(source, type, target part) of every relationship that reaches a part
    of KEPT or leaves the package, resolved."""
    out = set()
    sources = [""] + [n for n in zf.namelist() if not n.endswith(".rels") and not n.endswith("/")]
    for source in sources:
        for rid, (kind, target, mode) in relationships(zf, source).items():
            leaf = kind.rsplit("/", 1)[1]
            if mode == "External":
                out.add((re.sub(r"sheet\d", "sheetN", source), leaf, target))
            elif resolve(source, target) in KEPT:
                out.add((re.sub(r"sheet\d", "sheetN", source), leaf, resolve(source, target)))
    return out


def test_unmodelled_parts_come_back_with_content_types_and_relationships(rich):
    src, out = rich
    with zipfile.ZipFile(src) as a, zipfile.ZipFile(out) as b:
        types_a, types_b = content_types(a), content_types(b)
        for name in KEPT:
            assert b.read(name) == a.read(name), name
            assert types_b[name] == types_a[name], name
        assert kept_links(b) == kept_links(a)
        workbook = b.read("xl/workbook.xml").decode()
        sheet = b.read("xl/worksheets/sheet1.xml").decode()
        book_rels = relationships(b, "xl/workbook.xml")
        sheet_rels = relationships(b, "xl/worksheets/sheet1.xml")

    # The markup that names kept parts names them by this package's ids.
    ext_id = re.search(r'<externalReference r:id="(rId\d+)"', workbook).group(1)
    assert book_rels[ext_id][1] == "externalLinks/externalLink1.xml"
    cache_id = re.search(r'<pivotCache cacheId="3" r:id="(rId\d+)"', workbook).group(1)
    assert book_rels[cache_id][1] == "pivotCache/pivotCacheDefinition1.xml"
    printer_id = re.search(r'<pageSetup [^>]*r:id="(rId\d+)"', sheet).group(1)
    assert sheet_rels[printer_id][1] == "../printerSettings/printerSettings1.bin"
    ole_ids = set(re.findall(r'<oleObject [^>]*r:id="(rId\d+)"', sheet))
    assert [sheet_rels[i][1] for i in ole_ids] == ["../embeddings/oleObject1.bin"]
    assert len(set(sheet_rels)) == len(sheet_rels)
    # The names and formulas that point into the external link still do.
    assert '<definedName name="Rate">[1]Rates!$A$1</definedName>' in workbook
    assert "<f>[1]Rates!$A$1*2</f>" in sheet
    assert "<ignoredErrors><ignoredError " in sheet
    assert 'codeName="ThisWorkbook"' in workbook and 'codeName="Sheet1"' in sheet
    # The calculation chain is no part of what is kept, and no full
    # calculation on open is asked for that the file did not ask for.
    assert "fullCalcOnLoad" not in workbook and 'calcId="191029"' in workbook


def test_a_removed_sheet_takes_its_kept_parts_with_it(tmp_path):
    src = tmp_path / "rich.xlsx"
    rich_package(src)
    wb = tabvell.Workbook.open(str(src))
    wb.remove_sheet(1)  # the pivot table's sheet
    out = tmp_path / "saved.xlsx"
    wb.save(str(out))
    with zipfile.ZipFile(out) as z:
        names = set(z.namelist())
    assert "xl/pivotTables/pivotTable1.xml" not in names
    assert "xl/pivotCache/pivotCacheDefinition1.xml" in names  # the workbook still names the cache
    assert openpyxl.load_workbook(out).sheetnames == ["Data"]


def test_sheet_settings_come_back(rich):
    src, out = rich
    a, b = openpyxl.load_workbook(src)["Data"], openpyxl.load_workbook(out)["Data"]
    assert b.column_dimensions["A"].width == 30.5 and b.column_dimensions["B"].width == 8.43
    assert b.row_dimensions[1].height == 24.75 and b.row_dimensions[2].height == 15
    for attr in ("showGridLines", "view", "topLeftCell", "showZeros", "zoomScaleNormal"):
        assert getattr(b.sheet_view, attr) == getattr(a.sheet_view, attr), attr
    assert b.sheet_properties.pageSetUpPr.fitToPage is True
    assert b.sheet_properties.outlinePr.summaryBelow is False
    assert (b.print_options.horizontalCentered, b.print_options.verticalCentered) == (True, True)
    for attr in ("paperSize", "firstPageNumber", "useFirstPageNumber", "fitToWidth", "fitToHeight", "pageOrder",
                 "orientation", "blackAndWhite", "horizontalDpi"):
        assert getattr(b.page_setup, attr) == getattr(a.page_setup, attr), attr
    assert (b.page_margins.left, b.page_margins.top) == (0.7, 0.75)


def test_conditional_formats_validations_and_hyperlinks_come_back(rich):
    src, out = rich
    a, b = openpyxl.load_workbook(src)["Data"], openpyxl.load_workbook(out)["Data"]

    def rules(ws):
        # An icon set without a name is the default set.
        return sorted((str(r.sqref), x.type, x.operator, tuple(x.formula), x.timePeriod,
                       (x.iconSet.iconSet or "3TrafficLights1") if x.iconSet else None,
                       tuple((v.type, v.val, v.gte) for v in x.iconSet.cfvo) if x.iconSet else None,
                       repr(x.dxf) if x.dxf else None)
                      for r in ws.conditional_formatting for x in r.rules)
    assert rules(b) == rules(a)
    with zipfile.ZipFile(out) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        styles = z.read("xl/styles.xml").decode()
    # An icon set without its name is the default set.
    assert '<iconSet iconSet="3TrafficLights1"><cfvo' in sheet
    # Differential formats as read: no font name or size added, the palette
    # colour kept; the data bar's 2010 refinement and its link kept.
    assert '<dxf><font><b/><color rgb="FF9C0006"/></font></dxf>' in styles
    assert '<bgColor indexed="43"/>' in styles
    assert "x14:negativeFillColor" in sheet and sheet.count("{00000000-000E-0000-0000-000001000000}") == 2
    assert [(str(v.sqref), v.formula1) for v in b.data_validations.dataValidation] == [
        ("D1", "INDIRECT($E$1)"), ("D2", "No_Such_List")]
    # openpyxl gives each cell of the range the link.
    assert [(c.hyperlink.target, c.hyperlink.display) for c in (b["A5"], b["C6"])] == [
        ("https://example.com/", "site")] * 2
    assert '<hyperlink ref="A5:C6" ' in sheet
    sheet_obj = tabvell.Workbook.open(str(out)).get_sheet(0)
    assert sheet_obj.get_hyperlink("C6").target == "https://example.com/"


def test_a_vba_project_a_package_cannot_hold_is_dropped_with_one_warning(tmp_path, caplog):
    src = tmp_path / "macros.xlsm"
    rich_package(src, macros=True)
    wb = tabvell.Workbook.open(str(src))
    caplog.set_level(logging.INFO)
    wb.save(str(tmp_path / "plain.xlsx"))
    dropped = [r for r in caplog.records if "VBA project" in r.getMessage()]
    assert [r.levelno for r in dropped] == [logging.WARNING]
    with zipfile.ZipFile(tmp_path / "plain.xlsx") as z:
        assert "xl/vbaProject.bin" not in z.namelist()
    # A macro-enabled package holds it.
    wb.save_with_password(str(tmp_path / "kept.xlsm"), "pw")
    reread = tabvell.Workbook.open_with_password(str(tmp_path / "kept.xlsm"), "pw")
    assert reread.sheet_names == ["Data", "Pivot"]


def test_a_new_workbook_gets_document_properties(tmp_path):
    wb = tabvell.Workbook()
    wb.get_sheet(0).set_cell("A1", 1)
    wb.save(str(tmp_path / "new.xlsx"))
    with zipfile.ZipFile(tmp_path / "new.xlsx") as z:
        app = z.read("docProps/app.xml").decode()
        assert content_types(z)["docProps/app.xml"] == CT["app"]
    assert "<Application>Microsoft Excel</Application>" in app


FUTURE = [
    ('CONCAT("a","b")', '_xlfn.CONCAT("a","b")'),
    ("LET(x,2,x*3)", "_xlfn.LET(_xlpm.x,2,_xlpm.x*3)"),
    ("LAMBDA(v,v+1)(2)", "_xlfn.LAMBDA(_xlpm.v,_xlpm.v+1)(2)"),
    ("SUM(Sheet1!C1#)", "SUM(_xlfn.ANCHORARRAY(Sheet1!C1))"),
    ("@A1:A3", "_xlfn.SINGLE(A1:A3)"),
    ('TEXTJOIN(",",TRUE,"x")', '_xlfn.TEXTJOIN(",",TRUE,"x")'),
    ('"LET(x,1)"&CONCATENATE("#")', None),  # nothing to change inside texts
]


@pytest.mark.parametrize("formula,stored", FUTURE)
def test_formulas_are_stored_in_the_form_other_programs_compute(tmp_path, formula, stored):
    wb = tabvell.Workbook()
    wb.get_sheet(0).set_formula("B1", formula)
    wb.define_name("Kept", formula)
    wb.save(str(tmp_path / "f.xlsx"))
    with zipfile.ZipFile(tmp_path / "f.xlsx") as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        workbook = z.read("xl/workbook.xml").decode()
    want = (stored or formula).replace("&", "&amp;").replace('"', "&quot;")
    assert re.search(r"<f[^>]*>" + re.escape(want) + "</f>", sheet)
    assert '<definedName name="Kept">' + want + "</definedName>" in workbook


def libreoffice_csv(path, tmp_path):
    profile = tmp_path / "lo-profile"
    libreoffice_convert(str(path), "csv", str(tmp_path / "csv"), profile)
    return (tmp_path / "csv" / (path.stem + ".csv")).read_text().splitlines()


def test_libreoffice_shows_the_cached_values_and_computes_new_functions(rich, tmp_path):
    require_soffice()
    src, out = rich
    rows = libreoffice_csv(out, tmp_path)
    # A3 holds SUM(A1:A2) = 3 with the cached value 99: shown as saved.
    assert rows[2].split(",")[0] == "99"
    wb = tabvell.Workbook()
    s = wb.get_sheet(0)
    s.set_cell("A1", "x")
    s.set_formula("B1", 'CONCAT(A1,"y")')
    s.set_formula("C1", 'TEXTJOIN("-",TRUE,A1,"z")')
    wb.calculate()
    wb.save(str(tmp_path / "future.xlsx"))
    assert libreoffice_csv(tmp_path / "future.xlsx", tmp_path)[0].split(",") == ["x", "xy", "x-z"]
