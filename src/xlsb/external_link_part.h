// Links to other workbooks in an XLSB package. The workbook part lists
// its supporting links in order (one record per link part, this workbook,
// an add-in), and formulas reach a linked book's sheets through the
// extern-sheet entries that name the link by its place in that list. Each
// link part (xl/externalLinks/externalLinkN.bin) holds the book's path by a
// relationship of its own, the book's sheet names, the names of the book
// formulas use with what they refer to there, and the cells of its sheets
// as the book held them when the links were last updated.
//
// The reader gives the workbook part one XlsbExternalLink per link part;
// the writer writes one part per linked book of the model, with its cache,
// so that formulas over the book keep their values until the links are
// updated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_cursor.h"
#include "core/external_book.h"
#include "xlsb/reader/package.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

inline constexpr std::string_view kExternalLinkContentType = "application/vnd.ms-excel.externalLink";

// One name of a linked book as its part lists it.
struct XlsbExternalName {
  std::string name;
  // The book's sheet the name is local to; none for the book's own names.
  std::optional<std::uint32_t> sheet;
  // Its definition there, as tokens (references to the book's sheets go
  // through the workbook's extern-sheet entries of the link); empty when
  // the part gives none.
  Bytes tokens;
  Bytes trailing;
};

// One link part as read.
struct XlsbExternalLink {
  enum class Kind : std::uint8_t { Book, Dde, Ole, Unknown };
  Kind kind = Kind::Unknown;
  // A book's path, read from the part's relationship; empty for other
  // links and for a book whose path cannot be followed.
  std::string path;
  std::vector<std::string> sheets;
  std::vector<core::ExternalSheetCache> cached_sheets;  // by the index of `sheets`
  std::vector<XlsbExternalName> names;                  // in the part's order
  // A DDE link's program and topic, and its items with their values.
  std::string dde_service;
  std::string dde_topic;
  std::vector<core::DdeItem> dde_items;
  // Why the part's records stop before its end (a record cut off, bytes
  // refused by the inflation guard); none when it ends whole.
  std::optional<XlsbError> damage;
};

// The link part's records; what cannot be read is passed over (a part
// that breaks off keeps what came before). `path_relationship` gets the
// relationship id of a book's path.
XlsbExternalLink read_xlsb_external_link(RecordReader& part, std::string& path_relationship);

// The link part that the workbook relationship `id` leads to, with the
// book's path followed; none when the relationship or its part is missing.
std::optional<XlsbExternalLink> load_xlsb_external_link(opc::OpcPackage& package,
                                                        const std::vector<XlsbRelationship>& workbook_relationships,
                                                        std::string_view id);

// Reads a link part for the workbook part's reader, by relationship id.
using ExternalLinkLoader = std::function<std::optional<XlsbExternalLink>(std::string_view id)>;

// The records of the link part of a book: its path is the part's
// relationship "rId1" (none for a book without a path); `definitions` holds, per name of the book, its
// compiled definition (tokens and trailing data; empty tokens for none).
struct XlsbNameDefinition {
  Bytes tokens;
  Bytes trailing;
};
Bytes write_xlsb_external_link(const core::ExternalBook& book, const std::vector<XlsbNameDefinition>& definitions);

}  // namespace tabvell::xlsb
