// The runs of a formatted text (a shared string with formatting runs, the
// text of a text box or note): where each run starts, in UTF-16 units as
// BIFF8 counts them, and its font, turned into the model's rich-text runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/rich_text.h"

namespace tabvell::xls {

struct RunStart {
  std::uint32_t first = 0;  // UTF-16 unit
  std::optional<core::RunFont> font;
};

// Text before the first run is a run without font; each run ends where the
// next begins (the last at the text's end); runs past the end or covering
// nothing are left out. A text without any run left is one run without font.
std::vector<core::RichTextRun> rich_runs(std::string_view text, std::span<const RunStart> starts);
// The same over UTF-16 units (an unpaired surrogate becomes U+FFFD).
std::vector<core::RichTextRun> rich_runs(std::u16string_view units, std::span<const RunStart> starts);

}  // namespace tabvell::xls
