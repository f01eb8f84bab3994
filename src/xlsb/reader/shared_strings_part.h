// The shared strings part (xl/sharedStrings.bin): the texts that cells name
// by index, plain or rich (runs whose fonts are the styles part's fonts),
// into the table shape the XLSX reader also fills.
#pragma once

#include <span>
#include <vector>

#include "core/rich_text.h"
#include "core/style.h"
#include "xlsb/records/records.h"
#include "ooxml/shared_string_table.h"

namespace tabvell::xlsb {

// Reads the part (none: an empty table). The count of the header is read
// exactly; a part that ends before the last counted item, or an item whose
// text cannot be read, fails the read.
XlsbResult<ooxml::SharedStringTable> read_xlsb_shared_strings(RecordReader* part,
                                                             std::span<const core::FontStyle> fonts);

// The runs of a rich string: `units` (UTF-16LE) cut where the run table
// (StrRun entries: first unit, font index) says. The whole text is always
// covered: units before the first run, or passed over by a run table that
// goes backwards, stay with the run before them (the first without a font).
// A table that is empty or does not fit gives one run without a font.
std::vector<core::RichTextRun> build_rich_text_runs(ByteView units, ByteView run_data,
                                                    std::span<const core::FontStyle> fonts);

}  // namespace tabvell::xlsb
