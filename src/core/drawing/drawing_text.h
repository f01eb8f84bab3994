// DrawingText: the text of a note, a shape or a form-control caption (rich
// runs with an optional horizontal and vertical alignment), and the forms in
// which the drawing and control writers take texts and colours: paragraph
// alignments instead of cell alignments, run baselines instead of
// superscript flags, colours reduced to an RGB triple or a scheme colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/color.h"
#include "core/rich_text.h"
#include "core/style.h"

namespace tabvell::core {

struct DrawingText {
  std::vector<RichTextRun> runs;
  std::optional<HorizontalAlignment> horizontal_alignment;
  std::optional<VerticalAlignment> vertical_alignment;

  friend bool operator==(const DrawingText&, const DrawingText&) = default;
};

// The run texts joined, nothing between them.
inline std::string drawing_text_plain(const DrawingText& text) { return rich_text_plain(text.runs); }

// A one-run text without font; no run at all for the empty text.
DrawingText drawing_text_from_plain(std::string text);

// The alignment of a DrawingML paragraph, in the order the drawing formats
// number it.
enum class ParagraphAlignment : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3, Distributed = 4 };

// A colour as the drawing and control writers write it: three RGB bytes or a
// theme scheme colour with its tint.
struct SchemeColor {
  std::uint8_t index = 0;
  double tint = 0.0;
  friend bool operator==(const SchemeColor& a, const SchemeColor& b) {
    return a.index == b.index && color_eq(Color::theme(0, a.tint), Color::theme(0, b.tint));
  }
};
using ControlColor = std::variant<Rgb, SchemeColor>;

// RGB keeps its bytes, ARGB drops the alpha, a theme colour keeps its index
// and tint, a palette index becomes that legacy palette entry (black past
// 55); the automatic colour gives none.
std::optional<ControlColor> control_color_from_color(const Color& color);

// One run as the drawing writers take it.
struct ParagraphRun {
  std::string text;
  std::optional<double> size;  // points
  std::optional<std::string> typeface;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> strikethrough;
  std::optional<UnderlineStyle> underline;  // never None: no underline is unset
  std::optional<std::int32_t> baseline;     // thousandths of a percent: 30000 up, -25000 down
  std::optional<ControlColor> color;
};

struct ParagraphText {
  std::vector<ParagraphRun> runs;
  std::optional<ParagraphAlignment> alignment;
  std::optional<VerticalAlignment> vertical_alignment;
};

// A text for the drawing writers: general, left and fill align left; center
// and centerContinuous center; right, justify and distributed stay.
ParagraphText copy_rich_text_with_alignment(const DrawingText& text);

// A text read from a drawing part: its runs, the paragraph alignment turned
// into the cell alignment that shows the same (left, center, right, justify,
// distributed) and the vertical alignment as it is.
DrawingText copy_text_runs_with_alignment(std::vector<RichTextRun> runs, std::optional<ParagraphAlignment> alignment,
                                          std::optional<VerticalAlignment> vertical_alignment);

}  // namespace tabvell::core
