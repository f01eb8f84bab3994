#include "xlsx/external_links.h"

#include "base/unicode.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "formula/syntax/external_books.h"
#include "ooxml/attribute_values.h"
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
  std::optional<std::string> out;
  std::string scratch;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == local && !out) out = std::string(value);
  });
  return out;
}

bool is_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The book of one externalLink part.
core::ExternalBook read_link_part(const KeptPart& part) {
  core::ExternalBook book;
  xml::Reader reader(part.bytes, part_reader_options());
  bool in_book = false;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    if (e.kind == xml::EventKind::kEndElement && e.local_name() == "externalBook") in_book = false;
    if (!is_start(reader)) continue;
    const std::string_view local = e.local_name();
    if (local == "externalBook") {
      in_book = e.kind == xml::EventKind::kStartElement;
      const auto id = attribute_of(reader, "id");
      for (const KeptRelationship& rel : part.relationships) {
        if (id && rel.id == *id && rel.external) book.path = book_path_of_target(rel.target);
      }
    } else if (in_book && local == "sheetName") {
      book.sheets.push_back(attribute_of(reader, "val").value_or(std::string()));
    } else if (in_book && local == "definedName") {
      if (auto name = attribute_of(reader, "name")) book.names.push_back(std::move(*name));
    }
  }
  return book;
}

}  // namespace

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
      ids->push_back(attribute_of(reader, "id").value_or(std::string()));
    }
  }
  return ids;
}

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
          if (ascii_equal_ignore_case(p.path, rel.part)) part = &p;
        }
      }
      books.push_back(part ? read_link_part(*part) : core::ExternalBook{});
    }
  }
  return books;
}

std::string book_path_of_target(std::string_view target) {
  // Escapes of the URI form ("%20") read as the characters they stand for.
  std::string text;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 && hex_digit(target[i + 2]) >= 0) {
      text += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
      i += 2;
    } else {
      text += target[i];
    }
  }
  std::string_view rest = text;
  std::string out;
  if (rest.size() >= 5 && ascii_equal_ignore_case(rest.substr(0, 5), "file:")) {
    rest.remove_prefix(5);
    if (rest.starts_with("///")) {
      rest.remove_prefix(3);
      // "file:///C:..." and "file:///\\server\..." hold a Windows path; any
      // other is a path from the root.
      if (!is_drive(rest) && !rest.starts_with("\\\\") && !rest.starts_with("//")) out = "\\";
    } else if (rest.starts_with("//")) {
      // "file://server/share/a.xls": a share of another machine.
      out = "\\\\";
      rest.remove_prefix(2);
    }
  } else if (rest.size() > 2 && rest[0] == '/' && is_drive(rest.substr(1))) {
    rest.remove_prefix(1);
  }
  for (const char c : rest) out += c == '/' ? '\\' : c;
  return out;
}

std::string target_of_book_path(std::string_view path) {
  // Paths on a drive or a share as spreadsheet programs write them: a file
  // URI holding the Windows path; others (relative to the workbook's
  // folder) as a relative reference. What a URI cannot hold as it is
  // (blanks, "%", "#", "<", ...) is escaped either way.
  static constexpr std::string_view kEscaped = " %#<>\"{}|^`";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const bool absolute = is_drive(path) || path.starts_with("\\\\");
  if (absolute) out = "file:///";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || kEscaped.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c == '\\' && !absolute ? '/' : c;
    }
  }
  return out;
}

ExternalLinks::ExternalLinks(const core::Workbook& workbook, std::size_t kept)
    : kept_(std::min(kept, workbook.external_books.size())) {
  for (std::size_t i = 0; i < workbook.external_books.size(); ++i) {
    kept_paths_.push_back(workbook.external_books[i].path);
    if (i >= kept_) written_.push_back(workbook.external_books[i]);
  }
}

std::optional<std::size_t> ExternalLinks::number_of(std::string_view path) const {
  for (std::size_t i = 0; i < kept_paths_.size(); ++i) {
    if (!kept_paths_[i].empty() && ascii_equal_ignore_case(kept_paths_[i], path)) return i + 1;
  }
  for (std::size_t i = kept_paths_.size() - kept_; i < written_.size(); ++i) {
    if (ascii_equal_ignore_case(written_[i].path, path)) return kept_ + i + 1;
  }
  return std::nullopt;
}

void ExternalLinks::scan(std::string_view formula) {
  std::string unused;
  formula::replace_external_books(formula, [&](const formula::BookMention& m) -> std::optional<std::string> {
    if (!formula::is_book_path(m.book)) return std::nullopt;
    core::ExternalBook* book = nullptr;
    const auto number = number_of(m.book);
    if (!number) {
      written_.push_back(core::ExternalBook{std::string(m.book), {}, {}});
      book = &written_.back();
    } else if (*number > kept_) {
      book = &written_[*number - kept_ - 1];
    } else {
      return std::nullopt;  // a kept link lists what it lists
    }
    auto add = [](std::vector<std::string>& list, std::string_view item) {
      if (item.empty()) return;
      for (const std::string& s : list) {
        if (ascii_equal_ignore_case(s, item)) return;
      }
      list.emplace_back(item);
    };
    const std::size_t colon = m.sheet.find(':');
    add(book->sheets, m.sheet.substr(0, colon));
    if (colon != std::string_view::npos) add(book->sheets, m.sheet.substr(colon + 1));
    add(book->names, m.name);
    return std::nullopt;
  }, unused);
}

bool ExternalLinks::renumber(std::string_view formula, std::string& out) const {
  if (kept_paths_.empty() && written_.empty()) return false;
  return formula::replace_external_books(formula, [&](const formula::BookMention& m) -> std::optional<std::string> {
    if (!formula::is_book_path(m.book)) return std::nullopt;
    const auto number = number_of(m.book);
    if (!number) return std::nullopt;
    return std::to_string(*number);
  }, out);
}

std::string external_link_part_xml(const core::ExternalBook& book) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("externalLink");
  w.attribute("xmlns", kMainNamespace);
  w.start_element("externalBook");
  w.attribute("xmlns:r", kRelationshipsNamespace);
  w.attribute("r:id", "rId1");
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
    for (const std::string& n : book.names) {
      w.empty_element("definedName");
      w.attribute("name", n);
    }
    w.end_element("definedNames");
  }
  w.end_element("externalBook");
  w.end_element("externalLink");
  return w.take();
}

std::string external_references_xml(const std::vector<std::string>& ids) {
  xml::Writer w = part_xml_writer();
  w.start_element("externalReferences");
  for (const std::string& id : ids) {
    w.empty_element("externalReference");
    w.attribute("r:id", id);
  }
  w.end_element("externalReferences");
  return w.take();
}

}  // namespace tabvell::xlsx
