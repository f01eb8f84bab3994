#include "formula/syntax/biff_encode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/stack_room.h"
#include "base/unicode.h"
#include "core/address.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/external_books.h"
#include "formula/syntax/function_prefixes.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {

namespace {

constexpr std::uint8_t kRef = 0;
constexpr std::uint8_t kValue = 1;
constexpr std::uint8_t kArray = 2;
constexpr std::uint16_t kIf = 1, kSum = 4, kChoose = 100;
// The prefix of the names of functions newer than the format.
constexpr std::string_view kFuturePrefix = "_xlfn.";
// The number of the call token whose function is named by its first operand.
constexpr std::uint16_t kCallByName = 255;

// Recursion follows the tree only through arguments, array elements and
// right operands (left operands are walked in a loop). The bound is the
// parser's nesting bound with room for the operator levels inside each
// nesting; the stack check keeps small thread stacks safe whatever it is.
constexpr int kMaxDepth = static_cast<int>(kMaxNesting) * 4;
constexpr std::size_t kStackReserve = std::size_t{32} * 1024 * kStackFrameScale;

// The failure of a compilation step, with its text; none: the step worked.
using Fail = std::optional<std::string>;

std::uint8_t class_of(OperandClass c) { return c == OperandClass::Reference ? kRef : kValue; }

bool is_missing(const Expr& e) { return e.kind() == Expr::Kind::Missing; }

// One corner of an area or a cell, with its relative flags.
struct Corner {
  std::uint32_t row;
  std::uint16_t col;
  bool row_relative, col_relative;
};

Corner corner(const CellAddress& a) { return {a.row, a.col, !a.row_absolute, !a.col_absolute}; }

bool is_reference_operator(BinaryOperator op) {
  return op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect;
}

// Whether an operand of ":" stands for a reference, so that the range
// operator has something to join: a reference root inside any
// parentheses, a deleted reference, a structured reference, a call of
// another book's function or of one that returns a reference.
bool is_reference_operand(const Expr& e) {
  const Expr* x = &e;
  while (const auto* u = x->get<UnaryOpExpr>()) {
    if (u->op != UnaryOperator::Parens || !u->operand) return false;
    x = u->operand.get();
  }
  if (is_reference_root(*x)) return true;
  if (const auto* err = x->get<ErrorExpr>()) return err->value == CellError::Ref;
  if (const auto* f = x->get<FunctionCallExpr>()) return f->function != nullptr && f->function->returns_reference;
  return x->kind() == Expr::Kind::TableRef || x->kind() == Expr::Kind::ExternalCall;
}

class Encoder {
 public:
  Encoder(const TokenLayout& layout, BiffTargets& targets, const BiffEncodeOptions& options, Bytes& rgcb)
      : layout_(layout), targets_(targets), options_(options), rgcb_(&rgcb) {}

  Fail compile(const Expr& e, Bytes& out, std::uint8_t cls) {
    if (depth_ >= kMaxDepth || stack_room() < kStackReserve) return std::string("formula nesting too deep");
    ++depth_;
    Fail failed = compile_spine(e, out, cls);
    --depth_;
    return failed;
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
  Fail compile_spine(const Expr& top, Bytes& out, std::uint8_t cls) {
    std::vector<Pending> pending;
    const Expr* e = &top;
    while (true) {
      if (const auto* b = e->get<BinaryOpExpr>()) {
        if (!b->left || !b->right) return std::string("operator without its operands");
        if (b->op == BinaryOperator::Range) {
          bool merged = false;
          if (Fail failed = try_merged_range(*b, out, cls, merged)) return failed;
          if (merged) break;
        }
        pending.push_back({e, cls});
        cls = is_reference_operator(b->op) ? kRef : kValue;
        e = b->left.get();
        continue;
      }
      if (const auto* u = e->get<UnaryOpExpr>()) {
        if (!u->operand) return std::string("operator without its operand");
        const bool bare = u->op == UnaryOperator::ImplicitIntersection || u->op == UnaryOperator::SpillRef;
        if (bare && !layout_.bare_at_and_spill) return std::string("the \"@\" and \"#\" operators cannot be written");
        pending.push_back({e, cls});
        if (u->op != UnaryOperator::Parens) cls = kValue;
        e = u->operand.get();
        continue;
      }
      if (Fail failed = leaf(*e, out, cls)) return failed;
      break;
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (const auto* b = it->node->get<BinaryOpExpr>()) {
        if (b->op == BinaryOperator::Range && (!is_reference_operand(*b->left) || !is_reference_operand(*b->right))) {
          return std::string("a range between operands that are not references");
        }
        if (Fail failed = compile(*b->right, out, is_reference_operator(b->op) ? kRef : kValue)) return failed;
        out.push_back(binary_operator_token(b->op));
      } else {
        const UnaryOperator op = it->node->get<UnaryOpExpr>()->op;
        // "@" and "#" have no token: the operand stands alone.
        if (op != UnaryOperator::ImplicitIntersection && op != UnaryOperator::SpillRef) {
          out.push_back(unary_operator_token(op));
        }
      }
    }
    return std::nullopt;
  }

  // "1:3" and "A:C" written as operands of ":" rather than as whole rows or
  // columns: one area over the rows or columns. "[Book.xls]Sheet1!A1:B2"
  // written without quotes reads as a cell of the other book and a plain
  // cell; together they are an area of that book.
  Fail try_merged_range(const BinaryOpExpr& b, Bytes& out, std::uint8_t cls, bool& merged) {
    const auto* lx = b.left->get<ExternalRefExpr>();
    const auto* rc = b.right->get<CellRefExpr>();
    if (lx && lx->sheet && rc && !rc->sheet) {
      const CellAddress& s = lx->address;
      const CellAddress& e = rc->address;
      const bool swap_rows = e.row < s.row, swap_cols = e.col < s.col;
      const CellAddress& r1 = swap_rows ? e : s;
      const CellAddress& r2 = swap_rows ? s : e;
      const CellAddress& c1 = swap_cols ? e : s;
      const CellAddress& c2 = swap_cols ? s : e;
      merged = true;
      return area(out,
                  {r1.row, c1.col, !r1.row_absolute, !c1.col_absolute},
                  {r2.row, c2.col, !r2.row_absolute, !c2.col_absolute},
                  BiffSheetRef{lx->book, *lx->sheet, {}}, cls);
    }
    const auto* ln = b.left->get<NumberExpr>();
    const auto* rn = b.right->get<NumberExpr>();
    if (ln && rn) {
      auto row = [&](double v) -> std::optional<std::uint32_t> {
        if (!(v >= 1) || v != std::trunc(v) || v - 1 > layout_.last_row) return std::nullopt;
        return static_cast<std::uint32_t>(v - 1);
      };
      const auto r1 = row(ln->value), r2 = row(rn->value);
      if (!r1 || !r2) return std::string("rows beyond the grid");
      merged = true;
      return area(out, {std::min(*r1, *r2), 0, true, true}, {std::max(*r1, *r2), layout_.last_col, true, true},
                  std::nullopt, cls);
    }
    const auto* lname = b.left->get<NameExpr>();
    const auto* rname = b.right->get<NameExpr>();
    if (!lname || !rname) return std::nullopt;
    auto c1 = core::parse_column_letters(lname->name);
    auto c2 = core::parse_column_letters(rname->name);
    if (!c1 || !c2) return std::nullopt;
    merged = true;
    return area(out, {0, std::min(*c1, *c2), true, true}, {layout_.last_row, std::max(*c1, *c2), true, true},
                std::nullopt, cls);
  }

  // The class bits of a token: in an array formula, operands wanted as
  // values are taken as arrays.
  std::uint8_t token_class(std::uint8_t cls) const { return options_.array_formula && cls == kValue ? kArray : cls; }
  std::uint8_t token(std::uint8_t key, std::uint8_t cls) const {
    return static_cast<std::uint8_t>(key + token_class(cls) * 0x20);
  }

  void put_row(Bytes& out, std::uint32_t row) const {
    if (layout_.row_bytes == 2) {
      put_u16(out, static_cast<std::uint16_t>(row));
    } else {
      put_u32(out, row);
    }
  }
  void put_column(Bytes& out, std::uint16_t col, bool col_relative, bool row_relative) const {
    put_u16(out, static_cast<std::uint16_t>((col & layout_.column_mask) | (col_relative ? 0x4000 : 0) |
                                            (row_relative ? 0x8000 : 0)));
  }

  // A row or column of a reference relative to the base cell: its offset,
  // wrapped to its field's width.
  std::uint32_t row_field(std::uint32_t row, bool relative) const {
    return relative ? row - options_.base->row : row;
  }
  std::uint16_t col_field(std::uint16_t col, bool relative) const {
    return relative ? static_cast<std::uint16_t>((col - options_.base->col) & layout_.column_mask) : col;
  }

  // The extern-sheet entry of a reference's sheets; none when the
  // reference has no sheet. `written` tells that a stand-in was written in
  // the reference's place.
  Fail extern_sheet(const BiffSheetRef& ref, std::optional<std::uint16_t>& xti, Bytes& out, bool& written) {
    BiffSheetTarget t = targets_.sheet(ref);
    if (t.found) {
      xti = t.xti;
      return std::nullopt;
    }
    if (t.stand_in) {
      put_error(out, *t.stand_in);
      written = true;
      return std::nullopt;
    }
    return std::move(t.error);
  }

  // A relative row or column of a name's formula near the end of the
  // largest grid stands for an offset back from the cell using the name
  // (XFD1 is the cell to the left): it wraps around this grid the same way.
  std::uint32_t name_row(std::uint32_t row, bool relative) const {
    const std::uint32_t shorter = core::kMaxRow - layout_.last_row;
    if (!options_.name_definition || !relative || row <= layout_.last_row || row < shorter) return row;
    return row - shorter;
  }
  std::uint16_t name_col(std::uint16_t col, bool relative) const {
    const std::uint32_t shorter = std::uint32_t{core::kMaxColumn} - layout_.last_col;
    if (!options_.name_definition || !relative || col <= layout_.last_col || col < shorter) return col;
    return static_cast<std::uint16_t>(col - shorter);
  }
  Corner in_grid(Corner c) const {
    c.row = name_row(c.row, c.row_relative);
    c.col = name_col(c.col, c.col_relative);
    return c;
  }

  Fail cell(Bytes& out, Corner c, const std::optional<BiffSheetRef>& sheet, std::uint8_t cls) {
    c = in_grid(c);
    if (c.row > layout_.last_row || c.col > layout_.last_col) return std::string("a cell beyond the grid");
    if (sheet) {
      std::optional<std::uint16_t> xti;
      bool written = false;
      if (Fail failed = extern_sheet(*sheet, xti, out, written)) return failed;
      if (written) return std::nullopt;
      out.push_back(token(0x3A, cls));
      put_u16(out, *xti);
    } else if (options_.base && (c.row_relative || c.col_relative)) {
      out.push_back(token(0x2C, cls));
      put_row(out, row_field(c.row, c.row_relative));
      put_column(out, col_field(c.col, c.col_relative), c.col_relative, c.row_relative);
      return std::nullopt;
    } else {
      out.push_back(token(0x24, cls));
    }
    put_row(out, c.row);
    put_column(out, c.col, c.col_relative, c.row_relative);
    return std::nullopt;
  }

  Fail area(Bytes& out, Corner a, Corner b, const std::optional<BiffSheetRef>& sheet, std::uint8_t cls) {
    a = in_grid(a);
    b = in_grid(b);
    if (a.row > layout_.last_row || a.col > layout_.last_col || b.col > layout_.last_col) {
      return std::string("an area beyond the grid");
    }
    const std::uint32_t last_row = std::min(b.row, layout_.last_row);
    if (sheet) {
      std::optional<std::uint16_t> xti;
      bool written = false;
      if (Fail failed = extern_sheet(*sheet, xti, out, written)) return failed;
      if (written) return std::nullopt;
      if (options_.absolute_areas) a.row_relative = a.col_relative = b.row_relative = b.col_relative = false;
      out.push_back(layout_.area3d_reference_class ? std::uint8_t{0x3B} : token(0x3B, cls));
      put_u16(out, *xti);
    } else if (options_.base && (a.row_relative || a.col_relative || b.row_relative || b.col_relative)) {
      out.push_back(token(0x2D, cls));
      put_row(out, row_field(a.row, a.row_relative));
      put_row(out, row_field(last_row, b.row_relative));
      put_column(out, col_field(a.col, a.col_relative), a.col_relative, a.row_relative);
      put_column(out, col_field(b.col, b.col_relative), b.col_relative, b.row_relative);
      return std::nullopt;
    } else {
      out.push_back(token(0x25, cls));
    }
    put_row(out, a.row);
    put_row(out, last_row);
    put_column(out, a.col, a.col_relative, a.row_relative);
    put_column(out, b.col, b.col_relative, b.row_relative);
    return std::nullopt;
  }

  // The corners of a range, top-left and bottom-right. The tree keeps each
  // absolute flag on the side it was written on; a range written the other
  // way round takes its flags along with the row or column they mark
  // (A40:A$20 is A$20:A40). In a name's formula a relative row or column
  // pair written the other way round wraps around the grid: it keeps the
  // written order.
  std::pair<Corner, Corner> range_corners(const RangeRefExpr& r) const {
    Corner a = corner(r.start), b = corner(r.end);
    if (r.rows_written_reversed) std::swap(a.row_relative, b.row_relative);
    if (r.cols_written_reversed) std::swap(a.col_relative, b.col_relative);
    if (!options_.name_definition) return {a, b};
    if (r.rows_written_reversed && a.row_relative && b.row_relative) std::swap(a.row, b.row);
    if (r.cols_written_reversed && a.col_relative && b.col_relative) std::swap(a.col, b.col);
    return {a, b};
  }

  static std::optional<BiffSheetRef> own_book(const std::optional<std::string>& sheet) {
    if (!sheet) return std::nullopt;
    return BiffSheetRef{{}, *sheet, {}};
  }

  Fail area_of(const Expr& e, const std::optional<BiffSheetRef>& sheet, Bytes& out, std::uint8_t cls) {
    if (const auto* c = e.get<CellRefExpr>()) return cell(out, corner(c->address), sheet, cls);
    if (const auto* r = e.get<RangeRefExpr>()) {
      const auto [a, b] = range_corners(*r);
      return area(out, a, b, sheet, cls);
    }
    // Whole columns span every row with absolute rows, and whole rows every
    // column with absolute columns, as spreadsheet programs write them and
    // read them back as whole lines (A$1:A$65536 is A:A).
    if (const auto* r = e.get<ColumnRangeExpr>()) {
      const bool start_abs = r->written_reversed ? r->end_absolute : r->start_absolute;
      const bool end_abs = r->written_reversed ? r->start_absolute : r->end_absolute;
      return area(out, {0, r->start_col, false, !start_abs}, {layout_.last_row, r->end_col, false, !end_abs}, sheet,
                  cls);
    }
    if (const auto* r = e.get<RowRangeExpr>()) {
      const bool start_abs = r->written_reversed ? r->end_absolute : r->start_absolute;
      const bool end_abs = r->written_reversed ? r->start_absolute : r->end_absolute;
      const std::uint32_t first = name_row(r->start_row, !start_abs), last = name_row(r->end_row, !end_abs);
      if (first > layout_.last_row || last > layout_.last_row) return std::string("rows beyond the grid");
      return area(out, {first, 0, !start_abs, false}, {last, layout_.last_col, !end_abs, false}, sheet, cls);
    }
    return std::string("not a reference");
  }

  void put_error(Bytes& out, CellError e) {
    out.push_back(0x1C);
    out.push_back(error_token_code(e));
  }

  // #REF! in a formula is what a deleted cell, area or sheet leaves: it is
  // written as the token of a deleted reference in the class its place
  // asks (a value, a reference, an array), as the programs that deleted
  // it store it, so that readers show it where it stood; an error
  // constant there reads as no operand to some. One into another sheet
  // (Sheet2!#REF!) keeps that sheet while the workbook has it.
  Fail deleted_reference(const std::optional<std::string>& sheet, Bytes& out, std::uint8_t cls) {
    std::optional<BiffSheetTarget> target;
    if (sheet) target = targets_.sheet(BiffSheetRef{{}, *sheet, {}});
    if (target && target->found) {
      out.push_back(token(0x3C, cls));
      put_u16(out, target->xti);
    } else {
      out.push_back(token(0x2A, cls));
    }
    put_zeros(out, std::size_t{layout_.row_bytes} + 2);
    return std::nullopt;
  }

  Fail leaf(const Expr& e, Bytes& out, std::uint8_t cls) {
    switch (e.kind()) {
      case Expr::Kind::Number: {
        const double v = e.get<NumberExpr>()->value;
        if (std::isfinite(v) && v >= 0 && v <= 65535 && v == std::trunc(v)) {
          out.push_back(0x1E);
          put_u16(out, static_cast<std::uint16_t>(v));
        } else {
          out.push_back(0x1F);
          put_f64(out, v);
        }
        return std::nullopt;
      }
      case Expr::Kind::String:
        out.push_back(0x17);
        if (!layout_.put_string(out, e.get<StringExpr>()->value)) return std::string("a string too long");
        return std::nullopt;
      case Expr::Kind::Boolean:
        out.push_back(0x1D);
        out.push_back(e.get<BooleanExpr>()->value ? 1 : 0);
        return std::nullopt;
      case Expr::Kind::Error: {
        const auto* err = e.get<ErrorExpr>();
        if (err->value == CellError::Ref) return deleted_reference(err->sheet, out, cls);
        put_error(out, err->value);
        return std::nullopt;
      }
      case Expr::Kind::CellRef:
      case Expr::Kind::RangeRef:
      case Expr::Kind::ColumnRange:
      case Expr::Kind::RowRange:
        return area_of(e, own_book(sheet_of(e)), out, cls);
      case Expr::Kind::SheetSpanRef: {
        const auto* s = e.get<SheetSpanRefExpr>();
        if (!s->area) return std::string("a run of sheets without a reference");
        return area_of(*s->area, BiffSheetRef{{}, s->first_sheet, s->last_sheet}, out, cls);
      }
      case Expr::Kind::ExternalRef: {
        const auto* x = e.get<ExternalRefExpr>();
        return cell(out, corner(x->address), BiffSheetRef{x->book, x->sheet ? *x->sheet : std::string_view(), {}},
                    cls);
      }
      case Expr::Kind::TableRef: return table(*e.get<TableRefExpr>(), out, cls);
      case Expr::Kind::Name: return name(e.get<NameExpr>()->name, out, cls);
      case Expr::Kind::FunctionCall: return call(*e.get<FunctionCallExpr>(), out, cls);
      case Expr::Kind::ExternalCall: return external_call(*e.get<ExternalCallExpr>(), out);
      case Expr::Kind::ArrayLiteral: return array(*e.get<ArrayLiteralExpr>(), out);
      case Expr::Kind::Missing: return std::string("an omitted argument outside an argument list");
      default: return std::string("unsupported formula element");
    }
  }

  static const std::optional<std::string>& sheet_of(const Expr& e) {
    static const std::optional<std::string> kNone;
    if (const auto* c = e.get<CellRefExpr>()) return c->sheet;
    if (const auto* r = e.get<RangeRefExpr>()) return r->sheet;
    if (const auto* r = e.get<ColumnRangeExpr>()) return r->sheet;
    if (const auto* r = e.get<RowRangeExpr>()) return r->sheet;
    return kNone;
  }

  Fail table(const TableRefExpr& ref, Bytes& out, std::uint8_t cls) {
    BiffTableTarget t = targets_.table(ref);
    if (!t.found) {
      if (!t.stand_in) return std::move(t.error);
      put_error(out, *t.stand_in);
      return std::nullopt;
    }
    if (t.list) return list(ref, *t.list, out, cls);
    const Corner a{t.first_row, t.first_col, false, false};
    const Corner b{t.last_row, t.last_col, false, false};
    if (a.row > layout_.last_row || a.col > layout_.last_col || b.col > layout_.last_col) {
      return std::string("an area beyond the grid");
    }
    if (!t.xti) {
      out.push_back(token(0x25, cls));
    } else {
      out.push_back(layout_.area3d_reference_class ? std::uint8_t{0x3B} : token(0x3B, cls));
      put_u16(out, *t.xti);
    }
    put_row(out, a.row);
    put_row(out, std::min(b.row, layout_.last_row));
    put_column(out, a.col, false, false);
    put_column(out, b.col, false, false);
    return std::nullopt;
  }

  // The structured-reference token: 18 19, the extern-sheet entry, the
  // flags (columns in bits 0-1: all, one, a span; the row specifiers in
  // bits 2-6; the operand class in bits 10-11), the table's id, the first
  // and last column.
  Fail list(const TableRefExpr& ref, const BiffListTarget& t, Bytes& out, std::uint8_t cls) {
    std::uint16_t rows = 0;
    for (TableSpecifier s : ref.specifiers) {
      switch (s) {
        case TableSpecifier::All: rows |= kListAll; break;
        case TableSpecifier::Headers: rows |= kListHeaders; break;
        case TableSpecifier::Data: rows |= kListData; break;
        case TableSpecifier::Totals: rows |= kListTotals; break;
        case TableSpecifier::ThisRow: rows |= kListThisRow; break;
      }
    }
    std::uint16_t columns = 0, first = 0, last = 0;
    if (t.columns) {
      first = t.columns->first;
      last = t.columns->second;
      columns = first == last ? 1 : 2;
    }
    const std::uint16_t type = static_cast<std::uint16_t>(token_class(cls) + 1);
    out.push_back(0x18);
    out.push_back(0x19);
    put_u16(out, t.xti);
    put_u16(out, static_cast<std::uint16_t>(columns | (rows << 2) | (type << 10)));
    put_u32(out, t.table_id);
    put_u16(out, first);
    put_u16(out, last);
    return std::nullopt;
  }

  Fail name(std::string_view written, Bytes& out, std::uint8_t cls) {
    // A reference whose sheet was deleted, as files write it ("#REF!A1"):
    // it stands for #REF!, the value it has wherever it is read.
    if (written.starts_with("#REF!")) {
      put_error(out, CellError::Ref);
      return std::nullopt;
    }
    BiffNameTarget t = targets_.name(written);
    if (!t.found) {
      if (!t.stand_in) return std::move(t.error);
      put_error(out, *t.stand_in);
      return std::nullopt;
    }
    const std::uint8_t c = cls == kValue && t.value ? kValue : kRef;
    if (t.xti) {
      out.push_back(token(0x39, c));
      put_u16(out, *t.xti);
    } else {
      out.push_back(token(0x23, c));
    }
    put_u32(out, t.index);
    return std::nullopt;
  }

  // The arguments of a call, each in its class; an omitted one as the
  // missing-argument token.
  template <class ClassOf>
  Fail arguments(const std::vector<Expr>& args, Bytes& out, ClassOf&& class_at) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (is_missing(args[i])) {
        out.push_back(0x16);
      } else if (Fail failed = compile(args[i], out, class_at(i))) {
        return failed;
      }
    }
    return std::nullopt;
  }

  static std::string too_many(std::string_view name) {
    return "function '" + std::string(name) + "' has too many arguments";
  }

  // The class bits of a function token in a context of class `cls`: a
  // function that returns a reference keeps the context's class.
  static std::uint8_t call_class(bool returns_reference, std::uint8_t cls) {
    return cls == kRef && returns_reference ? kRef : kValue;
  }

  Fail call(const FunctionCallExpr& f, Bytes& out, std::uint8_t cls) {
    const std::size_t count = f.args.size();
    if (count > layout_.func_var_count_mask) return too_many(f.name);
    const std::optional<std::uint16_t> number = function_number_by_name(strip_function_prefixes(f.name));
    BiffCallTarget t = targets_.call(f, number);
    if (!t.found) {
      if (!t.stand_in) return std::move(t.error);
      put_error(out, *t.stand_in);
      return std::nullopt;
    }
    if (t.form != BiffCallTarget::Form::Number) {
      // Called by name: the arguments of an add-in function are written
      // as references, those of a later function in the classes the
      // catalogue gives them.
      const bool addin = number && is_addin_function_number(*number);
      const FunctionDescriptor* d = f.function;
      auto class_at = [&](std::size_t i) -> std::uint8_t {
        if (addin) return kRef;
        if (layout_.names_called_as_values) return kValue;
        if (number) return class_of(function_operand_class(*number, i));
        if (d) return class_of(i < d->arg_classes.size() ? d->arg_classes[i] : d->default_operand_class);
        return kValue;
      };
      const bool returns_reference = number ? function_returns_reference(*number) : d && d->returns_reference;
      return call_by_name(t, f.name, f.args, out, class_at, returns_reference ? cls : kValue);
    }
    const std::uint16_t n = t.number;
    if (n == kSum && count == 1 && !is_missing(f.args[0])) return sum(f.args[0], out);
    if (n == kIf && (count == 2 || count == 3)) {
      bool done = false;
      if (Fail failed = if_with_jumps(f.args, out, cls, done)) return failed;
      if (done) return std::nullopt;
    }
    if (n == kChoose && count >= 2) {
      bool done = false;
      if (Fail failed = choose_with_jumps(f.args, out, cls, done)) return failed;
      if (done) return std::nullopt;
    }
    const bool addin = is_addin_function_number(n);
    if (Fail failed = arguments(f.args, out, [&](std::size_t i) {
          return addin ? kRef : class_of(function_operand_class(n, i));
        })) {
      return failed;
    }
    const std::uint8_t c = call_class(function_returns_reference(n), cls);
    if (function_uses_fixed_arity(n, count)) {
      out.push_back(token(0x21, c));
    } else {
      out.push_back(token(0x22, c));
      out.push_back(static_cast<std::uint8_t>(count));
    }
    put_u16(out, n);
    return std::nullopt;
  }

  Fail external_call(const ExternalCallExpr& x, Bytes& out) {
    if (x.args.size() + 1 > layout_.func_var_count_mask) return too_many(x.name);
    BiffCallTarget t = targets_.external_call(x);
    if (!t.found) {
      if (!t.stand_in) return std::move(t.error);
      put_error(out, *t.stand_in);
      return std::nullopt;
    }
    return call_by_name(t, x.name, x.args, out, [](std::size_t) { return kRef; }, kValue);
  }

  // The name of the function, its arguments, then the call token of number
  // 255 with one operand more. `cls`: the class of the call's context where
  // the function returns a reference, else the value class.
  template <class ClassOf>
  Fail call_by_name(const BiffCallTarget& t, std::string_view written, const std::vector<Expr>& args, Bytes& out,
                    ClassOf&& class_at, std::uint8_t cls) {
    if (args.size() + 1 > layout_.func_var_count_mask) return too_many(written);
    const std::uint8_t name_class = layout_.names_called_as_values ? kValue : kRef;
    if (t.form == BiffCallTarget::Form::NameX) {
      out.push_back(static_cast<std::uint8_t>(0x39 + name_class * 0x20));
      put_u16(out, t.xti);
    } else {
      out.push_back(static_cast<std::uint8_t>(0x23 + name_class * 0x20));
    }
    put_u32(out, t.index);
    if (Fail failed = arguments(args, out, class_at)) return failed;
    out.push_back(token(0x22, layout_.names_called_as_values ? kValue : call_class(true, cls)));
    out.push_back(static_cast<std::uint8_t>(args.size() + 1));
    put_u16(out, kCallByName);
    return std::nullopt;
  }

  Fail sum(const Expr& arg, Bytes& out) {
    const Expr* inner = nullptr;
    bool paren_union = false;
    if (layout_.sum_in_memory_function) {
      if (const auto* u = arg.get<UnaryOpExpr>()) {
        if (u->op == UnaryOperator::Parens && u->operand) {
          if (const auto* b = u->operand->get<BinaryOpExpr>(); b && b->op == BinaryOperator::Union) {
            inner = u->operand.get();
            paren_union = true;
          }
        }
      } else if (const auto* b = arg.get<BinaryOpExpr>(); b && is_reference_operator(b->op)) {
        inner = &arg;
      }
    }
    if (inner) {
      Bytes sub;
      if (Fail failed = compile(*inner, sub, kRef)) return failed;
      if (sub.size() > 0xFFFF) return std::string("a sub-expression too long");
      out.push_back(0x29);
      put_u16(out, static_cast<std::uint16_t>(sub.size()));
      put_bytes(out, sub);
      if (paren_union) out.push_back(0x15);
    } else if (Fail failed = compile(arg, out, class_of(function_operand_class(kSum, 0)))) {
      return failed;
    }
    out.insert(out.end(), {0x19, 0x10, 0x00, 0x00});
    return std::nullopt;
  }

  static bool any_missing(const std::vector<Expr>& args) {
    return std::any_of(args.begin(), args.end(), is_missing);
  }

  // Compiles each argument into its own buffer, their array data into one
  // buffer of its own.
  Fail compile_parts(const std::vector<Expr>& args, std::uint16_t number, std::vector<Bytes>& parts, Bytes& data) {
    Bytes* saved = rgcb_;
    rgcb_ = &data;
    Fail failed;
    for (std::size_t i = 0; i < args.size() && !failed; ++i) {
      failed = compile(args[i], parts[i], class_of(function_operand_class(number, i)));
    }
    rgcb_ = saved;
    return failed;
  }

  // The call token of IF and CHOOSE after their jumps.
  void put_jump_call(Bytes& out, std::uint16_t number, std::size_t count, std::uint8_t cls) {
    out.push_back(token(0x22, call_class(function_returns_reference(number), cls)));
    out.push_back(static_cast<std::uint8_t>(count));
    put_u16(out, number);
  }

  // IF with its jumps; not `done` when an argument is omitted or a part is
  // too long for its jump, and the plain call is written instead.
  Fail if_with_jumps(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls, bool& done) {
    if (any_missing(args)) return std::nullopt;
    std::vector<Bytes> parts(args.size());
    Bytes data;
    if (Fail failed = compile_parts(args, kIf, parts, data)) return failed;
    if (parts[1].size() > 0xFFFB || (parts.size() == 3 && parts[2].size() > 0xFFF8)) return std::nullopt;
    put_bytes(*rgcb_, data);
    put_bytes(out, parts[0]);
    out.insert(out.end(), {0x19, 0x02});
    put_u16(out, static_cast<std::uint16_t>(parts[1].size() + 4));
    put_bytes(out, parts[1]);
    if (parts.size() == 3) {
      out.insert(out.end(), {0x19, 0x08});
      put_u16(out, static_cast<std::uint16_t>(parts[2].size() + 7));
      put_bytes(out, parts[2]);
    }
    out.insert(out.end(), {0x19, 0x08, 0x03, 0x00});
    put_jump_call(out, kIf, args.size(), cls);
    done = true;
    return std::nullopt;
  }

  // CHOOSE with its jump table, as IF.
  Fail choose_with_jumps(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls, bool& done) {
    if (any_missing(args)) return std::nullopt;
    const std::size_t n = args.size();
    std::vector<Bytes> parts(n);
    Bytes data;
    if (Fail failed = compile_parts(args, kChoose, parts, data)) return failed;
    // parts[0] is the index, parts[1..n-1] the choices.
    std::vector<std::uint64_t> table(n);
    table[0] = 2 * n;
    for (std::size_t i = 1; i < n; ++i) table[i] = table[i - 1] + parts[i].size() + 4;
    std::vector<std::uint64_t> gotos(n, 3);
    for (std::size_t i = n - 1; i-- > 1;) gotos[i] = gotos[i + 1] + parts[i + 1].size() + 4;
    for (std::size_t i = 0; i < n; ++i) {
      if (table[i] > 0xFFFF || gotos[i] > 0xFFFF) return std::nullopt;
    }
    put_bytes(*rgcb_, data);
    put_bytes(out, parts[0]);
    out.insert(out.end(), {0x19, 0x04});
    put_u16(out, static_cast<std::uint16_t>(n - 1));
    for (std::uint64_t entry : table) put_u16(out, static_cast<std::uint16_t>(entry));
    for (std::size_t i = 1; i < n; ++i) {
      put_bytes(out, parts[i]);
      out.insert(out.end(), {0x19, 0x08});
      put_u16(out, static_cast<std::uint16_t>(gotos[i]));
    }
    put_jump_call(out, kChoose, n, cls);
    done = true;
    return std::nullopt;
  }

  // An element of an array constant; a sign before a number belongs to it.
  static std::optional<ArrayElement> array_element(const Expr& e) {
    const Expr* x = &e;
    double sign = 1;
    while (const auto* u = x->get<UnaryOpExpr>()) {
      if (u->op == UnaryOperator::Negate) {
        sign = -sign;
      } else if (u->op != UnaryOperator::Plus) {
        return std::nullopt;
      }
      if (!u->operand) return std::nullopt;
      x = u->operand.get();
    }
    ArrayElement out;
    if (const auto* n = x->get<NumberExpr>()) {
      out.kind = ArrayElement::Kind::Number;
      out.number = sign * n->value;
      return out;
    }
    if (x != &e) return std::nullopt;
    if (const auto* s = x->get<StringExpr>()) {
      out.kind = ArrayElement::Kind::String;
      out.text = s->value;
    } else if (const auto* b = x->get<BooleanExpr>()) {
      out.kind = ArrayElement::Kind::Boolean;
      out.boolean = b->value;
    } else if (const auto* err = x->get<ErrorExpr>()) {
      out.kind = ArrayElement::Kind::Error;
      out.error = err->value;
    } else {
      return std::nullopt;
    }
    return out;
  }

  Fail array(const ArrayLiteralExpr& a, Bytes& out) {
    if (a.rows.empty() || a.rows[0].empty()) return std::string("an empty array");
    const std::size_t cols = a.rows[0].size();
    if (cols > layout_.max_array_cols || a.rows.size() > layout_.max_array_rows) return std::string("an array too large");
    Bytes data;
    layout_.put_array_size(data, a.rows.size(), cols);
    for (const auto& row : a.rows) {
      if (row.size() != cols) return std::string("an array whose rows differ in length");
      for (const Expr& element : row) {
        const std::optional<ArrayElement> v = array_element(element);
        if (!v) return std::string("an array element that is not a constant");
        if (!layout_.put_array_element(data, *v)) return std::string("an array element too long");
      }
    }
    out.push_back(0x60);
    put_zeros(out, std::size_t{layout_.array_token_bytes} - 1);
    put_bytes(*rgcb_, data);
    return std::nullopt;
  }

  const TokenLayout& layout_;
  BiffTargets& targets_;
  const BiffEncodeOptions& options_;
  Bytes* rgcb_;
  int depth_ = 0;
};

}  // namespace

Result<void, std::string> encode_binary_formula(const Expr& expr, const TokenLayout& layout, BiffTargets& targets,
                                                const BiffEncodeOptions& options, Bytes& rgce, Bytes& rgcb) {
  Encoder encoder(layout, targets, options, rgcb);
  const auto* b = expr.get<BinaryOpExpr>();
  if (!options.union_in_memory_function || !b || b->op != BinaryOperator::Union) {
    if (Fail failed = encoder.compile(expr, rgce, class_of(options.root_class))) return Err(std::move(*failed));
    return {};
  }
  Bytes list;
  if (Fail failed = encoder.compile(expr, list, class_of(options.root_class))) return Err(std::move(*failed));
  if (list.size() + 3 <= 0xFFFF) {
    rgce.push_back(0x29);
    put_u16(rgce, static_cast<std::uint16_t>(list.size()));
  }
  put_bytes(rgce, list);
  return {};
}

bool is_reference_root(const Expr& e) {
  switch (e.kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef:
    case Expr::Kind::ExternalRef:
    case Expr::Kind::Name:
      return true;
    case Expr::Kind::BinaryOp: return is_reference_operator(e.get<BinaryOpExpr>()->op);
    default: return false;
  }
}

std::string called_function_name(const FunctionCallExpr& f) {
  if (const FunctionDescriptor* d = f.function) {
    return (d->prefix.empty() ? std::string(kFuturePrefix) : std::string(d->prefix)) + std::string(d->name);
  }
  const std::string_view bare = strip_function_prefixes(f.name);
  std::string out(std::string_view(f.name).substr(0, f.name.size() - bare.size()));
  for (char& c : out) c = ascii_lower(c);
  for (char c : bare) out.push_back(ascii_upper(c));
  return out;
}

bool is_function_name_stand_in(ByteView tokens) {
  // The error constant token is the same in both token forms.
  constexpr std::uint8_t kErrorConstant = 0x1C;
  return tokens.empty() || (tokens.size() == 2 && tokens[0] == kErrorConstant);
}

bool is_stand_in_name(bool function, bool procedure, bool hidden, std::uint16_t function_group,
                      std::string_view name, ByteView tokens) {
  const bool defined_by_code = (function || procedure) && tokens.empty();
  const bool users_own = !hidden || function_group != 0;
  if ((function && !defined_by_code && !users_own && is_function_name_stand_in(tokens)) ||
      is_future_function_name(name)) {
    return true;
  }
  return !function && !procedure && is_function_name_stand_in(tokens) && name.size() > kParameterPrefix.size() &&
         ascii_equal_ignore_case(name.substr(0, kParameterPrefix.size()), kParameterPrefix);
}

void collect_used_names(const Expr& root, std::map<std::string, std::string>& names) {
  // The names the LET and LAMBDA calls around a node bind: a scope per call,
  // each node carrying its innermost.
  constexpr std::size_t kNoScope = static_cast<std::size_t>(-1);
  struct Scope {
    std::vector<std::string_view> names;
    std::size_t outer = kNoScope;
  };
  std::vector<Scope> scopes;
  auto bound = [&](std::size_t scope, std::string_view name) {
    for (; scope != kNoScope; scope = scopes[scope].outer) {
      for (std::string_view b : scopes[scope].names) {
        if (ascii_equal_ignore_case(b, name)) return true;
      }
    }
    return false;
  };
  std::vector<std::pair<const Expr*, std::size_t>> stack{{&root, kNoScope}};
  while (!stack.empty()) {
    const auto [e, scope] = stack.back();
    stack.pop_back();
    std::size_t inner = scope;
    if (const auto* f = e->get<FunctionCallExpr>()) {
      const std::string_view called = strip_function_prefixes(f->name);
      const bool let = ascii_equal_ignore_case(called, "LET");
      if (let || ascii_equal_ignore_case(called, "LAMBDA")) {
        // LET binds every other argument but its last, LAMBDA all but its last.
        Scope own{{}, scope};
        for (std::size_t a = 0; a + 1 < f->args.size(); a += let ? 2 : 1) {
          if (const auto* n = f->args[a].get<NameExpr>()) own.names.push_back(n->name);
        }
        scopes.push_back(std::move(own));
        inner = scopes.size() - 1;
      }
    } else if (const auto* n = e->get<NameExpr>()) {
      const auto book = split_book_prefix(n->name);
      if (!(book && book->rest.starts_with('!')) && !split_sheet_qualified_name(n->name)) {
        std::string written = n->name;
        const bool prefixed = n->name.size() > kParameterPrefix.size() &&
                              ascii_equal_ignore_case(n->name.substr(0, kParameterPrefix.size()), kParameterPrefix);
        if (!prefixed && bound(scope, n->name)) written.insert(0, kParameterPrefix);
        names.try_emplace(ascii_to_lower(n->name), std::move(written));
      }
      continue;
    }
    if (const auto* b = e->get<BinaryOpExpr>()) {
      if (b->right) stack.emplace_back(b->right.get(), inner);
      if (b->left) stack.emplace_back(b->left.get(), inner);
    } else if (const auto* u = e->get<UnaryOpExpr>()) {
      if (u->operand) stack.emplace_back(u->operand.get(), inner);
    } else if (const auto* f = e->get<FunctionCallExpr>()) {
      for (const Expr& a : f->args) stack.emplace_back(&a, inner);
    } else if (const auto* x = e->get<ExternalCallExpr>()) {
      for (const Expr& a : x->args) stack.emplace_back(&a, inner);
    } else if (const auto* a = e->get<ArrayLiteralExpr>()) {
      for (const auto& row : a->rows) {
        for (const Expr& el : row) stack.emplace_back(&el, inner);
      }
    }
  }
}

bool is_future_function_name(std::string_view name) {
  return name.size() >= kFuturePrefix.size() &&
         ascii_equal_ignore_case(name.substr(0, kFuturePrefix.size()), kFuturePrefix);
}

}  // namespace tabvell::formula
