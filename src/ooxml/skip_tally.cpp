#include "ooxml/skip_tally.h"

#include <algorithm>

namespace tabvell::ooxml {

namespace {

// Each kind in words: one of it, more of it.
struct SkipWords {
  std::string_view one;
  std::string_view many;
};

constexpr std::array<SkipWords, static_cast<std::size_t>(SheetSkip::kCount)> kWords = {{
    {"row numbered outside 1 to 1048576", "rows numbered outside 1 to 1048576"},
    {"cell whose reference names no cell of the sheet", "cells whose references name no cell of the sheet"},
    {"cell after column XFD", "cells after column XFD"},
    {"merged range that names no range", "merged ranges that name no range"},
    {"hyperlink at no cell or range", "hyperlinks at no cell or range"},
    {"auto filter over no range", "auto filters over no range"},
    {"filter column without its column number", "filter columns without their column numbers"},
    {"top 10 filter without its value", "top 10 filters without their values"},
    {"dynamic filter without its type", "dynamic filters without their types"},
    {"extension conditional format that cannot be read whole",
     "extension conditional formats that cannot be read whole"},
    {"extension data validation that cannot be read whole", "extension data validations that cannot be read whole"},
    {"kind of settings out of all proportion to the sheet's part", "kinds of settings out of all proportion to the sheet's part"},
}};

}  // namespace

void SkipTally::add(const SkipTally& later) {
  for (std::size_t k = 0; k < counts_.size(); ++k) {
    if (later.counts_[k] == 0) continue;
    if (counts_[k] == 0) firsts_[k] = later.firsts_[k];
    counts_[k] += later.counts_[k];
  }
}

bool SkipTally::empty() const {
  return std::all_of(counts_.begin(), counts_.end(), [](std::size_t n) { return n == 0; });
}

void SkipTally::texts(std::string_view sheet_name, std::vector<std::string>& out) const {
  for (std::size_t k = 0; k < counts_.size(); ++k) {
    const std::size_t n = counts_[k];
    if (n == 0) continue;
    std::string text = "sheet '";
    text.append(sheet_name).append("': ").append(std::to_string(n)).append(" ");
    text.append(n == 1 ? kWords[k].one : kWords[k].many);
    text.append(n == 1 ? " is not read and no save writes it" : " are not read and no save writes them");
    if (!firsts_[k].empty()) text.append(n == 1 ? " (" : " (first: ").append(firsts_[k]).append(")");
    out.push_back(std::move(text));
  }
}

}  // namespace tabvell::ooxml
