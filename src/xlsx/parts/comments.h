// The comments part of a worksheet (`comments`: an author table and one
// `comment` per note, naming its cell and author, with plain or rich text),
// read into the notes of the sheet in document order. They get their place
// on the sheet when they are matched with the note boxes of the sheet's VML
// drawing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/drawing/comment.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

// Every `author` and `comment` counts wherever it stands. A comment without
// `ref` is dropped; one whose `ref` is no cell address is dropped with a
// warning under "tabvell_xlsx::reader::comments"; an author index that is
// missing or out of range gives an empty author. A fault of the XML reader
// ends the read as XlsxError Xml.
Result<std::vector<core::CommentEntry>, XlsxError> read_comments_part(std::string_view part);

// As read_comments_part, but a fault of the XML reader keeps the comments
// completed before it: they come with the fault.
struct CommentsRead {
  std::vector<core::CommentEntry> comments;
  std::optional<XlsxError> fault;
};
CommentsRead read_comments_up_to_fault(std::string_view part);

}  // namespace tabvell::xlsx
