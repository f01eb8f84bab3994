// Reading an XML part of a package for one of the part readers. Whatever bytes a
// part holds, what the readers keep is UTF-8 text: bytes that are not UTF-8
// are read as U+FFFD, and the part is named once in a warning.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/xml/stream_reader.h"
#include "opc/zip.h"
#include "opc/package_error.h"

namespace tabvell::ooxml {

// Where the part readers report what they pass over.
inline constexpr std::string_view kReaderLogTarget = "tabvell_xlsx::reader";

// The whole of the part, repaired.
opc::PackageResult<std::string> read_xml_part(opc::PartStream& part);
// The part read in pieces by `read` (through the source it is given, as an
// xml::StreamReader takes one), repaired as read_xml_part repairs; the
// stream's failure, if any, once `read` is done.
opc::PackageResult<void> stream_xml_part(opc::PartStream& part,
                                         const std::function<void(const xml::StreamReader::Source&)>& read,
                                         std::string_view log_target = kReaderLogTarget);
// The warning of a part whose bytes were repaired ("xl/sharedStrings.xml"),
// under the log target of the reader that read it.
void warn_repaired_utf8(std::string_view part, std::string_view log_target = kReaderLogTarget);

}  // namespace tabvell::ooxml
