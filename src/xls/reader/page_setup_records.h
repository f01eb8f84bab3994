// The records that set up a sheet's printed page, as worksheets and chart
// sheets both hold them: SETUP, the four margins, HEADER, FOOTER, HCENTER,
// VCENTER, PRINTHEADERS and PRINTGRIDLINES. None fails the read: a body too
// short for its fields is skipped.
#pragma once

#include <cstdint>

#include "core/page_setup.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/records.h"

namespace tabvell::xls {

// Reads the record into the page setup it changes; false for a record of
// any other type.
bool read_page_setup_record(std::uint16_t type, ByteView body, core::PageSetup& setup);

// Gives the setup the margins a sheet without margin records or SETUP has
// in this format, not those of a new sheet.
void set_xls_default_margins(core::PageSetup& setup);

}  // namespace tabvell::xls
