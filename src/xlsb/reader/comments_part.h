// A sheet's comments part in its binary form (xl/commentsN.bin): each comment
// with its cell, author and text (one run, no font; no run for an empty
// text). The XML form some packages hold instead is read as XLSX reads it.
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

inline constexpr std::string_view kCommentsLogTarget = "tabvell_xlsb::reader::comments";

}  // namespace tabvell::xlsb
