// A sheet's comments part: the binary form (xl/commentsN.bin) or, as some
// packages hold it, the XML form of the same part; each comment with its
// cell, author and text (one run, no font; no run for an empty text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/comment.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

using core::CommentEntry;

// Never fails: a part cut short or broken gives the comments read before
// the fault.
std::vector<CommentEntry> read_xlsb_comments(RecordReader& part);
// The XML form; a fault of the XML reader is logged, naming the part, and
// ends the read.
std::vector<CommentEntry> read_xlsb_comments_xml(std::string_view part, std::string_view part_name);

inline constexpr std::string_view kCommentsLogTarget = "tabvell_xlsb::reader::comments";

}  // namespace tabvell::xlsb
