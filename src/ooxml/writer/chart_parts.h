// Charts on save: the chart parts with their style parts and the parts they
// kept from the file read, and the chartsheets (chartsheet part, its drawing
// with the chart frame and the anchors kept from the file read).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/chart_caches.h"
#include "core/drawing/chart.h"
#include "drawingml/chart/chart_writer.h"
#include "core/workbook.h"
#include "ooxml/writer/drawing_parts.h"
#include "ooxml/writer/package_plan.h"

namespace tabvell::ooxml {

// Paths of the parts planned so far ("xl/charts/chart1.xml"), compared
// without regard to ASCII case; parts kept from the file read take a free
// name when theirs is taken.
class PlannedPaths {
 public:
  // False when the path was planned already.
  bool insert(const std::string& path);
  bool contains(const std::string& path) const;
  // A kept part wanted at `wanted`: the path it was planned under when a
  // part with the same bytes was wanted there before (two charts sharing a
  // part read from the file, or many relationships naming one part).
  std::optional<std::string> kept_path(const std::string& wanted, const core::SharedBytes& bytes) const;
  void note_kept(const std::string& wanted, const std::string& path, const core::SharedBytes& bytes);

 private:
  std::set<std::string> folded_;
  // By lower-cased path wanted (and planned): the path planned, the bytes.
  std::map<std::string, std::pair<std::string, core::SharedBytes>> kept_;
};

// Marks the names of chart part `number` and its style parts as taken.
void reserve_chart_paths(PlannedPaths& paths, std::uint32_t number);
// The first number from `from` whose chart part and style parts are all free
// (parts kept from the file read may hold some numbers).
std::uint32_t free_chart_number(const PlannedPaths& paths, std::uint32_t from);

// The bytes of a chart's part: the chart as `caches` has it for the save
// (its references' data as the cells hold it), kept as read where it was
// read and has not changed, else written from the model.
std::string chart_part_for_save(const core::Chart& chart, const bridge::ChartCaches* caches,
                                const drawingml::ChartFormulaText* formulas);

// Plans the chart part "xl/charts/chart{number}.xml" with its style parts
// and kept parts. The chart must outlive the writing.
void plan_chart_part(PackagePlan& package, PlannedPaths& paths, const core::Chart& chart, std::uint32_t number);

// Plans the chartEx part "xl/charts/chartEx{n}.xml" with the parts kept with
// it and its style parts (the defaults when the chart has none of its own).
// The chart must outlive the writing.
void plan_chartex_part(PackagePlan& package, const ChartExPart& part);

// Plans every chartsheet's parts, each chartsheet's drawing under its number
// of `drawing_numbers` (numbered after the worksheets' drawings), each
// chartsheet part as `writing` makes it; chart numbers continue from
// `next_chart_number`.
void plan_chartsheets(PackagePlan& package, PlannedPaths& paths, const core::Workbook& workbook,
                      const std::vector<std::uint64_t>& drawing_numbers, std::uint32_t next_chart_number,
                      const ChartsheetWriting& writing);

// The printer settings part kept with chartsheet `index` that a save as
// .xlsx writes again, related by chartsheet_printer_settings_id(): the one
// its page setup named, while the sheet has a page setup; null for none.
const core::RawDrawingRelationship* kept_chartsheet_printer_settings(const core::Workbook& workbook,
                                                                     std::size_t index);
std::string chartsheet_printer_settings_id();

// The drawing of a chartsheet: the chart over the whole sheet (when
// `chart_rel_id` is not empty), then the anchors kept from the file read.
std::string chartsheet_drawing_xml(const std::string& chart_rel_id, const std::vector<std::string>& anchors);

// "rId" + the smallest number no relationship id and no quoted "rIdN" value
// of the kept anchors uses.
std::string free_relationship_id(const std::vector<core::RawDrawingRelationship>& relationships,
                                 const std::vector<std::string>& anchors);

}  // namespace tabvell::ooxml
