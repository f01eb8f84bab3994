#include "xlsx/writer/comments_part.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/drawing/sheet_drawings.h"
#include "core/worksheet.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/shared_strings_part.h"

namespace tabvell::xlsx {

void write_comments_part(const core::Worksheet& sheet, const std::function<void(std::string_view)>& sink) {
  const std::vector<std::string> authors = sheet.drawings().comment_authors();
  std::unordered_map<std::string_view, std::size_t> author_ids;
  for (std::size_t i = 0; i < authors.size(); ++i) author_ids.emplace(authors[i], i);
  std::vector<const core::DrawingComment*> notes;
  for (const core::Drawing& d : sheet.drawings().items()) {
    if (const core::DrawingComment* c = d.comment()) notes.push_back(c);
  }
  // Cell order; notes on one cell keep their drawing order.
  std::stable_sort(notes.begin(), notes.end(), [](const core::DrawingComment* a, const core::DrawingComment* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  });

  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  xml::Writer w = part_xml_writer();
  w.reserve(std::min<std::size_t>(256 + notes.size() * 96, kBlockBytes + 4096));
  w.declaration();
  w.start_element("comments");
  w.attribute("xmlns", kMainNamespace);
  w.start_element("authors");
  for (const std::string& author : authors) {
    w.start_element("author");
    w.text(author);
    w.end_element("author");
  }
  w.end_element("authors");
  w.start_element("commentList");
  for (const core::DrawingComment* c : notes) {
    w.start_element("comment");
    w.attribute("ref", cell_ref(c->row, c->col));
    w.attribute_uint("authorId", author_ids.at(c->author));
    w.start_element("text");
    write_run_properties(w, c->rich_text.runs);
    w.end_element("text");
    w.end_element("comment");
    if (std::string& block = w.raw_buffer(); block.size() >= kBlockBytes) {
      sink(block);
      block.clear();
    }
  }
  w.end_element("commentList");
  w.end_element("comments");
  sink(w.take());
}

}  // namespace tabvell::xlsx
