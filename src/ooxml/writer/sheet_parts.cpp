#include "ooxml/writer/sheet_parts.h"

#include <array>

#include "base/utf.h"
#include "bridge/sheet_write_plan.h"
#include "core/drawing/sheet_drawings.h"
#include "core/sheet_view.h"
#include "ooxml/writer/kept_parts.h"
#include "vml/placed_controls.h"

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
  bool known = false;  // false: the value names no kind
  RelationshipKind relationship = RelationshipKind::kUnknown;
  Naming naming = Naming::kKept;
  // Where each format numbers the relationships of the kind among a
  // sheet's, from 0.
  std::array<std::uint8_t, kPackageFormats> place{};
};

// An XML sheet relates first to what its drawing layer brings (the VML
// drawing at "rId1", the notes, the controls, the drawing), then to what
// it kept, then to what its markup names on the way (hyperlinks, tables).
// A binary sheet numbers its hyperlinks first, then tables, notes, the VML
// drawing and the drawing, and what it kept last; it has no control
// properties parts (its form controls live in the VML drawing).
//
// A switch without default: a kind without its row does not compile.
constexpr SheetPartRow row_of(Kind kind) {
  switch (kind) {
    case Kind::kVmlDrawing: return {true, RelationshipKind::kVmlDrawing, Naming::kBySheet, {0, 3}};
    case Kind::kComments: return {true, RelationshipKind::kComments, Naming::kBySheet, {1, 2}};
    case Kind::kControl: return {true, RelationshipKind::kCtrlProp, Naming::kByNumber, {2, kNotInFormat}};
    case Kind::kDrawing: return {true, RelationshipKind::kDrawing, Naming::kByTarget, {3, 4}};
    case Kind::kTable: return {true, RelationshipKind::kTable, Naming::kByNumber, {6, 1}};
    case Kind::kHyperlink: return {true, RelationshipKind::kHyperlink, Naming::kExternal, {5, 0}};
    case Kind::kKept: return {true, RelationshipKind::kUnknown, Naming::kKept, {4, 5}};
  }
  return {};
}

// The kinds have values 0, 1, ... with a row each; kSheetPartKinds counts them.
constexpr bool rows_cover_the_kinds() {
  for (std::size_t k = 0; k < kSheetPartKinds; ++k) {
    if (!row_of(static_cast<Kind>(k)).known) return false;
  }
  return !row_of(static_cast<Kind>(kSheetPartKinds)).known;
}
static_assert(rows_cover_the_kinds(), "kSheetPartKinds counts the kinds of sheet part, each with its row");

// The number of kinds a format has parts of; its places are 0 to that
// number less 1, each taken once.
constexpr std::size_t kinds_in(PackageFormat format) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < kSheetPartKinds; ++k) {
    n += row_of(static_cast<Kind>(k)).place[static_cast<std::size_t>(format)] != kNotInFormat;
  }
  return n;
}

template <PackageFormat F>
constexpr std::array<Kind, kinds_in(F)> order_of() {
  std::array<Kind, kinds_in(F)> order{};
  std::array<bool, kinds_in(F)> taken{};
  for (std::size_t k = 0; k < kSheetPartKinds; ++k) {
    const std::uint8_t place = row_of(static_cast<Kind>(k)).place[static_cast<std::size_t>(F)];
    if (place == kNotInFormat) continue;
    // A place out of range or taken twice stops the compilation here.
    if (place >= order.size() || taken[place]) throw "each kind takes a place of its own in a format's order";
    taken[place] = true;
    order[place] = static_cast<Kind>(k);
  }
  return order;
}

constexpr auto kXlsxOrder = order_of<PackageFormat::kXlsx>();
constexpr auto kXlsbOrder = order_of<PackageFormat::kXlsb>();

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

// What XML cannot hold in an address is percent-encoded, and so is what
// would make it no address at all: a second '#' (an address has one
// fragment) and a bracket outside the host of a `scheme://` address (where
// it encloses an IPv6 literal). Files written elsewhere hold such targets (a
// place in another workbook appended twice, a file named "Budget
// [draft].xlsx"); programs that open the package decode the escapes back to
// the same characters. A '%' that starts no escape stays as written: readers
// take it as the character itself ("100%.xlsx", a query "id=5%&x=1"), and an
// escape would change the link's text for those that keep it as written.
std::string address_target(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto percent = [&](unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  };
  // The host of a `scheme://host/...` address, where brackets belong.
  std::size_t host_end = 0;
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos &&
                                                   text.find_first_of("/?#") == scheme + 1) {
    host_end = text.find_first_of("/?#", scheme + 3);
    if (host_end == std::string_view::npos) host_end = text.size();
  }
  bool fragment = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F ||
          (b == '#' && fragment) || ((b == '[' || b == ']') && i >= host_end)) {
        percent(b);
      } else {
        out.push_back(static_cast<char>(b));
      }
      fragment = fragment || b == '#';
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

bool has_sheet_part(PackageFormat format, SheetPartKind kind) {
  return row_of(kind).place[static_cast<std::size_t>(format)] != kNotInFormat;
}

bool hyperlink_written(PackageFormat format, const core::CellAddress& cell) {
  return format != PackageFormat::kXlsb || (cell.row <= core::kMaxRow && cell.col <= core::kMaxColumn);
}

SheetPartNeeds sheet_part_needs(PackageFormat format, const core::Worksheet& sheet, std::size_t index,
                                std::span<const std::uint32_t> tables, const std::string* drawing, bool kept_shapes,
                                std::uint32_t& next_control) {
  SheetPartNeeds needs{index, {}};
  const bool notes = sheet.drawings().comment_count() > 0;
  const std::size_t controls = vml::collect_placed_drawings(sheet).size();
  if (notes || controls > 0 || kept_shapes) needs.add(Kind::kVmlDrawing);
  if (notes) needs.add(Kind::kComments);
  if (has_sheet_part(format, Kind::kControl)) {
    for (std::size_t k = 0; k < controls; ++k) needs.add(Kind::kControl, next_control++);
  }
  if (drawing) needs.add(Kind::kDrawing, 0, *drawing);
  bool (*written)(const core::CellAddress&) = nullptr;
  if (format == PackageFormat::kXlsb) {
    written = [](const core::CellAddress& cell) { return hyperlink_written(PackageFormat::kXlsb, cell); };
  }
  for (std::string& target : hyperlink_targets(sheet, written)) {
    needs.add(Kind::kHyperlink, 0, std::move(target));
  }
  for (const std::uint32_t number : tables) needs.add(Kind::kTable, number);
  return needs;
}

std::string worksheet_path(PackageFormat format, std::size_t sheet) {
  return opc::conventional_part_path(RelationshipKind::kWorksheet, format, static_cast<std::uint32_t>(sheet + 1));
}

std::vector<SheetPart> plan_sheet_parts(PackageFormat format, const SheetPartNeeds& needs) {
  std::vector<SheetPart> parts;
  for (const Kind kind : sheet_relationship_order(format)) {
    const SheetPartRow row = row_of(kind);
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
    const SheetPartRow row = row_of(kind);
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
