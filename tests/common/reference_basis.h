// The recursive definition of the B-spline basis N_{i,p}, its derivatives
// and Greville abscissae, straight from the knot sequence, sharing nothing
// with the kernel's tabulated recurrences: the reference the row tests and
// the solved surfaces of the conformance tests are compared against.
#ifndef PELKOR_TESTS_REFERENCE_BASIS_H
#define PELKOR_TESTS_REFERENCE_BASIS_H

#include <cstdint>
#include <vector>

namespace pelkor_test {

class ReferenceBasis {
 public:
  ReferenceBasis(const double* distinct, const std::int32_t* multiplicities, int m, int degree,
                 int count)
      : p_(degree), n_(count) {
    for (int i = 0; i < m; ++i)
      for (int r = 0; r < multiplicities[i]; ++r) t_.push_back(distinct[i]);
  }

  int count() const { return n_; }

  // d-th derivative of function i of degree p_ at x.
  double derivative(int i, int d, double x) const { return eval(i, p_, d, x); }

  // Greville abscissa of function i: the mean of t_{i+1} .. t_{i+p}.
  double greville(int i) const {
    double sum = 0.0;
    for (int k = 1; k <= p_; ++k) sum += t_[i + k];
    return sum / p_;
  }

 private:
  // The indicator of [t_i, t_{i+1}), closed at the domain's end on the last
  // non-empty interval.
  double indicator(int i, double x) const {
    const double end = t_[n_];
    if (t_[i] <= x && x < t_[i + 1]) return 1.0;
    return x == end && t_[i] < t_[i + 1] && t_[i + 1] == end ? 1.0 : 0.0;
  }

  double eval(int i, int k, int d, double x) const {
    if (k == 0) return d == 0 ? indicator(i, x) : 0.0;
    const double left = t_[i + k] - t_[i];
    const double right = t_[i + k + 1] - t_[i + 1];
    if (d == 0) {
      const double a = left > 0.0 ? (x - t_[i]) / left * eval(i, k - 1, 0, x) : 0.0;
      const double b = right > 0.0 ? (t_[i + k + 1] - x) / right * eval(i + 1, k - 1, 0, x) : 0.0;
      return a + b;
    }
    const double a = left > 0.0 ? k / left * eval(i, k - 1, d - 1, x) : 0.0;
    const double b = right > 0.0 ? k / right * eval(i + 1, k - 1, d - 1, x) : 0.0;
    return a - b;
  }

  int p_;
  int n_;
  std::vector<double> t_;
};

}  // namespace pelkor_test

#endif
