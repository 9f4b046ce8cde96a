// Knot spans and B-spline basis functions with their derivatives over a
// knot array in the host's convention (the full vector without its first
// and last knot), for the host's curves and surfaces alike.
#ifndef PELKOR_HOST_GEOMETRY_BSPLINE_BASIS_H
#define PELKOR_HOST_GEOMETRY_BSPLINE_BASIS_H

#include <vector>

namespace geo {

// The span whose polynomial evaluation at t uses, as the full-vector index
// i of its left knot (order - 1 <= i <= cv_count - 1; its knots are
// knots[i - 1] and knots[i]): side >= 0 the span right of a knot, side < 0
// the left; the inner span at and beyond the domain ends; never an empty
// span when the domain has one that is not.  hint, when not null and in
// range, is tried first and receives the answer.  The knots must be
// ordered; t finite.
int FindKnotSpan(const double* knots, int order, int cv_count, double t, int side, int* hint);

// The non-empty spans of the domain, and the one with the given index.
int CountKnotSpans(const double* knots, int order, int cv_count);
bool GetKnotSpan(const double* knots, int order, int cv_count, int index, double& t0, double& t1);

// The first rule the knots of a B-spline break, or null when they keep
// them all: every knot finite, knots non-decreasing, a domain of positive
// length, no knot repeated more than order - 1 times.  index receives the
// knot the rule names, or -1 for the domain.  order >= 2 and
// cv_count >= order.
const wchar_t* BrokenKnotRule(const double* knots, int order, int cv_count, int& index);

// The order basis functions that are not zero on a span and their
// derivatives, by the triangular recurrence with the derivatives from its
// saved differences (Piegl and Tiller, The NURBS Book, algorithm A2.3).
// Orders up to kInlineOrder use storage inside the object; above it one
// allocation per Compute.
class BasisDerivatives {
 public:
  static constexpr int kInlineOrder = 12;

  // Computes derivatives 0 .. min(der_count, order - 1) at t on span (as
  // FindKnotSpan answers it).
  void Compute(const double* knots, int order, int span, double t, int der_count);
  // Derivative k of the basis function of control point span - order + 1 + j.
  double Value(int k, int j) const { return ders_[k * order_ + j]; }
  // The highest derivative computed: higher ones are zero.
  int Computed() const { return computed_; }

 private:
  double* Reserve(int order);

  int order_ = 0;
  int computed_ = 0;
  double* ders_ = nullptr;
  double inline_storage_[4 * kInlineOrder * kInlineOrder];
  std::vector<double> heap_storage_;
};

}  // namespace geo

#endif
