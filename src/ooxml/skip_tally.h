// What a sheet reader of an XLSX or XLSB package passes over inside a sheet
// (rows numbered outside the sheet, cells with no place on it, a merge or a
// link over no range, a filter without what it needs, ...), counted by kind
// with the first of each kind. The reader's log says so one by one, and only
// when warnings are logged; the tally is kept whatever the log level, cheap
// enough for the cell loop, and at the end of the sheet gives one text per
// kind for the losses every save names again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabvell::ooxml {

enum class SheetSkip : std::uint8_t {
  kRowOutside,          // a row numbered outside 1..1048576, with its cells
  kCellBadReference,    // a cell whose reference names no cell of the sheet
  kCellPastLastColumn,  // a cell without a reference after column XFD
  kMergeBadRange,       // a merge over no range
  kHyperlinkBadRange,   // a hyperlink at no cell or range
  kAutoFilterBadRange,  // an auto filter over no range
  kFilterColumnNoId,    // a filter column without its column number
  kTop10NoValue,        // a top-ten filter without its value
  kDynamicFilterNoType, // a dynamic filter without its type
  kExtensionRule,       // an extension conditional format not read whole
  kExtensionValidation, // an extension data validation not read whole
  kOverBudget,          // settings past the sheet's budget of work
  kCount
};

class SkipTally {
 public:
  // One more of `kind`; `first()` (the first one's words) is called for the
  // first only.
  template <class F>
  void note(SheetSkip kind, F&& first) {
    const auto k = static_cast<std::size_t>(kind);
    if (counts_[k]++ == 0) firsts_[k] = std::forward<F>(first)();
  }
  // Adds what `later` counted, read after this.
  void add(const SkipTally& later);
  bool empty() const;
  std::size_t count(SheetSkip kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  // One text per kind counted, for sheet `sheet_name`, appended to `out`.
  void texts(std::string_view sheet_name, std::vector<std::string>& out) const;

 private:
  std::array<std::size_t, static_cast<std::size_t>(SheetSkip::kCount)> counts_{};
  std::array<std::string, static_cast<std::size_t>(SheetSkip::kCount)> firsts_{};
};

}  // namespace tabvell::ooxml
