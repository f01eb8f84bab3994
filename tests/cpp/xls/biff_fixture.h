// What the BIFF8 codec tests need of a whole XLS file: its workbook stream,
// the globals a formula renders against (sheet names, SUPBOOK, EXTERNSHEET,
// EXTERNNAME and NAME records) and every formula of every sheet with its
// cell (plain, shared and array formulas). A small walk over the records for
// the tests only: the codecs under test decode the pieces.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cfb/compound_file.h"
#include "formula/syntax/render.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"

namespace tabvell::xls::testing {

namespace fs = std::filesystem;

// A 1x1 red PNG, for pictures the tests place.
inline const std::string& one_pixel_png() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid for every caller.
  static const std::string png = [] {
    const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
        0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9,
        0xFE, 0x92, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is given because the image holds zero bytes: built from the pointer alone, the
    // string would stop at the ninth byte.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }();
  return png;
}

inline fs::path fixture_dir() { return fs::path(TABVELL_SOURCE_DIR) / "tests" / "fixtures" / "xls"; }

// Binary mode keeps line-end translation away from the bytes. A file that can't be opened gives
// empty bytes, not an error, so a wrong path shows up only later, as a file with no sheets.
inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The "/Workbook" (else "/Book") stream; empty when the file has none.
inline Bytes workbook_stream(const Bytes& file) {
  auto cf = cfb::read_compound_file(std::span<const std::uint8_t>(file));
  if (!cf) return {};
  // The order is a preference: "/Book" is tried only when "/Workbook" is absent or its read fails.
  for (const char* name : {"/Workbook", "/Book"}) {
    if (cfb::cfb_has_stream(*cf, name)) {
      auto s = cfb::cfb_read_stream(*cf, name);
      if (s) return std::move(*s);
    }
  }
  return {};
}

inline std::string unescape_tsv(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      // The increment consumes the escaped character, so the second backslash of a pair can't
      // start another escape: two backslashes and a "t" give one backslash and a "t", not a tab. A
      // lone backslash at the end of a field is kept.
      const char c = field[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The lines of a TSV file of the fixtures, fields unescaped; "#" lines are
// comments.
inline std::vector<std::vector<std::string>> read_tsv(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splitting comes before unescaping, so an escaped tab stays inside its field. A line with n
    // tabs gives n + 1 fields; a tab at the end adds an empty one.
    while (true) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(unescape_tsv(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(std::move(fields));
  }
  return out;
}

inline std::string cell_name(std::uint32_t row, std::uint16_t col) {
  return formula::format_a1_reference(row, col, true, true);
}

// An XLUnicodeString (two-byte count) at the cursor; empty on damage.
inline std::string unicode_string(ByteCursor& c) {
  auto cch = c.u16();
  auto flags = c.u8();
  if (!cch || !flags) return {};
  auto s = read_xl_string_chars(c, *cch, *flags);
  return s ? *s : std::string();
}

struct FormulaCell {
  std::string sheet;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  // An array's kind also carries its range: "array:", the first corner, a colon and the last
  // corner.
  std::string kind;  // "cell", "shared", "array"
  std::string text;
  bool unreadable = false;  // decoding ended with an Unknown token
  Bytes rgce, rgcb;         // as stored
};

struct DefinedName {
  std::string name;
  std::uint16_t sheet = 0;  // 0: workbook, else one-based sheet
  Bytes rgce, rgcb;
};

// sheet_names and sheet_offsets run in parallel, one pair for each sheet kept, and names matches
// context.defined_names entry for entry. The record count covers the globals and the sheets
// together.
struct BiffFile {
  Bytes stream;
  std::vector<std::string> sheet_names;
  std::vector<std::size_t> sheet_offsets;
  formula::FormulaRenderContext context;
  std::vector<DefinedName> names;
  std::vector<FormulaCell> formulas;
  std::size_t records = 0;
};

// The code is the index into the table: 6 gives "Print_Area", 13 "_FilterDatabase". From 14 on,
// and for the 0xFF that read_globals passes when the code byte is missing, the result is
// "_builtin".
inline const char* builtin_name(std::uint8_t code) {
  static const char* kNames[] = {"Consolidate_Area", "Auto_Open",  "Auto_Close",  "Extract",
                                 "Database",         "Criteria",   "Print_Area",  "Print_Titles",
                                 "Recorder",         "Data_Form",  "Auto_Activate", "Auto_Deactivate",
                                 "Sheet_Title",      "_FilterDatabase"};
  return code < 14 ? kNames[code] : "_builtin";
}

// Fills the sheet list and the render context from the workbook's first substream. It has to run
// before read_sheet_formulas, which takes offsets, names and context from here.
inline void read_globals(BiffFile& f) {
  Biff8RecordReader reader(f.stream);
  while (auto r = reader.next()) {
    ++f.records;
    ByteCursor c(r->body);
    switch (r->type) {
      case 0x0085: {  // BOUNDSHEET8
        auto pos = c.u32();
        c.skip(2);
        auto cch = c.u8();
        auto flags = c.u8();
        if (!pos || !cch || !flags) break;
        auto name = read_xl_string_chars(c, *cch, *flags);
        // An unreadable name becomes "?" so that the sheet keeps its place and its offset.
        f.sheet_names.push_back(name ? *name : "?");
        f.sheet_offsets.push_back(*pos);
        break;
      }
      case 0x01AE: {  // SUPBOOK
        auto ctab = c.u16();
        auto cch = c.u16();
        if (!ctab || !cch) break;
        formula::SupportingBook book;
        // 0x0401 and 0x3A01 stand where an external book has the length of its path. They mark
        // this workbook and add-in functions, and no path or sheet names are read after them.
        if (*cch == 0x0401) {
          book.kind = formula::SupportingBook::Kind::Internal;
        } else if (*cch == 0x3A01) {
          book.kind = formula::SupportingBook::Kind::AddIn;
        } else {
          book.kind = formula::SupportingBook::Kind::External;
          auto flags = c.u8();
          if (flags) {
            auto path = read_xl_string_chars(c, *cch, *flags);
            if (path) book.path = *path;
          }
          // Adds as many names as the record declares, empty ones where the data runs out, so
          // sheet indexes into this book still fit.
          for (std::size_t i = 0; i < *ctab; ++i) book.sheet_names.push_back(unicode_string(c));
        }
        f.context.supporting_books.push_back(std::move(book));
        break;
      }
      case 0x0023: {  // EXTERNNAME
        c.skip(6);
        auto cch = c.u8();
        auto flags = c.u8();
        std::string name;
        if (cch && flags) {
          auto s = read_xl_string_chars(c, *cch, *flags);
          if (s) name = *s;
        }
        const auto books = f.context.supporting_books.size();
        // An external name belongs to the SUPBOOK read last before it: after two books the index
        // is 1. An unreadable name is still added, as an empty string, because formulas refer to
        // these names by position.
        f.context.extern_names.push_back({name, static_cast<std::uint16_t>(books ? books - 1 : 0)});
        break;
      }
      case 0x0017: {  // EXTERNSHEET
        auto count = c.u16();
        for (std::size_t i = 0; count && i < *count; ++i) {
          auto book = c.u16(), first = c.u16(), last = c.u16();
          if (!book || !first || !last) break;
          f.context.extern_sheets.push_back({*book, *first, *last});
        }
        break;
      }
      case 0x0018: {  // NAME
        // Fourteen fixed bytes and the flags byte of the name are needed before the raw offsets
        // below may be read.
        if (r->body.size() < 15) break;
        const std::uint8_t* p = r->body.data();
        const std::uint16_t grbit = le16(p);
        const std::uint8_t cch = p[3];
        const std::uint16_t cce = le16(p + 4);
        DefinedName n;
        n.sheet = le16(p + 8);
        ByteCursor name_at(r->body, 14);
        auto flags = name_at.u8();
        if (!flags) break;
        if (grbit & 0x20) {
          auto code = name_at.u8();
          n.name = std::string("_xlnm.") + builtin_name(code ? *code : 0xFF);
          if (cch > 1) name_at.skip(((*flags & 1) ? 2 : 1) * (cch - 1));
        } else {
          auto s = read_xl_string_chars(name_at, cch, *flags);
          if (!s) break;
          n.name = *s;
        }
        const std::size_t at = name_at.pos();
        // Tokens start where the name ended, and what follows them is their extra data. A built-in
        // name of one single-byte character ends at 16; with 11 token bytes in a body of 27, end
        // is 27 and rgcb is empty. The minimum keeps a too large token count inside the record.
        const std::size_t end = std::min<std::size_t>(r->body.size(), at + cce);
        if (at <= end) {
          n.rgce.assign(r->body.begin() + at, r->body.begin() + end);
          n.rgcb.assign(r->body.begin() + end, r->body.end());
        }
        f.context.defined_names.push_back(n.name);
        f.names.push_back(std::move(n));
        break;
      }
      default:
        break;
    }
    // Tested outside the switch, where a break leaves the loop. Without it the walk would run on
    // into the sheets' records.
    if (r->type == kRecordEof) break;
  }
  f.context.sheet_names = f.sheet_names;
  f.context.extern_name_base = 1;
}

inline void read_sheet_formulas(BiffFile& f, std::size_t sheet) {
  const std::string& name = f.sheet_names[sheet];
  Biff8RecordReader reader(f.stream, f.sheet_offsets[sheet]);
  // A FORMULA whose tokens point at itself is followed by its SHRFMLA or
  // ARRAY; later cells of a shared formula point at that first cell.
  struct Anchor {
    std::uint32_t row;
    std::uint16_t col;
  };
  std::optional<Anchor> waiting;
  // Token and extra bytes of each shared formula, keyed by the cell its users point at, not by the
  // range in the SHRFMLA record.
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::pair<Bytes, Bytes>> shared;
  auto push = [&](std::uint32_t row, std::uint16_t col, std::string kind, ByteView rgce, ByteView rgcb,
                  bool relative) {
    // Each formula gets its own copy of the context, since the base cell and the relative flag
    // change from one to the next while the globals stay as they are.
    formula::FormulaRenderContext c = f.context;
    c.grid_rows = 65536;
    c.grid_columns = 256;
    // Set for shared formulas, whose tokens hold offsets from the using cell: the same bytes
    // render as different references in different cells.
    c.relative_to_cell = relative;
    c.base_row = row;
    c.base_col = col;
    const auto tokens = decode_biff8_rgce(rgce, rgcb);
    FormulaCell cell{name, row, col, std::move(kind), formula::render_formula_tokens(tokens, c), false,
                     Bytes(rgce.begin(), rgce.end()), Bytes(rgcb.begin(), rgcb.end())};
    cell.unreadable = !tokens.empty() && tokens.back().kind == formula::PtgKind::Unknown;
    f.formulas.push_back(std::move(cell));
  };
  bool first = true;
  while (auto r = reader.next()) {
    ++f.records;
    // The first record is the sheet's own BOF. A later one opens another substream, and the walk
    // ends there.
    if (r->type == kRecordBof && !first) break;
    first = false;
    const ByteView b = r->body;
    if (r->type == 0x0006 && b.size() >= 22) {  // FORMULA
      const std::uint32_t row = le16(b.data());
      const std::uint16_t col = le16(b.data() + 2);
      const std::size_t cce = le16(b.data() + 20);
      // The tokens begin at byte 22, after the cell, its cached value and the token count. With a
      // count of 5 in a 27-byte body, end is 27 and no extra data is left.
      const std::size_t end = std::min(b.size(), 22 + cce);
      const ByteView rgce = b.subspan(22, end - 22);
      // Token 0x01 holds no formula, just the row and column of the cell that owns one: five bytes
      // in all.
      if (rgce.size() >= 5 && rgce[0] == 0x01) {
        const Anchor anchor{le16(rgce.data() + 1), static_cast<std::uint16_t>(le16(rgce.data() + 3))};
        if (anchor.row == row && anchor.col == col) {
          // Nothing is listed for this cell yet. Its entry is made when the SHRFMLA or ARRAY
          // record arrives with the real tokens.
          waiting = anchor;
        } else if (auto it = shared.find({anchor.row, anchor.col}); it != shared.end()) {
          push(row, col, "shared", it->second.first, it->second.second, true);
        } else {
          f.formulas.push_back({name, row, col, "shared", "<no SHRFMLA>", true, {}, {}});
        }
        continue;
      }
      push(row, col, "cell", rgce, b.subspan(end), false);
    } else if (r->type == 0x04BC && b.size() >= 10 && waiting) {  // SHRFMLA
      const std::size_t cce = le16(b.data() + 8);
      const std::size_t end = std::min(b.size(), 10 + cce);
      // Stored under the waiting cell, because that is the address later cells carry in their 0x01
      // token.
      shared[{waiting->row, waiting->col}] = {Bytes(b.begin() + 10, b.begin() + end), Bytes(b.begin() + end, b.end())};
      push(waiting->row, waiting->col, "shared", b.subspan(10, end - 10), b.subspan(end), true);
      waiting.reset();
    } else if (r->type == 0x0221 && b.size() >= 14 && waiting) {  // ARRAY
      const std::size_t cce = le16(b.data() + 12);
      const std::size_t end = std::min(b.size(), 14 + cce);
      // One entry stands for the whole array, placed at the cell that waited for it. Rows of the
      // range are two bytes each, columns one byte each, and the references are not relative to
      // the cell.
      push(waiting->row, waiting->col,
           "array:" + cell_name(le16(b.data()), b[4]) + ":" + cell_name(le16(b.data() + 2), b[5]),
           b.subspan(14, end - 14), b.subspan(end), false);
      waiting.reset();
    } else if (r->type == kRecordEof) {
      break;
    }
  }
}

// The file's globals and the formulas of its sheets.
inline BiffFile read_biff_file(const Bytes& file) {
  BiffFile f;
  f.stream = workbook_stream(file);
  read_globals(f);
  for (std::size_t i = 0; i < f.sheet_names.size(); ++i) {
    // An offset at or past the end of the stream skips that sheet's formulas, though its name
    // stays listed. A file without a workbook stream ends up with no sheets and no formulas.
    if (f.sheet_offsets[i] < f.stream.size()) read_sheet_formulas(f, i);
  }
  return f;
}

}  // namespace tabvell::xls::testing
