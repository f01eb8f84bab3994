"""ChartEx charts from Python: the constructor, charts saved into packages
that other programs read, chartEx parts written by hand read into their
values and written back with what the model does not hold, and the chart
style values."""
import xml.etree.ElementTree as ET
import zipfile

import pytest

import tabvell
from tabvell import ChartEx, Drawing, DrawingAnchor
from support import corpus_absent, corpus_dir, libreoffice_convert, require_soffice
from xlsx_package import content_types, relationships, resolve

CX = "http://schemas.microsoft.com/office/drawing/2014/chartex"
CS = "http://schemas.microsoft.com/office/drawing/2012/chartStyle"
CHART_EX_REL = "http://schemas.microsoft.com/office/2014/relationships/chartEx"
CORPUS = corpus_dir("real")

LAYOUTS = ["waterfall", "treemap", "sunburst", "funnel", "histogram", "boxWhisker", "paretoLine", "regionMap",
           "clusteredColumn"]


@pytest.mark.parametrize("name, shown", [(n, n) for n in LAYOUTS] + [
    ("box_whisker", "boxWhisker"), ("pareto_line", "paretoLine"), ("region_map", "regionMap"),
    ("clustered_column", "clusteredColumn")])
def test_constructor_layouts(name, shown):
    chart = ChartEx(name)
    assert chart.layout == shown
    [series] = chart.plot_area.series
    assert (series.layout, series.data_id, series.text, series.data_labels) == (shown, 0, None, None)
    assert series.axis_ids == [] and series.data_points == [] and series.value_colors is False
    # The series draws from a data block the chart holds.
    assert [d.id for d in chart.data] == [0]
    assert chart.plot_area.axes == [] and chart.legend is None and chart.print_settings is None
    assert chart.style is None and chart.color_style is None
    assert (chart.version, chart.feature_list, chart.fallback_img, chart.title) == (None, None, None, None)


@pytest.mark.parametrize("name", ["Waterfall", "pareto", "", " waterfall", "tab\there", 'q"\\'])
def test_constructor_refuses_other_layouts(name):
    with pytest.raises(ValueError) as info:
        ChartEx(name)
    quoted = name.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    assert str(info.value) == f'unsupported ChartEx layout "{quoted}"'


def test_constructor_title_version_and_types():
    chart = ChartEx("histogram", title="", version="1.0")
    assert chart.title.text == "" and chart.version == "1.0" and chart.feature_list is None
    t = ChartEx("funnel", title="Sales").title
    assert (t.text, t.position, t.align, t.overlay, t.offset, t.shape_properties) == ("Sales", None, None, None,
                                                                                       None, None)
    assert ChartEx("funnel", title=None, version=None).title is None
    with pytest.raises(TypeError):
        ChartEx(3)
    with pytest.raises(TypeError):
        ChartEx("funnel", title=1)
    with pytest.raises(TypeError) as info:
        tabvell.ChartExSeries()
    assert str(info.value) == "No constructor defined for ChartExSeries"
    first, second = ChartEx("funnel").plot_area, ChartEx("funnel").plot_area
    assert first is not second


def save_with_charts(path, charts):
    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    for i, chart in enumerate(charts):
        ws.add_drawing(Drawing(chart, anchor=DrawingAnchor.two_cell(i * 10, 0, i * 10 + 8, 6)))
    wb.save(str(path))
    return path


def test_built_charts_save_as_parts_other_programs_accept(tmp_path):
    path = save_with_charts(tmp_path / "nine.xlsx", [ChartEx(name, title=name) for name in LAYOUTS])
    with zipfile.ZipFile(path) as z:
        types = content_types(z)
        drawing_rels = relationships(z, "xl/drawings/drawing1.xml")
        targets = [resolve("xl/drawings/drawing1.xml", t) for kind, t, _ in drawing_rels.values() if kind == CHART_EX_REL]
        assert targets == [f"xl/charts/chartEx{n}.xml" for n in range(1, 10)]
        for n, target in enumerate(targets, start=1):
            assert types[target] == "application/vnd.ms-office.chartex+xml"
            root = ET.fromstring(z.read(target))
            assert root.tag == f"{{{CX}}}chartSpace"
            # The schema's order of the chart space's children.
            assert [c.tag.split("}")[1] for c in root] == ["chartData", "chart"]
            series = root.find(f".//{{{CX}}}series")
            data_ids = [d.get("id") for d in root.iter(f"{{{CX}}}data")]
            assert series.find(f"{{{CX}}}dataId").get("val") in data_ids
            # Each chartEx part has its own style and colour-style parts.
            rels = relationships(z, target)
            style_paths = sorted(resolve(target, t) for _, t, _ in rels.values())
            assert style_paths == [f"xl/charts/colors{n}.xml", f"xl/charts/style{n}.xml"]
            assert ET.fromstring(z.read(f"xl/charts/style{n}.xml")).tag == f"{{{CS}}}chartStyle"
            assert ET.fromstring(z.read(f"xl/charts/colors{n}.xml")).tag == f"{{{CS}}}colorStyle"
    back = tabvell.Workbook.open(str(path)).get_sheet(0)
    charts = [d.chart_ex for d in back.charts_ex]
    assert [c.layout for c in charts] == LAYOUTS
    assert [c.title.text for c in charts] == LAYOUTS
    # A chart made in Python is saved with the default style parts.
    style, colors = charts[0].style, charts[0].color_style
    assert (style.id, style.marker_symbol, style.marker_size, style.raw) == (201, "circle", 5, None)
    assert list(style.entries)[:5] == ["axisTitle", "categoryAxis", "chartArea", "dataLabel", "dataLabelCallout"]
    assert len(style.entries) == 30
    assert style.entries["chartArea"].mods == "allowNoFillOverride allowNoLineOverride"
    assert style.entries["dataPoint"].fill_reference.color == '<cs:styleClr val="auto"/>'
    assert style.entries["title"].font_collection == "minor"
    assert (colors.method, colors.id, len(colors.colors), len(colors.variations)) == ("cycle", 10, 6, 9)
    assert colors.colors[0] == '<a:schemeClr val="accent1"/>'
    openpyxl = pytest.importorskip("openpyxl")
    openpyxl.load_workbook(path)


def test_libreoffice_opens_a_saved_chart_ex(tmp_path):
    require_soffice()
    path = save_with_charts(tmp_path / "cx.xlsx", [ChartEx("waterfall", title="W"), ChartEx("treemap")])
    out = tmp_path / "out"
    libreoffice_convert(path, "csv", out, tmp_path / "profile")
    assert (out / "cx.csv").exists()


# --- a chartEx part written by hand -----------------------------------------------------

HAND_CHART = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    f'<cx:chartSpace xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    f'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:cx="{CX}">'
    '<cx:chartData><cx:externalData r:id="rId9" cx:autoUpdate="0"/><cx:data id="0">'
    '<cx:strDim type="cat"><cx:f>Sheet1!$A$2:$A$3</cx:f><cx:lvl ptCount="2"><cx:pt idx="0">a</cx:pt>'
    '<cx:pt idx="1">b</cx:pt></cx:lvl></cx:strDim><cx:numDim type="size"><cx:f>Sheet1!$B$2:$B$3</cx:f>'
    '<cx:lvl ptCount="2" formatCode="0.0"><cx:pt idx="0">1.50</cx:pt><cx:pt idx="1">2</cx:pt></cx:lvl></cx:numDim>'
    '</cx:data></cx:chartData>'
    '<cx:chart><cx:title pos="t" align="ctr" overlay="0"><cx:tx><cx:txData><cx:f>Sheet1!$D$1</cx:f>'
    '<cx:v>Budget</cx:v></cx:txData></cx:tx><cx:offset t="0.25"/></cx:title>'
    '<cx:plotArea><cx:plotAreaRegion><cx:series layoutId="treemap" uniqueId="{U}" formatIdx="0">'
    '<cx:tx><cx:txData><cx:f>Sheet1!$B$1</cx:f><cx:v>Size</cx:v></cx:txData></cx:tx>'
    '<cx:dataLabels pos="inEnd"><cx:numFmt formatCode="0%" sourceLinked="0"/><cx:visibility seriesName="0" '
    'categoryName="1" value="1"/><cx:separator>, </cx:separator><cx:dataLabel idx="1"><cx:visibility value="0"/>'
    '</cx:dataLabel><cx:dataLabelHidden idx="0"/></cx:dataLabels><cx:dataId val="0"/>'
    '<cx:layoutPr><cx:parentLabelLayout val="banner"/><cx:statistics quartileMethod="exclusive"/></cx:layoutPr>'
    '<cx:valueColors><cx:minColor><a:srgbClr val="FF0000"/></cx:minColor></cx:valueColors>'
    '<cx:valueColorPositions count="3"><cx:min><cx:extremeValue/></cx:min><cx:mid><cx:number val="0.5"/></cx:mid>'
    '</cx:valueColorPositions>'
    '<cx:extLst><cx:ext uri="{KEEP-ME}"/></cx:extLst></cx:series></cx:plotAreaRegion>'
    '<cx:axis id="1" hidden="1"><cx:valScaling max="10"/><cx:title><cx:tx><cx:txData><cx:v>Amount</cx:v>'
    '</cx:txData></cx:tx></cx:title><cx:units unit="thousands"/><cx:majorGridlines><cx:spPr><a:ln w="9525">'
    '<a:solidFill><a:srgbClr val="D9D9D9"/></a:solidFill></a:ln></cx:spPr></cx:majorGridlines>'
    '<cx:majorTickMarks type="out"/><cx:numFmt formatCode="#,##0"/></cx:axis></cx:plotArea>'
    '<cx:legend pos="r" overlay="1"/></cx:chart>'
    '<cx:printSettings><cx:headerFooter/><cx:pageMargins l="0.7"/><cx:pageSetup paperSize="4294967295"/>'
    '</cx:printSettings></cx:chartSpace>')

DRAWING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:to>'
    '<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
    '<mc:Choice xmlns:cx1="http://schemas.microsoft.com/office/drawing/2015/9/8/chartex" Requires="cx1">'
    '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1" descr="A treemap"/>'
    '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm>'
    f'<a:graphic><a:graphicData uri="{CX}"><cx:chart xmlns:cx="{CX}" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/>'
    '</a:graphicData></a:graphic></xdr:graphicFrame></mc:Choice><mc:Fallback><xdr:sp macro="" textlink="">'
    '<xdr:nvSpPr><xdr:cNvPr id="0" name=""/><xdr:cNvSpPr><a:spLocks noTextEdit="1"/></xdr:cNvSpPr></xdr:nvSpPr>'
    '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm><a:prstGeom prst="rect">'
    '<a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Needs a newer version'
    '</a:t></a:r></a:p></xdr:txBody></xdr:sp></mc:Fallback></mc:AlternateContent><xdr:clientData/>'
    '</xdr:twoCellAnchor></xdr:wsDr>')

BROKEN_STYLE = f'<cs:chartStyle xmlns:cs="{CS}" id="7"><cs:wall/></cs:chartStyle>'


def hand_made(tmp_path):
    """A workbook written by openpyxl with a chartEx chart put into its
    first sheet: a drawing, the chartEx part, an embedded workbook it keeps,
    a colour style and a chart style that does not parse."""
    openpyxl = pytest.importorskip("openpyxl")
    base = tmp_path / "base.xlsx"
    wb = openpyxl.Workbook()
    wb.active.append(["k", "Size"])
    wb.active.append(["a", 1.5])
    wb.save(base)
    path = tmp_path / "hand.xlsx"
    colors = (f'<cs:colorStyle xmlns:cs="{CS}" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
              'meth="withinLinear" id="14"><a:schemeClr val="accent2"/><cs:variation/></cs:colorStyle>')
    with zipfile.ZipFile(base) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", (
                    '<Override PartName="/xl/drawings/drawing1.xml" '
                    'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
                    '<Override PartName="/xl/charts/chartEx1.xml" ContentType="application/vnd.ms-office.chartex+xml"/>'
                    '<Override PartName="/xl/charts/style1.xml" ContentType="application/vnd.ms-office.chartstyle+xml"/>'
                    '<Override PartName="/xl/charts/colors1.xml" '
                    'ContentType="application/vnd.ms-office.chartcolorstyle+xml"/>'
                    '<Default Extension="xlsx" '
                    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"/>'
                    '</Types>').encode())
            elif item.filename == "xl/worksheets/sheet1.xml":
                data = data.replace(b"</worksheet>", b'<drawing r:id="rIdD"/></worksheet>')
                if b"xmlns:r=" not in data:
                    data = data.replace(b"<worksheet ", b'<worksheet xmlns:r="http://schemas.openxmlformats.org/'
                                                        b'officeDocument/2006/relationships" ', 1)
            out.writestr(item, data)
        rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
        out.writestr("xl/worksheets/_rels/sheet1.xml.rels",
                     f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     f'<Relationship Id="rIdD" Type="{rel}/drawing" Target="../drawings/drawing1.xml"/>'
                     '</Relationships>')
        out.writestr("xl/drawings/drawing1.xml", DRAWING)
        out.writestr("xl/drawings/_rels/drawing1.xml.rels",
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     f'<Relationship Id="rId1" Type="{CHART_EX_REL}" Target="../charts/chartEx1.xml"/></Relationships>')
        out.writestr("xl/charts/chartEx1.xml", HAND_CHART)
        out.writestr("xl/charts/_rels/chartEx1.xml.rels",
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     '<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2011/relationships/chartStyle" '
                     'Target="style1.xml"/>'
                     '<Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2011/relationships/'
                     'chartColorStyle" Target="colors1.xml"/>'
                     f'<Relationship Id="rId9" Type="{rel}/package" Target="../embeddings/data.xlsx"/>'
                     '</Relationships>')
        out.writestr("xl/charts/style1.xml", BROKEN_STYLE)
        out.writestr("xl/charts/colors1.xml", colors)
        out.writestr("xl/embeddings/data.xlsx", b"PK-embedded-bytes")
    return path


def test_hand_made_chart_reads_into_its_values(tmp_path):
    ws = tabvell.Workbook.open(str(hand_made(tmp_path))).get_sheet(0)
    assert ws.chart_ex_count == 1
    [drawing] = ws.charts_ex
    assert (drawing.kind, drawing.name, drawing.alt_text) == ("chart_ex", "Chart 1", "A treemap")
    c = drawing.chart_ex
    assert c.layout == "treemap"
    assert (c.title.text, c.title.position, c.title.overlay) == ("Budget", "t", False)
    assert (c.title.offset.top, c.title.offset.left) == (0.25, None)
    [data] = c.data
    assert [(d.dim_type, d.formula, d.nf_formula) for d in data.dimensions] == [
        ("cat", "Sheet1!$A$2:$A$3", None), ("size", "Sheet1!$B$2:$B$3", None)]
    [s] = c.plot_area.series
    assert (s.unique_id, s.format_idx, s.hidden, s.owner_idx) == ("{U}", 0, None, None)
    assert (s.text.formula, s.text.value) == ("Sheet1!$B$1", "Size")
    labels = s.data_labels
    assert (labels.position, labels.separator, labels.visibility_category_name) == ("inEnd", ", ", True)
    assert (labels.number_format.format_code, labels.number_format.source_linked) == ("0%", False)
    assert labels.hidden_labels == [0]
    assert [(o.idx, o.visibility_value, o.visibility_series_name) for o in labels.overrides] == [(1, False, None)]
    lp = s.layout_properties
    assert (lp.parent_label_layout, lp.statistics.quartile_method, lp.subtotals, lp.binning) == (
        "banner", "exclusive", None, None)
    assert s.value_colors is True
    vcp = s.value_color_positions
    assert (vcp.count, vcp.min.position_type, vcp.min.value, vcp.mid.position_type, vcp.mid.value, vcp.max) == (
        3, "extremeValue", None, "number", 0.5, None)
    [axis] = c.plot_area.axes
    assert (axis.id, axis.hidden, axis.scaling.scaling_type, axis.scaling.max, axis.scaling.gap_width) == (
        1, True, "value", 10.0, None)
    assert (axis.title.text, axis.units.unit, axis.major_tick_marks, axis.tick_labels) == (
        "Amount", "thousands", "out", False)
    sp = axis.major_gridlines.shape_properties
    assert (sp.line_width, sp.line_color_hex, sp.solid_fill_hex) == (9525, "D9D9D9", None)
    assert (c.legend.position, c.legend.overlay, c.legend.offset) == ("r", True, None)
    ps = c.print_settings
    assert ps.header_footer.odd_header is None and ps.page_margins.left == 0.7 and ps.page_margins.top is None
    assert ps.page_setup.paper_size == 4294967295
    # The style part that does not parse is kept as read; the colour style parses.
    assert (c.style.raw, c.style.id, c.style.entries, c.style.marker_symbol) == (BROKEN_STYLE, None, {}, None)
    assert (c.color_style.method, c.color_style.id, c.color_style.colors, c.color_style.variations) == (
        "withinLinear", 14, ['<a:schemeClr val="accent2"/>'], ["<cs:variation/>"])


def test_hand_made_chart_survives_a_save(tmp_path):
    path = hand_made(tmp_path)
    saved = tmp_path / "saved.xlsx"
    tabvell.Workbook.open(str(path)).save(str(saved))
    with zipfile.ZipFile(saved) as z:
        names = z.namelist()
        drawing_rels = relationships(z, "xl/drawings/drawing1.xml")
        [target] = [resolve("xl/drawings/drawing1.xml", t) for k, t, _ in drawing_rels.values() if k == CHART_EX_REL]
        xml = z.read(target).decode()
        # Read and left unchanged, the part goes back as it was read.
        assert xml == HAND_CHART
        # The title's cell reference and its text both go back.
        assert "<cx:f>Sheet1!$D$1</cx:f><cx:v>Budget</cx:v>" in xml
        assert "{KEEP-ME}" in xml and '<cx:minColor><a:srgbClr val="FF0000"/></cx:minColor>' in xml
        assert '<cx:pt idx="0">1.50</cx:pt>' in xml
        rels = relationships(z, target)
        by_type = {kind.rsplit("/", 1)[1]: resolve(target, t) for kind, t, _ in rels.values()}
        assert z.read(by_type["chartStyle"]).decode() == BROKEN_STYLE
        assert z.read(by_type["package"]) == b"PK-embedded-bytes"
        assert rels["rId9"][0].endswith("/package")
        # The frame keeps what programs without chartEx show.
        assert "Needs a newer version" in z.read("xl/drawings/drawing1.xml").decode()
        assert len([n for n in names if n.startswith("xl/charts/style")]) == 1
    first = tabvell.Workbook.open(str(path)).get_sheet(0).charts_ex[0].chart_ex
    again = tabvell.Workbook.open(str(saved)).get_sheet(0).charts_ex[0].chart_ex
    for attr in ["layout", "version"]:
        assert getattr(first, attr) == getattr(again, attr)
    assert again.title.text == "Budget" and again.color_style.method == "withinLinear"
    assert again.style.raw == BROKEN_STYLE


def test_chart_ex_read_from_a_sheet_goes_back_whole(tmp_path):
    """A chart taken from one workbook and put into another keeps what no
    attribute shows."""
    chart = tabvell.Workbook.open(str(hand_made(tmp_path))).get_sheet(0).charts_ex[0].chart_ex
    out = save_with_charts(tmp_path / "copy.xlsx", [chart])
    with zipfile.ZipFile(out) as z:
        xml = z.read("xl/charts/chartEx1.xml").decode()
    assert "{KEEP-ME}" in xml and "<cx:f>Sheet1!$D$1</cx:f>" in xml


@pytest.mark.skipif(not (CORPUS / "issue438.xlsx").exists(), reason=corpus_absent("real"))
@pytest.mark.parametrize("name", ["issue438.xlsx", "any_sheets.xlsx"])
def test_corpus_style_parts_survive_a_save(tmp_path, name):
    source = CORPUS / name
    saved = tmp_path / name
    tabvell.Workbook.open(str(source)).save(str(saved))

    def bodies(path):
        with zipfile.ZipFile(path) as z:
            out = []
            for n in sorted(z.namelist()):
                if n.startswith("xl/charts/style") or n.startswith("xl/charts/colors"):
                    text = z.read(n).decode()
                    out.append(text[text.index("?>") + 2:].lstrip() if text.startswith("<?xml") else text)
            return out

    assert bodies(saved) == bodies(source)


# --- the classes as Python sees them ---------------------------------------------------

ATTRIBUTES = {
    "ChartEx": ["layout", "version", "feature_list", "fallback_img", "title", "data", "plot_area", "legend",
                "shape_properties", "format_overrides", "print_settings", "style", "color_style"],
    "ChartExPlotArea": ["plot_surface", "series", "axes", "shape_properties"],
    "ChartExSeries": ["layout", "data_id", "unique_id", "hidden", "owner_idx", "format_idx", "text", "data_labels",
                      "data_points", "layout_properties", "axis_ids", "value_colors", "value_color_positions",
                      "shape_properties"],
    "ChartExData": ["id", "dimensions"],
    "ChartExDimension": ["dim_type", "formula", "nf_formula"],
    "ChartExDataPoint": ["idx", "shape_properties"],
    "ChartExFormatOverride": ["idx", "shape_properties"],
    "ChartExAxis": ["id", "hidden", "scaling", "title", "units", "major_gridlines", "minor_gridlines",
                    "major_tick_marks", "minor_tick_marks", "tick_labels", "number_format", "shape_properties"],
    "ChartExScaling": ["scaling_type", "gap_width", "min", "max", "major_unit", "minor_unit"],
    "ChartExAxisTitle": ["text", "shape_properties"],
    "ChartExAxisUnits": ["unit"],
    "ChartExGridlines": ["shape_properties"],
    "ChartExLayoutPr": ["parent_label_layout", "region_label_layout", "visibility", "aggregation", "binning",
                        "geography", "statistics", "subtotals"],
    "ChartExSeriesVisibility": ["connector_lines", "mean_line", "mean_marker", "nonoutliers", "outliers"],
    "ChartExBinning": ["interval_closed", "underflow", "overflow", "bin_size", "bin_count"],
    "ChartExStatistics": ["quartile_method"],
    "ChartExGeography": ["projection_type", "viewed_region_type", "culture_language", "culture_region",
                         "attribution"],
    "ChartExValueColorPositions": ["count", "min", "mid", "max"],
    "ChartExColorPosition": ["position_type", "value"],
    "ChartExTitle": ["text", "position", "align", "overlay", "offset", "shape_properties"],
    "ChartExLegend": ["position", "align", "overlay", "offset", "shape_properties"],
    "ChartExOffset": ["top", "left"],
    "ChartExText": ["formula", "value"],
    "ChartExDataLabels": ["position", "visibility_series_name", "visibility_category_name", "visibility_value",
                          "number_format", "separator", "shape_properties", "overrides", "hidden_labels"],
    "ChartExDataLabel": ["idx", "position", "visibility_series_name", "visibility_category_name",
                         "visibility_value", "number_format", "separator", "shape_properties"],
    "ChartExPrintSettings": ["header_footer", "page_margins", "page_setup"],
    "ChartExPageMargins": ["left", "right", "top", "bottom", "header", "footer"],
    "ChartExPageSetup": ["paper_size", "first_page_number", "orientation", "black_and_white", "draft",
                         "use_first_page_number", "horizontal_dpi", "vertical_dpi", "copies"],
    "ChartExHeaderFooter": ["align_with_margins", "different_odd_even", "different_first", "odd_header",
                            "odd_footer", "even_header", "even_footer", "first_header", "first_footer"],
    "ChartStyle": ["id", "entries", "marker_symbol", "marker_size", "raw"],
    "ChartStyleEntry": ["line_reference", "line_width_scale", "fill_reference", "effect_reference",
                        "font_collection", "font_color", "shape_properties", "default_run_properties",
                        "body_properties", "mods"],
    "ChartStyleReference": ["idx", "color"],
    "ChartColorStyle": ["method", "id", "colors", "variations", "raw"],
}
DOCS = {
    ("ChartStyleEntry", "font_collection"): "`major`, `minor` or `none`.",
    ("ChartStyleEntry", "shape_properties"): "DrawingML kept as the XML it was read as.",
    ("ChartStyleReference", "color"): "The colour override, as the XML it was read as.",
}


def test_classes_attributes_and_documentation():
    import inspect
    from tabvell import _native
    order = list(_native.__all__)
    assert order.index("ChartEx") < order.index("ChartExSeries") < order.index("ChartStyle") < order.index(
        "ChartExPlotArea") < order.index("EmbeddedImage")
    for name, attributes in ATTRIBUTES.items():
        cls = getattr(tabvell, name)
        own = {k: v for k, v in vars(cls).items() if inspect.isgetsetdescriptor(v)}
        assert list(own) == attributes, name
        for attribute, descriptor in own.items():
            assert descriptor.__doc__ == DOCS.get((name, attribute)), (name, attribute)
        if name != "ChartEx":
            with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
                cls()
    assert ChartEx.__text_signature__ == "(layout, *, title=None, version=None)"
    assert ChartEx.__doc__ == ""
    assert tabvell.ChartStyle.__doc__ == (
        "A chart style part. `entries` is keyed by the element name the entry\nbelongs to; `raw` is set instead "
        "when the part could not be modelled\nand is being replayed as read.")
    assert tabvell.ChartColorStyle.__doc__ == (
        "A chart colour style part. `raw` is set instead when the part could\nnot be modelled.")
    assert tabvell.Chart("pie").style is None and tabvell.Chart("pie").color_style is None


def test_new_charts_never_take_the_names_of_parts_kept_from_the_file(tmp_path):
    """Parts kept as read under the names a new chart and chartEx chart would
    take first (their numbers and their style parts') push the new parts to
    free names; the save never fails and the kept parts keep their bytes."""
    openpyxl = pytest.importorskip("openpyxl")
    base = tmp_path / "base.xlsx"
    openpyxl.Workbook().save(base)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    anchor = ('<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>'
              '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff>'
              '<xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:contentPart r:id="{id}"/>'
              '<xdr:clientData/></xdr:twoCellAnchor>')
    drawing = ('<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
               f'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{rel}">' +
               "".join(anchor.format(id=f"rId{n}") for n in (1, 2, 3)) + "</xdr:wsDr>")
    kept = {"xl/charts/style1.xml": b"kept style", "xl/charts/colors2.xml": b"kept colors",
            "xl/charts/chartEx1.xml": b"kept chartex"}
    path = tmp_path / "kept.xlsx"
    with zipfile.ZipFile(base) as src, zipfile.ZipFile(path, "w") as out:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/drawings/drawing1.xml" ContentType='
                                                 b'"application/vnd.openxmlformats-officedocument.drawing+xml"/>'
                                                 b'<Default Extension="bin" ContentType="application/octet-stream"/>'
                                                 b"</Types>")
            elif item.filename == "xl/worksheets/sheet1.xml":
                data = data.replace(b"</worksheet>", b'<drawing xmlns:r="' + rel.encode() + b'" r:id="rIdD"/>'
                                                     b"</worksheet>")
            out.writestr(item, data)
        out.writestr("xl/worksheets/_rels/sheet1.xml.rels",
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     f'<Relationship Id="rIdD" Type="{rel}/drawing" Target="../drawings/drawing1.xml"/></Relationships>')
        out.writestr("xl/drawings/drawing1.xml", drawing)
        out.writestr("xl/drawings/_rels/drawing1.xml.rels",
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
                     "".join(f'<Relationship Id="rId{n}" Type="{rel}/customXml" Target="../{name[3:]}"/>'
                             for n, name in enumerate(kept, start=1)) + "</Relationships>")
        for name, data in kept.items():
            out.writestr(name, data)
    wb = tabvell.Workbook.open(str(path))
    ws = wb.get_sheet(0)
    assert [d.kind for d in ws.drawings] == ["raw", "raw", "raw"]
    ws.add_drawing(Drawing(tabvell.Chart("pie", title="P"), anchor=DrawingAnchor.two_cell(5, 0, 10, 4)))
    ws.add_drawing(Drawing(ChartEx("funnel"), anchor=DrawingAnchor.two_cell(12, 0, 20, 4)))
    saved = tmp_path / "saved.xlsx"
    wb.save(str(saved))
    with zipfile.ZipFile(saved) as z:
        names = z.namelist()
        for name, data in kept.items():
            assert z.read(name) == data
        assert len(names) == len(set(n.lower() for n in names))
        drawing_rels = relationships(z, "xl/drawings/drawing1.xml")
        [cx] = [resolve("xl/drawings/drawing1.xml", t) for k, t, _ in drawing_rels.values() if k == CHART_EX_REL]
        assert cx != "xl/charts/chartEx1.xml"
        styles = sorted(resolve(cx, t) for _, t, _ in relationships(z, cx).values())
        assert not set(styles) & set(kept)
        assert ET.fromstring(z.read(styles[1])).tag == f"{{{CS}}}chartStyle"
    back = tabvell.Workbook.open(str(saved)).get_sheet(0)
    assert [c.chart_ex.layout for c in back.charts_ex] == ["funnel"]
