// Curve-constraint records and owners for the unit tests: a record builder
// that owns every array its record points into, surfaces to hang curve
// constraints on (a plain one and an advanced test owner whose adaptive
// settings are set directly), and a helper that adds a constraint to
// either.
//
// The kernel must be started (CurveTest does it); surfaces made here are
// registered kernel objects and are deleted, with their constraints, when
// the kernel stops.
#ifndef PELKOR_TESTS_CURVE_FIXTURES_H
#define PELKOR_TESTS_CURVE_FIXTURES_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "aligned_storage.h"
#include "curve_constraint.h"
#include "curve_constraint_check.h"
#include "kernel_object.h"
#include "kernel_start_stop.h"
#include "pelkor_kernel.h"
#include "sparse_solver.h"
#include "surface_records.h"
#include "vsurf.h"
#include "vsurf_plus.h"

namespace pelkor_test {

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
      record = VK_BCURVE_DATA_s{};
      record.degree = degree;
      record.count = count();
      record.distinct_count = static_cast<std::int32_t>(knots.size());
      record.knots = knots.data();
      record.multiplicities = mults.data();
      record.dimension = dimension;
      record.control_points = points.empty() ? nullptr : points.data();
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
  CurveRecord& uv_segment(VK_VEC2_s a, VK_VEC2_s b) {
    uv.degree = 1;
    uv.knots = {t0, t1};
    uv.mults = {2, 2};
    uv.points = {a.u, a.v, b.u, b.v};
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
  CurveRecord& closest_param(VK_CLOSEST_PARAM_FN fn) {
    closest = fn;
    return *this;
  }

  // A 3-D straight target from p0 to p1: degree 1 over {t0, t1}, source 3.
  CurveRecord& straight_target(int bit, VK_VEC3_s p0, VK_VEC3_s p1, double weight) {
    Term& t = term(bit, weight, VK_TERM_SOURCE_CURVE);
    t.curve.degree = 1;
    t.curve.knots = {t0, t1};
    t.curve.mults = {2, 2};
    t.curve.points = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z};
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

  // The term of a flag bit (to vary a field after building).
  Term& term_of(int bit) { return terms[vk_curve_term_index(bit)]; }

  // The record, every pointer rebuilt into this object.
  const VK_CURVE_CST_DATA_s* data() {
    record = VK_CURVE_CST_DATA_s{};
    record.uv_curve = has_uv ? uv.build(2) : nullptr;
    record.t0 = t0;
    record.t1 = t1;
    record.flags = flag_bits;
    record.tol_class = tolerance_class;
    record.closest_param = closest;
    record.global_mask = global_mask;
    record.global_eval = shared.fn != nullptr ? shared.build() : nullptr;
    for (int i = 0; i < VK_CURVE_CST_TERM_COUNT; ++i) {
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
  VK_CLOSEST_PARAM_FN closest = nullptr;
  int global_mask = 0;
  Callback shared;
  std::array<Term, VK_CURVE_CST_TERM_COUNT> terms;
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

// The default surface definition of curve tests: bicubic over [0, 1]^2,
// knots 0, 0.25, 0.5, 0.75, 1 in both directions (7 x 7 control points).
inline const Definition& default_curve_definition() {
  static const Definition definition(KnotBlock{3, {0.0, 0.25, 0.5, 0.75, 1.0}, {4, 1, 1, 1, 4}},
                                     KnotBlock{3, {0.0, 0.25, 0.5, 0.75, 1.0}, {4, 1, 1, 1, 4}});
  return definition;
}

// What an advanced test owner is set to after construction.
struct AdvancedOwnerSettings {
  double size = 1.0;
  double curve_weight_scale = 1.0;
  int stage = 0;
  bool quad_sided = false;
  bool single_closed_loop = false;
  // Written into tolerances 0, 8 and 9 (the smallest of them bounds the
  // length's chords, the reference length and the density).
  double tolerance = 1e-4;
};

struct CurveOwners {
  // A plain surface (kind 0) over the definition, with size and
  // curve_weight_scale set.  Null (and a test failure) when it cannot be
  // made.
  static VK_VSURF_c* plain(const Definition& definition, double size = 1.0,
                           double curve_weight_scale = 1.0) {
    VK_VSURF_c* surface = nullptr;
    const int status = VK_VSURF_c::create(definition.record(), nullptr, &surface);
    EXPECT_EQ(status, VK_STATUS_OK);
    if (surface == nullptr) return nullptr;
    surface->size = size;
    surface->curve_weight_scale = curve_weight_scale;
    return surface;
  }
  static VK_VSURF_c* plain(double size = 1.0, double curve_weight_scale = 1.0) {
    return plain(default_curve_definition(), size, curve_weight_scale);
  }

  // The advanced test owner: an advanced surface (kind 1) from set1(),
  // given a definition, its adaptive settings written directly.
  static VS_VSURF_PLUS_c* advanced(const Definition& definition,
                                   const AdvancedOwnerSettings& settings) {
    const VK_VSURF_SETTINGS_s record = set1();
    auto* surface = new (std::nothrow) VS_VSURF_PLUS_c(&record, VK_KIND_VSURF_PLUS);
    EXPECT_NE(surface, nullptr);
    if (surface == nullptr) return nullptr;
    EXPECT_EQ(surface->init_definition(definition.record()), VK_STATUS_OK);
    surface->size = settings.size;
    surface->curve_weight_scale = settings.curve_weight_scale;
    surface->stage = settings.stage;
    surface->quad_sided = settings.quad_sided ? 1 : 0;
    surface->single_closed_loop = settings.single_closed_loop ? 1 : 0;
    surface->tolerances[0] = settings.tolerance;
    surface->tolerances[8] = settings.tolerance;
    surface->tolerances[9] = settings.tolerance;
    return surface;
  }
  static VS_VSURF_PLUS_c* advanced(const AdvancedOwnerSettings& settings = {}) {
    return advanced(default_curve_definition(), settings);
  }
};

// Checks the record for the surface's kind and adds the constraint through
// the surface, which makes the class of its kind.
// Null, with a test failure, on any error.
inline VK_CURVE_CST_c* add_curve(VK_VSURF_c* surface, CurveRecord& record) {
  if (surface == nullptr) {
    ADD_FAILURE() << "no surface";
    return nullptr;
  }
  const VK_CURVE_CST_DATA_s* data = record.data();
  const int check = vk_check_curve_cst_data(data, surface->kind());
  if (check != VK_STATUS_OK) {
    ADD_FAILURE() << "record refused: " << check;
    return nullptr;
  }
  int id = 0;
  const int status = surface->add_curve_cst(data, &id);
  if (status != VK_STATUS_OK) {
    ADD_FAILURE() << "add_curve_cst: " << status;
    return nullptr;
  }
  return vk_as_curve_cst(surface->csts.back());
}

// Fails every aligned allocation of an add in turn: each failure answers
// VK_STATUS_NO_MEMORY, leaves id, the list, the registered objects and the
// state as they were; the first add that gets through takes the next id.
// The surface must already hold one curve made from record.
inline void expect_failed_adds_change_nothing(VK_VSURF_c* surface, CurveRecord& record,
                                              int first) {
  surface->state = VK_STATE_SOLVED;
  const std::size_t objects = vk_kernel->object_count();
  int status = VK_STATUS_NO_MEMORY;
  int failures = 0;
  int id = -1;
  for (int countdown = 1; countdown < 100; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = surface->add_curve_cst(record.data(), &id);
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_NO_MEMORY) break;
    ++failures;
    EXPECT_EQ(id, -1);
    EXPECT_EQ(surface->csts.size(), 1u);
    EXPECT_EQ(vk_kernel->object_count(), objects);
    EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  }
  EXPECT_GE(failures, 2);
  ASSERT_EQ(status, VK_STATUS_OK);
  EXPECT_EQ(id, first + 1);
}

// The coupled solver's storage for a surface: x rows of band, x-y and x-z
// blocks, y rows of band and y-z block, z rows of band; the value pass
// writes the x rows' bands through their starts, as the coupled solver
// hands them over.
struct MixedSystem {
  int n = 0;
  std::vector<double> values;
  std::vector<int> columns;
  std::vector<double> rhs;
  std::vector<int> row_starts;

  explicit MixedSystem(const VK_VSURF_c& surface) {
    const VK_BAND_LAYOUT_s layout =
        vk_band_layout(surface.bsurf.u_knots.degree, surface.bsurf.v_knots.degree);
    n = surface.bsurf.u_knots.count * surface.bsurf.v_knots.count;
    const int x_row = layout.band + 2 * layout.block;
    const int y_row = layout.band + layout.block;
    for (int k = 0; k < n; ++k) row_starts.push_back(k * x_row);
    for (int k = 0; k < n; ++k) row_starts.push_back(n * x_row + k * y_row);
    for (int k = 0; k < n; ++k) row_starts.push_back(n * (x_row + y_row) + k * layout.band);
    const std::size_t slots = static_cast<std::size_t>(n) * (3 * layout.band + 3 * layout.block);
    row_starts.push_back(static_cast<int>(slots));
    values.assign(slots, 0.0);
    columns.assign(slots, 0);
    rhs.assign(3 * static_cast<std::size_t>(n), 0.0);
  }

  int assemble(VK_CST_c* cst, bool coupling_pass) {
    return cst->assemble(coupling_pass, n, values.data(), rhs.data(), row_starts.data(),
                         columns.data());
  }
};

// Starts the kernel for each test and stops it after, which deletes every
// surface made through CurveOwners.
class CurveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK); }
  void TearDown() override { vk_kernel_stop(); }
};

}  // namespace pelkor_test

#endif
