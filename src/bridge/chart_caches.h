// Charts on save: the data each chart reference shows, read from the cells
// as they are when the workbook is saved. Every format stores it beside the
// reference (XLSX and XLSB as the reference's cache, XLS as the chart's
// series data) for the programs that draw a chart from that data rather
// than from the cells; a save after the cells changed must not carry the
// numbers the file was read with. Data a reference cannot be read from here
// (another workbook's cells, a sheet or name the workbook lacks, #REF!) is
// kept as read.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/drawing/chart.h"
#include "core/workbook.h"

namespace tabvell::bridge {

// The most points a reference's data is read for, and the most the
// references of one save read together; a reference past either keeps the
// data it was read with.
inline constexpr std::size_t kMaxChartDataPoints = std::size_t{1} << 21;
inline constexpr std::size_t kMaxSaveChartDataPoints = std::size_t{1} << 25;

// The data a reference formula ("Data!$B$2:$B$7", "(S!$A$1,S!$C$1)", a
// defined name) shows, read from the cells as a formula on the worksheet
// `sheet` reads the reference: each cell a point, in the order of the
// reference's areas and, within an area, row by row; blank cells are gaps,
// but an area of more than a few thousand cells is counted only as far as
// the last row and column its sheet uses.
// Numbers carry their cells' number formats and the errors they show;
// texts are the cells' values as shown. Categories are numbers when
// `numbers_preferred` and every cell that holds something holds a number.
// None when the formula is no reference to cells of this workbook, or
// covers more than kMaxChartDataPoints points.
std::optional<core::DataReference> chart_reference_data(const core::Workbook& workbook, std::size_t sheet,
                                                        std::string_view formula, core::ChartDataRole role,
                                                        bool numbers_preferred = true);

// Reads again, from the cells, the data beside every reference of the
// chart (its series' names, categories and values, its title) that leads
// to cells of this workbook; the rest stays as held. Whether anything
// changed.
bool refresh_chart_data(const core::Workbook& workbook, std::size_t sheet, core::Chart& chart);

// The charts of a save, each with the data of its references as the cells
// hold it: one reading for every format the workbook is saved in.
class ChartCaches {
 public:
  ChartCaches() = default;
  // Every chart of the worksheets' drawings (at any depth of their groups)
  // and of the chartsheets. The workbook must outlive the caches and stay
  // unchanged.
  explicit ChartCaches(const core::Workbook& workbook);

  // The chart to write for `chart`: a copy holding the data of the cells
  // where that differs from the data the chart holds, else `chart` itself.
  const core::Chart& for_save(const core::Chart& chart) const;
  // Whether `for_save` gives a copy: the chart's data is not the cells'.
  bool changed(const core::Chart& chart) const;
  // The data of a reference of `chart` (chart_reference_data from the
  // worksheet its references without a sheet read); none for a chart of
  // another workbook or a reference that leads to no cells here.
  std::optional<core::DataReference> reference_data(const core::Chart& chart, std::string_view formula,
                                                    core::ChartDataRole role, bool numbers_preferred) const;

 private:
  struct Entry {
    std::size_t sheet = 0;
    std::unique_ptr<const core::Chart> refreshed;
  };
  // The data of a reference within what is left of the save's points.
  std::optional<core::DataReference> budgeted(std::optional<core::DataReference> data) const;

  const core::Workbook* workbook_ = nullptr;
  std::unordered_map<const core::Chart*, Entry> charts_;
  // Points the save may still read; the writers of parts may ask from
  // several threads.
  mutable std::shared_ptr<std::atomic<std::size_t>> budget_ =
      std::make_shared<std::atomic<std::size_t>>(kMaxSaveChartDataPoints);
};

}  // namespace tabvell::bridge
