// Cell notes. DrawingComment is the payload of a note drawing: the annotated
// cell, the author and the text. Comment and CommentEntry are a note as the
// file readers hand it over (its text and author, and its cell) before it is
// matched with the note box that places it on the sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/drawing/drawing_text.h"

namespace tabvell::core {

struct Comment {
  std::string author;  // empty when the file names none
  DrawingText text;

  friend bool operator==(const Comment&, const Comment&) = default;
};

struct CommentEntry {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  Comment comment;

  friend bool operator==(const CommentEntry&, const CommentEntry&) = default;
};

struct DrawingComment {
  std::uint32_t row = 0;  // the annotated cell
  std::uint16_t col = 0;
  std::string author;
  DrawingText rich_text;
  // A value no reader sets and every writer ignores, carried unchanged for
  // callers that attach one.
  std::optional<std::uint16_t> extra;

  Comment comment() const { return Comment{author, rich_text}; }
  friend bool operator==(const DrawingComment&, const DrawingComment&) = default;
};

// The note's runs joined; empty without runs.
inline std::string comment_plain_text(const DrawingComment& c) { return drawing_text_plain(c.rich_text); }

}  // namespace tabvell::core
