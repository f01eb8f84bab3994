// The document-properties parts of a package written from the model: the
// core properties (title, subject, author, dates, ...), the extended ones
// (the application, company, manager) and the user's own. A package that
// kept such a part from the package read writes that part instead.
#pragma once

#include <string>
#include <string_view>

#include "core/document_properties.h"

namespace tabvell::ooxml {

inline constexpr std::string_view kCorePropertiesPath = "docProps/core.xml";
inline constexpr std::string_view kCorePropertiesType = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kCorePropertiesRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view kCustomPropertiesPath = "docProps/custom.xml";
inline constexpr std::string_view kCustomPropertiesType =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view kCustomPropertiesRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";

// Whether the model says something the core part holds, and that part.
bool has_core_properties(const core::DocumentProperties& properties);
std::string core_properties_xml(const core::DocumentProperties& properties);
// The extended properties part (the application is "Microsoft Excel" when
// the model names none, so that other programs take the workbook as a
// spreadsheet program's).
std::string app_properties_xml(const core::DocumentProperties& properties);
// The part of the user's own properties (to be written only when there
// are some).
std::string custom_properties_xml(const core::DocumentProperties& properties);

}  // namespace tabvell::ooxml
