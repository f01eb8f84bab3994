// Helpers for the worksheet reader's tests: a sheet read from markup with the
// warnings it logged, and a "mini-load" of a real package (its shared
// strings, styles, cell metadata and each worksheet part read by the
// readers, the way the workbook loader will call them).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "core/worksheet.h"
#include "opc/package.h"
#include "opc/workbook_locator.h"
#include "xlsx/xlsx_error.h"
#include "ooxml/attribute_values.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/cell_metadata.h"
#include "xlsx/reader/worksheet_reader.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx::test {

using ooxml::for_each_attribute;
using ooxml::part_reader_options;

// Collects the warnings logged while it lives.
class CapturedLog {
 public:
  // The sink is registered in the constructor body, after the member is initialised, so the logger
  // gets a live object. From here on warnings land in it.
  CapturedLog() : sink_(std::make_shared<MemoryLogSink>()) { set_log_sink(sink_, LogLevel::kWarn); }
  // Nothing puts back a sink that was set before this one, so tests should keep just one
  // CapturedLog alive at a time.
  ~CapturedLog() { clear_log_sink(); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : sink_->records()) out.push_back(r.message);
    return out;
  }

 private:
  std::shared_ptr<MemoryLogSink> sink_;
};

// The outcome of one read. On failure `error` is set and `controls` stays empty, while `warnings`
// is filled in both cases, so a test can check what was logged before an error.
struct SheetRead {
  core::Worksheet sheet{"Sheet1"};
  std::vector<ControlEntry> controls;
  std::vector<std::string> warnings;
  std::optional<XlsxError> error;
};

// Reads `body` wrapped in a worksheet root (unless it is a whole document).
inline SheetRead read_sheet(std::string_view body, const WorksheetReadInputs& inputs = {}) {
  std::string doc(body);
  // Decides between fragment and document by text alone: `<sheetData/>` gets wrapped, while a body
  // with `<worksheet` anywhere in it, or one starting exactly with `<?xml`, is passed on
  // unchanged.
  if (body.substr(0, 5) != "<?xml" && body.find("<worksheet") == std::string_view::npos) {
    // The root declares the `r` prefix too, so a fragment may use attributes such as `r:id` and
    // still be well-formed.
    doc = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
          doc + "</worksheet>";
  }
  SheetRead out;
  CapturedLog log;
  auto result = read_worksheet_xml(doc, out.sheet, inputs);
  if (result) out.controls = std::move(*result);
  else out.error = result.error();
  // Copied while `log` is still alive, since its sink is cleared when this function returns.
  out.warnings = log.messages();
  return out;
}

inline std::string sheet_data(std::string_view cells) { return "<sheetData>" + std::string(cells) + "</sheetData>"; }

// A package read the way the loader reads it, sheet by sheet.
struct LoadedBook {
  std::vector<std::string> sheet_names;
  std::vector<core::Worksheet> sheets;
  std::vector<std::string> problems;  // errors of parts that failed
  SharedStringTable shared_strings;
  Stylesheet styles;
};

// Gives the value as a copy that outlives `scratch`. A missing attribute and an empty one both
// come back as an empty string.
inline std::string attribute_of(const xml::Reader& reader, std::string_view local) {
  std::string scratch, out;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == local) out.assign(value);
  });
  return out;
}

// Works in two passes: first the parts that cells refer to, then the sheets, because each sheet
// read is handed pointers and styles from the first pass. Without a workbook part, its
// relationships or its bytes the load stops early; other failures are noted in `problems` and the
// rest goes on.
inline LoadedBook mini_load(opc::OpcPackage& pkg, bool date_1904 = false) {
  LoadedBook book;
  auto workbook = opc::locate_workbook_part(pkg);
  if (!workbook) {
    book.problems.push_back(workbook.error().display());
    return book;
  }
  auto rels = opc::read_part_relationships(pkg, &*workbook, false);
  if (!rels) {
    book.problems.push_back(rels.error().display());
    return book;
  }
  // Stays empty when the package has no such part or it fails to parse; the sheets then get a null
  // pointer.
  std::optional<CellMetadata> metadata;
  for (const opc::Relationship& rel : (*rels)->relationships) {
    const auto kind = opc::relationship_kind_of(rel);
    // An external target names no part in this package, so it is dropped before `part()` is asked
    // for.
    if (!rel.resolved.is_internal()) continue;
    if (kind != opc::RelationshipKind::kSharedStrings && kind != opc::RelationshipKind::kStyles &&
        kind != opc::RelationshipKind::kSheetMetadata) {
      continue;
    }
    auto bytes = opc::read_part(pkg, rel.resolved.part());
    if (!bytes) {
      book.problems.push_back(bytes.error().display());
      continue;
    }
    if (kind == opc::RelationshipKind::kSharedStrings) {
      auto sst = read_shared_strings_xml(*bytes);
      if (sst) book.shared_strings = std::move(*sst);
      else book.problems.push_back(sst.error().display());
    } else if (kind == opc::RelationshipKind::kStyles) {
      auto styles = read_styles_xml(*bytes);
      if (styles) book.styles = std::move(*styles);
      else book.problems.push_back(styles.error().display());
    } else {
      auto md = read_cell_metadata_xml(*bytes);
      if (md) metadata = std::move(*md);
      else book.problems.push_back(md.error().display());
    }
  }
  // The sheets in workbook order: name and relationship id of each.
  auto workbook_bytes = opc::read_part(pkg, *workbook);
  if (!workbook_bytes) {
    book.problems.push_back(workbook_bytes.error().display());
    return book;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  xml::Reader reader(*workbook_bytes, part_reader_options());
  while (reader.advance() && reader.event().kind != xml::EventKind::kEndOfInput) {
    const auto& e = reader.event();
    // Both kinds are needed because `<sheet .../>` and `<sheet ...></sheet>` mean the same in XML.
    if ((e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement) &&
        e.local_name() == "sheet") {
      entries.emplace_back(attribute_of(reader, "name"), attribute_of(reader, "id"));
    }
  }
  for (const auto& [name, id] : entries) {
    const opc::Relationship* rel = opc::find_relationship_by_id(**rels, id);
    // Entries that lead to something other than a worksheet, such as a chart sheet, are passed
    // over without a problem being noted.
    if (!rel || opc::relationship_kind_of(*rel) != opc::RelationshipKind::kWorksheet || !rel->resolved.is_internal()) {
      continue;
    }
    auto sheet_rels = opc::read_part_relationships(pkg, &rel->resolved.part(), false);
    auto stream = opc::find_part(pkg, rel->resolved.part());
    if (!stream || !sheet_rels) {
      book.problems.push_back(!stream ? stream.error().display() : sheet_rels.error().display());
      continue;
    }
    // Added only once the part and its relationships are open, together with the sheet itself, so
    // `sheet_names` and `sheets` keep matching indexes.
    book.sheet_names.push_back(name);
    // This reference holds only until the next `emplace_back` may move the vector's elements, so
    // it must not be kept beyond this round of the loop.
    core::Worksheet& ws = book.sheets.emplace_back(name);
    WorksheetReadInputs in;
    in.shared_strings = &book.shared_strings;
    in.styles = book.styles.cell_xf_styles;
    in.differential_formats = book.styles.dxf_styles;
    in.relationships = sheet_rels->get();
    in.cell_metadata = metadata ? &*metadata : nullptr;
    in.date_1904 = date_1904;
    auto read = read_worksheet_xml(std::move(*stream), ws, in);
    if (!read) book.problems.push_back(name + ": " + read.error().display());
  }
  return book;
}

}  // namespace tabvell::xlsx::test
