/*
 * Writes the shared strings XML from a finished string table, and rich-text runs for content that
 * stands in place. Both go through the same helper for the text element, so escaping and the
 * keeping of outer blanks are alike. A run's font is first copied into a FontProperties record,
 * which the shared font writer turns into elements.
 */
#include "xlsx/writer/shared_strings_part.h"

#include <optional>

#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

bool needs_space_preserve(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

namespace {

void append_t(std::string& out, std::string_view text) {
  out.append(needs_space_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>");
  xml::append_escaped(out, text, xml::kXStringText);
  out.append("</t>");
}

}  // namespace

std::string shared_strings_part(const bridge::SaveStringTable& table) {
  xml::Writer w = part_xml_writer();
  // Only a size guess; the buffer can still grow when escapes lengthen the texts.
  std::size_t bytes = 256;
  for (std::string_view t : table.texts) bytes += t.size() + 20;
  w.reserve(bytes);
  w.declaration();
  w.start_element("sst");
  w.attribute("xmlns", kMainNamespace);
  w.attribute_uint("count", table.texts.size());
  w.attribute_uint("uniqueCount", table.texts.size());
  std::string& out = w.raw_buffer();
  for (std::string_view text : table.texts) {
    out.append("<si>");
    append_t(out, text);
    out.append("</si>");
  }
  w.end_element("sst");
  return w.take();
}

void write_run_properties(xml::Writer& w, std::span<const core::RichTextRun> runs) {
  for (const core::RichTextRun& run : runs) {
    w.start_element("r");
    if (run.font) {
      const core::RunFont& f = *run.font;
      FontProperties p;
      p.bold = f.bold;
      p.italic = f.italic;
      // Absent and false are alike here, whereas bold and italic keep the difference.
      p.strikethrough = f.strikethrough.value_or(false);
      p.underline = f.underline.value_or(core::UnderlineStyle::None);
      p.vertical_align = f.vertical_align;
      p.size = f.size;
      // The record holds pointers into the run's font, so it must not outlive this pass of the
      // loop.
      if (f.color) p.color = &*f.color;
      if (f.name) p.name = &*f.name;
      p.family = f.family;
      p.charset = f.charset;
      if (f.scheme) p.scheme = &*f.scheme;
      w.start_element("rPr");
      write_font_properties(w, p, "rFont");
      w.end_element("rPr");
    }
    // The text follows the closed rPr, as the schema orders them.
    append_t(w.raw_buffer(), run.text);
    w.end_element("r");
  }
}

}  // namespace tabvell::xlsx
