// Base conversions and bitwise functions against Python's int(text, base),
// format() and integer operators (gen_base_conversion_golden.py), and the
// reading order the table cannot show.
#include "formula/functions/base_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel_table.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
namespace kt = kernel_table;

Radix radix_of(const std::string& prefix) {
  if (prefix == "BIN") return Radix::kBinary;
  if (prefix == "OCT") return Radix::kOctal;
  return Radix::kHexadecimal;
}

// The places argument as the routines read it: omitted or empty means none.
Result<int, CellError> places_of(const kt::Call& c) {
  if (c.args.size() < 2 || std::holds_alternative<kt::Empty>(c.args[1])) {
    return places_argument(std::nullopt);
  }
  const auto p = kt::number_rule(c.args[1]);
  if (!p) return Err(p.error());
  return places_argument(*p);
}

kt::Value call_conversion(const kt::Call& c) {
  const std::string from = c.name.substr(0, 3), to = c.name.substr(4);
  if (from == "DEC") {
    const auto n = kt::number_rule(c.args[0]);
    if (!n) return n.error();
    const auto value = decimal_operand(*n);
    if (!value) return value.error();
    const auto places = places_of(c);
    if (!places) return places.error();
    return kt::from(decimal_to_base(*value, radix_of(to), *places));
  }
  const auto text = kt::as_text(c.args[0]);
  if (!text) return text.error();
  if (to == "DEC") return kt::from(base_to_decimal(*text, radix_of(from)));
  const auto places = places_of(c);
  if (!places) return places.error();
  return kt::from(base_to_base(*text, radix_of(from), radix_of(to), *places));
}

kt::Value call_bits(const kt::Call& c) {
  const auto a = kt::number_rule(c.args[0]);
  if (!a) return a.error();
  const auto x = bit_operand(*a);
  if (!x) return x.error();
  const auto b = kt::number_rule(c.args[1]);
  if (!b) return b.error();
  if (c.name == "BITLSHIFT" || c.name == "BITRSHIFT") {
    const auto s = shift_count(*b);
    if (!s) return s.error();
    return kt::from(c.name == "BITLSHIFT" ? bit_lshift(*x, *s) : bit_rshift(*x, *s));
  }
  const auto y = bit_operand(*b);
  if (!y) return y.error();
  if (c.name == "BITAND") return bit_and(*x, *y);
  if (c.name == "BITOR") return bit_or(*x, *y);
  return bit_xor(*x, *y);
}

TEST(BaseConversion, AgreesWithPythonIntAndFormat) {
  std::string failures;
  int rows = 0;
  for (const kt::Row& row : kt::read_table(kt::table_path("base_conversion_golden.tsv"))) {
    ++rows;
    const kt::Call call = kt::parse_call(row.formula);
    const kt::Value got = call.name.starts_with("BIT") ? call_bits(call) : call_conversion(call);
    if (!kt::matches(row.expected, got, 0)) {
      failures += row.formula + "  expected " + row.expected + "  got " + kt::show(got) + "\n";
    }
  }
  EXPECT_GT(rows, 500);
  EXPECT_TRUE(failures.empty()) << failures;
}

TEST(BaseConversion, EveryTenBitValueRoundTrips) {
  for (std::int64_t v = -512; v <= 511; ++v) {
    const auto text = format_base_text(v, Radix::kBinary, 0);
    ASSERT_TRUE(text) << v;
    EXPECT_EQ(parse_base_text(*text, Radix::kBinary).value(), v) << *text;
  }
}

TEST(BaseConversion, ArgumentChecksComeInTheirOrder) {
  // DEC2BIN reads its number's finiteness before places; X2Y reads places
  // before the digits.
  EXPECT_EQ(decimal_operand(INFINITY).error(), CellError::Num);
  EXPECT_EQ(decimal_operand(-1e300).value(), INT64_MIN);  // then out of range
  EXPECT_EQ(decimal_to_base(INT64_MIN, Radix::kHexadecimal, 0).error(), CellError::Num);
  EXPECT_EQ(places_argument(NAN).error(), CellError::Num);
  EXPECT_EQ(places_argument(10.9).value(), 10);
  // Unicode blanks around the digits are trimmed; inner ones are not.
  EXPECT_EQ(parse_base_text("\xE2\x80\x83" "FF\xC2\xA0", Radix::kHexadecimal).value(), 255);
  EXPECT_EQ(parse_base_text("F F", Radix::kHexadecimal).error(), CellError::Num);
}

}  // namespace
}  // namespace tabvell::formula::functions
