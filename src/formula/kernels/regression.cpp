#include "formula/kernels/regression.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace tabvell::formula::functions {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

StatResult error(CellError e) { return Unexpected<CellError>(e); }

StatResult finite(double v) {
  if (!std::isfinite(v)) return error(CellError::Num);
  return v;
}

// The Euclidean norm, scaled so that neither huge nor tiny values overflow
// or underflow on the way.
double norm2(const double* v, std::size_t n) {
  double scale = 0;
  for (std::size_t i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(v[i]));
  if (scale == 0 || !std::isfinite(scale)) return scale;
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = v[i] / scale;
    s += t * t;
  }
  return scale * std::sqrt(s);
}

// --- Paired sums -------------------------------------------------------------

struct PairSums {
  double n = 0;
  PreciseMean mean_x;
  PreciseMean mean_y;
  double sxx = 0;
  double syy = 0;
  double sxy = 0;
};

PairSums pair_sums(std::span<const double> xs, std::span<const double> ys) {
  PairSums p;
  const std::size_t n = std::min(xs.size(), ys.size());
  p.n = static_cast<double>(n);
  p.mean_x = precise_mean(xs.first(n));
  p.mean_y = precise_mean(ys.first(n));
  PreciseSum sxx, syy, sxy;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = p.mean_x.deviation(xs[i]);
    const double dy = p.mean_y.deviation(ys[i]);
    sxx.add_product(dx, dx);
    syy.add_product(dy, dy);
    sxy.add_product(dx, dy);
  }
  p.sxx = sxx.value();
  p.syy = syy.value();
  p.sxy = sxy.value();
  return p;
}

// max(x, 0) that lets a NaN through (std::fmax would turn it into 0).
double non_negative(double x) { return x < 0 ? 0.0 : x; }

}  // namespace

// --- Paired samples ------------------------------------------------------------

namespace {

// The paired functions with too few pairs: none is `none` (#N/A where so
// documented), a single pair has no spread to divide by (#DIV/0!).
std::optional<CellError> too_few_pairs(std::size_t n, CellError none = CellError::Na) {
  if (n == 0) return none;
  if (n == 1) return CellError::Div0;
  return std::nullopt;
}

}  // namespace

StatResult correl(std::span<const double> array1, std::span<const double> array2) {
  if (auto e = too_few_pairs(std::min(array1.size(), array2.size()), CellError::Div0)) return error(*e);
  const PairSums p = pair_sums(array1, array2);
  // Each factor is tested on its own: a product of two tiny sums may
  // underflow to 0 although neither list is constant.
  if (p.sxx == 0 || p.syy == 0) return error(CellError::Div0);
  const double r = p.sxy / (std::sqrt(p.sxx) * std::sqrt(p.syy));
  return finite(std::clamp(r, -1.0, 1.0));
}

StatResult rsq(std::span<const double> ys, std::span<const double> xs) {
  if (auto e = too_few_pairs(std::min(ys.size(), xs.size()))) return error(*e);
  StatResult r = correl(ys, xs);
  if (!r) return r;
  return finite(*r * *r);
}

StatResult slope(std::span<const double> ys, std::span<const double> xs) {
  if (auto e = too_few_pairs(std::min(xs.size(), ys.size()))) return error(*e);
  const PairSums p = pair_sums(xs, ys);
  if (p.sxx == 0) return error(CellError::Div0);
  return finite(p.sxy / p.sxx);
}

StatResult intercept(std::span<const double> ys, std::span<const double> xs) {
  if (auto e = too_few_pairs(std::min(xs.size(), ys.size()))) return error(*e);
  const PairSums p = pair_sums(xs, ys);
  if (p.sxx == 0) return error(CellError::Div0);
  const double b = p.sxy / p.sxx;
  PreciseSum a;
  a.add(p.mean_y.hi);
  a.add(p.mean_y.lo);
  a.add_product(-b, p.mean_x.hi);
  a.add_product(-b, p.mean_x.lo);
  return finite(a.value());
}

StatResult steyx(std::span<const double> ys, std::span<const double> xs) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 3) return error(CellError::Div0);
  const PairSums p = pair_sums(xs, ys);
  if (p.sxx == 0) return error(CellError::Div0);
  const double b = p.sxy / p.sxx;
  PreciseSum sse;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = p.mean_y.deviation(ys[i]) - b * p.mean_x.deviation(xs[i]);
    sse.add_product(e, e);
  }
  return finite(std::sqrt(non_negative(sse.value()) / static_cast<double>(n - 2)));
}

StatResult covariance_p(std::span<const double> array1, std::span<const double> array2) {
  // A single pair varies by 0 about its mean; no pair at all is #DIV/0!, as
  // COVAR has it.
  if (std::min(array1.size(), array2.size()) == 0) return error(CellError::Div0);
  const PairSums p = pair_sums(array1, array2);
  return finite(p.sxy / p.n);
}

StatResult covariance_s(std::span<const double> array1, std::span<const double> array2) {
  if (std::min(array1.size(), array2.size()) < 2) return error(CellError::Div0);
  const PairSums p = pair_sums(array1, array2);
  return finite(p.sxy / (p.n - 1));
}

StatResult forecast_linear(double x, std::span<const double> ys, std::span<const double> xs) {
  if (auto e = too_few_pairs(std::min(xs.size(), ys.size()))) return error(*e);
  const PairSums p = pair_sums(xs, ys);
  if (p.sxx == 0) return error(CellError::Div0);
  const double b = p.sxy / p.sxx;
  // On the line through the means: no cancellation between a large
  // intercept and a large x * slope.
  return finite(p.mean_y.value() + b * p.mean_x.deviation(x));
}

StatResult covar(std::span<const double> array1, std::span<const double> array2) {
  if (std::min(array1.size(), array2.size()) == 0) return error(CellError::Div0);
  const PairSums p = pair_sums(array1, array2);
  return finite(p.sxy / p.n);
}

// --- Observations ----------------------------------------------------------------

namespace {

// The shape of the predictions at observations read from `m`: the table's
// own with one regressor, else a column (observations as rows) or a row.
void set_shape(Observations& obs, const NumberMatrix& m) {
  if (obs.width == 1) {
    obs.shape_rows = m.rows;
    obs.shape_cols = m.cols;
  } else if (m.cols == obs.width) {
    obs.shape_rows = obs.count;
    obs.shape_cols = 1;
  } else {
    obs.shape_rows = 1;
    obs.shape_cols = obs.count;
  }
}

}  // namespace

Result<Observations, CellError> known_x_observations(const std::optional<MatrixReading>& known_x,
                                                     std::size_t n) {
  Observations obs;
  if (!known_x) {
    obs.count = n;
    obs.width = 1;
    obs.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) obs.values[i] = static_cast<double>(i + 1);
    obs.shape_rows = n;
    obs.shape_cols = 1;
    return obs;
  }
  if (!*known_x) return Unexpected<CellError>(known_x->error());
  const NumberMatrix& m = **known_x;
  if (m.rows * m.cols != m.values.size() || m.values.empty()) return Unexpected<CellError>(CellError::Value);
  if (m.rows == n) {
    obs.count = n;
    obs.width = m.cols;
    obs.values.assign(m.values.begin(), m.values.end());
  } else if (m.cols == n) {
    obs.count = n;
    obs.width = m.rows;
    obs.values.resize(m.values.size());
    for (std::size_t r = 0; r < m.rows; ++r) {
      for (std::size_t c = 0; c < m.cols; ++c) obs.values[c * m.rows + r] = m.values[r * m.cols + c];
    }
  } else if (m.values.size() == n) {
    obs.count = n;
    obs.width = 1;
    obs.values.assign(m.values.begin(), m.values.end());
  } else {
    return Unexpected<CellError>(CellError::Value);
  }
  set_shape(obs, m);
  return obs;
}

Result<Observations, CellError> new_x_observations(const std::optional<MatrixReading>& new_x,
                                                   const Observations& known) {
  if (!new_x) return known;
  if (!*new_x) return Unexpected<CellError>(new_x->error());
  const NumberMatrix& m = **new_x;
  const std::size_t k = known.width;
  if (m.rows * m.cols != m.values.size() || m.values.empty()) return Unexpected<CellError>(CellError::Value);
  Observations obs;
  obs.width = k;
  if (m.cols == k) {
    obs.count = m.rows;
    obs.values.assign(m.values.begin(), m.values.end());
  } else if (m.rows == k) {
    obs.count = m.cols;
    obs.values.resize(m.values.size());
    for (std::size_t r = 0; r < m.rows; ++r) {
      for (std::size_t c = 0; c < m.cols; ++c) obs.values[c * m.rows + r] = m.values[r * m.cols + c];
    }
  } else if (k == 1) {
    obs.count = m.values.size();
    obs.values.assign(m.values.begin(), m.values.end());
  } else {
    return Unexpected<CellError>(CellError::Value);
  }
  set_shape(obs, m);
  return obs;
}

// --- Least-squares engine ---------------------------------------------------------

namespace {

// A column explained by the constant and the earlier columns up to this
// fraction of its own length is taken as collinear and dropped. Rounding
// leaves exactly dependent columns near 1e-16 of their length, while
// polynomial terms of year numbers up to the fourth power keep more than
// 1e-11 of theirs.
constexpr double kCollinear = 1e-12;

// The most n * k^2 a fit may cost (some seconds of work).
constexpr double kMaxFitWork = 1e10;

// The centred (with the constant) or raw columns of the design, their
// QR factorisation and what the statistics need from it.
struct Factorisation {
  std::size_t n = 0;
  std::size_t k = 0;
  std::vector<double> columns;     // k columns of n centred values (or raw without the constant)
  std::vector<double> columns_lo;  // what rounding the centred values lost
  std::vector<double> scale;       // length of each column; 0 for an empty one
  std::vector<PreciseMean> x_means;       // means of the columns (zero without the constant)
  PreciseMean y_mean;                     // zero without the constant
  std::vector<double> y;           // centred y (or raw without the constant)
  std::vector<double> y_lo;        // what rounding the centred y lost
  std::vector<std::size_t> kept;   // indices of the columns kept, in order
  std::vector<double> r;           // kept x kept upper triangle, row-major, scaled units
  std::vector<double> qty;         // Q^T y, first `kept` entries used
};

Factorisation factorise(std::span<const double> ys, const Observations& obs, bool constant) {
  Factorisation f;
  const std::size_t n = obs.count;
  const std::size_t k = obs.width;
  f.n = n;
  f.k = k;
  f.columns.resize(n * k);
  f.columns_lo.assign(n * k, 0);
  f.scale.assign(k, 0);
  f.x_means.assign(k, PreciseMean{});
  std::vector<double> reference(k, 0);  // the length a dropped column is measured against
  for (std::size_t j = 0; j < k; ++j) {
    double* col = &f.columns[j * n];
    for (std::size_t i = 0; i < n; ++i) col[i] = obs.values[i * k + j];
    reference[j] = norm2(col, n);
    if (constant) {
      f.x_means[j] = precise_mean(std::span<const double>(col, n));
      for (std::size_t i = 0; i < n; ++i) {
        f.x_means[j].precise_deviation(obs.values[i * k + j], col[i], f.columns_lo[j * n + i]);
      }
    }
    f.scale[j] = norm2(col, n);
  }
  f.y.assign(ys.begin(), ys.end());
  f.y_lo.assign(n, 0);
  if (constant) {
    f.y_mean = precise_mean(ys);
    for (std::size_t i = 0; i < n; ++i) f.y_mean.precise_deviation(ys[i], f.y[i], f.y_lo[i]);
  }

  // Householder QR of the scaled columns, in order; a column whose part
  // orthogonal to the kept ones is negligible is dropped.
  std::vector<double> work(f.columns);
  for (std::size_t j = 0; j < k; ++j) {
    if (f.scale[j] > 0 && std::isfinite(f.scale[j])) {
      double* col = &work[j * n];
      for (std::size_t i = 0; i < n; ++i) col[i] /= f.scale[j];
    }
  }
  f.qty = f.y;
  std::vector<double> v(n);
  std::vector<std::vector<double>> r_columns;  // for each kept column, its entries above and on the diagonal
  for (std::size_t j = 0; j < k; ++j) {
    const std::size_t rank = f.kept.size();
    if (!(f.scale[j] > 0) || rank >= n) continue;
    double* col = &work[j * n];
    const double alpha = norm2(col + rank, n - rank);
    if (alpha * f.scale[j] <= kCollinear * reference[j]) continue;
    // Reflect col[rank..n) onto -sign(x0) * alpha * e_rank.
    const double x0 = col[rank];
    const double diag = x0 >= 0 ? -alpha : alpha;
    for (std::size_t i = rank; i < n; ++i) v[i] = col[i];
    v[rank] -= diag;
    const double vtv = alpha * (alpha + std::fabs(x0)) * 2;  // |v|^2
    auto reflect = [&](double* target) {
      double dot = 0;
      for (std::size_t i = rank; i < n; ++i) dot += v[i] * target[i];
      const double s = 2 * dot / vtv;
      for (std::size_t i = rank; i < n; ++i) target[i] -= s * v[i];
    };
    for (std::size_t l = j + 1; l < k; ++l) reflect(&work[l * n]);
    reflect(f.qty.data());
    std::vector<double> rc(rank + 1);
    for (std::size_t i = 0; i < rank; ++i) rc[i] = col[i];
    rc[rank] = diag;
    r_columns.push_back(std::move(rc));
    f.kept.push_back(j);
  }
  const std::size_t rank = f.kept.size();
  f.r.assign(rank * rank, 0);
  for (std::size_t c = 0; c < rank; ++c) {
    for (std::size_t i = 0; i <= c; ++i) f.r[i * rank + c] = r_columns[c][i];
  }
  return f;
}

// Solves R x = b in place (R upper triangular, rank x rank, row-major).
void back_substitute(const std::vector<double>& r, std::size_t rank, std::vector<double>& b) {
  for (std::size_t ii = rank; ii-- > 0;) {
    double s = b[ii];
    for (std::size_t c = ii + 1; c < rank; ++c) s -= r[ii * rank + c] * b[c];
    b[ii] = s / r[ii * rank + ii];
  }
}

// Solves R^T x = b in place.
void forward_substitute_transposed(const std::vector<double>& r, std::size_t rank, std::vector<double>& b) {
  for (std::size_t ii = 0; ii < rank; ++ii) {
    double s = b[ii];
    for (std::size_t c = 0; c < ii; ++c) s -= r[c * rank + ii] * b[c];
    b[ii] = s / r[ii * rank + ii];
  }
}

// The residuals of the coefficients `beta` (scaled units), from the
// centred data, where nothing large cancels, carried with twice the working
// precision.
void compute_residuals(const Factorisation& f, const std::vector<double>& beta, std::vector<double>& residual) {
  const std::size_t n = f.n;
  const std::size_t rank = f.kept.size();
  for (std::size_t i = 0; i < n; ++i) {
    PreciseSum e;
    e.add(f.y[i]);
    e.add(f.y_lo[i]);
    for (std::size_t p = 0; p < rank; ++p) {
      const std::size_t j = f.kept[p];
      const double m = -beta[p] / f.scale[j];
      e.add_product(m, f.columns[j * n + i]);
      e.add_product(m, f.columns_lo[j * n + i]);
    }
    residual[i] = e.value();
  }
}

// Refinement by the corrected semi-normal equations (R^T R d = Z^T r, the
// residual and Z^T r carried with twice the working precision): each step
// shrinks the rounding of the solve by about cond(Z)^2 * eps, so a few
// steps give the solution to the last digits the data determine, and an
// exact fit comes out exact. The residuals follow the coefficients.
void refine_coefficients(const Factorisation& f, std::vector<double>& beta, std::vector<double>& residual) {
  const std::size_t n = f.n;
  const std::size_t rank = f.kept.size();
  for (int step = 0; step < 3 && rank > 0; ++step) {
    std::vector<double> correction(rank);
    for (std::size_t p = 0; p < rank; ++p) {
      const std::size_t j = f.kept[p];
      PreciseSum g;
      for (std::size_t i = 0; i < n; ++i) {
        g.add_product(f.columns[j * n + i], residual[i]);
        g.add_product(f.columns_lo[j * n + i], residual[i]);
      }
      correction[p] = g.value() / f.scale[j];
    }
    forward_substitute_transposed(f.r, rank, correction);
    back_substitute(f.r, rank, correction);
    bool settled = true;
    for (std::size_t p = 0; p < rank; ++p) {
      if (!(std::fabs(correction[p]) <= 4 * DBL_EPSILON * std::fabs(beta[p]))) settled = false;
      beta[p] += correction[p];
    }
    compute_residuals(f, beta, residual);
    if (settled) break;
  }
}

// The standard errors of the slopes and the intercept for the mean squared
// error `mse`: from the diagonal of (R^T R)^-1, row by row of R^-1.
void set_standard_errors(const Factorisation& f, double mse, bool constant, RegressionFit& fit) {
  const std::size_t rank = f.kept.size();
  std::vector<double> unit(rank);
  std::vector<double> inverse(rank * rank, 0);
  for (std::size_t c = 0; c < rank; ++c) {
    std::fill(unit.begin(), unit.end(), 0.0);
    unit[c] = 1;
    back_substitute(f.r, rank, unit);
    for (std::size_t i = 0; i < rank; ++i) inverse[i * rank + c] = unit[i];
  }
  for (std::size_t p = 0; p < rank; ++p) {
    const std::size_t j = f.kept[p];
    if (!std::isfinite(mse)) {
      fit.slope_errors[j] = kNaN;
      continue;
    }
    PreciseSum d;
    for (std::size_t c = p; c < rank; ++c) d.add_product(inverse[p * rank + c], inverse[p * rank + c]);
    fit.slope_errors[j] = std::sqrt(non_negative(mse * d.value())) / f.scale[j];
  }
  if (!constant) return;
  if (!std::isfinite(mse)) {
    fit.intercept_error = kNaN;
    return;
  }
  // Var(b) = MSE (1/n + xbar^T (Xc^T Xc)^-1 xbar) = MSE (1/n + |R^-T w|^2)
  // with w the means in scaled units.
  std::vector<double> w(rank);
  for (std::size_t p = 0; p < rank; ++p) {
    const std::size_t j = f.kept[p];
    w[p] = f.x_means[j].value() / f.scale[j];
  }
  forward_substitute_transposed(f.r, rank, w);
  PreciseSum q;
  q.add(1.0 / static_cast<double>(f.n));
  for (double x : w) q.add_product(x, x);
  fit.intercept_error = std::sqrt(non_negative(mse * q.value()));
}

// The intercept: the mean of y less the slopes times the means of x.
double intercept_of(const Factorisation& f, const RegressionFit& fit) {
  PreciseSum b;
  b.add(f.y_mean.hi);
  b.add(f.y_mean.lo);
  for (std::size_t p = 0; p < f.kept.size(); ++p) {
    const std::size_t j = f.kept[p];
    b.add_product(-fit.slopes[j], f.x_means[j].hi);
    b.add_product(-fit.slopes[j], f.x_means[j].lo);
  }
  return b.value();
}

}  // namespace

Result<RegressionFit, CellError> least_squares_fit(std::span<const double> ys, const Observations& obs,
                                                   bool constant) {
  const std::size_t n = ys.size();
  if (n == 0 || n != obs.count) return Unexpected<CellError>(CellError::Value);
  const std::size_t k = obs.width;
  if (k == 0) return Unexpected<CellError>(CellError::Value);
  // The factorisation costs n * k^2 steps: thousands of regressors would
  // keep a calculation busy for hours, so such a fit is refused.
  if (static_cast<double>(n) * static_cast<double>(k) * static_cast<double>(k) > kMaxFitWork) {
    return Unexpected<CellError>(CellError::Num);
  }
  if (obs.values.size() != n * k) return Unexpected<CellError>(CellError::Value);

  const Factorisation f = factorise(ys, obs, constant);
  const std::size_t rank = f.kept.size();

  // Coefficients in scaled units.
  std::vector<double> beta(f.qty.begin(), f.qty.begin() + static_cast<std::ptrdiff_t>(rank));
  back_substitute(f.r, rank, beta);
  std::vector<double> residual(n);
  compute_residuals(f, beta, residual);
  refine_coefficients(f, beta, residual);

  RegressionFit fit;
  fit.slopes.assign(k, 0);
  fit.slope_errors.assign(k, 0);
  fit.columns_kept = rank;
  for (std::size_t p = 0; p < rank; ++p) {
    const std::size_t j = f.kept[p];
    fit.slopes[j] = beta[p] / f.scale[j];
  }
  PreciseSum sse_sum;
  for (double e : residual) sse_sum.add_product(e, e);
  double sse = sse_sum.value();

  // The total sum of squares is taken about the mean with the constant and
  // about zero without it: a line forced through the origin is measured
  // against the zero model, as spreadsheets and statistics packages do.
  // (About the mean, a good fit through the origin would show r^2 = 0.)
  PreciseSum sst_sum;
  for (std::size_t i = 0; i < n; ++i) {
    sst_sum.add_product(f.y[i], f.y[i]);
    sst_sum.add_product(2 * f.y[i], f.y_lo[i]);
  }
  const double sst = sst_sum.value();
  // Rounding noise of a perfect fit is no residual.
  if (sse <= 1e-28 * sst) sse = 0;

  if (constant) fit.intercept = intercept_of(f, fit);
  if (sst == 0) {
    fit.r_squared = sse == 0 ? 1 : 0;
  } else {
    fit.r_squared = std::clamp(1 - sse / sst, 0.0, 1.0);
  }
  const double df = static_cast<double>(n - rank - (constant ? 1 : 0));
  fit.degrees_of_freedom = df;
  const double mse = df > 0 ? sse / df : kNaN;
  fit.y_error = std::isfinite(mse) ? std::sqrt(mse) : kNaN;
  set_standard_errors(f, mse, constant, fit);

  fit.ss_residual = sse;
  fit.ss_regression = non_negative(sst - sse);
  fit.f_statistic = df > 0 && sse > 0 && rank > 0
                        ? (fit.ss_regression / static_cast<double>(rank)) / (sse / df)
                        : kNaN;
  return fit;
}

// --- LINEST, LOGEST, TREND and GROWTH -------------------------------------------

namespace {

// m_k .. m_1 followed by the trailing value.
void append_coefficient_row(std::vector<double>& out, const std::vector<double>& values, double trailing) {
  for (std::size_t j = values.size(); j-- > 0;) out.push_back(values[j]);
  out.push_back(trailing);
}

GridResult linest_grid(std::span<const double> ys, const std::optional<MatrixReading>& known_x, bool constant,
                       bool stats) {
  auto obs = known_x_observations(known_x, ys.size());
  if (!obs) return Unexpected<CellError>(obs.error());
  if (ys.size() < obs->width + (constant ? 1 : 0)) return Unexpected<CellError>(CellError::Num);
  auto fit = least_squares_fit(ys, *obs, constant);
  if (!fit) return Unexpected<CellError>(fit.error());
  const std::size_t k = obs->width;
  NumberGrid grid;
  grid.cols = k + 1;
  grid.rows = stats ? 5 : 1;
  grid.values.reserve(grid.rows * grid.cols);
  append_coefficient_row(grid.values, fit->slopes, fit->intercept);
  if (stats) {
    append_coefficient_row(grid.values, fit->slope_errors, fit->intercept_error);
    const double pairs[3][2] = {{fit->r_squared, fit->y_error},
                                {fit->f_statistic, fit->degrees_of_freedom},
                                {fit->ss_regression, fit->ss_residual}};
    for (const auto& row : pairs) {
      grid.values.push_back(row[0]);
      grid.values.push_back(row[1]);
      for (std::size_t c = 2; c < grid.cols; ++c) grid.values.push_back(0);
    }
  }
  return grid;
}

bool any_not_positive(std::span<const double> ys) {
  return std::any_of(ys.begin(), ys.end(), [](double y) { return y <= 0; });
}

std::vector<double> logarithms(std::span<const double> ys) {
  std::vector<double> out(ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) out[i] = std::log(ys[i]);
  return out;
}

// Predictions at the new observations; with the constant they are taken
// on the plane through the means, so that large x values and a large
// intercept do not cancel.
GridResult predictions(std::span<const double> ys, std::size_t y_cols, const std::optional<MatrixReading>& known_x,
                       const std::optional<MatrixReading>& new_x, const FlagReading& constant, bool exponential) {
  auto known = known_x_observations(known_x, ys.size());
  if (!known) return Unexpected<CellError>(known.error());
  // Without x values the predictions take the y values' shape.
  if (!known_x && y_cols > 0 && ys.size() % y_cols == 0) {
    known->shape_rows = ys.size() / y_cols;
    known->shape_cols = y_cols;
  }
  auto fresh = new_x_observations(new_x, *known);
  if (!fresh) return Unexpected<CellError>(fresh.error());
  if (!constant) return Unexpected<CellError>(constant.error());
  auto fit = least_squares_fit(ys, *known, *constant);
  if (!fit) return Unexpected<CellError>(fit.error());
  const std::size_t k = known->width;
  std::vector<PreciseMean> x_means(k);
  PreciseMean y_mean;
  if (*constant) {
    for (std::size_t j = 0; j < k; ++j) {
      std::vector<double> column(known->count);
      for (std::size_t i = 0; i < known->count; ++i) column[i] = known->values[i * k + j];
      x_means[j] = precise_mean(column);
    }
    y_mean = precise_mean(ys);
  }
  NumberGrid grid;
  const bool shaped = fresh->shape_rows * fresh->shape_cols == fresh->count;
  grid.rows = shaped ? fresh->shape_rows : fresh->count;
  grid.cols = shaped ? fresh->shape_cols : 1;
  grid.values.resize(fresh->count);
  for (std::size_t i = 0; i < fresh->count; ++i) {
    PreciseSum s;
    if (*constant) {
      s.add(y_mean.hi);
      s.add(y_mean.lo);
    }
    for (std::size_t j = 0; j < k; ++j) {
      const double x = fresh->values[i * k + j];
      s.add_product(fit->slopes[j], *constant ? x_means[j].deviation(x) : x);
    }
    grid.values[i] = exponential ? std::exp(s.value()) : s.value();
  }
  return grid;
}

}  // namespace

GridResult linest(std::span<const double> ys, const std::optional<MatrixReading>& known_x, bool constant,
                  bool stats) {
  if (ys.empty()) return Unexpected<CellError>(CellError::Num);
  return linest_grid(ys, known_x, constant, stats);
}

GridResult logest(std::span<const double> ys, const std::optional<MatrixReading>& known_x, bool constant,
                  bool stats) {
  if (ys.empty() || any_not_positive(ys)) return Unexpected<CellError>(CellError::Num);
  const std::vector<double> logs = logarithms(ys);
  GridResult grid = linest_grid(logs, known_x, constant, stats);
  if (!grid) return grid;
  for (std::size_t c = 0; c < grid->cols; ++c) grid->values[c] = std::exp(grid->values[c]);
  return grid;
}

GridResult trend(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                 const std::optional<MatrixReading>& new_x, const FlagReading& constant, std::size_t y_cols) {
  if (ys.empty()) return Unexpected<CellError>(CellError::Num);
  return predictions(ys, y_cols, known_x, new_x, constant, false);
}

GridResult growth(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                  const std::optional<MatrixReading>& new_x, const FlagReading& constant, std::size_t y_cols) {
  if (ys.empty() || any_not_positive(ys)) return Unexpected<CellError>(CellError::Num);
  const std::vector<double> logs = logarithms(ys);
  return predictions(logs, y_cols, known_x, new_x, constant, true);
}

}  // namespace tabvell::formula::functions
