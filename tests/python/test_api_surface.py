"""What Python sees of the classes: documentation entries, signatures,
finality, read-only attributes and CPython's wording of argument errors."""
import inspect
import pathlib
import weakref

import pytest

import tabvell
from tabvell import _native

WORKBOOK_DOC = "\n".join([
    "A workbook containing one or more worksheets.",
    "",
    "This is the main entry point for working with spreadsheet files.",
    "",
    "Example:",
    "    >>> wb = Workbook()",
    "    >>> sheet = wb.get_sheet(0)",
    '    >>> sheet.set_cell("A1", 10)',
    '    >>> sheet.set_cell("A2", 20)',
    '    >>> sheet.set_formula("A3", "=A1+A2")',
    "    >>> wb.calculate()",
    '    >>> sheet.get_calculated_value("A3").as_number()',
    "    30.0",
])
WORKSHEET_DOC = "\n".join([
    "A worksheet within a workbook.",
    "",
    "Worksheets contain cells organized in rows and columns. Each cell can",
    "contain a value (number, text, boolean) or a formula.",
])
CELLVALUE_DOC = "\n".join([
    "Represents a cell value in a spreadsheet.",
    "",
    "Cell values can be one of several types:",
    "- Empty (None)",
    "- Number (float)",
    "- Text (str)",
    "- Boolean (bool)",
    '- Error (str like "#DIV/0!")',
    "- Formula cached results are exposed as regular cell values; formula text lives on Worksheet accessors",
])
COLOR_SIG = ("(color_type, *, r=None, g=None, b=None, a=None, theme_index=None, tint=None, "
             "palette_index=None)")

# Class name, constructor text signature, docstring (None: no entry).
CLASSES = [
    ("Workbook", "()", WORKBOOK_DOC),
    ("Worksheet", None, WORKSHEET_DOC),
    ("CellValue", None, CELLVALUE_DOC),
    ("CalculationImage", None, "IMAGE() metadata captured during workbook calculation."),
    ("CalculationStats", None, "Statistics from calculating a workbook."),
    ("Color", COLOR_SIG, ""),
    ("SheetProtection", None, None),
    ("WorkbookProtection", None, None),
    ("ProtectedRange", None, None),
    ("WorkbookSettings", None, None),
    ("NamedRange", None, None),
    ("SheetSlot", None, None),
    ("Chart", "(chart_type, *, title=None)", ""),
    *[(name, None, None) for name in (
        "DataSeries", "DataReference", "Axis", "Legend", "ChartNumberFormat", "ChartShapeProperties", "DataLabels",
        "Trendline", "ErrorBars", "Marker", "DataPoint", "View3D", "ChartDataTable", "ManualLayout", "Layout",
        "ChartTypeGroup", "ChartAxis", "ChartLines", "UpDownBars", "ChartSheet")],
    ("DrawingAnchor",
     '(from_row, from_col, to_row, to_col, *, from_row_offset=0, from_col_offset=0, to_row_offset=0, '
     'to_col_offset=0, edit_as="two_cell")',
     "A drawing anchor in its native variant: two-cell, one-cell, or\nabsolute. Anchors read from files keep "
     "their variant; writers\nflatten only when a target format requires it."),
    ("EmbeddedImage",
     "(data, format, *, media_path=None, svg_data=None, svg_media_path=None, width_emu=0, height_emu=0, "
     "rotation=None, flip_h=False, flip_v=False)", ""),
    ("DrawingComment", "(row, col, text, *, author=None)", ""),
    ("Shape", '(geometry="rect", *, fill=None, line=None, text=None, rotation=0, flip_h=False, flip_v=False)', ""),
    ("ShapeLine", "(*, color=None, width_emu=None, dash_style=None, no_fill=False)", ""),
    ("Drawing", "(payload, *, anchor=None, transform=None, meta=None)", ""),
    ("DrawingGroup", "(transform, children)", ""),
    ("DrawingMeta", "(*, name=None, hidden=None, locked=True, printable=True, alt_text=None, title=None)", ""),
    ("ChildTransform", "(*, x_emu=0, y_emu=0, cx_emu=0, cy_emu=0, rotation=0, flip_h=False, flip_v=False)", ""),
    ("GroupTransform", "(*, x_emu=0, y_emu=0, cx_emu=0, cy_emu=0, child_x_emu=0, child_y_emu=0, child_cx_emu=0, "
     "child_cy_emu=0, rotation=0, flip_h=False, flip_v=False)", ""),
    *[(name, None, None) for name in ("ShapeFill", "RawDrawing", "RawDrawingRelationship", "RectEmu")],
    ("DrawingText", "(runs, *, horizontal_alignment=None, vertical_alignment=None)", ""),
    ("FormControl", None, None),
    ("FormControlInteractionResult", None, None),
]

# Class, member, text signature ("" for attributes), docstring (None: none;
# OWN_DOC: a docstring of the member's own, which these tests do not restate).
OWN_DOC = object()
CALCULATE_DOC = "\n".join([
    "Calculate all formulas in the workbook.",
    "",
    "Args:",
    "    iterative: Accepted and not acted on: circular references are not iterated (default: False)",
    "    max_iterations: Accepted and not acted on, as iterative (default: 100)",
    "    max_change: Accepted and not acted on, as iterative (default: 0.001)",
    "    force_full_calculation: Force recalculation of all cells (default: True)",
    "    calculate_volatile: Include volatile functions like NOW(), RAND() (default: True)",
    "    sheets: Only calculate these sheet indices. Empty list means all sheets (default: [])",
    "    max_threads: Maximum threads for parallel evaluation. None means all cores (default: None)",
    "    web_service_fn: Optional callable(url: str) -> Optional[str] for WEBSERVICE evaluation",
    "    rtd_fn: Optional callable(prog_id: str, server: str, topics: list[str]) -> Optional[str] for RTD evaluation",
    "    external_fn: Optional callable(book: str, name: str, args: list[str]) -> Optional[str|float|bool]",
    "",
    "Returns:",
    "    CalculationStats with information about the calculation",
    "",
    "Note:",
    "    iterative, max_iterations and max_change are accepted and not acted",
    "    on yet: every calculation evaluates each formula once, and a formula",
    "    on a circular reference gets what its formula gives from the values",
    "    the other cells of the loop hold then (CalculationStats.circular",
    "    counts them). force_full_calculation=False lets a calculation",
    "    evaluate only the formulas that the changes since the previous one",
    "    reach, and the volatile ones; calculate_volatile=False then treats",
    "    no formula as volatile. With sheets given, the sheets their",
    "    formulas read are calculated too; an index past the last sheet",
    "    raises IndexError. A formula whose text does not parse shows",
    "    #NAME? and counts once among the formulas and the errors; a",
    "    UserWarning names such formulas with the parser's reason.",
])
MEMBERS = [
    ("DrawingAnchor", "two_cell",
     '(from_row, from_col, to_row, to_col, *, from_row_offset=0, from_col_offset=0, to_row_offset=0, '
     'to_col_offset=0, edit_as="two_cell")',
     "Anchor spanning two cell markers; `edit_as` records the sizing\nbehavior Excel applies when cells move or "
     "resize."),
    ("DrawingAnchor", "one_cell", "(from_row, from_col, *, width_emu, height_emu, from_row_offset=0, "
     "from_col_offset=0)", "Anchor pinned to one cell with a fixed EMU extent."),
    ("DrawingAnchor", "absolute", "(x_emu, y_emu, width_emu, height_emu)",
     "Anchor at a fixed EMU position and extent, independent of cells."),
    ("Workbook", "calculate",
     "($self, *, iterative=False, max_iterations=100, max_change=0.001, force_full_calculation=True, "
     "calculate_volatile=True, sheets=..., max_threads=None, web_service_fn=None, rtd_fn=None, "
     "external_fn=None)", CALCULATE_DOC),
    ("Workbook", "get_sheet", "($self, index_or_name)",
     "Get a worksheet by index or name\n\nArgs:\n    index_or_name: Either an integer index or a string name"
     "\n\nReturns:\n    Worksheet instance\n\nRaises:\n    IndexError: If the index is out of range or name not found"),
    ("Workbook", "add_sheet", "($self, name)",
     "Add a new worksheet with the given name\n\nArgs:\n    name: Name for the new worksheet\n\nReturns:\n"
     "    Index of the new worksheet"),
    ("Workbook", "remove_sheet", "($self, index)",
     "Remove a worksheet by index\n\nArgs:\n    index: Index of the worksheet to remove"),
    ("Workbook", "define_name", "($self, name, refers_to)",
     'Define a named range\n\nArgs:\n    name: Name for the range (e.g., "TaxRate")\n'
     '    refers_to: What the name refers to (e.g., "Sheet1!$A$1" or "0.05")'),
    ("Workbook", "get_named_range", "($self, name)",
     "Get a named range definition\n\nArgs:\n    name: Name to look up\n\nReturns:\n"
     "    The refers_to string, or None if not found"),
    ("Workbook", "set_workbook_protection", "($self, protection)",
     "Set or clear workbook structure/window protection settings."),
    ("Workbook", "resolve_color", "($self, color)",
     "Resolve a :class:`Color` to display RGB (``RRGGBB`` hex)\nagainst this workbook's theme palette. "
     "``auto`` has no fixed\nRGB and resolves to ``None``."),
    ("Workbook", "sheet_index", "($self, name)", OWN_DOC),
    ("Workbook", "sheet_count", "", "Get the number of worksheets"),
    ("Workbook", "sheet_names", "", "Get a list of all worksheet names"),
    ("Workbook", "theme_palette", "",
     "The workbook theme's 12 clrScheme colors as ``RRGGBB`` hex, in\ntheme-index order (background 1, text 1, "
     "background 2, text 2,\naccent 1-6, hyperlink, followed hyperlink). The Office default\npalette when the "
     "file carries no theme."),
    ("Worksheet", "name", "", "Get the worksheet name"),
    ("Worksheet", "set_cell", "($self, address, value)",
     'Set a cell value by address (e.g., "A1", "B2")\n\nThe value can be:\n- None (clears the cell)\n'
     "- int or float (number)\n- str (text)\n- bool (boolean)"),
    ("Worksheet", "set_formula", "($self, address, formula)",
     'Set a formula in a cell\n\nArgs:\n    address: Cell address (e.g., "A1")\n'
     '    formula: Formula string (e.g., "=SUM(A1:A10)")'),
    ("Worksheet", "get_cell", "($self, address)", "Get the raw cell value (not calculated)"),
    ("Worksheet", "get_cell_at", "($self, row, col)", "Get the raw cell value by row/col (0-based)."),
    ("Worksheet", "get_calculated_value", "($self, address)",
     "Get the calculated value of a cell\n\nFor formulas, this returns the computed result.\n"
     "For regular values, returns the value itself."),
    ("Worksheet", "get_calculated_value_at", "($self, row, col)",
     "Get the calculated value of a cell by row/col (0-based)."),
    ("Worksheet", "get_image_at", "($self, row, col)",
     "Get IMAGE() metadata for a cell, or None if no image.\n\nArgs:\n    row: Zero-based row index\n"
     "    col: Zero-based column index\n\nReturns:\n    Dict with keys: source, alt_text, sizing, width, height - or None"),
    ("Worksheet", "set_form_control_check_state", "($self, path, state)",
     "Apply checkbox/radio semantics and immediately update linked cells."),
    ("Workbook", "sync_form_controls", "($self)", "Project all form-control state into linked cells."),
    ("Workbook", "sync_form_controls_from_linked_cells", "($self)",
     "Drive controls from linked cells that contain formulas."),
    ("FormControl", "button", "(caption, *, macro_name=None)", OWN_DOC),
    ("FormControl", "checkbox", '(caption, *, state="unchecked", cell_link=None, no_3d=False, macro_name=None)',
     OWN_DOC),
    ("FormControl", "option_button",
     '(caption, *, state="unchecked", cell_link=None, no_3d=False, macro_name=None)',
     "Create an option (radio) button. Radio grouping is derived\nfrom group-box containment when writing, so "
     "there is no\ngrouping argument; `first_in_group` is read-side information."),
    ("FormControl", "label", "(caption, *, macro_name=None)", OWN_DOC),
    ("FormControl", "group_box", "(caption, *, no_3d=False, macro_name=None)", OWN_DOC),
    ("FormControl", "list_box",
     '(*, input_range=None, cell_link=None, selection="single", selected=None, no_3d=False, macro_name=None)',
     "Create a list box. `selected` holds zero-based item indexes,\nsorted ascending; a linked cell still "
     "receives Excel's\none-based value at runtime."),
    ("FormControl", "dropdown",
     "(*, input_range=None, cell_link=None, selected=None, lines=8, no_3d=False, macro_name=None)",
     "Create a dropdown (combo box). `selected` is a zero-based item\nindex; a linked cell still receives Excel's "
     "one-based value at\nruntime."),
    ("FormControl", "scrollbar",
     "(*, value, min, max, increment=1, page=1, horizontal=False, cell_link=None, macro_name=None)", OWN_DOC),
    ("FormControl", "spinner", "(*, value, min, max, increment=1, cell_link=None, macro_name=None)", OWN_DOC),
    ("FormControl", "unknown", "(object_type, caption, *, legacy_object_type=None, macro_name=None)", OWN_DOC),
    ("Worksheet", "used_range", "",
     "Get the used range as (min_row, min_col, max_row, max_col)\n\nReturns None if the worksheet is empty."),
    ("CellValue", "is_empty", "", "Check if the cell is empty"),
    ("CellValue", "is_number", "", "Check if the cell contains a number"),
    ("CellValue", "is_text", "", "Check if the cell contains text"),
    ("CellValue", "is_boolean", "", "Check if the cell contains a boolean"),
    ("CellValue", "is_error", "", "Check if the cell contains an error"),
    ("CellValue", "as_number", "($self)", "Get the value as a number, or None if not a number"),
    ("CellValue", "as_text", "($self)", "Get the value as text, or None if not text"),
    ("CellValue", "as_boolean", "($self)", "Get the value as a boolean, or None if not a boolean"),
    ("CellValue", "as_error", "($self)", "Get the error string, or None if not an error"),
    ("CellValue", "to_python", "($self)", "Convert to a Python object (None, float, str, bool)"),
    ("CalculationStats", "formula_count", "", "Number of formulas found"),
    ("CalculationStats", "cells_calculated", "", "Number of cells calculated"),
    ("CalculationStats", "errors", "", "Number of errors encountered"),
    ("CalculationStats", "circular_references", "", "Number of circular references detected"),
    ("CalculationStats", "volatile_cells", "", "Number of volatile cells (e.g., NOW(), RAND())"),
    ("CalculationStats", "converged", "", "Whether iterative calculation converged"),
    ("CalculationStats", "iterations", "", "Number of iterations performed"),
    ("CalculationImage", "source", "", "IMAGE source URL or path."),
    ("CalculationImage", "alt_text", "", "IMAGE alternate text."),
    ("CalculationImage", "sizing", "", "IMAGE sizing mode."),
    ("CalculationImage", "width", "", "Optional custom width."),
    ("CalculationImage", "height", "", "Optional custom height."),
    ("Color", "hex", "",
     "Context-free hex string; ``None`` for auto and theme colors,\nwhich resolve through "
     ":meth:`Workbook.resolve_color`."),
    ("Color", "tint", "", None),
]

# Attributes of the value classes, in the class's order.
ATTRIBUTES = {
    "SheetSlot": ["slot_type", "index"],
    "WorkbookSettings": ["date_1904", "protected", "calc_on_open", "theme"],
    "NamedRange": ["name", "scope", "sheet_index", "refers_to", "comment", "hidden"],
    "Color": ["color_type", "hex", "r", "g", "b", "a", "theme_index", "tint", "palette_index"],
    "WorkbookProtection": ["structure", "windows", "password_hash"],
    "ProtectedRange": ["name", "ranges", "password_hash", "security_descriptor"],
    "SheetProtection": ["protected", "password_hash", "select_locked_cells", "select_unlocked_cells",
                        "format_cells", "format_columns", "format_rows", "insert_columns", "insert_rows",
                        "insert_hyperlinks", "delete_columns", "delete_rows", "sort", "auto_filter",
                        "pivot_tables"],
    "CalculationStats": ["formula_count", "cells_calculated", "errors", "circular_references",
                         "volatile_cells", "converged", "iterations"],
    "CalculationImage": ["source", "alt_text", "sizing", "width", "height"],
    "RunFont": ["bold", "italic", "size", "color", "name", "underline", "strikethrough", "vertical_align", "family",
                "charset", "scheme"],
    "RichTextRun": ["text", "font"],
    "Style": ["font", "fill", "border", "alignment", "number_format", "protection"],
    "FontStyle": ["name", "size", "bold", "italic", "underline", "strikethrough", "color", "vertical_align",
                  "family", "charset", "scheme"],
    "FillStyle": ["fill_type", "color", "pattern", "foreground", "background", "gradient_type", "angle", "stops"],
    "GradientStop": ["position", "color"],
    "BorderEdge": ["style", "color"],
    "BorderStyle": ["left", "right", "top", "bottom", "diagonal", "diagonal_direction"],
    "Alignment": ["horizontal", "vertical", "wrap_text", "shrink_to_fit", "indent", "rotation", "reading_order"],
    "NumberFormat": ["format_type", "id", "format_string", "is_date_format"],
    "CellProtection": ["locked", "hidden"],
    "Hyperlink": ["target", "display", "tooltip", "location"],
    "HyperlinkEntry": ["address", "hyperlink"],
    "Comment": ["author", "text"],
    "CommentEntry": ["row", "col", "comment"],
    "PageSetup": ["paper_size", "orientation", "scale", "fit_to_width", "fit_to_height", "top_margin",
                  "bottom_margin", "left_margin", "right_margin", "header_margin", "footer_margin",
                  "print_gridlines", "print_headings", "odd_header", "odd_footer", "even_header", "even_footer",
                  "first_header", "first_footer", "different_odd_even", "different_first", "scale_with_doc",
                  "align_with_margins"],
    "PageBreak": ["id", "min", "max", "manual"],
    "Table": ["id", "name", "display_name", "reference", "columns", "style_info", "header_row_count",
              "totals_row_count", "totals_row_shown"],
    "TableColumn": ["id", "name", "totals_row_function", "totals_row_formula", "totals_row_label",
                    "calculated_column_formula"],
    "TableStyleInfo": ["name", "show_first_column", "show_last_column", "show_row_stripes", "show_column_stripes"],
    "AutoFilter": ["range", "filter_columns"],
    "FilterColumn": ["col_id", "hidden_button", "show_button", "filter_type", "values", "blank"],
    "DataValidation": ["validation_type", "ranges", "allow_blank", "show_dropdown", "show_input_message",
                       "input_title", "input_message", "show_error_alert", "error_style", "error_title",
                       "error_message", "operator", "value1", "value2", "list_source", "formula"],
    "ConditionalFormatRule": ["rule_type", "ranges", "priority", "stop_if_true", "operator", "formula1",
                              "formula2", "text", "rank", "percent", "bottom"],
    "FreezePanes": ["row", "col"],
    "SplitPanes": ["x_split", "y_split", "top_left_row", "top_left_col", "active_pane"],
    "Selection": ["pane", "active_cell", "sqref"],
    "MergedRegion": ["start_row", "start_col", "end_row", "end_col", "range"],
    "MergeSpan": ["row_span", "col_span"],
    "SpillSource": ["row", "col"],
    "Row": ["index", "cells"],
    "RowCell": ["col", "value", "style", "merge_span", "is_merged_secondary", "hyperlink", "comment", "formula",
                "image"],
    "FormulaCell": ["row", "col", "formula"],
    "Chart": ["chart_type", "title", "series", "category_axis", "value_axis", "legend", "data_labels", "view_3d",
              "data_table", "display_blanks_as", "plot_visible_only", "layout", "shape_properties", "is_3d",
              "vary_colors", "gap_width", "overlap", "first_slice_angle", "hole_size", "bubble_scale",
              "show_negative_bubbles", "auto_title_deleted", "rounded_corners", "show_dlbls_over_max", "wireframe",
              "radar_style", "type_groups", "axes", "drop_lines", "high_low_lines", "series_lines", "up_down_bars",
              "style", "color_style"],
    "DataSeries": ["name", "values", "categories", "data_labels", "trendline", "error_bars", "marker",
                   "data_points", "smooth", "explosion", "invert_if_negative", "shape_properties"],
    "DataReference": ["ref_type", "formula", "numbers", "strings"],
    "Axis": ["title", "minimum", "maximum", "major_unit", "minor_unit", "position", "number_format",
             "major_gridlines", "minor_gridlines", "major_gridlines_shape_properties",
             "minor_gridlines_shape_properties", "major_tick_mark", "minor_tick_mark", "label_position", "delete",
             "crosses", "cross_between", "shape_properties"],
    "ChartAxis": ["id", "cross_id", "axis"],
    "Legend": ["position", "overlay"],
    "ChartNumberFormat": ["format_code", "source_linked"],
    "ChartShapeProperties": ["solid_fill_hex", "no_fill", "line_width", "line_color_hex", "line_no_fill",
                             "line_dash_style"],
    "DataLabels": ["show_legend_key", "show_value", "show_category_name", "show_series_name", "show_percent",
                   "show_bubble_size", "separator", "position", "number_format", "show_leader_lines"],
    "Trendline": ["trendline_type", "name", "order", "period", "forward", "backward", "intercept",
                  "display_r_squared", "display_equation"],
    "ErrorBars": ["direction", "bar_type", "value_type", "value", "no_end_cap"],
    "Marker": ["symbol", "size"],
    "DataPoint": ["index", "marker", "explosion", "shape_properties"],
    "View3D": ["rotate_x", "rotate_y", "depth_percent", "height_percent", "perspective", "right_angle_axes"],
    "ChartDataTable": ["show_horizontal_border", "show_vertical_border", "show_outline", "show_keys"],
    "ManualLayout": ["x", "y", "width", "height"],
    "Layout": ["manual_layout"],
    "ChartTypeGroup": ["chart_type", "is_3d", "series", "data_labels", "vary_colors", "gap_width", "overlap",
                       "first_slice_angle", "hole_size", "bubble_scale", "show_negative_bubbles", "radar_style",
                       "wireframe", "axis_ids", "drop_lines", "high_low_lines", "series_lines", "up_down_bars"],
    "ChartLines": ["shape_properties"],
    "UpDownBars": ["gap_width", "up_bars", "down_bars"],
    "ChartSheet": ["name", "chart", "visibility"],
    "DrawingAnchor": ["anchor_type", "from_row", "from_col", "from_row_offset", "from_col_offset", "to_row",
                      "to_col", "to_row_offset", "to_col_offset", "edit_as", "width_emu", "height_emu", "x_emu",
                      "y_emu"],
    "EmbeddedImage": ["format", "media_path", "svg_media_path", "width_emu", "height_emu", "rotation", "flip_h",
                      "flip_v", "has_svg"],
    "DrawingComment": ["row", "col", "author", "text", "rich_text", "comment"],
    "DrawingText": ["runs", "horizontal_alignment", "vertical_alignment", "plain_text"],
    "ShapeFill": ["kind", "color"],
    "ShapeLine": ["color", "width_emu", "dash_style", "no_fill"],
    "Shape": ["geometry", "fill", "line", "text", "rotation", "flip_h", "flip_v"],
    "Drawing": ["drawing_path", "absolute_rect_emu", "kind", "meta", "name", "hidden", "locked", "printable",
                "alt_text", "title", "anchor", "transform", "image", "chart", "chart_ex", "form_control", "control",
                "comment", "shape", "group", "raw"],
    "FormControl": ["kind", "macro_name", "caption", "caption_text", "state", "cell_link", "input_range", "no_3d",
                    "first_in_group", "selection", "selected", "lines", "value", "min", "max", "increment", "page",
                    "horizontal", "object_type", "legacy_object_type", "raw_properties", "raw_client_data",
                    "raw_obj"],
    "FormControlInteractionResult": ["controls_changed", "linked_cells_changed"],
    "DrawingMeta": ["name", "hidden", "locked", "printable", "alt_text", "title"],
    "RectEmu": ["x_emu", "y_emu", "width_emu", "height_emu"],
    "DrawingGroup": ["transform", "children"],
    "ChildTransform": ["x_emu", "y_emu", "cx_emu", "cy_emu", "rotation", "flip_h", "flip_v"],
    "GroupTransform": ["x_emu", "y_emu", "cx_emu", "cy_emu", "child_x_emu", "child_y_emu", "child_cx_emu",
                       "child_cy_emu", "rotation", "flip_h", "flip_v"],
}
# The attributes that carry a docstring; every other value-class attribute has none.
ATTRIBUTE_DOCS = {
    ("Color", "hex"): "Context-free hex string; ``None`` for auto and theme colors,\nwhich resolve through "
                      ":meth:`Workbook.resolve_color`.",
    ("MergedRegion", "range"): 'The range as an A1-style string (e.g., "A1:C3").',
    ("Axis", "position"): "`bottom`, `top`, `left` or `right`; unset when the source\nomitted it and the writer will "
                          "supply the conventional one.",
    ("DrawingAnchor", "anchor_type"): '"two_cell", "one_cell", or "absolute".',
    ("DrawingAnchor", "from_row"): "From-marker row (two-cell and one-cell anchors).",
    ("DrawingAnchor", "from_col"): "From-marker column (two-cell and one-cell anchors).",
    ("DrawingAnchor", "to_row"): "To-marker row (two-cell anchors only).",
    ("DrawingAnchor", "to_col"): "To-marker column (two-cell anchors only).",
    ("DrawingAnchor", "edit_as"): '"two_cell", "one_cell", or "absolute" when the two-cell anchor\ncarries an '
                                  'explicit editing behavior; None otherwise.',
    ("DrawingAnchor", "width_emu"): "Fixed EMU width (one-cell and absolute anchors).",
    ("DrawingAnchor", "height_emu"): "Fixed EMU height (one-cell and absolute anchors).",
    ("DrawingAnchor", "x_emu"): "Absolute EMU x position (absolute anchors only).",
    ("DrawingAnchor", "y_emu"): "Absolute EMU y position (absolute anchors only).",
    ("Drawing", "absolute_rect_emu"): "Resolved on-sheet placement in EMU: the anchor rectangle for\ntop-level "
                                      "drawings, the group-mapped (rotation/flip aware)\nrectangle for group "
                                      "children. ``None`` for drawings\nconstructed in Python rather than read from "
                                      "a sheet.",
    ("Drawing", "hidden"): "Resolved visibility: unset meta defaults by kind (comments\nhide by default).",
    ("DrawingMeta", "hidden"): "None means the default for the drawing kind is applied when the\nmeta is attached "
                               "(True for comments, False otherwise).",
    ("DrawingComment", "text"): "Plain comment text (runs concatenated).",
    ("DrawingComment", "rich_text"): "Rich comment text runs.",
    ("FormControl", "first_in_group"): "Whether this radio heads its group (writers recompute this\nfrom group-box "
                                       "containment).",
    ("FormControl", "selected"): "Zero-based selected item indexes (list boxes and dropdowns).",
    ("FormControl", "raw_properties"): "Unmodeled XLSX `formControlPr` attributes preserved on any\ncontrol kind; "
                                       "read-only passthrough echoed back on write.",
    ("FormControl", "raw_client_data"): "Unmodeled VML `ClientData` fragments preserved on any control\nkind; "
                                        "read-only passthrough echoed back on write.",
    ("FormControl", "raw_obj"): "Original BIFF OBJ body for XLS passthrough of unknown\ncontrols; read-only "
                                "passthrough echoed back on write.",
    **{("CalculationStats", name): doc for name, doc in [
        ("formula_count", "Number of formulas found"), ("cells_calculated", "Number of cells calculated"),
        ("errors", "Number of errors encountered"),
        ("circular_references", "Number of circular references detected"),
        ("volatile_cells", "Number of volatile cells (e.g., NOW(), RAND())"),
        ("converged", "Whether iterative calculation converged"), ("iterations", "Number of iterations performed")]},
    **{("CalculationImage", name): doc for name, doc in [
        ("source", "IMAGE source URL or path."), ("alt_text", "IMAGE alternate text."),
        ("sizing", "IMAGE sizing mode."), ("width", "Optional custom width."), ("height", "Optional custom height.")]},
}


@pytest.mark.parametrize("name, signature, doc", CLASSES, ids=[c[0] for c in CLASSES])
def test_class_documentation_entries(name, signature, doc):
    cls = getattr(tabvell, name)
    assert name in _native.__all__
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc
    if signature is None:
        with pytest.raises(TypeError) as info:
            cls()
        assert str(info.value) == f"No constructor defined for {name}"


@pytest.mark.parametrize("cls_name, member, signature, doc", MEMBERS, ids=[f"{m[0]}.{m[1]}" for m in MEMBERS])
def test_member_signatures_and_docstrings(cls_name, member, signature, doc):
    attr = vars(getattr(tabvell, cls_name))[member]
    attr = getattr(attr, "__func__", attr)  # a static method's function
    if signature:
        assert attr.__text_signature__ == signature
    if doc is OWN_DOC:
        assert attr.__doc__.strip()
    else:
        assert attr.__doc__ == doc


def test_value_class_attributes_are_in_the_class_order():
    for name, attributes in ATTRIBUTES.items():
        # Read-only data attributes, whichever descriptor kind holds them.
        own = {k: v for k, v in vars(getattr(tabvell, name)).items()
               if inspect.isgetsetdescriptor(v) or inspect.ismemberdescriptor(v)}
        assert list(own) == attributes, name
        for attribute, descriptor in own.items():
            assert descriptor.__doc__ == ATTRIBUTE_DOCS.get((name, attribute)), (name, attribute)


def test_signature_works_on_every_constructor_and_method():
    for name in _native.__all__:
        cls = getattr(tabvell, name)
        if cls.__text_signature__ is not None:
            inspect.signature(cls)
        else:
            # No constructor: inspect promises no call that would only raise.
            with pytest.raises(ValueError, match="no signature found"):
                inspect.signature(cls)
        for member, value in vars(cls).items():
            if callable(value) and not member.startswith("__"):
                inspect.signature(value)
    params = inspect.signature(tabvell.Workbook.calculate).parameters
    assert [p.name for p in params.values()][1:] == [
        "iterative", "max_iterations", "max_change", "force_full_calculation", "calculate_volatile",
        "sheets", "max_threads", "web_service_fn", "rtd_fn", "external_fn"]
    assert all(p.kind is p.KEYWORD_ONLY for p in list(params.values())[1:])


def value_objects():
    wb = tabvell.Workbook()
    wb.define_name("Rate", "0.05")
    wb.set_workbook_protection({"windows": True})
    return [wb, wb.get_sheet(0), wb.get_sheet(0).get_cell("A1"), wb.settings, wb.named_ranges[0],
            wb.sheet_order[0], wb.workbook_protection, tabvell.Color("auto")]


def test_classes_are_final_without_dict_or_weakrefs_and_attributes_are_read_only():
    for name in _native.__all__:
        with pytest.raises(TypeError):
            type("Sub", (getattr(tabvell, name),), {})
        assert getattr(tabvell, name).__module__ == "builtins"
    for obj in value_objects():
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.no_such_attribute = 1
    wb = tabvell.Workbook()
    for target, attr in [(wb, "sheet_count"), (wb.settings, "protected"), (tabvell.Color("auto"), "hex")]:
        with pytest.raises(AttributeError):
            setattr(target, attr, 1)
        with pytest.raises(AttributeError):
            delattr(target, attr)


def test_nested_reads_are_fresh_copies():
    wb = tabvell.Workbook()
    first, second = wb.settings, wb.settings
    assert first is not second and first != second
    names = wb.sheet_names
    names.append("x")
    assert wb.sheet_names == ["Sheet1"]


# --- argument errors read as CPython's own -------------------------------------------

class Workbook:  # pure-Python twins: the same names, without `self`
    @staticmethod
    def get_sheet(index_or_name): pass

    @staticmethod
    def define_name(name, refers_to): pass

    @staticmethod
    def calculate(*, iterative=False, max_iterations=100, max_change=0.001, force_full_calculation=True,
                  calculate_volatile=True, sheets=(), max_threads=None, web_service_fn=None, rtd_fn=None,
                  external_fn=None): pass


class Worksheet:
    @staticmethod
    def get_cell_at(row, col): pass


def message(fn, *args, **kwargs):
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    return str(info.value)


WB = tabvell.Workbook()
SHEET = WB.get_sheet(0)

ARGUMENT_CASES = [
    ("missing one", "get_sheet", (), {}),
    ("missing two", "define_name", (), {}),
    ("missing second", "define_name", ("x",), {}),
    ("missing by keyword", "define_name", (), {"refers_to": "1"}),
    ("extra one", "get_sheet", (0, 1), {}),
    ("extra two", "define_name", ("a", "b", "c", "d"), {}),
    ("positional to keyword-only", "calculate", (True,), {}),
    ("duplicate", "define_name", ("a",), {"name": "b", "refers_to": "c"}),
    ("unexpected keyword", "get_sheet", (), {"index": 0}),
    ("unexpected keyword-only", "calculate", (), {"iterate": True}),
]


@pytest.mark.parametrize("case, method, args, kwargs", ARGUMENT_CASES, ids=[c[0] for c in ARGUMENT_CASES])
def test_argument_errors_match_a_pure_python_function(case, method, args, kwargs):
    expected = message(getattr(Workbook, method), *args, **kwargs)
    assert message(getattr(WB, method), *args, **kwargs) == expected


def test_argument_errors_of_the_worksheet_and_constructor():
    for args in [(), (1,), (1, 2, 3)]:
        assert message(SHEET.get_cell_at, *args) == message(Worksheet.get_cell_at, *args)
    assert message(tabvell.Workbook, 1) == "Workbook.__new__() takes 0 positional arguments but 1 was given"
    assert message(tabvell.Workbook, x=1) == "Workbook.__new__() got an unexpected keyword argument 'x'"


@pytest.mark.parametrize("call, exc, prefix", [
    (lambda: SHEET.get_cell(pathlib.Path("A1")), TypeError, "argument 'address': "),
    (lambda: SHEET.get_cell(b"A1"), TypeError, "argument 'address': "),
    (lambda: SHEET.get_cell_at("1", 0), TypeError, "argument 'row': "),
    (lambda: SHEET.get_cell_at(1.0, 0), TypeError, "argument 'row': "),
    (lambda: WB.calculate(iterative=1), TypeError, "argument 'iterative': "),
    (lambda: WB.calculate(iterative=None), TypeError, "argument 'iterative': "),
    (lambda: WB.calculate(max_change="0.1"), TypeError, "argument 'max_change': "),
    (lambda: WB.calculate(sheets="0"), TypeError, "argument 'sheets': "),
    (lambda: WB.calculate(sheets=None), TypeError, "argument 'sheets': "),
    (lambda: WB.calculate(max_iterations=-1), OverflowError, ""),
    (lambda: WB.calculate(max_iterations=2**32), OverflowError, ""),
    (lambda: WB.calculate(sheets=[0, -1]), OverflowError, ""),
    (lambda: WB.calculate(max_threads=-1), OverflowError, ""),
    (lambda: SHEET.get_cell_at(0, 70000), OverflowError, ""),
    (lambda: SHEET.get_cell_at(-1, 0), OverflowError, ""),
    (lambda: WB.remove_sheet(-1), OverflowError, ""),
    (lambda: WB.resolve_color({"color_type": "auto"}), TypeError,
     "argument 'color': 'dict' object cannot be converted to 'Color'"),
])
def test_argument_conversion_errors(call, exc, prefix):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value).startswith(prefix)


def test_receiver_of_the_wrong_type():
    with pytest.raises(TypeError) as info:
        tabvell.Workbook.get_sheet(SHEET, 0)
    assert "'Worksheet'" in str(info.value) and "'Workbook'" in str(info.value)
