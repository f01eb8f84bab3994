// A sheet's comments part: the binary form (xl/commentsN.bin) or, as some
// packages hold it, the XML form of the same part; each comment with its
// cell, author and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsb/records.h"

namespace tabvell::xlsb {

struct CommentEntry {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::string author;
  std::string text;
};

// Never fails: a part cut short or broken gives the comments read before
// the fault.
std::vector<CommentEntry> read_xlsb_comments(RecordReader& part);
// The XML form; a fault of the XML reader is logged and ends the read.
std::vector<CommentEntry> read_xlsb_comments_xml(std::string_view part);

inline constexpr std::string_view kCommentsLogTarget = "tabvell_xlsb::reader::comments";

}  // namespace tabvell::xlsb
