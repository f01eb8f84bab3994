#include "xlsb/reader/comments_part.h"

#include <optional>

#include "base/log.h"
#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "base/xml/reader.h"
#include "core/address.h"

namespace tabvell::xlsb {
namespace {

// The record numbers of a comments part, in the numbering that starts with
// BrtBeginComments and in the one shifted by two that some writers use.
struct Numbering {
  std::uint16_t author, header, text, end;
  std::size_t header_size;
};
constexpr Numbering kStandard{632, 635, 637, 634, 16};
constexpr Numbering kShifted{634, 637, 639, 636, 12};
constexpr std::uint16_t kAcBegin = 37, kAcEnd = 38, kBeginComments = 628;

std::string_view trim_white(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const Utf8Step step = decode_utf8(s, b);
    if (!is_white_space(step.code_point)) break;
    b += step.length;
  }
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = decode_utf8(s, start);
    if (!is_white_space(step.code_point)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace

std::vector<CommentEntry> read_xlsb_comments(RecordReader& part) {
  std::vector<CommentEntry> out;
  std::vector<std::string> authors;
  std::optional<Numbering> numbering;
  struct Header {
    std::uint32_t author, row;
    std::uint16_t col;
  };
  std::optional<Header> header;
  while (true) {
    auto r = part.next();
    if (!r) break;
    if (!numbering) {
      if (r->type == kAcBegin || r->type == kAcEnd) continue;
      numbering = r->type == kBeginComments ? kStandard : kShifted;
    }
    const ByteView p = part.payload();
    const Numbering& n = *numbering;
    if (r->type == n.end) break;
    if (r->type == n.author) {
      if (auto name = read_wide_string(p, 0)) authors.push_back(std::move(name->first));
    } else if (r->type == n.header) {
      if (p.size() < n.header_size) continue;
      if (n.header_size == 16) header = Header{le32(p.data()), le32(p.data() + 4), le16(p.data() + 12)};
      else header = Header{le32(p.data()), le32(p.data() + 4), le16(p.data() + 8)};
    } else if (r->type == n.text) {
      if (!header) continue;
      std::string text;
      if (p.size() > 4) {
        if (auto read = read_wide_string(p, 1)) text = std::move(read->first);
      }
      out.push_back({header->row, header->col,
                     core::Comment{header->author < authors.size() ? authors[header->author] : "",
                                   core::drawing_text_from_plain(std::move(text))}});
    }
  }
  return out;
}

std::vector<CommentEntry> read_xlsb_comments_xml(std::string_view part, std::string_view part_name) {
  std::vector<CommentEntry> out;
  std::vector<std::string> authors;
  bool in_author = false, in_comment = false, in_text = false, in_t = false, author_text = false;
  std::optional<std::string> ref;
  std::optional<std::size_t> author_index;
  std::string buffer, scratch;
  xml::Reader reader(part);
  auto start = [&](std::string_view name, bool empty) {
    if (name == "comment") {
      ref.reset();
      author_index.reset();
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.local_name() == "ref") {
          if (auto v = a.value(scratch)) ref = std::string(v->text);
        } else if (a.local_name() == "authorId") {
          if (auto v = a.value(scratch)) {
            if (auto n = parse_u64(v->text)) author_index = static_cast<std::size_t>(*n);
          }
        }
      }
      buffer.clear();
      in_comment = !empty;
    } else if (name == "text") {
      in_text = in_comment && !empty;
    } else if (name == "t") {
      in_t = in_text && !empty;
    } else if (name == "author") {
      if (empty) authors.emplace_back();
      else in_author = true, author_text = false;
    }
  };
  auto end = [&](std::string_view name) {
    if (name == "comment") {
      if (ref) {
        if (auto cell = core::parse_cell_address(*ref)) {
          std::string author = author_index && *author_index < authors.size() ? authors[*author_index] : "";
          out.push_back({cell->row, cell->col,
                         core::Comment{std::move(author), core::drawing_text_from_plain(std::string(trim_white(buffer)))}});
        }
      }
      buffer.clear();
      in_comment = false;
    } else if (name == "text") {
      in_text = false;
    } else if (name == "t") {
      in_t = false;
    } else if (name == "author") {
      if (!author_text) authors.emplace_back();
      in_author = false;
    }
  };
  while (true) {
    auto ev = reader.next();
    if (!ev) {
      TABVELL_LOG(LogLevel::kWarn, kCommentsLogTarget,
                  "XML error in comments part " + std::string(part_name) + ": " + ev.error().message());
      break;
    }
    switch (ev->kind) {
      case xml::EventKind::kStartElement: start(ev->local_name(), false); break;
      case xml::EventKind::kEmptyElement:
        start(ev->local_name(), true);
        break;
      case xml::EventKind::kEndElement: end(ev->local_name()); break;
      case xml::EventKind::kText:
      case xml::EventKind::kCData: {
        if (!in_author && !in_t) break;
        std::string text;
        if (ev->kind == xml::EventKind::kCData) {
          text = std::string(xml::normalize_line_ends(ev->content, scratch));
        } else if (auto v = xml::unescape_text(ev->content, scratch)) {
          text = std::string(v->text);
        } else {
          break;
        }
        if (in_author) {
          if (author_text) authors.back() += text;
          else authors.push_back(std::move(text)), author_text = true;
        } else {
          if (!buffer.empty()) buffer += ' ';
          buffer += text;
        }
        break;
      }
      case xml::EventKind::kEndOfInput: return out;
      default: break;
    }
  }
  return out;
}

}  // namespace tabvell::xlsb
