#include "xls/writer/globals.h"

#include <algorithm>
#include <optional>

#include "base/utf.h"
#include "core/external_book.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/book_path.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"
#include "xls/biff/styles.h"
#include "xls/kept_from_file.h"
#include "xls/writer/write_context.h"

namespace tabvell::xls {

namespace {


void write_u16_record(Bytes& out, std::uint16_t type, std::uint16_t value) {
  put_u16(out, type);
  put_u16(out, 2);
  put_u16(out, value);
}

// The style formats and the default cell format: every one has the
// default look; the first is the Normal style, in the Normal style's font
// (FONT 0). The default cell format states its own font when that differs.
void write_default_xfs(const XlsWriteContext& ctx, Bytes& out) {
  Biff8Xf style = ctx.default_xf;
  style.font = 0;
  style.style_xf = true;
  style.parent = 0x0FFF;
  style.used_attributes = 0;
  for (int i = 0; i < kStyleXfCount; ++i) write_xf_record(out, style);
  Biff8Xf cell = ctx.default_xf;
  cell.font = ctx.default_cell_font;
  cell.style_xf = false;
  cell.parent = 0;
  cell.used_attributes = ctx.default_cell_font != 0 ? 0x02 : 0;
  write_xf_record(out, cell);
}

Result<void, XlsError> write_boundsheets(XlsWriteContext& ctx, Bytes& out) {
  for (const core::SheetSlot& slot : ctx.tabs) {
    const bool chart = slot.slot_type == core::SheetKind::Chartsheet;
    const std::string& sheet_name =
        chart ? ctx.workbook->chartsheets()[slot.index].name : ctx.workbook->worksheets()[slot.index].name;
    const core::SheetVisibility visibility =
        chart ? ctx.workbook->chartsheets()[slot.index].visibility : ctx.workbook->worksheets()[slot.index].visibility;
    // Excel names sheets with at most 31 characters, but a file may hold
    // longer names (one byte counts them): a name read so is written so.
    const std::size_t units = utf16_length(sheet_name);
    if (units > 255) {
      return Err(XlsError::InvalidFormat("sheet name '" + sheet_name + "' is " + std::to_string(units) +
                                         " UTF-16 code units; an XLS sheet name holds at most 255"));
    }
    const std::u16string name = utf8_to_utf16(sheet_name);
    put_u16(out, kRecordBoundSheet);
    put_u16(out, static_cast<std::uint16_t>(8 + 2 * name.size()));
    ctx.boundsheet_offsets.push_back(out.size());
    put_u32(out, 0);
    out.push_back(static_cast<std::uint8_t>(visibility));
    out.push_back(chart ? 2 : 0);  // a chart sheet or a worksheet
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.push_back(1);  // 16-bit characters
    for (char16_t u : name) put_u16(out, static_cast<std::uint16_t>(u));
  }
  return {};
}

// The EXTERNNAME records of a SUPBOOK's names: each refers to its
// definition where one is given, else to nothing here (#REF!); the add-in
// or the other workbook supplies what it stands for.
Result<void, XlsError> write_extern_names(Bytes& out, const std::vector<std::string>& names,
                                          const std::vector<Biff8Formula>& definitions = {}) {
  static const Biff8Formula kNoDefinition{Bytes{0x1C, 0x17}, {}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Biff8Formula& d =
        i < definitions.size() && !definitions[i].rgce.empty() && definitions[i].rgce.size() <= 0xFFFF
            ? definitions[i]
            : kNoDefinition;
    Bytes body;
    put_u16(body, 0);
    put_u32(body, 0);
    TABVELL_TRY_VOID(write_short_xl_unicode_string(body, names[i]));
    put_u16(body, static_cast<std::uint16_t>(d.rgce.size()));
    put_bytes(body, d.rgce);
    put_bytes(body, d.rgcb);
    if (body.size() > kMaxRecordBody) {
      body.resize(body.size() - d.rgce.size() - d.rgcb.size() - 2);
      put_u16(body, 2);
      put_bytes(body, kNoDefinition.rgce);
    }
    write_record(out, kRecordExternName, body);
  }
  return {};
}

// One cached value of a CRN record: a type byte and eight bytes, or a
// string; none for what BIFF8 cannot cache. A text is cut to what a
// record holds beside its row's header.
std::optional<Bytes> crn_value(const core::CellValue& v) {
  Bytes b;
  using K = core::CellValueKind;
  switch (v.kind()) {
    case K::Number:
      b.push_back(0x01);
      put_f64(b, v.as_number());
      return b;
    case K::Boolean:
      b.push_back(0x04);
      b.push_back(v.as_boolean() ? 1 : 0);
      put_zeros(b, 7);
      return b;
    case K::Error:
      b.push_back(0x10);
      b.push_back(formula::error_token_code(v.as_error()));
      put_zeros(b, 7);
      return b;
    case K::Text:
    case K::RichText: {
      constexpr std::size_t kMaxUnits = (kMaxRecordBody - 4 - 4) / 2;
      std::u16string units = utf8_to_utf16(core::cell_value_to_text(v));
      if (units.size() > kMaxUnits) {
        std::size_t n = kMaxUnits;
        if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
        units.resize(n);
      }
      b.push_back(0x02);
      put_u16(b, static_cast<std::uint16_t>(units.size()));
      b.push_back(1);  // 16-bit characters
      for (char16_t u : units) put_u16(b, static_cast<std::uint16_t>(u));
      return b;
    }
    default:
      return std::nullopt;
  }
}

// The cells the link cached of each of the SUPBOOK's sheets: an XCT per
// sheet and a CRN per run of adjacent cells of a row; a sheet cached with
// no cells gets an XCT of none. A sheet not cached (or whose last update
// failed) gets no XCT, which reads back as a sheet that could not be read.
// Cells beyond BIFF8's grid are left out.
void write_cached_sheets(Bytes& out, const XlsExternalBook& book) {
  if (!book.link) return;
  for (std::size_t itab = 0; itab < book.sheets.size(); ++itab) {
    const auto at = core::external_sheet_index(*book.link, book.sheets[itab]);
    if (!at || *at >= book.link->cached_sheets.size()) continue;
    const core::ExternalSheetCache& cache = book.link->cached_sheets[*at];
    if (cache.refresh_failed) continue;
    std::vector<Bytes> crns;
    Bytes body;
    std::uint32_t row = 0;
    unsigned first = 0, last = 0;
    auto flush = [&] {
      if (body.empty()) return;
      body[0] = static_cast<std::uint8_t>(last);
      body[1] = static_cast<std::uint8_t>(first);
      crns.push_back(std::move(body));
      body.clear();
    };
    for (const core::ExternalCell& c : cache.cells) {
      if (c.row > kXlsLastRow || c.col > kXlsLastColumn) continue;
      auto value = crn_value(c.value);
      if (!value) continue;
      if (!body.empty() && (c.row != row || c.col != last + 1 || body.size() + value->size() > kMaxRecordBody)) {
        flush();
      }
      if (body.empty()) {
        row = c.row;
        first = c.col;
        put_u16(body, 0);
        put_u16(body, static_cast<std::uint16_t>(row));
      }
      last = c.col;
      put_bytes(body, *value);
    }
    flush();
    // An XCT counts at most 0x7FFF CRN records; more go under another
    // XCT of the same sheet.
    if (crns.empty() && !cache.held) continue;
    for (std::size_t from = 0; from == 0 || from < crns.size(); from += 0x7FFF) {
      const std::size_t n = std::min<std::size_t>(crns.size() - from, 0x7FFF);
      Bytes xct;
      put_u16(xct, static_cast<std::uint16_t>(n));
      put_u16(xct, static_cast<std::uint16_t>(itab));
      write_record(out, kRecordXct, xct);
      for (std::size_t i = from; i < from + n; ++i) write_record(out, kRecordCrn, crns[i]);
    }
  }
}

// A DDE link: a SUPBOOK of no sheets holding the program and topic
// ("SERVICE" 0x03 "TOPIC"), and an EXTERNNAME per item with the values
// the program last sent (none where they do not fit BIFF8's shape or
// record).
Result<void, XlsError> write_dde_link(Bytes& out, const XlsExternalBook& book) {
  Bytes body;
  put_u16(body, 0);
  std::string path = book.path;
  std::replace(path.begin(), path.end(), '|', '\x03');
  TABVELL_TRY_VOID(write_xl_unicode_string(body, path));
  write_record(out, kRecordSupBook, body);
  for (const std::string& name : book.names) {
    const core::DdeItem* item = book.link ? core::find_dde_item(*book.link, name) : nullptr;
    Bytes item_body;
    // The clipboard format bits all set, as writers of DDE links store them.
    put_u16(item_body, static_cast<std::uint16_t>(0x7FE0 | (item && item->advise ? 0x0002 : 0)));
    put_u32(item_body, 0);
    TABVELL_TRY_VOID(write_short_xl_unicode_string(item_body, name));
    if (item && !item->values.empty() && item->values.size() == std::uint64_t{item->rows} * item->cols &&
        item->cols <= 256 && item->rows <= 65536) {
      Bytes values;
      values.push_back(static_cast<std::uint8_t>(item->cols - 1));
      put_u16(values, static_cast<std::uint16_t>(item->rows - 1));
      for (const core::CellValue& v : item->values) {
        if (auto b = crn_value(v)) {
          put_bytes(values, *b);
        } else {
          values.push_back(0x00);  // nothing sent
          put_zeros(values, 8);
        }
      }
      if (item_body.size() + values.size() <= kMaxRecordBody) put_bytes(item_body, values);
    }
    write_record(out, kRecordExternName, item_body);
  }
  return {};
}

Result<void, XlsError> write_references(const XlsWriteContext& ctx, Bytes& out) {
  if (ctx.addin_supbook) {
    put_u16(out, kRecordSupBook);
    put_u16(out, 4);
    put_u16(out, 1);
    put_u16(out, 0x3A01);
    TABVELL_TRY_VOID(write_extern_names(out, ctx.extern_functions));
  }
  put_u16(out, kRecordSupBook);
  put_u16(out, 4);
  put_u16(out, static_cast<std::uint16_t>(std::min<std::size_t>(ctx.tabs.size(), 0xFFFF)));
  put_u16(out, 0x0401);
  for (const XlsExternalBook& book : ctx.external_books) {
    if (book.dde) {
      TABVELL_TRY_VOID(write_dde_link(out, book));
      continue;
    }
    // The link's sheets and those the formulas name: the EXTERNSHEET
    // entries count among these.
    Bytes body;
    put_u16(body, static_cast<std::uint16_t>(book.sheets.size()));
    TABVELL_TRY_VOID(write_xl_unicode_string(body, encode_book_path(book.path)));
    for (const std::string& sheet : book.sheets) TABVELL_TRY_VOID(write_xl_unicode_string(body, sheet));
    write_record(out, kRecordSupBook, body);
    TABVELL_TRY_VOID(write_extern_names(out, book.names, book.name_definitions));
    write_cached_sheets(out, book);
  }
  // EXTERNSHEET may be longer than one record: it goes on in CONTINUE
  // records like any other body.
  Bytes body;
  put_u16(body, static_cast<std::uint16_t>(ctx.xti.size()));
  for (const XlsXti& x : ctx.xti) {
    put_u16(body, x.supbook);
    put_u16(body, x.first);
    put_u16(body, x.last);
  }
  write_record_with_continue(out, kRecordExternSheet, body);
  return {};
}

void write_names(const XlsWriteContext& ctx, Bytes& out) {
  for (const XlsName& n : ctx.names) {
    Bytes body;
    put_u16(body, n.flags);
    body.push_back(0);  // no keyboard shortcut
    const std::u16string name = utf8_to_utf16(n.name);
    body.push_back(n.builtin ? 1 : static_cast<std::uint8_t>(name.size()));
    put_u16(body, static_cast<std::uint16_t>(n.rgce.size()));
    put_u16(body, 0);
    put_u16(body, n.itab);
    put_u32(body, 0);
    if (n.builtin) {
      body.push_back(0);
      body.push_back(*n.builtin);
    } else {
      bool wide = false;
      for (char16_t u : name) wide = wide || u > 0xFF;
      body.push_back(wide ? 1 : 0);
      for (char16_t u : name) {
        if (wide) {
          put_u16(body, static_cast<std::uint16_t>(u));
        } else {
          body.push_back(static_cast<std::uint8_t>(u));
        }
      }
    }
    put_bytes(body, n.rgce);
    put_bytes(body, n.rgcb);
    write_record_with_continue(out, kRecordName, body);
  }
}

Result<void, XlsError> write_shared_strings(const XlsWriteContext& ctx, Bytes& out) {
  const auto& texts = ctx.sst_texts;
  const std::size_t count = texts.size() + ctx.rich_entries.size();
  if (count == 0) return {};
  return write_sst(
      out, count,
      [&](std::size_t i) -> SstEntryView {
        if (i < texts.size()) return {texts[i], {}};
        const SstEntry& e = ctx.rich_entries[i - texts.size()];
        return {e.text, e.runs};
      },
      ctx.sst_total);
}

}  // namespace

void write_code_name_record(Bytes& out, std::string_view name) {
  Bytes body;
  if (write_xl_unicode_string(body, cut_to_utf16_units(name, 255))) write_record(out, kRecordCodeName, body);
}

Result<void, XlsError> write_globals(XlsWriteContext& ctx, Bytes& out) {
  const core::Workbook& wb = *ctx.workbook;
  write_bof_record(out, kSubstreamGlobals);
  // Texts are Unicode.
  write_u16_record(out, kRecordCodePage, 1200);
  // The VBA project the workbook keeps from its XLS file: the mark that the
  // file holds one, and the name its code knows the workbook by.
  if (const auto* kept = dynamic_cast<const XlsKeptFromFile*>(wb.kept_from_file.get())) {
    if (kept->vba_project_record) write_record(out, kRecordObProj, {});
    if (kept->code_name) write_code_name_record(out, *kept->code_name);
  }
  const auto protection = wb.effective_workbook_protection();
  if (protection && protection->windows) write_u16_record(out, kRecordWindowProtect, 1);
  if (protection && protection->structure) write_u16_record(out, kRecordProtect, 1);
  if (protection && protection->password_hash) write_u16_record(out, kRecordPassword, *protection->password_hash);

  put_u16(out, kRecordWindow1);
  put_u16(out, 18);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, 15000);
  put_u16(out, 9000);
  put_u16(out, 0x0038);
  put_u16(out, ctx.active_tab);
  put_u16(out, 0);
  // One tab is selected, the active one: no sheets open grouped.
  put_u16(out, 1);
  put_u16(out, 600);

  write_u16_record(out, kRecordDateMode, wb.settings.date_1904 ? 1 : 0);

  for (const Biff8Font& f : ctx.fonts) TABVELL_TRY_VOID(write_font_record(out, f));
  for (const auto& [id, code] : ctx.formats) TABVELL_TRY_VOID(write_format_record(out, id, code));
  write_default_xfs(ctx, out);
  for (const Biff8Xf& x : ctx.cell_xfs) write_xf_record(out, x);
  // The Normal style, built in, on XF 0.
  put_u16(out, kRecordStyle);
  put_u16(out, 4);
  put_u16(out, 0x8000);
  out.push_back(0);
  out.push_back(0xFF);
  if (ctx.palette.changed()) write_palette_record(out, ctx.palette.colors());

  TABVELL_TRY_VOID(write_boundsheets(ctx, out));
  TABVELL_TRY_VOID(write_references(ctx, out));
  write_names(ctx, out);
  TABVELL_TRY_VOID(write_drawing_group_record(out, ctx.drawings));
  TABVELL_TRY_VOID(write_shared_strings(ctx, out));
  write_eof_record(out);
  return {};
}

}  // namespace tabvell::xls
