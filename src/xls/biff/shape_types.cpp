/*
 * Maps the shape type numbers of OfficeArt drawings to DrawingML preset names and back, with a
 * second pair of lookups for the text warps of WordArt. One constant table serves all four. Going
 * from number to name is a binary search, so the rows must stay in ascending order, which is
 * checked at compile time. Going from name to number is a scan from the top, in which flags on the
 * rows decide which of several types sharing a preset is the one written. The names returned are
 * views of string literals and stay valid for the whole run.
 */
#include "xls/biff/shape_types.h"

#include <algorithm>
#include <array>

namespace tabvell::xls {

namespace {

// One row of the table. The members with defaults let an ordinary shape be given by number and
// preset alone. An empty text_warp marks a row that is not WordArt, and the warp lookups depend on
// that. A row whose preset already belongs to another type needs read_only, or the scan in
// officeart_shape_type could pick the wrong number.
struct ShapeType {
  std::uint16_t type;
  std::string_view preset;
  // Read as the preset, but the preset is written as its own type: older
  // shapes that newer programs draw as another one.
  bool read_only = false;
  // WordArt: the warp its text follows, over a rectangle.
  std::string_view text_warp = {};
};

// WordArt: a rectangle whose text follows the warp. The text-effect types
// and DrawingML's warp presets are the same forty in the same order.
constexpr ShapeType word_art(std::uint16_t type, std::string_view warp) { return {type, "rect", true, warp}; }

// By shape type.
constexpr ShapeType kShapeTypes[] = {
    {1, "rect"},
    {2, "roundRect"},
    {3, "ellipse"},
    {4, "diamond"},
    {5, "triangle"},
    {6, "rtTriangle"},
    {7, "parallelogram"},
    {8, "trapezoid"},
    {9, "hexagon"},
    {10, "octagon"},
    {11, "plus"},
    {12, "star5"},
    {13, "rightArrow"},
    {14, "rightArrow", true},  // the thick arrow
    {15, "homePlate"},
    {16, "cube"},
    {17, "wedgeRoundRectCallout", true},  // the balloon
    {18, "star16", true},                 // the seal
    {19, "arc"},
    {20, "line"},
    {21, "plaque"},
    {22, "can"},
    {23, "donut"},
    // The text shapes of the oldest WordArt: rectangles holding their text.
    {24, "rect", true},
    {25, "rect", true},
    {26, "rect", true},
    {27, "rect", true},
    {28, "rect", true},
    {29, "rect", true},
    {30, "rect", true},
    {31, "rect", true},
    {32, "straightConnector1"},
    {33, "bentConnector2"},
    {34, "bentConnector3"},
    {35, "bentConnector4"},
    {36, "bentConnector5"},
    {37, "curvedConnector2"},
    {38, "curvedConnector3"},
    {39, "curvedConnector4"},
    {40, "curvedConnector5"},
    {41, "callout1"},
    {42, "callout2"},
    {43, "callout3"},
    {44, "accentCallout1"},
    {45, "accentCallout2"},
    {46, "accentCallout3"},
    {47, "borderCallout1"},
    {48, "borderCallout2"},
    {49, "borderCallout3"},
    {50, "accentBorderCallout1"},
    {51, "accentBorderCallout2"},
    {52, "accentBorderCallout3"},
    {53, "ribbon"},
    {54, "ribbon2"},
    {55, "chevron"},
    {56, "pentagon"},
    {57, "noSmoking"},
    {58, "star8"},
    {59, "star16"},
    {60, "star32"},
    {61, "wedgeRectCallout"},
    {62, "wedgeRoundRectCallout"},
    {63, "wedgeEllipseCallout"},
    {64, "wave"},
    {65, "foldedCorner"},
    {66, "leftArrow"},
    {67, "downArrow"},
    {68, "upArrow"},
    {69, "leftRightArrow"},
    {70, "upDownArrow"},
    {71, "irregularSeal1"},
    {72, "irregularSeal2"},
    {73, "lightningBolt"},
    {74, "heart"},
    {76, "quadArrow"},
    {77, "leftArrowCallout"},
    {78, "rightArrowCallout"},
    {79, "upArrowCallout"},
    {80, "downArrowCallout"},
    {81, "leftRightArrowCallout"},
    {82, "upDownArrowCallout"},
    {83, "quadArrowCallout"},
    {84, "bevel"},
    {85, "leftBracket"},
    {86, "rightBracket"},
    {87, "leftBrace"},
    {88, "rightBrace"},
    {89, "leftUpArrow"},
    {90, "bentUpArrow"},
    {91, "bentArrow"},
    {92, "star24"},
    {93, "stripedRightArrow"},
    {94, "notchedRightArrow"},
    {95, "blockArc"},
    {96, "smileyFace"},
    {97, "verticalScroll"},
    {98, "horizontalScroll"},
    {99, "circularArrow"},
    {100, "circularArrow", true},  // the notched one
    {101, "uturnArrow"},
    {102, "curvedRightArrow"},
    {103, "curvedLeftArrow"},
    {104, "curvedUpArrow"},
    {105, "curvedDownArrow"},
    {106, "cloudCallout"},
    {107, "ellipseRibbon"},
    {108, "ellipseRibbon2"},
    {109, "flowChartProcess"},
    {110, "flowChartDecision"},
    {111, "flowChartInputOutput"},
    {112, "flowChartPredefinedProcess"},
    {113, "flowChartInternalStorage"},
    {114, "flowChartDocument"},
    {115, "flowChartMultidocument"},
    {116, "flowChartTerminator"},
    {117, "flowChartPreparation"},
    {118, "flowChartManualInput"},
    {119, "flowChartManualOperation"},
    {120, "flowChartConnector"},
    {121, "flowChartPunchedCard"},
    {122, "flowChartPunchedTape"},
    {123, "flowChartSummingJunction"},
    {124, "flowChartOr"},
    {125, "flowChartCollate"},
    {126, "flowChartSort"},
    {127, "flowChartExtract"},
    {128, "flowChartMerge"},
    {129, "flowChartOfflineStorage"},
    {130, "flowChartOnlineStorage"},
    {131, "flowChartMagneticTape"},
    {132, "flowChartMagneticDisk"},
    {133, "flowChartMagneticDrum"},
    {134, "flowChartDisplay"},
    {135, "flowChartDelay"},
    word_art(136, "textPlain"),
    word_art(137, "textStop"),
    word_art(138, "textTriangle"),
    word_art(139, "textTriangleInverted"),
    word_art(140, "textChevron"),
    word_art(141, "textChevronInverted"),
    word_art(142, "textRingInside"),
    word_art(143, "textRingOutside"),
    word_art(144, "textArchUp"),
    word_art(145, "textArchDown"),
    word_art(146, "textCircle"),
    word_art(147, "textButton"),
    word_art(148, "textArchUpPour"),
    word_art(149, "textArchDownPour"),
    word_art(150, "textCirclePour"),
    word_art(151, "textButtonPour"),
    word_art(152, "textCurveUp"),
    word_art(153, "textCurveDown"),
    word_art(154, "textCascadeUp"),
    word_art(155, "textCascadeDown"),
    word_art(156, "textWave1"),
    word_art(157, "textWave2"),
    word_art(158, "textDoubleWave1"),
    word_art(159, "textWave4"),
    word_art(160, "textInflate"),
    word_art(161, "textDeflate"),
    word_art(162, "textInflateBottom"),
    word_art(163, "textDeflateBottom"),
    word_art(164, "textInflateTop"),
    word_art(165, "textDeflateTop"),
    word_art(166, "textDeflateInflate"),
    word_art(167, "textDeflateInflateDeflate"),
    word_art(168, "textFadeRight"),
    word_art(169, "textFadeLeft"),
    word_art(170, "textFadeUp"),
    word_art(171, "textFadeDown"),
    word_art(172, "textSlantUp"),
    word_art(173, "textSlantDown"),
    word_art(174, "textCanUp"),
    word_art(175, "textCanDown"),
    {176, "flowChartAlternateProcess"},
    {177, "flowChartOffpageConnector"},
    // Callouts whose leader turns at a right angle: the one-segment ones.
    {178, "callout1", true},
    {179, "accentCallout1", true},
    {180, "borderCallout1", true},
    {181, "accentBorderCallout1", true},
    {182, "leftRightUpArrow"},
    {183, "sun"},
    {184, "moon"},
    {185, "bracketPair"},
    {186, "bracePair"},
    {187, "star4"},
    {188, "doubleWave"},
    {189, "actionButtonBlank"},
    {190, "actionButtonHome"},
    {191, "actionButtonHelp"},
    {192, "actionButtonInformation"},
    {193, "actionButtonForwardNext"},
    {194, "actionButtonBackPrevious"},
    {195, "actionButtonEnd"},
    {196, "actionButtonBeginning"},
    {197, "actionButtonReturn"},
    {198, "actionButtonDocument"},
    {199, "actionButtonSound"},
    {200, "actionButtonMovie"},
    {kShapeTypeTextBox, "rect", true},  // a rectangle that holds text
};

// Runs at compile time for the assertion below. Two equal numbers fail as well as two in the wrong
// order, since a repeated type would leave one of its rows out of reach of the search.
constexpr bool sorted_by_type() {
  for (std::size_t i = 1; i < std::size(kShapeTypes); ++i) {
    if (kShapeTypes[i - 1].type >= kShapeTypes[i].type) return false;
  }
  return true;
}
// A row added out of place stops the build here; otherwise the binary search in entry_of could
// miss types that are in the table.
static_assert(sorted_by_type());

// The row of a shape type, or null when the table has none; the two lookups by number both go
// through it. The pointer is into the constant table, so nobody has to free it.
const ShapeType* entry_of(std::uint16_t shape_type) {
  const auto* end = std::end(kShapeTypes);
  const auto* it = std::lower_bound(std::begin(kShapeTypes), end, shape_type,
                                    [](const ShapeType& e, std::uint16_t t) { return e.type < t; });
  // The search gives the first row not below the type, which need not be a match. Type 75 has no
  // row: the search stops at 76, the numbers differ and the result is null. A type above the last
  // row gives the end, which must be tested before the row is read.
  return it == end || it->type != shape_type ? nullptr : it;
}

}  // namespace

// Read-only rows count here, so several types can give one preset: 13 and 14 both give
// "rightArrow". Writing that preset back gives 13, so the trip from number to name and back does
// not always keep the number. A WordArt type gives "rect", and its warp has to be asked for
// separately with officeart_text_warp.
std::optional<std::string_view> officeart_shape_preset(std::uint16_t shape_type) {
  const ShapeType* e = entry_of(shape_type);
  if (!e) return std::nullopt;
  return e->preset;
}

std::optional<std::string_view> officeart_text_warp(std::uint16_t shape_type) {
  const ShapeType* e = entry_of(shape_type);
  // Two cases give none: a type the table does not hold, and a known shape that is not WordArt,
  // such as type 1. Type 144 passes both tests and gives "textArchUp".
  if (!e || e->text_warp.empty()) return std::nullopt;
  return e->text_warp;
}

// The way back from a warp to its WordArt type, the only lookup that gives those numbers, as
// officeart_shape_type passes over their rows. "textArchUp" gives 144. Code that writes a warped
// text has to ask here, because its preset "rect" alone leads to type 1. The names are not in
// alphabetical order, so the rows are scanned one by one.
std::optional<std::uint16_t> officeart_text_warp_type(std::string_view warp) {
  for (const ShapeType& e : kShapeTypes) {
    // Without the first test an empty warp would equal the empty text_warp of the first row and
    // come back as type 1, a plain rectangle.
    if (!e.text_warp.empty() && e.text_warp == warp) return e.type;
  }
  return std::nullopt;
}

// The type under which a preset is written, or none for a name that no writable row holds. The
// comparison is exact, including upper and lower case.
std::optional<std::uint16_t> officeart_shape_type(std::string_view preset) {
  for (const ShapeType& e : kShapeTypes) {
    // Skipping read-only rows matters where the older type comes first in the table: "star16"
    // would otherwise give 18 and not 59, and "wedgeRoundRectCallout" 17 and not 62. Among the
    // rows left each preset occurs once, so the first match is the only one.
    if (!e.read_only && e.preset == preset) return e.type;
  }
  return std::nullopt;
}

}  // namespace tabvell::xls
