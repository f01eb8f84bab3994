// A chart of the chart model as the BIFF8 chart substream that follows an
// embedded chart's OBJ record: BOF of the chart kind, the chart's size, its
// series (names, categories and values as 3-D references or literal data),
// one chart group per chart-type element with its axes on the primary or
// secondary axis group, the legend, the titles, and the literal data, then
// EOF. What BIFF8 has no form for (chartEx charts, a chart-type element of
// a kind BIFF8 does not draw, a third axis group) is left out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/drawing/chart.h"
#include "core/page_setup.h"
#include "core/workbook.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

struct Biff8FormulaMaps;
class XlsPalette;
struct XlsWriteContext;

// Whether a chart has a BIFF8 form: at least one chart-type element of a
// kind BIFF8 draws.
bool chart_has_xls_form(const core::Chart& chart);

// What a chart lost on the way, for the writer's warning.
struct ChartWriteLosses {
  std::size_t texts_cut = 0;          // titles and names past 255 characters
  std::size_t references_lost = 0;    // references that have no BIFF8 tokens
  std::size_t groups_left_out = 0;    // chart-type elements BIFF8 cannot hold
  std::size_t bars_left_out = 0;      // up and down bars of stock charts of three series
  std::size_t series_left_out = 0;    // series past the 255 of a chart
};

struct ChartSubstreamInput {
  const core::Chart& chart;
  double width_points = 0, height_points = 0;
  // The sheet that references without a sheet of their own point into.
  std::string_view host_sheet;
  const Biff8FormulaMaps& maps;
  // The workbook's palette, every colour of the chart noted in it.
  const XlsPalette& palette;
  // A chart sheet's substream ends with its window; `selected` when it is
  // the active tab.
  bool chart_sheet = false;
  bool selected = false;
  // A chart sheet's own page setup; none: a landscape page the printer's
  // settings fill.
  const core::PageSetup* page_setup = nullptr;
  // A chart sheet's window zoom in percent; none: the whole chart.
  std::optional<std::uint16_t> zoom{};
  // Whether a chart sheet's chart is sized to its window; none: it is not.
  std::optional<bool> zoom_to_fit{};
  // The name the VBA project knows a chart sheet by; none: no name.
  const std::string* code_name = nullptr;
};

// Appends BOF ... EOF. Fails only when the chart has no BIFF8 form.
Result<void, XlsError> write_chart_substream(Bytes& out, const ChartSubstreamInput& in, ChartWriteLosses& losses);

// The colours a chart's series and points are filled and outlined with,
// for the palette.
void note_chart_colours(const core::Chart& chart, const std::function<void(const core::Color&)>& note);

// Says once per sheet what its charts could not keep.
void warn_about_chart_losses(std::string_view sheet, const ChartWriteLosses& losses);

// The chart of a chartsheet when it has a BIFF8 form, else null.
const core::Chart* xls_chartsheet_chart(const core::Workbook& workbook, std::size_t chartsheet);

// A chartsheet's substream: its chart, sized as a page, and its window;
// references without a sheet point into the first worksheet.
Result<void, XlsError> write_chart_sheet(const XlsWriteContext& ctx, std::size_t chartsheet, Bytes& out);

}  // namespace tabvell::xls
