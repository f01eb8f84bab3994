#include "xls/reader/globals.h"

#include <algorithm>
#include <cstring>

#include "bridge/builtin_names.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/book_path.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/records.h"
#include "xls/reader/field_reads.h"

namespace tabvell::xls {
namespace {


constexpr std::uint16_t kBiff8 = 0x0600;

// A u16 flag record (PROTECT, WINDOWPROTECT, DATEMODE): set when it says 1.
void read_flag(ByteView body, bool& flag) {
  if (body.size() >= 2) flag = le16(body.data()) == 1;
}

const char* biff_version_name(std::uint16_t version) {
  switch (version) {
    case 0x0500: return "BIFF5";
    case 0x0400: return "BIFF4";
    case 0x0300: return "BIFF3";
    case 0x0200: return "BIFF2";
    default: return nullptr;
  }
}

// One cached value of a CRN record or a DDE item: a type byte and eight
// bytes, or a string; none where the body ends first.
std::optional<core::CellValue> read_cached_value(ByteView body, ByteCursor& c) {
  if (c.pos() >= body.size()) return std::nullopt;
  const std::uint8_t type = body[c.pos()];
  c.set_pos(c.pos() + 1);
  core::CellValue value;
  if (type == 0x02) {
    auto text = read_rich_extended_string(c);
    if (!text) return std::nullopt;
    return core::text_from_str(*text);
  }
  if (body.size() - c.pos() < 8) return std::nullopt;
  const std::uint8_t* p = body.data() + c.pos();
  switch (type) {
    case 0x01: {
      double x = 0;
      std::memcpy(&x, p, 8);
      value = core::CellValue::number(x);
      break;
    }
    case 0x04: value = core::CellValue::boolean(p[0] != 0); break;
    case 0x10: value = core::CellValue::error(formula::cell_error_from_token_code(p[0])); break;
    default: break;  // empty
  }
  c.set_pos(c.pos() + 8);
  return value;
}

// One CRN record: a run of cached cells of a row of the sheet an XCT
// named.
void read_crn_record(ByteView body, core::ExternalSheetCache& cache) {
  if (body.size() < 4) return;
  const std::uint8_t last = body[0], first = body[1];
  const std::uint16_t row = le16(body.data() + 2);
  ByteCursor c(body, 4);
  for (unsigned col = first; col <= last && c.pos() < body.size(); ++col) {
    auto value = read_cached_value(body, c);
    if (!value) return;
    if (!value->is_empty()) cache.cells.push_back({row, static_cast<std::uint16_t>(col), std::move(*value)});
  }
}

// The values a DDE item's program last sent, after the item's name: the
// last column and row, then the values by row. An item the file cached
// nothing for has none; values cut short leave none either.
void read_dde_values(ByteView body, ByteCursor& c, core::DdeItem& item) {
  if (body.size() - c.pos() < 3) return;
  const std::size_t cols = std::size_t{body[c.pos()]} + 1, rows = std::size_t{le16(body.data() + c.pos() + 1)} + 1;
  c.set_pos(c.pos() + 3);
  // Every value takes at least three bytes (an empty string), so the
  // body bounds the count.
  if (rows * cols > (body.size() - c.pos()) / 3 + 1) return;
  std::vector<core::CellValue> values;
  values.reserve(rows * cols);
  for (std::size_t i = 0; i < rows * cols; ++i) {
    auto value = read_cached_value(body, c);
    if (!value) return;
    values.push_back(std::move(*value));
  }
  item.rows = static_cast<std::uint32_t>(rows);
  item.cols = static_cast<std::uint16_t>(cols);
  item.values = std::move(values);
}

// Whether a SUPBOOK links to a program (DDE or OLE, "app|topic") rather
// than a workbook: no file path holds "|".
bool is_program_link(const formula::SupportingBook& book) {
  return book.kind == formula::SupportingBook::Kind::External && book.path.find('|') != std::string::npos;
}

// The definition of an EXTERNNAME: the sheet it is local to and its
// formula, for a name of another workbook; for an item of a link to a
// program, what it is.
ExternNameDefinition parse_externname_definition(ByteView body, bool program_link) {
  ExternNameDefinition d;
  const std::uint16_t flags = le16(body.data());
  // Advise, picture, OLE and OLE-link flags mark DDE and OLE items, whose
  // body holds no formula; built-in names hold none either.
  d.plain = !program_link && (flags & 0x001F) == 0;
  d.ole = (flags & 0x0018) != 0;
  if (!d.plain) {
    // A DDE item (neither built in nor OLE): its name, then what the
    // program last sent.
    if (!program_link || (flags & 0x0019) != 0) return d;
    d.dde.advise = (flags & 0x0002) != 0;
    ByteCursor c(body, 8);
    auto name = read_xl_string_chars(c, body[6], body[7]);
    if (!name) return d;
    d.dde.name = std::move(*name);
    read_dde_values(body, c, d.dde);
    return d;
  }
  const std::uint16_t ixals = le16(body.data() + 2);
  if (ixals != 0) d.sheet = static_cast<std::uint16_t>(ixals - 1);
  ByteCursor c(body, 8);
  if (!read_xl_string_chars(c, body[6], body[7])) return d;
  if (body.size() - c.pos() < 2) return d;
  const std::size_t cce = le16(body.data() + c.pos());
  const std::size_t at = c.pos() + 2;
  if (cce <= body.size() - at) d.formula.assign(body.begin() + at, body.begin() + at + cce);
  return d;
}

}  // namespace

std::string builtin_name_text(std::uint8_t code) {
  if (auto name = bridge::builtin_name_of_code(code)) return std::string(*name);
  return "_builtin" + std::to_string(code);
}

Result<BoundSheetEntry, XlsError> parse_boundsheet_record(ByteView body) {
  ByteCursor c(body);
  BoundSheetEntry e;
  TABVELL_TRY(offset, read_u32(c));
  e.stream_offset = offset;
  e.visibility = body.size() > 4 ? body[4] : 0;
  e.sheet_type = body.size() > 5 ? body[5] : 0;
  c.set_pos(6);
  TABVELL_TRY(cch, read_u8(c));
  TABVELL_TRY(flags, read_u8(c));
  TABVELL_TRY(name, read_xl_string_chars(c, cch, flags));
  e.name = std::move(name);
  return e;
}

Result<XlsDefinedName, XlsError> parse_name_record(ByteView body) {
  if (body.size() <= 13) return Err(XlsError::Parse(record_too_short(kRecordName)));
  const std::uint8_t* p = body.data();
  XlsDefinedName n;
  n.hidden = (p[0] & 0x01) != 0;
  n.builtin = (p[0] & 0x20) != 0;
  n.function = (p[0] & 0x02) != 0;
  n.vb_procedure = (p[0] & 0x04) != 0;
  n.procedure = (p[0] & 0x08) != 0;
  n.function_group = static_cast<std::uint8_t>((le16(p) >> 6) & 0x3F);
  const std::uint8_t cch = p[3];
  const std::size_t cce = le16(p + 4);
  const std::uint16_t itab = le16(p + 8);
  std::size_t formula_at = 14;
  if (cch != 0 && body.size() != 14) {
    const std::uint8_t flags = p[14];
    if (n.builtin && cch == 1) {
      n.name = builtin_name_text(body.size() > 15 ? p[15] : 0);
      formula_at = (flags & 0x01) ? 17 : 16;
    } else {
      ByteCursor c(body, 15);
      TABVELL_TRY(name, read_xl_string_chars(c, cch, flags));
      n.name = std::move(name);
      formula_at = c.pos();
    }
  }
  if (formula_at <= body.size() && cce <= body.size() - formula_at) {
    n.formula.assign(body.begin() + formula_at, body.begin() + formula_at + cce);
    n.extra.assign(body.begin() + formula_at + cce, body.end());
  }
  if (itab != 0) n.sheet_index = itab - 1u;
  return n;
}

Result<std::vector<formula::ExternSheet>, XlsError> parse_externsheet_record(ByteView body) {
  if (body.size() < 2) return Err(XlsError::Parse(record_too_short(kRecordExternSheet)));
  const std::size_t count = le16(body.data());
  std::vector<formula::ExternSheet> out;
  for (std::size_t i = 0, at = 2; i < count && body.size() - at >= 6; ++i, at += 6) {
    const std::uint8_t* e = body.data() + at;
    out.push_back({le16(e), le16(e + 2), le16(e + 4)});
  }
  return out;
}

Result<formula::SupportingBook, XlsError> parse_supbook_record(ByteView body) {
  if (body.size() <= 3) return Err(XlsError::Parse(record_too_short(kRecordSupBook)));
  const std::uint16_t ctab = le16(body.data());
  const std::uint16_t cch = le16(body.data() + 2);
  formula::SupportingBook book;
  if (cch == 0x0401) {
    book.kind = formula::SupportingBook::Kind::Internal;
    return book;
  }
  if (ctab == 1 && cch == 0x3A01) {
    book.kind = formula::SupportingBook::Kind::AddIn;
    return book;
  }
  book.kind = formula::SupportingBook::Kind::External;
  ByteCursor c(body, 5);
  if (body.size() > 4 && cch != 0) {
    auto url = read_xl_string_chars(c, cch, body[4]);
    if (!url) return Err(std::move(url).error());
    // Stored with control characters for drives, separators and the like:
    // formulas show the readable path.
    book.path = decode_book_path(*url);
  }
  for (std::size_t i = 0; i < ctab && c.pos() < body.size(); ++i) {
    TABVELL_TRY(sheet, read_rich_extended_string(c));
    book.sheet_names.push_back(std::move(sheet));
  }
  return book;
}

Result<formula::ExternName, XlsError> parse_externname_record(ByteView body) {
  if (body.size() <= 7) return Err(XlsError::Parse(record_too_short(kRecordExternName)));
  ByteCursor c(body, 8);
  TABVELL_TRY(name, read_xl_string_chars(c, body[6], body[7]));
  formula::ExternName out;
  out.name = std::move(name);
  // A defined name of a book (neither built in, nor an OLE or DDE item):
  // the sheet it is local to, counted from 1, or 0.
  if ((le16(body.data()) & 0x0019) == 0) out.sheet = le16(body.data() + 2);
  return out;
}

namespace {

// Where the globals' failures are met, for their messages.
constexpr std::string_view kGlobalsPlace = "workbook globals";

}  // namespace

std::optional<std::string> code_name_of(ByteView body) {
  ByteCursor c(body);
  auto name = read_rich_extended_string(c);
  if (!name || name->empty()) return std::nullopt;
  return std::move(*name);
}

Result<GlobalsRead, XlsError> read_globals(ByteView stream) {
  GlobalsRead out;
  WorkbookGlobals& g = out.globals;
  Biff8RecordReader reader(stream);
  bool in_globals = false;
  bool seen_globals = false;
  std::size_t second_record = 0;
  std::size_t count = 0;
  // The external_caches entry an XCT named, while its CRNs follow.
  constexpr std::size_t kNoSheet = ~std::size_t{0};
  std::size_t crn_sheet = kNoSheet;
  while (auto r = reader.next()) {
    if (count++ == 1) second_record = r->offset;
    const ByteView body = r->body;
    if (r->type == kRecordBof) {
      TABVELL_TRY(bof, parse_bof_record(body));
      if (bof.substream != kSubstreamGlobals) continue;
      if (bof.version != kBiff8) {
        const char* name = biff_version_name(bof.version);
        return Err(XlsError::UnsupportedVersion("expected BIFF8 (0x0600), got " + hex4_upper(bof.version) +
                                                (name ? std::string(" (") + name + " is not supported)" : "")));
      }
      in_globals = seen_globals = true;
      continue;
    }
    if (r->type == kRecordEof) {
      if (in_globals) {
        out.end = reader.position();
        return out;
      }
      continue;
    }
    if (!in_globals) continue;
    switch (r->type) {
      case kRecordProtect: read_flag(body, g.protect); break;
      case kRecordWindowProtect: read_flag(body, g.window_protect); break;
      case kRecordDateMode: read_flag(body, g.date_1904); break;
      case kRecordPassword:
        if (body.size() >= 2 && le16(body.data()) != 0) g.password_hash = le16(body.data());
        break;
      case kRecordWindow1:
        if (body.size() >= 12) g.active_tab = le16(body.data() + 10);
        break;
      case kRecordExternSheet:
        if (auto xti = parse_externsheet_record(body)) g.xti = std::move(*xti);
        break;
      case kRecordName:
        if (auto name = parse_name_record(body)) g.names.push_back(std::move(*name));
        break;
      case kRecordExternName:
        if (g.supbooks.empty()) break;
        if (auto name = parse_externname_record(body)) {
          name->book = static_cast<std::uint16_t>(g.supbooks.size() - 1);
          g.extern_names.push_back(std::move(*name));
          g.extern_name_definitions.push_back(parse_externname_definition(body, is_program_link(g.supbooks.back())));
        }
        break;
      case kRecordSupBook:
        crn_sheet = kNoSheet;
        if (auto book = parse_supbook_record(body)) g.supbooks.push_back(std::move(*book));
        break;
      case kRecordXct: {
        // The CRN records that follow cache cells of this sheet of the last
        // SUPBOOK.
        crn_sheet = kNoSheet;
        if (g.supbooks.empty() || body.size() < 4) break;
        const std::size_t book = g.supbooks.size() - 1, sheet = le16(body.data() + 2);
        if (g.supbooks[book].kind != formula::SupportingBook::Kind::External ||
            sheet >= g.supbooks[book].sheet_names.size()) {
          break;
        }
        for (std::size_t k = 0; k < g.external_caches.size() && crn_sheet == kNoSheet; ++k) {
          if (g.external_caches[k].supbook == book && g.external_caches[k].sheet == sheet) crn_sheet = k;
        }
        if (crn_sheet == kNoSheet) {
          crn_sheet = g.external_caches.size();
          g.external_caches.push_back(CachedExternalSheet{book, sheet, {}});
          g.external_caches.back().cache.held = true;
        }
        break;
      }
      case kRecordCrn:
        if (crn_sheet != kNoSheet) read_crn_record(body, g.external_caches[crn_sheet].cache);
        break;
      case kRecordBoundSheet: {
        auto entry = parse_boundsheet_record(body);
        if (!entry) return Err(std::move(entry).error().at(record_place(r->type, r->offset, kGlobalsPlace)));
        g.sheets.push_back(std::move(*entry));
        break;
      }
      case kRecordSst: {
        // Each string's text is made as it is read; only the strings with
        // runs keep their entry.
        SharedStrings strings;
        if (body.size() >= 8) strings.texts.reserve(std::min<std::size_t>(le32(body.data() + 4), body.size() / 3));
        core::TextPool pool;
        auto read = parse_sst_each(body, r->continue_offsets, [&](SstEntry&& e) {
          strings.texts.push_back(pool.make(e.text));
          if (!e.runs.empty()) strings.rich.emplace_back(static_cast<std::uint32_t>(strings.texts.size() - 1), std::move(e));
        });
        if (!read) return Err(std::move(read).error().at(record_place(r->type, r->offset, kGlobalsPlace)));
        strings.texts.shrink_to_fit();
        g.shared_strings = std::move(strings);
        break;
      }
      case kRecordFont:
        if (auto font = parse_font_record(body)) g.style_table.fonts.push_back(std::move(*font));
        break;
      case kRecordFormat:
        if (auto format = parse_format_record(body)) g.style_table.formats[format->index] = std::move(format->code);
        break;
      case kRecordXf:
        if (auto xf = parse_xf_record(body)) g.style_table.xfs.push_back(*xf);
        break;
      case kRecordPalette:
        (void)parse_palette_record(body, g.style_table.palette);
        break;
      case kRecordMsoDrawingGroup:
        put_bytes(g.drawing_group, body);
        break;
      case kRecordObProj:
        g.vba_project = true;
        break;
      case kRecordCodeName:
        if (auto name = code_name_of(body)) g.code_name = std::move(*name);
        break;
      default:
        break;
    }
  }
  if (reader.truncated()) return Err(reader.truncation_error(kGlobalsPlace));
  if (!seen_globals) return Err(XlsError::InvalidFormat("no workbook globals BOF found"));
  // Globals without their EOF: everything read was globals; the sheets are
  // looked for after the first record.
  out.end = second_record;
  return out;
}

std::vector<core::ExternalBook> external_books_of(const WorkbookGlobals& g) {
  std::vector<core::ExternalBook> books;
  for (std::size_t k = 0; k < g.supbooks.size(); ++k) {
    const formula::SupportingBook& supbook = g.supbooks[k];
    if (supbook.kind != formula::SupportingBook::Kind::External) continue;
    // A path that says "this workbook" (some writers reach their own names
    // so) is no other book: its names are this workbook's, as formulas
    // show them, and a link without a path is one no format can write.
    if (supbook.path.empty()) continue;
    core::ExternalBook& book = books.emplace_back();
    book.path = supbook.path;
    if (is_program_link(supbook)) {
      // A DDE link, unless its items are OLE's: its items with the values
      // they last had.
      bool ole = false;
      std::vector<core::DdeItem> items;
      for (std::size_t i = 0; i < g.extern_names.size() && i < g.extern_name_definitions.size(); ++i) {
        const ExternNameDefinition& d = g.extern_name_definitions[i];
        if (g.extern_names[i].book != k) continue;
        ole = ole || d.ole;
        if (!d.ole && !d.dde.name.empty()) items.push_back(d.dde);
      }
      if (!ole || !items.empty()) {
        const std::size_t bar = supbook.path.find('|');
        book = core::dde_link(supbook.path.substr(0, bar), supbook.path.substr(bar + 1));
        book.dde_items = std::move(items);
      }
      continue;
    }
    book.sheets = supbook.sheet_names;
    // A name's formula names the book's sheets as this workbook's would
    // name its own: rendered with the book in this workbook's place.
    formula::FormulaRenderContext own;
    own.sheet_names = supbook.sheet_names;
    own.extern_sheets = g.xti;
    own.supporting_books = g.supbooks;
    own.supporting_books[k] = formula::SupportingBook{};
    own.grid_rows = 65536;
    own.grid_columns = 256;
    own.whole_lines = true;
    for (std::size_t i = 0; i < g.extern_names.size() && i < g.extern_name_definitions.size(); ++i) {
      const ExternNameDefinition& d = g.extern_name_definitions[i];
      if (g.extern_names[i].book != k || !d.plain || d.sheet) continue;
      book.names.push_back(g.extern_names[i].name);
      Bytes tokens = d.formula;
      // Some writers give the one 3-D reference of a definition the book's
      // sheet itself after its EXTERNSHEET index (two bytes more than the
      // token holds): read it through an entry of that sheet.
      // (The token without its class bits: 3-D reference or area.)
      const std::uint8_t base = tokens.empty() ? 0 : static_cast<std::uint8_t>(tokens[0] & 0x9F);
      if (((base == 0x1A && tokens.size() == 9) || (base == 0x1B && tokens.size() == 13)) &&
          le16(tokens.data() + 3) < supbook.sheet_names.size() && own.extern_sheets.size() < 0xFFFF) {
        const std::uint16_t itab = le16(tokens.data() + 3);
        const auto entry = static_cast<std::uint16_t>(own.extern_sheets.size());
        own.extern_sheets.push_back({static_cast<std::uint16_t>(k), itab, itab});
        tokens.erase(tokens.begin() + 3, tokens.begin() + 5);
        tokens[1] = static_cast<std::uint8_t>(entry & 0xFF);
        tokens[2] = static_cast<std::uint8_t>(entry >> 8);
      }
      book.name_refers_to.push_back(
          tokens.empty() ? std::string() : formula::render_formula_tokens(decode_biff8_rgce(tokens, {}), own));
    }
    for (const CachedExternalSheet& cached : g.external_caches) {
      if (cached.supbook != k) continue;
      if (book.cached_sheets.size() <= cached.sheet) book.cached_sheets.resize(cached.sheet + 1);
      book.cached_sheets[cached.sheet] = cached.cache;
      book.cached_sheets[cached.sheet].normalize();
    }
  }
  return books;
}

formula::FormulaRenderContext render_context_of(const WorkbookGlobals& g, std::optional<std::size_t> sheet) {
  formula::FormulaRenderContext c;
  c.sheet_names.reserve(g.sheets.size());
  for (const BoundSheetEntry& s : g.sheets) c.sheet_names.push_back(s.name);
  c.extern_sheets = g.xti;
  c.supporting_books = g.supbooks;
  c.defined_names.reserve(g.names.size());
  c.defined_name_sheets.reserve(g.names.size());
  for (const XlsDefinedName& n : g.names) {
    c.defined_names.push_back(n.builtin ? "_xlnm." + n.name : n.name);
    const bool on_sheet = n.sheet_index && *n.sheet_index < g.sheets.size() && *n.sheet_index <= 0xFFFF;
    c.defined_name_sheets.push_back(on_sheet ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*n.sheet_index))
                                             : std::nullopt);
  }
  c.formula_sheet = sheet;
  c.extern_names = g.extern_names;
  c.grid_rows = 65536;
  c.grid_columns = 256;
  c.whole_lines = true;
  // EXTERNNAME indexes count from 1.
  c.extern_name_base = 1;
  return c;
}

bool has_sheet_local_names(const WorkbookGlobals& g) {
  for (const XlsDefinedName& n : g.names) {
    if (n.sheet_index) return true;
  }
  return false;
}

std::string defined_name_text(const XlsDefinedName& n, const formula::FormulaRenderContext& cells_context) {
  if (n.formula.empty()) return {};
  std::vector<formula::Ptg> tokens = decode_biff8_rgce(n.formula, n.extra);
  // Relative references count from the cell using the name, around the
  // file's grid (a copy of the context for the few names that have them).
  const bool relative = std::any_of(tokens.begin(), tokens.end(), [](const formula::Ptg& t) {
    using K = formula::PtgKind;
    const bool reference = t.kind == K::Ref || t.kind == K::Area || t.kind == K::Ref3d || t.kind == K::Area3d;
    return reference && (t.row_relative || t.col_relative || t.last_row_relative || t.last_col_relative);
  });
  formula::FormulaRenderContext relative_context;
  if (relative) {
    relative_context = cells_context;
    relative_context.name_offsets = true;
  }
  const formula::FormulaRenderContext& context = relative ? relative_context : cells_context;
  // Without a table the index is the sheet's position itself.
  const std::size_t known = context.extern_sheets.empty() ? context.sheet_names.size() : context.extern_sheets.size();
  auto stray = [&](const formula::Ptg& t) {
    const bool three_d = t.kind == formula::PtgKind::Ref3d || t.kind == formula::PtgKind::Area3d ||
                         t.kind == formula::PtgKind::RefErr3d || t.kind == formula::PtgKind::AreaErr3d;
    return three_d && t.ixti >= known;
  };
  if (!n.sheet_index || *n.sheet_index >= context.sheet_names.size() || known >= 0xFFFF ||
      std::none_of(tokens.begin(), tokens.end(), stray)) {
    return formula::render_formula_tokens(tokens, context);
  }
  // The name's own sheet: its position, or one more entry of a copy of the
  // table.
  const auto tab = static_cast<std::uint16_t>(*n.sheet_index);
  formula::FormulaRenderContext own;
  const formula::FormulaRenderContext* use = &context;
  std::uint16_t ixti = tab;
  if (!context.extern_sheets.empty()) {
    own = context;
    std::size_t book = 0;
    while (book < own.supporting_books.size() &&
           own.supporting_books[book].kind != formula::SupportingBook::Kind::Internal) {
      ++book;
    }
    if (book == own.supporting_books.size()) own.supporting_books.push_back({});
    own.extern_sheets.push_back({static_cast<std::uint16_t>(book), tab, tab});
    ixti = static_cast<std::uint16_t>(known);
    use = &own;
  }
  for (formula::Ptg& t : tokens) {
    if (stray(t)) t.ixti = ixti;
  }
  return formula::render_formula_tokens(tokens, *use);
}

std::optional<core::CellRange> filter_database_range(const WorkbookGlobals& g, std::size_t position) {
  std::optional<core::CellRange> out;
  for (const XlsDefinedName& n : g.names) {
    if (n.name != "_FilterDatabase" || !n.sheet_index || *n.sheet_index != position) continue;
    // A 3-D area.
    const std::vector<formula::Ptg> tokens = decode_biff8_rgce(n.formula, {});
    if (tokens.empty() || tokens[0].kind != formula::PtgKind::Area3d) continue;
    const formula::Ptg& a = tokens[0];
    out = core::cell_range_from_corners(a.row, a.col, a.last_row, a.last_col);
  }
  return out;
}

}  // namespace tabvell::xls
