# The types of tabvell's extension module. Written by scripts/gen_stubs.py
# from the module's signatures and docstrings; the types are kept by hand.
from collections.abc import Callable, Iterable, Sequence
from os import PathLike
from typing import Any, final

# A colour given as a Color or as a dict of Color's keyword arguments
# ({"color_type": "rgb", "r": 255, ...}).
ColorInput = Color | dict[str, Any]
# A style given as a Style or as a dict of style parts ({"font": {...}, ...}).
StyleInput = Style | dict[str, Any]
# A typed cell value: what set_cell takes and CellValue.to_python gives.
CellScalar = float | str | bool | None
# A file path as Python's open takes one: text, bytes or a path object.
FilePath = str | bytes | PathLike[str] | PathLike[bytes]

__all__ = [
    "Workbook",
    "Worksheet",
    "CellValue",
    "CalculationImage",
    "CalculationStats",
    "Color",
    "RectEmu",
    "FontStyle",
    "GradientStop",
    "FillStyle",
    "BorderEdge",
    "BorderStyle",
    "Alignment",
    "NumberFormat",
    "CellProtection",
    "Style",
    "Hyperlink",
    "Comment",
    "CommentEntry",
    "FreezePanes",
    "SplitPanes",
    "Selection",
    "SheetProtection",
    "WorkbookProtection",
    "ProtectedRange",
    "PageSetup",
    "PageBreak",
    "WorkbookSettings",
    "NamedRange",
    "Table",
    "TableColumn",
    "TableStyleInfo",
    "AutoFilter",
    "FilterColumn",
    "DataValidation",
    "ConditionalFormatRule",
    "RichTextRun",
    "RunFont",
    "HyperlinkEntry",
    "RowCell",
    "Row",
    "RowIterator",
    "FormulaCell",
    "SpillSource",
    "MergedRegion",
    "MergeSpan",
    "Chart",
    "DrawingAnchor",
    "ChildTransform",
    "GroupTransform",
    "DrawingMeta",
    "DrawingText",
    "ShapeFill",
    "ShapeLine",
    "Shape",
    "DrawingComment",
    "DrawingGroup",
    "RawDrawingRelationship",
    "RawDrawing",
    "Drawing",
    "FormControlInteractionResult",
    "FormControl",
    "DataSeries",
    "DataReference",
    "Axis",
    "Legend",
    "ChartNumberFormat",
    "ChartShapeProperties",
    "DataLabels",
    "Trendline",
    "ErrorBars",
    "Marker",
    "DataPoint",
    "View3D",
    "ChartDataTable",
    "ManualLayout",
    "Layout",
    "ChartTypeGroup",
    "ChartAxis",
    "ChartLines",
    "UpDownBars",
    "ChartSheet",
    "SheetSlot",
    "ChartEx",
    "ChartExSeries",
    "ChartExData",
    "ChartExDimension",
    "ChartExAxis",
    "ChartExGridlines",
    "ChartStyle",
    "ChartStyleEntry",
    "ChartStyleReference",
    "ChartColorStyle",
    "ChartExLegend",
    "ChartExDataLabels",
    "ChartExTitle",
    "ChartExLayoutPr",
    "ChartExOffset",
    "ChartExText",
    "ChartExColorPosition",
    "ChartExValueColorPositions",
    "ChartExScaling",
    "ChartExAxisTitle",
    "ChartExAxisUnits",
    "ChartExSeriesVisibility",
    "ChartExBinning",
    "ChartExGeography",
    "ChartExStatistics",
    "ChartExDataPoint",
    "ChartExDataLabel",
    "ChartExFormatOverride",
    "ChartExHeaderFooter",
    "ChartExPageMargins",
    "ChartExPageSetup",
    "ChartExPrintSettings",
    "ChartExPlotArea",
    "EmbeddedImage",
]


@final
class Workbook:
    """A workbook containing one or more worksheets.

    This is the main entry point for working with spreadsheet files.

    Example:
        >>> wb = Workbook()
        >>> sheet = wb.get_sheet(0)
        >>> sheet.set_cell("A1", 10)
        >>> sheet.set_cell("A2", 20)
        >>> sheet.set_formula("A3", "=A1+A2")
        >>> wb.calculate()
        >>> sheet.get_calculated_value("A3").as_number()
        30.0
    """
    def __init__(self) -> None: ...
    def get_sheet(self, index_or_name: int | str) -> Worksheet:
        """Get a worksheet by index or name

        Args:
            index_or_name: Either an integer index or a string name

        Returns:
            Worksheet instance

        Raises:
            IndexError: If the index is out of range or name not found
        """
    def add_sheet(self, name: str) -> int:
        """Add a new worksheet with the given name

        Args:
            name: Name for the new worksheet

        Returns:
            Index of the new worksheet
        """
    def remove_sheet(self, index: int) -> None:
        """Remove a worksheet by index

        Args:
            index: Index of the worksheet to remove
        """
    def define_name(self, name: str, refers_to: str) -> None:
        """Define a named range

        Args:
            name: Name for the range (e.g., "TaxRate")
            refers_to: What the name refers to (e.g., "Sheet1!$A$1" or "0.05")
        """
    def get_named_range(self, name: str) -> str | None:
        """Get a named range definition

        Args:
            name: Name to look up

        Returns:
            The refers_to string, or None if not found
        """
    def set_workbook_protection(self, protection: WorkbookProtection | dict[str, Any] | None) -> None:
        """Set or clear workbook structure/window protection settings."""
    def sheet_index(self, name: str) -> int | None:
        """Get the index of the worksheet with the given name, or None if there is none.
        Raises TypeError if name is not a str.
        """
    def resolve_color(self, color: Color) -> str | None:
        """Resolve a :class:`Color` to display RGB (``RRGGBB`` hex)
        against this workbook's theme palette. ``auto`` has no fixed
        RGB and resolves to ``None``.
        """
    def calculate(
        self,
        *,
        iterative: bool = False,
        max_iterations: int = 100,
        max_change: float = 0.001,
        force_full_calculation: bool = True,
        calculate_volatile: bool = True,
        sheets: Sequence[int] = ...,
        max_threads: int | None = None,
        web_service_fn: Callable[[str], str | None] | None = None,
        rtd_fn: Callable[[str, str, list[str]], str | None] | None = None,
        external_fn: Callable[[str, str, list[str]], str | float | bool | None] | None = None,
    ) -> CalculationStats:
        """Calculate all formulas in the workbook.

        Args:
            iterative: Accepted and not acted on: circular references are not iterated (default: False)
            max_iterations: Accepted and not acted on, as iterative (default: 100)
            max_change: Accepted and not acted on, as iterative (default: 0.001)
            force_full_calculation: Force recalculation of all cells (default: True)
            calculate_volatile: Include volatile functions like NOW(), RAND() (default: True)
            sheets: Only calculate these sheet indices. Empty list means all sheets (default: [])
            max_threads: Maximum threads for parallel evaluation. None means all cores (default: None)
            web_service_fn: Optional callable(url: str) -> Optional[str] for WEBSERVICE evaluation
            rtd_fn: Optional callable(prog_id: str, server: str, topics: list[str]) -> Optional[str] for RTD evaluation
            external_fn: Optional callable(book: str, name: str, args: list[str]) -> Optional[str|float|bool]

        Returns:
            CalculationStats with information about the calculation

        Note:
            iterative, max_iterations and max_change are accepted and not acted
            on yet: every calculation evaluates each formula once, and a formula
            on a circular reference gets what its formula gives from the values
            the other cells of the loop hold then (CalculationStats.circular
            counts them). force_full_calculation=False lets a calculation
            evaluate only the formulas that the changes since the previous one
            reach, and the volatile ones; calculate_volatile=False then treats
            no formula as volatile. With sheets given, the sheets their
            formulas read are calculated too; an index past the last sheet
            raises IndexError. A formula whose text does not parse shows
            #NAME? and counts once among the formulas and the errors; a
            UserWarning names such formulas with the parser's reason.
        """
    @staticmethod
    def open(path: FilePath) -> Workbook:
        """Open a workbook from a file

        Supported formats:
        - .xlsx (Excel 2007+)
        - .csv (Comma-separated values)
        - .xlsm, .xltx and .xltm (the same package, with macros or as a template)
        - .xlsb (Excel binary workbook)
        - .xls (Excel 97-2003)
        The format is told by the file's content, whatever its extension; a
        file is read as CSV by its .csv extension alone. An encrypted file is
        refused: open it with open_with_password.

        Args:
            path: Path to the file

        Returns:
            Workbook instance
        """
    @staticmethod
    def open_with_password(path: FilePath, password: str, skip_integrity_check: bool = False) -> Workbook:
        """Open a password-protected workbook.

        Opens encrypted .xlsx, .xlsm, .xltx and .xltm files, and .xls files
        encrypted with XOR obfuscation, RC4 or RC4 CryptoAPI. A file without a
        password opens as open() opens it (.xlsb and .csv files take no
        password; the one given is not used).

        Args:
            path: File path
            password: Password to attempt
            skip_integrity_check: If True, skip the HMAC integrity check
                on Agile-encrypted files (matches Office behaviour).
                Default False.
        """
    def save(self, path: FilePath) -> None:
        """Save the workbook to a file.

        Form-control state is synchronized into linked cells in the output,
        replacing existing values and formulas there; this workbook is left
        unchanged.

        The format is determined by the file extension:
        - .xlsx for Excel format
        - .xls for legacy Excel binary format
        - .csv for CSV format (first sheet only)
        - .xlsb for the Excel binary workbook format
        The extension's letter case does not matter. Any other extension,
        .xlsm, .xltx and .xltm among them, raises OSError "Unsupported file
        format"; save_with_password writes those three.

        Args:
            path: Path to save to
        """
    def save_with_password(
        self,
        path: FilePath,
        password: str,
        profile: str | None = None,
        key_bits: int | None = None,
        spin_count: int | None = None,
    ) -> None:
        """Save the workbook to a password-protected file. Form-control state is
        synchronized into linked cells in the serialized file, replacing
        existing values and formulas there.

        The encryption variant is chosen by `profile`:
        - "default" (or None): Agile AES-256 for .xlsx, RC4 CryptoAPI 128
          for .xls.
        - "agile": OOXML Agile (AES-CBC + HMAC-SHA*); pass key_bits to
          override the default 256.
        - "standard": OOXML Standard Encryption (AES-ECB).
        - "rc4-cryptoapi": XLS RC4 CryptoAPI; key_bits 40 or 128.
        - "rc4-legacy": XLS legacy RC4 (MD5 KDF).
        - "xor": XLS XOR Obfuscation. Round-trips via tabvell but
          does not interoperate with modern Excel; use only for legacy
          reader compatibility.
        The extension chooses the file: .xlsx, .xlsm, .xltx and .xltm take
        "default", "agile" and "standard"; .xls takes "default", "rc4-cryptoapi",
        "rc4-legacy" and "xor"; any other extension raises OSError. key_bits is
        128, 192 or 256 for "agile" and "standard" (default 256 and 128), and
        40, or 48 to 128 in steps of 8, for "rc4-cryptoapi" (default 128);
        spin_count is 0 to 10,000,000 for "agile". The other profiles ignore
        both, as "standard" ignores spin_count.

        Args:
            path: Path to save to
            password: Password to encrypt with
            profile: Optional encryption variant string (see above)
            key_bits: Optional key size override (Agile / RC4 CryptoAPI)
            spin_count: Optional iteration count (Agile only; default 100,000)
        """
    @staticmethod
    def from_bytes(data: bytes | bytearray | memoryview) -> Workbook:
        """Load a workbook from bytes, auto-detecting the format.

        Supports XLSX and XLS formats. The format is detected from magic bytes.
        XLSB, XLSM, XLTX and XLTM content is read too; CSV text is not (see
        from_csv_string), and an encrypted file is refused (see
        open_with_password).
        """
    @staticmethod
    def from_csv_string(csv: str) -> Workbook:
        """Load a workbook of one worksheet from CSV text.
        Raises WorkbookReadError if the text is not valid CSV.
        """
    def save_csv_string(self) -> str:
        """Save the workbook as a CSV string (first sheet only, with
        form-control state synchronized into linked cells in the output).
        """
    def sync_form_controls(self) -> int:
        """Project all form-control state into linked cells."""
    def sync_form_controls_from_linked_cells(self) -> int:
        """Drive controls from linked cells that contain formulas."""
    @property
    def sheet_count(self) -> int:
        """Get the number of worksheets"""
    @property
    def sheet_names(self) -> list[str]:
        """Get a list of all worksheet names"""
    @property
    def is_empty(self) -> bool: ...
    @property
    def active_sheet(self) -> int: ...
    @property
    def settings(self) -> WorkbookSettings: ...
    @property
    def workbook_protection(self) -> WorkbookProtection | None: ...
    @property
    def named_ranges(self) -> list[NamedRange]: ...
    @property
    def theme_palette(self) -> list[str]:
        """The workbook theme's 12 clrScheme colors as ``RRGGBB`` hex, in
        theme-index order (background 1, text 1, background 2, text 2,
        accent 1-6, hyperlink, followed hyperlink). The Office default
        palette when the file carries no theme.
        """
    @property
    def chartsheets(self) -> list[ChartSheet]: ...
    @property
    def chartsheet_count(self) -> int: ...
    @property
    def sheet_order(self) -> list[SheetSlot]: ...
    @property
    def total_sheet_count(self) -> int: ...


@final
class Worksheet:
    """A worksheet within a workbook.

    Worksheets contain cells organized in rows and columns. Each cell can
    contain a value (number, text, boolean) or a formula.
    """
    def get_cell(self, address: str) -> CellValue:
        """Get the raw cell value (not calculated)"""
    def get_cell_at(self, row: int, col: int) -> CellValue:
        """Get the raw cell value by row/col (0-based)."""
    def set_cell(self, address: str, value: CellScalar) -> None:
        """Set a cell value by address (e.g., "A1", "B2")

        The value can be:
        - None (clears the cell)
        - int or float (number)
        - str (text)
        - bool (boolean)
        """
    def set_formula(self, address: str, formula: str) -> None:
        """Set a formula in a cell

        Args:
            address: Cell address (e.g., "A1")
            formula: Formula string (e.g., "=SUM(A1:A10)")
        """
    def get_calculated_value(self, address: str) -> CellValue:
        """Get the calculated value of a cell

        For formulas, this returns the computed result.
        For regular values, returns the value itself.
        """
    def get_calculated_value_at(self, row: int, col: int) -> CellValue:
        """Get the calculated value of a cell by row/col (0-based)."""
    def get_image_at(self, row: int, col: int) -> dict[str, Any] | None:
        """Get IMAGE() metadata for a cell, or None if no image.

        Args:
            row: Zero-based row index
            col: Zero-based column index

        Returns:
            Dict with keys: source, alt_text, sizing, width, height - or None
        """
    def add_drawing(self, drawing: Drawing) -> int:
        """Validate and append a top-level drawing, returning its z-order index."""
    def insert_drawing(self, index: int, drawing: Drawing) -> None:
        """Insert a top-level drawing at a z-order index. Drawing paths
        are positional; mutating the list invalidates previously
        returned paths.
        """
    def set_drawing(self, path: Iterable[int], drawing: Drawing) -> None:
        """Replace a top-level drawing or nested group child by path.
        Drawing paths are positional; mutating the list invalidates
        previously returned paths.
        """
    def remove_drawing(self, path: Iterable[int]) -> None:
        """Remove a top-level drawing or nested group child by path.
        Drawing paths are positional; mutating the list invalidates
        previously returned paths.
        """
    def move_drawing(self, from_index: int, to_index: int) -> None:
        """Move a top-level drawing within the z-order list. Drawing
        paths are positional; mutating the list invalidates previously
        returned paths.
        """
    def drawing_image_data(self, path: Iterable[int]) -> bytes:
        """Copy an image's encoded bytes into a Python bytes object on
        demand. Paths are positional; mutating the drawing list
        invalidates previously returned paths.
        """
    def drawing_svg_data(self, path: Iterable[int]) -> bytes | None:
        """Copy an image's SVG variant on demand, if present. Paths are
        positional; mutating the drawing list invalidates previously
        returned paths.
        """
    def set_form_control_check_state(self, path: Iterable[int], state: str) -> FormControlInteractionResult:
        """Apply checkbox/radio semantics and immediately update linked cells."""
    def get_table_by_name(self, name: str) -> Table | None:
        """Get the Table with the given name, or None if the sheet has none by that name."""
    def get_comment(self, address: str) -> Comment | None:
        """Get the comment of a cell by address (e.g. "B2"), or None if it has none.
        Raises RuntimeError if the address is not valid.
        """
    def has_comment(self, address: str) -> bool:
        """Whether a cell, by address (e.g. "B2"), has a comment.
        Raises RuntimeError if the address is not valid.
        """
    def get_comment_at(self, row: int, col: int) -> Comment | None:
        """Get the comment of a cell by row/col (0-based), or None if it has none."""
    def has_comment_at(self, row: int, col: int) -> bool:
        """Whether a cell, by row/col (0-based), has a comment."""
    def get_hyperlink(self, address: str) -> Hyperlink | None:
        """Get the hyperlink on a cell by address (e.g. "B2"), or None if none
        (text that is no cell address finds none).
        """
    def get_hyperlink_at(self, row: int, col: int) -> Hyperlink | None:
        """Get the hyperlink on a cell by row/col (0-based), or None if none."""
    def get_merge_span(self, row: int, col: int) -> MergeSpan | None:
        """Get the merge span for a cell if it is the top-left origin of a merged region.

        Returns a MergeSpan with row_span/col_span if the cell is a merge origin, or None.
        """
    def is_merged_secondary(self, row: int, col: int) -> bool:
        """Whether a cell is a non-origin member of a merged region."""
    def get_formula_at(self, row: int, col: int) -> str | None:
        """Get the formula text of a cell by row/col (0-based) as stored (it begins
        with "="), or None if the cell has no formula.
        """
    def is_spill_source(self, row: int, col: int) -> bool:
        """Whether the cell at row/col (0-based) holds a formula whose array result spills."""
    def is_spill_target(self, row: int, col: int) -> bool:
        """Whether the cell at row/col (0-based) receives part of another cell's spilled array."""
    def get_spill_source(self, row: int, col: int) -> SpillSource | None:
        """Get the SpillSource (the formula cell) whose array spills into the cell at
        row/col (0-based), or None if the cell is not a spill target.
        """
    def get_formatted_value(self, address: str) -> str:
        """Get a cell's display text under its number format, by address (e.g. "B2");
        "" for an empty cell. Raises RuntimeError if the address is not valid.
        """
    def get_formatted_value_at(self, row: int, col: int) -> str:
        """Get a cell's display text under its number format, by row/col (0-based);
        "" for an empty cell.
        """
    def get_rows_batch(
        self,
        start_row: int,
        max_rows: int,
        *,
        use_formatted_values: bool = False,
        use_calculated_values: bool = False,
        include_styles: bool | None = None,
        include_merge_info: bool | None = None,
        include_hyperlinks: bool | None = None,
        include_comments: bool | None = None,
        include_formulas: bool | None = None,
        include_images: bool | None = None,
        skip_empty_values: bool = False,
        skip_blank_values: bool = False,
    ) -> list[Row]:
        """Read up to max_rows sheet rows from start_row (0-based) as a list of Row,
        each holding its RowCell values in column order; rows with no cell to
        report are left out.

        Every RowCell.value is text: the stored value as text, its display text
        under the number format with use_formatted_values=True, or the text of
        the calculated value with use_calculated_values=True. For typed values
        (float, bool, str, None) call get_cell_at(row, col).to_python(), or
        get_calculated_value_at for formula results. The include_* options
        attach the cell's style, merge span, hyperlink, comment, formula text
        or IMAGE() result; skip_empty_values and skip_blank_values leave out
        cells without a value.

        Raises OverflowError if start_row or max_rows is negative or above 2**32-1.
        """
    def iterate_rows(
        self,
        *,
        use_formatted_values: bool = False,
        use_calculated_values: bool = False,
        include_styles: bool | None = None,
        include_merge_info: bool | None = None,
        include_hyperlinks: bool | None = None,
        include_comments: bool | None = None,
        include_formulas: bool | None = None,
        include_images: bool | None = None,
        skip_empty_values: bool = False,
        skip_blank_values: bool = False,
    ) -> RowIterator:
        """Iterate over the sheet's rows from the first to the last used row, one
        Row at a time (read in windows of 1,000 rows); the options are those of
        get_rows_batch.

        Every RowCell.value is text (stored, formatted or calculated, as the
        options say). For typed values (float, bool, str, None) call
        get_cell_at(row.index, cell.col).to_python(), or get_calculated_value_at
        for formula results.
        """
    def is_row_hidden(self, row: int) -> bool:
        """Whether the row (0-based) is hidden."""
    def is_column_hidden(self, col: int) -> bool:
        """Whether the column (0-based) is hidden."""
    def get_row_outline_level(self, row: int) -> int:
        """Get the outline (grouping) level of the row (0-based); 0 when not grouped."""
    def get_column_outline_level(self, col: int) -> int:
        """Get the outline (grouping) level of the column (0-based); 0 when not grouped."""
    def is_row_collapsed(self, row: int) -> bool:
        """Whether the row (0-based) carries the collapsed flag of an outline group."""
    def is_column_collapsed(self, col: int) -> bool:
        """Whether the column (0-based) carries the collapsed flag of an outline group."""
    def get_cell_style(self, address: str) -> Style | None:
        """Get the Style of a cell by address (e.g. "B2"), or None if it has the
        default style. Raises RuntimeError if the address is not valid.
        """
    def get_cell_style_at(self, row: int, col: int) -> Style | None:
        """Get the Style of a cell by row/col (0-based), or None if it has the default style."""
    def merge_cells(self, range_str: str) -> None:
        """Merge cells in a range

        Args:
            range_str: Range to merge (e.g., "A1:C3")
        """
    def unmerge_cells(self, range_str: str) -> None:
        """Unmerge cells in a range"""
    def get_row_height(self, row: int) -> float | None:
        """Get the row height in points, or None if not explicitly set"""
    def set_row_height(self, row: int, height: float) -> None:
        """Set the height of a row in points"""
    def get_column_width(self, col: int) -> float | None:
        """Get the column width in character units, or None if not explicitly set"""
    def set_column_width(self, col: int, width: float) -> None:
        """Set the width of a column in character units"""
    def set_cell_style(self, address: str, style: StyleInput) -> None:
        """Set or update a cell style by address.

        Accepts either a Style object returned by get_cell_style() or a dict patch.
        """
    def set_cell_style_at(self, row: int, col: int, style: StyleInput) -> None:
        """Set or update a cell style by row/col (0-based)."""
    def set_range_style(self, range_str: str, style: StyleInput) -> None:
        """Set or update the style for all cells in a range (e.g. "A1:C3")."""
    def set_protection(self, protection: SheetProtection | dict[str, Any] | None) -> None:
        """Set or clear sheet protection settings."""
    def set_protected_ranges(self, ranges: list[ProtectedRange | dict[str, Any]]) -> None:
        """Replace the protected editable ranges for this sheet."""
    @property
    def name(self) -> str:
        """Get the worksheet name"""
    @property
    def used_range(self) -> tuple[int, int, int, int] | None:
        """Get the used range as (min_row, min_col, max_row, max_col)

        Returns None if the worksheet is empty.
        """
    @property
    def drawings(self) -> list[Drawing]:
        """Drawing objects in z-order, with groups represented recursively."""
    @property
    def charts(self) -> list[Drawing]:
        """Standard charts at any group depth, in depth-first drawing order."""
    @property
    def images(self) -> list[Drawing]:
        """Images at any group depth, in depth-first drawing order."""
    @property
    def charts_ex(self) -> list[Drawing]:
        """ChartEx charts at any group depth, in depth-first drawing order."""
    @property
    def form_controls(self) -> list[Drawing]:
        """Form controls at any group depth, in depth-first drawing order."""
    @property
    def chart_count(self) -> int: ...
    @property
    def image_count(self) -> int: ...
    @property
    def chart_ex_count(self) -> int: ...
    @property
    def form_control_count(self) -> int: ...
    @property
    def tables(self) -> list[Table]: ...
    @property
    def table_count(self) -> int: ...
    @property
    def comments(self) -> list[CommentEntry]: ...
    @property
    def comment_count(self) -> int: ...
    @property
    def comment_authors(self) -> list[str]: ...
    @property
    def hyperlinks(self) -> list[HyperlinkEntry]: ...
    @property
    def hyperlink_count(self) -> int: ...
    @property
    def merged_regions(self) -> list[MergedRegion]: ...
    @property
    def formula_cells(self) -> list[FormulaCell]: ...
    @property
    def formula_count(self) -> int:
        """Get the number of formula cells in this worksheet."""
    @property
    def cell_count(self) -> int: ...
    @property
    def is_empty(self) -> bool: ...
    @property
    def date_1904(self) -> bool: ...
    @property
    def tab_color(self) -> Color | None: ...
    @property
    def visibility(self) -> str: ...
    @property
    def is_selected(self) -> bool: ...
    @property
    def zoom_scale(self) -> int | None: ...
    @property
    def selections(self) -> list[Selection]: ...
    @property
    def default_row_height(self) -> float: ...
    @property
    def default_column_width(self) -> float: ...
    @property
    def freeze_panes(self) -> FreezePanes | None: ...
    @property
    def split_panes(self) -> SplitPanes | None: ...
    @property
    def data_validations(self) -> list[DataValidation]: ...
    @property
    def data_validation_count(self) -> int: ...
    @property
    def conditional_formats(self) -> list[ConditionalFormatRule]: ...
    @property
    def conditional_format_count(self) -> int: ...
    @property
    def auto_filter(self) -> AutoFilter | None: ...
    @property
    def protection(self) -> SheetProtection | None: ...
    @property
    def protected_ranges(self) -> list[ProtectedRange]: ...
    @property
    def page_setup(self) -> PageSetup: ...
    @property
    def print_area(self) -> str | None: ...
    @property
    def repeat_rows(self) -> list[int] | None: ...
    @property
    def repeat_cols(self) -> list[int] | None: ...
    @property
    def row_breaks(self) -> list[PageBreak]: ...
    @property
    def col_breaks(self) -> list[PageBreak]: ...


@final
class CellValue:
    """Represents a cell value in a spreadsheet.

    Cell values can be one of several types:
    - Empty (None)
    - Number (float)
    - Text (str)
    - Boolean (bool)
    - Error (str like "#DIV/0!")
    - Formula cached results are exposed as regular cell values; formula text lives on Worksheet accessors
    """
    def as_number(self) -> float | None:
        """Get the value as a number, or None if not a number"""
    def as_text(self) -> str | None:
        """Get the value as text, or None if not text"""
    def as_boolean(self) -> bool | None:
        """Get the value as a boolean, or None if not a boolean"""
    def as_error(self) -> str | None:
        """Get the error string, or None if not an error"""
    def to_python(self) -> CellScalar:
        """Convert to a Python object (None, float, str, bool)"""
    @property
    def is_empty(self) -> bool:
        """Check if the cell is empty"""
    @property
    def is_number(self) -> bool:
        """Check if the cell contains a number"""
    @property
    def is_text(self) -> bool:
        """Check if the cell contains text"""
    @property
    def is_boolean(self) -> bool:
        """Check if the cell contains a boolean"""
    @property
    def is_error(self) -> bool:
        """Check if the cell contains an error"""


@final
class CalculationImage:
    """IMAGE() metadata captured during workbook calculation."""
    @property
    def source(self) -> str:
        """IMAGE source URL or path."""
    @property
    def alt_text(self) -> str:
        """IMAGE alternate text."""
    @property
    def sizing(self) -> str:
        """IMAGE sizing mode."""
    @property
    def width(self) -> float | None:
        """Optional custom width."""
    @property
    def height(self) -> float | None:
        """Optional custom height."""


@final
class CalculationStats:
    """Statistics from calculating a workbook."""
    @property
    def formula_count(self) -> int:
        """Number of formulas found"""
    @property
    def cells_calculated(self) -> int:
        """Number of cells calculated"""
    @property
    def errors(self) -> int:
        """Number of errors encountered"""
    @property
    def circular_references(self) -> int:
        """Number of circular references detected"""
    @property
    def volatile_cells(self) -> int:
        """Number of volatile cells (e.g., NOW(), RAND())"""
    @property
    def converged(self) -> bool:
        """Whether iterative calculation converged"""
    @property
    def iterations(self) -> int:
        """Number of iterations performed"""


@final
class Color:
    def __init__(
        self,
        color_type: str,
        *,
        r: int | None = None,
        g: int | None = None,
        b: int | None = None,
        a: int | None = None,
        theme_index: int | None = None,
        tint: float | None = None,
        palette_index: int | None = None,
    ) -> None: ...
    @property
    def color_type(self) -> str: ...
    @property
    def hex(self) -> str | None:
        """Context-free hex string; ``None`` for auto and theme colors,
        which resolve through :meth:`Workbook.resolve_color`.
        """
    @property
    def r(self) -> int | None: ...
    @property
    def g(self) -> int | None: ...
    @property
    def b(self) -> int | None: ...
    @property
    def a(self) -> int | None: ...
    @property
    def theme_index(self) -> int | None: ...
    @property
    def tint(self) -> float | None: ...
    @property
    def palette_index(self) -> int | None: ...


@final
class RectEmu:
    @property
    def x_emu(self) -> int: ...
    @property
    def y_emu(self) -> int: ...
    @property
    def width_emu(self) -> int: ...
    @property
    def height_emu(self) -> int: ...


@final
class FontStyle:
    @property
    def name(self) -> str: ...
    @property
    def size(self) -> float: ...
    @property
    def bold(self) -> bool: ...
    @property
    def italic(self) -> bool: ...
    @property
    def underline(self) -> str: ...
    @property
    def strikethrough(self) -> bool: ...
    @property
    def color(self) -> Color: ...
    @property
    def vertical_align(self) -> str: ...
    @property
    def family(self) -> int | None: ...
    @property
    def charset(self) -> int | None: ...
    @property
    def scheme(self) -> str | None: ...


@final
class GradientStop:
    @property
    def position(self) -> float: ...
    @property
    def color(self) -> Color: ...


@final
class FillStyle:
    @property
    def fill_type(self) -> str: ...
    @property
    def color(self) -> Color | None: ...
    @property
    def pattern(self) -> str | None: ...
    @property
    def foreground(self) -> Color | None: ...
    @property
    def background(self) -> Color | None: ...
    @property
    def gradient_type(self) -> str | None: ...
    @property
    def angle(self) -> float | None: ...
    @property
    def stops(self) -> list[GradientStop] | None: ...


@final
class BorderEdge:
    @property
    def style(self) -> str: ...
    @property
    def color(self) -> Color: ...


@final
class BorderStyle:
    @property
    def left(self) -> BorderEdge | None: ...
    @property
    def right(self) -> BorderEdge | None: ...
    @property
    def top(self) -> BorderEdge | None: ...
    @property
    def bottom(self) -> BorderEdge | None: ...
    @property
    def diagonal(self) -> BorderEdge | None: ...
    @property
    def diagonal_direction(self) -> str: ...


@final
class Alignment:
    @property
    def horizontal(self) -> str: ...
    @property
    def vertical(self) -> str: ...
    @property
    def wrap_text(self) -> bool: ...
    @property
    def shrink_to_fit(self) -> bool: ...
    @property
    def indent(self) -> int: ...
    @property
    def rotation(self) -> int: ...
    @property
    def reading_order(self) -> str: ...


@final
class NumberFormat:
    @property
    def format_type(self) -> str: ...
    @property
    def id(self) -> int | None: ...
    @property
    def format_string(self) -> str: ...
    @property
    def is_date_format(self) -> bool: ...


@final
class CellProtection:
    @property
    def locked(self) -> bool: ...
    @property
    def hidden(self) -> bool: ...


@final
class Style:
    @property
    def font(self) -> FontStyle: ...
    @property
    def fill(self) -> FillStyle: ...
    @property
    def border(self) -> BorderStyle: ...
    @property
    def alignment(self) -> Alignment: ...
    @property
    def number_format(self) -> NumberFormat: ...
    @property
    def protection(self) -> CellProtection: ...


@final
class Hyperlink:
    @property
    def target(self) -> str: ...
    @property
    def display(self) -> str | None: ...
    @property
    def tooltip(self) -> str | None: ...
    @property
    def location(self) -> str | None: ...


@final
class Comment:
    def __init__(self, text: str, *, author: str | None = None) -> None: ...
    @property
    def author(self) -> str: ...
    @property
    def text(self) -> str: ...


@final
class CommentEntry:
    @property
    def row(self) -> int: ...
    @property
    def col(self) -> int: ...
    @property
    def comment(self) -> Comment: ...


@final
class FreezePanes:
    @property
    def row(self) -> int: ...
    @property
    def col(self) -> int: ...


@final
class SplitPanes:
    @property
    def x_split(self) -> float: ...
    @property
    def y_split(self) -> float: ...
    @property
    def top_left_row(self) -> int | None: ...
    @property
    def top_left_col(self) -> int | None: ...
    @property
    def active_pane(self) -> str | None: ...


@final
class Selection:
    @property
    def pane(self) -> str | None: ...
    @property
    def active_cell(self) -> str | None: ...
    @property
    def sqref(self) -> str | None: ...


@final
class SheetProtection:
    @property
    def protected(self) -> bool: ...
    @property
    def password_hash(self) -> int | None: ...
    @property
    def select_locked_cells(self) -> bool: ...
    @property
    def select_unlocked_cells(self) -> bool: ...
    @property
    def format_cells(self) -> bool: ...
    @property
    def format_columns(self) -> bool: ...
    @property
    def format_rows(self) -> bool: ...
    @property
    def insert_columns(self) -> bool: ...
    @property
    def insert_rows(self) -> bool: ...
    @property
    def insert_hyperlinks(self) -> bool: ...
    @property
    def delete_columns(self) -> bool: ...
    @property
    def delete_rows(self) -> bool: ...
    @property
    def sort(self) -> bool: ...
    @property
    def auto_filter(self) -> bool: ...
    @property
    def pivot_tables(self) -> bool: ...


@final
class WorkbookProtection:
    @property
    def structure(self) -> bool: ...
    @property
    def windows(self) -> bool: ...
    @property
    def password_hash(self) -> int | None: ...


@final
class ProtectedRange:
    @property
    def name(self) -> str: ...
    @property
    def ranges(self) -> list[str]: ...
    @property
    def password_hash(self) -> int | None: ...
    @property
    def security_descriptor(self) -> str | None: ...


@final
class PageSetup:
    @property
    def paper_size(self) -> int: ...
    @property
    def orientation(self) -> str: ...
    @property
    def scale(self) -> int: ...
    @property
    def fit_to_width(self) -> int | None: ...
    @property
    def fit_to_height(self) -> int | None: ...
    @property
    def top_margin(self) -> float: ...
    @property
    def bottom_margin(self) -> float: ...
    @property
    def left_margin(self) -> float: ...
    @property
    def right_margin(self) -> float: ...
    @property
    def header_margin(self) -> float: ...
    @property
    def footer_margin(self) -> float: ...
    @property
    def print_gridlines(self) -> bool: ...
    @property
    def print_headings(self) -> bool: ...
    @property
    def odd_header(self) -> str | None: ...
    @property
    def odd_footer(self) -> str | None: ...
    @property
    def even_header(self) -> str | None: ...
    @property
    def even_footer(self) -> str | None: ...
    @property
    def first_header(self) -> str | None: ...
    @property
    def first_footer(self) -> str | None: ...
    @property
    def different_odd_even(self) -> bool: ...
    @property
    def different_first(self) -> bool: ...
    @property
    def scale_with_doc(self) -> bool: ...
    @property
    def align_with_margins(self) -> bool: ...


@final
class PageBreak:
    @property
    def id(self) -> int: ...
    @property
    def min(self) -> int: ...
    @property
    def max(self) -> int: ...
    @property
    def manual(self) -> bool: ...


@final
class WorkbookSettings:
    @property
    def date_1904(self) -> bool: ...
    @property
    def protected(self) -> bool: ...
    @property
    def calc_on_open(self) -> bool: ...
    @property
    def theme(self) -> str | None: ...


@final
class NamedRange:
    @property
    def name(self) -> str: ...
    @property
    def scope(self) -> str: ...
    @property
    def sheet_index(self) -> int | None: ...
    @property
    def refers_to(self) -> str: ...
    @property
    def comment(self) -> str | None: ...
    @property
    def hidden(self) -> bool: ...


@final
class Table:
    @property
    def id(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def display_name(self) -> str: ...
    @property
    def reference(self) -> str: ...
    @property
    def columns(self) -> list[TableColumn]: ...
    @property
    def style_info(self) -> TableStyleInfo | None: ...
    @property
    def header_row_count(self) -> int: ...
    @property
    def totals_row_count(self) -> int: ...
    @property
    def totals_row_shown(self) -> bool: ...


@final
class TableColumn:
    @property
    def id(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def totals_row_function(self) -> str | None: ...
    @property
    def totals_row_formula(self) -> str | None: ...
    @property
    def totals_row_label(self) -> str | None: ...
    @property
    def calculated_column_formula(self) -> str | None: ...


@final
class TableStyleInfo:
    @property
    def name(self) -> str | None: ...
    @property
    def show_first_column(self) -> bool: ...
    @property
    def show_last_column(self) -> bool: ...
    @property
    def show_row_stripes(self) -> bool: ...
    @property
    def show_column_stripes(self) -> bool: ...


@final
class AutoFilter:
    @property
    def range(self) -> str: ...
    @property
    def filter_columns(self) -> list[FilterColumn]: ...


@final
class FilterColumn:
    @property
    def col_id(self) -> int: ...
    @property
    def hidden_button(self) -> bool: ...
    @property
    def show_button(self) -> bool: ...
    @property
    def filter_type(self) -> str: ...
    @property
    def values(self) -> list[str] | None: ...
    @property
    def blank(self) -> bool | None: ...


@final
class DataValidation:
    @property
    def validation_type(self) -> str: ...
    @property
    def ranges(self) -> list[str]: ...
    @property
    def allow_blank(self) -> bool: ...
    @property
    def show_dropdown(self) -> bool: ...
    @property
    def show_input_message(self) -> bool: ...
    @property
    def input_title(self) -> str | None: ...
    @property
    def input_message(self) -> str | None: ...
    @property
    def show_error_alert(self) -> bool: ...
    @property
    def error_style(self) -> str: ...
    @property
    def error_title(self) -> str | None: ...
    @property
    def error_message(self) -> str | None: ...
    @property
    def operator(self) -> str | None: ...
    @property
    def value1(self) -> str | None: ...
    @property
    def value2(self) -> str | None: ...
    @property
    def list_source(self) -> str | None: ...
    @property
    def formula(self) -> str | None: ...


@final
class ConditionalFormatRule:
    @property
    def rule_type(self) -> str: ...
    @property
    def ranges(self) -> list[str]: ...
    @property
    def priority(self) -> int: ...
    @property
    def stop_if_true(self) -> bool: ...
    @property
    def operator(self) -> str | None: ...
    @property
    def formula1(self) -> str | None: ...
    @property
    def formula2(self) -> str | None: ...
    @property
    def text(self) -> str | None: ...
    @property
    def rank(self) -> int | None: ...
    @property
    def percent(self) -> bool | None: ...
    @property
    def bottom(self) -> bool | None: ...


@final
class RichTextRun:
    def __init__(self, text: str, *, font: RunFont | None = None) -> None: ...
    @property
    def text(self) -> str: ...
    @property
    def font(self) -> RunFont | None: ...


@final
class RunFont:
    def __init__(
        self,
        *,
        bold: bool | None = None,
        italic: bool | None = None,
        size: float | None = None,
        color: ColorInput | None = None,
        name: str | None = None,
        underline: str | None = None,
        strikethrough: bool | None = None,
        vertical_align: str | None = None,
        family: int | None = None,
        charset: int | None = None,
        scheme: str | None = None,
    ) -> None: ...
    @property
    def bold(self) -> bool | None: ...
    @property
    def italic(self) -> bool | None: ...
    @property
    def size(self) -> float | None: ...
    @property
    def color(self) -> Color | None: ...
    @property
    def name(self) -> str | None: ...
    @property
    def underline(self) -> str | None: ...
    @property
    def strikethrough(self) -> bool | None: ...
    @property
    def vertical_align(self) -> str | None: ...
    @property
    def family(self) -> int | None: ...
    @property
    def charset(self) -> int | None: ...
    @property
    def scheme(self) -> str | None: ...


@final
class HyperlinkEntry:
    @property
    def address(self) -> str: ...
    @property
    def hyperlink(self) -> Hyperlink: ...


@final
class RowCell:
    @property
    def col(self) -> int: ...
    @property
    def value(self) -> str: ...
    @property
    def style(self) -> Style | None: ...
    @property
    def merge_span(self) -> MergeSpan | None: ...
    @property
    def is_merged_secondary(self) -> bool | None: ...
    @property
    def hyperlink(self) -> Hyperlink | None: ...
    @property
    def comment(self) -> Comment | None: ...
    @property
    def formula(self) -> str | None: ...
    @property
    def image(self) -> CalculationImage | None: ...


@final
class Row:
    @property
    def index(self) -> int: ...
    @property
    def cells(self) -> list[RowCell]: ...


@final
class RowIterator:
    def __iter__(self) -> RowIterator: ...
    def __next__(self) -> Row: ...


@final
class FormulaCell:
    @property
    def row(self) -> int: ...
    @property
    def col(self) -> int: ...
    @property
    def formula(self) -> str: ...


@final
class SpillSource:
    @property
    def row(self) -> int: ...
    @property
    def col(self) -> int: ...


@final
class MergedRegion:
    @property
    def start_row(self) -> int: ...
    @property
    def start_col(self) -> int: ...
    @property
    def end_row(self) -> int: ...
    @property
    def end_col(self) -> int: ...
    @property
    def range(self) -> str:
        """The range as an A1-style string (e.g., "A1:C3")."""


@final
class MergeSpan:
    @property
    def row_span(self) -> int: ...
    @property
    def col_span(self) -> int: ...


@final
class Chart:
    def __init__(self, chart_type: str, *, title: str | None = None) -> None: ...
    @property
    def chart_type(self) -> str: ...
    @property
    def title(self) -> str | None: ...
    @property
    def series(self) -> list[DataSeries]: ...
    @property
    def category_axis(self) -> Axis | None: ...
    @property
    def value_axis(self) -> Axis | None: ...
    @property
    def legend(self) -> Legend | None: ...
    @property
    def data_labels(self) -> DataLabels | None: ...
    @property
    def view_3d(self) -> View3D | None: ...
    @property
    def data_table(self) -> ChartDataTable | None: ...
    @property
    def display_blanks_as(self) -> str | None: ...
    @property
    def plot_visible_only(self) -> bool | None: ...
    @property
    def layout(self) -> Layout | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...
    @property
    def is_3d(self) -> bool: ...
    @property
    def vary_colors(self) -> bool | None: ...
    @property
    def gap_width(self) -> int | None: ...
    @property
    def overlap(self) -> int | None: ...
    @property
    def first_slice_angle(self) -> int | None: ...
    @property
    def hole_size(self) -> int | None: ...
    @property
    def bubble_scale(self) -> int | None: ...
    @property
    def show_negative_bubbles(self) -> bool | None: ...
    @property
    def auto_title_deleted(self) -> bool | None: ...
    @property
    def rounded_corners(self) -> bool | None: ...
    @property
    def show_dlbls_over_max(self) -> bool | None: ...
    @property
    def wireframe(self) -> bool | None: ...
    @property
    def radar_style(self) -> str | None: ...
    @property
    def type_groups(self) -> list[ChartTypeGroup]: ...
    @property
    def axes(self) -> list[ChartAxis]: ...
    @property
    def drop_lines(self) -> ChartLines | None: ...
    @property
    def high_low_lines(self) -> ChartLines | None: ...
    @property
    def series_lines(self) -> ChartLines | None: ...
    @property
    def up_down_bars(self) -> UpDownBars | None: ...
    @property
    def style(self) -> ChartStyle | None: ...
    @property
    def color_style(self) -> ChartColorStyle | None: ...


@final
class DrawingAnchor:
    """A drawing anchor in its native variant: two-cell, one-cell, or
    absolute. Anchors read from files keep their variant; writers
    flatten only when a target format requires it.
    """
    def __init__(
        self,
        from_row: int,
        from_col: int,
        to_row: int,
        to_col: int,
        *,
        from_row_offset: int = 0,
        from_col_offset: int = 0,
        to_row_offset: int = 0,
        to_col_offset: int = 0,
        edit_as: str = "two_cell",
    ) -> None: ...
    @staticmethod
    def two_cell(
        from_row: int,
        from_col: int,
        to_row: int,
        to_col: int,
        *,
        from_row_offset: int = 0,
        from_col_offset: int = 0,
        to_row_offset: int = 0,
        to_col_offset: int = 0,
        edit_as: str = "two_cell",
    ) -> DrawingAnchor:
        """Anchor spanning two cell markers; `edit_as` records the sizing
        behavior Excel applies when cells move or resize.
        """
    @staticmethod
    def one_cell(
        from_row: int,
        from_col: int,
        *,
        width_emu: int,
        height_emu: int,
        from_row_offset: int = 0,
        from_col_offset: int = 0,
    ) -> DrawingAnchor:
        """Anchor pinned to one cell with a fixed EMU extent."""
    @staticmethod
    def absolute(x_emu: int, y_emu: int, width_emu: int, height_emu: int) -> DrawingAnchor:
        """Anchor at a fixed EMU position and extent, independent of cells."""
    @property
    def anchor_type(self) -> str:
        """"two_cell", "one_cell", or "absolute"."""
    @property
    def from_row(self) -> int | None:
        """From-marker row (two-cell and one-cell anchors)."""
    @property
    def from_col(self) -> int | None:
        """From-marker column (two-cell and one-cell anchors)."""
    @property
    def from_row_offset(self) -> int | None: ...
    @property
    def from_col_offset(self) -> int | None: ...
    @property
    def to_row(self) -> int | None:
        """To-marker row (two-cell anchors only)."""
    @property
    def to_col(self) -> int | None:
        """To-marker column (two-cell anchors only)."""
    @property
    def to_row_offset(self) -> int | None: ...
    @property
    def to_col_offset(self) -> int | None: ...
    @property
    def edit_as(self) -> str | None:
        """"two_cell", "one_cell", or "absolute" when the two-cell anchor
        carries an explicit editing behavior; None otherwise.
        """
    @property
    def width_emu(self) -> int | None:
        """Fixed EMU width (one-cell and absolute anchors)."""
    @property
    def height_emu(self) -> int | None:
        """Fixed EMU height (one-cell and absolute anchors)."""
    @property
    def x_emu(self) -> int | None:
        """Absolute EMU x position (absolute anchors only)."""
    @property
    def y_emu(self) -> int | None:
        """Absolute EMU y position (absolute anchors only)."""


@final
class ChildTransform:
    def __init__(
        self,
        *,
        x_emu: int = 0,
        y_emu: int = 0,
        cx_emu: int = 0,
        cy_emu: int = 0,
        rotation: int = 0,
        flip_h: bool = False,
        flip_v: bool = False,
    ) -> None: ...
    @property
    def x_emu(self) -> int: ...
    @property
    def y_emu(self) -> int: ...
    @property
    def cx_emu(self) -> int: ...
    @property
    def cy_emu(self) -> int: ...
    @property
    def rotation(self) -> int: ...
    @property
    def flip_h(self) -> bool: ...
    @property
    def flip_v(self) -> bool: ...


@final
class GroupTransform:
    def __init__(
        self,
        *,
        x_emu: int = 0,
        y_emu: int = 0,
        cx_emu: int = 0,
        cy_emu: int = 0,
        child_x_emu: int = 0,
        child_y_emu: int = 0,
        child_cx_emu: int = 0,
        child_cy_emu: int = 0,
        rotation: int = 0,
        flip_h: bool = False,
        flip_v: bool = False,
    ) -> None: ...
    @property
    def x_emu(self) -> int: ...
    @property
    def y_emu(self) -> int: ...
    @property
    def cx_emu(self) -> int: ...
    @property
    def cy_emu(self) -> int: ...
    @property
    def child_x_emu(self) -> int: ...
    @property
    def child_y_emu(self) -> int: ...
    @property
    def child_cx_emu(self) -> int: ...
    @property
    def child_cy_emu(self) -> int: ...
    @property
    def rotation(self) -> int: ...
    @property
    def flip_h(self) -> bool: ...
    @property
    def flip_v(self) -> bool: ...


@final
class DrawingMeta:
    def __init__(
        self,
        *,
        name: str | None = None,
        hidden: bool | None = None,
        locked: bool = True,
        printable: bool = True,
        alt_text: str | None = None,
        title: str | None = None,
    ) -> None: ...
    @property
    def name(self) -> str | None: ...
    @property
    def hidden(self) -> bool | None:
        """None means the default for the drawing kind is applied when the
        meta is attached (True for comments, False otherwise).
        """
    @property
    def locked(self) -> bool: ...
    @property
    def printable(self) -> bool: ...
    @property
    def alt_text(self) -> str | None: ...
    @property
    def title(self) -> str | None: ...


@final
class DrawingText:
    def __init__(
        self,
        runs: str | Iterable[RichTextRun],
        *,
        horizontal_alignment: str | None = None,
        vertical_alignment: str | None = None,
    ) -> None: ...
    @property
    def runs(self) -> list[RichTextRun]: ...
    @property
    def horizontal_alignment(self) -> str | None: ...
    @property
    def vertical_alignment(self) -> str | None: ...
    @property
    def plain_text(self) -> str: ...


@final
class ShapeFill:
    @staticmethod
    def none() -> ShapeFill:
        """A fill that paints nothing (no fill)."""
    @staticmethod
    def solid(color: ColorInput) -> ShapeFill:
        """A solid fill of the given Color (or colour dict).
        Raises ValueError if color is neither.
        """
    @property
    def kind(self) -> str: ...
    @property
    def color(self) -> Color | None: ...


@final
class ShapeLine:
    def __init__(
        self,
        *,
        color: ColorInput | None = None,
        width_emu: int | None = None,
        dash_style: str | None = None,
        no_fill: bool = False,
    ) -> None: ...
    @property
    def color(self) -> Color | None: ...
    @property
    def width_emu(self) -> int | None: ...
    @property
    def dash_style(self) -> str | None: ...
    @property
    def no_fill(self) -> bool: ...


@final
class Shape:
    def __init__(
        self,
        geometry: str = "rect",
        *,
        fill: ShapeFill | None = None,
        line: ShapeLine | None = None,
        text: DrawingText | None = None,
        rotation: int = 0,
        flip_h: bool = False,
        flip_v: bool = False,
    ) -> None: ...
    @property
    def geometry(self) -> str: ...
    @property
    def fill(self) -> ShapeFill: ...
    @property
    def line(self) -> ShapeLine: ...
    @property
    def text(self) -> DrawingText | None: ...
    @property
    def rotation(self) -> int: ...
    @property
    def flip_h(self) -> bool: ...
    @property
    def flip_v(self) -> bool: ...


@final
class DrawingComment:
    def __init__(self, row: int, col: int, text: str, *, author: str | None = None) -> None: ...
    @property
    def row(self) -> int: ...
    @property
    def col(self) -> int: ...
    @property
    def author(self) -> str: ...
    @property
    def text(self) -> str:
        """Plain comment text (runs concatenated)."""
    @property
    def rich_text(self) -> DrawingText:
        """Rich comment text runs."""
    @property
    def comment(self) -> Comment: ...


@final
class DrawingGroup:
    def __init__(self, transform: GroupTransform, children: Iterable[Drawing]) -> None: ...
    @property
    def transform(self) -> GroupTransform: ...
    @property
    def children(self) -> list[Drawing]: ...


@final
class RawDrawingRelationship:
    @property
    def id(self) -> str: ...
    @property
    def rel_type(self) -> str: ...
    @property
    def target(self) -> str: ...
    @property
    def external(self) -> bool: ...
    @property
    def has_part(self) -> bool: ...


@final
class RawDrawing:
    @property
    def byte_length(self) -> int: ...
    @property
    def relationships(self) -> list[RawDrawingRelationship]: ...


@final
class Drawing:
    def __init__(
        self,
        payload: EmbeddedImage | Chart | ChartEx | FormControl | DrawingComment | Shape | DrawingGroup,
        *,
        anchor: DrawingAnchor | None = None,
        transform: ChildTransform | None = None,
        meta: DrawingMeta | None = None,
    ) -> None: ...
    @property
    def drawing_path(self) -> list[int]: ...
    @property
    def absolute_rect_emu(self) -> RectEmu | None:
        """Resolved on-sheet placement in EMU: the anchor rectangle for
        top-level drawings, the group-mapped (rotation/flip aware)
        rectangle for group children. ``None`` for drawings
        constructed in Python rather than read from a sheet.
        """
    @property
    def kind(self) -> str: ...
    @property
    def meta(self) -> DrawingMeta: ...
    @property
    def name(self) -> str | None: ...
    @property
    def hidden(self) -> bool:
        """Resolved visibility: unset meta defaults by kind (comments
        hide by default).
        """
    @property
    def locked(self) -> bool: ...
    @property
    def printable(self) -> bool: ...
    @property
    def alt_text(self) -> str | None: ...
    @property
    def title(self) -> str | None: ...
    @property
    def anchor(self) -> DrawingAnchor | None: ...
    @property
    def transform(self) -> ChildTransform | None: ...
    @property
    def image(self) -> EmbeddedImage | None: ...
    @property
    def chart(self) -> Chart | None: ...
    @property
    def chart_ex(self) -> ChartEx | None: ...
    @property
    def form_control(self) -> FormControl | None: ...
    @property
    def control(self) -> FormControl | None: ...
    @property
    def comment(self) -> DrawingComment | None: ...
    @property
    def shape(self) -> Shape | None: ...
    @property
    def group(self) -> DrawingGroup | None: ...
    @property
    def raw(self) -> RawDrawing | None: ...


@final
class FormControlInteractionResult:
    @property
    def controls_changed(self) -> int: ...
    @property
    def linked_cells_changed(self) -> int: ...


@final
class FormControl:
    @staticmethod
    def button(caption: str | DrawingText, *, macro_name: str | None = None) -> FormControl:
        """Create a push button with its caption and the macro it runs."""
    @staticmethod
    def checkbox(
        caption: str | DrawingText,
        *,
        state: str = "unchecked",
        cell_link: str | None = None,
        no_3d: bool = False,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a check box. `state` is "unchecked", "checked" or "mixed"
        (anything else raises ValueError); `cell_link` is the cell it writes.
        """
    @staticmethod
    def option_button(
        caption: str | DrawingText,
        *,
        state: str = "unchecked",
        cell_link: str | None = None,
        no_3d: bool = False,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create an option (radio) button. Radio grouping is derived
        from group-box containment when writing, so there is no
        grouping argument; `first_in_group` is read-side information.
        """
    @staticmethod
    def label(caption: str | DrawingText, *, macro_name: str | None = None) -> FormControl:
        """Create a label showing its caption."""
    @staticmethod
    def group_box(
        caption: str | DrawingText,
        *,
        no_3d: bool = False,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a group box; the option buttons it contains form one group."""
    @staticmethod
    def list_box(
        *,
        input_range: str | None = None,
        cell_link: str | None = None,
        selection: str = "single",
        selected: Sequence[int] | None = None,
        no_3d: bool = False,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a list box. `selected` holds zero-based item indexes,
        sorted ascending; a linked cell still receives Excel's
        one-based value at runtime.
        """
    @staticmethod
    def dropdown(
        *,
        input_range: str | None = None,
        cell_link: str | None = None,
        selected: int | None = None,
        lines: int = 8,
        no_3d: bool = False,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a dropdown (combo box). `selected` is a zero-based item
        index; a linked cell still receives Excel's one-based value at
        runtime.
        """
    @staticmethod
    def scrollbar(
        *,
        value: int,
        min: int,
        max: int,
        increment: int = 1,
        page: int = 1,
        horizontal: bool = False,
        cell_link: str | None = None,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a scroll bar over the range `min`..`max` with its current `value`.
        Raises ValueError if the settings are not consistent.
        """
    @staticmethod
    def spinner(
        *,
        value: int,
        min: int,
        max: int,
        increment: int = 1,
        cell_link: str | None = None,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a spinner over the range `min`..`max` with its current `value`.
        Raises ValueError if the settings are not consistent.
        """
    @staticmethod
    def unknown(
        object_type: str,
        caption: str | DrawingText,
        *,
        legacy_object_type: int | None = None,
        macro_name: str | None = None,
    ) -> FormControl:
        """Create a control of a kind this library does not model, kept by its
        object type name (and legacy XLS object type) for writing back.
        """
    @property
    def kind(self) -> str: ...
    @property
    def macro_name(self) -> str | None: ...
    @property
    def caption(self) -> DrawingText | None: ...
    @property
    def caption_text(self) -> str | None: ...
    @property
    def state(self) -> str | None: ...
    @property
    def cell_link(self) -> str | None: ...
    @property
    def input_range(self) -> str | None: ...
    @property
    def no_3d(self) -> bool | None: ...
    @property
    def first_in_group(self) -> bool | None:
        """Whether this radio heads its group (writers recompute this
        from group-box containment).
        """
    @property
    def selection(self) -> str | None: ...
    @property
    def selected(self) -> list[int] | None:
        """Zero-based selected item indexes (list boxes and dropdowns)."""
    @property
    def lines(self) -> int | None: ...
    @property
    def value(self) -> int | None: ...
    @property
    def min(self) -> int | None: ...
    @property
    def max(self) -> int | None: ...
    @property
    def increment(self) -> int | None: ...
    @property
    def page(self) -> int | None: ...
    @property
    def horizontal(self) -> bool | None: ...
    @property
    def object_type(self) -> str | None: ...
    @property
    def legacy_object_type(self) -> int | None: ...
    @property
    def raw_properties(self) -> list[tuple[str, str]]:
        """Unmodeled XLSX `formControlPr` attributes preserved on any
        control kind; read-only passthrough echoed back on write.
        """
    @property
    def raw_client_data(self) -> list[bytes]:
        """Unmodeled VML `ClientData` fragments preserved on any control
        kind; read-only passthrough echoed back on write.
        """
    @property
    def raw_obj(self) -> bytes | None:
        """Original BIFF OBJ body for XLS passthrough of unknown
        controls; read-only passthrough echoed back on write.
        """


@final
class DataSeries:
    @property
    def name(self) -> str | None: ...
    @property
    def values(self) -> DataReference: ...
    @property
    def categories(self) -> DataReference | None: ...
    @property
    def data_labels(self) -> DataLabels | None: ...
    @property
    def trendline(self) -> Trendline | None: ...
    @property
    def error_bars(self) -> ErrorBars | None: ...
    @property
    def marker(self) -> Marker | None: ...
    @property
    def data_points(self) -> list[DataPoint]: ...
    @property
    def smooth(self) -> bool | None: ...
    @property
    def explosion(self) -> int | None: ...
    @property
    def invert_if_negative(self) -> bool | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class DataReference:
    @property
    def ref_type(self) -> str: ...
    @property
    def formula(self) -> str | None: ...
    @property
    def numbers(self) -> list[float] | None: ...
    @property
    def strings(self) -> list[str] | None: ...


@final
class Axis:
    @property
    def title(self) -> str | None: ...
    @property
    def minimum(self) -> float | None: ...
    @property
    def maximum(self) -> float | None: ...
    @property
    def major_unit(self) -> float | None: ...
    @property
    def minor_unit(self) -> float | None: ...
    @property
    def position(self) -> str | None:
        """`bottom`, `top`, `left` or `right`; unset when the source
        omitted it and the writer will supply the conventional one.
        """
    @property
    def number_format(self) -> ChartNumberFormat | None: ...
    @property
    def major_gridlines(self) -> bool: ...
    @property
    def minor_gridlines(self) -> bool: ...
    @property
    def major_gridlines_shape_properties(self) -> ChartShapeProperties | None: ...
    @property
    def minor_gridlines_shape_properties(self) -> ChartShapeProperties | None: ...
    @property
    def major_tick_mark(self) -> str | None: ...
    @property
    def minor_tick_mark(self) -> str | None: ...
    @property
    def label_position(self) -> str | None: ...
    @property
    def delete(self) -> bool | None: ...
    @property
    def crosses(self) -> str | None: ...
    @property
    def cross_between(self) -> str | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class Legend:
    @property
    def position(self) -> str: ...
    @property
    def overlay(self) -> bool: ...


@final
class ChartNumberFormat:
    @property
    def format_code(self) -> str: ...
    @property
    def source_linked(self) -> bool | None: ...


@final
class ChartShapeProperties:
    @property
    def solid_fill_hex(self) -> str | None: ...
    @property
    def no_fill(self) -> bool: ...
    @property
    def line_width(self) -> int | None: ...
    @property
    def line_color_hex(self) -> str | None: ...
    @property
    def line_no_fill(self) -> bool: ...
    @property
    def line_dash_style(self) -> str | None: ...


@final
class DataLabels:
    @property
    def show_legend_key(self) -> bool | None: ...
    @property
    def show_value(self) -> bool | None: ...
    @property
    def show_category_name(self) -> bool | None: ...
    @property
    def show_series_name(self) -> bool | None: ...
    @property
    def show_percent(self) -> bool | None: ...
    @property
    def show_bubble_size(self) -> bool | None: ...
    @property
    def separator(self) -> str | None: ...
    @property
    def position(self) -> str | None: ...
    @property
    def number_format(self) -> ChartNumberFormat | None: ...
    @property
    def show_leader_lines(self) -> bool | None: ...


@final
class Trendline:
    @property
    def trendline_type(self) -> str: ...
    @property
    def name(self) -> str | None: ...
    @property
    def order(self) -> int | None: ...
    @property
    def period(self) -> int | None: ...
    @property
    def forward(self) -> float | None: ...
    @property
    def backward(self) -> float | None: ...
    @property
    def intercept(self) -> float | None: ...
    @property
    def display_r_squared(self) -> bool | None: ...
    @property
    def display_equation(self) -> bool | None: ...


@final
class ErrorBars:
    @property
    def direction(self) -> str: ...
    @property
    def bar_type(self) -> str: ...
    @property
    def value_type(self) -> str: ...
    @property
    def value(self) -> float | None: ...
    @property
    def no_end_cap(self) -> bool | None: ...


@final
class Marker:
    @property
    def symbol(self) -> str | None: ...
    @property
    def size(self) -> int | None: ...


@final
class DataPoint:
    @property
    def index(self) -> int: ...
    @property
    def marker(self) -> Marker | None: ...
    @property
    def explosion(self) -> int | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class View3D:
    @property
    def rotate_x(self) -> int | None: ...
    @property
    def rotate_y(self) -> int | None: ...
    @property
    def depth_percent(self) -> int | None: ...
    @property
    def height_percent(self) -> int | None: ...
    @property
    def perspective(self) -> int | None: ...
    @property
    def right_angle_axes(self) -> bool | None: ...


@final
class ChartDataTable:
    @property
    def show_horizontal_border(self) -> bool | None: ...
    @property
    def show_vertical_border(self) -> bool | None: ...
    @property
    def show_outline(self) -> bool | None: ...
    @property
    def show_keys(self) -> bool | None: ...


@final
class ManualLayout:
    @property
    def x(self) -> float | None: ...
    @property
    def y(self) -> float | None: ...
    @property
    def width(self) -> float | None: ...
    @property
    def height(self) -> float | None: ...


@final
class Layout:
    @property
    def manual_layout(self) -> ManualLayout | None: ...


@final
class ChartTypeGroup:
    @property
    def chart_type(self) -> str: ...
    @property
    def is_3d(self) -> bool: ...
    @property
    def series(self) -> list[DataSeries]: ...
    @property
    def data_labels(self) -> DataLabels | None: ...
    @property
    def vary_colors(self) -> bool | None: ...
    @property
    def gap_width(self) -> int | None: ...
    @property
    def overlap(self) -> int | None: ...
    @property
    def first_slice_angle(self) -> int | None: ...
    @property
    def hole_size(self) -> int | None: ...
    @property
    def bubble_scale(self) -> int | None: ...
    @property
    def show_negative_bubbles(self) -> bool | None: ...
    @property
    def radar_style(self) -> str | None: ...
    @property
    def wireframe(self) -> bool | None: ...
    @property
    def axis_ids(self) -> list[int]: ...
    @property
    def drop_lines(self) -> ChartLines | None: ...
    @property
    def high_low_lines(self) -> ChartLines | None: ...
    @property
    def series_lines(self) -> ChartLines | None: ...
    @property
    def up_down_bars(self) -> UpDownBars | None: ...


@final
class ChartAxis:
    @property
    def id(self) -> int: ...
    @property
    def cross_id(self) -> int: ...
    @property
    def axis(self) -> Axis: ...


@final
class ChartLines:
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class UpDownBars:
    @property
    def gap_width(self) -> int | None: ...
    @property
    def up_bars(self) -> ChartLines | None: ...
    @property
    def down_bars(self) -> ChartLines | None: ...


@final
class ChartSheet:
    @property
    def name(self) -> str: ...
    @property
    def chart(self) -> Chart: ...
    @property
    def visibility(self) -> str: ...


@final
class SheetSlot:
    @property
    def slot_type(self) -> str: ...
    @property
    def index(self) -> int: ...


@final
class ChartEx:
    def __init__(self, layout: str, *, title: str | None = None, version: str | None = None) -> None: ...
    @property
    def layout(self) -> str: ...
    @property
    def version(self) -> str | None: ...
    @property
    def feature_list(self) -> str | None: ...
    @property
    def fallback_img(self) -> str | None: ...
    @property
    def title(self) -> ChartExTitle | None: ...
    @property
    def data(self) -> list[ChartExData]: ...
    @property
    def plot_area(self) -> ChartExPlotArea: ...
    @property
    def legend(self) -> ChartExLegend | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...
    @property
    def format_overrides(self) -> list[ChartExFormatOverride]: ...
    @property
    def print_settings(self) -> ChartExPrintSettings | None: ...
    @property
    def style(self) -> ChartStyle | None: ...
    @property
    def color_style(self) -> ChartColorStyle | None: ...


@final
class ChartExSeries:
    @property
    def layout(self) -> str: ...
    @property
    def data_id(self) -> int: ...
    @property
    def unique_id(self) -> str | None: ...
    @property
    def hidden(self) -> bool | None: ...
    @property
    def owner_idx(self) -> int | None: ...
    @property
    def format_idx(self) -> int | None: ...
    @property
    def text(self) -> ChartExText | None: ...
    @property
    def data_labels(self) -> ChartExDataLabels | None: ...
    @property
    def data_points(self) -> list[ChartExDataPoint]: ...
    @property
    def layout_properties(self) -> ChartExLayoutPr | None: ...
    @property
    def axis_ids(self) -> list[int]: ...
    @property
    def value_colors(self) -> bool: ...
    @property
    def value_color_positions(self) -> ChartExValueColorPositions | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExData:
    @property
    def id(self) -> int: ...
    @property
    def dimensions(self) -> list[ChartExDimension]: ...


@final
class ChartExDimension:
    @property
    def dim_type(self) -> str: ...
    @property
    def formula(self) -> str | None: ...
    @property
    def nf_formula(self) -> str | None: ...


@final
class ChartExAxis:
    @property
    def id(self) -> int: ...
    @property
    def hidden(self) -> bool | None: ...
    @property
    def scaling(self) -> ChartExScaling: ...
    @property
    def title(self) -> ChartExAxisTitle | None: ...
    @property
    def units(self) -> ChartExAxisUnits | None: ...
    @property
    def major_gridlines(self) -> ChartExGridlines | None: ...
    @property
    def minor_gridlines(self) -> ChartExGridlines | None: ...
    @property
    def major_tick_marks(self) -> str | None: ...
    @property
    def minor_tick_marks(self) -> str | None: ...
    @property
    def tick_labels(self) -> bool: ...
    @property
    def number_format(self) -> ChartNumberFormat | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExGridlines:
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartStyle:
    """A chart style part. `entries` is keyed by the element name the entry
    belongs to; `raw` is set instead when the part could not be modelled
    and is being replayed as read.
    """
    @property
    def id(self) -> int | None: ...
    @property
    def entries(self) -> dict[str, ChartStyleEntry]: ...
    @property
    def marker_symbol(self) -> str | None: ...
    @property
    def marker_size(self) -> int | None: ...
    @property
    def raw(self) -> str | None: ...


@final
class ChartStyleEntry:
    @property
    def line_reference(self) -> ChartStyleReference: ...
    @property
    def line_width_scale(self) -> float | None: ...
    @property
    def fill_reference(self) -> ChartStyleReference: ...
    @property
    def effect_reference(self) -> ChartStyleReference: ...
    @property
    def font_collection(self) -> str:
        """`major`, `minor` or `none`."""
    @property
    def font_color(self) -> str | None: ...
    @property
    def shape_properties(self) -> str | None:
        """DrawingML kept as the XML it was read as."""
    @property
    def default_run_properties(self) -> str | None: ...
    @property
    def body_properties(self) -> str | None: ...
    @property
    def mods(self) -> str | None: ...


@final
class ChartStyleReference:
    @property
    def idx(self) -> int: ...
    @property
    def color(self) -> str | None:
        """The colour override, as the XML it was read as."""


@final
class ChartColorStyle:
    """A chart colour style part. `raw` is set instead when the part could
    not be modelled.
    """
    @property
    def method(self) -> str | None: ...
    @property
    def id(self) -> int | None: ...
    @property
    def colors(self) -> list[str]: ...
    @property
    def variations(self) -> list[str]: ...
    @property
    def raw(self) -> str | None: ...


@final
class ChartExLegend:
    @property
    def position(self) -> str | None: ...
    @property
    def align(self) -> str | None: ...
    @property
    def overlay(self) -> bool | None: ...
    @property
    def offset(self) -> ChartExOffset | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExDataLabels:
    @property
    def position(self) -> str | None: ...
    @property
    def visibility_series_name(self) -> bool | None: ...
    @property
    def visibility_category_name(self) -> bool | None: ...
    @property
    def visibility_value(self) -> bool | None: ...
    @property
    def number_format(self) -> ChartNumberFormat | None: ...
    @property
    def separator(self) -> str | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...
    @property
    def overrides(self) -> list[ChartExDataLabel]: ...
    @property
    def hidden_labels(self) -> list[int]: ...


@final
class ChartExTitle:
    @property
    def text(self) -> str | None: ...
    @property
    def position(self) -> str | None: ...
    @property
    def align(self) -> str | None: ...
    @property
    def overlay(self) -> bool | None: ...
    @property
    def offset(self) -> ChartExOffset | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExLayoutPr:
    @property
    def parent_label_layout(self) -> str | None: ...
    @property
    def region_label_layout(self) -> str | None: ...
    @property
    def visibility(self) -> ChartExSeriesVisibility | None: ...
    @property
    def aggregation(self) -> bool: ...
    @property
    def binning(self) -> ChartExBinning | None: ...
    @property
    def geography(self) -> ChartExGeography | None: ...
    @property
    def statistics(self) -> ChartExStatistics | None: ...
    @property
    def subtotals(self) -> list[int] | None: ...


@final
class ChartExOffset:
    @property
    def top(self) -> float | None: ...
    @property
    def left(self) -> float | None: ...


@final
class ChartExText:
    @property
    def formula(self) -> str | None: ...
    @property
    def value(self) -> str | None: ...


@final
class ChartExColorPosition:
    @property
    def position_type(self) -> str: ...
    @property
    def value(self) -> float | None: ...


@final
class ChartExValueColorPositions:
    @property
    def count(self) -> int | None: ...
    @property
    def min(self) -> ChartExColorPosition | None: ...
    @property
    def mid(self) -> ChartExColorPosition | None: ...
    @property
    def max(self) -> ChartExColorPosition | None: ...


@final
class ChartExScaling:
    @property
    def scaling_type(self) -> str: ...
    @property
    def gap_width(self) -> float | None: ...
    @property
    def min(self) -> float | None: ...
    @property
    def max(self) -> float | None: ...
    @property
    def major_unit(self) -> float | None: ...
    @property
    def minor_unit(self) -> float | None: ...


@final
class ChartExAxisTitle:
    @property
    def text(self) -> str | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExAxisUnits:
    @property
    def unit(self) -> str | None: ...


@final
class ChartExSeriesVisibility:
    @property
    def connector_lines(self) -> bool | None: ...
    @property
    def mean_line(self) -> bool | None: ...
    @property
    def mean_marker(self) -> bool | None: ...
    @property
    def nonoutliers(self) -> bool | None: ...
    @property
    def outliers(self) -> bool | None: ...


@final
class ChartExBinning:
    @property
    def interval_closed(self) -> str | None: ...
    @property
    def underflow(self) -> str | None: ...
    @property
    def overflow(self) -> str | None: ...
    @property
    def bin_size(self) -> float | None: ...
    @property
    def bin_count(self) -> int | None: ...


@final
class ChartExGeography:
    @property
    def projection_type(self) -> str | None: ...
    @property
    def viewed_region_type(self) -> str | None: ...
    @property
    def culture_language(self) -> str | None: ...
    @property
    def culture_region(self) -> str | None: ...
    @property
    def attribution(self) -> str | None: ...


@final
class ChartExStatistics:
    @property
    def quartile_method(self) -> str | None: ...


@final
class ChartExDataPoint:
    @property
    def idx(self) -> int: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExDataLabel:
    @property
    def idx(self) -> int: ...
    @property
    def position(self) -> str | None: ...
    @property
    def visibility_series_name(self) -> bool | None: ...
    @property
    def visibility_category_name(self) -> bool | None: ...
    @property
    def visibility_value(self) -> bool | None: ...
    @property
    def number_format(self) -> ChartNumberFormat | None: ...
    @property
    def separator(self) -> str | None: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExFormatOverride:
    @property
    def idx(self) -> int: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class ChartExHeaderFooter:
    @property
    def align_with_margins(self) -> bool | None: ...
    @property
    def different_odd_even(self) -> bool | None: ...
    @property
    def different_first(self) -> bool | None: ...
    @property
    def odd_header(self) -> str | None: ...
    @property
    def odd_footer(self) -> str | None: ...
    @property
    def even_header(self) -> str | None: ...
    @property
    def even_footer(self) -> str | None: ...
    @property
    def first_header(self) -> str | None: ...
    @property
    def first_footer(self) -> str | None: ...


@final
class ChartExPageMargins:
    @property
    def left(self) -> float | None: ...
    @property
    def right(self) -> float | None: ...
    @property
    def top(self) -> float | None: ...
    @property
    def bottom(self) -> float | None: ...
    @property
    def header(self) -> float | None: ...
    @property
    def footer(self) -> float | None: ...


@final
class ChartExPageSetup:
    @property
    def paper_size(self) -> int | None: ...
    @property
    def first_page_number(self) -> int | None: ...
    @property
    def orientation(self) -> str | None: ...
    @property
    def black_and_white(self) -> bool | None: ...
    @property
    def draft(self) -> bool | None: ...
    @property
    def use_first_page_number(self) -> bool | None: ...
    @property
    def horizontal_dpi(self) -> int | None: ...
    @property
    def vertical_dpi(self) -> int | None: ...
    @property
    def copies(self) -> int | None: ...


@final
class ChartExPrintSettings:
    @property
    def header_footer(self) -> ChartExHeaderFooter | None: ...
    @property
    def page_margins(self) -> ChartExPageMargins | None: ...
    @property
    def page_setup(self) -> ChartExPageSetup | None: ...


@final
class ChartExPlotArea:
    @property
    def plot_surface(self) -> ChartShapeProperties | None: ...
    @property
    def series(self) -> list[ChartExSeries]: ...
    @property
    def axes(self) -> list[ChartExAxis]: ...
    @property
    def shape_properties(self) -> ChartShapeProperties | None: ...


@final
class EmbeddedImage:
    def __init__(
        self,
        data: bytes,
        format: str,
        *,
        media_path: str | None = None,
        svg_data: bytes | None = None,
        svg_media_path: str | None = None,
        width_emu: int = 0,
        height_emu: int = 0,
        rotation: int | None = None,
        flip_h: bool = False,
        flip_v: bool = False,
    ) -> None: ...
    @property
    def format(self) -> str: ...
    @property
    def media_path(self) -> str: ...
    @property
    def svg_media_path(self) -> str | None: ...
    @property
    def width_emu(self) -> int: ...
    @property
    def height_emu(self) -> int: ...
    @property
    def rotation(self) -> int | None: ...
    @property
    def flip_h(self) -> bool: ...
    @property
    def flip_v(self) -> bool: ...
    @property
    def has_svg(self) -> bool: ...
