// The builder of curve-constraint records that tests pass in: it owns
// every array its record points into.  Only the exported records are used,
// so tests of the shared library build their curves with it as well.
#ifndef PELKOR_TESTS_CURVE_RECORDS_H
#define PELKOR_TESTS_CURVE_RECORDS_H

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

// A polynomial B-spline curve record over the caller's arrays; points null
// for a record without control points.
inline VK_BCURVE_DATA_s curve_record(int degree, int count, int distinct_count,
                                     const double* knots, const std::int32_t* multiplicities,
                                     int dimension, const double* points = nullptr) {
  VK_BCURVE_DATA_s record{};
  record.degree = degree;
  record.count = count;
  record.distinct_count = distinct_count;
  record.knots = knots;
  record.multiplicities = multiplicities;
  record.dimension = dimension;
  record.control_points = points;
  return record;
}

// A curve-constraint record under construction.  Default: the uv segment
// (0, 0) -> (1, 0) of degree 1 (knots {0, 1}, multiplicities {2, 2}),
// interval [0, 1], flags 0x201 (position and tangent), no terms and no
// shared callback, tolerance class 0.  Such a record still needs a
// position term to pass the checks.
//
// Builders return *this so they chain.  Term builders add their bit to the
// flags; flags() sets the whole word.  Segments and straight targets are
// laid over the current interval, so set interval() first.  data() rebuilds
// every pointer into this object: the record is valid until the builder
// changes or goes, and the builder is neither copied nor moved.
struct CurveRecord {
  // The flag bits 0x1 .. 0x100 that have a term.
  static constexpr int kTermCount = 9;

  // A B-spline curve record's arrays.
  struct Curve {
    int degree = 1;
    std::vector<double> knots;
    std::vector<std::int32_t> mults;
    std::vector<double> points;  // dimension x count values, interleaved
    VK_BCURVE_DATA_s record{};

    int count() const {
      int sum = 0;
      for (const std::int32_t m : mults) sum += m;
      return sum - degree - 1;
    }
    const VK_BCURVE_DATA_s* build(int dimension) {
      record = curve_record(degree, count(), static_cast<std::int32_t>(knots.size()), knots.data(),
                            mults.data(), dimension, points.empty() ? nullptr : points.data());
      return &record;
    }
  };

  // A callback record's arrays.
  struct Callback {
    VK_EXTERNAL_EVAL_FN fn = nullptr;
    std::vector<std::int32_t> ints;
    std::vector<char> bytes;  // at least as many as ints
    VK_EXTERNAL_EVAL_s record{};

    const VK_EXTERNAL_EVAL_s* build() {
      record = VK_EXTERNAL_EVAL_s{};
      record.n = static_cast<std::int32_t>(ints.size());
      record.ctx_ints = ints.data();
      record.ctx_bytes = bytes.data();
      record.fn = fn;
      return &record;
    }
  };

  // One term: its weight, source and the curve or callback of the source.
  struct Term {
    bool present = false;
    double weight = 0.0;
    int source = 0;
    Curve curve;
    Callback callback;
    VK_CURVE_CST_TERM_s record{};
  };

  CurveRecord() {
    uv.knots = {0.0, 1.0};
    uv.mults = {2, 2};
    uv.points = {0.0, 0.0, 1.0, 0.0};
  }
  CurveRecord(const CurveRecord&) = delete;
  CurveRecord& operator=(const CurveRecord&) = delete;

  // The degree-1 uv curve from a to b over the knots {t0, t1}.
  CurveRecord& uv_segment(const Vec2& a, const Vec2& b) {
    uv.degree = 1;
    uv.knots = {t0, t1};
    uv.mults = {2, 2};
    uv.points = {a[0], a[1], b[0], b[1]};
    has_uv = true;
    return *this;
  }
  // Any uv curve: points2 holds (u, v) pairs.
  CurveRecord& uv_curve(int degree, std::vector<double> knots, std::vector<int> mults,
                        std::vector<double> points2) {
    uv.degree = degree;
    uv.knots = std::move(knots);
    uv.mults.assign(mults.begin(), mults.end());
    uv.points = std::move(points2);
    has_uv = true;
    return *this;
  }
  // No uv curve (the record's pointer null).
  CurveRecord& no_uv_curve() {
    has_uv = false;
    return *this;
  }
  CurveRecord& interval(double a, double b) {
    t0 = a;
    t1 = b;
    return *this;
  }
  CurveRecord& flags(int f) {
    flag_bits = f;
    return *this;
  }
  CurveRecord& tol_class(int c) {
    tolerance_class = c;
    return *this;
  }
  CurveRecord& interior(int flag) {
    interior_flag = flag;
    return *this;
  }
  CurveRecord& closest_param(VK_CLOSEST_PARAM_FN fn) {
    closest = fn;
    return *this;
  }

  // A 3-D straight target from p0 to p1: degree 1 over {t0, t1}, source 3.
  CurveRecord& straight_target(int bit, const Vec3& p0, const Vec3& p1, double weight) {
    Term& t = term(bit, weight, VK_TERM_SOURCE_CURVE);
    t.curve.degree = 1;
    t.curve.knots = {t0, t1};
    t.curve.mults = {2, 2};
    t.curve.points = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2]};
    return *this;
  }
  // Any 3-D target curve, source 3: points3 holds (x, y, z) triples.
  CurveRecord& curve_target(int bit, int degree, std::vector<double> knots,
                            std::vector<int> mults, std::vector<double> points3,
                            double weight) {
    Term& t = term(bit, weight, VK_TERM_SOURCE_CURVE);
    t.curve.degree = degree;
    t.curve.knots = std::move(knots);
    t.curve.mults.assign(mults.begin(), mults.end());
    t.curve.points = std::move(points3);
    return *this;
  }
  // The term's own callback, source 2; n is ints.size().
  CurveRecord& own_callback(int bit, VK_EXTERNAL_EVAL_FN fn, std::vector<std::int32_t> ints,
                            std::vector<char> bytes, double weight) {
    Term& t = term(bit, weight, VK_TERM_SOURCE_CALLBACK);
    t.callback.fn = fn;
    t.callback.ints = std::move(ints);
    t.callback.bytes = std::move(bytes);
    return *this;
  }
  // The shared callback and the global mask it serves; the terms of its
  // bits come from shared_term.
  CurveRecord& shared_callback(int mask, VK_EXTERNAL_EVAL_FN fn, std::vector<std::int32_t> ints,
                               std::vector<char> bytes) {
    global_mask = mask;
    shared.fn = fn;
    shared.ints = std::move(ints);
    shared.bytes = std::move(bytes);
    return *this;
  }
  // A term fed by the shared callback, source 1.
  CurveRecord& shared_term(int bit, double weight) {
    term(bit, weight, VK_TERM_SOURCE_GLOBAL);
    return *this;
  }

  // Slot of a flag bit among the record's terms: 0 for 0x1 .. 8 for 0x100.
  static int slot(int bit) {
    for (int s = 0; s < kTermCount; ++s)
      if (bit == (1 << s)) return s;
    return -1;
  }
  // The term of a flag bit (to vary a field after building).
  Term& term_of(int bit) { return terms[slot(bit)]; }

  // The record, every pointer rebuilt into this object.
  const VK_CURVE_CST_DATA_s* data() {
    record = VK_CURVE_CST_DATA_s{};
    record.uv_curve = has_uv ? uv.build(2) : nullptr;
    record.t0 = t0;
    record.t1 = t1;
    record.flags = flag_bits;
    record.tol_class = tolerance_class;
    record.interior = interior_flag;
    record.closest_param = closest;
    record.global_mask = global_mask;
    record.global_eval = shared.fn != nullptr ? shared.build() : nullptr;
    for (int i = 0; i < kTermCount; ++i) {
      Term& t = terms[i];
      if (!t.present) continue;
      t.record = VK_CURVE_CST_TERM_s{};
      t.record.weight = t.weight;
      t.record.source = t.source;
      if (t.source == VK_TERM_SOURCE_CURVE) t.record.curve = t.curve.build(3);
      if (t.source == VK_TERM_SOURCE_CALLBACK) t.record.eval = t.callback.build();
      record.terms[i] = &t.record;
    }
    return &record;
  }

  Curve uv;
  bool has_uv = true;
  double t0 = 0.0;
  double t1 = 1.0;
  int flag_bits = VK_CST_POSITION | VK_CST_TANGENT;
  int tolerance_class = 0;
  int interior_flag = 0;
  VK_CLOSEST_PARAM_FN closest = nullptr;
  int global_mask = 0;
  Callback shared;
  std::array<Term, kTermCount> terms;
  VK_CURVE_CST_DATA_s record{};

 private:
  Term& term(int bit, double weight, int source) {
    Term& t = term_of(bit);
    t = Term();
    t.present = true;
    t.weight = weight;
    t.source = source;
    flag_bits |= bit;
    return t;
  }
};

}  // namespace pelkor_test

#endif
