#include "xls/biff/formula_encode.h"

#include <algorithm>
#include <cmath>

#include "base/stack_room.h"
#include "base/unicode.h"
#include "core/address.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/parser.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

using formula::BinaryOperator;
using formula::CellError;
using formula::Expr;
using formula::OperandClass;
using formula::UnaryOperator;

constexpr std::uint8_t kRef = 0;
constexpr std::uint8_t kValue = 1;
constexpr std::uint8_t kArray = 2;
// The last function number of BIFF8's own table; the catalogue's add-in
// numbers (384-476) and the numbers of later versions lie beyond it.
constexpr std::uint16_t kLastBiff8Function = 0x017F;

// Recursion follows the tree only through arguments, array elements and
// right operands (left operands are walked in a loop). The bound is the
// parser's nesting bound with room for the operator levels inside each
// nesting; the stack check keeps small thread stacks safe whatever it is.
constexpr int kMaxDepth = static_cast<int>(formula::kMaxNesting) * 4;
constexpr std::size_t kStackReserve = std::size_t{32} * 1024 * kStackFrameScale;

// The hidden name a function without a BIFF8 number is called by: its file
// prefix ("_xlfn.", "_xlfn._xlws.") and name.
std::string future_function_name(const formula::FunctionDescriptor& d) {
  return (d.prefix.empty() ? std::string("_xlfn.") : std::string(d.prefix)) + std::string(d.name);
}

std::uint8_t op_class(OperandClass c) { return c == OperandClass::Reference ? kRef : kValue; }

using formula::is_book_path;

// One corner of an area or a cell: column with its relative flags.
std::uint16_t column_field(std::uint16_t col, bool col_relative, bool row_relative) {
  return static_cast<std::uint16_t>(col | (col_relative ? 0x4000 : 0) | (row_relative ? 0x8000 : 0));
}

struct Area {
  std::uint32_t first_row, last_row;
  std::uint16_t first_col, last_col;
  bool first_row_rel, first_col_rel, last_row_rel, last_col_rel;
};

// Whether an operand of ":" stands for a reference, so that the range
// operator has something to join.
bool is_reference_operand(const Expr& e) {
  const Expr* x = &e;
  while (const auto* u = x->get<formula::UnaryOpExpr>()) {
    if (u->op != UnaryOperator::Parens || !u->operand) return false;
    x = u->operand.get();
  }
  if (const auto* err = x->get<formula::ErrorExpr>()) return err->value == CellError::Ref;
  switch (x->kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef:
    case Expr::Kind::ExternalRef:
    case Expr::Kind::Name:
    case Expr::Kind::ExternalCall:
      return true;
    case Expr::Kind::BinaryOp: {
      const BinaryOperator op = x->get<formula::BinaryOpExpr>()->op;
      return op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect;
    }
    case Expr::Kind::FunctionCall: {
      const auto* f = x->get<formula::FunctionCallExpr>();
      return f->function != nullptr && f->function->returns_reference;
    }
    default:
      return false;
  }
}

class Compiler {
 public:
  Compiler(const Biff8FormulaMaps& maps, Bytes& rgcb, bool array, std::optional<Biff8BaseCell> base,
           const Biff8FormulaPlace& place)
      : maps_(maps), rgcb_(&rgcb), array_(array), base_(base), place_(place) {}

  bool compile(const Expr& e, Bytes& out, std::uint8_t cls) {
    if (depth_ >= kMaxDepth || stack_room() < kStackReserve) return false;
    ++depth_;
    const bool ok = compile_spine(e, out, cls);
    --depth_;
    return ok;
  }

 private:
  // An operator node still waiting for its token after its left operand.
  struct Pending {
    const Expr* node;
    std::uint8_t cls;
  };

  // Walks down the left operands of operators in a loop, so that long
  // chains (1+1+...+1, A1%%%) cost no stack, then writes the right operands
  // and the operator tokens on the way back up.
  bool compile_spine(const Expr& top, Bytes& out, std::uint8_t cls) {
    std::vector<Pending> pending;
    const Expr* e = &top;
    while (true) {
      if (const auto* b = e->get<formula::BinaryOpExpr>()) {
        if (!b->left || !b->right) return false;
        if (b->op == BinaryOperator::Range && try_merged_range(*b, out, cls)) break;
        pending.push_back({e, cls});
        cls = binary_operand_class(b->op);
        e = b->left.get();
        continue;
      }
      if (const auto* u = e->get<formula::UnaryOpExpr>()) {
        if (!u->operand) return false;
        if (u->op == UnaryOperator::ImplicitIntersection || u->op == UnaryOperator::SpillRef) return false;
        pending.push_back({e, cls});
        if (u->op != UnaryOperator::Parens) cls = kValue;
        e = u->operand.get();
        continue;
      }
      if (!compile_leaf(*e, out, cls)) return false;
      break;
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (const auto* b = it->node->get<formula::BinaryOpExpr>()) {
        if (b->op == BinaryOperator::Range &&
            (!is_reference_operand(*b->left) || !is_reference_operand(*b->right))) {
          return false;
        }
        if (!compile(*b->right, out, binary_operand_class(b->op))) return false;
        out.push_back(formula::binary_operator_token(b->op));
      } else {
        out.push_back(formula::unary_operator_token(it->node->get<formula::UnaryOpExpr>()->op));
      }
    }
    return true;
  }

  static std::uint8_t binary_operand_class(BinaryOperator op) {
    return (op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect) ? kRef
                                                                                                            : kValue;
  }

  // "1:3" and "A:C" written as operands of ":" rather than as whole rows or
  // columns: one area over the rows or columns.
  bool try_merged_range(const formula::BinaryOpExpr& b, Bytes& out, std::uint8_t cls) {
    const auto* ln = b.left->get<formula::NumberExpr>();
    const auto* rn = b.right->get<formula::NumberExpr>();
    Area a{};
    // "[Book.xls]Sheet1!A1:B2" written without quotes reads as a cell of the
    // other book and a plain cell; together they are an area of that book.
    const auto* lx = b.left->get<formula::ExternalRefExpr>();
    const auto* rc = b.right->get<formula::CellRefExpr>();
    if (lx && lx->sheet && rc && !rc->sheet) {
      const core::CellAddress& s = lx->address;
      const core::CellAddress& e = rc->address;
      const bool swap_rows = e.row < s.row, swap_cols = e.col < s.col;
      const core::CellAddress& r1 = swap_rows ? e : s;
      const core::CellAddress& r2 = swap_rows ? s : e;
      const core::CellAddress& c1 = swap_cols ? e : s;
      const core::CellAddress& c2 = swap_cols ? s : e;
      return write_area(out,
                        {r1.row, r2.row, c1.col, c2.col, !r1.row_absolute, !c1.col_absolute, !r2.row_absolute,
                         !c2.col_absolute},
                        book_sheet_key(*lx), cls);
    }
    if (ln && rn) {
      auto row = [](double v) -> std::optional<std::uint32_t> {
        if (!(v >= 1) || v != std::trunc(v) || v - 1 >= 65536) return std::nullopt;
        return static_cast<std::uint32_t>(v - 1);
      };
      const auto r1 = row(ln->value), r2 = row(rn->value);
      if (!r1 || !r2) return false;
      a = {std::min(*r1, *r2), std::max(*r1, *r2), 0, 255, true, true, true, true};
    } else {
      const auto* lname = b.left->get<formula::NameExpr>();
      const auto* rname = b.right->get<formula::NameExpr>();
      if (!lname || !rname) return false;
      auto c1 = core::parse_column_letters(lname->name);
      auto c2 = core::parse_column_letters(rname->name);
      if (!c1 || !c2) return false;
      a = {0, 65535, std::min(*c1, *c2), std::max(*c1, *c2), true, true, true, true};
    }
    return write_area(out, a, std::nullopt, cls);
  }

  bool write_ref(Bytes& out, const core::CellAddress& at, const std::optional<std::string>& sheet, std::uint8_t cls) {
    if (at.row > 0xFFFF || at.col > 0xFF) return false;
    if (sheet) {
      auto xti = extern_sheet(*sheet);
      if (!xti) return false;
      out.push_back(static_cast<std::uint8_t>(0x3A + token_class(cls) * 0x20));
      put_u16(out, *xti);
    } else if (base_ && (!at.row_absolute || !at.col_absolute)) {
      // Relative to the formula's base cell: the offsets themselves.
      out.push_back(static_cast<std::uint8_t>(0x2C + token_class(cls) * 0x20));
      put_u16(out, row_field(at.row, !at.row_absolute));
      put_u16(out, column_field(col_offset(at.col, !at.col_absolute), !at.col_absolute, !at.row_absolute));
      return true;
    } else {
      out.push_back(static_cast<std::uint8_t>(0x24 + token_class(cls) * 0x20));
    }
    put_u16(out, static_cast<std::uint16_t>(at.row));
    put_u16(out, column_field(at.col, !at.col_absolute, !at.row_absolute));
    return true;
  }

  // A row or column of a reference relative to the base cell: its signed
  // offset (a column's in 8 bits).
  std::uint16_t row_field(std::uint32_t row, bool relative) const {
    return relative ? static_cast<std::uint16_t>(static_cast<std::int32_t>(row) - static_cast<std::int32_t>(base_->row))
                    : static_cast<std::uint16_t>(row);
  }
  std::uint16_t col_offset(std::uint16_t col, bool relative) const {
    return relative ? static_cast<std::uint16_t>(static_cast<std::uint8_t>(col - base_->col)) : col;
  }

  // Area3d is written in the reference class whatever the context asks.
  bool write_area(Bytes& out, const Area& a, const std::optional<std::string>& sheet, std::uint8_t cls) {
    if (a.first_row > 0xFFFF || a.first_col > 0xFF || a.last_col > 0xFF) return false;
    if (sheet) {
      auto xti = extern_sheet(*sheet);
      if (!xti) return false;
      out.push_back(0x3B);
      put_u16(out, *xti);
    } else if (base_ && (a.first_row_rel || a.first_col_rel || a.last_row_rel || a.last_col_rel)) {
      out.push_back(static_cast<std::uint8_t>(0x2D + token_class(cls) * 0x20));
      put_u16(out, row_field(a.first_row, a.first_row_rel));
      put_u16(out, a.last_row_rel ? row_field(std::min<std::uint32_t>(a.last_row, 0xFFFF), true)
                                  : static_cast<std::uint16_t>(std::min<std::uint32_t>(a.last_row, 0xFFFF)));
      put_u16(out, column_field(col_offset(a.first_col, a.first_col_rel), a.first_col_rel, a.first_row_rel));
      put_u16(out, column_field(col_offset(a.last_col, a.last_col_rel), a.last_col_rel, a.last_row_rel));
      return true;
    } else {
      out.push_back(static_cast<std::uint8_t>(0x25 + token_class(cls) * 0x20));
    }
    put_u16(out, static_cast<std::uint16_t>(a.first_row));
    put_u16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(a.last_row, 0xFFFF)));
    put_u16(out, column_field(a.first_col, a.first_col_rel, a.first_row_rel));
    put_u16(out, column_field(a.last_col, a.last_col_rel, a.last_row_rel));
    return true;
  }

  // The area of a range. In a name's formula a relative row or column
  // pair written the other way round wraps around the grid: it keeps the
  // written order, each flag with the corner it was written on.
  Area range_area(const formula::RangeRefExpr& r) const {
    Area a{r.start.row, r.end.row, r.start.col, r.end.col, !r.start.row_absolute, !r.start.col_absolute,
           !r.end.row_absolute, !r.end.col_absolute};
    if (!place_.name_definition) return a;
    if (r.rows_written_reversed && a.first_row_rel && a.last_row_rel) std::swap(a.first_row, a.last_row);
    if (r.cols_written_reversed && a.first_col_rel && a.last_col_rel) std::swap(a.first_col, a.last_col);
    return a;
  }

  // A defined name as the formula's place sees it: a name of its own sheet,
  // else the workbook's; after a sheet ("Data!Total"), a name of that
  // sheet, else the workbook's. A name local to another sheet than the
  // formula's goes through the workbook's own extern sheet (NameX). A bare
  // name no scope of the formula holds takes a sheet's name of that
  // spelling, rather than the formula being lost.
  bool write_name(Bytes& out, std::string_view written, std::uint8_t cls) const {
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
    if (auto q = formula::split_sheet_qualified_name(written)) {
      auto tab = maps_.sheet_tabs.find(ascii_to_lower(q->sheet));
      if (tab == maps_.sheet_tabs.end()) return false;
      const std::string key = biff8_name_key(q->name);
      found = local(tab->second, key);
      if (found) {
        through_book = place_.sheet != tab->second;
      } else {
        found = global(key);
      }
    } else {
      const std::string key = biff8_name_key(written);
      if (place_.sheet) found = local(*place_.sheet, key);
      if (!found) found = global(key);
      if (!found) {
        auto it = std::find_if(maps_.local_names.begin(), maps_.local_names.end(),
                               [&](const auto& entry) { return entry.first.second == key; });
        if (it != maps_.local_names.end()) found = &it->second;
      }
    }
    if (!found) return false;
    const std::uint8_t kind = cls == kValue && found->value ? (array_ ? 0x60 : 0x40) : 0x20;
    if (through_book && maps_.workbook_xti) {
      out.push_back(static_cast<std::uint8_t>(kind | 0x19));
      put_u16(out, *maps_.workbook_xti);
    } else {
      out.push_back(static_cast<std::uint8_t>(kind | 0x03));
    }
    put_u16(out, found->index);
    put_u16(out, 0);
    return true;
  }

  // How the sheet of a reference into another workbook is keyed.
  static std::optional<std::string> book_sheet_key(const formula::ExternalRefExpr& x) {
    if (!x.sheet) return std::nullopt;
    return "[" + x.book + "]" + *x.sheet;
  }

  std::optional<std::uint16_t> extern_sheet(std::string_view name) const {
    auto it = maps_.extern_sheets.find(ascii_to_lower(name));
    if (it == maps_.extern_sheets.end()) return std::nullopt;
    return it->second;
  }

  bool compile_leaf(const Expr& e, Bytes& out, std::uint8_t cls) {
    switch (e.kind()) {
      case Expr::Kind::Number: {
        const double v = e.get<formula::NumberExpr>()->value;
        if (std::isfinite(v) && v >= 0 && v <= 65535 && v == std::trunc(v)) {
          out.push_back(0x1E);
          put_u16(out, static_cast<std::uint16_t>(v));
        } else {
          out.push_back(0x1F);
          put_f64(out, v);
        }
        return true;
      }
      case Expr::Kind::String: {
        Bytes text;
        if (!write_short_xl_unicode_string(text, e.get<formula::StringExpr>()->value)) return false;
        out.push_back(0x17);
        put_bytes(out, text);
        return true;
      }
      case Expr::Kind::Boolean:
        out.push_back(0x1D);
        out.push_back(e.get<formula::BooleanExpr>()->value ? 1 : 0);
        return true;
      case Expr::Kind::Error: {
        const CellError value = e.get<formula::ErrorExpr>()->value;
        if (value == CellError::Ref && cls == kRef) {
          // Where a reference is wanted, #REF! is a deleted reference (as
          // a range's end, or OFFSET's first argument).
          out.push_back(static_cast<std::uint8_t>(0x2A + token_class(cls) * 0x20));
          put_zeros(out, 4);
          return true;
        }
        out.push_back(0x1C);
        out.push_back(formula::error_token_code(value));
        return true;
      }
      case Expr::Kind::CellRef: {
        const auto* r = e.get<formula::CellRefExpr>();
        return write_ref(out, r->address, r->sheet, cls);
      }
      case Expr::Kind::RangeRef: {
        const auto* r = e.get<formula::RangeRefExpr>();
        return write_area(out, range_area(*r), r->sheet, cls);
      }
      case Expr::Kind::ColumnRange: {
        const auto* r = e.get<formula::ColumnRangeExpr>();
        return write_area(out,
                          {0, 65535, r->start_col, r->end_col, true, !r->start_absolute, true, !r->end_absolute},
                          r->sheet, cls);
      }
      case Expr::Kind::RowRange: {
        const auto* r = e.get<formula::RowRangeExpr>();
        if (r->end_row > 0xFFFF) return false;
        return write_area(out,
                          {r->start_row, r->end_row, 0, 255, !r->start_absolute, true, !r->end_absolute, true},
                          r->sheet, cls);
      }
      case Expr::Kind::SheetSpanRef: {
        const auto* s = e.get<formula::SheetSpanRefExpr>();
        if (!s->area) return false;
        const std::optional<std::string> span = s->first_sheet + ":" + s->last_sheet;
        const Expr& a = *s->area;
        if (const auto* c = a.get<formula::CellRefExpr>()) return write_ref(out, c->address, span, cls);
        if (const auto* r = a.get<formula::RangeRefExpr>()) return write_area(out, range_area(*r), span, cls);
        if (const auto* r = a.get<formula::ColumnRangeExpr>()) {
          return write_area(out, {0, 65535, r->start_col, r->end_col, true, !r->start_absolute, true, !r->end_absolute},
                            span, cls);
        }
        if (const auto* r = a.get<formula::RowRangeExpr>()) {
          if (r->end_row > 0xFFFF) return false;
          return write_area(out, {r->start_row, r->end_row, 0, 255, !r->start_absolute, true, !r->end_absolute, true},
                            span, cls);
        }
        return false;
      }
      case Expr::Kind::ExternalRef: {
        const auto* x = e.get<formula::ExternalRefExpr>();
        if (!x->sheet) return false;
        return write_ref(out, x->address, book_sheet_key(*x), cls);
      }
      case Expr::Kind::Name: {
        const std::string& written = e.get<formula::NameExpr>()->name;
        if (write_name(out, written, cls)) return true;
        // A name of another workbook: through that book's EXTERNNAME.
        auto book = maps_.book_names.find(ascii_to_lower(written));
        if (book == maps_.book_names.end()) return false;
        out.push_back(0x39);
        put_u16(out, book->second.xti);
        put_u16(out, book->second.index);
        put_u16(out, 0);
        return true;
      }
      case Expr::Kind::FunctionCall:
        return compile_call(*e.get<formula::FunctionCallExpr>(), out, cls);
      case Expr::Kind::ExternalCall: {
        const auto* x = e.get<formula::ExternalCallExpr>();
        if (x->args.size() > 126) return false;
        // A function of another workbook, through that book's EXTERNNAME;
        // a book written as a number is one when the workbook links one
        // under that number, else the add-in functions.
        auto book = maps_.book_names.find(ascii_to_lower("[" + x->book + "]!" + x->name));
        if (book != maps_.book_names.end()) {
          if (!compile_name_x_call(book->second.xti, book->second.index, x->args, out)) return false;
        } else if (is_book_path(x->book)) {
          return false;
        } else {
          auto it = maps_.extern_names.find(ascii_to_upper(x->name));
          if (it == maps_.extern_names.end()) return false;
          if (!compile_name_x_call(maps_.extern_names_xti, it->second, x->args, out)) return false;
        }
        out.push_back(array_ ? 0x62 : 0x42);
        out.push_back(static_cast<std::uint8_t>(x->args.size() + 1));
        put_u16(out, 255);
        return true;
      }
      case Expr::Kind::ArrayLiteral:
        return compile_array(*e.get<formula::ArrayLiteralExpr>(), out);
      default:
        // Structured references and a missing argument outside an argument
        // list.
        return false;
    }
  }

  bool compile_name_x_call(std::uint16_t xti, std::uint16_t index, const std::vector<Expr>& args, Bytes& out) {
    out.push_back(0x39);
    put_u16(out, xti);
    put_u16(out, index);
    put_u16(out, 0);
    for (const Expr& a : args) {
      if (a.kind() == Expr::Kind::Missing) {
        out.push_back(0x16);
      } else if (!compile(a, out, kRef)) {
        return false;
      }
    }
    return true;
  }

  // The class bits of a function token.
  static std::uint8_t call_class(std::uint16_t number, std::uint8_t cls) {
    return (cls == kRef && formula::function_returns_reference(number)) ? kRef : kValue;
  }

  bool compile_call(const formula::FunctionCallExpr& f, Bytes& out, std::uint8_t cls) {
    const auto number = formula::function_number_by_name(formula::strip_function_prefixes(f.name));
    if (!number && f.function && f.args.size() < 127) return compile_unnumbered_call(f, out, cls);
    if (!number || f.args.size() > 127) return false;
    const std::size_t count = f.args.size();
    if (*number > kLastBiff8Function) {
      // Not a BIFF8 function number: other readers know such a call only
      // by name. Add-in functions name an EXTERNNAME, the functions of
      // later versions a hidden "_xlfn." NAME; the function token then
      // takes the name as its first operand (number 255).
      if (count >= 127) return false;
      const std::string name(formula::function_name_by_number(*number));
      if (formula::is_addin_function_number(*number)) {
        auto it = maps_.extern_names.find(ascii_to_upper(name));
        if (it == maps_.extern_names.end() || !compile_name_x_call(maps_.extern_names_xti, it->second, f.args, out)) return false;
      } else {
        auto it = maps_.names.find("_xlfn." + ascii_to_lower(name));
        if (it == maps_.names.end()) return false;
        out.push_back(0x23);
        put_u16(out, it->second.index);
        put_u16(out, 0);
        if (!compile_arguments(f.args, *number, out)) return false;
      }
      put_func_class(out, *number, cls);
      out.push_back(static_cast<std::uint8_t>(count + 1));
      put_u16(out, 255);
      return true;
    }
    if (*number == 4 && count == 1 && f.args[0].kind() != Expr::Kind::Missing) return compile_sum(f.args[0], out);
    if (*number == 1 && (count == 2 || count == 3)) {
      const Form form = compile_if(f.args, out, cls);
      if (form != Form::NotHandled) return form == Form::Done;
    }
    if (*number == 100 && count >= 2) {
      const Form form = compile_choose(f.args, out, cls);
      if (form != Form::NotHandled) return form == Form::Done;
    }
    if (!compile_arguments(f.args, *number, out)) return false;
    const std::uint8_t c = call_class(*number, cls);
    if (formula::function_uses_fixed_arity(*number, count)) {
      out.push_back(static_cast<std::uint8_t>(0x21 + token_class(c) * 0x20));
    } else {
      out.push_back(static_cast<std::uint8_t>(0x22 + token_class(c) * 0x20));
      out.push_back(static_cast<std::uint8_t>(count));
    }
    put_u16(out, *number);
    return true;
  }

  // A function of a later version that has no number in any binary
  // format: called by its hidden "_xlfn." NAME, its arguments in the
  // classes the catalogue gives them.
  bool compile_unnumbered_call(const formula::FunctionCallExpr& f, Bytes& out, std::uint8_t cls) {
    const formula::FunctionDescriptor& d = *f.function;
    auto it = maps_.names.find(biff8_name_key(future_function_name(d)));
    if (it == maps_.names.end()) return false;
    out.push_back(0x23);
    put_u16(out, it->second.index);
    put_u16(out, 0);
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      if (f.args[i].kind() == Expr::Kind::Missing) {
        out.push_back(0x16);
        continue;
      }
      const OperandClass c = i < d.arg_classes.size() ? d.arg_classes[i] : d.default_operand_class;
      if (!compile(f.args[i], out, op_class(c))) return false;
    }
    const std::uint8_t c = cls == kValue || !d.returns_reference ? kValue : kRef;
    out.push_back(static_cast<std::uint8_t>(0x22 + token_class(c) * 0x20));
    out.push_back(static_cast<std::uint8_t>(f.args.size() + 1));
    put_u16(out, 255);
    return true;
  }

  // The arguments of a call in the classes the catalogue gives them.
  bool compile_arguments(const std::vector<Expr>& args, std::uint16_t number, Bytes& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].kind() == Expr::Kind::Missing) {
        out.push_back(0x16);
      } else if (!compile(args[i], out, op_class(formula::function_operand_class(number, i)))) {
        return false;
      }
    }
    return true;
  }

  bool compile_sum(const Expr& arg, Bytes& out) {
    const Expr* inner = nullptr;
    bool paren_union = false;
    if (const auto* u = arg.get<formula::UnaryOpExpr>()) {
      if (u->op == UnaryOperator::Parens && u->operand) {
        if (const auto* b = u->operand->get<formula::BinaryOpExpr>(); b && b->op == BinaryOperator::Union) {
          inner = u->operand.get();
          paren_union = true;
        }
      }
    } else if (const auto* b = arg.get<formula::BinaryOpExpr>()) {
      if (b->op == BinaryOperator::Range || b->op == BinaryOperator::Union || b->op == BinaryOperator::Intersect) {
        inner = &arg;
      }
    }
    if (inner) {
      Bytes sub;
      if (!compile(*inner, sub, kRef) || sub.size() > 0xFFFF) return false;
      out.push_back(0x29);
      put_u16(out, static_cast<std::uint16_t>(sub.size()));
      put_bytes(out, sub);
      if (paren_union) out.push_back(0x15);
    } else if (!compile(arg, out, op_class(formula::function_operand_class(4, 0)))) {
      return false;
    }
    const std::uint8_t attr_sum[] = {0x19, 0x10, 0x00, 0x00};
    out.insert(out.end(), attr_sum, attr_sum + 4);
    return true;
  }

  enum class Form { Done, Failed, NotHandled };

  // Compiles each argument into its own buffer, their array data into one
  // buffer of its own.
  bool compile_parts(const std::vector<Expr>& args, std::uint16_t number, std::vector<Bytes>& parts, Bytes& data) {
    Bytes* saved = rgcb_;
    rgcb_ = &data;
    bool ok = true;
    for (std::size_t i = 0; i < args.size() && ok; ++i) {
      ok = compile(args[i], parts[i], op_class(formula::function_operand_class(number, i)));
    }
    rgcb_ = saved;
    return ok;
  }

  static bool any_missing(const std::vector<Expr>& args) {
    for (const Expr& a : args) {
      if (a.kind() == Expr::Kind::Missing) return true;
    }
    return false;
  }

  void put_func_var(Bytes& out, std::uint16_t number, std::size_t count, std::uint8_t cls) {
    put_func_class(out, number, cls);
    out.push_back(static_cast<std::uint8_t>(count));
    put_u16(out, number);
  }

  Form compile_if(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls) {
    if (any_missing(args)) return Form::NotHandled;
    std::vector<Bytes> parts(args.size());
    Bytes data;
    if (!compile_parts(args, 1, parts, data)) return Form::Failed;
    if (parts[1].size() > 0xFFFB || (parts.size() == 3 && parts[2].size() > 0xFFF8)) return Form::NotHandled;
    put_bytes(*rgcb_, data);
    put_bytes(out, parts[0]);
    out.push_back(0x19);
    out.push_back(0x02);
    put_u16(out, static_cast<std::uint16_t>(parts[1].size() + 4));
    put_bytes(out, parts[1]);
    if (parts.size() == 3) {
      out.push_back(0x19);
      out.push_back(0x08);
      put_u16(out, static_cast<std::uint16_t>(parts[2].size() + 7));
      put_bytes(out, parts[2]);
    }
    const std::uint8_t go[] = {0x19, 0x08, 0x03, 0x00};
    out.insert(out.end(), go, go + 4);
    put_func_var(out, 1, args.size(), cls);
    return Form::Done;
  }

  Form compile_choose(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls) {
    if (any_missing(args)) return Form::NotHandled;
    const std::size_t n = args.size();
    std::vector<Bytes> parts(n);
    Bytes data;
    if (!compile_parts(args, 100, parts, data)) return Form::Failed;
    // parts[0] is the index, parts[1..n-1] the choices.
    std::vector<std::uint64_t> table(n);
    table[0] = 2 * n;
    for (std::size_t i = 1; i < n; ++i) table[i] = table[i - 1] + parts[i].size() + 4;
    std::vector<std::uint64_t> gotos(n, 3);
    for (std::size_t i = n - 1; i-- > 1;) gotos[i] = gotos[i + 1] + parts[i + 1].size() + 4;
    for (std::size_t i = 0; i < n; ++i) {
      if (table[i] > 0xFFFF || gotos[i] > 0xFFFF) return Form::NotHandled;
    }
    put_bytes(*rgcb_, data);
    put_bytes(out, parts[0]);
    out.push_back(0x19);
    out.push_back(0x04);
    put_u16(out, static_cast<std::uint16_t>(n - 1));
    for (std::uint64_t entry : table) put_u16(out, static_cast<std::uint16_t>(entry));
    for (std::size_t i = 1; i < n; ++i) {
      put_bytes(out, parts[i]);
      out.push_back(0x19);
      out.push_back(0x08);
      put_u16(out, static_cast<std::uint16_t>(gotos[i]));
    }
    put_func_var(out, 100, n, cls);
    return Form::Done;
  }

  // An element of an array constant; a sign before a number belongs to it.
  bool array_element(const Expr& e, Bytes& data) {
    const Expr* x = &e;
    double sign = 1;
    while (const auto* u = x->get<formula::UnaryOpExpr>()) {
      if (u->op == UnaryOperator::Negate) {
        sign = -sign;
      } else if (u->op != UnaryOperator::Plus) {
        return false;
      }
      if (!u->operand) return false;
      x = u->operand.get();
    }
    if (const auto* n = x->get<formula::NumberExpr>()) {
      data.push_back(0x01);
      put_f64(data, sign * n->value);
      return true;
    }
    if (x != &e) return false;
    if (const auto* s = x->get<formula::StringExpr>()) {
      Bytes text;
      if (!write_short_xl_unicode_string(text, s->value)) return false;
      data.push_back(0x02);
      put_u16(data, text[0]);
      data.insert(data.end(), text.begin() + 1, text.end());
      return true;
    }
    if (const auto* b = x->get<formula::BooleanExpr>()) {
      data.push_back(0x04);
      data.push_back(b->value ? 1 : 0);
      put_zeros(data, 7);
      return true;
    }
    if (const auto* err = x->get<formula::ErrorExpr>()) {
      data.push_back(0x10);
      data.push_back(formula::error_token_code(err->value));
      put_zeros(data, 7);
      return true;
    }
    return false;
  }

  bool compile_array(const formula::ArrayLiteralExpr& a, Bytes& out) {
    if (a.rows.empty() || a.rows[0].empty()) return false;
    const std::size_t cols = a.rows[0].size();
    if (cols > 256 || a.rows.size() > 65536) return false;
    Bytes data;
    data.push_back(static_cast<std::uint8_t>(cols - 1));
    put_u16(data, static_cast<std::uint16_t>(a.rows.size() - 1));
    for (const auto& row : a.rows) {
      if (row.size() != cols) return false;
      for (const Expr& element : row) {
        if (!array_element(element, data)) return false;
      }
    }
    out.push_back(0x60);
    put_zeros(out, 7);
    put_bytes(*rgcb_, data);
    return true;
  }

  // The class bits of a token: in an array formula, operands wanted as
  // values are taken as arrays.
  std::uint8_t token_class(std::uint8_t cls) const { return array_ && cls == kValue ? kArray : cls; }

  // The variable-argument function token of a call in its context's class.
  void put_func_class(Bytes& out, std::uint16_t number, std::uint8_t cls) const {
    const std::uint8_t c = cls == kValue || !formula::function_returns_reference(number) ? kValue : kRef;
    out.push_back(static_cast<std::uint8_t>(0x22 + token_class(c) * 0x20));
  }

  const Biff8FormulaMaps& maps_;
  Bytes* rgcb_;
  bool array_ = false;
  std::optional<Biff8BaseCell> base_;
  const Biff8FormulaPlace& place_;
  int depth_ = 0;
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
  Compiler c(maps, rgcb, array_formula, base, place);
  return c.compile(expr, rgce, op_class(operand_class));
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
    } else if (!number && f->function) {
      names.insert(future_function_name(*f->function));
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
}

}  // namespace tabvell::xls
