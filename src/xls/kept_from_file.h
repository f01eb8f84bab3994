// What an XLS workbook keeps for its own later save beyond the model: the
// summary-information streams as read, written back unchanged while the
// document properties they were read into stay as they were; and each
// sheet's options word (WSBOOL) as read, of which the model holds only the
// fit-to-page flag.
#pragma once

#include <cstdint>
#include <map>

#include "core/document_properties.h"
#include "core/workbook.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

struct XlsKeptFromFile final : core::KeptFromFile {
  Bytes summary;           // "\005SummaryInformation"
  Bytes document_summary;  // "\005DocumentSummaryInformation"
  core::DocumentProperties read;  // what the two streams said
  // By the sheet's identity in the workbook (core::SheetId); sheets whose
  // word is the one a new sheet gets are left out.
  std::map<std::uint64_t, std::uint16_t> sheet_options;
};

// The options word of a new sheet: automatic page breaks shown, outline
// summaries below and to the right, outline symbols shown.
inline constexpr std::uint16_t kDefaultSheetOptions = 0x04C1;
// The one flag of the word the model holds (PageSetup::fit_to_page).
inline constexpr std::uint16_t kSheetOptionFitToPage = 0x0100;

}  // namespace tabvell::xls
