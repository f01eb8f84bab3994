#include "xlsb/reader/workbook_part.h"

#include <algorithm>

#include "bridge/builtin_names.h"
#include "formula/syntax/biff_encode.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb/records/kept_settings.h"

namespace tabvell::xlsb {
namespace {

namespace rt {
constexpr std::uint16_t kName = 39, kEndBook = 132, kEndBundleShs = 144, kWbProp = 153, kBundleSh = 156;
constexpr std::uint16_t kBookView = 158, kSupBookSrc = 355, kSupSelf = 357, kSupSame = 358;
constexpr std::uint16_t kSupBookBegin = 360, kPlaceholderName = 361;
constexpr std::uint16_t kExternSheet = 362, kExternalBookName = 366, kBookProtection = 534;
constexpr std::uint16_t kSupBookEnd = 588, kSupAddin = 667;
}  // namespace rt

struct ParsedName {
  std::string name;
  Bytes tokens;
  Bytes trailing;
  std::optional<std::string> comment;
  std::uint32_t itab = 0xFFFFFFFFu;
  bool builtin = false;
  bool hidden = false;
  bool function = false;      // a function (else a command) of a macro
  bool vb_procedure = false;  // of the workbook's VBA code
  bool procedure = false;     // a macro's (VBA or macro sheet)
  std::uint16_t function_group = 0;  // a function's category, 0 none
};

// The sheet position a name is local to; none for the workbook's names.
std::optional<std::uint16_t> local_sheet(const ParsedName& n) {
  if (n.itab > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(n.itab);
}

std::optional<ParsedName> parse_name_record(ByteView p) {
  if (p.size() < 13) return std::nullopt;
  ParsedName out;
  out.hidden = (p[0] & 0x01) != 0;
  out.builtin = (p[0] & 0x20) != 0;
  out.function = (p[0] & 0x02) != 0;
  out.vb_procedure = (p[0] & 0x04) != 0;
  out.procedure = (p[0] & 0x08) != 0;
  out.function_group = static_cast<std::uint16_t>((le32(p.data()) >> 6) & 0x1FF);
  out.itab = le32(p.data() + 5);
  auto name = read_wide_string(p, 9);
  if (!name) return std::nullopt;
  out.name = std::move(name->first);
  const std::size_t n = p.size();
  std::size_t at = 9 + name->second;
  if (at > n || n - at < 4) return out;
  const std::uint32_t cce = le32(p.data() + at);
  at += 4;
  if (cce <= n - at) {
    out.tokens.assign(p.begin() + at, p.begin() + at + cce);
    at += cce;
  }
  if (n - at < 4) return out;
  const std::uint32_t cb = le32(p.data() + at);
  at += 4;
  if (cb > 0 && cb <= n - at) {
    out.trailing.assign(p.begin() + at, p.begin() + at + cb);
    at += cb;
  }
  if (n - at >= 4 && le32(p.data() + at) != 0xFFFFFFFFu) {
    auto comment = read_wide_string(p, at);
    if (comment && !comment->first.empty()) out.comment = std::move(comment->first);
  }
  return out;
}

using formula::SupportingBook;

// What the records of the part give before the linked books are read.
struct WorkbookRecords {
  XlsbWorkbookInfo info;
  std::vector<SupportingBook> links;
  std::vector<formula::ExternSheet> extern_sheets;
  std::vector<formula::ExternName> placeholders;
  std::vector<ParsedName> names;
  // The link parts, by the place of their link and their relationship id.
  std::vector<std::pair<std::size_t, std::string>> link_parts;
};

// Takes the records of the part one by one into WorkbookRecords.
class WorkbookRecordReader {
 public:
  // Fails only for a sheet entry whose name cannot be read.
  XlsbResult<void> read(std::uint16_t type, ByteView p) {
    XlsbWorkbookInfo& info = out_.info;
    switch (type) {
      case rt::kWbProp:
        if (!p.empty()) info.date_1904 = (p[0] & 0x01) != 0;
        if (auto name = read_wide_string(p, 8); name && !name->first.empty()) {
          info.properties.clear();
          state_text(info.properties, "codeName", name->first);
        }
        break;
      case rt::kBundleSh: return sheet_entry(p);
      case rt::kBookView:
        if (p.size() >= 28) info.active_tab = le32(p.data() + 24);
        if (p.size() >= 29 && !book_view_read_) book_view(p);
        break;
      case rt::kBookProtection: protection(p); break;
      case rt::kName:
        if (auto parsed = parse_name_record(p)) out_.names.push_back(std::move(*parsed));
        break;
      case rt::kExternSheet: extern_sheets(p); break;
      default: link_record(type, p); break;
    }
    return {};
  }

  WorkbookRecords take() && { return std::move(out_); }

 private:
  void book_view(ByteView p) {
    book_view_read_ = true;
    out_.info.has_book_view = true;
    std::vector<ooxml::KeptAttribute>& view = out_.info.book_view;
    const std::uint8_t* d = p.data();
    const char* names[] = {"xWindow", "yWindow", "windowWidth", "windowHeight", "tabRatio"};
    for (std::size_t i = 0; i < 5; ++i) {
      const std::int32_t v = static_cast<std::int32_t>(le32(d + 4 * i));
      // Sizes and the tab ratio are never negative.
      if (i >= 2 && v < 0) continue;
      view.push_back(ooxml::KeptAttribute{names[i], std::to_string(v)});
    }
    if (const std::uint32_t first = le32(d + 20); first != 0) {
      view.push_back(ooxml::KeptAttribute{"firstSheet", std::to_string(first)});
    }
    const std::uint8_t flags = d[28];
    if (flags & 0x03) view.push_back(ooxml::KeptAttribute{"visibility", (flags & 0x02) ? "veryHidden" : "hidden"});
    state_flag(view, "minimized", (flags & 0x04) != 0, false);
    state_flag(view, "showHorizontalScroll", (flags & 0x08) != 0, true);
    state_flag(view, "showVerticalScroll", (flags & 0x10) != 0, true);
    state_flag(view, "showSheetTabs", (flags & 0x20) != 0, true);
    state_flag(view, "autoFilterDateGrouping", (flags & 0x40) != 0, true);
  }

  bool book_view_read_ = false;
  XlsbResult<void> sheet_entry(ByteView p) {
    if (p.size() < 12) return {};
    const std::uint64_t id_bytes = 2 * std::uint64_t{le32(p.data() + 8)};
    if (12 + id_bytes > p.size()) return {};
    bool repaired = false;
    std::string id = utf16le_text(p.data() + 12, static_cast<std::size_t>(id_bytes / 2), repaired);
    TABVELL_TRY(name, read_wide_string(p, 12 + static_cast<std::size_t>(id_bytes)));
    out_.info.sheets.push_back({std::move(name.first), std::move(id), le32(p.data())});
    return {};
  }

  void protection(ByteView p) {
    if (p.size() < 6) return;
    const std::uint16_t hash = le16(p.data());
    const bool structure = (p[4] & 0x01) != 0, windows = (p[4] & 0x02) != 0;
    if (hash == 0 && !structure && !windows) return;
    core::WorkbookProtection protection;
    if (hash != 0) protection.password_hash = hash;
    protection.structure = structure;
    protection.windows = windows;
    out_.info.protection = protection;
  }

  void extern_sheets(ByteView p) {
    if (p.size() < 4) return;
    const std::size_t count = std::min<std::size_t>(le32(p.data()), (p.size() - 4) / 12);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = p.data() + 4 + 12 * i;
      out_.extern_sheets.push_back({static_cast<std::uint16_t>(le32(e)), static_cast<std::uint16_t>(le32(e + 4)),
                                    static_cast<std::uint16_t>(le32(e + 8))});
    }
  }

  // The supporting links, in order, and the placeholder names of each; a
  // link written as a block counts at the block's end.
  void link_record(std::uint16_t type, ByteView p) {
    switch (type) {
      case rt::kSupBookSrc: {
        // Another book, whose part the relationship leads to.
        SupportingBook link;
        link.kind = SupportingBook::Kind::External;
        std::size_t at = 0;
        std::string id = read_nullable_wide_string(p, at).value_or(std::string());
        append_link(std::move(link));
        out_.link_parts.emplace_back(out_.links.size() - 1, std::move(id));
        break;
      }
      case rt::kSupSelf:
      case rt::kSupSame:
      case rt::kSupAddin: {
        // A link to this workbook written as one to another book stands
        // for this workbook all the same.
        SupportingBook link;
        link.kind = type == rt::kSupAddin ? SupportingBook::Kind::AddIn : SupportingBook::Kind::Internal;
        if (in_block_) pending_ = std::move(link);
        else append_link(std::move(link));
        break;
      }
      case rt::kSupBookBegin:
        in_block_ = true;
        pending_.reset();
        break;
      case rt::kExternalBookName:
        if (in_block_ && p.size() >= 4) {
          SupportingBook link;
          link.kind = SupportingBook::Kind::External;
          if (auto path = read_wide_string(p, 0)) link.path = std::move(path->first);
          pending_ = std::move(link);
        }
        break;
      case rt::kSupBookEnd:
        in_block_ = false;
        if (pending_) {
          append_link(std::move(*pending_));
          pending_.reset();
        }
        break;
      case rt::kPlaceholderName: placeholder_name(p); break;
      default: break;
    }
  }

  void placeholder_name(ByteView p) {
    std::optional<std::size_t> link =
        in_block_ && pending_ ? std::optional<std::size_t>(out_.links.size()) : last_link_;
    if (!link) return;
    auto name = read_wide_string(p, 0);
    if (!name || name->first.empty()) return;
    out_.placeholders.push_back({std::move(name->first), static_cast<std::uint16_t>(*link)});
  }

  void append_link(SupportingBook link) {
    out_.links.push_back(std::move(link));
    last_link_ = out_.links.size() - 1;
  }

  WorkbookRecords out_;
  bool in_block_ = false;
  std::optional<SupportingBook> pending_;
  std::optional<std::size_t> last_link_;
};

// The linked books: formulas name each by its number among them, as XLSX
// files write them ("[1]Data!A1"); their sheets and names are those of
// their parts.
std::vector<XlsbExternalLink> load_linked_books(WorkbookRecords& records, const ExternalLinkLoader& load) {
  std::vector<XlsbExternalLink> linked;
  for (std::size_t k = 0; k < records.link_parts.size(); ++k) {
    const auto& [index, id] = records.link_parts[k];
    std::optional<XlsbExternalLink> link = load ? load(id) : std::nullopt;
    linked.push_back(link ? std::move(*link) : XlsbExternalLink{});
    SupportingBook& book = records.links[index];
    book.path = std::to_string(k + 1);
    book.sheet_names = linked.back().sheets;
    const auto link_number = static_cast<std::uint16_t>(std::min<std::size_t>(index, 0xFFFF));
    for (const XlsbExternalName& n : linked.back().names) records.placeholders.push_back({n.name, link_number});
    // A DDE link's items are its names.
    for (const core::DdeItem& item : linked.back().dde_items) {
      records.placeholders.push_back({item.name, link_number});
    }
  }
  return linked;
}

// The context every formula of the package is rendered with.
void fill_render_context(WorkbookRecords& records, std::vector<formula::RenderTable> tables) {
  formula::FormulaRenderContext& ctx = records.info.formula_context;
  ctx.whole_lines = true;
  ctx.keep_function_prefixes = true;
  for (const XlsbSheetEntry& s : records.info.sheets) ctx.sheet_names.push_back(s.name);
  if (records.links.empty()) records.links.push_back(SupportingBook{});
  ctx.supporting_books = std::move(records.links);
  ctx.extern_sheets = std::move(records.extern_sheets);
  ctx.extern_names = std::move(records.placeholders);
  // External names are numbered from 1 among those of their link.
  ctx.extern_name_base = 1;
  ctx.tables = std::move(tables);
  for (const ParsedName& n : records.names) {
    // Built-in names are rendered as formulas name them.
    ctx.defined_names.push_back(n.builtin ? builtin_name_text(n.name) : n.name);
    ctx.defined_name_sheets.push_back(local_sheet(n));
  }
}

// The linked books of the model, each link's names with their definitions
// as text.
void add_external_books(XlsbWorkbookInfo& info, std::vector<XlsbExternalLink>& linked,
                        const std::vector<std::pair<std::size_t, std::string>>& link_parts) {
  const formula::FormulaRenderContext& ctx = info.formula_context;
  for (std::size_t k = 0; k < linked.size(); ++k) {
    XlsbExternalLink& link = linked[k];
    core::ExternalBook& book = info.external_books.emplace_back();
    if (link.kind == XlsbExternalLink::Kind::Dde) {
      book = core::dde_link(std::move(link.dde_service), std::move(link.dde_topic));
      book.dde_items = std::move(link.dde_items);
      continue;
    }
    book.path = std::move(link.path);
    book.sheets = link.sheets;
    if (link.cached_sheets.size() > link.sheets.size()) link.cached_sheets.resize(link.sheets.size());
    book.cached_sheets = std::move(link.cached_sheets);
    // A name's definition names the book's sheets as the book itself
    // would: rendered with the book in this workbook's place.
    formula::FormulaRenderContext own;
    own.sheet_names = link.sheets;
    own.extern_sheets = ctx.extern_sheets;
    own.supporting_books = ctx.supporting_books;
    own.supporting_books[link_parts[k].first] = SupportingBook{};
    own.whole_lines = true;
    own.keep_function_prefixes = true;
    for (const XlsbExternalName& n : link.names) {
      // A name of one of the book's sheets is that sheet's; formulas of
      // this workbook reach the book's own names only.
      if (n.sheet) continue;
      book.names.push_back(n.name);
      book.name_refers_to.push_back(biff12_formula_text(n.tokens, n.trailing, own));
    }
  }
}

// The defined names of the model, their formulas rendered as text.
void add_defined_names(XlsbWorkbookInfo& info, std::vector<ParsedName>& names) {
  formula::FormulaRenderContext& ctx = info.formula_context;
  for (ParsedName& n : names) {
    // The name a function is called through (a newer function's, or one the
    // workbook calls by name, defined as an error), or a LET parameter's, is
    // no name of the user's: formulas render it as the call or the
    // parameter, and a save writes it again for the formulas that use it. A
    // procedure of the workbook's macros, defined by their code (by no
    // tokens, or by an error in a name the user sees), is.
    if (formula::is_stand_in_name(n.function, n.vb_procedure || n.procedure, n.hidden, n.function_group, n.name,
                                  n.tokens)) {
      continue;
    }
    // A name defined as nothing is still a name of the workbook (a
    // definition the user left empty, or one a save could not express).
    std::string text;
    if (!n.tokens.empty()) {
      // The array constants of a name follow its tokens, as in cell formulas.
      const std::vector<formula::Ptg> tokens = decode_biff12_rgce(n.tokens, n.trailing);
      if (tokens.empty()) continue;
      // A name's formula names the names of its own sheet as that sheet does.
      ctx.formula_sheet = local_sheet(n);
      text = formula::render_formula_tokens(tokens, ctx);
      ctx.formula_sheet.reset();
      if (text.empty()) continue;
    }
    core::NamedRange range;
    range.name = n.builtin ? builtin_name_text(n.name) : std::move(n.name);
    range.refers_to = std::move(text);
    if (n.itab != 0xFFFFFFFFu) range.sheet_index = n.itab;
    range.comment = std::move(n.comment);
    range.hidden = n.hidden;
    range.function = n.function;
    range.vb_procedure = n.vb_procedure;
    range.xlm = n.procedure && !n.vb_procedure;
    if (n.function_group != 0) range.function_group = n.function_group;
    // A VBA procedure is defined by its code: whatever tokens stand for it
    // define nothing.
    if (range.vb_procedure) range.refers_to.clear();
    info.names.push_back(std::move(range));
  }
}

}  // namespace

std::string builtin_name_text(std::string_view stored) {
  if (stored.size() == 1) {
    if (auto name = bridge::builtin_name_of_code(static_cast<unsigned char>(stored[0]))) {
      return "_xlnm." + std::string(*name);
    }
  }
  if (stored.starts_with("_xlnm.")) return std::string(stored);
  return "_xlnm." + std::string(stored);
}

XlsbResult<XlsbWorkbookInfo> read_xlsb_workbook(RecordReader& part, const ExternalLinkLoader& load,
                                                std::vector<formula::RenderTable> tables) {
  WorkbookRecordReader reader;
  bool sheets_complete = false;
  while (true) {
    auto r = part.next();
    if (!r) {
      if (sheets_complete) break;
      return Err(std::move(r).error());
    }
    if (r->type == rt::kEndBook) break;
    if (r->type == rt::kEndBundleShs) sheets_complete = true;
    TABVELL_TRY_VOID(reader.read(r->type, part.payload()));
  }
  WorkbookRecords records = std::move(reader).take();
  std::vector<XlsbExternalLink> linked = load_linked_books(records, load);
  fill_render_context(records, std::move(tables));
  add_external_books(records.info, linked, records.link_parts);
  add_defined_names(records.info, records.names);
  return std::move(records.info);
}

}  // namespace tabvell::xlsb
