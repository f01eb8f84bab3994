// Hyperlink and comment value classes: Hyperlink (a cell's link, the core
// record itself) and HyperlinkEntry (a link with the cell that carries it),
// Comment (a note's author and plain text; the one class of the group Python
// code can build) and CommentEntry (a note with its cell).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/drawing/comment.h"
#include "core/sheet_view.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct HyperlinkEntryValue {
  using IsValueRecord = void;
  std::string address;  // A1 text without "$"
  core::Hyperlink hyperlink;
};

struct CommentValue {
  using IsValueRecord = void;
  std::string author;  // empty when the note has none
  std::string text;
};

// A note as Python sees it: its author and its runs joined.
CommentValue comment_to_py(const core::DrawingComment& comment);
std::optional<CommentValue> comment_to_py(const core::DrawingComment* comment);

struct CommentEntryValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  CommentValue comment;
};

}  // namespace tabvell::py

TABVELL_PY_DECLARE_RECORD(tabvell::core::Hyperlink)
TABVELL_PY_DECLARE_CLASS(tabvell::py::HyperlinkEntryValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CommentValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CommentEntryValue)
