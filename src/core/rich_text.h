// Rich text: the runs of a formatted text cell. The core model only stores,
// copies and drops a run's font; the readers and the Python layer fill it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/font_enums.h"
#include "core/optional_box.h"

namespace tabvell::core {

// The character format of one run; every field may be absent.
struct RunFont {
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> size;  // points
  std::optional<Color> color;
  std::optional<std::string> name;
  std::optional<UnderlineStyle> underline;
  std::optional<bool> strikethrough;
  std::optional<FontVerticalAlign> vertical_align;
  std::optional<std::uint8_t> family;
  std::optional<std::uint8_t> charset;
  std::optional<std::string> scheme;

  friend bool operator==(const RunFont&, const RunFont&) = default;
};

struct RichTextRun {
  std::string text;
  // Behind a pointer: most runs of a note or a cell carry no font of their
  // own, and a run is then a fifth of its size with the font inline.
  OptionalBox<RunFont> font;

  friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

// The run texts joined, in one allocation of the exact size.
std::string rich_text_plain(const std::vector<RichTextRun>& runs);

}  // namespace tabvell::core
