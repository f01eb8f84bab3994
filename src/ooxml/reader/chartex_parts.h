// ChartEx charts and chart style parts on load: a chartEx part read into the
// chartEx model with its style parts and the other parts it relates to (kept
// with their bytes), and the style-part loaders that keep a part the parser
// refuses as the bytes read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/drawing/chart_ex.h"
#include "opc/package.h"
#include "opc/package_error.h"

namespace tabvell::ooxml {

core::ChartStyle load_chart_style_part(std::string bytes);
core::ChartColorStyle load_chart_color_style_part(std::string bytes);

// Reads the chartEx part at `path` (zip path). A part that is not a readable
// chartEx chart is logged under `log_target` and gives none, as a broken
// chart part does: its frame is kept as read.
opc::PackageResult<std::optional<core::ChartEx>> load_chartex_part(
    opc::OpcPackage& package, const std::string& path,
    std::string_view log_target = "tabvell_xlsx::reader::drawing");

}  // namespace tabvell::ooxml
