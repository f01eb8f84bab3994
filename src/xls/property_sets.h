// The summary-information streams of a compound file ("\005SummaryInformation"
// and "\005DocumentSummaryInformation", OLE property sets): what a legacy
// workbook says about itself (title, author, dates, company, the user's own
// properties), read into the document-properties model and written from
// it. Reading never fails: what cannot be read is left out.
#pragma once

#include <string_view>
#include <utility>

#include "core/document_properties.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

inline constexpr std::string_view kSummaryInformationStream = "/\005SummaryInformation";
inline constexpr std::string_view kDocumentSummaryInformationStream = "/\005DocumentSummaryInformation";

// The properties the two streams hold (either may be empty or damaged).
core::DocumentProperties read_document_properties(ByteView summary, ByteView document_summary);

// The two streams for the properties: the summary information and the
// document summary information (the user's own properties in its second
// section). A stream with nothing to say is empty. Texts are written as
// UTF-8 (code page 65001).
std::pair<Bytes, Bytes> write_document_properties(const core::DocumentProperties& properties);

}  // namespace tabvell::xls
