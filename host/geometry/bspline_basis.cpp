// Knot spans by binary search, basis functions by the triangular
// recurrence.
#include "geometry/bspline_basis.h"

#include <algorithm>
#include <utility>

#include "geometry/values.h"

namespace geo {
namespace {

// Full-vector knot i of a host knot array.
inline double full_knot(const double* knots, int i) { return knots[i - 1]; }

// A knot belongs to the span on its right for side >= 0 and to the one on its left otherwise, so
// exactly one non-empty span claims an interior t. The a < b test turns down empty spans.
bool span_holds(const double* knots, int span, double t, int side) {
  const double a = full_knot(knots, span);
  const double b = full_knot(knots, span + 1);
  if (!(a < b)) return false;
  return side >= 0 ? (a <= t && t < b) : (a < t && t <= b);
}

}  // namespace

// With order 4, 7 control points and knots 0 0 0 1 2 3 4 4 4, t = 2 gives span 5 (2 to 3) from the
// right and span 4 (1 to 2) from the left.
int FindKnotSpan(const double* knots, int order, int cv_count, double t, int side, int* hint) {
  const int first = order - 1;
  const int last = cv_count - 1;
  if (hint != nullptr && *hint >= first && *hint <= last && span_holds(knots, *hint, t, side)) return *hint;
  int span;
  if (side >= 0) {
    // The last span whose left knot is at or before t.
    const double* above = std::upper_bound(knots + order - 2, knots + cv_count - 1, t);
    // A t before the domain gives order - 2, which max lifts to the first span. The search range
    // leaves out the domain's end knot, so a t at or past it gives the last.
    span = std::max(first, static_cast<int>(above - knots));
  } else {
    // The first span whose right knot is at or after t.
    const double* at_or_above = std::lower_bound(knots + first, knots + cv_count, t);
    // Past the domain's end the search gives cv_count, which min brings back to the last span.
    span = std::min(last, static_cast<int>(at_or_above - knots));
  }
  while (span < last && !(full_knot(knots, span) < full_knot(knots, span + 1))) ++span;
  while (span > first && !(full_knot(knots, span) < full_knot(knots, span + 1))) --span;
  // Stored after the moves off an empty span, so the next call can try a usable span first.
  if (hint != nullptr) *hint = span;
  return span;
}

// Repeated knots add nothing: order 3 with knots 0 0 1 1 2 2 has two spans.
int CountKnotSpans(const double* knots, int order, int cv_count) {
  int count = 0;
  for (int i = order - 1; i < cv_count; ++i)
    if (full_knot(knots, i) < full_knot(knots, i + 1)) ++count;
  return count;
}

bool GetKnotSpan(const double* knots, int order, int cv_count, int index, double& t0, double& t1) {
  if (index < 0) return false;
  for (int i = order - 1; i < cv_count; ++i) {
    if (!(full_knot(knots, i) < full_knot(knots, i + 1))) continue;
    // Only non-empty spans count index down, in the same order CountKnotSpans meets them. When it
    // never reaches 0, t0 and t1 stay untouched.
    if (index-- == 0) {
      t0 = full_knot(knots, i);
      t1 = full_knot(knots, i + 1);
      return true;
    }
  }
  return false;
}

const wchar_t* BrokenKnotRule(const double* knots, int order, int cv_count, int& index) {
  const int knot_count = order + cv_count - 2;
  index = -1;
  // Finiteness comes first because comparisons with NaN are false, so the decrease test would let
  // one through.
  for (int i = 0; i < knot_count && index < 0; ++i)
    if (!IsValidNumber(knots[i])) index = i;
  if (index >= 0) return L"not finite";
  for (int i = 1; i < knot_count && index < 0; ++i)
    if (knots[i] < knots[i - 1]) index = i;
  if (index >= 0) return L"knots decrease";
  // index is still -1 here, which marks the domain rather than a knot.
  if (!(knots[cv_count - 1] - knots[order - 2] > 0.0)) return L"domain of zero length";
  for (int i = 0, run = 1; i + 1 < knot_count && index < 0; ++i) {
    // For order 4 a run of three equal knots is allowed, and index names the fourth.
    run = knots[i + 1] == knots[i] ? run + 1 : 1;
    if (run > order - 1) index = i + 1;
  }
  return index >= 0 ? L"knot repeated more than order - 1 times" : nullptr;
}

double* BasisDerivatives::Reserve(int order) {
  // The parts laid out in Compute need at most 2 * order * order + 4 * order values, which this
  // covers from order 2 up.
  const std::size_t size = 4 * static_cast<std::size_t>(order) * order;
  if (order <= kInlineOrder) return inline_storage_;
  heap_storage_.resize(size);
  return heap_storage_.data();
}

void BasisDerivatives::Compute(const double* knots, int order, int span, double t, int der_count) {
  const int p = order - 1;
  const int n = std::min(der_count, p);
  order_ = order;
  computed_ = n;
  double* storage = Reserve(order);
  // ndu: basis values (upper triangle) and knot differences (lower),
  // order x order; a: two rows of derivative coefficients; left and right
  // the knot distances; then the derivatives, (n + 1) rows of order.
  double* ndu = storage;
  double* a = ndu + order * order;
  double* left = a + 2 * order;
  double* right = left + order;
  ders_ = right + order;
  const auto NDU = [&](int r, int c) -> double& { return ndu[r * order + c]; };
  const auto A = [&](int row, int c) -> double& { return a[row * order + c]; };
  const auto D = [&](int k, int j) -> double& { return ders_[k * order + j]; };

  NDU(0, 0) = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - full_knot(knots, span + 1 - j);
    right[j] = full_knot(knots, span + j) - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // This knot difference spans the non-empty interval at span, so the division below does not
      // meet zero.
      NDU(j, r) = right[r + 1] + left[j - r];
      const double temp = NDU(r, j - 1) / NDU(j, r);
      NDU(r, j) = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    NDU(j, j) = saved;
  }
  // The last column holds the values of full degree. For order 2 with knots 0 and 1 at t = 0.25
  // they are 0.75 and 0.25.
  for (int j = 0; j <= p; ++j) D(0, j) = NDU(j, p);
  for (int r = 0; r <= p; ++r) {
    // Rows s1 and s2 hold the coefficients for derivatives k - 1 and k, and swap after each k.
    int s1 = 0;
    int s2 = 1;
    A(0, 0) = 1.0;
    for (int k = 1; k <= n; ++k) {
      double d = 0.0;
      const int rk = r - k;
      const int pk = p - k;
      if (r >= k) {
        A(s2, 0) = A(s1, 0) / NDU(pk + 1, rk);
        d = A(s2, 0) * NDU(rk, pk);
      }
      // j1 and j2 keep rk + j within 0 to pk, dropping terms whose lower-degree function does not
      // exist.
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = r - 1 <= pk ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        A(s2, j) = (A(s1, j) - A(s1, j - 1)) / NDU(pk + 1, rk + j);
        d += A(s2, j) * NDU(rk + j, pk);
      }
      if (r <= pk) {
        A(s2, k) = -A(s1, k - 1) / NDU(pk + 1, r);
        d += A(s2, k) * NDU(r, pk);
      }
      D(k, r) = d;
      std::swap(s1, s2);
    }
  }
  // The factor for derivative k is p(p - 1)...(p - k + 1): 3, 6, 6 for a cubic. Row 0 needs none.
  double factor = p;
  for (int k = 1; k <= n; ++k) {
    for (int j = 0; j <= p; ++j) D(k, j) *= factor;
    factor *= p - k;
  }
}

}  // namespace geo
