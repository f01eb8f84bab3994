#include "xlsb/records/formula_compile.h"

#include <algorithm>

#include "base/log.h"
#include "base/unicode.h"
#include "core/table.h"
#include "formula/eval/table_rect.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/biff_encode.h"
#include "formula/syntax/external_books.h"
#include "formula/syntax/render.h"
#include "formula/syntax/formula_error.h"
#include "formula/syntax/parser.h"
#include "xlsb/records/formula_decode.h"

namespace tabvell::xlsb {
namespace {

using formula::BiffCallTarget;
using formula::CellError;
using formula::Expr;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

void warn(const std::string& message) { log(LogLevel::kWarn, kCompilerLogTarget, message); }

// The workbook's sheets, names, placeholder names and linked books as the
// writer numbered them. What XLSB formulas cannot point at (books and
// sheets the links do not list, structured references without a table,
// unknown names) is written as an error constant after a warning.
class Biff12Targets final : public formula::BiffTargets {
 public:
  Biff12Targets(const Biff12CompileContext& context, std::optional<std::size_t> sheet, std::uint32_t row,
                std::uint16_t col)
      : ctx_(context), sheet_(sheet), row_(row), col_(col) {}

  formula::BiffSheetTarget sheet(const formula::BiffSheetRef& ref) override {
    formula::BiffSheetTarget t;
    // Another book's sheets: written "[1]Data", "[1]Data:Other", or
    // after the book itself.
    std::string_view book = ref.book, first = ref.first, last = ref.last;
    if (book.empty()) {
      if (const auto part = formula::split_book_prefix(first)) {
        book = part->path;
        first = part->rest;
      }
    }
    if (!book.empty() || ctx_.own_book) {
      if (last.empty()) {
        if (const std::size_t colon = first.find(':'); colon != std::string_view::npos) {
          last = first.substr(colon + 1);
          first = first.substr(0, colon);
        }
      }
      return external_sheet(book, first, last);
    }
    if (!ref.last.empty()) {
      const auto a = position(ref.first), b = position(ref.last);
      if (a && b) {
        const std::pair<std::size_t, std::size_t> run{std::min(*a, *b), std::max(*a, *b)};
        for (std::size_t k = 0; k < ctx_.sheet_runs.size(); ++k) {
          if (ctx_.sheet_runs[k] != run) continue;
          t.found = true;
          t.xti = static_cast<std::uint16_t>(ctx_.xti_base + ctx_.sheet_names.size() + k);
          return t;
        }
      }
      t.error = "unknown sheet '" + std::string(ref.first) + ":" + std::string(ref.last) + "'";
      return t;
    }
    if (const auto p = position(ref.first)) {
      t.found = true;
      t.xti = static_cast<std::uint16_t>(*p + ctx_.xti_base);
    } else {
      t.error = "unknown sheet '" + std::string(ref.first) + "'";
    }
    return t;
  }

  // A name scoped to the formula's sheet wins over the workbook's; one
  // scoped to another sheet is taken only when nothing else matches. A
  // name written after a sheet ("Sheet2!Total") is that sheet's own.
  formula::BiffNameTarget name(std::string_view text) override {
    if (const auto part = formula::split_book_prefix(text); part && part->rest.starts_with('!')) {
      return external_name(part->path, part->rest.substr(1));
    }
    std::optional<std::size_t> found, workbook, other;
    if (const auto q = formula::split_sheet_qualified_name(text)) {
      if (const auto owner = position(q->sheet)) {
        for (std::size_t i = 0; i < ctx_.defined_names.size() && !found; ++i) {
          const auto& d = ctx_.defined_names[i];
          if (d.scope == *owner && ascii_equal_ignore_case(d.name, q->name)) found = i;
        }
      }
    } else {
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
    formula::BiffNameTarget t;
    if (!found) {
      if (const auto it = ctx_.undefined_names.find(ascii_to_lower(text)); it != ctx_.undefined_names.end()) {
        t.found = true;
        t.index = it->second;
        t.value = true;
        return t;
      }
      warn("unknown named range '" + std::string(text) + "', emitting #NAME?");
      t.stand_in = CellError::Name;
      return t;
    }
    t.found = true;
    t.index = static_cast<std::uint32_t>(*found + 1 + ctx_.function_names.size());
    t.value = ctx_.defined_names[*found].value_class != 0;
    return t;
  }

  // Every function of the catalogue by its number; others (newer ones and
  // the workbook's own) by their placeholder names.
  BiffCallTarget call(const formula::FunctionCallExpr& f, std::optional<std::uint16_t> number) override {
    BiffCallTarget t;
    if (number) {
      t.found = true;
      t.number = *number;
      return t;
    }
    const auto it = ctx_.function_names.find(formula::called_function_name(f));
    if (it == ctx_.function_names.end()) {
      // A function procedure of the workbook's is called through its name.
      for (std::size_t i = 0; i < ctx_.defined_names.size(); ++i) {
        const auto& d = ctx_.defined_names[i];
        if (!d.procedure || d.scope || !ascii_equal_ignore_case(d.name, f.name)) continue;
        t.found = true;
        t.form = BiffCallTarget::Form::Name;
        t.index = static_cast<std::uint32_t>(i + 1 + ctx_.function_names.size());
        return t;
      }
      t.error = "unknown function '" + f.name + "'";
      return t;
    }
    t.found = true;
    t.form = BiffCallTarget::Form::Name;
    t.index = it->second;
    return t;
  }

  BiffCallTarget external_call(const formula::ExternalCallExpr& x) override {
    BiffCallTarget t;
    const auto it = ctx_.external_functions.find(upper(x.name));
    if (it == ctx_.external_functions.end()) {
      t.error = "external function '" + x.name + "' missing placeholder name";
      return t;
    }
    t.found = true;
    t.form = BiffCallTarget::Form::NameX;
    t.xti = ctx_.addin_xti;
    t.index = it->second;
    return t;
  }

  // A structured reference as itself, through its table's id; failing
  // that (a table whose id is not its own alone), as the area of its
  // table, absolute, on the table's sheet.
  formula::BiffTableTarget table(const formula::TableRefExpr& ref) override {
    formula::BiffTableTarget t;
    std::optional<core::SheetRange> rect;
    const std::optional<std::size_t> own =
        sheet_ && *sheet_ < ctx_.worksheet_at.size() ? ctx_.worksheet_at[*sheet_] : std::nullopt;
    if (ctx_.workbook) {
      if (auto list = list_target(ref, own)) {
        t.found = true;
        t.list = list;
        return t;
      }
      rect = formula::table_reference_rect(*ctx_.workbook, ref, own.value_or(static_cast<std::size_t>(-1)), row_,
                                           col_);
      if (rect && own != rect->sheet && rect->sheet >= ctx_.position_of_worksheet.size()) rect.reset();
    }
    if (!rect) {
      warn("structured reference names no table range, emitting #REF!");
      t.stand_in = CellError::Ref;
      return t;
    }
    t.found = true;
    t.first_row = rect->range.start.row;
    t.last_row = rect->range.end.row;
    t.first_col = rect->range.start.col;
    t.last_col = rect->range.end.col;
    if (own != rect->sheet) t.xti = static_cast<std::uint16_t>(ctx_.position_of_worksheet[rect->sheet] + ctx_.xti_base);
    return t;
  }

 private:
  // The table a structured reference names, by its id, and the places of
  // its columns; none when the table is unknown, its id is not its own
  // alone (readers find tables by id), or a column is not the table's.
  std::optional<formula::BiffListTarget> list_target(const formula::TableRefExpr& ref,
                                                     std::optional<std::size_t> own) const {
    const auto found = formula::referenced_table(*ctx_.workbook, ref, own.value_or(static_cast<std::size_t>(-1)),
                                                 row_, col_);
    if (!found || found->sheet >= ctx_.position_of_worksheet.size() || found->table->id == 0) return std::nullopt;
    std::size_t same_id = 0;
    for (const core::Worksheet& ws : ctx_.workbook->worksheets()) {
      for (const core::Table& other : ws.tables()) same_id += other.id == found->table->id ? 1 : 0;
    }
    if (same_id != 1) return std::nullopt;
    formula::BiffListTarget list;
    list.table_id = found->table->id;
    list.xti = static_cast<std::uint16_t>(ctx_.position_of_worksheet[found->sheet] + ctx_.xti_base);
    if (const auto words = formula::table_column_words(ref)) {
      const auto first = formula::table_column_index(*found->table, words->first);
      const auto last = formula::table_column_index(*found->table, words->last);
      if (!first || !last || std::max(*first, *last) > 0xFFFF) return std::nullopt;
      list.columns = std::pair{static_cast<std::uint16_t>(std::min(*first, *last)),
                               static_cast<std::uint16_t>(std::max(*first, *last))};
    }
    return list;
  }

  // A sheet (or run of sheets) of another book through its extern-sheet
  // entry; a book or sheet the links do not list is #REF!.
  formula::BiffSheetTarget external_sheet(std::string_view book, std::string_view first, std::string_view last) const {
    formula::BiffSheetTarget t;
    const std::optional<std::size_t> k = book.empty() ? ctx_.own_book : external_book(book);
    if (k) {
      const core::ExternalBook& b = ctx_.external_books[*k];
      const auto a = core::external_sheet_index(b, first);
      const auto z = last.empty() ? a : core::external_sheet_index(b, last);
      const auto& entries = ctx_.external_entries[*k].sheets;
      if (a && z) {
        if (const auto it = entries.find({std::min(*a, *z), std::max(*a, *z)}); it != entries.end()) {
          t.found = true;
          t.xti = it->second;
          return t;
        }
      }
    }
    warn("reference to sheet '" + std::string(first) + "' of workbook '" + std::string(book) +
         "' that the workbook's links do not list, emitting #REF!");
    t.stand_in = CellError::Ref;
    return t;
  }

  // A name of another book, through the book's own extern-sheet entry and
  // its place among the book's names.
  formula::BiffNameTarget external_name(std::string_view book, std::string_view name) const {
    formula::BiffNameTarget t;
    if (const auto k = external_book(book)) {
      const core::ExternalBook& b = ctx_.external_books[*k];
      const std::optional<std::uint16_t> entry = ctx_.external_entries[*k].names;
      // A DDE item stands between apostrophes where it is no name.
      const std::string item = formula::unquote_sheet_text(name);
      for (std::size_t i = 0; i < b.names.size() && entry; ++i) {
        if (!ascii_equal_ignore_case(b.names[i], name) && !ascii_equal_ignore_case(b.names[i], item)) continue;
        t.found = true;
        t.xti = *entry;
        t.index = static_cast<std::uint32_t>(i + 1);
        return t;
      }
    }
    warn("name '" + std::string(name) + "' of workbook '" + std::string(book) +
         "' that the workbook's links do not list, emitting #REF!");
    t.stand_in = CellError::Ref;
    return t;
  }

  // The book a formula's book text means, as a recalculation finds it.
  std::optional<std::size_t> external_book(std::string_view book) const {
    const core::ExternalBook* found = core::find_external_book(ctx_.external_books, book);
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(found - ctx_.external_books.data());
  }

  // The sheet's place in workbook order (names compared without regard to
  // ASCII case).
  std::optional<std::size_t> position(std::string_view sheet) const {
    for (std::size_t p = 0; p < ctx_.sheet_names.size(); ++p) {
      if (ascii_equal_ignore_case(ctx_.sheet_names[p], sheet)) return p;
    }
    return std::nullopt;
  }

  const Biff12CompileContext& ctx_;
  std::optional<std::size_t> sheet_;
  std::uint32_t row_ = 0;
  std::uint16_t col_ = 0;
};

}  // namespace

void put_formula_field(Bytes& p, const std::optional<Biff12Formula>& f) {
  put_u32(p, f ? static_cast<std::uint32_t>(f->tokens.size()) : 0);
  if (f) put_bytes(p, f->tokens);
  put_u32(p, f ? static_cast<std::uint32_t>(f->trailing.size()) : 0);
  if (f) put_bytes(p, f->trailing);
}

Result<Biff12Formula, std::string> compile_biff12_formula(std::string_view text, const Biff12CompileContext& context,
                                                          CompileMode mode, std::optional<std::size_t> sheet,
                                                          std::uint32_t row, std::uint16_t col) {
  std::string source;
  if (text.empty() || text.front() != '=') {
    source = "=";
    source += text;
    text = source;
  }
  const bool name = mode == CompileMode::kName;
  auto parsed = name ? formula::parse_name_formula(text, formula::kWorkbookParseOptions)
                     : formula::parse_formula(text, formula::kWorkbookParseOptions);
  if (!parsed) return Err(parsed.error().message());
  const Expr& root = *parsed;
  formula::BiffEncodeOptions options;
  if (name && formula::is_reference_root(root)) options.root_class = formula::OperandClass::Reference;
  options.name_definition = name;
  Biff12Formula out;
  if (formula::expr_is_volatile(root)) {
    out.tokens.insert(out.tokens.end(), std::begin(formula::kVolatileAttribute), std::end(formula::kVolatileAttribute));
  }
  Biff12Targets targets(context, sheet, row, col);
  auto encoded = formula::encode_binary_formula(root, biff12_token_layout(), targets, options, out.tokens, out.trailing);
  if (!encoded) return Err(std::move(encoded).error());
  return out;
}

}  // namespace tabvell::xlsb
