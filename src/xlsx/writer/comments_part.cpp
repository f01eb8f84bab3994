/*
 * Writes a sheet's notes as one comments part, streamed to a sink. Author names are first reduced
 * to a table without duplicates, the notes are sorted by cell, and each note then refers to its
 * author by position in that table.
 */
#include "xlsx/writer/comments_part.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/unicode.h"
#include "core/drawing/sheet_drawings.h"
#include "core/worksheet.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/shared_strings_part.h"

namespace tabvell::xlsx {

void write_comments_part(const core::Worksheet& sheet, const std::function<void(std::string_view)>& sink) {
  // Authors are read back without white space at their ends: written so,
  // and names alike without it written once, a second save writes what the
  // first did.
  const std::vector<std::string> stated = sheet.drawings().comment_authors();
  // These views point into `stated`, which must stay alive and unchanged until the last note is
  // written.
  std::vector<std::string_view> authors;
  std::unordered_map<std::string_view, std::size_t> trimmed_ids;
  // Keyed by the name as stated, since notes carry that form. " Ann" and "Ann" both map to 0 while
  // the table holds one "Ann".
  std::unordered_map<std::string_view, std::size_t> author_ids;
  for (const std::string& author : stated) {
    const std::string_view trimmed = trim_white_space(author);
    const auto [it, added] = trimmed_ids.try_emplace(trimmed, authors.size());
    if (added) authors.push_back(trimmed);
    author_ids.emplace(author, it->second);
  }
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
  for (const std::string_view author : authors) {
    w.start_element("author");
    w.text(author);
    w.end_element("author");
  }
  w.end_element("authors");
  w.start_element("commentList");
  for (const core::DrawingComment* c : notes) {
    w.start_element("comment");
    w.attribute("ref", cell_ref(c->row, c->col));
    // The lookup throws if a note's author is missing, so the author list has to cover every note.
    w.attribute_uint("authorId", author_ids.at(c->author));
    w.start_element("text");
    write_run_properties(w, c->rich_text.runs);
    w.end_element("text");
    w.end_element("comment");
    // Checked only between notes, so a block can exceed the limit by part of a note. The buffer is
    // reused, so the sink must not hold on to the view.
    if (std::string& block = w.raw_buffer(); block.size() >= kBlockBytes) {
      sink(block);
      block.clear();
    }
  }
  w.end_element("commentList");
  w.end_element("comments");
  // The remainder goes out here, so the sink is called at least once, even without notes.
  sink(w.take());
}

}  // namespace tabvell::xlsx
