// Matrix functions: product, determinant, inverse and identity.
//
// Results are bounded like a spill: at most 16,777,216 cells, and the
// elimination work of MDETERM and MINVERSE (n^3) and the product work of
// MMULT stay below about 2^31 multiply-adds, so that no formula can make a
// calculation run for minutes or exhaust memory.
#include <cmath>
#include <vector>

#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

// Computes matrix products, determinants, inverses and identity matrices on dense buffers of
// doubles. Array arguments are first copied into a Matrix, with shape and element types checked on
// the way, so elimination can overwrite its copy freely. The work limits are tested before the
// cubic loops start, and results are converted back to rows of values at the end. Determinant and
// inverse share the pivot search and row swap; the identity matrix is built directly as values.
constexpr std::uint64_t kMaxResultCells = 16777216;
constexpr std::uint64_t kMaxWork = std::uint64_t{1} << 31;

struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::vector<double> a;  // row-major
  // Indexes are not checked, and a must already hold rows * cols elements. In a 2 by 3 matrix,
  // element (1, 2) is a[5].
  double& at(std::size_t i, std::size_t k) { return a[i * cols + k]; }
  double at(std::size_t i, std::size_t k) const { return a[i * cols + k]; }
};

Read<Matrix> read_matrix(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  // A single number is refused too; it is not read as a 1 by 1 matrix.
  if (!v.is_array()) return fail(CellError::Value);
  const auto& data = v.as_array().data;
  if (data.empty() || data[0].empty()) return fail(CellError::Value);
  Matrix m;
  m.rows = data.size();
  m.cols = data[0].size();
  m.a.reserve(m.rows * m.cols);
  for (const auto& row : data) {
    // Every row must be as wide as the first, or the row-major offsets in at() would point to the
    // wrong elements.
    if (row.size() != m.cols) return fail(CellError::Value);
    for (const auto& x : row) {
      // Nothing is converted: text, a boolean or an empty element gives #VALUE!, while an error
      // element is returned as itself. The first such element in row order decides.
      if (!x.is_number()) return fail(x.is_error() ? x.as_error() : CellError::Value);
      m.a.push_back(x.as_number());
    }
  }
  return m;
}

FormulaValue to_value(const Matrix& m) {
  std::vector<std::vector<FormulaValue>> rows(m.rows);
  for (std::size_t i = 0; i < m.rows; ++i) {
    rows[i].reserve(m.cols);
    for (std::size_t k = 0; k < m.cols; ++k) rows[i].push_back(number_result(m.at(i, k)));
  }
  return FormulaValue::array(std::move(rows));
}

Read<Matrix> read_square(const FormulaValue& v) {
  auto m = read_matrix(v);
  if (!m) return m;
  if (m->rows != m->cols) return fail(CellError::Value);
  const std::uint64_t n = m->rows;
  // The largest order let through is 1290, whose cube is 2,146,689,000; 1291 already exceeds 2^31.
  if (n * n * n > kMaxWork) return fail(CellError::Value);
  return m;
}

// The row from c down with the largest |m[r][c]|; the first wins ties.
std::size_t pivot_row(const Matrix& m, std::size_t c) {
  // Rows above c are finished and stay out of the search. Dividing by the largest entry keeps the
  // elimination factors in mdeterm_fn at most 1 in size, which limits the growth of rounding
  // errors.
  std::size_t best = c;
  for (std::size_t r = c + 1; r < m.rows; ++r) {
    if (std::fabs(m.at(r, c)) > std::fabs(m.at(best, c))) best = r;
  }
  return best;
}

void swap_rows(Matrix& m, std::size_t r1, std::size_t r2) {
  // Swaps whole rows, so in minverse_fn the right half of the augmented matrix moves along with
  // the left.
  for (std::size_t k = 0; k < m.cols; ++k) std::swap(m.at(r1, k), m.at(r2, k));
}

FunctionResult mmult_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(a, read_matrix(args[0]));
  TABVELL_FN_READ(b, read_matrix(args[1]));
  if (a.cols != b.rows) return error_value(CellError::Value);
  const std::uint64_t cells = std::uint64_t{a.rows} * b.cols;
  // Both limits matter: two 2000 by 2000 matrices give just 4,000,000 cells but need 8e9
  // multiply-adds, and are refused.
  if (cells > kMaxResultCells || cells * a.cols > kMaxWork) return error_value(CellError::Value);
  Matrix out;
  out.rows = a.rows;
  out.cols = b.cols;
  out.a.assign(out.rows * out.cols, 0.0);
  for (std::size_t i = 0; i < a.rows; ++i) {
    for (std::size_t j = 0; j < b.cols; ++j) {
      double s = 0;
      for (std::size_t k = 0; k < a.cols; ++k) s += a.at(i, k) * b.at(k, j);
      out.at(i, j) = s;
    }
  }
  return to_value(out);
}

FunctionResult mdeterm_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(m, read_square(args[0]));
  double det = 1;
  for (std::size_t c = 0; c < m.rows; ++c) {
    const std::size_t p = pivot_row(m, c);
    // No usable pivot means the matrix is treated as singular; leaving here also avoids dividing
    // by it below.
    if (std::fabs(m.at(p, c)) < 1e-15) return FormulaValue::number(0);
    if (p != c) {
      swap_rows(m, p, c);
      // Each row swap flips the sign of a determinant.
      det = -det;
    }
    for (std::size_t r = c + 1; r < m.rows; ++r) {
      // f is taken before the inner loop, which overwrites m[r][c]. Columns left of c are already
      // eliminated, so the loop starts at c.
      const double f = m.at(r, c) / m.at(c, c);
      for (std::size_t j = c; j < m.cols; ++j) m.at(r, j) -= m.at(c, j) * f;
    }
    // For {1,2;3,4} the swap makes det -1, the pivots are 3 and 4/3 subtracted from 2, that is
    // 2/3, and the result is -2.
    det *= m.at(c, c);
  }
  return number_result(det);
}

FunctionResult minverse_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(m, read_square(args[0]));
  const std::size_t n = m.rows;
  Matrix aug;
  // The left half holds the input and the right half the identity; the row steps that turn the
  // left into the identity turn the right into the inverse.
  aug.rows = n;
  aug.cols = 2 * n;
  aug.a.assign(n * 2 * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) aug.at(i, k) = m.at(i, k);
    aug.at(i, n + i) = 1;
  }
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t p = pivot_row(aug, c);
    if (std::fabs(aug.at(p, c)) < 1e-15) return error_value(CellError::Num);
    if (p != c) swap_rows(aug, p, c);
    // The pivot is copied because the loop overwrites it at j == c, after which the rest of the
    // row would be divided by 1.
    const double d = aug.at(c, c);
    for (std::size_t j = 0; j < 2 * n; ++j) aug.at(c, j) /= d;
    // Clears the column above the pivot as well as below, so no back substitution is needed. The
    // pivot row is skipped, since it would subtract itself to zero.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = aug.at(r, c);
      for (std::size_t j = 0; j < 2 * n; ++j) aug.at(r, j) -= f * aug.at(c, j);
    }
  }
  Matrix out;
  out.rows = out.cols = n;
  out.a.resize(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) out.at(i, k) = aug.at(i, n + k);
  }
  return to_value(out);
}

FunctionResult munit_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(n, integer_argument(args[0]));
  // Tested while n is still signed: a negative n cast to size_t would become a huge size.
  if (n <= 0) return error_value(CellError::Num);
  if (n > 4096) return error_value(CellError::Value);  // n^2 above 16,777,216 cells
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::vector<FormulaValue>> rows(size);
  for (std::size_t i = 0; i < size; ++i) {
    rows[i].reserve(size);
    for (std::size_t k = 0; k < size; ++k) rows[i].push_back(FormulaValue::number(i == k ? 1 : 0));
  }
  return FormulaValue::array(std::move(rows));
}

constexpr RoutineEntry kTable[] = {
    {"MMULT", mmult_fn},
    {"MDETERM", mdeterm_fn},
    {"MINVERSE", minverse_fn},
    {"MUNIT", munit_fn},
};

}  // namespace

std::span<const RoutineEntry> matrix_routines() { return kTable; }

}  // namespace tabvell::formula::functions
