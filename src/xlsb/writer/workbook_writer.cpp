#include "xlsb/writer/workbook_writer.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

#include "base/log.h"
#include "base/unicode.h"
#include "bridge/formula_texts.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/named_range.h"
#include "core/page_setup.h"
#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/biff_encode.h"
#include "formula/syntax/external_books.h"
#include "formula/syntax/render.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/token.h"
#include "ooxml/remembered.h"
#include "xlsb/records/kept_settings.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"

namespace tabvell::xlsb {
namespace {

using formula::Expr;

void warn(const std::string& message) { log(LogLevel::kWarn, kWorkbookWriterLogTarget, message); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// What a formula calls: functions the catalogue has no number for (by the
// names their calls go through), and
// functions of add-ins (upper-cased name -> the first spelling met); the
// runs of sheets its 3-D references name (first, last); the sheets of other
// books it names (book as written, first sheet, last sheet or empty) and
// their names (book, name).
struct Calls {
  std::set<std::string> by_name;
  // Names formulas use, as written, without regard to ASCII case; those a
  // LET or LAMBDA binds carry "_xlpm.".
  std::map<std::string, std::string> used_names;
  std::map<std::string, std::string> external;
  std::set<std::pair<std::string, std::string>> runs;
  std::set<std::tuple<std::string, std::string, std::string>> book_sheets;
  std::set<std::pair<std::string, std::string>> book_names;
};

// "Data" or "Data:Other" of a book.
void add_book_sheets(Calls& calls, std::string_view book, std::string_view sheets) {
  const std::size_t colon = sheets.find(':');
  calls.book_sheets.emplace(std::string(book), std::string(sheets.substr(0, colon)),
                            colon == std::string_view::npos ? std::string() : std::string(sheets.substr(colon + 1)));
}

// The sheet a reference node names, if any.
const std::optional<std::string>* reference_sheet(const Expr& e) {
  if (const auto* c = e.get<formula::CellRefExpr>()) return &c->sheet;
  if (const auto* r = e.get<formula::RangeRefExpr>()) return &r->sheet;
  if (const auto* r = e.get<formula::ColumnRangeExpr>()) return &r->sheet;
  if (const auto* r = e.get<formula::RowRangeExpr>()) return &r->sheet;
  return nullptr;
}

// `own_sheets`: the formula is a definition of a name of another book,
// whose sheets it names without the book (listed under the book "").
void collect_calls(const Expr& root, Calls& calls, bool own_sheets = false) {
  std::vector<const Expr*> stack{&root};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    if (const auto* b = e->get<formula::BinaryOpExpr>()) {
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
    } else if (const auto* u = e->get<formula::UnaryOpExpr>()) {
      stack.push_back(u->operand.get());
    } else if (const auto* f = e->get<formula::FunctionCallExpr>()) {
      if (!formula::function_number_by_name(formula::strip_function_prefixes(f->name))) {
        calls.by_name.insert(formula::called_function_name(*f));
      }
      for (auto it = f->args.rbegin(); it != f->args.rend(); ++it) stack.push_back(&*it);
    } else if (const auto* x = e->get<formula::ExternalCallExpr>()) {
      calls.external.try_emplace(upper(x->name), x->name);
      for (auto it = x->args.rbegin(); it != x->args.rend(); ++it) stack.push_back(&*it);
    } else if (const auto* a = e->get<formula::ArrayLiteralExpr>()) {
      for (const auto& row : a->rows) {
        for (const Expr& el : row) stack.push_back(&el);
      }
    } else if (const auto* r = e->get<formula::SheetSpanRefExpr>()) {
      if (const auto part = formula::split_book_prefix(r->first_sheet)) {
        calls.book_sheets.emplace(std::string(part->path), std::string(part->rest), r->last_sheet);
      } else if (own_sheets) {
        calls.book_sheets.emplace(std::string(), r->first_sheet, r->last_sheet);
      } else {
        calls.runs.emplace(r->first_sheet, r->last_sheet);
      }
    } else if (const auto* x = e->get<formula::ExternalRefExpr>()) {
      if (x->sheet) add_book_sheets(calls, x->book, *x->sheet);
    } else if (const auto* n = e->get<formula::NameExpr>()) {
      if (const auto part = formula::split_book_prefix(n->name); part && part->rest.size() > 1 && part->rest[0] == '!') {
        calls.book_names.emplace(std::string(part->path), std::string(part->rest.substr(1)));
      }
    } else if (const std::optional<std::string>* sheet = reference_sheet(*e); sheet && *sheet) {
      if (const auto part = formula::split_book_prefix(**sheet)) {
        add_book_sheets(calls, part->path, part->rest);
      } else if (own_sheets) {
        add_book_sheets(calls, {}, **sheet);
      }
    }
  }
}

// A text as a formula: a leading "=" put in front when it has none; an
// array formula's braces dropped. `definition`: a name's definition, which
// may be areas joined without parentheses, as it is compiled.
std::optional<Expr> parse(std::string_view text, bool definition = false) {
  if (text.starts_with("{=") && text.ends_with("}")) text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  std::string with_eq;
  if (text.front() != '=') {
    with_eq = "=";
    with_eq += text;
    text = with_eq;
  }
  auto parsed = definition ? formula::parse_name_formula(text, formula::kWorkbookParseOptions)
                           : formula::parse_formula(text, formula::kWorkbookParseOptions);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// `names`: the text is a cell's formula or a name's definition, whose
// plain names the save must hold (a validation's list may be no formula);
// `definition`: a name's definition.
void scan(std::string_view text, Calls& calls, bool names = false, bool definition = false) {
  // Only a call has parentheses, and only a call of a function without a
  // number is listed; only a run of sheets has a ":" before a "!"; only
  // another book's sheets and names are written after "["; a name is a
  // word that is no cell reference. Most formulas call numbered functions
  // alone, and a look at their words spares them the parse.
  const std::size_t colon = text.find(':');
  const bool run = colon != std::string_view::npos && text.find('!', colon) != std::string_view::npos;
  if (!run && text.find('[') == std::string_view::npos) {
    const bool calls = text.find('(') != std::string_view::npos;
    if (!calls && !(names && formula::may_hold_a_name(text))) return;
    if (calls && !formula::may_call_listed_function(text, names, 0xFFFF, false)) return;
  }
  if (auto e = parse(text, definition)) {
    collect_calls(*e, calls);
    if (names) formula::collect_used_names(*e, calls.used_names);
  }
}

void scan_workbook(const core::Workbook& workbook, Calls& calls) {
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    bridge::for_each_cell_formula_text(sheet, [&](std::string_view text) { scan(text, calls, true); });
    for (const core::ConditionalFormatRule& rule : sheet.conditional_formats()) {
      if (const auto* c = std::get_if<core::CfCellIs>(&rule.rule)) {
        scan(c->formula1, calls);
        if (c->formula2) scan(*c->formula2, calls);
      } else if (const auto* x = std::get_if<core::CfExpression>(&rule.rule)) {
        scan(x->formula, calls);
      }
    }
    for (const core::DataValidation& v : sheet.data_validations()) {
      for (const std::string* t : {&v.value1, &v.formula}) scan(*t, calls);
      if (v.value2) scan(*v.value2, calls);
    }
  }
  workbook.named_ranges().for_each([&](const core::NamedRange& n) { scan(n.refers_to, calls, true, true); });
}

constexpr std::string_view kBuiltinPrefix = "_xlnm.";

// The place of a text among others, without regard to ASCII case; the
// text is appended when none matches.
std::size_t place_of(std::vector<std::string>& list, std::string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (ascii_equal_ignore_case(list[i], text)) return i;
  }
  list.emplace_back(text);
  return list.size() - 1;
}

// The linked books, their extern-sheet entries and the definitions of
// their names. The workbook's links keep their numbers; a book formulas
// name by a path none of them has is numbered after them. A sheet or name
// formulas use that a link does not list is added to it, so that the
// formula keeps its reference.
void plan_external_books(const core::Workbook& workbook, const Calls& calls, XlsbFormulaPlan& out) {
  Biff12CompileContext& ctx = out.context;
  auto& books = out.external_books;
  books = workbook.external_books;
  // A DDE link's names are its items.
  for (core::ExternalBook& b : books) {
    if (b.kind != core::ExternalLinkKind::Dde) continue;
    b.names.clear();
    for (const core::DdeItem& item : b.dde_items) b.names.push_back(item.name);
  }
  // A book text finds a book as a recalculation does (its number, its
  // path); a path none has adds one ("SERVICE|TOPIC" a DDE link).
  auto book_of = [&](std::string_view text) -> std::optional<std::size_t> {
    if (const core::ExternalBook* found = core::find_external_book(books, text)) {
      return static_cast<std::size_t>(found - books.data());
    }
    if (!formula::is_book_path(text) || books.size() >= 0xFFF0) return std::nullopt;
    if (const std::size_t bar = text.find('|'); bar != std::string_view::npos) {
      books.push_back(core::dde_link(std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))));
    } else {
      books.emplace_back().path = std::string(text);
    }
    return books.size() - 1;
  };
  const std::size_t base = ctx.xti_base + ctx.sheet_names.size() + ctx.sheet_runs.size();
  auto entry = [&](std::size_t k, std::int32_t first, std::int32_t last) -> bool {
    for (const XlsbFormulaPlan::ExternalEntry& e : out.external_entries) {
      if (e.book == k && e.first == first && e.last == last) return true;
    }
    if (base + out.external_entries.size() >= 0xFFFF) return false;
    out.external_entries.push_back({k, first, last});
    return true;
  };
  auto sheets_entry = [&](std::size_t k, std::string_view first, std::string_view last) {
    const std::size_t a = place_of(books[k].sheets, first);
    const std::size_t b = last.empty() ? a : place_of(books[k].sheets, last);
    entry(k, static_cast<std::int32_t>(std::min(a, b)), static_cast<std::int32_t>(std::max(a, b)));
  };
  for (const auto& [book, first, last] : calls.book_sheets) {
    if (first.empty()) continue;
    if (const auto k = book_of(book)) sheets_entry(*k, first, last);
  }
  // In the books' order, not that of the texts formulas name them by (a
  // number or a path, spelled as the file read had them): a save read back
  // then lists them alike.
  std::stable_sort(out.external_entries.begin(), out.external_entries.end(),
                   [](const XlsbFormulaPlan::ExternalEntry& a, const XlsbFormulaPlan::ExternalEntry& b) {
                     return std::tie(a.book, a.first, a.last) < std::tie(b.book, b.first, b.last);
                   });
  for (const auto& [book, name] : calls.book_names) {
    const auto k = book_of(book);
    if (!k) continue;
    core::ExternalBook& b = books[*k];
    if (b.kind == core::ExternalLinkKind::Dde) {
      // An item formulas read that the file cached nothing for.
      const std::string item = formula::unquote_sheet_text(name);
      if (!core::find_dde_item(b, item)) b.dde_items.push_back(core::DdeItem{item});
      place_of(b.names, item);
      continue;
    }
    b.name_refers_to.resize(b.names.size());
    place_of(b.names, name);
    b.name_refers_to.resize(b.names.size());  // a name added has no definition
  }
  // The names' definitions name the book's sheets; every book with names
  // has an entry of its own that the names go through.
  std::vector<std::vector<std::optional<Expr>>> definitions(books.size());
  for (std::size_t k = 0; k < books.size(); ++k) {
    core::ExternalBook& b = books[k];
    if (b.names.empty()) continue;
    entry(k, -2, -2);
    for (std::size_t i = 0; i < b.names.size(); ++i) {
      std::optional<Expr> e = i < b.name_refers_to.size() && !b.name_refers_to[i].empty()
                                  ? parse(b.name_refers_to[i], true)
                                  : std::nullopt;
      if (e) {
        Calls used;
        collect_calls(*e, used, true);
        for (const auto& [book, first, last] : used.book_sheets) {
          if (book.empty() && !first.empty()) sheets_entry(k, first, last);
        }
      }
      definitions[k].push_back(std::move(e));
    }
  }
  for (const core::ExternalBook& b : books) {
    core::ExternalBook& t = ctx.external_books.emplace_back();
    t.path = b.path;
    t.sheets = b.sheets;
    t.names = b.names;
  }
  ctx.external_entries.resize(books.size());
  for (std::size_t j = 0; j < out.external_entries.size(); ++j) {
    const XlsbFormulaPlan::ExternalEntry& e = out.external_entries[j];
    const auto xti = static_cast<std::uint16_t>(base + j);
    if (e.first < 0) {
      ctx.external_entries[e.book].names = xti;
    } else {
      ctx.external_entries[e.book].sheets.emplace(
          std::pair{static_cast<std::size_t>(e.first), static_cast<std::size_t>(e.last)}, xti);
    }
  }
  out.external_definitions.resize(books.size());
  for (std::size_t k = 0; k < books.size(); ++k) {
    ctx.own_book = k;
    for (std::size_t i = 0; i < definitions[k].size(); ++i) {
      XlsbNameDefinition& d = out.external_definitions[k].emplace_back();
      if (!definitions[k][i]) continue;
      auto compiled = compile_biff12_formula(books[k].name_refers_to[i], ctx, CompileMode::kName);
      if (!compiled) continue;
      d.tokens = std::move(compiled->tokens);
      d.trailing = std::move(compiled->trailing);
    }
  }
  ctx.own_book.reset();
}

}  // namespace

// The names formulas use that no defined name (of any scope) has, with the
// indexes of their name records after those of the defined names.
void plan_undefined_names(const Calls& calls, XlsbFormulaPlan& out) {
  Biff12CompileContext& ctx = out.context;
  ctx.undefined_names.clear();
  out.undefined_names.clear();
  auto index = static_cast<std::uint32_t>(1 + ctx.function_names.size() + ctx.defined_names.size());
  for (const auto& [key, written] : calls.used_names) {
    // Older clang cannot capture a structured binding: the lambda takes a
    // plain view of it.
    const std::string_view name = key;
    const bool defined = std::any_of(ctx.defined_names.begin(), ctx.defined_names.end(),
                                     [&](const auto& d) { return ascii_equal_ignore_case(d.name, name); });
    if (defined) continue;
    ctx.undefined_names.emplace(key, index++);
    out.undefined_names.push_back(written);
  }
}

XlsbFormulaPlan plan_xlsb_formulas(const core::Workbook& workbook, const bridge::SavePlan& plan) {
  XlsbFormulaPlan out;
  Biff12CompileContext& ctx = out.context;
  ctx.workbook = &workbook;
  ctx.position_of_worksheet = plan.worksheet_positions;
  for (const core::SheetSlot& slot : plan.order) {
    if (slot.slot_type == core::SheetKind::Worksheet) {
      ctx.sheet_names.push_back(workbook.worksheets()[slot.index].name);
      ctx.worksheet_at.emplace_back(slot.index);
    } else {
      ctx.sheet_names.push_back(workbook.chartsheets()[slot.index].name);
      ctx.worksheet_at.emplace_back();
    }
  }

  Calls calls;
  scan_workbook(workbook, calls);
  std::uint32_t index = 1;
  // A function of the workbook's own that shares its name with a defined
  // name is written in the newer-function form: two name records of one
  // spelling make other programs refuse the file.
  auto defined = [&](std::string_view name) {
    return std::any_of(plan.names.begin(), plan.names.end(),
                       [&](const bridge::PlannedName& p) { return ascii_equal_ignore_case(p.name->name, name); });
  };
  // A function procedure of the workbook's is called through its own name.
  auto procedure = [&](std::string_view name) {
    return std::any_of(plan.names.begin(), plan.names.end(), [&](const bridge::PlannedName& p) {
      return p.name->function && !p.position && ascii_equal_ignore_case(p.name->name, name);
    });
  };
  for (const std::string& name : calls.by_name) {
    if (!formula::is_future_function_name(name) && procedure(name)) continue;
    ctx.function_names.emplace(name, index++);
    out.function_names.push_back(!formula::is_future_function_name(name) && defined(name) ? "_xlfn." + name : name);
  }
  index = 1;
  for (const auto& [key, spelling] : calls.external) {
    ctx.external_functions.emplace(key, index++);
    out.external_functions.push_back(spelling);
  }
  ctx.xti_base = ctx.has_external_functions() ? 1 : 0;
  // A run of sheets gets an extern-sheet entry of its own, after the
  // sheets' entries.
  auto position = [&](const std::string& sheet) -> std::optional<std::size_t> {
    for (std::size_t p = 0; p < ctx.sheet_names.size(); ++p) {
      if (ascii_equal_ignore_case(ctx.sheet_names[p], sheet)) return p;
    }
    return std::nullopt;
  };
  for (const auto& [first, last] : calls.runs) {
    const auto a = position(first), b = position(last);
    if (!a || !b || ctx.xti_base + ctx.sheet_names.size() + ctx.sheet_runs.size() >= 0xFFFF) continue;
    const std::pair<std::size_t, std::size_t> run{std::min(*a, *b), std::max(*a, *b)};
    if (std::find(ctx.sheet_runs.begin(), ctx.sheet_runs.end(), run) == ctx.sheet_runs.end()) {
      ctx.sheet_runs.push_back(run);
    }
  }

  plan_external_books(workbook, calls, out);

  // The names, in the plan's order. A formula may name a name, so each is
  // compiled against the list of all that compile; a name that does not is
  // left out and the others compiled again without it.
  struct Candidate {
    const bridge::PlannedName* planned;
    std::uint8_t value_class;
  };
  std::vector<Candidate> candidates;
  for (const bridge::PlannedName& p : plan.names) {
    const std::optional<Expr> e = parse(p.name->refers_to, true);
    candidates.push_back({&p, e && formula::is_reference_root(*e) ? std::uint8_t{0} : std::uint8_t{1}});
  }
  for (int round = 0; round < 4; ++round) {
    ctx.defined_names.clear();
    for (const Candidate& c : candidates) {
      ctx.defined_names.push_back(
          {c.planned->name->name, c.planned->position, c.value_class, c.planned->name->function});
    }
    plan_undefined_names(calls, out);
    out.names.clear();
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
      const core::NamedRange& n = *c.planned->name;
      // A name defined as nothing is written so, with no tokens.
      const std::string_view definition = trim_white_space(n.refers_to);
      const bool empty = definition.empty() || definition == "=";
      auto compiled = empty ? Result<Biff12Formula, std::string>(Biff12Formula{})
                            : compile_biff12_formula(n.refers_to, ctx, CompileMode::kName, c.planned->position);
      if (!compiled) {
        warn("skipping named range '" + n.name + "': " + compiled.error());
        continue;
      }
      XlsbFormulaPlan::Name written;
      written.name = &n;
      written.builtin = n.name.size() > kBuiltinPrefix.size() && n.name.starts_with(kBuiltinPrefix);
      written.text = written.builtin ? n.name.substr(kBuiltinPrefix.size()) : n.name;
      written.position = c.planned->position;
      written.formula = std::move(compiled).value();
      out.names.push_back(std::move(written));
      kept.push_back(c);
    }
    if (kept.size() == candidates.size()) break;
    candidates = std::move(kept);
  }
  for (const core::NamedRange* n : plan.dropped_names) {
    warn("skipping named range '" + n->name + "': it is scoped to a sheet that does not exist");
  }
  return out;
}

namespace {

// A name's flags: hidden, a function, a procedure (with the four texts
// that follow the comment), a function newer than the format.
constexpr std::uint32_t kNameHidden = 0x1, kNameFunction = 0x2, kNameVbProcedure = 0x4, kNameProcedure = 0x8,
                        kNameBuiltin = 0x20;
constexpr std::uint32_t kNameFutureFunction = 0x20000;

void put_name(RecordWriter& w, std::uint32_t flags, std::uint32_t itab, std::string_view name,
              const Biff12Formula* formula, const std::optional<std::string>& comment) {
  Bytes& p = w.payload();
  put_u32(p, flags);
  put_u8(p, 0);
  put_u32(p, itab);
  put_wide_string(p, name);
  put_u32(p, formula ? static_cast<std::uint32_t>(formula->tokens.size()) : 0);
  if (formula) put_bytes(p, formula->tokens);
  put_u32(p, formula ? static_cast<std::uint32_t>(formula->trailing.size()) : 0);
  if (formula) put_bytes(p, formula->trailing);
  put_nullable_wide_string(p, comment);
  if (flags & kNameProcedure) {
    for (int i = 0; i < 4; ++i) put_nullable_wide_string(p, std::nullopt);
  }
  w.end(brt::kName);
}

// The book view: the window, the first tab shown and the flags as a package
// read kept them; else those of a new workbook, whose first tab shown is
// the active one.
void write_book_views(RecordWriter& w, const core::Workbook& workbook, const bridge::SavePlan& plan) {
  w.record(brt::kBeginBookViews);
  {
    const ooxml::KeptPackage* kept = ooxml::kept_package_of(workbook);
    const KeptAttributes* view = kept && !kept->workbook.view.empty() ? &kept->workbook.view : nullptr;
    Bytes& p = w.payload();
    const std::pair<const char*, std::int32_t> window[] = {
        {"xWindow", -120}, {"yWindow", -120}, {"windowWidth", 15600}, {"windowHeight", 11040}, {"tabRatio", 600}};
    for (const auto& [name, otherwise] : window) {
      std::int32_t v = otherwise;
      if (const std::string* text = kept_value(view, name)) {
        std::int32_t n = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
        if (ec == std::errc() && end == text->data() + text->size()) v = n;
      }
      put_i32(p, v);
    }
    std::uint32_t first = static_cast<std::uint32_t>(plan.active_tab);
    if (view) {
      first = kept_uint(view, "firstSheet", 0xFFFFFFFFu).value_or(0);
      if (first >= plan.order.size()) first = 0;
    }
    put_u32(p, first);
    put_u32(p, static_cast<std::uint32_t>(plan.active_tab));
    const std::string* visibility = kept_value(view, "visibility");
    put_u8(p, static_cast<std::uint8_t>((visibility && *visibility == "hidden" ? 0x01 : 0) |
                                        (visibility && *visibility == "veryHidden" ? 0x02 : 0) |
                                        (kept_flag(view, "minimized", false) ? 0x04 : 0) |
                                        (kept_flag(view, "showHorizontalScroll", true) ? 0x08 : 0) |
                                        (kept_flag(view, "showVerticalScroll", true) ? 0x10 : 0) |
                                        (kept_flag(view, "showSheetTabs", true) ? 0x20 : 0) |
                                        (kept_flag(view, "autoFilterDateGrouping", true) ? 0x40 : 0)));
    w.end(brt::kBookView);
  }
  w.record(brt::kEndBookViews);
}

}  // namespace

Bytes write_xlsb_workbook(const core::Workbook& workbook, const bridge::SavePlan& plan,
                          const XlsbFormulaPlan& formulas, const WorkbookRelationshipIds& ids) {
  RecordWriter w;
  w.record(brt::kBeginBook);
  {
    Bytes& p = w.payload();
    put_zeros(p, 16);
    put_wide_string(p, "xl");
    put_wide_string(p, "7");
    put_wide_string(p, "7");
    put_wide_string(p, "29628");
    w.end(brt::kFileVersion);
  }
  {
    Bytes& p = w.payload();
    put_u32(p, 0x00010020u | (workbook.settings.date_1904 ? 1u : 0u));
    put_u32(p, 0);
    // The code name the workbook's VBA project names it by.
    const ooxml::KeptPackage* kept = ooxml::kept_package_of(workbook);
    const std::string* code_name = kept ? kept_value(&kept->workbook.properties, "codeName") : nullptr;
    put_wide_string(p, code_name ? xml_unescaped(*code_name) : std::string());
    w.end(brt::kWbProp);
  }
  if (const std::optional<core::WorkbookProtection> protection = workbook.effective_workbook_protection();
      protection && (protection->structure || protection->windows || protection->password_hash)) {
    Bytes& p = w.payload();
    put_u16(p, protection->password_hash.value_or(0));
    put_u16(p, 0);
    put_u16(p, static_cast<std::uint16_t>((protection->structure ? 1 : 0) | (protection->windows ? 2 : 0)));
    w.end(brt::kBookProtection);
  }

  write_book_views(w, workbook, plan);

  w.record(brt::kBeginBundleShs);
  for (std::size_t p = 0; p < plan.order.size(); ++p) {
    const core::SheetSlot& slot = plan.order[p];
    const bool is_worksheet = slot.slot_type == core::SheetKind::Worksheet;
    const core::SheetVisibility visibility = is_worksheet ? workbook.worksheets()[slot.index].visibility
                                                          : workbook.chartsheets()[slot.index].visibility;
    Bytes& b = w.payload();
    put_u32(b, static_cast<std::uint32_t>(visibility));
    put_u32(b, static_cast<std::uint32_t>(p + 1));
    put_wide_string(b, ids.sheets[p]);
    put_wide_string(b, formulas.context.sheet_names[p]);
    w.end(brt::kBundleSh);
  }
  w.record(brt::kEndBundleShs);

  // The supporting links (the add-in's, then this workbook's), one
  // extern-sheet entry per sheet, which 3-D references name by position,
  // then one per run of sheets they name.
  w.record(brt::kBeginExternals);
  const bool addin = !formulas.external_functions.empty();
  if (addin) {
    w.record(brt::kSupAddin);
    for (const std::string& name : formulas.external_functions) {
      Bytes& p = w.payload();
      put_wide_string(p, name);
      w.end(brt::kPlaceholderName);
    }
  }
  w.record(brt::kSupSelf);
  // The linked books after this workbook, each through its link part.
  for (std::size_t k = 0; k < formulas.external_books.size(); ++k) {
    Bytes& p = w.payload();
    put_wide_string(p, ids.links[k]);
    w.end(brt::kSupBookSrc);
  }
  {
    Bytes& p = w.payload();
    const std::size_t sheets = plan.order.size();
    const auto& runs = formulas.context.sheet_runs;
    const auto& linked = formulas.external_entries;
    put_u32(p, static_cast<std::uint32_t>(sheets + runs.size() + linked.size() + (addin ? 1 : 0)));
    if (addin) {
      put_i32(p, 0);
      put_i32(p, -2);
      put_i32(p, -2);
    }
    for (std::size_t i = 0; i < sheets; ++i) {
      put_u32(p, addin ? 1 : 0);
      put_u32(p, static_cast<std::uint32_t>(i));
      put_u32(p, static_cast<std::uint32_t>(i));
    }
    for (const auto& [first, last] : runs) {
      put_u32(p, addin ? 1 : 0);
      put_u32(p, static_cast<std::uint32_t>(first));
      put_u32(p, static_cast<std::uint32_t>(last));
    }
    for (const XlsbFormulaPlan::ExternalEntry& e : linked) {
      put_u32(p, static_cast<std::uint32_t>(e.book + (addin ? 2 : 1)));
      put_i32(p, e.first);
      put_i32(p, e.last);
    }
    w.end(brt::kExternSheet);
  }
  w.record(brt::kEndExternals);

  // A function called by name goes through a name that says so, as
  // spreadsheet programs write it: a hidden macro function standing for
  // #NAME?, marked as a future function when the function is newer than
  // the format. Other readers take a plain name for a user's name and the
  // call for something else.
  const Biff12Formula name_error{Bytes{0x1C, 0x1D}, {}};
  for (const std::string& name : formulas.function_names) {
    const std::uint32_t future = formula::is_future_function_name(name) ? kNameFutureFunction : 0u;
    put_name(w, kNameHidden | kNameFunction | kNameProcedure | future, 0xFFFFFFFFu, name, &name_error, std::nullopt);
  }
  for (const XlsbFormulaPlan::Name& n : formulas.names) {
    std::uint32_t flags = (n.name->hidden ? kNameHidden : 0u) | (n.builtin ? kNameBuiltin : 0u);
    if (n.name->is_procedure()) {
      flags |= kNameProcedure | (n.name->function ? kNameFunction : 0u) | (n.name->vb_procedure ? kNameVbProcedure : 0u);
    }
    // A function's category, in nine bits.
    flags |= std::uint32_t{std::min<std::uint16_t>(n.name->function_group.value_or(0), 0x1FF)} << 6;
    const std::uint32_t itab = n.position ? static_cast<std::uint32_t>(*n.position) : 0xFFFFFFFFu;
    std::optional<std::string> comment = n.name->comment;
    // A VBA procedure is defined by its code, not by tokens.
    put_name(w, flags, itab, n.text, n.name->vb_procedure ? nullptr : &n.formula, comment);
  }
  for (const std::string& name : formulas.undefined_names) put_name(w, 0, 0xFFFFFFFFu, name, nullptr, std::nullopt);
  w.record(brt::kEndBook);
  return w.take();
}

}  // namespace tabvell::xlsb
