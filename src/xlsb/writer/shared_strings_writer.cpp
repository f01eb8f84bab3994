/*
 * Turns a save's string table into one record stream: a count record, an item for each plain text,
 * then one for each rich text, and an end record. The work is in two steps, since a run names its
 * font by the index it has in the styles part. collect_run_fonts gathers the distinct fonts first;
 * the caller then finds an index for each and passes them, with the same table, to
 * write_xlsb_shared_strings. Items carry no number, so their order alone gives a text its index.
 */
#include "xlsb/writer/shared_strings_writer.h"

#include <algorithm>

#include "base/log.h"
#include "base/utf.h"
#include "bridge/style_keys.h"
#include "bridge/style_resolution.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"

namespace tabvell::xlsb {

// Both levels of run_font stay parallel to the table: a run without a font still adds an empty
// entry, so [k][r] is run r of rich text k.
RunFonts collect_run_fonts(const bridge::SaveStringTable& table) {
  RunFonts out;
  bridge::StyleIndexMap index;
  out.run_font.reserve(table.rich_texts.size());
  for (const std::vector<core::RichTextRun>* runs : table.rich_texts) {
    std::vector<std::optional<std::uint32_t>>& fonts = out.run_font.emplace_back();
    fonts.reserve(runs->size());
    for (const core::RichTextRun& run : *runs) {
      if (!run.font) {
        fonts.emplace_back();
        continue;
      }
      core::FontStyle font = bridge::run_font_to_font_style(*run.font);
      // The map offers the position the font would take if new, and a repeat keeps its earlier
      // one: fonts A, B, A give 0, 1, 0 and the list {A, B}.
      const auto [it, added] =
          index.try_emplace(bridge::font_key(font), static_cast<std::uint32_t>(out.fonts.size()));
      if (added) out.fonts.push_back(std::move(font));
      fonts.emplace_back(it->second);
    }
  }
  return out;
}

Bytes write_xlsb_shared_strings(const bridge::SaveStringTable& table, const RunFonts& run_fonts,
                                std::span<const std::uint16_t> font_ids) {
  RecordWriter w;
  const std::size_t count = table.texts.size() + table.rich_texts.size();
  // A UTF-8 byte becomes at most one 16-bit unit, so two bytes for each cover a plain text. Rich
  // texts are not counted.
  std::size_t estimate = 16;
  for (const std::string_view t : table.texts) estimate += 2 * t.size() + 8;
  w.reserve(estimate);
  {
    Bytes& p = w.payload();
    put_u32(p, static_cast<std::uint32_t>(count));
    put_u32(p, static_cast<std::uint32_t>(count));
    w.end(brt::kBeginSst);
  }
  for (const std::string_view text : table.texts) {
    Bytes& p = w.payload();
    put_u8(p, 0);
    put_wide_string(p, text);
    w.end(brt::kSstItem);
  }
  for (std::size_t k = 0; k < table.rich_texts.size(); ++k) {
    const std::vector<core::RichTextRun>& runs = *table.rich_texts[k];
    Bytes& p = w.payload();
    // Runs that state no font of their own show in the cell's font: a
    // string item has no run of that kind (each names a font), so such
    // text is written plain rather than in the workbook's first font.
    if (std::none_of(runs.begin(), runs.end(), [](const core::RichTextRun& run) { return run.font.has_value(); })) {
      put_u8(p, 0);
      put_wide_string(p, core::rich_text_plain(runs));
      w.end(brt::kSstItem);
      continue;
    }
    put_u8(p, 1);
    put_wide_string(p, core::rich_text_plain(runs));
    put_u32(p, static_cast<std::uint32_t>(runs.size()));
    // Positions count UTF-16 units, not bytes: after a run holding "a" and one emoji the next run
    // starts at 3.
    std::uint64_t ich = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      // Runs start at 16-bit positions; a run past them starts at the last
      // one.
      if (ich > 0xFFFF) {
        log(LogLevel::kWarn, kSharedStringsWriterLogTarget,
            "rich text run ich " + std::to_string(ich) + " exceeds u16; clamping to u16::MAX");
      }
      put_u16(p, static_cast<std::uint16_t>(std::min<std::uint64_t>(ich, 0xFFFF)));
      // A run without a font beside runs that have one, or one outside the collected lists, gets
      // font index 0.
      const std::optional<std::uint32_t> font =
          k < run_fonts.run_font.size() && r < run_fonts.run_font[k].size() ? run_fonts.run_font[k][r] : std::nullopt;
      put_u16(p, font && *font < font_ids.size() ? font_ids[*font] : 0);
      ich += utf16_length(runs[r].text);
    }
    w.end(brt::kSstItem);
  }
  w.record(brt::kEndSst);
  return w.take();
}

}  // namespace tabvell::xlsb
