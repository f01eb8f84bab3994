// Charts of an XLS file: the records of a chart substream (a chart sheet's
// own, or the one that follows an embedded chart's OBJ record) into the
// chart model the XLSX chart parts fill. The substream's BEGIN and END
// records nest its blocks; what a record means depends on the block it
// stands in. Nothing here fails: what cannot be read is left out, and what
// the model does not hold is logged once per kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/drawing/chart.h"
#include "core/page_setup.h"
#include "core/workbook.h"
#include "formula/syntax/render.h"
#include "xls/biff/biff_bytes.h"
#include "xls/reader/sheet_reader.h"

namespace tabvell::xls {

class ChartSubstreamReader {
 public:
  ChartSubstreamReader(const formula::FormulaRenderContext& render, UnreadKinds& unread);
  ~ChartSubstreamReader();
  ChartSubstreamReader(ChartSubstreamReader&&) noexcept;
  ChartSubstreamReader& operator=(ChartSubstreamReader&&) noexcept;

  // One record of the substream, between its BOF and its EOF.
  void record(std::uint16_t type, ByteView body);
  // The chart the records describe.
  core::Chart finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The chart of the chart sheet whose substream begins (with its BOF) at the
// offset, and into the sheet how it prints and its window's zoom when its
// records say; none when no chart substream begins there.
std::optional<core::Chart> read_chart_sheet_substream(ByteView stream, std::size_t offset,
                                                      const formula::FormulaRenderContext& render,
                                                      UnreadKinds& unread, core::ChartSheet& sheet);

}  // namespace tabvell::xls
