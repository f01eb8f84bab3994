#include "xlsx/writer/shared_strings.h"

#include <unordered_map>

#include "base/number_text.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

SavedStringTable build_saved_string_table(const core::Workbook& workbook) {
  SavedStringTable table;
  std::unordered_map<std::string_view, std::uint32_t> index;
  table.cell_indexes.reserve(workbook.worksheet_count());
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    std::vector<std::uint32_t>& cells = table.cell_indexes.emplace_back();
    std::vector<std::uint32_t>& starts = table.block_starts.emplace_back();
    sheet.cells().for_each_cell([&](std::uint32_t row, std::uint16_t, const core::CellValue& value, std::uint32_t) {
      if (value.kind() != core::CellValueKind::Text) return;
      const std::size_t block = row / SavedStringTable::kRowsPerBlock;
      while (starts.size() <= block) starts.push_back(static_cast<std::uint32_t>(cells.size()));
      const std::string_view text = value.text_view();
      const auto [it, added] = index.try_emplace(text, static_cast<std::uint32_t>(table.texts.size()));
      if (added) table.texts.push_back(text);
      cells.push_back(it->second);
    });
  }
  return table;
}

std::size_t SavedStringTable::first_index_at(std::size_t sheet, std::uint32_t row) const {
  if (sheet >= cell_indexes.size()) return 0;
  const std::size_t block = row / kRowsPerBlock;
  const auto& starts = block_starts[sheet];
  return block < starts.size() ? starts[block] : cell_indexes[sheet].size();
}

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

std::string shared_strings_part(const SavedStringTable& table) {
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
      if (f.family) {
        w.empty_element("family");
        w.attribute_uint("val", *f.family);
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
