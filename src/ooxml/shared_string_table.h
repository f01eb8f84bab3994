// The shared-string table of a workbook as read from either package format:
// the texts that worksheet cells refer to by index, each plain or rich (runs
// with their fonts). Plain texts are held as core SharedText, and equal texts
// of one part share one block, so every cell that shows a text shares its
// storage with the table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rich_text.h"
#include "core/shared_text.h"

namespace tabvell::ooxml {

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
  const std::vector<core::RichTextRun>& runs() const {
    static const std::vector<core::RichTextRun> kNone;
    return runs_ ? *runs_ : kNone;
  }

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

}  // namespace tabvell::ooxml
