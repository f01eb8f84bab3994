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
  if (!starts.empty() && starts.front().first != 0) emit(0, starts.front().first, std::nullopt);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t begin = starts[i].first;
    if (begin >= n) break;
    emit(begin, i + 1 < starts.size() ? starts[i + 1].first : n, starts[i].font);
  }
  if (out.empty()) out.push_back({utf16_to_utf8(units), std::nullopt});
  return out;
}

std::vector<core::RichTextRun> rich_runs(std::string_view text, std::span<const RunStart> starts) {
  return rich_runs(utf8_to_utf16(text), starts);
}

}  // namespace tabvell::xls
