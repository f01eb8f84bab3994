#include "xls/reader/rich_runs.h"

#include <algorithm>

#include "base/utf.h"

namespace tabvell::xls {

std::vector<core::RichTextRun> rich_runs(std::u16string_view units, std::span<const RunStart> starts) {
  std::vector<core::RichTextRun> out;
  const std::size_t n = units.size();
  auto emit = [&](std::size_t begin, std::size_t end, const std::optional<core::RunFont>& font) {
    end = std::min(end, n);
    if (begin >= end) return;
    out.push_back({utf16_to_utf8(units.substr(begin, end - begin)), font});
  };
  // Each unit goes into one run: a start behind what is already emitted
  // (runs out of order) begins where the text so far ends, so no piece of
  // the text is emitted twice.
  std::size_t done = 0;
  if (!starts.empty() && starts.front().first != 0) {
    emit(0, starts.front().first, std::nullopt);
    done = std::min<std::size_t>(starts.front().first, n);
  }
  for (std::size_t i = 0; i < starts.size() && done < n; ++i) {
    const std::size_t begin = std::max<std::size_t>(starts[i].first, done);
    const std::size_t end = std::min<std::size_t>(i + 1 < starts.size() ? starts[i + 1].first : n, n);
    if (begin >= end) continue;
    emit(begin, end, starts[i].font);
    done = end;
  }
  if (out.empty()) out.push_back({utf16_to_utf8(units), std::nullopt});
  return out;
}

std::vector<core::RichTextRun> rich_runs(std::string_view text, std::span<const RunStart> starts) {
  return rich_runs(utf8_to_utf16(text), starts);
}

}  // namespace tabvell::xls
