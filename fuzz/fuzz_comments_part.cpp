// libFuzzer target for the comments part reader: arbitrary bytes read as a
// worksheet's comments part, its scanning fast path and the event reader it
// falls back on alike. Every note read must name a cell of the sheet, the
// read must come to an end, and what the part loses must be put in words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ooxml/reader/comments_part.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view part(reinterpret_cast<const char*>(data), size);
  const auto read = tabvell::ooxml::read_comments_part(part, "fuzz");
  std::size_t sink = 0;
  for (const auto& entry : read.comments) {
    check(entry.row < 1048576 && entry.col < 16384);
    sink += entry.comment.author.size() + tabvell::core::drawing_text_plain(entry.comment.text).size();
  }
  if (read.fault) check(read.fault->offset <= part.size());
  for (const auto& text : tabvell::ooxml::comments_not_read(read, "xl/comments1.xml")) sink += text.size();
  // The same bytes read again give the same notes.
  check(tabvell::ooxml::read_comments_part(part, "fuzz").comments == read.comments);
  return static_cast<int>(sink & 0);
}
