// The writers of an XLSX save's shared strings part (the save plan's
// shared-string table as XML) and of rich-text runs (which inline cells and
// comments write in place, never shared).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/writer.h"
#include "bridge/save_string_table.h"
#include "core/rich_text.h"

namespace tabvell::xlsx {

// Whether a `t` element needs xml:space="preserve": the text is not empty and
// begins or ends with an ASCII blank, tab, line feed, form feed or carriage
// return.
bool needs_space_preserve(std::string_view text);

// The shared strings part: declaration, `sst` with count and uniqueCount
// (both the number of texts) and one `si` with one `t` per text.
std::string shared_strings_part(const bridge::SaveStringTable& table);

// One `r` element per run, each with its `rPr` when the run has a font,
// written inside the element that holds the runs (`is` of a cell, `text` of a
// comment).
void write_run_properties(xml::Writer& w, std::span<const core::RichTextRun> runs);

}  // namespace tabvell::xlsx
