// An XLSB package, read through the OPC package view XLSX reads too. What
// XLSB adds to it: the package opens without content types (the workbook
// part is always "xl/workbook.bin" and everything else is reached from it),
// and the relationships of a part come as one list with the zip paths of
// their targets, a malformed relationships part being a fault the reader
// reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "opc/package.h"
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

// Fails with InvalidFormat "not a valid ZIP: {}" when the archive does not
// open; the package is read leniently, its problems never reported.
XlsbResult<opc::OpcPackage> open_xlsb_package(opc::ByteSource source);

// The relationships of a part, in document order, read from its
// relationship part ("dir/_rels/name.rels"); none of them when that part
// is missing. A malformed one gives the text of its fault.
Result<std::vector<XlsbRelationship>, std::string> read_xlsb_relationships(opc::OpcPackage& package,
                                                                           std::string_view part);

}  // namespace tabvell::xlsb
