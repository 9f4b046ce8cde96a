// Curve constraints in the unit tests: surfaces to hang them on (a plain
// one and an advanced test owner whose adaptive settings are set
// directly), helpers that add a record built with CurveRecord to either and
// read a constraint's sample store, and the flat degree-5 plane with the
// point-set positions that deviation tests measure against it.
//
// The kernel must be started (CurveTest does it); surfaces made here are
// registered kernel objects and are deleted, with their constraints, when
// the kernel stops.
#ifndef PELKOR_TESTS_CURVE_FIXTURES_H
#define PELKOR_TESTS_CURVE_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "bspline/vector_math.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_constraint_check.h"
#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surface_records.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace pelkor_test {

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
  // Written into the class-0 and both curve working tolerances (the
  // smallest of them bounds the length's chords, the reference length and
  // the density).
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
    surface->tolerances[VK_TOL_POSITION_0] = settings.tolerance;
    surface->tolerances[VK_TOL_NORMAL_CURVE_0] = settings.tolerance;
    surface->tolerances[VK_TOL_NORMAL_CURVE_1] = settings.tolerance;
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

// add_curve on an advanced surface, whose factory makes the advanced class.
inline VS_CURVE_CST_PLUS_c* add_plus_curve(VK_VSURF_c* surface, CurveRecord& record) {
  return vk_as_curve_cst_plus(add_curve(surface, record));
}

// A closest-parameter callback that never finds a parameter.
inline std::int32_t project_nothing(std::int32_t, const std::int32_t*, const char*, const double*,
                                    const double*, double*) {
  return 0;
}

// A sample store's node counts by interval, and its change runs as
// (kind, count).
using SampleRun = std::pair<int, int>;
inline std::vector<int> counts_of(const VK_CURVE_CST_SAMPLING_c& store) {
  std::vector<int> counts;
  for (const VK_CURVE_CST_INTERVAL_s& interval : store.intervals())
    counts.push_back(interval.count);
  return counts;
}
inline std::vector<SampleRun> runs_of(const VK_CURVE_CST_SAMPLING_c& store) {
  std::vector<SampleRun> runs;
  for (std::size_t k = 0; k < store.run_count(); ++k)
    runs.emplace_back(store.runs()[k].kind, store.runs()[k].count);
  return runs;
}

// The plane S(u, v) = (u, v, 0) of degree 5 over [0, 10]^2: one span each
// way, 6 x 6 control points.
inline const Definition& degree5_plane_definition() {
  static const Definition definition(KnotBlock{5, {0.0, 10.0}, {6, 6}},
                                     KnotBlock{5, {0.0, 10.0}, {6, 6}});
  return definition;
}
// Writes the plane's net, (2i, 2j, 0), into a surface over that definition.
inline void write_degree5_plane_net(VK_VSURF_c* surface) {
  double* net = surface->bsurf.control_net;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      net[3 * (6 * i + j)] = 2.0 * i;
      net[3 * (6 * i + j) + 1] = 2.0 * j;
      net[3 * (6 * i + j) + 2] = 0.0;
    }
  }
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
