#include "xls/biff/formula_encode.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "formula/eval/table_rect.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/biff_encode.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/token.h"
#include "xls/biff/formula_decode.h"

namespace tabvell::xls {

namespace {
using formula::BiffCallTarget;
using formula::BiffNameTarget;
using formula::BiffSheetRef;
using formula::BiffSheetTarget;
using formula::BiffTableTarget;
using formula::Expr;
using formula::OperandClass;

// The last function number of BIFF8's own table; the catalogue's add-in
// numbers (384-476) and the numbers of later versions lie beyond it.
constexpr std::uint16_t kLastBiff8Function = 0x017F;

using formula::is_book_path;

// The workbook's sheets, names and functions as the writer numbered them.
class Biff8Targets final : public formula::BiffTargets {
 public:
  Biff8Targets(const Biff8FormulaMaps& maps, const Biff8FormulaPlace& place) : maps_(maps), place_(place) {}

  // A sheet ("Data"), a run of sheets ("First:Last") or a sheet of another
  // workbook ("[path]Data"), by its EXTERNSHEET entry.
  BiffSheetTarget sheet(const BiffSheetRef& ref) override {
    BiffSheetTarget t;
    if (ref.first.empty()) {
      t.error = "a reference into another workbook without its sheet";
      return t;
    }
    std::string key;
    if (!ref.book.empty()) {
      key += '[';
      key += ref.book;
      key += ']';
    }
    key += ref.first;
    if (!ref.last.empty()) {
      key += ':';
      key += ref.last;
    }
    auto it = maps_.extern_sheets.find(ascii_to_lower(key));
    if (it == maps_.extern_sheets.end()) {
      t.error = "unknown sheet '" + key + "'";
      return t;
    }
    t.found = true;
    t.xti = it->second;
    return t;
  }

  // A defined name as the formula's place sees it: a name of its own sheet,
  // else the workbook's; after a sheet ("Data!Total"), a name of that
  // sheet, else the workbook's. A name local to another sheet than the
  // formula's goes through the workbook's own extern sheet (NameX). A bare
  // name no scope of the formula holds takes a sheet's name of that
  // spelling, rather than the formula being lost. Else a name of another
  // workbook, through that book's EXTERNNAME.
  BiffNameTarget name(std::string_view written) override {
    BiffNameTarget t;
    const Biff8NameRef* found = nullptr;
    bool through_book = false;
    auto local = [&](std::uint16_t tab, const std::string& key) -> const Biff8NameRef* {
      auto it = maps_.local_names.find({tab, key});
      return it == maps_.local_names.end() ? nullptr : &it->second;
    };
    auto global = [&](const std::string& key) -> const Biff8NameRef* {
      auto it = maps_.names.find(key);
      return it == maps_.names.end() ? nullptr : &it->second;
    };
    std::string key;
    if (auto q = formula::split_sheet_qualified_name(written)) {
      auto tab = maps_.sheet_tabs.find(ascii_to_lower(q->sheet));
      if (tab != maps_.sheet_tabs.end()) {
        key = biff8_name_key(q->name);
        found = local(tab->second, key);
        if (found) {
          through_book = place_.sheet != tab->second;
        } else {
          found = global(key);
        }
      }
    } else {
      key = biff8_name_key(written);
      if (place_.sheet) found = local(*place_.sheet, key);
      if (!found) found = global(key);
      if (!found) {
        auto it = std::find_if(maps_.local_names.begin(), maps_.local_names.end(),
                               [&](const auto& entry) { return entry.first.second == key; });
        if (it != maps_.local_names.end()) found = &it->second;
      }
    }
    if (found && place_.name_index == found->index) {
      // A definition naming its own name means the workbook's name of that
      // spelling; without one it cannot be written (a name defined as
      // itself makes other readers refuse the whole file).
      found = global(key);
      through_book = false;
      if (found && found->index == place_.name_index) found = nullptr;
      if (!found) {
        t.error = "a name defined as itself";
        return t;
      }
    }
    if (found) {
      t.found = true;
      t.index = found->index;
      t.value = found->value;
      if (through_book && maps_.workbook_xti) t.xti = *maps_.workbook_xti;
      return t;
    }
    auto book = maps_.book_names.find(ascii_to_lower(written));
    if (book == maps_.book_names.end()) {
      t.error = "unknown name '" + std::string(written) + "'";
      return t;
    }
    t.found = true;
    t.index = book->second.index;
    t.xti = book->second.xti;
    return t;
  }

  // Functions without a BIFF8 number are called by name, as other programs
  // write and read them: an add-in function through its EXTERNNAME, a
  // function of a later version through its hidden "_xlfn." NAME, one the
  // catalogue does not know through a hidden NAME of its own.
  BiffCallTarget call(const formula::FunctionCallExpr& f, std::optional<std::uint16_t> number) override {
    BiffCallTarget t;
    if (number && *number <= kLastBiff8Function) {
      t.found = true;
      t.number = *number;
      return t;
    }
    if (!number) {
      by_name(maps_.names.find(biff8_name_key(formula::called_function_name(f))), t);
    } else {
      const std::string name(formula::function_name_by_number(*number));
      if (formula::is_addin_function_number(*number)) {
        auto it = maps_.extern_names.find(ascii_to_upper(name));
        if (it != maps_.extern_names.end()) {
          t.found = true;
          t.form = BiffCallTarget::Form::NameX;
          t.xti = maps_.extern_names_xti;
          t.index = it->second;
        }
      } else {
        by_name(maps_.names.find("_xlfn." + ascii_to_lower(name)), t);
      }
    }
    if (!t.found) t.error = "unknown function '" + f.name + "'";
    return t;
  }

  // A function of another workbook, through that book's EXTERNNAME; a book
  // written as a number is one when the workbook links one under that
  // number, else the add-in functions.
  BiffCallTarget external_call(const formula::ExternalCallExpr& x) override {
    BiffCallTarget t;
    auto book = maps_.book_names.find(ascii_to_lower("[" + x.book + "]!" + x.name));
    if (book != maps_.book_names.end()) {
      t.found = true;
      t.form = BiffCallTarget::Form::NameX;
      t.xti = book->second.xti;
      t.index = book->second.index;
      return t;
    }
    if (!is_book_path(x.book)) {
      auto it = maps_.extern_names.find(ascii_to_upper(x.name));
      if (it != maps_.extern_names.end()) {
        t.found = true;
        t.form = BiffCallTarget::Form::NameX;
        t.xti = maps_.extern_names_xti;
        t.index = it->second;
        return t;
      }
    }
    t.error = "unknown external function '" + x.name + "'";
    return t;
  }

  // BIFF8 has no structured references: the area the reference stands
  // for, absolute ("This Row" as the whole data body, which the cell meets
  // in its own row), as the XLSB writer falls back to.
  BiffTableTarget table(const formula::TableRefExpr& ref) override {
    BiffTableTarget t;
    if (!place_.workbook) {
      t.error = "structured references cannot be written here";
      return t;
    }
    const auto rect =
        formula::table_reference_rect(*place_.workbook, ref, place_.worksheet, place_.row, place_.col);
    if (!rect) {
      t.error = "structured reference names no table range";
      return t;
    }
    // A name's areas always name their sheet.
    if (rect->sheet != place_.worksheet || place_.name_definition) {
      const auto it = maps_.extern_sheets.find(ascii_to_lower(place_.workbook->worksheets()[rect->sheet].name));
      if (it == maps_.extern_sheets.end()) {
        t.error = "structured reference to a sheet without an extern-sheet entry";
        return t;
      }
      t.xti = it->second;
    }
    t.found = true;
    t.first_row = rect->range.start.row;
    t.last_row = rect->range.end.row;
    t.first_col = rect->range.start.col;
    t.last_col = rect->range.end.col;
    return t;
  }

 private:
  template <class It>
  void by_name(It it, BiffCallTarget& t) const {
    if (it == maps_.names.end()) return;
    t.found = true;
    t.form = BiffCallTarget::Form::Name;
    t.index = it->second.index;
  }

  const Biff8FormulaMaps& maps_;
  const Biff8FormulaPlace& place_;
};

// Visits every node of a tree with an explicit stack.
template <class F>
void walk(const Expr& root, F&& visit) {
  std::vector<const Expr*> stack{&root};
  while (!stack.empty()) {
    const Expr& e = *stack.back();
    stack.pop_back();
    visit(e);
    switch (e.kind()) {
      case Expr::Kind::BinaryOp: {
        const auto* b = e.get<formula::BinaryOpExpr>();
        if (b->right) stack.push_back(b->right.get());
        if (b->left) stack.push_back(b->left.get());
        break;
      }
      case Expr::Kind::UnaryOp:
        if (const auto& o = e.get<formula::UnaryOpExpr>()->operand) stack.push_back(o.get());
        break;
      case Expr::Kind::FunctionCall: {
        const auto& args = e.get<formula::FunctionCallExpr>()->args;
        for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(&*it);
        break;
      }
      case Expr::Kind::ExternalCall: {
        const auto& args = e.get<formula::ExternalCallExpr>()->args;
        for (auto it = args.rbegin(); it != args.rend(); ++it) stack.push_back(&*it);
        break;
      }
      case Expr::Kind::ArrayLiteral: {
        const auto& rows = e.get<formula::ArrayLiteralExpr>()->rows;
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
          for (auto it = r->rbegin(); it != r->rend(); ++it) stack.push_back(&*it);
        }
        break;
      }
      default:
        break;
    }
  }
}

std::optional<Expr> parse_any(std::string_view text) {
  std::string with_eq;
  if (text.empty() || text.front() != '=') {
    with_eq.reserve(text.size() + 1);
    with_eq += '=';
    with_eq += text;
    text = with_eq;
  }
  auto parsed = formula::parse_formula(text, kBiff8ParseOptions);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::string biff8_name_key(std::string_view name) { return to_lower(name); }

bool compile_biff8_expr(const Expr& expr, Bytes& rgce, Bytes& rgcb, const Biff8FormulaMaps& maps,
                        OperandClass operand_class, bool array_formula, std::optional<Biff8BaseCell> base,
                        const Biff8FormulaPlace& place) {
  Biff8Targets targets(maps, place);
  formula::BiffEncodeOptions options;
  options.root_class = operand_class;
  options.array_formula = array_formula;
  options.base = base;
  options.name_definition = place.name_definition;
  options.union_in_memory_function = place.own_name;
  options.absolute_areas = place.builtin_name;
  return formula::encode_binary_formula(expr, biff8_token_layout(), targets, options, rgce, rgcb).has_value();
}

std::optional<Biff8Formula> compile_biff8_formula(std::string_view text, const Biff8FormulaMaps& maps,
                                                  OperandClass operand_class, const Biff8FormulaPlace& place) {
  auto expr = parse_any(text);
  if (!expr) return std::nullopt;
  Biff8Formula out;
  if (!compile_biff8_expr(*expr, out.rgce, out.rgcb, maps, operand_class, false, std::nullopt, place)) {
    return std::nullopt;
  }
  return out;
}

namespace {

void add_sheet_once(std::vector<std::string>& sheets, const std::string& name) {
  for (const std::string& s : sheets) {
    if (ascii_equal_ignore_case(s, name)) return;
  }
  sheets.push_back(name);
}

// The sheet a reference node names, if any; "First:Last" for a run.
std::optional<std::string> referenced_sheet(const Expr& e) {
  if (const auto* c = e.get<formula::CellRefExpr>()) return c->sheet;
  if (const auto* r = e.get<formula::RangeRefExpr>()) return r->sheet;
  if (const auto* col = e.get<formula::ColumnRangeExpr>()) return col->sheet;
  if (const auto* row = e.get<formula::RowRangeExpr>()) return row->sheet;
  if (const auto* span = e.get<formula::SheetSpanRefExpr>()) return span->first_sheet + ":" + span->last_sheet;
  if (const auto* x = e.get<formula::ExternalRefExpr>(); x && x->sheet) return "[" + x->book + "]" + *x->sheet;
  return std::nullopt;
}

void add_extern_name(const Expr& e, std::map<std::string, std::string>& names) {
  if (const auto* f = e.get<formula::FunctionCallExpr>()) {
    const auto number = formula::function_number_by_name(formula::strip_function_prefixes(f->name));
    if (number && formula::is_addin_function_number(*number)) {
      const std::string name(formula::function_name_by_number(*number));
      names.emplace(ascii_to_upper(name), name);
    }
  } else if (const auto* x = e.get<formula::ExternalCallExpr>(); x && !is_book_path(x->book)) {
    names.emplace(ascii_to_upper(x->name), x->name);
  }
}

void add_future_name(const Expr& e, std::set<std::string>& names) {
  if (const auto* f = e.get<formula::FunctionCallExpr>()) {
    const auto number = formula::function_number_by_name(formula::strip_function_prefixes(f->name));
    if (number && *number > kLastBiff8Function && !formula::is_addin_function_number(*number)) {
      names.insert("_xlfn." + std::string(formula::function_name_by_number(*number)));
    } else if (!number) {
      names.insert(formula::called_function_name(*f));
    }
  }
}

}  // namespace

void collect_extern_function_names(std::string_view text, std::map<std::string, std::string>& names) {
  auto expr = parse_any(text);
  if (!expr) return;
  walk(*expr, [&](const Expr& e) { add_extern_name(e, names); });
}

void collect_future_function_names(std::string_view text, std::set<std::string>& names) {
  auto expr = parse_any(text);
  if (!expr) return;
  walk(*expr, [&](const Expr& e) { add_future_name(e, names); });
}

void collect_formula_sheet_refs(std::string_view text, std::vector<std::string>& sheets) {
  auto expr = parse_any(text);
  if (!expr) return;
  walk(*expr, [&](const Expr& e) {
    if (auto sheet = referenced_sheet(e)) add_sheet_once(sheets, *sheet);
  });
}

bool formula_may_have_needs(std::string_view text, bool used_names) {
  if (text.find_first_of("![") != std::string_view::npos) return true;
  if (text.find('(') == std::string_view::npos) return used_names && formula::may_hold_a_name(text);
  return formula::may_call_listed_function(text, used_names, kLastBiff8Function, true);
}

void collect_formula_needs(const Expr& expr, FormulaNeeds& needs) {
  walk(expr, [&](const Expr& e) {
    if (auto sheet = referenced_sheet(e)) {
      if (needs.sheet_keys.insert(ascii_to_lower(*sheet)).second) needs.sheets.push_back(std::move(*sheet));
      return;
    }
    auto add_book_name = [&](std::string text) {
      if (needs.book_name_keys.insert(ascii_to_lower(text)).second) needs.book_names.push_back(std::move(text));
    };
    if (const auto* n = e.get<formula::NameExpr>()) {
      if (auto part = split_book_prefix(n->name); part && part->rest.starts_with('!')) {
        add_book_name(n->name);
      } else if (formula::split_sheet_qualified_name(n->name)) {
        needs.sheet_qualified_names = true;
      }
      return;
    }
    // A call through a book written as a number is listed both ways: the
    // writer knows whether the workbook links a book under that number.
    if (const auto* x = e.get<formula::ExternalCallExpr>()) add_book_name("[" + x->book + "]!" + x->name);
    add_extern_name(e, needs.extern_names);
    add_future_name(e, needs.future_names);
  });
  if (needs.with_used_names) formula::collect_used_names(expr, needs.used_names);
}

}  // namespace tabvell::xls
