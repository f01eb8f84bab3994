// The records that set up a sheet's printed page, as worksheets and chart
// sheets both hold them: SETUP, the four margins, HEADER, FOOTER, HCENTER,
// VCENTER, PRINTHEADERS and PRINTGRIDLINES. None fails the read: a body too
// short for its fields is skipped.
#pragma once

#include <cstdint>

#include "core/page_setup.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

inline constexpr std::uint16_t kRecordHeader = 0x0014, kRecordFooter = 0x0015;
inline constexpr std::uint16_t kRecordLeftMargin = 0x0026, kRecordRightMargin = 0x0027, kRecordTopMargin = 0x0028,
                               kRecordBottomMargin = 0x0029;
inline constexpr std::uint16_t kRecordPrintHeaders = 0x002A, kRecordPrintGridlines = 0x002B;
inline constexpr std::uint16_t kRecordHCenter = 0x0083, kRecordVCenter = 0x0084, kRecordSetup = 0x00A1;

// Reads the record into the page setup it changes; false for a record of
// any other type.
bool read_page_setup_record(std::uint16_t type, ByteView body, core::PageSetup& setup);

}  // namespace tabvell::xls
