/*
 * Turns the metadata part into one kind per cell metadata block, in a single pass over the XML
 * events followed by a lookup. The pass fills three lists in document order, and flags tell which
 * section a "bk" belongs to, since both sections use that name. The lookup then follows each
 * block's first record through the type list to the dynamic-array blocks.
 */
#include "xlsx/reader/cell_metadata.h"

#include <optional>
#include <string>

#include "ooxml/attribute_values.h"

namespace tabvell::xlsx {

using ooxml::for_each_attribute;
using ooxml::parse_u64_attr;
using ooxml::part_reader_options;
using ooxml::xsd_bool_or;

XlsxResult<CellMetadata> read_cell_metadata_xml(std::string_view part) {
  xml::Reader reader(part, part_reader_options());
  std::string scratch;
  std::vector<std::string> type_names;                 // metadataType names, in order
  std::vector<std::optional<bool>> dynamic_properties;  // XLDAPR blocks: fDynamic, or none
  struct Record {
    std::optional<std::uint64_t> type;   // 1-based metadataType index
    std::optional<std::uint64_t> value;  // 0-based block of that type
  };
  std::vector<Record> records;  // cellMetadata blocks: their first record
  bool in_xldapr = false, in_cell_metadata = false, record_taken = false;
  int future_block_depth = 0;

  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(XlsxError::Xml(ev.error()));
    if (ev->kind == xml::EventKind::kEndOfInput) break;
    const bool start = ev->kind == xml::EventKind::kStartElement;
    const bool empty = ev->kind == xml::EventKind::kEmptyElement;
    const std::string_view name = ev->local_name();
    if (start || empty) {
      if (name == "metadataType") {
        std::string type_name;
        for_each_attribute(reader, scratch, [&](std::string_view n, std::string_view v) {
          if (n == "name") type_name.assign(v);
        });
        // Pushed even when the name is missing, because records refer to types by position.
        type_names.push_back(std::move(type_name));
      } else if (name == "futureMetadata" && start) {
        // An empty element is not let in here: it has no end event to clear the flag.
        bool xldapr = false;
        for_each_attribute(reader, scratch, [&](std::string_view n, std::string_view v) {
          if (n == "name") xldapr = v == "XLDAPR";
        });
        in_xldapr = xldapr;
      } else if (name == "bk" && in_xldapr) {
        // Each block takes a slot, unset until its properties are read, so that a record's "v"
        // also counts blocks without any.
        dynamic_properties.emplace_back();
        if (start) ++future_block_depth;
      } else if (name == "dynamicArrayProperties" && in_xldapr && future_block_depth > 0) {
        // Without fDynamic the slot becomes false rather than staying unset, which gives
        // kCollapsed instead of kOther.
        bool dynamic = false;
        for_each_attribute(reader, scratch, [&](std::string_view n, std::string_view v) {
          if (n == "fDynamic") dynamic = xsd_bool_or(v, false);
        });
        dynamic_properties.back() = dynamic;
      } else if (name == "cellMetadata" && start) {
        in_cell_metadata = true;
      } else if (name == "bk" && in_cell_metadata) {
        records.emplace_back();
        // An empty block has no end event, so it closes here; its blank record still holds its
        // place.
        record_taken = empty;
      } else if (name == "rc" && in_cell_metadata && !records.empty() && !record_taken) {
        record_taken = true;
        for_each_attribute(reader, scratch, [&](std::string_view n, std::string_view v) {
          if (n == "t") records.back().type = parse_u64_attr(v);
          else if (n == "v") records.back().value = parse_u64_attr(v);
        });
      }
    } else if (ev->kind == xml::EventKind::kEndElement) {
      if (name == "futureMetadata") in_xldapr = false;
      else if (name == "bk" && in_xldapr && future_block_depth > 0) --future_block_depth;
      else if (name == "cellMetadata") in_cell_metadata = false;
      else if (name == "bk" && in_cell_metadata) record_taken = true;
    }
  }

  CellMetadata out;
  out.kinds.reserve(records.size());
  // Resolved after the whole part is read, so the sections may come in any order. With types
  // {"XLDAPR"} and one block set to true, t=1 and v=0 read type_names[0] and
  // dynamic_properties[0], giving kDynamicArray.
  for (const Record& r : records) {
    CellMetadataKind kind = CellMetadataKind::kOther;
    // A "t" of 0 must fail before the subtraction, which would wrap around.
    if (r.type && r.value && *r.type >= 1 && *r.type <= type_names.size() &&
        type_names[*r.type - 1] == "XLDAPR" && *r.value < dynamic_properties.size() &&
        dynamic_properties[*r.value]) {
      kind = *dynamic_properties[*r.value] ? CellMetadataKind::kDynamicArray : CellMetadataKind::kCollapsed;
    }
    out.kinds.push_back(kind);
  }
  return out;
}

}  // namespace tabvell::xlsx
