// The shared strings part of an XLSB save (xl/sharedStrings.bin): the save
// plan's plain texts, then its rich texts with their runs, whose fonts are
// the styles part's fonts by index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_cursor.h"
#include "bridge/save_string_table.h"
#include "core/style.h"

namespace tabvell::xlsb {

// The distinct fonts of the rich texts' runs, in order of first use, and
// for each rich text the position of each run's font in that list (none
// for a run without a font of its own).
struct RunFonts {
  std::vector<core::FontStyle> fonts;
  std::vector<std::vector<std::optional<std::uint32_t>>> run_font;
};
RunFonts collect_run_fonts(const bridge::SaveStringTable& table);

// The part: every text of the table in index order. `font_ids` gives the
// styles part's index of each font of `run_fonts`.
Bytes write_xlsb_shared_strings(const bridge::SaveStringTable& table, const RunFonts& run_fonts,
                                std::span<const std::uint16_t> font_ids);

inline constexpr std::string_view kSharedStringsWriterLogTarget = "tabvell_xlsb::writer::shared_strings";

}  // namespace tabvell::xlsb
