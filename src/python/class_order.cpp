/*
 * Keeps the class names in one constant array and gives it out as a read-only view. Nothing here
 * creates or looks up a class: the names are plain strings, and their position in the array is the
 * order callers see.
 */
#include "python/class_order.h"

#include <iterator>

namespace tabvell::py {
namespace {

// A name has to match the one its class is defined under, as "CellValue" does in cell_value.cpp.
// Moving an entry changes the order in which classes are added and listed in __all__.
constexpr const char* kClassOrder[] = {
    "Workbook", "Worksheet", "CellValue", "CalculationImage", "CalculationStats", "Color",
    "RectEmu", "FontStyle", "GradientStop", "FillStyle", "BorderEdge", "BorderStyle", "Alignment",
    "NumberFormat", "CellProtection", "Style", "Hyperlink", "Comment", "CommentEntry",
    "FreezePanes", "SplitPanes", "Selection", "SheetProtection", "WorkbookProtection",
    "ProtectedRange", "PageSetup", "PageBreak", "WorkbookSettings", "NamedRange", "Table",
    "TableColumn", "TableStyleInfo", "AutoFilter", "FilterColumn", "DataValidation",
    "ConditionalFormatRule", "RichTextRun", "RunFont", "HyperlinkEntry", "RowCell", "Row",
    "RowIterator", "FormulaCell", "SpillSource", "MergedRegion", "MergeSpan", "Chart",
    "DrawingAnchor", "ChildTransform", "GroupTransform", "DrawingMeta", "DrawingText", "ShapeFill",
    "ShapeLine", "Shape", "DrawingComment", "DrawingGroup", "RawDrawingRelationship", "RawDrawing",
    "Drawing", "FormControlInteractionResult", "FormControl", "DataSeries", "DataReference", "Axis",
    "Legend", "ChartNumberFormat", "ChartShapeProperties", "DataLabels", "Trendline", "ErrorBars",
    "Marker", "DataPoint", "View3D", "ChartDataTable", "ManualLayout", "Layout", "ChartTypeGroup",
    "ChartAxis", "ChartLines", "UpDownBars", "ChartSheet", "SheetSlot", "ChartEx", "ChartExSeries",
    "ChartExData", "ChartExDimension", "ChartExAxis", "ChartExGridlines", "ChartStyle",
    "ChartStyleEntry", "ChartStyleReference", "ChartColorStyle", "ChartExLegend",
    "ChartExDataLabels", "ChartExTitle", "ChartExLayoutPr", "ChartExOffset", "ChartExText",
    "ChartExColorPosition", "ChartExValueColorPositions", "ChartExScaling", "ChartExAxisTitle",
    "ChartExAxisUnits", "ChartExSeriesVisibility", "ChartExBinning", "ChartExGeography",
    "ChartExStatistics", "ChartExDataPoint", "ChartExDataLabel", "ChartExFormatOverride",
    "ChartExHeaderFooter", "ChartExPageMargins", "ChartExPageSetup", "ChartExPrintSettings",
    "ChartExPlotArea", "EmbeddedImage",
};
// Adding or removing a name stops the build until this count is changed too. It checks the number
// only: a misspelt, repeated or swapped name still compiles.
static_assert(std::size(kClassOrder) == 117);

}  // namespace

// The span points into the static array, so it stays valid for the whole process and copies
// nothing.
std::span<const char* const> native_class_order() { return kClassOrder; }

}  // namespace tabvell::py
