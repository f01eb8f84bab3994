// The comments part of a worksheet in its XML form (`comments`: an author
// table and one `comment` per note, naming its cell and author, with plain or
// rich text), read into the notes of the sheet in document order. XLSX
// packages hold it so, and so do some XLSB packages in place of the binary
// part; both readers read it here. The notes get their place on the sheet
// when they are matched with the note boxes of the sheet's VML drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/reader.h"
#include "core/drawing/comment.h"

namespace tabvell::ooxml {

// The notes read, and the fault of the XML reader that ended the read early,
// if one did: a part damaged part way keeps the notes completed before the
// damage.
struct CommentsRead {
  std::vector<core::CommentEntry> comments;
  std::optional<xml::Error> fault;
  // The `ref` of each comment dropped for naming no cell.
  std::vector<std::string> dropped_refs{};
};

// Every `author` and `comment` counts wherever it stands. A comment without
// `ref` is dropped; one whose `ref` is no cell address is dropped with a
// warning under `log_target` (and listed in `dropped_refs`); an author index
// that is missing or out of range gives an empty author. Runs keep their
// fonts.
CommentsRead read_comments_part(std::string_view part, std::string_view log_target);

// What of the comments part at `path` (as read into `read`) no save writes,
// each in the words of a save's warning: the notes past its damage and
// those at no cell.
std::vector<std::string> comments_not_read(const CommentsRead& read, std::string_view path);

}  // namespace tabvell::ooxml
