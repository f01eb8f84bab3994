// Walks a ~100 MB worksheet-like document with tabvell's XML pull reader and
// with expat in the same run, touching every attribute value and every piece
// of text on both sides, and prints the throughput of each and their ratio.
//
//   bench_base_xml_reader [megabytes] [repetitions]
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xml/reader.h"

namespace {

std::string column_name(unsigned col) {
  // Columns use letter digits with no zero: the increment makes the index one-based, and taking 1
  // off before each division and remainder keeps Z from carrying early. Index 27 becomes 28, gives
  // B, then 1, gives A: "AB".
  std::string s;
  for (++col; col > 0; col = (col - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
  return s;
}

// Rows of cells as a spreadsheet application writes them: shared-string,
// number, styled and formula cells, the occasional inline string with an
// escaped character.
std::string make_sheet(std::size_t target_bytes) {
  std::string doc;
  // The slack covers the last row and the closing tags, since the loop may start a row one byte
  // short of the target. Ten cells of at most 159 characters plus the row tags stay well below
  // 4096, so the string does not reallocate.
  doc.reserve(target_bytes + 4096);
  doc +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:J1\"/><sheetData>";
  char buf[160];
  unsigned row = 0;
  std::string cols[10];
  for (unsigned c = 0; c < 10; ++c) cols[c] = column_name(c);
  // The size is tested between rows, so the document ends on a complete row and stays well formed.
  while (doc.size() < target_bytes) {
    ++row;
    std::snprintf(buf, sizeof buf, "<row r=\"%u\" spans=\"1:10\">", row);
    doc += buf;
    for (unsigned c = 0; c < 10; ++c) {
      const char* col = cols[c].c_str();
      // The kind shifts by one column per row, so each row holds two cells of each kind. In row 1,
      // column A gets case 1 and column E case 0.
      switch ((row + c) % 5) {
        case 0: std::snprintf(buf, sizeof buf, "<c r=\"%s%u\" t=\"s\"><v>%u</v></c>", col, row, (row * 7 + c) % 5000); break;
        // The fraction is at most 9 * 7 = 63 and fits two digits; cell F1 (row 1, c 5) holds 6.35.
        case 1: std::snprintf(buf, sizeof buf, "<c r=\"%s%u\"><v>%u.%02u</v></c>", col, row, row + c, c * 7); break;
        case 2: std::snprintf(buf, sizeof buf, "<c r=\"%s%u\" s=\"3\"><v>4%u</v></c>", col, row, row); break;
        case 3: std::snprintf(buf, sizeof buf, "<c r=\"%s%u\"><f>SUM(A%u:B%u)</f><v>%u</v></c>", col, row, row, row, row * 3); break;
        default: std::snprintf(buf, sizeof buf, "<c r=\"%s%u\" t=\"inlineStr\"><is><t>R&amp;D %u</t></is></c>", col, row, row); break;
      }
      doc += buf;
    }
    doc += "</row>";
  }
  doc += "</sheetData></worksheet>";
  return doc;
}

// Totals of one walk. Adding the first byte of each value to the checksum makes both walks read
// the text itself, not just its length.
struct Tally {
  std::size_t bytes = 0;
  std::size_t checksum = 0;
  std::size_t elements = 0;
};

bool walk_ours(const std::string& doc, Tally& t) {
  tabvell::xml::Reader reader(doc);
  // One buffer serves all decoding calls, so each result is read before the next call reuses it.
  std::string scratch;
  for (;;) {
    auto ev = reader.next();
    if (!ev) {
      std::fprintf(stderr, "ours: %s\n", ev.error().message().c_str());
      return false;
    }
    switch (ev->kind) {
      // Empty elements count like start tags because expat calls its start handler for both;
      // otherwise the totals in main would differ.
      case tabvell::xml::EventKind::kStartElement:
      case tabvell::xml::EventKind::kEmptyElement:
        ++t.elements;
        for (const auto& a : reader.attributes()) {
          auto v = a.value(scratch);
          if (!v) return false;
          t.bytes += v->text.size();
          if (!v->text.empty()) t.checksum += static_cast<unsigned char>(v->text[0]);
        }
        break;
      case tabvell::xml::EventKind::kText: {
        auto v = tabvell::xml::unescape_text(ev->content, scratch);
        if (!v) return false;
        t.bytes += v->text.size();
        if (!v->text.empty()) t.checksum += static_cast<unsigned char>(v->text[0]);
        break;
      }
      // The sole successful way out of the loop; every other return reports failure.
      case tabvell::xml::EventKind::kEndOfInput: return true;
      default: break;
    }
  }
}

// expat passes attributes as alternating names and values ended by a null pointer, hence the step
// of two and the value at a[1].
void XMLCALL expat_start(void* data, const XML_Char*, const XML_Char** atts) {
  auto* t = static_cast<Tally*>(data);
  ++t->elements;
  for (const XML_Char** a = atts; *a; a += 2) {
    const std::size_t n = std::strlen(a[1]);
    t->bytes += n;
    if (n) t->checksum += static_cast<unsigned char>(a[1][0]);
  }
}
void XMLCALL expat_end(void*, const XML_Char*) {}
// expat may split one run of text into several calls; the first byte of each
// call is counted, so checksums of the two walks are not compared.
void XMLCALL expat_text(void* data, const XML_Char* s, int len) {
  auto* t = static_cast<Tally*>(data);
  // The text is not null-terminated, so the length must come from len.
  t->bytes += static_cast<std::size_t>(len);
  if (len) t->checksum += static_cast<unsigned char>(s[0]);
}

bool walk_expat(const std::string& doc, Tally& t) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &t);
  XML_SetElementHandler(p, expat_start, expat_end);
  XML_SetCharacterDataHandler(p, expat_text);
  // Feed in 1 MB pieces, as a streaming caller would (one giant call makes
  // expat copy the whole document first).
  const std::size_t chunk = 1 << 20;
  bool ok = true;
  for (std::size_t off = 0; off < doc.size() && ok; off += chunk) {
    const std::size_t n = std::min(chunk, doc.size() - off);
    // The final flag tells expat that the input is complete, so an unclosed element becomes an
    // error. A 2.5 MB document goes in as 1, 1 and 0.5 MB, with the flag set on the third piece.
    const bool last = off + n == doc.size();
    if (XML_Parse(p, doc.data() + off, static_cast<int>(n), last) != XML_STATUS_OK) {
      std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
      // Clearing ok ends the loop instead of returning, so the parser is freed on failure too.
      ok = false;
    }
  }
  XML_ParserFree(p);
  return ok;
}

template <class F>
double best_seconds(int reps, F&& run) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // A failed walk ends the process, so no figure is printed for an incomplete parse.
    if (!run()) std::exit(1);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string doc = make_sheet(mb << 20);
  const double size_mb = static_cast<double>(doc.size()) / (1 << 20);

  Tally ours, theirs;
  // The tally is reset inside the run; otherwise three repetitions would add up to three times the
  // element count.
  const double t_ours = best_seconds(reps, [&] { ours = {}; return walk_ours(doc, ours); });
  const double t_expat = best_seconds(reps, [&] { theirs = {}; return walk_expat(doc, theirs); });
  if (ours.elements != theirs.elements) {
    std::fprintf(stderr, "element counts differ: %zu vs %zu\n", ours.elements, theirs.elements);
    return 1;
  }
  std::printf("document: %.1f MB, %zu elements\n", size_mb, ours.elements);
  std::printf("tabvell xml reader: %8.1f MB/s (%.3f s)\n", size_mb / t_ours, t_ours);
  std::printf("expat:              %8.1f MB/s (%.3f s)\n", size_mb / t_expat, t_expat);
  // Throughput is the inverse of time, so expat's time goes on top: 1.0 s against 0.5 s prints
  // 2.00x.
  std::printf("ratio (tabvell / expat): %.2fx\n", t_expat / t_ours);
  return 0;
}
