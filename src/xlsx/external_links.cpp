/*
 * Carries a workbook's links to other workbooks and to DDE sources between their package parts and
 * the core model. On reading, the reference list kept from the workbook part gives relationship
 * ids, each id leads to a link part, and that part becomes one ExternalBook. A book's place in the
 * list, counted from 1, is the number formulas use for it, so order is preserved throughout. On
 * saving, ExternalLinks must scan the formulas before it renumbers them, since scanning is what
 * adds books not yet listed; the remaining functions turn books and ids into markup.
 */
#include "xlsx/external_links.h"

#include "base/number_text.h"
#include "base/unicode.h"
#include "core/address.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "formula/syntax/external_books.h"
#include "formula/syntax/render.h"
#include "ooxml/attribute_values.h"
#include "ooxml/writer/sheet_parts.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

using ooxml::KeptPackage;
using ooxml::KeptPart;
using ooxml::KeptRelationship;
using ooxml::for_each_attribute;
using ooxml::part_reader_options;
namespace {

bool is_start(const xml::Reader& reader) {
  const xml::EventKind k = reader.event().kind;
  return k == xml::EventKind::kStartElement || k == xml::EventKind::kEmptyElement;
}

// The value of the tag's attribute of this local name.
std::optional<std::string> attribute_of(const xml::Reader& reader, std::string_view local) {
  // The first match wins. Matching by local name lets a caller ask for "id" and find r:id whatever
  // prefix the file bound to that namespace.
  std::optional<std::string> out;
  std::string scratch;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == local && !out) out = std::string(value);
  });
  return out;
}

// The cached value of one cell of a link's sheetData: the text of its <v>
// as its type says (texts stand in the part itself, never in the shared
// strings).
core::CellValue cached_value(std::string_view type, std::string_view text) {
  if (type == "str" || type == "s" || type == "inlineStr") return core::text_from_str(text);
  if (type == "b") return core::CellValue::boolean(text == "1" || ascii_equal_ignore_case(text, "true"));
  if (type == "e") {
    // An error literal the core does not know still reads as an error, #VALUE!, rather than as
    // text.
    if (auto e = core::parse_error_literal(text)) return core::CellValue::error(*e);
    return core::CellValue::error(CellError::Value);
  }
  // Any other type is tried as a number first, and text that does not parse as one is kept as text
  // instead of being dropped.
  if (auto n = parse_double(text)) return core::CellValue::number(*n);
  return core::text_from_str(text);
}

// A name's definition as the book itself writes it: some writers name the
// book before the sheet ("[1]Prices!$B$2", "'[1]My Sheet'!A1"), which
// within the book is no more than the sheet.
std::string definition_in_book(std::string text) {
  // A leading "=" stays in place, so all positions below count from the character after it.
  const std::size_t at = text.starts_with('=') ? 1 : 0;
  const bool quoted = text.compare(at, 2, "'[") == 0;
  if (text.compare(at, 1, "[") != 0 && !quoted) return text;
  const std::size_t close = text.find(']', at);
  if (close == std::string::npos) return text;
  // The erase runs through the "]" but spares an opening quote. For "'[1]My Sheet'!A1" the bracket
  // closes at 3, so 3 characters go from position 1, leaving "'My Sheet'!A1"; "=[1]P!A1" likewise
  // becomes "=P!A1".
  text.erase(at + (quoted ? 1 : 0), close + 1 - at - (quoted ? 1 : 0));
  return text;
}

// One value of a DDE item as the part holds it ("nil" for none).
void add_dde_value(core::DdeItem& item, std::string_view type, std::string_view text) {
  // Never more values than the shape the item declared.
  if (item.values.size() >= std::uint64_t{item.rows} * item.cols) return;
  item.values.push_back(type == "nil" ? core::CellValue() : cached_value(type, text));
}

// The book of one externalLink part, with the values it cached.
core::ExternalBook read_link_part(const KeptPart& part) {
  // One forward pass over the part, with flags and pointers saying which element is open. `sheet`
  // and `item` point into the book's own vectors, so each is set only after its vector has grown
  // and is cleared when its element ends.
  core::ExternalBook book;
  xml::Reader reader(part.bytes, part_reader_options());
  bool in_book = false;
  core::ExternalSheetCache* sheet = nullptr;  // the sheetData being read
  bool in_cell = false;                       // a cell with a position is being read
  core::CellAddress cell;
  std::string cell_type;
  std::string value_text;
  bool in_value = false, has_value = false;
  // A DDE link's item being read, and the type of its value being read.
  core::DdeItem* item = nullptr;
  std::string dde_type;
  bool in_dde_value = false;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    // Text counts only inside a <v> or a DDE <val>; whitespace between elements is ignored. It is
    // appended, because one value may arrive as several text and CDATA events.
    if ((e.kind == xml::EventKind::kText || e.kind == xml::EventKind::kCData) && (in_value || in_dde_value)) {
      std::string scratch;
      if (e.kind == xml::EventKind::kCData) {
        // CDATA holds no entities, so only its line ends are normalized, while plain text is
        // unescaped and a piece that fails to unescape is left out.
        value_text += xml::normalize_line_ends(e.content, scratch);
      } else if (auto u = xml::unescape_text(e.content, scratch)) {
        value_text += u->text;
      }
      continue;
    }
    if (e.kind == xml::EventKind::kEndElement) {
      const std::string_view local = e.local_name();
      if (local == "externalBook") in_book = false;
      if (local == "sheetData") sheet = nullptr;
      if (local == "v") in_value = false;
      if (local == "ddeItem") item = nullptr;
      if (local == "val") in_dde_value = false;
      // The value is added at the end of <value>, not of <val>, so a <value> holding no <val>
      // still takes its place in the grid.
      if (local == "value" && item) add_dde_value(*item, dde_type, value_text);
      if (local == "cell" && sheet && in_cell) {
        // A cell without a <v> adds nothing to the cache.
        if (has_value) sheet->cells.push_back({cell.row, cell.col, cached_value(cell_type, value_text)});
        in_cell = false;
      }
      continue;
    }
    if (!is_start(reader)) continue;
    const std::string_view local = e.local_name();
    // Empty elements are followed by no end event, so the branches below must not leave state open
    // for them.
    const bool empty = e.kind == xml::EventKind::kEmptyElement;
    if (local == "externalBook") {
      in_book = !empty;
      const auto id = attribute_of(reader, "id");
      for (const KeptRelationship& rel : part.relationships) {
        // The path comes from the external relationship the element names; if none matches, the
        // path stays empty.
        if (id && rel.id == *id && rel.external) book.path = book_path_of_target(rel.target);
      }
    } else if (local == "ddeLink") {
      // This replaces the whole book, turning it into a DDE link, which is what lets the ddeItem
      // branch below accept items.
      book = core::dde_link(attribute_of(reader, "ddeService").value_or(std::string()),
                            attribute_of(reader, "ddeTopic").value_or(std::string()));
    } else if (book.kind == core::ExternalLinkKind::Dde && local == "ddeItem") {
      item = &book.dde_items.emplace_back();
      item->name = attribute_of(reader, "name").value_or(std::string());
      const auto advise = attribute_of(reader, "advise");
      item->advise = advise && (*advise == "1" || *advise == "true");
      if (empty) item = nullptr;
    } else if (item && local == "values") {
      // The shape the values fill, bounded by the grid.
      const auto rows = parse_double(attribute_of(reader, "rows").value_or("1"));
      const auto cols = parse_double(attribute_of(reader, "cols").value_or("1"));
      // A missing count was read as 1. A shape outside the grid leaves the item's rows and cols as
      // they were, and the upper limits also make the narrowing casts below exact.
      if (rows && cols && *rows >= 1 && *cols >= 1 && *rows <= 1048576 && *cols <= 16384) {
        item->rows = static_cast<std::uint32_t>(*rows);
        item->cols = static_cast<std::uint16_t>(*cols);
      }
    } else if (item && local == "value") {
      dde_type = attribute_of(reader, "t").value_or("n");
      value_text.clear();
      if (empty) add_dde_value(*item, dde_type, value_text);
    } else if (item && local == "val") {
      in_dde_value = !empty;
    } else if (in_book && local == "sheetName") {
      book.sheets.push_back(ooxml::decode_xstring_escapes(attribute_of(reader, "val").value_or(std::string())));
    } else if (in_book && local == "definedName") {
      auto name = attribute_of(reader, "name");
      if (!name) continue;
      // A name of one of the book's sheets is that sheet's; formulas of
      // this file reach the book's names only.
      if (attribute_of(reader, "sheetId")) continue;
      // The two lists run in parallel: name i is defined by name_refers_to i, so an absent
      // definition is stored as an empty string.
      book.names.push_back(ooxml::decode_xstring_escapes(*name));
      book.name_refers_to.push_back(definition_in_book(attribute_of(reader, "refersTo").value_or(std::string())));
    } else if (in_book && local == "sheetData") {
      const auto id = attribute_of(reader, "sheetId");
      std::size_t index = 0;
      const auto at = id ? parse_double(*id) : std::nullopt;
      // The sheetId becomes a vector index, so it must be a whole number below 65536: "2.5" or
      // "-1" is refused. The bound also limits how far the resize below can grow. A refused
      // sheetData leaves `sheet` null and its cells are passed over.
      if (!at || *at < 0 || *at >= 65536 || *at != static_cast<double>(static_cast<std::size_t>(*at))) continue;
      index = static_cast<std::size_t>(*at);
      // Sheets may come in any order or with gaps; skipped indexes get default entries. The resize
      // can move the entries, so the pointer is taken after it.
      if (book.cached_sheets.size() <= index) book.cached_sheets.resize(index + 1);
      sheet = &book.cached_sheets[index];
      const auto failed = attribute_of(reader, "refreshError");
      sheet->refresh_failed = failed && (*failed == "1" || *failed == "true");
      // Records that the part had a sheetData for this sheet even if no cell follows, so that a
      // save writes the element again.
      sheet->held = true;
      if (empty) sheet = nullptr;
    } else if (sheet && local == "cell") {
      // A cell whose position is missing or unreadable keeps this false, and its value is then
      // ignored.
      in_cell = false;
      if (auto r = attribute_of(reader, "r")) {
        if (auto a = core::parse_cell_address(*r)) {
          cell = *a;
          in_cell = true;
        }
      }
      cell_type = attribute_of(reader, "t").value_or("n");
      value_text.clear();
      has_value = in_value = false;
      if (empty) in_cell = false;
    } else if (in_cell && local == "v") {
      // An empty <v/> still counts as a value, one with empty text.
      has_value = true;
      in_value = !empty;
    }
  }
  for (core::ExternalSheetCache& s : book.cached_sheets) s.normalize();
  for (core::DdeItem& i : book.dde_items) {
    // Values that do not fill their shape tell nothing sure.
    if (i.values.size() != std::uint64_t{i.rows} * i.cols) {
      // For example, a 2 by 2 item that delivered three values is reset to 0 by 0 with none, and
      // the writer then writes it without cached values.
      i.values.clear();
      i.rows = i.cols = 0;
    }
  }
  return book;
}

}  // namespace

// Null means the markup's first element is not externalReferences; an empty list means it is, but
// names no links. Callers use this to tell the reference list from other kept markup.
std::optional<std::vector<std::string>> external_reference_ids(std::string_view markup) {
  xml::Reader reader(markup, part_reader_options());
  std::optional<std::vector<std::string>> ids;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    if (!is_start(reader)) continue;
    if (!ids) {
      if (e.local_name() != "externalReferences") return std::nullopt;
      ids.emplace();
    } else if (e.local_name() == "externalReference") {
      // A reference without an id still adds an entry, so those after it keep their numbers.
      ids->push_back(attribute_of(reader, "id").value_or(std::string()));
    }
  }
  return ids;
}

// Returns one book for each reference, in list order, so that books[n - 1] is the book formulas
// call n.
std::vector<core::ExternalBook> read_external_books(const KeptPackage& kept) {
  std::vector<core::ExternalBook> books;
  for (const std::string& markup : kept.workbook.before_names) {
    const auto ids = external_reference_ids(markup);
    if (!ids) continue;
    for (const std::string& id : *ids) {
      const KeptPart* part = nullptr;
      for (const KeptRelationship& rel : kept.workbook_relationships) {
        if (rel.id != id || rel.external) continue;
        for (const KeptPart& p : kept.parts) {
          // Part paths are compared without regard to case.
          if (ascii_equal_ignore_case(p.path, rel.part)) part = &p;
        }
      }
      // A reference whose part cannot be found yields a blank book to hold its place; leaving it
      // out would shift the number of each later book.
      books.push_back(part ? read_link_part(*part) : core::ExternalBook{});
    }
  }
  return books;
}

// The first `kept` books keep their parts as read and the rest go to written_. kept_paths_
// nevertheless takes the path of every workbook book, kept or not, because number_of looks up all
// of them there.
ExternalLinks::ExternalLinks(const core::Workbook& workbook, std::size_t kept)
    : kept_(std::min(kept, workbook.external_books.size())) {
  for (std::size_t i = 0; i < workbook.external_books.size(); ++i) {
    kept_paths_.push_back(workbook.external_books[i].path);
    if (i >= kept_) written_.push_back(workbook.external_books[i]);
  }
}

// Numbers start at 1: first the workbook's books in order, then those scan added.
std::optional<std::size_t> ExternalLinks::number_of(std::string_view path) const {
  for (std::size_t i = 0; i < kept_paths_.size(); ++i) {
    // A book without a path holds its number but matches no mention.
    if (!kept_paths_[i].empty() && ascii_equal_ignore_case(kept_paths_[i], path)) return i + 1;
  }
  // Starts past the workbook's own books in written_, which the first loop covered. With 3 books
  // of which 2 are kept, written_ begins with 1, so the search starts at 3 - 2 = 1, and a book
  // found there is number 2 + 1 + 1 = 4.
  for (std::size_t i = kept_paths_.size() - kept_; i < written_.size(); ++i) {
    if (ascii_equal_ignore_case(written_[i].path, path)) return kept_ + i + 1;
  }
  return std::nullopt;
}

// Uses the replacing walk only to visit the mentions: the callback returns nothing to substitute
// on every path, and the output string is discarded.
void ExternalLinks::scan(std::string_view formula) {
  std::string unused;
  formula::replace_external_books(formula, [&](const formula::BookMention& m) -> std::optional<std::string> {
    if (!formula::is_book_path(m.book)) return std::nullopt;
    core::ExternalBook* book = nullptr;
    const auto number = number_of(m.book);
    if (!number) {
      written_.emplace_back();
      written_.back().path = std::string(m.book);
      // No file is named "SERVICE|TOPIC": that is a DDE link's text.
      if (const std::size_t bar = m.book.find('|'); bar != std::string_view::npos) {
        written_.back() = core::dde_link(std::string(m.book.substr(0, bar)), std::string(m.book.substr(bar + 1)));
      }
      book = &written_.back();
    } else if (*number > kept_) {
      // Undoes the numbering of number_of: number 4 with 2 kept is written_[1].
      book = &written_[*number - kept_ - 1];
    } else {
      return std::nullopt;  // a kept link lists what it lists
    }
    // Appends an item unless it is empty or already listed, ignoring case. Existing entries never
    // move, so cached sheets and name definitions stay matched by index.
    auto add = [](std::vector<std::string>& list, std::string_view item) {
      if (item.empty()) return;
      for (const std::string& s : list) {
        if (ascii_equal_ignore_case(s, item)) return;
      }
      list.emplace_back(item);
    };
    if (book->kind == core::ExternalLinkKind::Dde) {
      // An item formulas read that the file cached nothing for.
      const std::string item = formula::unquote_sheet_text(m.name);
      // The item is compared and stored unquoted, as DDE items carry bare names.
      if (!item.empty() && !core::find_dde_item(*book, item)) book->dde_items.push_back(core::DdeItem{item});
      return std::nullopt;
    }
    // A sheet range such as Jan:Mar lists its two end sheets; without a colon the whole text is
    // one sheet.
    const std::size_t colon = m.sheet.find(':');
    add(book->sheets, m.sheet.substr(0, colon));
    if (colon != std::string_view::npos) add(book->sheets, m.sheet.substr(colon + 1));
    add(book->names, m.name);
    return std::nullopt;
  }, unused);
}

// Swaps each book path for its number. A path no scan has met stays as written, so all formulas
// must be scanned first. With no books at all it returns false and leaves `out` untouched.
bool ExternalLinks::renumber(std::string_view formula, std::string& out) const {
  if (kept_paths_.empty() && written_.empty()) return false;
  return formula::replace_external_books(formula, [&](const formula::BookMention& m) -> std::optional<std::string> {
    if (!formula::is_book_path(m.book)) return std::nullopt;
    const auto number = number_of(m.book);
    if (!number) return std::nullopt;
    return std::to_string(*number);
  }, out);
}

namespace {

// A DDE link: its program, topic and items with the values last sent.
void write_dde_link(xml::Writer& w, const core::ExternalBook& link) {
  w.start_element("ddeLink");
  w.attribute("ddeService", link.dde_service);
  w.attribute("ddeTopic", link.dde_topic);
  if (!link.dde_items.empty()) {
    w.start_element("ddeItems");
    for (const core::DdeItem& item : link.dde_items) {
      // Values are written only when they fill the shape exactly, the same condition the reader
      // demands.
      const bool cached = !item.values.empty() && item.values.size() == std::uint64_t{item.rows} * item.cols;
      if (cached) {
        w.start_element("ddeItem");
      } else {
        w.empty_element("ddeItem");
      }
      w.attribute("name", item.name);
      if (item.advise) w.attribute("advise", "1");
      // An item without cached values was opened as an empty element, so it takes its attributes
      // and must get no end tag.
      if (!cached) continue;
      w.start_element("values");
      // A count of 1 is left out, since the reader takes a missing rows or cols as 1.
      if (item.rows != 1) w.attribute("rows", std::to_string(item.rows));
      if (item.cols != 1) w.attribute("cols", std::to_string(item.cols));
      for (const core::CellValue& v : item.values) {
        using K = core::CellValueKind;
        w.start_element("value");
        std::string text;
        if (v.is_empty() || v.is_spill_target()) {
          // Blanks must be written too, because values have no position of their own: dropping one
          // would shift the rest and break the count.
          w.attribute("t", "nil");
        } else if (v.kind() == K::Number) {
          // Numbers get no type attribute; the reader takes a missing one as "n".
          text = format_double(v.as_number());
        } else {
          w.attribute("t", v.kind() == K::Boolean ? "b" : v.kind() == K::Error ? "e" : "str");
          text = v.kind() == K::Boolean ? (v.as_boolean() ? "1" : "0") : core::cell_value_to_text(v);
        }
        w.start_element("val");
        w.text(text);
        w.end_element("val");
        w.end_element("value");
      }
      w.end_element("values");
      w.end_element("ddeItem");
    }
    w.end_element("ddeItems");
  }
  w.end_element("ddeLink");
}

}  // namespace

// Gives the whole part for one link: a ddeLink or an externalBook, never both.
std::string external_link_part_xml(const core::ExternalBook& book) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("externalLink");
  w.attribute("xmlns", kMainNamespace);
  if (book.kind == core::ExternalLinkKind::Dde) {
    write_dde_link(w, book);
    w.end_element("externalLink");
    return w.take();
  }
  w.start_element("externalBook");
  w.attribute("xmlns:r", kRelationshipsNamespace);
  w.attribute("r:id", ooxml::external_link_book_id());
  if (!book.sheets.empty()) {
    w.start_element("sheetNames");
    for (const std::string& s : book.sheets) {
      w.empty_element("sheetName");
      w.attribute("val", s);
    }
    w.end_element("sheetNames");
  }
  if (!book.names.empty()) {
    w.start_element("definedNames");
    for (std::size_t i = 0; i < book.names.size(); ++i) {
      w.empty_element("definedName");
      w.attribute("name", book.names[i]);
      // A definition that is only #REF! says no more than none does (and
      // some readers then drop the link).
      if (i < book.name_refers_to.size() && !book.name_refers_to[i].empty() && book.name_refers_to[i] != "#REF!" &&
          book.name_refers_to[i] != "=#REF!") {
        const std::string& to = book.name_refers_to[i];
        // Definitions are held with or without the leading "=", and the part is given one either
        // way.
        w.attribute("refersTo", to.starts_with('=') ? to : "=" + to);
      }
    }
    w.end_element("definedNames");
  }
  // The values the book's cells had when the link was last updated, so
  // that formulas over it keep them.
  bool cached = false;
  for (const core::ExternalSheetCache& sheet : book.cached_sheets) {
    // The set is opened only if some sheet has cells, failed to refresh or had an element when
    // read.
    cached = cached || !sheet.cells.empty() || sheet.refresh_failed || sheet.held;
  }
  if (cached) {
    w.start_element("sheetDataSet");
    // The sheetId written below is an index into sheetNames, so caches beyond the listed sheets
    // are not written.
    for (std::size_t i = 0; i < book.cached_sheets.size() && i < book.sheets.size(); ++i) {
      const core::ExternalSheetCache& sheet = book.cached_sheets[i];
      if (sheet.cells.empty() && !sheet.refresh_failed && !sheet.held) continue;
      w.start_element("sheetData");
      w.attribute("sheetId", std::to_string(i));
      if (sheet.refresh_failed) w.attribute("refreshError", "1");
      std::optional<std::uint32_t> row;
      for (const core::ExternalCell& c : sheet.cells) {
        const core::CellValue& v = c.value;
        // Skipped before the row check, so a row holding nothing but blanks opens no row element.
        if (v.is_empty() || v.is_spill_target()) continue;
        // The unset row differs from any number, so the first cell always opens a row. Cells must
        // be grouped by row, or the same row would be opened twice.
        if (row != c.row) {
          if (row) w.end_element("row");
          w.start_element("row");
          // Rows are held from 0 and written from 1: row 4 gets r="5".
          w.attribute("r", std::to_string(c.row + 1));
          row = c.row;
        }
        w.start_element("cell");
        w.attribute("r", core::cell_ref_to_a1(core::CellAddress{c.row, c.col}));
        std::string text;
        using K = core::CellValueKind;
        if (v.kind() == K::Number) {
          text = format_double(v.as_number());
        } else {
          w.attribute("t", v.kind() == K::Boolean ? "b" : v.kind() == K::Error ? "e" : "str");
          text = v.kind() == K::Boolean ? (v.as_boolean() ? "1" : "0") : core::cell_value_to_text(v);
        }
        w.start_element("v");
        w.text(text);
        w.end_element("v");
        w.end_element("cell");
      }
      // The loop closes a row only on meeting the next, so the last one is closed here, if any was
      // opened.
      if (row) w.end_element("row");
      w.end_element("sheetData");
    }
    w.end_element("sheetDataSet");
  }
  w.end_element("externalBook");
  w.end_element("externalLink");
  return w.take();
}

// The order of `ids` sets the number formulas use for each link, so it must follow the numbering
// of ExternalLinks.
std::string external_references_xml(const std::vector<std::string>& ids) {
  xml::Writer w = part_xml_writer();
  w.start_element("externalReferences");
  // Declared on the element, as the markup kept from a read has it, so
  // that a save of a read save writes the element alike.
  w.attribute("xmlns:r", kRelationshipsNamespace);
  for (const std::string& id : ids) {
    w.empty_element("externalReference");
    w.attribute("r:id", id);
  }
  w.end_element("externalReferences");
  return w.take();
}

}  // namespace tabvell::xlsx
