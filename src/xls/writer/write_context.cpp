#include "xls/writer/write_context.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "base/log.h"
#include "base/number_text.h"
#include "base/unicode.h"
#include "bridge/builtin_names.h"
#include "bridge/formula_texts.h"
#include "bridge/print_names.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/drawing/sheet_drawings.h"
#include "formula/syntax/biff_encode.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"
#include "xls/biff/book_path.h"
#include "xls/biff/records.h"
#include "xls/kept_from_file.h"
#include "xls/writer/chart_substream.h"
#include "xls/writer/style_records.h"

namespace tabvell::xls {

namespace {

std::uint32_t rgb_key(core::Rgb c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

}  // namespace

// --- palette -------------------------------------------------------------------------

XlsPalette::XlsPalette(const core::Workbook& workbook) : workbook_(workbook), palette_(new_xls_style_table().palette) {}

std::optional<core::Rgb> XlsPalette::rgb_of(const core::Color& color) const {
  switch (color.type) {
    case core::Color::Type::Rgb:
    case core::Color::Type::Argb: return core::Rgb{color.r, color.g, color.b};
    case core::Color::Type::Theme: return workbook_.resolve_color(color);
    default: return std::nullopt;
  }
}

void XlsPalette::note(const core::Color& color) {
  if (color.type == core::Color::Type::Indexed) {
    if (color.palette_index >= 8 && color.palette_index < 64) reserved_[color.palette_index - 8] = true;
    return;
  }
  if (auto rgb = rgb_of(color)) wanted_.push_back(*rgb);
}

void XlsPalette::assign() {
  // Distinct colours in order of first use.
  std::vector<core::Rgb> distinct;
  {
    std::vector<std::uint32_t> seen;
    for (const core::Rgb& c : wanted_) {
      const std::uint32_t k = rgb_key(c);
      auto it = std::lower_bound(seen.begin(), seen.end(), k);
      if (it != seen.end() && *it == k) continue;
      seen.insert(it, k);
      distinct.push_back(c);
    }
  }
  std::vector<core::Rgb> rest;
  for (const core::Rgb& c : distinct) {
    if (auto i = default_palette_index(c)) {
      reserved_[*i - 8] = true;
      assigned_.emplace_back(rgb_key(c), *i);
    } else {
      rest.push_back(c);
    }
  }
  // Entries no record names take the other colours, from the last entry
  // down, so that the basic colours at the front stay as other programs
  // expect them.
  int slot = 55;
  for (const core::Rgb& c : rest) {
    while (slot >= 0 && reserved_[slot]) --slot;
    if (slot >= 0) {
      palette_[slot] = c;
      reserved_[slot] = true;
      changed_ = true;
      assigned_.emplace_back(rgb_key(c), static_cast<std::uint16_t>(8 + slot));
      continue;
    }
    // The palette is full: the nearest colour.
    std::uint16_t best = 8;
    long best_d = -1;
    for (int i = 0; i < 56; ++i) {
      const long dr = long{palette_[i].r} - c.r, dg = long{palette_[i].g} - c.g, db = long{palette_[i].b} - c.b;
      const long d = dr * dr + dg * dg + db * db;
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = static_cast<std::uint16_t>(8 + i);
      }
    }
    assigned_.emplace_back(rgb_key(c), best);
  }
  std::sort(assigned_.begin(), assigned_.end());
  wanted_.clear();
  wanted_.shrink_to_fit();
}

std::uint16_t XlsPalette::index(const core::Color& color, std::uint16_t automatic) const {
  // The system colours from 64 on are automatic ones: written as the
  // automatic colour of where they are, as they are read.
  if (color.type == core::Color::Type::Indexed) return color.palette_index < 64 ? color.palette_index : automatic;
  const auto rgb = rgb_of(color);
  if (!rgb) return automatic;
  const std::uint32_t k = rgb_key(*rgb);
  auto it = std::lower_bound(assigned_.begin(), assigned_.end(), std::make_pair(k, std::uint16_t{0}));
  if (it != assigned_.end() && it->first == k) return it->second;
  return automatic;
}

// --- context -----------------------------------------------------------------------------

std::uint16_t XlsWriteContext::xf_of(std::size_t sheet, std::uint32_t pool_index) const {
  const std::uint32_t e = plan.styles.cell_xf_index(sheet, pool_index);
  if (e == 0 || e > xf_of_entry.size()) return kDefaultCellXf;
  return xf_of_entry[e - 1];
}

std::uint16_t XlsWriteContext::font_of(const core::FontStyle& font) const {
  auto it = font_indexes.find(bridge::font_key(font));
  return it == font_indexes.end() ? 0 : static_cast<std::uint16_t>(it->second);
}

namespace {

// XF indexes are 16-bit; past them styles share the default cell format.
constexpr std::size_t kMaxCellXfs = 0xFFFF - kDefaultCellXf;

// The bytes a text takes as an XLUnicodeString; none when it cannot be one.
std::optional<std::size_t> unicode_string_size(std::string_view text) {
  Bytes b;
  if (!write_xl_unicode_string(b, text)) return std::nullopt;
  return b.size();
}

// The SUPBOOK records of other workbooks with their sheets and names, and
// the EXTERNSHEET entries formulas reach them through, planned as formulas
// and links need them (see ContextBuilder::plan_external_references).
class ExternalReferencePlanner {
 public:
  ExternalReferencePlanner(XlsWriteContext& ctx, const core::Workbook& wb)
      : ctx_(ctx), wb_(wb), books_(ctx.external_books), first_supbook_(ctx.addin_supbook ? 2 : 1) {}

  // The sheets of other books the formulas name. The formulas are met in
  // no fixed order: the books' sheet lists take them as met, then their
  // EXTERNSHEET entries are numbered by book and place in its list, so a
  // save read back (its books then links, in their SUPBOOK order) and
  // saved again numbers them alike.
  void plan_sheets(const FormulaNeeds& needs) {
    struct Wanted {
      std::size_t book;
      std::uint16_t first, last;
      std::string key;
      std::string_view sheets;
    };
    std::vector<Wanted> wanted;
    for (const std::string& s : needs.sheets) {
      const auto part = split_book_prefix(s);
      if (!part || part->rest.empty()) continue;
      std::string key = ascii_to_lower(s);
      if (ctx_.maps.extern_sheets.count(key)) continue;
      const auto k = book_of(part->path);
      if (!k) continue;
      const std::size_t colon = part->rest.find(':');
      const auto first = sheet_of(books_[*k], part->rest.substr(0, colon));
      const auto last = colon == std::string_view::npos ? first : sheet_of(books_[*k], part->rest.substr(colon + 1));
      if (!first || !last) continue;
      wanted.push_back({*k, *first, *last, std::move(key), part->rest});
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& x, const Wanted& y) {
      return std::tie(x.book, x.first, x.last) < std::tie(y.book, y.first, y.last);
    });
    for (const Wanted& w : wanted) {
      if (ctx_.xti.size() >= 0xFFFF) break;
      const auto xti = sheet_xti(w.book, w.sheets);
      // Formulas may name the book by its number rather than its path.
      if (xti) ctx_.maps.extern_sheets.emplace(w.key, *xti);
    }
  }

  // The names of other books the formulas use, through an EXTERNSHEET
  // entry of their book as a whole.
  // As with the sheets, the books' name lists take the names as met, and
  // the books' EXTERNSHEET entries for them are made in book order.
  void plan_book_names(const FormulaNeeds& needs) {
    struct Wanted {
      std::size_t book;
      std::uint16_t index;
      std::string key;
    };
    std::vector<Wanted> wanted;
    for (const std::string& n : needs.book_names) {
      const auto part = split_book_prefix(n);
      if (!part || part->rest.size() < 2) continue;
      const std::string_view name = part->rest.substr(1);
      // A function called through a number that links no book: an add-in
      // function.
      if (!formula::is_book_path(part->path) && !linked_book(part->path) &&
          needs.extern_names.count(ascii_to_upper(name))) {
        continue;
      }
      const auto k = book_of(part->path);
      if (!k) continue;
      const auto index = name_of(*k, name);
      if (!index) continue;
      wanted.push_back({*k, *index, ascii_to_lower(n)});
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& x, const Wanted& y) {
      return std::tie(x.book, x.index) < std::tie(y.book, y.index);
    });
    for (const Wanted& w : wanted) {
      XlsExternalBook& book = books_[w.book];
      if (!book.name_xti) {
        if (ctx_.xti.size() >= 0xFFFF) continue;
        // The book itself rather than one of its sheets.
        book.name_xti = static_cast<std::uint16_t>(ctx_.xti.size());
        ctx_.xti.push_back({static_cast<std::uint16_t>(first_supbook_ + w.book), 0xFFFE, 0xFFFE});
      }
      ctx_.maps.book_names.emplace(w.key, Biff8BookNameRef{*book.name_xti, w.index});
    }
  }

  // The place among the other books of the book a path or a link's number
  // means, its SUPBOOK planned when first needed (a linked book with its
  // link's sheets and names); none for a number that links no book and
  // for a path its record cannot hold.
  std::optional<std::size_t> book_of(std::string_view path) {
    const core::ExternalBook* link = linked_book(path);
    if (link) {
      path = link->path;
    } else if (!formula::is_book_path(path)) {
      return std::nullopt;  // a number that links no book
    }
    for (std::size_t k = 0; k < books_.size(); ++k) {
      if (ascii_equal_ignore_case(books_[k].path, path)) return k;
    }
    // "|" names a link to a program: a DDE link, whose SUPBOOK holds the
    // program and topic as they stand (an OLE link has no record here).
    const bool dde = path.find('|') != std::string_view::npos;
    if (first_supbook_ + books_.size() >= 0xFFFF || (dde && link && link->kind != core::ExternalLinkKind::Dde)) {
      return std::nullopt;
    }
    const auto size = unicode_string_size(dde ? std::string(path) : encode_book_path(path));
    if (!size || 2 + *size > kMaxRecordBody) return std::nullopt;
    const std::size_t k = books_.size();
    books_.push_back({std::string(path), {}, {}, {}, std::nullopt, 2 + *size, link, dde});
    if (link) add_link_contents(k, *link);
    return k;
  }

 private:
  // A linked book's DDE items, or its sheets and its names with their
  // definitions.
  void add_link_contents(std::size_t k, const core::ExternalBook& link) {
    if (books_[k].dde) {
      for (const core::DdeItem& item : link.dde_items) (void)name_of(k, item.name);
      return;
    }
    for (const std::string& sheet : link.sheets) (void)sheet_of(books_[k], sheet);
    for (std::size_t i = 0; i < link.names.size(); ++i) {
      const auto index = name_of(k, link.names[i]);
      if (index && i < link.name_refers_to.size() && books_[k].name_definitions[*index - 1].rgce.empty()) {
        books_[k].name_definitions[*index - 1] = definition(k, link.name_refers_to[i]);
      }
    }
  }

  // The workbook's link a book text means: a number ("[1]Sheet1!A1", as
  // XLSX files write it) is the link of that number; a path the link of
  // that path. Links that are no workbook (DDE, OLE) have no path.
  const core::ExternalBook* linked_book(std::string_view path) const {
    if (const auto number = parse_u64(path)) {
      if (*number == 0 || *number > wb_.external_books.size()) return nullptr;
      const core::ExternalBook& link = wb_.external_books[*number - 1];
      return link.path.empty() ? nullptr : &link;
    }
    for (const core::ExternalBook& link : wb_.external_books) {
      if (!link.path.empty() && ascii_equal_ignore_case(link.path, path)) return &link;
    }
    return nullptr;
  }

  // A sheet's place in a book's SUPBOOK, added when new.
  static std::optional<std::uint16_t> sheet_of(XlsExternalBook& book, std::string_view sheet) {
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      if (ascii_equal_ignore_case(book.sheets[i], sheet)) return static_cast<std::uint16_t>(i);
    }
    const auto size = unicode_string_size(sheet);
    if (sheet.empty() || !size || book.body_size + *size > kMaxRecordBody || book.sheets.size() >= 0xFFFD) {
      return std::nullopt;
    }
    book.body_size += *size;
    book.sheets.emplace_back(sheet);
    return static_cast<std::uint16_t>(book.sheets.size() - 1);
  }

  // The EXTERNSHEET entry of sheets of book k ("Data" or "Data:Other"),
  // keyed as formulas name them ("[path]data").
  std::optional<std::uint16_t> sheet_xti(std::size_t k, std::string_view sheets) {
    XlsExternalBook& book = books_[k];
    const std::string key = ascii_to_lower("[" + book.path + "]" + std::string(sheets));
    if (auto it = ctx_.maps.extern_sheets.find(key); it != ctx_.maps.extern_sheets.end()) return it->second;
    const std::size_t colon = sheets.find(':');
    const auto first = sheet_of(book, sheets.substr(0, colon));
    const auto last = colon == std::string_view::npos ? first : sheet_of(book, sheets.substr(colon + 1));
    if (!first || !last || ctx_.xti.size() >= 0xFFFF) return std::nullopt;
    const auto xti = static_cast<std::uint16_t>(ctx_.xti.size());
    ctx_.maps.extern_sheets.emplace(key, xti);
    ctx_.xti.push_back({static_cast<std::uint16_t>(first_supbook_ + k), *first, *last});
    return xti;
  }

  // What a name of the book refers to there ("Data!$B$2"), with the
  // book's sheets reached through its own EXTERNSHEET entries; empty when
  // the definition is unknown or reaches beyond the book's sheets.
  Biff8Formula definition(std::size_t k, std::string_view refers_to) {
    if (refers_to.empty()) return {};
    std::string text(refers_to);
    if (!text.starts_with('=')) text.insert(0, "=");
    auto expr = formula::parse_formula(text, kBiff8ParseOptions);
    if (!expr) return {};
    FormulaNeeds used;
    collect_formula_needs(*expr, used);
    Biff8FormulaMaps maps;
    for (const std::string& s : used.sheets) {
      if (split_book_prefix(s)) return {};
      const auto xti = sheet_xti(k, s);
      if (!xti) return {};
      maps.extern_sheets.emplace(ascii_to_lower(s), *xti);
    }
    Biff8FormulaPlace place;
    place.name_definition = true;
    auto compiled = compile_biff8_formula(text, maps, formula::OperandClass::Reference, place);
    return compiled ? std::move(*compiled) : Biff8Formula{};
  }

  // A name's index in book k (from 1), added when new.
  std::optional<std::uint16_t> name_of(std::size_t k, std::string_view written) {
    XlsExternalBook& book = books_[k];
    // A DDE item stands between apostrophes where it is no name.
    const std::string item = book.dde ? formula::unquote_sheet_text(written) : std::string();
    const std::string_view name = book.dde ? std::string_view(item) : written;
    if (name_indexes_.size() <= k) name_indexes_.resize(k + 1);
    std::string folded = ascii_to_lower(name);
    if (auto it = name_indexes_[k].find(folded); it != name_indexes_[k].end()) return it->second;
    Bytes check;
    if (!write_short_xl_unicode_string(check, name) || book.names.size() >= 0xFFFF) return std::nullopt;
    book.names.emplace_back(name);
    book.name_definitions.emplace_back();
    const auto index = static_cast<std::uint16_t>(book.names.size());
    name_indexes_[k].emplace(std::move(folded), index);
    return index;
  }

  XlsWriteContext& ctx_;
  const core::Workbook& wb_;
  std::vector<XlsExternalBook>& books_;
  const std::size_t first_supbook_;
  // Per book, the index of each name (folded to ASCII lower case): a link
  // may hold tens of thousands of names, each looked up once at least.
  std::vector<std::unordered_map<std::string, std::uint16_t>> name_indexes_;
};

class ContextBuilder {
 public:
  explicit ContextBuilder(XlsWriteContext& ctx) : ctx_(ctx), wb_(*ctx.workbook) {}

  Result<void, XlsError> build() {
    // What an XLSX reader remembered of its file's style lists stays with
    // that format; XLS starts from the default look.
    ctx_.plan = bridge::plan_save(wb_, nullptr);
    bridge::warn_left_out(ctx_.plan, dynamic_cast<const XlsKeptFromFile*>(wb_.kept_from_file.get()),
                          {.embedded_documents = true});
    plan_sheets();
    plan_fonts_and_formats();
    plan_shared_strings();
    // The fonts of notes, shape texts and captions join the table too, and
    // the colours of the charts the palette.
    for (std::size_t w : ctx_.sheets) {
      add_drawing_fonts(wb_.worksheets()[w], [&](const core::RunFont& f) { add_font(run_font_to_font_style(f)); });
    }
    note_chart_colours();
    note_rule_colours();
    finish_styles();
    plan_references();
    TABVELL_TRY_VOID(plan_names());
    TABVELL_TRY(drawings, collect_sheet_drawing_objects(ctx_));
    ctx_.drawings = std::move(drawings);
    return {};
  }

 private:
  void plan_sheets() {
    ctx_.sheets = ctx_.plan.worksheet_order();
    ctx_.tab_of.assign(wb_.worksheet_count(), 0);
    // Chartsheets keep their places between the worksheets; one whose chart
    // has no BIFF8 form is left out (the save says so).
    for (const core::SheetSlot& slot : ctx_.plan.order) {
      if (slot.slot_type == core::SheetKind::Worksheet) {
        ctx_.tab_of[slot.index] = static_cast<std::uint16_t>(std::min<std::size_t>(ctx_.tabs.size(), 0xFFFF));
      } else if (!xls_chartsheet_chart(wb_, slot.index)) {
        continue;
      }
      ctx_.tabs.push_back(slot);
    }
    if (wb_.active_sheet < wb_.worksheet_count()) ctx_.active_tab = ctx_.tab_of[wb_.active_sheet];
  }

  // Every chart the file holds: those of the worksheets' drawings, then
  // the chartsheets'.
  void for_each_chart(const std::function<void(const core::Chart&)>& visit) {
    std::function<void(const std::vector<core::Drawing>&)> walk = [&](const std::vector<core::Drawing>& list) {
      for (const core::Drawing& d : list) {
        if (const core::Chart* chart = xls_chart(d)) visit(*chart);
        if (const core::DrawingGroup* g = d.group()) walk(g->children);
      }
    };
    for (std::size_t w : ctx_.sheets) walk(wb_.worksheets()[w].drawings().items());
    for (const core::SheetSlot& slot : ctx_.tabs) {
      if (slot.slot_type == core::SheetKind::Chartsheet) visit(*xls_chartsheet_chart(wb_, slot.index));
    }
  }

  void note_chart_colours() {
    const auto note = [&](const core::Color& c) { ctx_.palette.note(c); };
    for_each_chart([&](const core::Chart& chart) { xls::note_chart_colours(chart, note); });
  }

  // The colours of the formats the conditional formats written apply.
  void note_rule_colours() {
    for (std::size_t w : ctx_.sheets) {
      // A rule of every kind that applies a format, in a CF record or a
      // CF12 one.
      for (const core::ConditionalFormatRule& rule : wb_.worksheets()[w].conditional_formats()) {
        if (!rule.format) continue;
        note_style_colours(*rule.format);
        note_font_colour(rule.format->font);
      }
    }
  }

  // The FONT index of a font, added when new: FONT index 4 does not exist.
  std::uint16_t add_font(const core::FontStyle& font) {
    auto [it, added] = ctx_.font_indexes.try_emplace(bridge::font_key(font), 0);
    if (added) {
      const std::size_t p = font_styles_.size();
      it->second = static_cast<std::uint32_t>(std::min<std::size_t>(p < 4 ? p : p + 1, 0xFFFF));
      font_styles_.push_back(font);
      note_font_colour(font);
    }
    return static_cast<std::uint16_t>(it->second);
  }

  void note_font_colour(const core::FontStyle& font) { ctx_.palette.note(font.color); }

  void plan_fonts_and_formats() {
    const auto& styles = ctx_.plan.styles.cell_xf_styles;
    // FONT 0 is the Normal style's font, the font column widths are
    // measured in: the workbook's own when its file gave one, else the
    // default look's. BIFF8 readers expect the first four and the sixth
    // entry to be there, so it is written five times.
    const core::FontStyle& base = wb_.normal_font ? *wb_.normal_font : styles.front().font;
    ctx_.font_indexes.try_emplace(bridge::font_key(base), 0);
    for (int i = 0; i < 5; ++i) font_styles_.push_back(base);
    note_font_colour(base);
    const std::size_t n = std::min(styles.size(), kMaxCellXfs + 1);
    ctx_.xfs_capped = styles.size() > n;
    style_fonts_.reserve(n);
    for (std::size_t e = 0; e < n; ++e) {
      style_fonts_.push_back(add_font(styles[e].font));
      note_style_colours(styles[e]);
    }
    ctx_.default_cell_font = style_fonts_.front();
  }

  void note_style_colours(const core::Style& s) {
    XlsPalette& p = ctx_.palette;
    switch (s.fill.kind) {
      case core::FillStyle::Kind::Solid: p.note(s.fill.color); break;
      case core::FillStyle::Kind::Pattern:
        p.note(s.fill.foreground);
        p.note(s.fill.background);
        break;
      case core::FillStyle::Kind::Gradient:
        if (!s.fill.stops.empty()) p.note(s.fill.stops.front().color);
        break;
      default: break;
    }
    for (const auto* edge : {&s.border.left, &s.border.right, &s.border.top, &s.border.bottom, &s.border.diagonal}) {
      if (*edge) p.note((*edge)->color);
    }
  }

  // The number format id of a style, its FORMAT record added when new.
  std::uint16_t format_of(const core::NumberFormat& f) {
    switch (f.type) {
      case core::NumberFormat::Type::General: return 0;
      case core::NumberFormat::Type::BuiltIn:
        if (f.id < 164) return static_cast<std::uint16_t>(f.id);
        break;
      case core::NumberFormat::Type::Custom: break;
    }
    const std::string code(core::number_format_code(f));
    auto [it, added] = format_ids_.try_emplace(code, 0);
    if (added) {
      it->second = static_cast<std::uint16_t>(std::min<std::size_t>(164 + ctx_.formats.size(), 0xFFFF));
      ctx_.formats.emplace_back(it->second, code);
    }
    return it->second;
  }

  // The SST holds the texts the sheets write as LABELSST cells and counts
  // those cells. A formula's text result goes in its STRING record, and a
  // legacy array's members are formulas naming its first cell, so neither
  // is listed (the table would otherwise gain texts nothing refers to, and
  // count them); a cell past the grid is not written at all. Plain texts
  // come in the order they are first met, rich texts after them; a rich
  // text without formatting runs is a plain text here (and read back as
  // one), so it takes its place among them. The plan's table has that
  // order already unless rich texts or a sheet order of its own intervene;
  // then the order is found while the sheets are walked, as they are
  // written.
  void plan_shared_strings() {
    const bridge::SaveStringTable& strings = ctx_.plan.strings;
    ctx_.rich_cells.assign(wb_.worksheet_count(), {});
    ctx_.listed_texts.assign(wb_.worksheet_count(), {});
    std::deque<std::string>& runless = ctx_.runless_texts;  // sst_texts may view them
    runless.clear();
    const bool walk_order = strings.rich_text || !std::is_sorted(ctx_.sheets.begin(), ctx_.sheets.end());
    std::vector<bool> referenced(strings.texts.size(), false);
    // With walk_order: the texts in the order first met, as plan indexes,
    // and as kRunless | place in `runless` for the text of a rich cell
    // without runs that no Text cell stores.
    std::vector<std::uint32_t> met;
    std::vector<bool> was_met(walk_order ? strings.texts.size() : 0, false);
    auto meet = [&](std::uint32_t i) {
      if (!was_met[i]) {
        was_met[i] = true;
        met.push_back(i);
      }
    };
    std::unordered_map<std::string_view, std::uint32_t> plain_by_text, runless_by_text;
    // A rich cell's text without runs: kPlainText | its plan index when a
    // Text cell stores it too, else its kRunless number.
    auto meet_runless = [&](std::string&& text) -> std::uint32_t {
      if (plain_by_text.empty()) {
        for (std::size_t i = 0; i < strings.texts.size(); ++i) {
          plain_by_text.try_emplace(strings.texts[i], static_cast<std::uint32_t>(i));
        }
      }
      if (const auto it = plain_by_text.find(text); it != plain_by_text.end()) {
        meet(it->second);
        referenced[it->second] = true;
        return kPlainText | it->second;
      }
      if (const auto it = runless_by_text.find(text); it != runless_by_text.end()) return it->second;
      const auto id = kRunless | static_cast<std::uint32_t>(runless.size());
      runless_by_text.emplace(runless.emplace_back(std::move(text)), id);
      met.push_back(id);
      return id;
    };
    std::uint64_t total = 0;
    std::unordered_map<std::string, std::uint32_t> rich_index;
    std::string key;
    for (std::size_t w : ctx_.sheets) {
      const core::Worksheet& sheet = wb_.worksheets()[w];
      const std::vector<std::uint32_t>& indexes = strings.cell_indexes[w];
      const std::optional<core::CellRange>& used = ctx_.plan.used_ranges[w];
      // A value shown in place of the stored one (a form control's state in
      // its linked cell) is written in the cell too.
      const std::vector<core::PositionedValue>& shown = ctx_.plan.shown_values[w];
      const bool all_listed = sheet.formula_count() == 0 && shown.empty() &&
                              (!used || (used->end.row <= kXlsLastRow && used->end.col <= kXlsLastColumn));
      if (all_listed) {
        for (const std::uint32_t i : indexes) {
          if (i == bridge::SaveStringTable::kNoText) continue;
          referenced[i] = true;
          ++total;
        }
        if (!walk_order) continue;
      }
      const std::vector<std::uint64_t> members = all_listed ? std::vector<std::uint64_t>{} : array_members(sheet);
      auto listed = [&](std::uint64_t row, std::uint64_t col) {
        if (all_listed) return true;
        if (row > kXlsLastRow || col > kXlsLastColumn) return false;
        const auto r = static_cast<std::uint32_t>(row);
        const auto c = static_cast<std::uint16_t>(col);
        const auto at = std::lower_bound(shown.begin(), shown.end(), std::pair{r, c},
                                         [](const core::PositionedValue& p, std::pair<std::uint32_t, std::uint16_t> q) {
                                           return std::pair{p.row, p.col} < q;
                                         });
        if (at != shown.end() && at->row == r && at->col == c) return false;
        return !sheet.formula_at(r, c) && !std::binary_search(members.begin(), members.end(), core::position_key(r, c));
      };
      std::vector<bool>& mask = ctx_.listed_texts[w];
      std::vector<std::uint32_t>& rich = ctx_.rich_cells[w];
      std::size_t k = 0;
      // A formula kept as text is a text cell of the SST where it stands,
      // as it is read back.
      const std::vector<bridge::FormulaAsText>& as_text = strings.formulas_as_text[w];
      bridge::FormulasAsTextWalk walk(as_text);
      const auto take_as_text = [&](const bridge::FormulaAsText& f) {
        if (walk_order) meet(f.text);
        if (f.row > kXlsLastRow || f.col > kXlsLastColumn) return;
        referenced[f.text] = true;
        ++total;
      };
      sheet.cells().for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v, std::uint32_t) {
        if (!as_text.empty()) walk.up_to(row, col, take_as_text);
        if (v.kind() == core::CellValueKind::Text) {
          // Texts only formulas show are met too: read back, they still
          // take their places among the texts.
          const std::size_t at = k++;
          const bool kept = at < indexes.size() && indexes[at] != bridge::SaveStringTable::kNoText;
          if (walk_order && kept) meet(indexes[at]);
          if (all_listed) return;
          const bool in = kept && listed(row, col);
          mask.push_back(in);
          if (in) {
            referenced[indexes[at]] = true;
            ++total;
          }
          return;
        }
        if (v.kind() != core::CellValueKind::RichText) return;
        if (!listed(row, col)) {
          rich.push_back(kNotListed);
          return;
        }
        ++total;
        SstEntry e = rich_entry(v.rich_runs());
        if (e.runs.empty()) {
          rich.push_back(meet_runless(std::move(e.text)));
          return;
        }
        rich.push_back(rich_entry_number(std::move(e), rich_index, key));
      });
      walk.rest(core::kMaxRow, take_as_text);
    }
    ctx_.sst_of_text.assign(strings.texts.size(), kNotListed);
    std::vector<std::uint32_t> runless_sst(runless.size(), kNotListed);
    auto add = [&](std::string_view text) {
      ctx_.sst_texts.push_back(text);
      return static_cast<std::uint32_t>(ctx_.sst_texts.size() - 1);
    };
    if (walk_order) {
      for (const std::uint32_t m : met) {
        if (m & kRunless) {
          runless_sst[m & ~kRunless] = add(runless[m & ~kRunless]);
        } else if (referenced[m]) {
          ctx_.sst_of_text[m] = add(strings.texts[m]);
        }
      }
    } else {
      for (std::size_t i = 0; i < strings.texts.size(); ++i) {
        if (referenced[i]) ctx_.sst_of_text[i] = add(strings.texts[i]);
      }
    }
    const auto base = static_cast<std::uint32_t>(ctx_.sst_texts.size());
    for (std::vector<std::uint32_t>& cells : ctx_.rich_cells) {
      for (std::uint32_t& i : cells) {
        if (i == kNotListed) continue;
        if (i & kRunless) i = runless_sst[i & ~kRunless];
        else if (i & kPlainText) i = ctx_.sst_of_text[i & ~kPlainText];
        else i += base;
      }
    }
    ctx_.sst_total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    cut_long_texts();
  }

  // The number of a rich text with runs among the SST's rich entries, equal
  // ones (text and runs) taking one; `key` is room to compose its key in.
  std::uint32_t rich_entry_number(SstEntry&& e, std::unordered_map<std::string, std::uint32_t>& index,
                                  std::string& key) {
    key = e.text;
    key.push_back('\0');
    for (const SstRun& r : e.runs) {
      key.append(reinterpret_cast<const char*>(&r.first_char), 2);
      key.append(reinterpret_cast<const char*>(&r.font), 2);
    }
    auto [it, added] = index.try_emplace(key, 0);
    if (added) {
      it->second = static_cast<std::uint32_t>(ctx_.rich_entries.size());
      ctx_.rich_entries.push_back(std::move(e));
    }
    return it->second;
  }

  // A cell shows at most kMaxCellText UTF-16 units, and readers refuse a
  // longer string: such a text is cut to that length at a character
  // boundary (rich_entry gave it no runs past the cut). A text has at least
  // as many bytes as units, so shorter ones are passed over uncounted.
  void cut_long_texts() {
    auto too_long = [](std::string_view text) {
      return text.size() > kMaxCellText && utf16_length(text) > kMaxCellText;
    };
    for (std::size_t i = 0; i < ctx_.sst_texts.size(); ++i) {
      std::string_view& text = ctx_.sst_texts[i];
      if (!too_long(text)) continue;
      text = ctx_.cut_storage.emplace_back(cut_to_utf16_units(text, kMaxCellText));
      ctx_.cut_texts.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < ctx_.rich_entries.size(); ++i) {
      SstEntry& e = ctx_.rich_entries[i];
      if (!too_long(e.text)) continue;
      e.text = cut_to_utf16_units(e.text, kMaxCellText);
      ctx_.cut_texts.push_back(static_cast<std::uint32_t>(ctx_.sst_texts.size() + i));
    }
  }
  // Tags of a rich cell's entry while the SST is planned (rich texts with
  // runs are numbered from 0, far below them).
  static constexpr std::uint32_t kRunless = 0x80000000u, kPlainText = 0x40000000u;

  // The stored cells of the sheet's legacy array ranges other than their
  // first cells, as sorted position keys.
  static std::vector<std::uint64_t> array_members(const core::Worksheet& sheet) {
    std::vector<std::uint64_t> out;
    sheet.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
      const std::optional<core::CellRange> range = bridge::legacy_array_range(row, col, f);
      if (!range || (range->start == range->end)) return;
      const std::optional<core::CellRange> cut = bridge::within_grid(*range, kXlsGrid);
      if (!cut) return;
      sheet.cells().for_each_cell_in_rect(*cut, [&](std::uint32_t r, std::uint16_t c, const core::CellValue&) {
        if (r != row || c != col) out.push_back(core::position_key(r, c));
        return true;
      });
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  // The text of rich runs and its formatting runs. A run without a font
  // shows the cell's font, so it starts a run only after a run that has
  // one, and then as the default font.
  SstEntry rich_entry(const std::vector<core::RichTextRun>& runs) {
    SstEntry e;
    e.text = core::rich_text_plain(runs);
    std::size_t at = 0;
    bool formatted = false;
    for (const core::RichTextRun& r : runs) {
      // A text longer than a cell holds is cut (cut_long_texts): runs past
      // the cut take no font.
      if (at >= kMaxCellText) break;
      const std::size_t len = utf16_length(r.text);
      if (len > 0) {
        const auto offset = static_cast<std::uint16_t>(std::min<std::size_t>(at, 0xFFFF));
        if (r.font) {
          e.runs.push_back({offset, add_font(run_font_to_font_style(*r.font))});
          formatted = true;
        } else if (formatted) {
          e.runs.push_back({offset, 0});
          formatted = false;
        }
      }
      at += len;
    }
    return e;
  }

  // Fonts the model tells apart may be one FONT record here (a theme's
  // black and black, say); each is written once, and every index taken
  // before the palette was known is moved to that one, so the file reads
  // back as it was written. The first five entries stay: readers expect
  // them.
  void merge_equal_fonts() {
    // Fonts are the same when their records are, as cell formats are below:
    // whatever a record states tells fonts apart.
    auto key = [](const Biff8Font& f) {
      Bytes bytes;
      // A name no record holds fails the save when the fonts are written.
      if (!write_font_record(bytes, f)) return f.name;
      return std::string(bytes.begin(), bytes.end());
    };
    std::unordered_map<std::string, std::uint16_t> first;
    // FONT record positions from 4 on are indexes from 5 on.
    auto index_at = [](std::size_t p) { return static_cast<std::uint16_t>(std::min<std::size_t>(p < 4 ? p : p + 1, 0xFFFF)); };
    std::vector<std::uint16_t> moved(font_styles_.size());  // by position
    for (std::size_t p = 0; p < font_styles_.size(); ++p) {
      Biff8Font f = font_record(font_styles_[p], ctx_.palette);
      const auto [it, added] = first.try_emplace(key(f), index_at(ctx_.fonts.size()));
      if (!added && p >= 5) {
        moved[p] = it->second;
        continue;
      }
      moved[p] = index_at(ctx_.fonts.size());
      ctx_.fonts.push_back(std::move(f));
    }
    if (ctx_.fonts.size() == font_styles_.size()) return;
    auto move = [&](std::uint16_t& index) {
      const std::size_t p = index < 4 ? index : index - 1u;
      if (index != 4 && p < font_styles_.size()) index = moved[p];
    };
    for (std::uint16_t& f : style_fonts_) move(f);
    move(ctx_.default_cell_font);
    for (SstEntry& e : ctx_.rich_entries) {
      for (SstRun& r : e.runs) move(r.font);
    }
    for (auto& [k, index] : ctx_.font_indexes) {
      auto i = static_cast<std::uint16_t>(index);
      move(i);
      index = i;
    }
  }

  void finish_styles() {
    ctx_.palette.assign();
    merge_equal_fonts();
    const auto& styles = ctx_.plan.styles.cell_xf_styles;
    ctx_.default_xf = xf_record(styles.front(), 0, format_of(styles.front().number_format), ctx_.palette);
    // Styles the model tells apart may be one XF here (colours of a theme
    // and of the palette, say): each look is written once, the default
    // cell format's too, so the file reads back as it was written.
    Bytes bytes;
    auto key_of = [&](const Biff8Xf& x) {
      bytes.clear();
      write_xf_record(bytes, x);
      return std::string(bytes.begin(), bytes.end());
    };
    std::unordered_map<std::string, std::uint16_t> written;
    written.emplace(key_of(xf_record(styles.front(), ctx_.default_cell_font, ctx_.default_xf.format, ctx_.palette)),
                    kDefaultCellXf);
    for (std::size_t e = 1; e < style_fonts_.size(); ++e) {
      Biff8Xf x = xf_record(styles[e], style_fonts_[e], format_of(styles[e].number_format), ctx_.palette);
      const auto next = static_cast<std::uint16_t>(kDefaultCellXf + 1 + ctx_.cell_xfs.size());
      const auto [it, added] = written.try_emplace(key_of(x), next);
      if (added) ctx_.cell_xfs.push_back(std::move(x));
      ctx_.xf_of_entry.push_back(it->second);
    }
  }

  // Every formula text the file holds, parsed once for what it needs
  // when it may need anything.
  void scan(std::string_view text, FormulaNeeds& needs) {
    if (!formula_may_have_needs(text, needs.with_used_names)) return;
    if (text.starts_with("{=")) text.remove_prefix(1);
    std::string with_eq;
    if (!text.starts_with("=")) {
      with_eq = "=";
      with_eq += text;
      text = with_eq;
    }
    auto expr = formula::parse_formula(text, kBiff8ParseOptions);
    // A name's list of areas ("A!$1:$2,A!$A:$B") reads as their union.
    if (!expr) expr = formula::parse_formula("=(" + std::string(text.substr(1)) + ")", kBiff8ParseOptions);
    if (expr) collect_formula_needs(*expr, needs);
  }

  void plan_references() {
    FormulaNeeds needs;
    bool brackets = false;
    for (std::size_t w : ctx_.sheets) {
      const core::Worksheet& sheet = wb_.worksheets()[w];
      bridge::for_each_formula_text(sheet, [&](std::string_view text, bool cell) {
        needs.with_used_names = cell;
        brackets = brackets || text.find('[') != std::string_view::npos;
        scan(text, needs);
      });
    }
    // A structured reference is written as its table's area, which on
    // another sheet goes through that sheet's extern-sheet entry.
    if (brackets) {
      for (std::size_t w : ctx_.sheets) {
        const core::Worksheet& sheet = wb_.worksheets()[w];
        if (!sheet.tables().empty() && needs.sheet_keys.insert(ascii_to_lower(sheet.name)).second) {
          needs.sheets.push_back(sheet.name);
        }
      }
    }
    needs.with_used_names = true;
    for (const bridge::PlannedName& n : ctx_.plan.names) scan(n.name->refers_to, needs);
    needs.with_used_names = false;
    // Charts may refer to other workbooks' cells.
    for_each_chart([&](const core::Chart& chart) {
      core::for_each_chart_formula(chart, [&](std::string_view text) {
        if (text.find('[') != std::string_view::npos) scan(text, needs);
      });
    });
    future_names_ = std::move(needs.future_names);
    used_names_ = std::move(needs.used_names);

    // Add-in functions live in a SUPBOOK of their own, ahead of this
    // workbook's, whose EXTERNSHEET entry comes first.
    for (auto& [key, name] : needs.extern_names) {
      if (ctx_.extern_functions.size() >= 0xFFFF) break;
      ctx_.extern_functions.push_back(name);
      ctx_.maps.extern_names.emplace(key, static_cast<std::uint16_t>(ctx_.extern_functions.size()));
    }
    ctx_.addin_supbook = !ctx_.extern_functions.empty();
    if (ctx_.addin_supbook) ctx_.xti.push_back({0, 0xFFFE, 0xFFFE});
    ctx_.maps.extern_names_xti = 0;
    const std::uint16_t own = ctx_.addin_supbook ? 1 : 0;

    std::unordered_map<std::string, std::uint16_t> tab_by_name;
    for (std::size_t w : ctx_.sheets) tab_by_name.try_emplace(ascii_to_lower(wb_.worksheets()[w].name), ctx_.tab_of[w]);
    order_references(needs, tab_by_name);
    auto add = [&](const std::string& key, std::uint16_t first, std::uint16_t last) {
      if (ctx_.xti.size() >= 0xFFFF || ctx_.maps.extern_sheets.count(key)) return;
      ctx_.maps.extern_sheets.emplace(key, static_cast<std::uint16_t>(ctx_.xti.size()));
      ctx_.xti.push_back({own, first, last});
    };
    for (const std::string& s : needs.sheets) {
      const std::string key = ascii_to_lower(s);
      const std::size_t colon = key.find(':');
      if (colon == std::string::npos) {
        if (auto it = tab_by_name.find(key); it != tab_by_name.end()) add(key, it->second, it->second);
        continue;
      }
      auto a = tab_by_name.find(key.substr(0, colon));
      auto b = tab_by_name.find(key.substr(colon + 1));
      if (a != tab_by_name.end() && b != tab_by_name.end()) {
        add(key, std::min(a->second, b->second), std::max(a->second, b->second));
      }
    }
    for (std::size_t w : ctx_.sheets) add(ascii_to_lower(wb_.worksheets()[w].name), ctx_.tab_of[w], ctx_.tab_of[w]);
    for (std::size_t w : ctx_.sheets) ctx_.maps.sheet_tabs.try_emplace(ascii_to_lower(wb_.worksheets()[w].name), ctx_.tab_of[w]);
    // Names local to another sheet are reached through this workbook as a
    // whole.
    if (needs.sheet_qualified_names && ctx_.xti.size() < 0xFFFF) {
      ctx_.maps.workbook_xti = static_cast<std::uint16_t>(ctx_.xti.size());
      ctx_.xti.push_back({own, 0xFFFE, 0xFFFE});
    }
    plan_external_references(needs);
  }

  // The formulas are met in no fixed order, so this workbook's sheets they
  // reference are numbered in one, by tab (other books' keep their first
  // use, which also orders their SUPBOOKs' sheet lists). A save read back
  // and saved again numbers them alike.
  static void order_references(FormulaNeeds& needs, const std::unordered_map<std::string, std::uint16_t>& tab_by_name) {
    auto rank = [&](const std::string& s) {
      if (split_book_prefix(s)) return std::tuple(2, 0, 0, std::string());
      const std::string key = ascii_to_lower(s);
      const std::size_t colon = key.find(':');
      const auto a = tab_by_name.find(key.substr(0, colon));
      const auto b = colon == std::string::npos ? a : tab_by_name.find(key.substr(colon + 1));
      if (a == tab_by_name.end() || b == tab_by_name.end()) return std::tuple(1, 0, 0, key);
      return std::tuple(0, static_cast<int>(a->second), static_cast<int>(b->second), key);
    };
    std::vector<std::pair<decltype(rank(std::string())), std::string>> ranked;
    ranked.reserve(needs.sheets.size());
    for (std::string& s : needs.sheets) {
      auto r = rank(s);
      ranked.emplace_back(std::move(r), std::move(s));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < ranked.size(); ++i) needs.sheets[i] = std::move(ranked[i].second);
  }

  // References into other workbooks: a SUPBOOK per book after this
  // workbook's, listing the sheets the formulas name; an EXTERNSHEET entry
  // per sheet (or run of sheets), and one per book for the names of that
  // book, which get EXTERNNAME records. A book the workbook holds as a link
  // lists the link's sheets and names first, with their cached values and
  // definitions; a link no formula names is written all the same, so that
  // a save keeps it. What would overflow a record or a count is left out:
  // the formulas that need it keep their values only.
  void plan_external_references(const FormulaNeeds& needs) {
    ExternalReferencePlanner planner(ctx_, wb_);
    // The links first, in their order (those no formula names too, so that
    // a save keeps them), then the books only formulas name.
    for (const core::ExternalBook& link : wb_.external_books) {
      if (!link.path.empty()) (void)planner.book_of(link.path);
    }
    planner.plan_sheets(needs);
    planner.plan_book_names(needs);
  }

  // The NAME records: the workbook's names (sorted by name), the macros
  // controls run, the functions newer than the format, the built-in names
  // (by sheet and code), and the names formulas use that nothing defines;
  // then their definitions, which may refer to one another.
  Result<void, XlsError> plan_names();
  struct PlannedName {
    XlsName record;
    std::string key;  // ASCII lower-cased name
  };
  struct PlannedNames {
    std::vector<PlannedName> defined, builtins;
    std::size_t too_long = 0;
  };
  PlannedNames collect_names();
  Biff8NameRef& name_entry(const XlsName& rec);
  void enter_name(XlsName rec);
  void enter_macro_names();
  void enter_future_names();
  void enter_used_names();
  void mark_value_names();
  std::pair<std::size_t, const XlsName*> compile_name_definitions();

  XlsWriteContext& ctx_;
  const core::Workbook& wb_;
  std::vector<core::FontStyle> font_styles_;
  std::vector<std::uint16_t> style_fonts_;  // per style-table entry
  std::unordered_map<std::string, std::uint16_t> format_ids_;
  std::set<std::string> future_names_;
  std::map<std::string, std::string> used_names_;
};

constexpr std::uint8_t kFilterDatabase = 0x0D;

// The code of a built-in name written "_xlnm." + its name (any case).
std::optional<std::uint8_t> builtin_code(std::string_view name) {
  constexpr std::string_view kPrefix = "_xlnm.";
  if (name.size() <= kPrefix.size() || !ascii_equal_ignore_case(name.substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  return bridge::builtin_name_code(name.substr(kPrefix.size()));
}

std::optional<formula::Expr> parse_name_definition(std::string_view text) {
  auto expr = formula::parse_name_formula(text, kBiff8ParseOptions);
  if (!expr) return std::nullopt;
  return std::move(*expr);
}

// The code of the built-in name of a sheet's print titles.
constexpr std::uint8_t kBuiltinPrintTitles = 7;

// Print titles of rows and columns go columns first, as the format's own
// program writes them: a reader that meets the rows first takes the
// definition for a name of its own as well as the titles.
void put_title_columns_first(formula::Expr& expr) {
  auto* list = expr.get<formula::BinaryOpExpr>();
  if (!list || list->op != formula::BinaryOperator::Union || !list->left || !list->right) return;
  if (list->left->get<formula::RowRangeExpr>() && list->right->get<formula::ColumnRangeExpr>()) {
    std::swap(list->left, list->right);
  }
}

// NAME flags.
constexpr std::uint16_t kNameHidden = 0x0001;
constexpr std::uint16_t kNameBuiltin = 0x0020;
// A hidden function procedure: how a function of a later version is named.
constexpr std::uint16_t kNameFunction = 0x000F;
// A procedure of a macro module, as controls name the macro they run.
constexpr std::uint16_t kNameMacro = 0x000C;
// The bits of a macro's procedure: a function (else a command), of the
// VBA code (else of a macro sheet), a procedure.
constexpr std::uint16_t kNameFunctionBit = 0x0002, kNameVbBit = 0x0004, kNameProcedureBit = 0x0008;

// The NAME body around the definition: the fixed fields, then the name
// (its option byte and at most two bytes a unit; a built-in name's code).
// Like a cell's formula record, the whole body stays within one record's
// length.
constexpr std::size_t kNameHeaderBytes = 14;
std::size_t name_bytes(const XlsName& rec) { return rec.builtin ? 2 : 1 + 2 * utf16_length(rec.name); }

// The user is told which definitions are lost, as their text is.
void warn_unwritten_definitions(std::size_t unwritten, const XlsName* first_unwritten) {
  if (unwritten) {
    const XlsName& rec = *first_unwritten;
    const std::string shown =
        rec.builtin ? "_xlnm." + std::string(bridge::builtin_name_of_code(*rec.builtin).value_or("")) : rec.name;
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(unwritten) +
                    " defined names are written with an empty definition, which XLS formulas cannot express "
                    "(the names stay, defined as nothing); the first is " + shown + ", defined as =" + rec.refers_to);
  }
}

Result<void, XlsError> ContextBuilder::plan_names() {
  PlannedNames names = collect_names();
  for (PlannedName& p : names.defined) enter_name(std::move(p.record));
  enter_macro_names();
  enter_future_names();
  for (PlannedName& p : names.builtins) enter_name(std::move(p.record));
  enter_used_names();
  // Every name is numbered: the definitions may now refer to one another.
  mark_value_names();
  const auto [unwritten, first_unwritten] = compile_name_definitions();
  if (names.too_long) {
    TABVELL_LOG(LogLevel::kWarn, kXlsWriterLogTarget,
                std::to_string(names.too_long) +
                    " defined names longer than 255 characters are not written: an XLS name holds no more");
  }
  warn_unwritten_definitions(unwritten, first_unwritten);
  return {};
}

// The workbook's names and its built-in names, each list in its order; a
// built-in name once per sheet.
ContextBuilder::PlannedNames ContextBuilder::collect_names() {
  PlannedNames out;
  std::set<std::pair<std::uint16_t, std::uint8_t>> held;  // (itab, code) of built-ins
  auto itab_of = [&](const std::optional<std::size_t>& sheet) -> std::optional<std::uint16_t> {
    if (!sheet) return std::uint16_t{0};
    if (*sheet >= ctx_.tab_of.size()) return std::nullopt;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(ctx_.tab_of[*sheet] + 1u, 0xFFFF));
  };
  for (const bridge::PlannedName& p : ctx_.plan.names) {
    const core::NamedRange& n = *p.name;
    const auto itab = itab_of(n.sheet_index);
    if (!itab) continue;
    XlsName rec;
    rec.itab = *itab;
    rec.refers_to = n.refers_to;
    if (auto code = builtin_code(n.name)) {
      rec.builtin = code;
      rec.flags = static_cast<std::uint16_t>(kNameBuiltin | (n.hidden ? kNameHidden : 0));
      if (!held.insert({rec.itab, *code}).second) continue;
      out.builtins.push_back({std::move(rec), ascii_to_lower(n.name)});
      continue;
    }
    // Longer names do not fit the record's one-byte length.
    if (utf16_length(n.name) > 255) {
      ++out.too_long;
      continue;
    }
    rec.name = n.name;
    rec.flags = n.hidden ? kNameHidden : 0;
    if (n.is_procedure()) {
      rec.flags |= static_cast<std::uint16_t>(kNameProcedureBit | (n.function ? kNameFunctionBit : 0) |
                                              (n.vb_procedure ? kNameVbBit : 0));
      // A VBA procedure is defined by its code, not by tokens.
      if (n.vb_procedure) rec.refers_to.clear();
    }
    // A function's category, in six bits.
    rec.flags |= static_cast<std::uint16_t>(std::min<std::uint16_t>(n.function_group.value_or(0), 0x3F) << 6);
    out.defined.push_back({std::move(rec), ascii_to_lower(n.name)});
  }
  // The range of each autofilter travels as the sheet's built-in
  // _FilterDatabase name.
  for (std::size_t w : ctx_.sheets) {
    const core::Worksheet& sheet = wb_.worksheets()[w];
    if (!sheet.auto_filter()) continue;
    XlsName rec;
    rec.itab = static_cast<std::uint16_t>(std::min<std::uint32_t>(ctx_.tab_of[w] + 1u, 0xFFFF));
    rec.builtin = kFilterDatabase;
    rec.flags = kNameBuiltin | kNameHidden;
    rec.refers_to = bridge::format_print_area_ref(sheet.name, sheet.auto_filter()->range);
    if (!held.insert({rec.itab, kFilterDatabase}).second) continue;
    out.builtins.push_back({std::move(rec), "_xlnm._filterdatabase"});
  }
  std::stable_sort(out.defined.begin(), out.defined.end(), [](const PlannedName& a, const PlannedName& b) {
    return a.key != b.key ? a.key < b.key : a.record.itab < b.record.itab;
  });
  std::stable_sort(out.builtins.begin(), out.builtins.end(), [](const PlannedName& a, const PlannedName& b) {
    return a.record.itab != b.record.itab ? a.record.itab < b.record.itab : *a.record.builtin < *b.record.builtin;
  });
  return out;
}

// Each name under its scope: formulas find a sheet's own names before the
// workbook's.
Biff8NameRef& ContextBuilder::name_entry(const XlsName& rec) {
  const std::string key =
      biff8_name_key(rec.builtin ? "_xlnm." + std::string(bridge::builtin_name_of_code(*rec.builtin).value_or(""))
                                 : rec.name);
  if (rec.itab == 0) return ctx_.maps.names[key];
  return ctx_.maps.local_names[{static_cast<std::uint16_t>(rec.itab - 1), key}];
}

void ContextBuilder::enter_name(XlsName rec) {
  if (ctx_.names.size() >= 0xFFFF) return;
  ctx_.names.push_back(std::move(rec));
  name_entry(ctx_.names.back()) = Biff8NameRef{static_cast<std::uint16_t>(ctx_.names.size()), false};
}

// The macros controls run: procedures of this workbook.
void ContextBuilder::enter_macro_names() {
  for (const std::string& m : sorted_control_macro_names(ctx_)) {
    if (ctx_.names.size() >= 0xFFFF) break;
    // A procedure the workbook names already is run through that name.
    if (auto it = ctx_.maps.names.find(biff8_name_key(m)); it != ctx_.maps.names.end()) {
      ctx_.macro_names.emplace(ascii_to_lower(m), it->second.index);
      continue;
    }
    XlsName rec;
    rec.name = m;
    rec.flags = kNameMacro;
    rec.rgce = {0x1C, 0x17};
    ctx_.names.push_back(std::move(rec));
    ctx_.macro_names.emplace(ascii_to_lower(m), static_cast<std::uint16_t>(ctx_.names.size()));
  }
}

void ContextBuilder::enter_future_names() {
  for (const std::string& f : future_names_) {
    // A function of the workbook's own spelled as one of its names is
    // called through that name: two names of one spelling make other
    // programs refuse the file.
    if (ctx_.maps.names.count(biff8_name_key(f))) continue;
    XlsName rec;
    rec.name = f;
    rec.flags = kNameFunction;
    rec.rgce = {0x1C, 0x17};
    enter_name(std::move(rec));
  }
}

// A name formulas use that the workbook does not define (a LET parameter
// among them, as "_xlpm.x") gets a name record defining nothing, as
// spreadsheet programs write it, so that the formula keeps the name.
void ContextBuilder::enter_used_names() {
  for (const auto& [key, written] : used_names_) {
    const std::string name_key = biff8_name_key(key);
    if (ctx_.maps.names.count(name_key) || ctx_.names.size() >= 0xFFFF ||
        std::any_of(ctx_.maps.local_names.begin(), ctx_.maps.local_names.end(),
                    [&](const auto& entry) { return entry.first.second == name_key; })) {
      continue;
    }
    XlsName rec;
    rec.name = written;
    ctx_.names.push_back(std::move(rec));
    ctx_.maps.names[name_key] = Biff8NameRef{static_cast<std::uint16_t>(ctx_.names.size()), true};
  }
}

// A name whose definition is no reference is written in the value class
// where formulas want a value; so is one defining nothing (read from a file
// as enter_used_names writes it), or a second save would write its uses
// otherwise than the first.
void ContextBuilder::mark_value_names() {
  for (std::size_t i = 0; i < ctx_.names.size(); ++i) {
    const XlsName& rec = ctx_.names[i];
    if (rec.builtin) continue;
    bool value = true;
    if (!rec.refers_to.empty()) {
      auto expr = parse_name_definition(rec.refers_to);
      if (!expr) continue;
      value = !formula::is_reference_root(*expr);
    }
    Biff8NameRef& entry = name_entry(rec);
    if (entry.index == i + 1) entry.value = value;
  }
}

// A definition the format cannot express is saved empty (the name itself
// is kept): the count of those, and the first.
std::pair<std::size_t, const XlsName*> ContextBuilder::compile_name_definitions() {
  std::size_t unwritten = 0;
  const XlsName* first_unwritten = nullptr;
  auto lose_definition = [&](const XlsName& rec) {
    if (unwritten++ == 0) first_unwritten = &rec;
  };
  for (std::size_t i = 0; i < ctx_.names.size(); ++i) {
    XlsName& rec = ctx_.names[i];
    if (rec.refers_to.empty()) continue;
    auto expr = parse_name_definition(rec.refers_to);
    if (!expr) {
      lose_definition(rec);
      continue;
    }
    if (rec.builtin == kBuiltinPrintTitles) put_title_columns_first(*expr);
    const bool reference = formula::is_reference_root(*expr);
    Bytes rgce, rgcb;
    Biff8FormulaPlace place;
    place.name_definition = true;
    place.name_index = static_cast<std::uint16_t>(i + 1);
    // A list of areas goes inside a memory-function token, as programs
    // expect of print titles and other unions; built-in names hold
    // absolute areas.
    place.own_name = true;
    place.builtin_name = rec.builtin.has_value();
    // Its structured references name their tables: no cell to find one by.
    place.workbook = ctx_.workbook;
    place.worksheet = static_cast<std::size_t>(-1);
    if (rec.itab != 0) place.sheet = static_cast<std::uint16_t>(rec.itab - 1);
    if (!compile_biff8_expr(*expr, rgce, rgcb, ctx_.maps,
                            reference ? formula::OperandClass::Reference : formula::OperandClass::Value, false,
                            std::nullopt, place) ||
        rgce.size() > 0xFFFF || kNameHeaderBytes + name_bytes(rec) + rgce.size() + rgcb.size() > 0xFFFF) {
      lose_definition(rec);
      continue;
    }
    rec.rgce = std::move(rgce);
    rec.rgcb = std::move(rgcb);
  }
  return {unwritten, first_unwritten};
}

}  // namespace

Result<void, XlsError> build_write_context(XlsWriteContext& ctx) { return ContextBuilder(ctx).build(); }

}  // namespace tabvell::xls
