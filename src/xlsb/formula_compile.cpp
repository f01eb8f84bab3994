/*
 * Compiles the text of a formula into BIFF12 tokens plus trailing data that holds the values of
 * its array constants. compile_biff12_formula() parses the text and picks the class wanted of the
 * result, and a Compiler then walks the tree, writing operands before their operators. The wanted
 * class travels down the tree and ends up in the token bytes of references and functions. Sheets,
 * defined names and placeholder names are not looked up in a file but in the context, whose
 * numbering must match what the workbook part writes. Some things that cannot be resolved become
 * an error value with a warning; others fail the whole formula with a message.
 */
#include "xlsb/formula_compile.h"

#include <cmath>

#include "base/log.h"
#include "base/stack_room.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "formula/eval/table_rect.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/biff_tokens.h"
#include "formula/syntax/formula_error.h"
#include "formula/syntax/parser.h"

namespace tabvell::xlsb {
namespace {

using formula::BinaryOperator;
using formula::Expr;
using formula::UnaryOperator;

// Operand classes as multiples of 32 in a token byte: the cell token 0x24 stays 0x24 for a
// reference and becomes 0x24 + 32 = 0x44 for a value. The arithmetic in cell(), area() and call()
// depends on these being 0 and 1.
constexpr std::uint8_t kRef = 0;
constexpr std::uint8_t kValue = 1;
// Both are counted from 0. Whole-column and whole-row ranges are stored as areas that run to these
// limits.
constexpr std::uint32_t kLastRow = 1048575;
constexpr std::uint16_t kLastCol = 16383;
// Function numbers that call() singles out because they may be written in a form other than the
// plain function token.
constexpr std::uint16_t kIf = 1, kSum = 4, kChoose = 100;

// Recursion follows arguments, array elements and right operands; left
// operands are walked in a loop. The stack check keeps small thread stacks
// safe whatever the depth bound allows.
constexpr int kMaxDepth = static_cast<int>(formula::kMaxNesting) * 4;
// Stack that must still be free when compile() is entered; with less, the formula fails just as
// one nested too deep does, instead of overflowing the stack.
constexpr std::size_t kStackReserve = std::size_t{32} * 1024 * kStackFrameScale;

// The context's function maps are searched with this form, so their keys must be in ASCII upper
// case. Letters beyond ASCII are left as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Whatever is not a plain reference operand is compiled as a value.
std::uint8_t class_of(formula::OperandClass c) { return c == formula::OperandClass::Reference ? kRef : kValue; }

// Packs a column and both relative flags into 16 bits: the column in the low 14, bit 14 for a
// relative column, bit 15 for a relative row. A1 gives 0xC000, $C$5 gives 0x0002 and C$5 gives
// 0x4002. The row's flag sits here because the row itself is written as a full 32-bit number.
std::uint16_t column_word(std::uint16_t col, bool col_relative, bool row_relative) {
  return static_cast<std::uint16_t>((col & 0x3FFF) | (col_relative ? 0x4000 : 0) | (row_relative ? 0x8000 : 0));
}

// One corner of a reference, counted from 0. The row's flag comes before the column's, while
// column_word() takes the column's first; both are bools, so a swap would compile without
// complaint.
struct Corner {
  std::uint32_t row;
  std::uint16_t col;
  bool row_relative, col_relative;
};

void warn(const std::string& message) { log(LogLevel::kWarn, kCompilerLogTarget, message); }

bool is_missing(const Expr& e) { return e.kind() == Expr::Kind::Missing; }

// Compiles one formula. The methods that return an optional string append to `out` and return
// nothing on success or a message on failure; after a failure `out` may hold half a formula and
// must be discarded. The context is held by reference and must outlive the compiler.
class Compiler {
 public:
  Compiler(const Biff12CompileContext& context, std::optional<std::size_t> sheet, std::uint32_t row,
           std::uint16_t col, Bytes& trailing)
      : ctx_(context), sheet_(sheet), row_(row), col_(col), trailing_(&trailing) {}

  // Entry for the root and for nested operands, arguments and branches. The depth is taken back on
  // failure too, so it stays in balance. A long chain of left operands counts as one level, since
  // compile_spine() walks it without coming back here.
  std::optional<std::string> compile(const Expr& e, Bytes& out, std::uint8_t cls) {
    if (depth_ >= kMaxDepth || stack_room() < kStackReserve) return std::string("formula nesting too deep");
    ++depth_;
    auto r = compile_spine(e, out, cls);
    --depth_;
    return r;
  }

 private:
  // An operator whose left or only operand is being written first, with the class wanted of its
  // result.
  struct Pending {
    const Expr* node;
    std::uint8_t cls;
  };

  // Goes down the left operands to the first leaf, stacking the operators passed, then unwinds the
  // stack and writes each right operand followed by its operator. For 1-2-3 the stack holds the
  // outer minus, then the inner one; the leaf 1 is written, then 2 and minus, then 3 and minus.
  std::optional<std::string> compile_spine(const Expr& top, Bytes& out, std::uint8_t cls) {
    std::vector<Pending> pending;
    const Expr* e = &top;
    while (true) {
      if (const auto* b = e->get<formula::BinaryOpExpr>()) {
        pending.push_back({e, cls});
        cls = operand_class(b->op);
        e = b->left.get();
        continue;
      }
      if (const auto* u = e->get<formula::UnaryOpExpr>()) {
        pending.push_back({e, cls});
        // Parentheses hand the wanted class through, so a range in them can still serve as a
        // reference; the other unary operators ask for a value.
        if (u->op != UnaryOperator::Parens) cls = kValue;
        e = u->operand.get();
        continue;
      }
      if (auto err = leaf(*e, out, cls)) return err;
      break;
    }
    // Innermost operator first: it was stacked last, and its result is the left operand of the one
    // stacked before it.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (const auto* b = it->node->get<formula::BinaryOpExpr>()) {
        if (auto err = compile(*b->right, out, operand_class(b->op))) return err;
        out.push_back(formula::binary_operator_token(b->op));
      } else {
        const UnaryOperator op = it->node->get<formula::UnaryOpExpr>()->op;
        // "@" and "#" have no token: the operand stands alone.
        if (op != UnaryOperator::ImplicitIntersection && op != UnaryOperator::SpillRef) {
          out.push_back(formula::unary_operator_token(op));
        }
      }
    }
    return std::nullopt;
  }

  // Range, union and intersection work on references themselves and not on the cells' contents, so
  // both their sides keep the reference class.
  static std::uint8_t operand_class(BinaryOperator op) {
    return op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect ? kRef : kValue;
  }

  // Turns a sheet name into its extern-sheet index: its position in the context's list plus the
  // base, so the third sheet with a base of 1 gives 2 + 1 = 3. Case is ignored for ASCII letters
  // only. The return value is the error, so a caller tests for success with `!xti(...)`.
  std::optional<std::string> xti(const std::string& sheet, std::uint16_t& out) const {
    for (std::size_t p = 0; p < ctx_.sheet_names.size(); ++p) {
      if (ascii_equal_ignore_case(ctx_.sheet_names[p], sheet)) {
        out = static_cast<std::uint16_t>(p + ctx_.xti_base);
        return std::nullopt;
      }
    }
    return "unknown sheet '" + sheet + "'";
  }

  // A reference with a sheet takes a different token and carries the extern-sheet index before the
  // row; without one it means the formula's own sheet. In value class the two tokens are 0x5A and
  // 0x44.
  std::optional<std::string> cell(Bytes& out, const Corner& c, const std::optional<std::string>& sheet,
                                  std::uint8_t cls) {
    if (sheet) {
      std::uint16_t x = 0;
      if (auto err = xti(*sheet, x)) return err;
      out.push_back(static_cast<std::uint8_t>(0x3A + 32 * cls));
      put_u16(out, x);
    } else {
      out.push_back(static_cast<std::uint8_t>(0x24 + 32 * cls));
    }
    put_u32(out, c.row);
    put_u16(out, column_word(c.col, c.col_relative, c.row_relative));
    return std::nullopt;
  }

  // Same scheme as cell(), but both rows come first and then both column words. The corners are
  // written in the order given, without sorting.
  std::optional<std::string> area(Bytes& out, const Corner& a, const Corner& b, const std::optional<std::string>& sheet,
                                  std::uint8_t cls) {
    if (sheet) {
      std::uint16_t x = 0;
      if (auto err = xti(*sheet, x)) return err;
      out.push_back(static_cast<std::uint8_t>(0x3B + 32 * cls));
      put_u16(out, x);
    } else {
      out.push_back(static_cast<std::uint8_t>(0x25 + 32 * cls));
    }
    put_u32(out, a.row);
    put_u32(out, b.row);
    put_u16(out, column_word(a.col, a.col_relative, a.row_relative));
    put_u16(out, column_word(b.col, b.col_relative, b.row_relative));
    return std::nullopt;
  }

  // The parser marks what is absolute, the tokens mark what is relative, hence the negations.
  static Corner corner(const core::CellAddress& a) { return {a.row, a.col, !a.row_absolute, !a.col_absolute}; }

  // Writes an expression that is neither a binary nor a unary operator; compile_spine() has taken
  // those apart already. Function calls go back through compile() for their arguments, which is
  // where the recursion comes from.
  std::optional<std::string> leaf(const Expr& e, Bytes& out, std::uint8_t cls) {
    switch (e.kind()) {
      case Expr::Kind::Number: {
        const double v = e.get<formula::NumberExpr>()->value;
        // Whole numbers from 0 to 65535 take 3 bytes, others 9: 65535 goes the short way, 65536
        // and 2.5 as doubles. NaN fails the comparisons and so takes the long form too.
        if (v >= 0 && v <= 65535 && v == std::floor(v)) {
          out.push_back(0x1E);
          put_u16(out, static_cast<std::uint16_t>(v));
        } else {
          out.push_back(0x1F);
          put_f64(out, v);
        }
        return std::nullopt;
      }
      case Expr::Kind::String: {
        const std::u16string units = utf8_to_utf16(e.get<formula::StringExpr>()->value);
        // The count is 16 bits wide: longer texts are cut at the last whole
        // character that fits.
        std::size_t n = std::min<std::size_t>(units.size(), 0xFFFF);
        // If the cut at 65535 units falls right after the first half of a surrogate pair, that
        // half goes as well and 65534 units are written.
        if (n < units.size() && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
        out.push_back(0x17);
        put_u16(out, static_cast<std::uint16_t>(n));
        for (std::size_t i = 0; i < n; ++i) put_u16(out, units[i]);
        return std::nullopt;
      }
      case Expr::Kind::Boolean:
        out.push_back(0x1D);
        out.push_back(e.get<formula::BooleanExpr>()->value ? 1 : 0);
        return std::nullopt;
      case Expr::Kind::Error:
        out.push_back(0x1C);
        out.push_back(formula::error_token_code(e.get<formula::ErrorExpr>()->value));
        return std::nullopt;
      case Expr::Kind::CellRef: {
        const auto* r = e.get<formula::CellRefExpr>();
        return cell(out, corner(r->address), r->sheet, cls);
      }
      case Expr::Kind::RangeRef: {
        const auto* r = e.get<formula::RangeRefExpr>();
        return area(out, corner(r->start), corner(r->end), r->sheet, cls);
      }
      case Expr::Kind::ColumnRange: {
        // The rows are fixed at the first and last of the grid and marked absolute, so only the
        // columns can shift: C:E becomes rows 0 to 1048575 of columns 2 to 4.
        const auto* r = e.get<formula::ColumnRangeExpr>();
        return area(out, {0, r->start_col, false, !r->start_absolute}, {kLastRow, r->end_col, false, !r->end_absolute},
                    r->sheet, cls);
      }
      case Expr::Kind::RowRange: {
        // The counterpart for whole rows: the columns run from 0 to the last and are absolute.
        const auto* r = e.get<formula::RowRangeExpr>();
        return area(out, {r->start_row, 0, !r->start_absolute, false}, {r->end_row, kLastCol, !r->end_absolute, false},
                    r->sheet, cls);
      }
      // A span of sheets fails the formula, unlike the external reference below, which is replaced
      // by an error value.
      case Expr::Kind::SheetSpanRef: {
        const auto* s = e.get<formula::SheetSpanRefExpr>();
        return "unknown sheet '" + s->first_sheet + ":" + s->last_sheet + "'";
      }
      case Expr::Kind::Name: return name(e.get<formula::NameExpr>()->name, out, cls);
      case Expr::Kind::TableRef: return table_ref(*e.get<formula::TableRefExpr>(), out, cls);
      case Expr::Kind::ExternalRef:
        // The two bytes are an error token and the code of #REF!. They stand as an ordinary
        // operand, so the rest of the formula still compiles.
        warn("external workbook reference compilation not supported, emitting #REF!");
        out.push_back(0x1C);
        out.push_back(0x17);
        return std::nullopt;
      case Expr::Kind::FunctionCall: return call(*e.get<formula::FunctionCallExpr>(), out, cls);
      case Expr::Kind::ExternalCall: return external_call(*e.get<formula::ExternalCallExpr>(), out);
      case Expr::Kind::ArrayLiteral: return array(*e.get<formula::ArrayLiteralExpr>(), out);
      case Expr::Kind::Missing:
        out.push_back(0x16);
        return std::nullopt;
      default: return std::string("unsupported formula element");
    }
  }

  // A structured reference as the area of its table, absolute, on the
  // table's sheet.
  std::optional<std::string> table_ref(const formula::TableRefExpr& ref, Bytes& out, std::uint8_t cls) {
    std::optional<core::SheetRange> rect;
    if (ctx_.workbook) {
      // `sheet_` is a position among the workbook's sheets, while tables are found by worksheet
      // index; `worksheet_at` translates and may have no entry for a sheet. The value -1 then
      // stands for no worksheet.
      const std::optional<std::size_t> own =
          sheet_ && *sheet_ < ctx_.worksheet_at.size() ? ctx_.worksheet_at[*sheet_] : std::nullopt;
      rect = formula::table_reference_rect(*ctx_.workbook, ref, own.value_or(static_cast<std::size_t>(-1)), row_,
                                           col_);
      // A table on another sheet needs that sheet's position to be addressed. Without one the
      // reference is treated as unresolved, which also keeps the lookup further down within
      // bounds.
      if (rect && own != rect->sheet && rect->sheet >= ctx_.position_of_worksheet.size()) rect.reset();
    }
    if (!rect) {
      warn("structured reference names no table range, emitting #REF!");
      out.push_back(0x1C);
      out.push_back(0x17);
      return std::nullopt;
    }
    const Corner a{rect->range.start.row, rect->range.start.col, false, false};
    const Corner b{rect->range.end.row, rect->range.end.col, false, false};
    const std::optional<std::size_t> own =
        sheet_ && *sheet_ < ctx_.worksheet_at.size() ? ctx_.worksheet_at[*sheet_] : std::nullopt;
    // On the formula's own sheet the area is written without an extern-sheet index.
    if (own == rect->sheet) return area(out, a, b, std::nullopt, cls);
    // The sheet is known by index here, so the token is written directly instead of through
    // area(), which would look a sheet up by name.
    const std::size_t position = ctx_.position_of_worksheet[rect->sheet];
    out.push_back(static_cast<std::uint8_t>(0x3B + 32 * cls));
    put_u16(out, static_cast<std::uint16_t>(position + ctx_.xti_base));
    put_u32(out, a.row);
    put_u32(out, b.row);
    put_u16(out, column_word(a.col, false, false));
    put_u16(out, column_word(b.col, false, false));
    return std::nullopt;
  }

  std::optional<std::string> name(const std::string& text, Bytes& out, std::uint8_t cls) {
    // A name scoped to the formula's sheet wins over the workbook's; one
    // scoped to another sheet is taken only when nothing else matches. A
    // name written after a sheet ("Sheet2!Total") is that sheet's own.
    std::optional<std::size_t> found, workbook, other;
    if (const auto q = formula::split_sheet_qualified_name(text)) {
      // An unknown sheet in front of a name does not fail the formula as it does for a cell: the
      // name just stays unfound and becomes #NAME?.
      std::uint16_t x = 0;
      if (!xti(q->sheet, x)) {
        // Takes the base off again, because scopes are stored as sheet positions.
        const std::size_t owner = x - ctx_.xti_base;
        for (std::size_t i = 0; i < ctx_.defined_names.size() && !found; ++i) {
          const auto& d = ctx_.defined_names[i];
          if (d.scope == owner && ascii_equal_ignore_case(d.name, q->name)) found = i;
        }
      }
    } else {
      // The search goes on past a workbook name or one of another sheet, as a later entry may
      // belong to the formula's own sheet; only such a match ends it. Among equals the first wins.
      for (std::size_t i = 0; i < ctx_.defined_names.size(); ++i) {
        const auto& d = ctx_.defined_names[i];
        if (!ascii_equal_ignore_case(d.name, text)) continue;
        if (sheet_ && d.scope == sheet_) {
          found = i;
          break;
        }
        if (!d.scope && !workbook) workbook = i;
        if (d.scope && !other) other = i;
      }
      if (!found) found = workbook ? workbook : other;
    }
    if (!found) {
      // As with #REF! above, an error value takes the operand's place and the formula is kept.
      warn("unknown named range '" + text + "', emitting #NAME?");
      out.push_back(0x1C);
      out.push_back(0x1D);
      return std::nullopt;
    }
    // In a reference context the name keeps the reference class; elsewhere the class is the one
    // the context gives for this name, so a value class of 1 yields 0x43.
    const std::uint8_t token = cls == kRef ? 0x23 : static_cast<std::uint8_t>(0x23 + 32 * ctx_.defined_names[*found].value_class);
    out.push_back(token);
    // Names are counted from 1, and the placeholders of the newer functions come before the
    // defined ones: with two placeholders the first defined name is 0 + 1 + 2 = 3. The order in
    // which names are written to the workbook must agree with this.
    put_u32(out, static_cast<std::uint32_t>(*found + 1 + ctx_.future_functions.size()));
    return std::nullopt;
  }

  // Writes the arguments in order. An omitted one gets a token of its own, because the count that
  // call() writes includes it. Arguments of add-in functions are compiled as references; for
  // others the class depends on function and position.
  std::optional<std::string> arguments(const std::vector<Expr>& args, Bytes& out, std::uint16_t number, bool addin) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (is_missing(args[i])) {
        out.push_back(0x16);
        continue;
      }
      const std::uint8_t cls = addin ? kRef : class_of(formula::function_operand_class(number, i));
      if (auto err = compile(args[i], out, cls)) return err;
    }
    return std::nullopt;
  }

  // The class of a function token in a context of class `cls`.
  static std::uint8_t call_class(std::uint16_t number, std::uint8_t cls) {
    // Only a function that can return a reference follows the context; the rest give a value even
    // where a reference is wanted.
    return formula::function_returns_reference(number) ? cls : kValue;
  }

  // Tries the functions known by number first, with short forms for SUM, IF and CHOOSE, and then
  // the newer ones that are called through a placeholder name. A name found in neither fails the
  // formula.
  std::optional<std::string> call(const formula::FunctionCallExpr& f, Bytes& out, std::uint8_t cls) {
    // Newer functions are written with their file prefixes; the catalogue
    // and the placeholder names know them without.
    const std::string_view lookup = formula::strip_function_prefixes(f.name);
    // The count is written in one byte.
    if (f.args.size() > 255) return "function '" + f.name + "' has too many arguments";
    const std::size_t count = f.args.size();
    if (const auto number = formula::function_number_by_name(lookup)) {
      const std::uint16_t n = *number;
      // SUM of a single argument is written as the argument and a 4-byte attribute, with no
      // function token. An omitted argument takes the ordinary way.
      if (n == kSum && count == 1 && !is_missing(f.args[0])) {
        if (auto err = compile(f.args[0], out, class_of(formula::function_operand_class(kSum, 0)))) return err;
        out.insert(out.end(), {0x19, 0x10, 0x00, 0x00});
        return std::nullopt;
      }
      if (n == kIf && (count == 2 || count == 3)) {
        bool done = false;
        // When `done` stays false nothing has been written, and the plain call below compiles the
        // arguments afresh. The same holds for CHOOSE.
        if (auto err = if_with_jumps(f.args, out, cls, done)) return err;
        if (done) return std::nullopt;
      }
      if (n == kChoose && count >= 2) {
        bool done = false;
        if (auto err = choose_with_jumps(f.args, out, cls, done)) return err;
        if (done) return std::nullopt;
      }
      if (auto err = arguments(f.args, out, n, formula::is_addin_function_number(n))) return err;
      const std::uint8_t k = call_class(n, cls);
      // A function with a fixed number of arguments needs no count in its token; the other form
      // carries it before the function number. In value class the bytes are 0x41 and 0x42.
      if (formula::function_uses_fixed_arity(n, count)) {
        out.push_back(static_cast<std::uint8_t>(0x21 + 32 * k));
        put_u16(out, n);
      } else {
        out.push_back(static_cast<std::uint8_t>(0x22 + 32 * k));
        out.push_back(static_cast<std::uint8_t>(count));
        put_u16(out, n);
      }
      return std::nullopt;
    }
    const auto it = ctx_.future_functions.find(upper(lookup));
    if (it == ctx_.future_functions.end()) return "unknown function '" + f.name + "'";
    // The placeholder name counts as an argument, so 254 real ones make 255, the most the count
    // byte can hold.
    if (count >= 255) return "function '" + f.name + "' has too many arguments";
    // The name goes before the arguments, and the closing call with number 0x00FF takes it as its
    // first operand. For two arguments the count written is 3.
    out.push_back(0x43);
    put_u32(out, it->second);
    for (const Expr& a : f.args) {
      if (is_missing(a)) {
        out.push_back(0x16);
      } else if (auto err = compile(a, out, kValue)) {
        return err;
      }
    }
    out.push_back(0x42);
    out.push_back(static_cast<std::uint8_t>(count + 1));
    put_u16(out, 0x00FF);
    return std::nullopt;
  }

  // Like a newer function, but the placeholder is reached through the add-in's extern-sheet index,
  // and its name is looked up with any prefix left on. A missing placeholder fails the formula, so
  // the names must be collected into the context before compiling.
  std::optional<std::string> external_call(const formula::ExternalCallExpr& x, Bytes& out) {
    if (x.args.size() > 254) return "function '" + x.name + "' has too many arguments";
    const auto it = ctx_.external_functions.find(upper(x.name));
    if (it == ctx_.external_functions.end()) return "external function '" + x.name + "' missing placeholder name";
    out.push_back(0x59);
    put_u16(out, ctx_.addin_xti);
    put_u32(out, it->second);
    for (const Expr& a : x.args) {
      if (is_missing(a)) {
        out.push_back(0x16);
      } else if (auto err = compile(a, out, kRef)) {
        return err;
      }
    }
    out.push_back(0x42);
    out.push_back(static_cast<std::uint8_t>(x.args.size() + 1));
    put_u16(out, 0x00FF);
    return std::nullopt;
  }

  // The token of IF and CHOOSE after their jumps.
  static std::uint8_t jump_call_token(std::uint16_t number, std::uint8_t cls) {
    // Makes the same choice as call_class(), as a finished token byte: both functions are written
    // with an argument count.
    if (cls == kValue) return 0x42;
    return formula::function_returns_reference(number) ? 0x22 : 0x42;
  }

  // Writes the condition, a jump to the second branch, and behind each branch a jump to the end.
  // The parts are compiled into buffers of their own because the jumps need their sizes
  // beforehand. An omitted argument, or a branch too long for a 16-bit jump, leaves `done` false
  // and `out` untouched.
  std::optional<std::string> if_with_jumps(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls, bool& done) {
    for (const Expr& a : args) {
      if (is_missing(a)) return std::nullopt;
    }
    Bytes parts[3];
    Bytes trailing;
    Bytes* saved = trailing_;
    // Array values of the parts are gathered aside. If the plain form has to be used instead they
    // are dropped; otherwise the second compilation would store them twice. The old target must be
    // restored on the error path too.
    trailing_ = &trailing;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (auto err = compile(args[i], parts[i], class_of(formula::function_operand_class(kIf, i)))) {
        trailing_ = saved;
        return err;
      }
    }
    trailing_ = saved;
    // The limits are 65535 less the 4 and the 7 added below. With two arguments the third part is
    // empty and passes.
    if (parts[1].size() > 65531 || parts[2].size() > 65528) return std::nullopt;
    trailing_->insert(trailing_->end(), trailing.begin(), trailing.end());
    put_bytes(out, parts[0]);
    out.insert(out.end(), {0x19, 0x02});
    // Skips the first branch and the 4-byte jump behind it. For a branch of 3 bytes, such as the
    // number 5, the distance is 7.
    put_u16(out, static_cast<std::uint16_t>(parts[1].size() + 4));
    put_bytes(out, parts[1]);
    if (args.size() == 3) {
      out.insert(out.end(), {0x19, 0x08});
      // This distance is one less than the bytes skipped: the second branch, its 4-byte jump and
      // the 4-byte function token. A 3-byte branch gives 3 + 4 + 4 - 1 = 10.
      put_u16(out, static_cast<std::uint16_t>(parts[2].size() + 7));
      put_bytes(out, parts[2]);
    }
    // The last branch skips only the 4-byte function token, which by the same count is 3.
    out.insert(out.end(), {0x19, 0x08, 0x03, 0x00});
    out.push_back(jump_call_token(kIf, cls));
    out.push_back(static_cast<std::uint8_t>(args.size()));
    put_u16(out, kIf);
    done = true;
    return std::nullopt;
  }

  // Writes the index, a table of offsets to the choices, and then the choices, with a jump to the
  // end behind each. Buffers, trailing data and `done` work as in if_with_jumps().
  std::optional<std::string> choose_with_jumps(const std::vector<Expr>& args, Bytes& out, std::uint8_t cls,
                                               bool& done) {
    for (const Expr& a : args) {
      if (is_missing(a)) return std::nullopt;
    }
    const std::size_t n = args.size() - 1;
    std::vector<Bytes> parts(args.size());
    Bytes trailing;
    Bytes* saved = trailing_;
    trailing_ = &trailing;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (auto err = compile(args[i], parts[i], class_of(formula::function_operand_class(kChoose, i)))) {
        trailing_ = saved;
        return err;
      }
    }
    trailing_ = saved;
    std::vector<std::uint64_t> offsets(n + 1);
    // Offsets count from the start of the table, so the first choice lies right behind its n + 1
    // words. The last entry leads to the function token. For CHOOSE(A1,5,7) with two 3-byte
    // choices they are 6, 13 and 20.
    offsets[0] = 2 * (n + 1);
    for (std::size_t k = 1; k <= n; ++k) offsets[k] = offsets[k - 1] + parts[k].size() + 4;
    for (std::uint64_t o : offsets) {
      if (o > 65535) return std::nullopt;
    }
    std::vector<std::uint64_t> jumps(n + 1, 3);
    // Filled from the back, since each jump is the next one plus the next choice and its 4-byte
    // jump. In the same example the last is 3 and the first 3 + 3 + 4 = 10. Entry 0 is not
    // written.
    for (std::size_t k = n; k >= 1; --k) {
      jumps[k] = k == n ? 3 : jumps[k + 1] + parts[k + 1].size() + 4;
      if (jumps[k] > 65535) return std::nullopt;
    }
    // Past the last check that can fall back to the plain form, so the array values can now join
    // those of the formula.
    trailing_->insert(trailing_->end(), trailing.begin(), trailing.end());
    put_bytes(out, parts[0]);
    out.insert(out.end(), {0x19, 0x04});
    put_u16(out, static_cast<std::uint16_t>(n));
    for (std::uint64_t o : offsets) put_u16(out, static_cast<std::uint16_t>(o));
    for (std::size_t k = 1; k <= n; ++k) {
      put_bytes(out, parts[k]);
      out.insert(out.end(), {0x19, 0x08});
      put_u16(out, static_cast<std::uint16_t>(jumps[k]));
    }
    out.push_back(jump_call_token(kChoose, cls));
    out.push_back(static_cast<std::uint8_t>(n + 1));
    put_u16(out, kChoose);
    done = true;
    return std::nullopt;
  }

  // The token only marks the place, with 14 zero bytes behind it; the values go to the trailing
  // data, row by row, each led by a type byte. Nothing links a token to its values but order, so
  // arrays must be compiled in the order their tokens end up in the formula.
  std::optional<std::string> array(const formula::ArrayLiteralExpr& a, Bytes& out) {
    out.push_back(0x60);
    out.insert(out.end(), 14, 0);
    // While the parts of an IF or CHOOSE are compiled this is their temporary buffer, not the
    // formula's own.
    Bytes& t = *trailing_;
    put_u32(t, static_cast<std::uint32_t>(a.rows.size()));
    // The width is taken from the first row.
    put_u32(t, static_cast<std::uint32_t>(a.rows.empty() ? 0 : a.rows.front().size()));
    for (const auto& row : a.rows) {
      for (const Expr& e : row) {
        if (const auto* n = e.get<formula::NumberExpr>()) {
          t.push_back(0x00);
          put_f64(t, n->value);
        } else if (const auto* s = e.get<formula::StringExpr>()) {
          const std::u16string units = utf8_to_utf16(s->value);
          std::size_t count = std::min<std::size_t>(units.size(), 0xFFFF);
          // Same cut as for a text operand: no half of a surrogate pair is left at the end.
          if (count < units.size() && count > 0 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
          t.push_back(0x01);
          put_u16(t, static_cast<std::uint16_t>(count));
          for (std::size_t i = 0; i < count; ++i) put_u16(t, units[i]);
        } else if (const auto* b = e.get<formula::BooleanExpr>()) {
          t.push_back(0x02);
          t.push_back(b->value ? 1 : 0);
        } else if (const auto* x = e.get<formula::ErrorExpr>()) {
          t.push_back(0x04);
          t.push_back(formula::error_token_code(x->value));
          t.insert(t.end(), 3, 0);
        } else {
          // An element of another kind still fills its place, so the values after it keep their
          // row and column.
          t.push_back(0x10);
          t.insert(t.end(), 8, 0);
        }
      }
    }
    return std::nullopt;
  }

  const Biff12CompileContext& ctx_;
  // The formula's sheet as a position in the context's sheet list, the numbering that name scopes
  // use as well; none for a formula that belongs to no sheet.
  std::optional<std::size_t> sheet_;
  // The formula's cell, needed only to resolve structured references.
  std::uint32_t row_ = 0;
  std::uint16_t col_ = 0;
  // A pointer and not a reference, so that IF and CHOOSE can redirect it for a while.
  Bytes* trailing_;
  int depth_ = 0;
};

// Tells whether the outermost expression is itself a reference. Function calls, structured
// references and anything in parentheses count as values here.
bool is_reference_root(const Expr& e) {
  switch (e.kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::Name:
      return true;
    case Expr::Kind::BinaryOp: {
      const BinaryOperator op = e.get<formula::BinaryOpExpr>()->op;
      return op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect;
    }
    default: return false;
  }
}

}  // namespace

// Accepts the text with or without its leading "=". A parse or compile error comes back as a
// message, and the tokens written up to then are dropped with `out`.
Result<Biff12Formula, std::string> compile_biff12_formula(std::string_view text, const Biff12CompileContext& context,
                                                          CompileMode mode, std::optional<std::size_t> sheet,
                                                          std::uint32_t row, std::uint16_t col) {
  // Declared outside the block because `text` is only a view and points into it afterwards.
  std::string source;
  if (text.empty() || text.front() != '=') {
    source = "=";
    source += text;
    text = source;
  }
  auto parsed = formula::parse_formula(text, formula::kWorkbookParseOptions);
  if (!parsed) return Err(parsed.error().message());
  const Expr& root = *parsed;
  // Only the definition of a name may keep a reference at its root, so that the name can stand for
  // the cells; in the other modes the result is asked for as a value.
  const std::uint8_t cls = mode == CompileMode::kName && is_reference_root(root) ? kRef : kValue;
  Biff12Formula out;
  // The mark of a volatile formula has to stand before its other tokens, so it is written before
  // the compiler appends anything.
  if (formula::expr_is_volatile(root)) out.tokens.insert(out.tokens.end(), {0x19, 0x01, 0x00, 0x00});
  Compiler compiler(context, sheet, row, col, out.trailing);
  if (auto err = compiler.compile(root, out.tokens, cls)) return Err(std::move(*err));
  return out;
}

}  // namespace tabvell::xlsb
