/*
 * Answers whether a string is one of the preset geometry names by binary search in a table built
 * at compile time. A lambda fills the array and sorts it, so a lookup takes about eight
 * comparisons among 187 names and allocates nothing. The search must use the same order as the
 * sort; both take the default byte-wise comparison of string_view.
 */
#include "core/drawing/preset_geometry.h"

#include <algorithm>
#include <array>

namespace tabvell::core {
namespace {

// Sorted, for a binary search.
constexpr auto kPresets = [] {
  // The size must equal the number of names. With a larger size the spare elements would be empty
  // views, which sort to the front and would make the empty string a preset; with a smaller one
  // the initializer does not compile. The views point at string literals, so they stay valid for
  // the whole run.
  std::array<std::string_view, 187> names = {
      "accentBorderCallout1", "accentBorderCallout2", "accentBorderCallout3", "accentCallout1",
      "accentCallout2", "accentCallout3", "actionButtonBackPrevious", "actionButtonBeginning",
      "actionButtonBlank", "actionButtonDocument", "actionButtonEnd", "actionButtonForwardNext",
      "actionButtonHelp", "actionButtonHome", "actionButtonInformation", "actionButtonMovie",
      "actionButtonReturn", "actionButtonSound", "arc", "bentArrow", "bentConnector2", "bentConnector3",
      "bentConnector4", "bentConnector5", "bentUpArrow", "bevel", "blockArc", "borderCallout1",
      "borderCallout2", "borderCallout3", "bracePair", "bracketPair", "callout1", "callout2", "callout3",
      "can", "chartPlus", "chartStar", "chartX", "chevron", "chord", "circularArrow", "cloud",
      "cloudCallout", "corner", "cornerTabs", "cube", "curvedConnector2", "curvedConnector3",
      "curvedConnector4", "curvedConnector5", "curvedDownArrow", "curvedLeftArrow", "curvedRightArrow",
      "curvedUpArrow", "decagon", "diagStripe", "diamond", "dodecagon", "donut", "doubleWave",
      "downArrow", "downArrowCallout", "ellipse", "ellipseRibbon", "ellipseRibbon2",
      "flowChartAlternateProcess", "flowChartCollate", "flowChartConnector", "flowChartDecision",
      "flowChartDelay", "flowChartDisplay", "flowChartDocument", "flowChartExtract",
      "flowChartInputOutput", "flowChartInternalStorage", "flowChartMagneticDisk",
      "flowChartMagneticDrum", "flowChartMagneticTape", "flowChartManualInput",
      "flowChartManualOperation", "flowChartMerge", "flowChartMultidocument",
      "flowChartOfflineStorage", "flowChartOffpageConnector", "flowChartOnlineStorage", "flowChartOr",
      "flowChartPredefinedProcess", "flowChartPreparation", "flowChartProcess", "flowChartPunchedCard",
      "flowChartPunchedTape", "flowChartSort", "flowChartSummingJunction", "flowChartTerminator",
      "foldedCorner", "frame", "funnel", "gear6", "gear9", "halfFrame", "heart", "heptagon", "hexagon",
      "homePlate", "horizontalScroll", "irregularSeal1", "irregularSeal2", "leftArrow",
      "leftArrowCallout", "leftBrace", "leftBracket", "leftCircularArrow", "leftRightArrow",
      "leftRightArrowCallout", "leftRightCircularArrow", "leftRightRibbon", "leftRightUpArrow",
      "leftUpArrow", "lightningBolt", "line", "lineInv", "mathDivide", "mathEqual", "mathMinus",
      "mathMultiply", "mathNotEqual", "mathPlus", "moon", "noSmoking", "nonIsoscelesTrapezoid",
      "notchedRightArrow", "octagon", "parallelogram", "pentagon", "pie", "pieWedge", "plaque",
      "plaqueTabs", "plus", "quadArrow", "quadArrowCallout", "rect", "ribbon", "ribbon2", "rightArrow",
      "rightArrowCallout", "rightBrace", "rightBracket", "round1Rect", "round2DiagRect",
      "round2SameRect", "roundRect", "rtTriangle", "smileyFace", "snip1Rect", "snip2DiagRect",
      "snip2SameRect", "snipRoundRect", "squareTabs", "star10", "star12", "star16", "star24", "star32",
      "star4", "star5", "star6", "star7", "star8", "straightConnector1", "stripedRightArrow", "sun",
      "swooshArrow", "teardrop", "trapezoid", "triangle", "upArrow", "upArrowCallout", "upDownArrow",
      "upDownArrowCallout", "uturnArrow", "verticalScroll", "wave", "wedgeEllipseCallout",
      "wedgeRectCallout", "wedgeRoundRectCallout",
  };
  // Sorting here frees the search from the order the names are typed in. Capitals sort before
  // small letters, so "noSmoking" precedes "nonIsoscelesTrapezoid", and digits go by character, so
  // "star10" to "star32" precede "star4".
  std::sort(names.begin(), names.end());
  return names;
}();

}  // namespace

bool is_preset_geometry(std::string_view name) {
  // The whole name must match byte for byte, so "roundRect" is found while "RoundRect" is not.
  return std::binary_search(kPresets.begin(), kPresets.end(), name);
}

}  // namespace tabvell::core
