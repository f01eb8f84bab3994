// What a workbook loaded from XLSX keeps for its next save beyond the model:
// the styles part's lists the core has no place for, the theme part as
// read, and what the package holds that the model does not understand (the
// further anchors of a chartsheet's drawing with the parts they refer to),
// written back unchanged. It lives with the workbook (core::Workbook::
// file_extras), so it is freed with it and survives any edit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bridge/remembered_styles.h"
#include "core/drawing/raw_drawing.h"
#include "core/workbook.h"

namespace tabvell::xlsx {

// What a chartsheet's drawing part holds besides the chart: its further
// anchors, as XML text in document order, and the relationships they refer
// to.
struct KeptChartsheetDrawing {
  std::vector<std::string> anchor_xml;
  std::vector<core::RawDrawingRelationship> raw_relationships;

  friend bool operator==(const KeptChartsheetDrawing&, const KeptChartsheetDrawing&) = default;
};

// The XLSX kind of a workbook's file extras. Shared with copies of the
// workbook: never changed in place once the workbook holds it.
class XlsxFileExtras : public core::FileExtras {
 public:
  std::optional<bridge::RememberedStyles> styles;
  std::optional<std::string> theme_xml;
  // Per chartsheet index (chartsheets are never removed); shorter when the
  // last chartsheets keep nothing.
  std::vector<KeptChartsheetDrawing> chartsheet_drawings;
};

}  // namespace tabvell::xlsx
