/*
 * Collects a sheet's comments in one pass over the records. Author names come first and build a
 * list, a header then sets the cell and author index, and a text record joins the two into an
 * entry.
 */
#include "xlsb/reader/comments_part.h"

#include <optional>

namespace tabvell::xlsb {
namespace {

// The record numbers of a comments part, in the numbering that starts with
// BrtBeginComments and in the one shifted by two that some writers use.
struct Numbering {
  std::uint16_t author, header, text, end;
  std::size_t header_size;
};
// The two sets overlap: 637 is a text record in one and a header in the other. A record can
// therefore be understood only once the part's numbering is known.
constexpr Numbering kStandard{632, 635, 637, 634, 16};
constexpr Numbering kShifted{634, 637, 639, 636, 12};
constexpr std::uint16_t kAcBegin = 37, kAcEnd = 38, kBeginComments = 628;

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
      // These two may precede the record that reveals the numbering, so they must not decide it.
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
      // The longer header holds four more bytes between row and column, which moves the column
      // from offset 8 to 12.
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

}  // namespace tabvell::xlsb
