#include "xlsb/reader/shared_strings_part.h"

#include <algorithm>

#include "base/log.h"
#include "bridge/style_resolution.h"
#include "opc/zip.h"

namespace tabvell::xlsb {
namespace {

constexpr std::uint16_t kSstItem = 19, kFrtBegin = 35, kFrtEnd = 36, kBeginSst = 159;
constexpr SkippedBlock kFutureRecords[] = {{kFrtBegin, kFrtEnd}};
constexpr std::uint64_t kCreditBatch = std::uint64_t{1} << 20;

std::string text_of(ByteView units, std::size_t from, std::size_t to, bool& repaired) {
  return utf16le_text(units.data() + 2 * from, to - from, repaired);
}

// The character format of a run that names a font: every font record
// states its name and size, so the run states them too, at the default or
// not, as a run written with its own font does.
std::optional<core::RunFont> run_font_of(const core::FontStyle& f) {
  core::RunFont r = bridge::run_font_from_font(f).value_or(core::RunFont{});
  if (!f.name.empty()) r.name = f.name;
  if (f.size > 0) r.size = f.size;
  if (r == core::RunFont{}) return std::nullopt;
  return r;
}

}  // namespace

std::vector<core::RichTextRun> build_rich_text_runs(ByteView units, ByteView run_data,
                                                    std::span<const core::FontStyle> fonts) {
  const std::size_t length = units.size() / 2;
  bool repaired = false;
  std::vector<core::RichTextRun> runs;
  const std::size_t count = run_data.size() >= 4 ? le32(run_data.data()) : 0;
  if (count == 0 || (run_data.size() - 4) / 4 < count) {
    runs.push_back({text_of(units, 0, length, repaired), std::nullopt});
    return runs;
  }
  auto start_of = [&](std::size_t j) { return std::min<std::size_t>(length, le16(run_data.data() + 4 + 4 * j)); };
  std::size_t start = 0;
  std::optional<core::RunFont> font;  // of the run being made (none before the first entry)
  for (std::size_t j = 0; j <= count; ++j) {
    // Boundaries never go backwards, so every unit lands in one run.
    const std::size_t end = j < count ? std::max(start, start_of(j)) : length;
    if (end > start) {
      runs.push_back({text_of(units, start, end, repaired), font});
      start = end;
    }
    if (j < count) {
      const std::size_t ifnt = le16(run_data.data() + 4 + 4 * j + 2);
      font = ifnt < fonts.size() ? run_font_of(fonts[ifnt]) : std::nullopt;
    }
  }
  if (runs.empty()) runs.push_back({text_of(units, 0, length, repaired), std::nullopt});
  if (repaired) TABVELL_LOG(LogLevel::kWarn, kParserLogTarget, "wide_str: UTF-16LE decoding had errors");
  return runs;
}

XlsbResult<ooxml::SharedStringTable> read_xlsb_shared_strings(RecordReader* part,
                                                             std::span<const core::FontStyle> fonts) {
  ooxml::SharedStringTable table;
  if (!part) return table;
  TABVELL_TRY(header_size, skip_to_record(*part, kBeginSst, {}));
  if (header_size < 8) return table;
  const std::uint32_t count = le32(part->payload().data() + 4);
  core::TextPool pool;
  // The count is the file's word: the table grows as items arrive.
  table.entries.reserve(std::min<std::uint32_t>(count, 1u << 16));
  // The items' text is work the part's bytes did (see opc::ReadLimits),
  // handed to the stream in batches.
  std::uint64_t credit = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    TABVELL_TRY(size, skip_to_record(*part, kSstItem, kFutureRecords));
    const ByteView p = part->payload();
    if (size <= 1) {
      table.entries.push_back(ooxml::SharedStringEntry::plain(core::SharedText()));
      continue;
    }
    const bool rich = (p[0] & 0x01) != 0;
    TABVELL_TRY(read, read_wide_string(p, 1));
    credit += opc::text_credit(read.second);
    if (credit >= kCreditBatch) {
      part->credit(credit);
      credit = 0;
    }
    const std::size_t end = 1 + read.second;
    if (rich && end < p.size()) {
      const ByteView units = p.subspan(5, read.second - 4);
      table.entries.push_back(
          ooxml::SharedStringEntry::rich(build_rich_text_runs(units, p.subspan(end), fonts)));
    } else {
      table.entries.push_back(ooxml::SharedStringEntry::plain(pool.make(read.first)));
    }
  }
  part->credit(credit);
  return table;
}

}  // namespace tabvell::xlsb
