// Finding the workbook part of an opened package: through the package's
// officeDocument relationship, else by content type, else by its
// conventional name, with each fallback recorded. A package whose workbook
// part is binary (XLSB) is refused with a message that points to the right
// reader.
#pragma once

#include <string_view>

#include "opc/package.h"

namespace tabvell::opc {

inline constexpr std::string_view kWorkbookPartName = "/xl/workbook.xml";

// The part's content type is one of the four workbook main content types
// (workbook, macro-enabled, template, macro-enabled template).
bool is_workbook_main_content_type(const OpcPackage& package, const PartName& name);
PackageResult<void> check_workbook_content_type(OpcPackage& package, const PartName& name);
PackageResult<PartName> find_workbook_part_by_content_type(OpcPackage& package);
PackageResult<PartName> locate_workbook_part(OpcPackage& package);

}  // namespace tabvell::opc
