import os
import subprocess
import sys

import tabvell
from tabvell import _native

DOC_LINES = [
    "tabvell - High-performance Excel file library for Python",
    "",
    "This module provides fast, memory-efficient access to Excel files (.xlsx)",
    "and CSV files, with full formula calculation support.",
    "",
    "Example:",
    "    >>> import tabvell",
    "    >>> wb = tabvell.Workbook()",
    "    >>> sheet = wb.get_sheet(0)",
    '    >>> sheet.set_cell("A1", 10)',
    '    >>> sheet.set_formula("A2", "=A1*2")',
    "    >>> wb.calculate()",
    '    >>> print(sheet.get_calculated_value("A2").as_number())',
    "    20.0",
]

# The fixed order in which the module adds its classes (and lists them in
# __all__). Classes appear as their sources are added to the module.
CLASS_ORDER = """
Workbook Worksheet CellValue CalculationImage CalculationStats Color RectEmu FontStyle
GradientStop FillStyle BorderEdge BorderStyle Alignment NumberFormat CellProtection Style
Hyperlink Comment CommentEntry FreezePanes SplitPanes Selection SheetProtection
WorkbookProtection ProtectedRange PageSetup PageBreak WorkbookSettings NamedRange Table
TableColumn TableStyleInfo AutoFilter FilterColumn DataValidation ConditionalFormatRule
RichTextRun RunFont HyperlinkEntry RowCell Row RowIterator FormulaCell SpillSource
MergedRegion MergeSpan Chart DrawingAnchor ChildTransform GroupTransform DrawingMeta
DrawingText ShapeFill ShapeLine Shape DrawingComment DrawingGroup RawDrawingRelationship
RawDrawing Drawing FormControlInteractionResult FormControl DataSeries DataReference Axis
Legend ChartNumberFormat ChartShapeProperties DataLabels Trendline ErrorBars Marker DataPoint
View3D ChartDataTable ManualLayout Layout ChartTypeGroup ChartAxis ChartLines UpDownBars
ChartSheet SheetSlot ChartEx ChartExSeries ChartExData ChartExDimension ChartExAxis
ChartExGridlines ChartStyle ChartStyleEntry ChartStyleReference ChartColorStyle ChartExLegend
ChartExDataLabels ChartExTitle ChartExLayoutPr ChartExOffset ChartExText ChartExColorPosition
ChartExValueColorPositions ChartExScaling ChartExAxisTitle ChartExAxisUnits
ChartExSeriesVisibility ChartExBinning ChartExGeography ChartExStatistics ChartExDataPoint
ChartExDataLabel ChartExFormatOverride ChartExHeaderFooter ChartExPageMargins
ChartExPageSetup ChartExPrintSettings ChartExPlotArea EmbeddedImage
""".split()


def test_class_order_table_is_complete():
    assert len(CLASS_ORDER) == 117 == len(set(CLASS_ORDER))
    assert CLASS_ORDER[41] == "RowIterator"


def test_module_docstring_is_the_fourteen_lines():
    assert _native.__doc__ == "\n".join(DOC_LINES)
    assert not _native.__doc__.endswith("\n")
    assert tabvell.__doc__ == _native.__doc__


def test_built_as_abi3():
    assert os.path.basename(_native.__file__).startswith("_native.abi3.")


def test_all_lists_the_added_classes_in_the_fixed_order():
    names = list(getattr(_native, "__all__", []))
    assert names == [n for n in CLASS_ORDER if n in names]
    # The module holds its classes and nothing else: no module-level functions.
    public = {n for n in dir(_native) if not n.startswith("__")}
    assert public == set(names)
    for name in names:
        cls = getattr(_native, name)
        assert isinstance(cls, type)
        assert cls.__name__ == name and cls.__module__ == "builtins"
    assert tabvell.__all__ == names
    for name in names:
        assert getattr(tabvell, name) is getattr(_native, name)


def test_second_initialisation_in_one_process_raises_import_error():
    code = (
        "import sys, importlib\n"
        "import tabvell._native\n"
        "del sys.modules['tabvell._native']\n"
        "try:\n"
        "    importlib.import_module('tabvell._native')\n"
        "except ImportError as e:\n"
        "    print('ImportError:', e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ), check=True).stdout
    assert out.startswith("ImportError:") and "only be initialized once" in out
