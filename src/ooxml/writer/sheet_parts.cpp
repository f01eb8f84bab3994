#include "ooxml/writer/sheet_parts.h"

#include <iterator>

#include "base/utf.h"
#include "bridge/sheet_write_plan.h"
#include "core/sheet_view.h"
#include "ooxml/writer/kept_parts.h"

namespace tabvell::ooxml {
namespace {

using opc::PackageFormat;
using opc::RelationshipKind;
using Kind = SheetPartKind;

// How the part of a kind is named.
enum class Naming : std::uint8_t {
  kBySheet,   // by the sheet's number: one per sheet
  kByNumber,  // by a number of its own
  kByTarget,  // by the zip path the caller gives
  kExternal,  // no part: an address outside the package
  kKept,      // the kept relationships name their own targets
};

// One row per kind of sheet part.
struct SheetPartRow {
  Kind kind;
  RelationshipKind relationship;
  Naming naming;
};

constexpr SheetPartRow kSheetParts[] = {
    {Kind::kVmlDrawing, RelationshipKind::kVmlDrawing, Naming::kBySheet},
    {Kind::kComments, RelationshipKind::kComments, Naming::kBySheet},
    {Kind::kControl, RelationshipKind::kCtrlProp, Naming::kByNumber},
    {Kind::kDrawing, RelationshipKind::kDrawing, Naming::kByTarget},
    {Kind::kTable, RelationshipKind::kTable, Naming::kByNumber},
    {Kind::kHyperlink, RelationshipKind::kHyperlink, Naming::kExternal},
    {Kind::kKept, RelationshipKind::kUnknown, Naming::kKept},
};
static_assert(std::size(kSheetParts) == kSheetPartKinds, "every kind of sheet part has its row");

const SheetPartRow& row_of(Kind kind) {
  for (const SheetPartRow& row : kSheetParts) {
    if (row.kind == kind) return row;
  }
  return kSheetParts[0];  // every kind has a row
}

// An XML sheet relates first to what its drawing layer brings (the VML
// drawing at "rId1", the notes, the controls, the drawing), then to what
// it kept, then to what its markup names on the way (hyperlinks, tables).
// A binary sheet numbers its hyperlinks first, then tables, notes, the VML
// drawing and the drawing, and what it kept last; it has no control
// properties parts (its form controls live in the VML drawing).
constexpr Kind kXlsxOrder[] = {Kind::kVmlDrawing, Kind::kComments, Kind::kControl, Kind::kDrawing,
                               Kind::kKept,       Kind::kHyperlink, Kind::kTable};
constexpr Kind kXlsbOrder[] = {Kind::kHyperlink, Kind::kTable,   Kind::kComments,
                               Kind::kVmlDrawing, Kind::kDrawing, Kind::kKept};

std::string part_path(PackageFormat format, const SheetPartRow& row, const SheetPartNeed& need, std::size_t sheet) {
  switch (row.naming) {
    case Naming::kBySheet:
      return opc::conventional_part_path(row.relationship, format, static_cast<std::uint32_t>(sheet + 1));
    case Naming::kByNumber: return opc::conventional_part_path(row.relationship, format, need.number);
    case Naming::kByTarget: return need.target;
    case Naming::kExternal:
    case Naming::kKept: break;
  }
  return {};
}

// What XML cannot hold in an address is percent-encoded.
std::string address_target(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto percent = [&](unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) {
        percent(b);
      } else {
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(text, i);
    const std::size_t len = std::max<std::size_t>(step.length, 1);
    if (!step.valid || step.code_point == 0xFFFE || step.code_point == 0xFFFF) {
      for (std::size_t k = 0; k < len; ++k) percent(static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::span<const SheetPartKind> sheet_relationship_order(PackageFormat format) {
  if (format == PackageFormat::kXlsb) return kXlsbOrder;
  return kXlsxOrder;
}

std::string worksheet_path(PackageFormat format, std::size_t sheet) {
  return opc::conventional_part_path(RelationshipKind::kWorksheet, format, static_cast<std::uint32_t>(sheet + 1));
}

std::vector<SheetPart> plan_sheet_parts(PackageFormat format, const SheetPartNeeds& needs) {
  std::vector<SheetPart> parts;
  for (const Kind kind : sheet_relationship_order(format)) {
    const SheetPartRow& row = row_of(kind);
    if (row.naming == Naming::kExternal || row.naming == Naming::kKept) continue;
    for (const SheetPartNeed& need : needs.needs) {
      if (need.kind != kind) continue;
      parts.push_back(SheetPart{kind, part_path(format, row, need, needs.sheet),
                                std::string(opc::part_content_type(row.relationship, format)), need.number});
    }
  }
  return parts;
}

SheetRelationshipPlan number_sheet_relationships(PackageFormat format, const SheetPartNeeds& needs,
                                                 const KeptSheetRelationships& kept) {
  SheetRelationshipPlan plan;
  const std::string source = worksheet_path(format, needs.sheet);
  std::uint64_t next = 1;
  for (const Kind kind : sheet_relationship_order(format)) {
    const SheetPartRow& row = row_of(kind);
    if (row.naming == Naming::kKept) {
      if (!kept) continue;
      for (PartRelationship& r : kept(next, plan.kept)) plan.relationships.push_back(std::move(r));
      continue;
    }
    for (const SheetPartNeed& need : needs.needs) {
      if (need.kind != kind) continue;
      const bool external = row.naming == Naming::kExternal;
      std::string target =
          external ? need.target : relative_target(source, part_path(format, row, need, needs.sheet));
      plan.relationships.push_back(PartRelationship{relationship_id(next++),
                                                    std::string(opc::relationship_type_uri(row.relationship)),
                                                    std::move(target), external});
      plan.by_kind[static_cast<std::size_t>(kind)].push_back(plan.relationships.back().id);
    }
  }
  return plan;
}

std::string chartsheet_drawing_id() { return relationship_id(1); }

std::string external_link_book_id() { return relationship_id(1); }

std::string external_link_path(PackageFormat format, std::size_t number) {
  return std::string(opc::kWorkbookFolder) + "externalLinks/externalLink" + std::to_string(number) +
         (format == PackageFormat::kXlsb ? ".bin" : ".xml");
}

std::vector<std::string> hyperlink_targets(const core::Worksheet& sheet,
                                           bool (*written)(const core::CellAddress&)) {
  std::vector<std::string> out;
  for (const auto& [cell, link] : sheet.hyperlinks()) {
    if (written && !written(cell)) continue;
    const bridge::HyperlinkTarget kind = bridge::hyperlink_target(link);
    if (kind.kind == bridge::HyperlinkKind::kExternal) out.push_back(address_target(kind.address));
  }
  return out;
}

}  // namespace tabvell::ooxml
