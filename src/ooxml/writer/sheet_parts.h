// The parts a worksheet of an OOXML save names by relationship, planned once
// for both package formats: which of them the sheet needs (its VML drawing,
// notes, form-control properties, drawing, tables, external hyperlinks and
// the relationships kept from the package read), the name of each part and
// the id of each relationship. What differs between the formats is left to
// the part-kind table of the package layer (folder, extension, content
// type) and to one row per kind here, which gives the kind's place in the
// order each format numbers a sheet's relationships in (or says the format
// has no such part). A new kind of sheet part is one kind below and its row
// in sheet_parts.cpp, which does not compile until the row gives every
// format's place; each format's producer (a switch over the kinds) then
// says how the part is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/worksheet.h"
#include "opc/part_kind.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {

enum class SheetPartKind : std::uint8_t {
  kVmlDrawing,  // the notes' boxes and the form controls (and shapes kept as read)
  kComments,    // the notes' texts
  kControl,     // one form control's properties
  kDrawing,     // pictures, charts and shapes
  kTable,       // one table
  kHyperlink,   // an external hyperlink: a relationship without a part
  kKept,        // the relationships kept from the package read
};
// Checked against the kinds' rows in sheet_parts.cpp.
inline constexpr std::size_t kSheetPartKinds = 7;

// The planner's tables give each kind of part a column per package format
// (by opc::PackageFormat): its place in the format's order, or this for a
// kind the format has no part of.
inline constexpr std::size_t kPackageFormats = 2;
inline constexpr std::uint8_t kNotInFormat = 0xFF;

// What one worksheet needs, filled by the format's writer from the sheet.
// The parts of a kind are named by the sheet's number (VML drawing,
// comments), by a number of their own (`number`: controls, tables), or by
// the path the caller gives (`target`: the drawing's zip path, a
// hyperlink's address).
struct SheetPartNeed {
  SheetPartKind kind;
  std::uint32_t number = 0;
  std::string target;
};

struct SheetPartNeeds {
  std::size_t sheet = 0;  // among the worksheets, from 0
  std::vector<SheetPartNeed> needs;

  void add(SheetPartKind kind, std::uint32_t number = 0, std::string target = {}) {
    needs.push_back(SheetPartNeed{kind, number, std::move(target)});
  }
};

// The order in which a format numbers a sheet's relationships, which is
// also the order its parts are written in after the sheet; a kind the
// format has no part of is not in it.
std::span<const SheetPartKind> sheet_relationship_order(opc::PackageFormat format);
// Whether the format has parts of the kind.
bool has_sheet_part(opc::PackageFormat format, SheetPartKind kind);

// Whether a sheet of the format writes the hyperlink of `cell`: a binary
// sheet's records hold none past the grid.
bool hyperlink_written(opc::PackageFormat format, const core::CellAddress& cell);

// What the worksheet at `index` needs in a save of the format: its VML
// drawing (for its notes, its form controls, or the shapes it kept as read:
// `kept_shapes`), its notes, the properties of each form control (numbered
// from `next_control`, which they advance, where the format has such
// parts), its drawing part (`drawing`: its zip path; null for none), its
// external hyperlinks and its tables (`tables`: their numbers).
SheetPartNeeds sheet_part_needs(opc::PackageFormat format, const core::Worksheet& sheet, std::size_t index,
                                std::span<const std::uint32_t> tables, const std::string* drawing, bool kept_shapes,
                                std::uint32_t& next_control);

// A part the sheet names, as the package writes it.
struct SheetPart {
  SheetPartKind kind;
  std::string path;  // zip path
  std::string content_type;
  std::uint32_t number = 0;  // for the parts numbered on their own
};

// The worksheet's own zip path.
std::string worksheet_path(opc::PackageFormat format, std::size_t sheet);

// The parts `needs` names, in the format's order (the drawing among them
// under the path given, to be planned with its pictures and charts).
std::vector<SheetPart> plan_sheet_parts(opc::PackageFormat format, const SheetPartNeeds& needs);

// The relationships kept from the package read, numbered from `next` (which
// they advance); `ids` learns each id as read and its new one.
using RelationshipIds = std::unordered_map<std::string, std::string>;
using KeptSheetRelationships = std::function<std::vector<PartRelationship>(std::uint64_t& next, RelationshipIds& ids)>;

// The sheet's relationships in id order, and the ids by kind that its
// records or markup name.
struct SheetRelationshipPlan {
  std::vector<PartRelationship> relationships;
  // The ids of the relationships of each kind, in the order of the needs.
  std::array<std::vector<std::string>, kSheetPartKinds> by_kind;
  RelationshipIds kept;  // id as read -> id in this save

  const std::vector<std::string>& ids(SheetPartKind kind) const { return by_kind[static_cast<std::size_t>(kind)]; }
  // The id of the only part of a kind (the VML drawing, the drawing); null
  // when the sheet has none.
  const std::string* id(SheetPartKind kind) const {
    const std::vector<std::string>& all = ids(kind);
    return all.empty() ? nullptr : &all.front();
  }
};

// Numbers the relationships of the sheet `needs` describes, in the
// format's order; `kept` (may be empty) gives those kept from the package
// read at their place.
SheetRelationshipPlan number_sheet_relationships(opc::PackageFormat format, const SheetPartNeeds& needs,
                                                 const KeptSheetRelationships& kept = {});

// The targets of the sheet's hyperlinks to another place, in the order the
// sheet's hyperlinks are written (those whose cell `written` refuses are
// not; null writes all): each is named by a relationship of its own. A
// target is an address: what XML cannot hold (controls, U+FFFE, U+FFFF,
// ill-formed UTF-8) is percent-encoded in it.
std::vector<std::string> hyperlink_targets(const core::Worksheet& sheet,
                                           bool (*written)(const core::CellAddress&) = nullptr);

// A chartsheet relates to its drawing alone, as its first relationship.
std::string chartsheet_drawing_id();

// The zip path of the link part to another workbook numbered `number`, and
// the id of its relationship to the book's path (its only one).
std::string external_link_path(opc::PackageFormat format, std::size_t number);
std::string external_link_book_id();

}  // namespace tabvell::ooxml
