/*
 * Translates text and colours between the cell-style form held in DrawingText and the paragraph
 * form the drawing writers take. On the way out, copy_rich_text_with_alignment rebuilds the text
 * run by run and sends run colours through control_color_from_color. On the way in,
 * copy_text_runs_with_alignment keeps the runs as they are and maps only the alignment back. An
 * optional that is unset on one side stays unset on the other.
 */
#include "core/drawing/drawing_text.h"

namespace tabvell::core {

DrawingText drawing_text_from_plain(std::string text) {
  DrawingText t;
  if (!text.empty()) t.runs.push_back(RichTextRun{std::move(text), std::nullopt});
  return t;
}

std::optional<ControlColor> control_color_from_color(const Color& color) {
  switch (color.type) {
    case Color::Type::Rgb:
    case Color::Type::Argb: return ControlColor{Rgb{color.r, color.g, color.b}};
    case Color::Type::Theme: return ControlColor{SchemeColor{color.theme_index, color.tint}};
    case Color::Type::Indexed: return ControlColor{indexed_palette_color(color.palette_index)};
    // Falls through to the nullopt below, so a caller can tell an automatic colour from real
    // black.
    case Color::Type::Auto: break;
  }
  return std::nullopt;
}

// Several cell alignments fold into one here, so a trip back through copy_text_runs_with_alignment
// is not exact: Fill goes out as Left and returns as Left. General becomes an explicit Left, while
// a missing alignment stays missing.
ParagraphText copy_rich_text_with_alignment(const DrawingText& text) {
  ParagraphText out;
  if (text.horizontal_alignment) {
    switch (*text.horizontal_alignment) {
      case HorizontalAlignment::General:
      case HorizontalAlignment::Left:
      case HorizontalAlignment::Fill: out.alignment = ParagraphAlignment::Left; break;
      case HorizontalAlignment::Center:
      case HorizontalAlignment::CenterContinuous: out.alignment = ParagraphAlignment::Center; break;
      case HorizontalAlignment::Right: out.alignment = ParagraphAlignment::Right; break;
      case HorizontalAlignment::Justify: out.alignment = ParagraphAlignment::Justify; break;
      case HorizontalAlignment::Distributed: out.alignment = ParagraphAlignment::Distributed; break;
    }
  }
  out.vertical_alignment = text.vertical_alignment;
  out.runs.reserve(text.runs.size());
  for (const RichTextRun& run : text.runs) {
    ParagraphRun r;
    r.text = run.text;
    if (run.font) {
      const RunFont& f = *run.font;
      r.size = f.size;
      r.typeface = f.name;
      r.bold = f.bold;
      r.italic = f.italic;
      r.strikethrough = f.strikethrough;
      if (f.underline && *f.underline != UnderlineStyle::None) r.underline = f.underline;
      if (f.vertical_align) {
        switch (*f.vertical_align) {
          // An explicit baseline gives 0, distinct from the unset value of a run that does not
          // mention it.
          case FontVerticalAlign::Baseline: r.baseline = 0; break;
          case FontVerticalAlign::Superscript: r.baseline = 30000; break;
          case FontVerticalAlign::Subscript: r.baseline = -25000; break;
        }
      }
      if (f.color) r.color = control_color_from_color(*f.color);
    }
    out.runs.push_back(std::move(r));
  }
  return out;
}

DrawingText copy_text_runs_with_alignment(std::vector<RichTextRun> runs, std::optional<ParagraphAlignment> alignment,
                                          std::optional<VerticalAlignment> vertical_alignment) {
  DrawingText t;
  t.runs = std::move(runs);
  if (alignment) {
    // Indexed by the numeric value of ParagraphAlignment, so the order must follow that enum:
    // Right is 2 and picks the third entry. The modulo keeps a value outside the enum within the
    // table.
    static constexpr HorizontalAlignment kCell[] = {HorizontalAlignment::Left, HorizontalAlignment::Center,
                                                    HorizontalAlignment::Right, HorizontalAlignment::Justify,
                                                    HorizontalAlignment::Distributed};
    t.horizontal_alignment = kCell[static_cast<std::size_t>(*alignment) % 5];
  }
  t.vertical_alignment = vertical_alignment;
  return t;
}

}  // namespace tabvell::core
