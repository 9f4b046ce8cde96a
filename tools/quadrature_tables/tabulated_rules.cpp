// Tabulated rules computed in extended precision and rounded to double.
// Golub-Welsch is not used: the nodes are roots of Legendre-based
// polynomials found by Newton (Legendre) or by bisection between the
// interlacing Legendre roots (Lobatto, Radau), which cannot miss a root.
#include "tabulated_rules.h"

#include <cmath>

#include "bspline/legendre.h"
#include "bspline/quadrature.h"

namespace {

// Tolerance of the Newton iteration: far below a double's ulp, still above
// long-double roundoff noise.
constexpr long double VK_TABLE_NEWTON_TOLERANCE = 1e-17L;
// Bound on Newton steps; the classical start needs a handful, so reaching it
// means roundoff keeps the step above the tolerance, not divergence.
constexpr int VK_NEWTON_MAX_STEPS = 100;
// Bisection halves a bracket inside [-1, 1]; 64-bit mantissas exhaust it
// well before this many steps.
constexpr int VK_BISECTION_MAX_STEPS = 200;
// Largest number of Legendre roots the computation needs at once.
constexpr int VK_MAX_LEGENDRE_ROOTS = VK_GAUSS_LEGENDRE_TABLE_MAX;

// Roots of P_m ascending, symmetric by construction, the middle one of odd m
// exactly 0.  Newton from the classical start cos(pi (i + 0.75) / (m + 0.5)).
void vk_legendre_roots_extended(int m, long double roots[]) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < m / 2; ++i) {
    long double x = std::cos(pi * (i + 0.75L) / (m + 0.5L));
    for (int step = 0; step < VK_NEWTON_MAX_STEPS; ++step) {
      long double p_m;
      long double p_m_minus_1;
      vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
      const long double dx = p_m / vk_legendre_derivative(m, x, p_m, p_m_minus_1);
      x -= dx;
      if (std::fabs(dx) <= VK_TABLE_NEWTON_TOLERANCE) break;
    }
    roots[i] = -x;
    roots[m - 1 - i] = x;
  }
  if (m % 2 == 1) roots[m / 2] = 0.0L;
}

// Root of f in [lo, hi], where f changes sign, to the last bit.
template <typename F>
long double vk_bisect_extended(F f, long double lo, long double hi) {
  const bool lo_negative = f(lo) < 0;
  for (int step = 0; step < VK_BISECTION_MAX_STEPS; ++step) {
    const long double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    const long double f_mid = f(mid);
    if (f_mid == 0) return mid;
    if ((f_mid < 0) == lo_negative) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + (hi - lo) / 2;
}

}  // namespace

void vk_compute_legendre_rule(int n, double nodes[], double weights[]) {
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(n, roots);
  for (int i = 0; i < n; ++i) {
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, roots[i], &p_n, &p_n_minus_1);
    const long double dp = vk_legendre_derivative(n, roots[i], p_n, p_n_minus_1);
    nodes[i] = static_cast<double>(roots[i]);
    weights[i] = static_cast<double>(2.0L / ((1.0L - roots[i] * roots[i]) * dp * dp));
  }
  // The rule is symmetric; take the weights of the positive half for both.
  for (int i = 0; i < n / 2; ++i) weights[i] = weights[n - 1 - i];
}

// Both ends and the roots of P'_{n-1}, which lie one between each pair of
// neighbouring roots of P_{n-1} (Rolle).  Weights 2 / (n (n-1) P_{n-1}^2).
void vk_compute_lobatto_rule(int n, double nodes[], double weights[]) {
  if (n == 1) {
    nodes[0] = -1.0;
    weights[0] = 2.0;
    return;
  }
  const int m = n - 1;
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(m, roots);
  const long double end_weight = 2.0L / (static_cast<long double>(n) * m);
  nodes[0] = -1.0;
  nodes[n - 1] = 1.0;
  weights[0] = weights[n - 1] = static_cast<double>(end_weight);
  // x P_m - P_{m-1} vanishes exactly where P_m' does inside (-1, 1).
  auto derivative_sign = [m](long double x) {
    long double p_m;
    long double p_m_minus_1;
    vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
    return x * p_m - p_m_minus_1;
  };
  for (int k = 0; k + 1 < m; ++k) {
    long double x = vk_bisect_extended(derivative_sign, roots[k], roots[k + 1]);
    if (m % 2 == 0 && 2 * (k + 1) == m) x = 0.0L;  // the symmetric middle node
    long double p_m;
    long double p_m_minus_1;
    vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
    nodes[k + 1] = static_cast<double>(x);
    weights[k + 1] = static_cast<double>(end_weight / (p_m * p_m));
  }
  // Symmetric rule: mirror the upper half so both halves agree to the bit.
  for (int i = 0; i < n / 2; ++i) {
    nodes[i] = -nodes[n - 1 - i];
    weights[i] = weights[n - 1 - i];
  }
}

// The node -1 and the roots of (P_{n-1} + P_n) / (1 + x), one between each
// pair of neighbouring roots of P_n (P_{n-1} alternates in sign there).
// Weights 2 / n^2 at -1 and (1 - x) / (n^2 P_{n-1}^2) elsewhere.
void vk_compute_radau_rule(int n, double nodes[], double weights[]) {
  const long double n_squared = static_cast<long double>(n) * n;
  nodes[0] = -1.0;
  weights[0] = static_cast<double>(2.0L / n_squared);
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(n, roots);
  auto radau_polynomial = [n](long double x) {
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
    return p_n + p_n_minus_1;
  };
  for (int k = 0; k + 1 < n; ++k) {
    const long double x = vk_bisect_extended(radau_polynomial, roots[k], roots[k + 1]);
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
    nodes[k + 1] = static_cast<double>(x);
    weights[k + 1] = static_cast<double>((1.0L - x) / (n_squared * p_n_minus_1 * p_n_minus_1));
  }
}
