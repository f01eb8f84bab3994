// The shared strings part (`sst`): the texts that worksheet cells refer to by
// index, each plain or rich (runs with their fonts). Plain texts are held as
// core SharedText, and equal texts of one part share one block, so every cell
// that shows a text shares its storage with the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/rich_text.h"
#include "core/shared_text.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

// One item of the part: plain text, or rich text made of runs (which may be
// none, or have empty texts).
class SharedStringEntry {
 public:
  static SharedStringEntry plain(core::SharedText text) {
    SharedStringEntry e;
    e.text_ = std::move(text);
    return e;
  }
  static SharedStringEntry rich(std::vector<core::RichTextRun> runs) {
    SharedStringEntry e;
    e.runs_ = std::make_unique<std::vector<core::RichTextRun>>(std::move(runs));
    return e;
  }

  bool is_rich() const { return runs_ != nullptr; }
  // The text of a plain entry (empty for a rich one).
  const core::SharedText& text() const { return text_; }
  // The runs of a rich entry (empty for a plain one).
  const std::vector<core::RichTextRun>& runs() const;

 private:
  core::SharedText text_;
  std::unique_ptr<std::vector<core::RichTextRun>> runs_;
};

struct SharedStringTable {
  // In the order the items end in the part; cells address them by position.
  std::vector<SharedStringEntry> entries;

  std::size_t size() const { return entries.size(); }
  const SharedStringEntry* get(std::uint64_t index) const {
    return index < entries.size() ? &entries[index] : nullptr;
  }
};

// Reads the part. Every `si` at any depth is an item; text counts by the
// element it stands in (a `t` of the item, or of a run; an item's own text
// beside its runs becomes a run without a font in its place), phonetic runs
// (`rPh`) and properties (`phoneticPr`) are not part of the text, and a text
// that cannot be unescaped is dropped with a warning under
// "tabvell_xlsx::reader::shared_strings" (the item keeps its place). A fault
// of the XML reader ends the read as XlsxError Xml.
Result<SharedStringTable, XlsxError> read_shared_strings_xml(std::string_view part);

}  // namespace tabvell::xlsx
