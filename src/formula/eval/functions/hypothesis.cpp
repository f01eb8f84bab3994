// The hypothesis tests: T.TEST, F.TEST and CHISQ.TEST, and the older TTEST,
// FTEST, CHITEST and ZTEST, each collecting its samples by its own rule and
// handing them to its kernel (hypothesis_tests.h).
//
// The dotted tests count every position of their ranges (an empty cell as
// 0, numeric text as its number, other text #VALUE!); the older ones take
// the numbers alone and read their scalar arguments by their first element.
#include <vector>

#include "formula/eval/functions/args.h"
#include "formula/kernels/hypothesis_tests.h"

namespace tabvell::formula::functions {
namespace {

// T.TEST(array1, array2, tails, type): tails and type are read (by kind)
// before the samples, so their failures come first.
FunctionResult t_test_fn(Args& a) {
  std::vector<double> x1, x2;
  if (auto e = gather_list_values(a.range(0), x1, kCashFlowList)) return error_value(*e);
  if (auto e = gather_list_values(a.range(1), x2, kCashFlowList)) return error_value(*e);
  return kernel_result(t_test(x1, x2, a.number(2), a.number(3)));
}

FunctionResult f_test_fn(Args& a) {
  std::vector<double> x1, x2;
  if (auto e = gather_list_values(a.range(0), x1, kCashFlowList)) return error_value(*e);
  if (auto e = gather_list_values(a.range(1), x2, kCashFlowList)) return error_value(*e);
  return kernel_result(f_test(x1, x2));
}

FunctionResult chisq_test_fn(Args& a) {
  TABVELL_FN_READ(actual, read_number_table(a.range(0)));
  TABVELL_FN_READ(expected, read_number_table(a.range(1)));
  return kernel_result(chisq_test(NumberMatrix{actual.values, actual.rows, actual.cols},
                        NumberMatrix{expected.values, expected.rows, expected.cols}));
}

// A sample of the older tests: its numbers, or the error that ended it.
struct Sample {
  std::vector<double> numbers;
  std::optional<CellError> error;

  explicit Sample(const RangeArg& r) { error = gather_numbers(r, numbers); }
  NumbersOrError reading() const {
    if (error) return fail(*error);
    return std::span<const double>(numbers);
  }
};

// TTEST(array1, array2, tails, type): tails and type first, and their
// failures before anything in the samples; tails is tested before the
// samples' errors are looked at (the kernel's order).
FunctionResult ttest_fn(Args& a) {
  TABVELL_FN_READ(tails, first_element_number(a.range(2)));
  TABVELL_FN_READ(type, first_element_number(a.range(3)));
  const Sample x1(a.range(0)), x2(a.range(1));
  return kernel_result(ttest(tails, type, x1.reading(), x2.reading()));
}

FunctionResult ftest_fn(Args& a) {
  const Sample x1(a.range(0));
  if (x1.error) return error_value(*x1.error);
  const Sample x2(a.range(1));
  if (x2.error) return error_value(*x2.error);
  return kernel_result(ftest(x1.numbers, x2.numbers));
}

// ZTEST(array, x, [sigma]): x and sigma are handed over as read, since an
// empty sample (#DIV/0!) is reported before either is looked at. A sigma
// written as nothing is there, and reads as 0.
FunctionResult ztest_fn(Args& a) {
  const Sample sample(a.range(0));
  const auto reading = [&](std::size_t i) -> NumberResult {
    auto x = first_element_number(a.range(i));
    if (!x) return Err(x.error());
    return *x;
  };
  std::optional<NumberResult> sigma;
  if (a.size() > 2) sigma = reading(2);
  return kernel_result(ztest(sample.reading(), reading(1), sigma));
}

// The rows of a CHITEST table, each element read by its first element:
// #VALUE! unless the argument is a range or an array.
using ReadRows = std::vector<std::vector<ReadNumber>>;
Read<ReadRows> chitest_rows(const RangeArg& r) {
  if (single_value(r)) return fail(CellError::Value);
  const FormulaValue whole = r.to_value();
  if (whole.is_error()) return fail(whole.as_error());
  if (!whole.is_array()) return fail(CellError::Value);
  const FormulaArray& table = whole.as_array();
  ReadRows rows(table.rows());
  for (std::size_t i = 0; i < table.rows(); ++i) {
    rows[i].reserve(table.cols());
    for (const FormulaValue& v : table.row(i)) {
      auto x = first_element_number(v, r.date_1904());
      rows[i].push_back(x ? ReadNumber(*x) : ReadNumber(Err(x.error())));
    }
  }
  return rows;
}

FunctionResult chitest_fn(Args& a) {
  TABVELL_FN_READ(actual, chitest_rows(a.range(0)));
  TABVELL_FN_READ(expected, chitest_rows(a.range(1)));
  return kernel_result(chitest(actual, expected));
}

constexpr FunctionEntry kHypothesisTable[] = {
#include "formula/catalogue/functions/hypothesis.def"
};

}  // namespace

std::span<const FunctionEntry> hypothesis_test_functions() { return kHypothesisTable; }

}  // namespace tabvell::formula::functions
