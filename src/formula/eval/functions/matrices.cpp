// Matrix functions: product, determinant, inverse and identity.
//
// Results are bounded like a spill: at most 16,777,216 cells, and the
// elimination work of MDETERM and MINVERSE (n^3) and the product work of
// MMULT stay below about 2^31 multiply-adds, so that no formula can make a
// calculation run for minutes or exhaust memory.
#include <cmath>
#include <vector>

#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

// Computes matrix results on dense in-memory copies. Range arguments become row-major matrices of
// doubles, in which any cell that is not a number fails the whole call, and shape and size limits
// are tested before the costly loops. Determinant and inverse share the square check and row
// pivoting, and they eliminate in place because the matrix is their own copy. Matrix results then
// pass cell by cell into an array value.
constexpr std::uint64_t kMaxResultCells = 16777216;
constexpr std::uint64_t kMaxWork = std::uint64_t{1} << 31;

struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::vector<double> a;  // row-major
  double& at(std::size_t i, std::size_t k) { return a[i * cols + k]; }
  double at(std::size_t i, std::size_t k) const { return a[i * cols + k]; }
};

Read<Matrix> read_matrix(const RangeArg& r) {
  if (r.is_single()) {
    // A single number is a matrix of one: MDETERM(5) is 5.
    const FormulaValue& v = r.value();
    if (v.is_error()) return fail(v.as_error());
    if (!v.is_number()) return fail(CellError::Value);
    Matrix one;
    one.rows = one.cols = 1;
    one.a.assign(1, v.as_number());
    return one;
  }
  if (r.areas().size() > 1) return fail(CellError::Value);
  Matrix m;
  m.rows = r.rows();
  m.cols = r.cols();
  if (m.rows == 0 || m.cols == 0) return fail(CellError::Value);
  if (std::uint64_t{m.rows} * m.cols > kMaxResultCells) return fail(CellError::Value);
  m.a.assign(m.rows * m.cols, 0.0);
  // Counts the numbers stored, because the buffer starts as zeros and a position never visited
  // would otherwise pass for 0. A 2x2 range with three numbers ends at 3, not 4, and fails.
  std::uint64_t seen = 0;
  std::optional<CellError> error;
  auto visit = [&](const Element& e) {
    if (!e.is_number()) {
      // An error cell keeps its own code; anything else that is not a number becomes #VALUE!.
      error = e.is_error() ? e.error : CellError::Value;
      return false;
    }
    m.at(e.row, e.col) = e.number;
    ++seen;
    return true;
  };
  r.for_each(visit);
  if (error) return fail(*error);
  // An empty position is no number.
  if (seen != std::uint64_t{m.rows} * m.cols) return fail(CellError::Value);
  return m;
}
FormulaValue to_value(const Matrix& m) {
  ArrayBuilder out(m.rows, m.cols);
  for (std::size_t i = 0; i < m.rows; ++i) {
    for (std::size_t k = 0; k < m.cols; ++k) out.at(i, k) = number_result(m.at(i, k));
  }
  return std::move(out).build();
}

Read<Matrix> read_square(const RangeArg& v) {
  auto m = read_matrix(v);
  if (!m) return m;
  if (m->rows != m->cols) return fail(CellError::Value);
  const std::uint64_t n = m->rows;
  // Admits n up to 1290 (1290^3 is 2,146,689,000). The cell limit already holds n to 4096, so the
  // cube cannot overflow 64 bits.
  if (n * n * n > kMaxWork) return fail(CellError::Value);
  return m;
}

// The row from c down with the largest |m[r][c]|; the first wins ties.
std::size_t pivot_row(const Matrix& m, std::size_t c) {
  // Dividing by the largest candidate keeps the factors for the rows below at magnitude 1 or less,
  // which limits rounding growth.
  std::size_t best = c;
  for (std::size_t r = c + 1; r < m.rows; ++r) {
    if (std::fabs(m.at(r, c)) > std::fabs(m.at(best, c))) best = r;
  }
  return best;
}

void swap_rows(Matrix& m, std::size_t r1, std::size_t r2) {
  for (std::size_t k = 0; k < m.cols; ++k) std::swap(m.at(r1, k), m.at(r2, k));
}

FunctionResult mmult_fn(Args& args) {
  TABVELL_FN_READ(a, read_matrix(args.range(0)));
  TABVELL_FN_READ(b, read_matrix(args.range(1)));
  if (a.cols != b.rows) return error_value(CellError::Value);
  const std::uint64_t cells = std::uint64_t{a.rows} * b.cols;
  // The cell test must come first: it bounds the left factor, so the multiplication by a.cols
  // cannot overflow. A 2x3 by 3x4 product has 8 cells and costs 24 multiply-adds.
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

// Reduces the matrix to upper triangular form and multiplies the pivots, flipping the sign at each
// row swap. For rows (0, 2) and (3, 4), the swap gives -1, then the pivots 3 and 2 give -6.
FunctionResult mdeterm_fn(Args& args) {
  TABVELL_FN_READ(m, read_square(args.range(0)));
  double det = 1;
  for (std::size_t c = 0; c < m.rows; ++c) {
    const std::size_t p = pivot_row(m, c);
    if (std::fabs(m.at(p, c)) < 1e-15) return FormulaValue::number(0);
    if (p != c) {
      swap_rows(m, p, c);
      det = -det;
    }
    for (std::size_t r = c + 1; r < m.rows; ++r) {
      // Taken before the inner loop, whose first step overwrites m.at(r, c).
      const double f = m.at(r, c) / m.at(c, c);
      for (std::size_t j = c; j < m.cols; ++j) m.at(r, j) -= m.at(c, j) * f;
    }
    det *= m.at(c, c);
  }
  return number_result(det);
}

// Gauss-Jordan elimination on the matrix with the identity to its right: the steps that turn the
// left half into the identity turn the right half into the inverse. For the single number 2, the
// row (2, 1) becomes (1, 0.5).
FunctionResult minverse_fn(Args& args) {
  TABVELL_FN_READ(m, read_square(args.range(0)));
  const std::size_t n = m.rows;
  Matrix aug;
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
    // Copied because the loop sets the pivot itself to 1 partway through the row.
    const double d = aug.at(c, c);
    for (std::size_t j = 0; j < 2 * n; ++j) aug.at(c, j) /= d;
    // Clears the column above the pivot as well as below, so no back substitution is needed.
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

FunctionResult munit_fn(Args& args) {
  const std::int64_t n = args.integer(0);
  // Tested while still signed; a negative size cast to size_t would become huge.
  if (n <= 0) return error_value(CellError::Value);
  if (n > 4096) return error_value(CellError::Value);  // n^2 above 16,777,216 cells
  const auto size = static_cast<std::size_t>(n);
  ArrayBuilder out(size, size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t k = 0; k < size; ++k) out.at(i, k) = FormulaValue::number(i == k ? 1 : 0);
  }
  return std::move(out).build();
}

constexpr FunctionEntry kMatricesTable[] = {
#include "formula/catalogue/functions/matrices.def"
};

}  // namespace

// The table has static storage, so the returned span stays valid.
std::span<const FunctionEntry> matrix_functions() { return kMatricesTable; }

}  // namespace tabvell::formula::functions
