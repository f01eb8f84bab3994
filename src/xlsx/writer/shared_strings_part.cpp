#include "xlsx/writer/shared_strings_part.h"

#include <optional>

#include "bridge/style_resolution.h"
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
      w.start_element("rPr");
      auto flag = [&](std::string_view name, const std::optional<bool>& value) {
        if (!value) return;
        w.empty_element(name);
        if (!*value) w.attribute_raw("val", "0");
      };
      flag("b", f.bold);
      flag("i", f.italic);
      if (f.strikethrough.value_or(false)) w.empty_element("strike");
      if (f.underline && *f.underline != core::UnderlineStyle::None) {
        w.empty_element("u");
        if (*f.underline != core::UnderlineStyle::Single) w.attribute("val", core::enum_name(*f.underline));
      }
      if (f.vertical_align) {
        w.empty_element("vertAlign");
        w.attribute("val", core::enum_name(*f.vertical_align));
      }
      if (f.size) {
        w.empty_element("sz");
        w.attribute_raw("val", xsd_double(*f.size));
      }
      if (f.color) write_color_element(w, "color", *f.color, AutoColor::kAutoAttribute);
      if (f.name) {
        w.empty_element("rFont");
        w.attribute("val", *f.name);
      }
      if (const auto family = f.family ? bridge::font_family_code(*f.family) : std::nullopt) {
        w.empty_element("family");
        w.attribute_uint("val", *family);
      }
      if (f.charset) {
        w.empty_element("charset");
        w.attribute_uint("val", *f.charset);
      }
      if (f.scheme) {
        w.empty_element("scheme");
        w.attribute("val", *f.scheme);
      }
      w.end_element("rPr");
    }
    append_t(w.raw_buffer(), run.text);
    w.end_element("r");
  }
}

}  // namespace tabvell::xlsx
