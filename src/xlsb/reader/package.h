// An XLSB package as the reader sees it: the zip entries by name, the
// relationship parts of its parts and the parts' bytes. The content types
// and the package relationships are not needed: the workbook part is always
// "xl/workbook.bin" and everything else is reached from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "opc/zip.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

struct XlsbRelationship {
  std::string id;
  std::string type;    // the Type URI
  std::string target;  // as written
  std::string part;    // the zip path of an internal target; empty when it does not resolve
  bool external = false;

  // The last segment of the type ("worksheet", "hyperlink").
  std::string_view kind() const;
};

class XlsbPackage {
 public:
  // Fails with InvalidFormat "not a valid ZIP: {}" when the archive does
  // not open.
  static XlsbResult<XlsbPackage> open(opc::ByteSource source);

  // An entry by its exact name, else by the name without regard to ASCII
  // case (part names are case-insensitive).
  std::optional<std::uint64_t> find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name).has_value(); }
  // The entry as a stream; none when it is missing or does not open.
  std::optional<opc::PartStream> stream(std::string_view name);
  // The entry's bytes; none when it is missing, does not open or breaks.
  std::optional<std::string> bytes(std::string_view name);

  // The relationships of a part, in document order, read from its
  // relationship part ("dir/_rels/name.rels"); none of them when that part
  // is missing. A malformed one gives the text of its fault.
  Result<std::vector<XlsbRelationship>, std::string> relationships(std::string_view part);
  const std::shared_ptr<opc::ZipArchive>& archive() const { return archive_; }

 private:
  std::shared_ptr<opc::ZipArchive> archive_;
  std::unordered_map<std::string, std::uint64_t> exact_;
  std::unordered_map<std::string, std::uint64_t> folded_;
};

}  // namespace tabvell::xlsb
