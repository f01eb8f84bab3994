// Hyperlink and comment value classes: Hyperlink and HyperlinkEntry (a
// cell's link and the cell that carries it), Comment (a note's author and
// plain text; the one class of the group Python code can build) and
// CommentEntry (a note with its cell).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sheet_view.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct HyperlinkValue {
  using IsValueRecord = void;
  std::string target;
  std::optional<std::string> display;
  std::optional<std::string> tooltip;
  std::optional<std::string> location;
};

struct HyperlinkEntryValue {
  using IsValueRecord = void;
  std::string address;  // A1 text without "$"
  HyperlinkValue hyperlink;
};

struct CommentValue {
  using IsValueRecord = void;
  std::string author;  // empty when the note has none
  std::string text;
};

struct CommentEntryValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  CommentValue comment;
};

HyperlinkValue hyperlink_to_py(const core::Hyperlink& link);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::HyperlinkValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::HyperlinkEntryValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CommentValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CommentEntryValue)
