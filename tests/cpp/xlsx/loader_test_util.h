// Helpers for the loader's tests: a package builder over the raw zip writer
// of the package tests (content types filled in from the parts added), a
// text form of a whole loaded workbook for comparisons, and a log capture
// that keeps levels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "../opc/opc_test_util.h"
#include "style_text.h"
#include "xlsx/reader/loader.h"

namespace tabvell::xlsx::test {

// Lets a test state its input and its expected result as strings. A PackageBuilder gathers parts
// in call order, noting a content type override for the typed ones, and zip() joins them with the
// content types part in front. After a load, describe_workbook flattens the workbook into lines,
// with value_text rendering the cell values, so that two workbooks can be compared as text. A
// LevelLog must be alive while the code under test runs, because it installs its log sink when it
// is made and clears it when it ends.
inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNsAttr = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kChartsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
inline constexpr std::string_view kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kThemeType = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view kTableType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr std::string_view kCommentsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr std::string_view kDialogsheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml";

// A package assembled part by part; every part gets an override content type
// unless it is a relationships part.
class PackageBuilder {
 public:
  // The path has no leading slash; the override adds it, so "xl/workbook.xml" is declared as
  // "/xl/workbook.xml". The override is built before the path is moved into the entry. Adding a
  // path twice stores two entries and two overrides.
  PackageBuilder& part(std::string path, std::string_view type, std::string bytes) {
    overrides_ += opc::test::ct_override("/" + path, type);
    entries_.emplace_back(std::move(path), std::move(bytes));
    return *this;
  }
  // Adds no override, so the content type comes from the defaults that entries() writes for the
  // extensions rels and xml. A part with another extension needs part() to get a type.
  PackageBuilder& raw(std::string path, std::string bytes) {
    entries_.emplace_back(std::move(path), std::move(bytes));
    return *this;
  }
  // "xl/workbook.xml" with this body inside a main-namespace root, and the
  // package relationship to it.
  PackageBuilder& workbook(const std::string& body) {
    // Each call adds the root relationships and the workbook part again, so call it once per
    // package.
    raw("_rels/.rels", opc::test::rels(opc::test::rel("rId1", "officeDocument", "xl/workbook.xml")));
    return part("xl/workbook.xml", opc::test::kWorkbookType,
                std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNsAttr + "\">" + body +
                    "</workbook>");
  }
  // The body holds relationship elements, not a whole part; rels() wraps them. Their ids must
  // match the r:id values used in the workbook body.
  PackageBuilder& workbook_rels(const std::string& body) {
    return raw("xl/_rels/workbook.xml.rels", opc::test::rels(body));
  }
  // Adds the sheet part alone. For the workbook to lead to it, the test also has to give a sheet
  // element in workbook() and a relationship in workbook_rels().
  PackageBuilder& worksheet(std::string path, const std::string& body) {
    return part(std::move(path), opc::test::kWorksheetType,
                std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNsAttr + "\">" + body +
                    "</worksheet>");
  }
  // The entries, content types first, as zip() stores them.
  opc::test::Entries entries() const {
    // Built afresh from the overrides gathered so far, so entries() and zip() can be called
    // repeatedly, with more parts added in between.
    opc::test::Entries all = {
        {"[Content_Types].xml",
         opc::test::content_types(
             opc::test::ct_default("rels", "application/vnd.openxmlformats-package.relationships+xml") +
             opc::test::ct_default("xml", "application/xml") + overrides_)}};
    all.insert(all.end(), entries_.begin(), entries_.end());
    return all;
  }
  std::string zip() const { return opc::test::raw_zip(entries()); }

 private:
  opc::test::Entries entries_;
  std::string overrides_;
};

// Records of every level while it lives, as "LEVEL message".
class LevelLog {
 public:
  // Records below min are not asked for; with the default, that is what ranks under kInfo.
  explicit LevelLog(LogLevel min = LogLevel::kInfo) : sink_(std::make_shared<MemoryLogSink>()) {
    set_log_sink(sink_, min);
  }
  // Clears the sink rather than putting an earlier one back, so two captures must not overlap.
  ~LevelLog() { clear_log_sink(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : sink_->records()) out.push_back(std::string(log_level_name(r.level)) + " " + r.message);
    return out;
  }

 private:
  std::shared_ptr<MemoryLogSink> sink_;
};

// The prefix keeps kinds apart that would otherwise print alike: the number 1 gives "n:1", the
// text "1" gives "s:1" and true gives "b:1".
inline std::string value_text(const core::CellValue& v) {
  switch (v.kind()) {
    case core::CellValueKind::Empty: return "empty";
    case core::CellValueKind::Boolean: return v.as_boolean() ? "b:1" : "b:0";
    case core::CellValueKind::Number: {
      char buf[40];
      // Seventeen significant digits tell any two different doubles apart; 0.1 prints as
      // 0.10000000000000001. The longest result, with sign, point and a three-digit exponent, is
      // 26 characters, well within the buffer.
      std::snprintf(buf, sizeof buf, "n:%.17g", v.as_number());
      return buf;
    }
    case core::CellValueKind::Text: return "s:" + std::string(v.text_view());
    case core::CellValueKind::Error: return "e:" + std::string(core::cell_error_display(v.as_error()));
    case core::CellValueKind::SpillTarget: {
      // Names the cell the spill comes from, not the value shown there.
      const auto s = v.as_spill_target();
      return "spill:" + std::to_string(s.source_row) + "," + std::to_string(s.source_col);
    }
    case core::CellValueKind::RichText: {
      std::string out = "r:";
      // Run fonts are left out, so two rich texts that differ in formatting alone read the same.
      // Runs "a" and "b" give "r:a|b|".
      for (const auto& run : v.rich_runs()) out += run.text + "|";
      return out;
    }
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind added
  // later.
  return "?";
}

// The workbook in text, one fact per line: what a load sets, and for each
// worksheet its cells (with styles and formulas), tables, merges and print
// settings.
inline std::string describe_workbook(const core::Workbook& wb) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  line("date1904 " + std::to_string(wb.settings.date_1904) + " protected " + std::to_string(wb.settings.is_protected));
  if (const auto p = wb.effective_workbook_protection()) {
    // The two flags stand side by side and the hash is in decimal: a structure lock without a
    // password reads "protection 10 -", and the hash 0xCC1A would print as 52250.
    line("protection " + std::to_string(p->structure) + std::to_string(p->windows) + " " +
         (p->password_hash ? std::to_string(*p->password_hash) : "-"));
  }
  if (wb.theme_palette) {
    std::string t = "theme";
    for (const auto& c : *wb.theme_palette) t += " " + hex2(c.r) + hex2(c.g) + hex2(c.b);
    line(t);
  }
  // The index counts within the list of the slot's own kind, so "ws 0" and "cs 0" can both appear.
  for (const auto& slot : wb.sheet_order()) {
    line("slot " + std::string(slot.slot_type == core::SheetKind::Worksheet ? "ws " : "cs ") +
         std::to_string(slot.index));
  }
  wb.named_ranges().for_each([&](const core::NamedRange& n) {
    line("name " + n.name + " @" + (n.sheet_index ? std::to_string(*n.sheet_index) : "wb") + " = " + n.refers_to +
         (n.hidden ? " hidden" : "") + (n.comment ? " #" + *n.comment : ""));
  });
  for (const auto& cs : wb.chartsheets()) {
    line("chartsheet " + cs.name + " " + std::string(core::enum_name(cs.visibility)));
  }
  for (const core::Worksheet& ws : wb.worksheets()) {
    line("worksheet " + ws.name + " " + std::string(core::enum_name(ws.visibility)));
    // Sorted positions keep the text independent of how the sheet stores its cells. Rows and
    // columns count from zero: the number 5 in C2 gives "  1,2 n:5".
    for (const auto& pos : ws.sorted_cell_keys()) {
      const auto cell = ws.cell_entry_at(pos.row, pos.col);
      std::string l = "  " + std::to_string(pos.row) + "," + std::to_string(pos.col) + " " +
                      (cell ? value_text(cell->value) : "-");
      if (const auto f = ws.formula_text_at(pos.row, pos.col)) l += " f:" + std::string(*f);
      if (const core::Style* s = ws.cell_style_at(pos.row, pos.col)) l += " style:" + style_text(*s);
      line(l);
    }
    for (const auto& t : ws.tables()) line("  table " + t.name + " " + core::range_to_a1(t.reference));
    for (const auto& m : ws.merged_regions()) line("  merge " + core::range_to_a1(m));
    const auto& ps = ws.page_setup();
    if (ps.print_area) line("  print_area " + core::range_to_a1(*ps.print_area));
    if (ps.repeat_rows) line("  repeat_rows " + std::to_string(ps.repeat_rows->first) + ":" + std::to_string(ps.repeat_rows->second));
    if (ps.repeat_cols) line("  repeat_cols " + std::to_string(ps.repeat_cols->first) + ":" + std::to_string(ps.repeat_cols->second));
    // Counts alone: a changed rule, link or validation does not show here as long as their number
    // stays the same.
    line("  hyperlinks " + std::to_string(ws.hyperlinks().size()) + " validations " +
         std::to_string(ws.data_validations().size()) + " rules " + std::to_string(ws.conditional_formats().size()));
  }
  return out;
}

}  // namespace tabvell::xlsx::test
