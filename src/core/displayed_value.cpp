#include "core/displayed_value.h"

#include "core/worksheet.h"
#include "numora/format.h"
#include "numora/general.h"

namespace tabvell::core {
namespace {

bool same_texts(const numora::FormatLocale& a, const numora::FormatLocale& b) {
  return a.decimal_separator == b.decimal_separator && a.thousands_separator == b.thousands_separator &&
         a.am_designator == b.am_designator && a.pm_designator == b.pm_designator &&
         a.currency_symbol == b.currency_symbol && a.month_names_short == b.month_names_short &&
         a.month_names == b.month_names && a.day_names_short == b.day_names_short && a.day_names == b.day_names;
}

std::string render_number(double x, std::string_view code, const numora::FormatLocale& locale, bool date_1904) {
  // The locale's own date system gives way to the workbook's. The common cases
  // (flags agree, or English texts) use a shared locale; only a foreign
  // locale in a workbook of the other date system is copied.
  const numora::FormatLocale* use = &locale;
  numora::FormatLocale copy;
  if (locale.date_1904 != date_1904) {
    const numora::FormatLocale& english = numora::builtin_english_locale(date_1904);
    if (same_texts(locale, english)) {
      use = &english;
    } else {
      copy = locale;
      copy.date_1904 = date_1904;
      use = &copy;
    }
  }
  auto text = numora::format_number(code, *use, x);
  if (!text) return format_general_number(x);
  return std::move(*text);
}

}  // namespace

std::string format_general_number(double x) { return numora::render_general(x); }

std::string format_cell_value(const CellValue& value, const NumberFormat& format, const numora::FormatLocale& locale,
                              bool date_1904) {
  switch (value.kind()) {
    case CellValueKind::Empty:
    case CellValueKind::SpillTarget: return std::string();
    case CellValueKind::Boolean: return value.as_boolean() ? "TRUE" : "FALSE";
    case CellValueKind::Number:
      if (format.type == NumberFormat::Type::General) return format_general_number(value.as_number());
      return render_number(value.as_number(), number_format_code(format), locale, date_1904);
    case CellValueKind::Text: {
      // Text goes through the code's text section ("@" stands for the text;
      // an empty section hides it, as ";;;" does); a code that cannot be
      // parsed shows the text unchanged.
      if (format.type == NumberFormat::Type::General) return std::string(value.text_view());
      auto text = numora::format_text(number_format_code(format), value.text_view());
      return text ? std::move(*text) : std::string(value.text_view());
    }
    case CellValueKind::Error: return std::string(cell_error_display(value.as_error()));
    case CellValueKind::RichText: return rich_text_plain(value.rich_runs());
  }
  return std::string();
}

// --- worksheet operations ---------------------------------------------------------

std::string Worksheet::formatted_value_at(std::uint64_t row, std::uint64_t col, bool date_1904) const {
  const CellValue value = get_cell(row, col);
  const Style* style = cell_style_at(row, col);
  static const NumberFormat kGeneral = NumberFormat::general();
  return format_cell_value(value, style ? style->number_format : kGeneral, display_locale(), date_1904);
}

Result<std::string, CoreError> Worksheet::formatted_value(std::string_view a1, bool date_1904) const {
  TABVELL_TRY(address, parse_cell_address(a1));
  return formatted_value_at(address.row, address.col, date_1904);
}

std::string Worksheet::cell_text_at(std::uint64_t row, std::uint64_t col) const {
  return cell_value_to_text(get_cell(row, col));
}

}  // namespace tabvell::core
