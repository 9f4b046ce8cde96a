// Area pressures through the shared library: the record checks and their
// order, out_id written only on success, the lookups of both exports, and
// solves of a flat frame (a ring of points, or the four boundary curves)
// that the pressure bulges: where, how far and which way, the rectangle and
// the centred fraction agreeing, and the frame flat again once the pressure
// is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Runs a bicubic surface through the exported C functions and compares status codes, ids and
// solved heights. A fixture starts the kernel, creates one surface and pins its boundary to z = 0
// with points or curves; tests then add or remove pressures by id and solve again. Each solve is
// copied into a plain net, whose z coefficients are compared directly or evaluated here by a
// separate B-spline basis. Record and lookup tests use the point frame without solving, while
// solve tests run once per frame kind. A pressure stays in effect until it is removed, so tests
// that compare two loads take the first off before adding the second.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Preset in out_id, to see that a failure leaves it alone.
constexpr int kPreset = 77;

// Bicubic, 8 x 8 control points over [0, 1]^2.
const Definition kFlatDefinition{{3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}},
                                 {3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}}};

// Points per edge of the frame, corners included.
constexpr int kEdgePoints = 21;

// Pairs a parameter point with its target on the flat 10 x 10 square: (0.5, 1) is held at (5, 10,
// 0).
VK_PT_POSITION_s frame_point(double u, double v) {
  return point_position(u, v, {10.0 * u, 10.0 * v, 0.0});
}

enum class Frame { kPoints, kCurves };

// The solved surface as read back: knots expanded, control net copied.
struct Net {
  // Degrees and control point counts per direction. The points are x, y, z triples with the v
  // index running fastest.
  int p_u = 0, p_v = 0, n_u = 0, n_v = 0;
  std::vector<double> u_knots, v_knots, points;

  // Repeats each distinct knot by its multiplicity. Multiplicities 4, 1, 1, 1, 1, 4 give 12 knots,
  // which is 8 control points + degree 3 + 1.
  static std::vector<double> expand(const double* knots, const int32_t* mult, int count) {
    std::vector<double> all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), mult[i], knots[i]);
    return all;
  }

  // Cox-de Boor: every basis function of degree p at t; the last span is
  // closed at the domain's end.
  static std::vector<double> basis(const std::vector<double>& k, int p, int n, double t) {
    // Starts with one degree 0 function per knot span, 11 for 12 knots; each degree raised below
    // leaves one fewer valid entry.
    std::vector<double> N(k.size() - 1, 0.0);
    for (std::size_t i = 0; i + 1 < k.size(); ++i) {
      // Spans are half open, so t = 1 would fall in none of them. The second condition gives it to
      // the last non-empty span, here i = 7 from 0.8 to 1. Empty spans between repeated knots are
      // skipped.
      if (k[i] < k[i + 1] && ((k[i] <= t && t < k[i + 1]) ||
                              (t == k[n] && k[i + 1] == k[n]))) {
        N[i] = 1.0;
        // Stops at the span that ends in k[n]; if knots continued beyond it, the span starting
        // there would match as well and the basis would be counted twice.
        if (t == k[n]) break;
      }
    }
    // Raises the degree in place. Going up in i matters: N[i + 1] must still hold the value of
    // degree d - 1 when N[i] is computed from it.
    for (int d = 1; d <= p; ++d) {
      for (std::size_t i = 0; i + d + 1 < k.size(); ++i) {
        double value = 0.0;
        // Repeated knots make the denominator 0; the term then counts as 0 instead of becoming
        // NaN.
        if (k[i + d] > k[i]) value += (t - k[i]) / (k[i + d] - k[i]) * N[i];
        if (k[i + d + 1] > k[i + 1])
          value += (k[i + d + 1] - t) / (k[i + d + 1] - k[i + 1]) * N[i + 1];
        N[i] = value;
      }
    }
    // Drops the leftovers of lower degrees past the n valid functions, 11 entries down to 8 here.
    N.resize(n);
    return N;
  }

  // Height of the surface at (u, v) as a tensor product sum over the control net.
  double z(double u, double v) const {
    const std::vector<double> Nu = basis(u_knots, p_u, n_u, u);
    const std::vector<double> Nv = basis(v_knots, p_v, n_v, v);
    double s = 0.0;
    // With n_v = 8, control point (1, 2) is number 10 and its z sits at index 32.
    for (int i = 0; i < n_u; ++i)
      for (int j = 0; j < n_v; ++j) s += Nu[i] * Nv[j] * points[(i * n_v + j) * 3 + 2];
    return s;
  }

  // The z coefficients alone. Basis functions are non-negative and sum to 1 on the domain, so the
  // surface is nowhere higher or lower than the largest |z| here.
  std::vector<double> zs() const {
    std::vector<double> out;
    for (std::size_t k = 2; k < points.size(); k += 3) out.push_back(points[k]);
    return out;
  }
};

// Owns a running kernel with one framed surface per test. GoogleTest calls TearDown even when
// SetUp fails, so the kernel is stopped in that case too.
class AreaPressureExports : public ::testing::Test {
 protected:
  void SetUp() override { start(Frame::kPoints); }
  void TearDown() override { VK_terminate_kernel(); }

  // Takes the frame kind as an argument so that the parameterised fixture can reuse it. A failed
  // ASSERT leaves just the current function, but inside SetUp it also keeps the test body from
  // running.
  void start(Frame kind) {
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    const VK_BSURF_DATA_s record = kFlatDefinition.record();
    ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, nullptr, &surface));
    if (kind == Frame::kPoints) {
      add_point_frame();
    } else {
      add_curve_frame();
    }
  }

  // Each edge of the unit square a straight uv segment over [0, 1] with its
  // straight target on the plane (10u, 10v, 0), position only.
  void add_curve_frame() {
    // The top edge runs from (1, 1) back to (0, 1) and the left edge upwards from (0, 0).
    // Direction is free as long as the target below is built from the same two ends.
    const Vec2 ends[4][2] = {
        {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 0}, {0, 1}}};
    for (const auto& end : ends) {
      const Vec2& a = end[0];
      const Vec2& b = end[1];
      CurveRecord edge;
      edge.uv_segment(a, b).straight_target(VK_CST_POSITION, {10 * a[0], 10 * a[1], 0.0},
                                            {10 * b[0], 10 * b[1], 0.0}, 1.0);
      int id = kPreset;
      ASSERT_EQ(VK_STATUS_OK, VK_add_curve_cst(surface, edge.data(), &id));
      // Overwritten on each pass, so the id of the left edge remains.
      frame = id;
    }
  }

  void add_point_frame() {
    ASSERT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(surface, 4 * kEdgePoints, 0, &frame));
    std::vector<VK_PT_POSITION_s> ring;
    for (int k = 0; k < kEdgePoints; ++k) {
      // k = 20 gives exactly 1, which puts the last points on the corners.
      const double t = static_cast<double>(k) / (kEdgePoints - 1);
      ring.push_back(frame_point(t, 0.0));
      ring.push_back(frame_point(t, 1.0));
      // The bottom and top rows already hold the corners; skipping them here avoids duplicates.
      // The ring has 2 * 21 + 2 * 19 = 80 points, within the 84 passed at creation.
      if (k > 0 && k + 1 < kEdgePoints) {
        ring.push_back(frame_point(0.0, t));
        ring.push_back(frame_point(1.0, t));
      }
    }
    ASSERT_EQ(VK_STATUS_OK,
              VK_add_pt_position_set_cst(frame, static_cast<int>(ring.size()), ring.data()));
  }

  // Returns the new force's id for a later removal. After a refusal the test goes on with kPreset
  // as the id.
  int add_pressure(const VK_AREA_PRESSURE_DATA_s& data) {
    int id = kPreset;
    EXPECT_EQ(VK_STATUS_OK, VK_add_area_pressure(surface, &data, &id));
    EXPECT_NE(id, kPreset);
    return id;
  }

  // Solves and copies the result, so a test can keep one net as its base while it edits the
  // surface and solves again.
  Net solve() {
    Net net;
    EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    VK_BSURF_DATA_s out{};
    EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
    // Without control points there is nothing to copy; the net stays empty and its largest height
    // counts as 0.
    if (out.control_points == nullptr) return net;
    net.p_u = out.u_degree;
    net.p_v = out.v_degree;
    net.n_u = out.u_count;
    net.n_v = out.v_count;
    net.u_knots = Net::expand(out.u_knots, out.u_multiplicities, out.u_distinct_count);
    net.v_knots = Net::expand(out.v_knots, out.v_multiplicities, out.v_distinct_count);
    net.points.assign(out.control_points, out.control_points + 3 * out.u_count * out.v_count);
    return net;
  }

  // Ids of the surface and of its frame constraint: the point set, or the last of the four curves.
  int surface = 0;
  int frame = 0;
};

// Largest magnitude, 0 for an empty list.
double max_abs(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, std::abs(v));
  return m;
}

// Compares coefficient by coefficient with base times factor. The tolerance is relative to the
// largest coefficient, since those near the frame may be almost 0 and would allow no rounding of
// their own.
void expect_scaled(const std::vector<double>& got, const std::vector<double>& base,
                   double factor, const char* what) {
  ASSERT_EQ(got.size(), base.size()) << what;
  const double tolerance = 1e-9 * max_abs(base) * std::abs(factor);
  for (std::size_t k = 0; k < base.size(); ++k)
    EXPECT_NEAR(got[k], factor * base[k], tolerance) << what << " " << k;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct RecordCase {
  // Label printed when the case fails.
  const char* name;
  VK_AREA_PRESSURE_DATA_s data;
  int expected;
};

// A valid record that the cases below spoil in one place at a time. The arguments are u_min,
// v_min, u_max, v_max, so it covers the middle half of each side, a quarter of the area.
VK_AREA_PRESSURE_DATA_s quarter() { return pressure_rectangle(0.25, 0.25, 0.75, 0.75); }

// Applies edit to a fresh copy, so no case sees the changes of another.
template <typename Edit>
VK_AREA_PRESSURE_DATA_s quarter_with(Edit edit) {
  VK_AREA_PRESSURE_DATA_s d = quarter();
  edit(d);
  return d;
}

TEST_F(AreaPressureExports, RecordsAreCheckedInOrderAndOutIdOnlyWrittenOnSuccess) {
  const VK_AREA_PRESSURE_DATA_s short_direction =
      quarter_with([](VK_AREA_PRESSURE_DATA_s& d) { d.direction[2] = 0.999; });
  // Both sides of each limit are tried: magnitude and fraction accept 1 but refuse 0 and
  // 1.0000001, and a rectangle may shrink to no width but not be reversed. NaN is refused in
  // either check.
  const RecordCase cases[] = {
      {"magnitude 1", quarter(), VK_STATUS_OK},
      {"magnitude 0", quarter_with([](VK_AREA_PRESSURE_DATA_s& d) { d.magnitude = 0.0; }),
       VK_STATUS_BAD_FORCE},
      {"magnitude just above 1",
       quarter_with([](VK_AREA_PRESSURE_DATA_s& d) { d.magnitude = 1.0000001; }),
       VK_STATUS_BAD_FORCE},
      {"direction of length 0.999", short_direction, VK_STATUS_NOT_UNIT},
      {"magnitude 0 before that direction",
       quarter_with([](VK_AREA_PRESSURE_DATA_s& d) {
         // Both fields are bad; the answer BAD_FORCE shows that the magnitude is checked before
         // the direction.
         d.magnitude = 0.0;
         d.direction[2] = 0.999;
       }),
       VK_STATUS_BAD_FORCE},
      {"u_min above u_max", pressure_rectangle(0.75, 0.25, 0.25, 0.75), VK_STATUS_BAD_FORCE},
      {"u_max 1.5", pressure_rectangle(0.25, 0.25, 1.5, 0.75), VK_STATUS_BAD_FORCE},
      {"u_min equal to u_max", pressure_rectangle(0.5, 0.25, 0.5, 0.75), VK_STATUS_OK},
      {"fraction 0", pressure_centred(0.0, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"fraction just above 1", pressure_centred(1.0000001, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"fraction 1", pressure_centred(1.0, 1.0, 2), VK_STATUS_OK},
      {"NaN magnitude", quarter_with([](VK_AREA_PRESSURE_DATA_s& d) { d.magnitude = kNaN; }),
       VK_STATUS_BAD_FORCE},
      {"NaN fraction", pressure_centred(kNaN, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"NaN rectangle end", pressure_rectangle(0.25, 0.25, 0.75, kNaN), VK_STATUS_BAD_FORCE},
      {"NaN direction", quarter_with([](VK_AREA_PRESSURE_DATA_s& d) { d.direction[0] = kNaN; }),
       VK_STATUS_NOT_UNIT},
  };
  for (const RecordCase& c : cases) {
    int id = kPreset;
    // Accepted pressures pile up on the surface, which does no harm as this test never solves.
    EXPECT_EQ(c.expected, VK_add_area_pressure(surface, &c.data, &id)) << c.name;
    if (c.expected == VK_STATUS_OK) {
      EXPECT_NE(id, kPreset) << c.name;
      EXPECT_GT(id, 0) << c.name;
    } else {
      EXPECT_EQ(id, kPreset) << c.name;
    }
  }
}

TEST_F(AreaPressureExports, NullRecordOrOutIdAnswerBadForceAfterTheLookup) {
  int id = kPreset;
  EXPECT_EQ(VK_STATUS_BAD_FORCE, VK_add_area_pressure(surface, nullptr, &id));
  EXPECT_EQ(id, kPreset);
  const VK_AREA_PRESSURE_DATA_s data = quarter();
  EXPECT_EQ(VK_STATUS_BAD_FORCE, VK_add_area_pressure(surface, &data, nullptr));
  // Two faults at once, an unknown owner and a null record: the owner decides the answer.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_add_area_pressure(surface + 1000, nullptr, &id));
  // The frame's id exists but names a constraint, hence WRONG_KIND and not UNKNOWN_ID.
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_area_pressure(frame, &data, &id));
  EXPECT_EQ(id, kPreset);
}

TEST_F(AreaPressureExports, VariationalCurveAnswersWrongKind) {
  const std::vector<double> knots{0, 1.5, 3};
  // 4 + 1 + 4 = 9 knots fit 5 control points of degree 3.
  const std::vector<int32_t> mult{4, 1, 4};
  VK_BCURVE_DATA_s record{};
  record.degree = 3;
  record.count = 5;
  record.distinct_count = 3;
  record.knots = knots.data();
  record.multiplicities = mult.data();
  record.dimension = 2;
  int curve = 0;
  ASSERT_EQ(VK_STATUS_OK, VK_create_vcurve(&record, nullptr, &curve));
  const VK_AREA_PRESSURE_DATA_s data = quarter();
  int id = kPreset;
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_area_pressure(curve, &data, &id));
  EXPECT_EQ(id, kPreset);
}

TEST_F(AreaPressureExports, RemovalTakesOnlyForcesAndOnlyOnce) {
  const int force = add_pressure(quarter());
  // Removal answers UNKNOWN_ID even for ids that exist as something else, whereas adding to such
  // an id answers WRONG_KIND.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(frame));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(surface));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_physical_force(force));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(force));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(0));
}

TEST_F(AreaPressureExports, FreeingTheSurfaceTakesItsForces) {
  const int force = add_pressure(pressure_centred(0.5));
  VK_free_vsurf(surface);
  // The id died with its surface, so it is reported like one that never existed.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(force));
}

TEST_F(AreaPressureExports, KernelStopsWithPressuresAlive) {
  add_pressure(pressure_centred(0.5));
  add_pressure(quarter());
  ASSERT_EQ(VK_STATUS_OK, VK_terminate_kernel());
  const VK_AREA_PRESSURE_DATA_s data = quarter();
  int id = kPreset;
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_area_pressure(surface, &data, &id));
  EXPECT_EQ(id, kPreset);
  // Without a kernel, adding reports the missing kernel but removal just fails to find the id.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_physical_force(1));
  // Restarts the kernel so that TearDown finds one to stop.
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
}

// ---------------------------------------------------------------------------
// Solves, on either frame
// ---------------------------------------------------------------------------

class PressureSolves : public AreaPressureExports, public ::testing::WithParamInterface<Frame> {
 protected:
  // Replaces the base SetUp instead of extending it; calling both would initialise the kernel
  // twice.
  void SetUp() override { start(GetParam()); }
};

// Suffix of the test names; GoogleTest allows letters, digits and underscores here.
std::string frame_name(const ::testing::TestParamInfo<Frame>& frame_info) {
  return frame_info.param == Frame::kPoints ? "PointRing" : "BoundaryCurves";
}

INSTANTIATE_TEST_SUITE_P(Frames, PressureSolves, ::testing::Values(Frame::kPoints, Frame::kCurves),
                         frame_name);

// Baseline for the other solves: without pressure the frame leaves no height beyond rounding.
TEST_P(PressureSolves, FrameAloneSolvesFlat) {
  const Net net = solve();
  EXPECT_LE(max_abs(net.zs()), 1e-12);
}

TEST_P(PressureSolves, PressureBulgesTheMiddleAndLeavesTheFrame) {
  add_pressure(pressure_centred(0.5));
  const Net net = solve();
  const double centre = net.z(0.5, 0.5);
  EXPECT_GT(centre, 0.0);
  double edge = 0.0;
  for (int a = 0; a <= 10; ++a) {
    for (int b = 0; b <= 10; ++b) {
      const double z = net.z(a / 10.0, b / 10.0);
      // The centre is left out because the strict comparison would fail against itself.
      if (a != 5 || b != 5) {
        EXPECT_LT(z, centre) << a << " " << b;
      }
      if (a == 0 || a == 10 || b == 0 || b == 10) edge = std::max(edge, std::abs(z));
    }
  }
  EXPECT_LE(edge, 1e-4);
  // The bulge must dwarf what the frame gives way: an edge error of 1e-4 would call for a centre
  // above 0.1.
  EXPECT_GT(centre, 1e3 * edge);
}

// Checks that the height is linear in the load, which holds for this frame because its own
// solution has z = 0.
TEST_P(PressureSolves, HalfMagnitudeHalvesAndOppositeDirectionNegates) {
  const int full = add_pressure(pressure_centred(0.5));
  const std::vector<double> base = solve().zs();
  // An all-zero net would match itself under any factor, so the comparisons below need a base that
  // really bulges.
  ASSERT_GT(max_abs(base), 0.0);

  // Left in place, the full pressure would add to the half one and give 1.5 times the base.
  ASSERT_EQ(VK_STATUS_OK, VK_remove_physical_force(full));
  VK_AREA_PRESSURE_DATA_s half = pressure_centred(0.5);
  half.magnitude = 0.5;
  const int halved = add_pressure(half);
  expect_scaled(solve().zs(), base, 0.5, "half magnitude");

  ASSERT_EQ(VK_STATUS_OK, VK_remove_physical_force(halved));
  VK_AREA_PRESSURE_DATA_s down = pressure_centred(0.5);
  down.direction[2] = -1.0;
  add_pressure(down);
  expect_scaled(solve().zs(), base, -1.0, "opposite direction");
}

// The solve stretches the domain; the caller's rectangle has to stretch
// with it to press where the centred fraction does.
TEST_P(PressureSolves, RectangleMatchesTheCentredFraction) {
  // The fraction applies to each side, not to the area: 0.2 around the middle is 0.5 - 0.1 to 0.5
  // + 0.1, the rectangle from 0.4 to 0.6 used below.
  const int fraction = add_pressure(pressure_centred(0.2));
  const std::vector<double> base = solve().zs();
  ASSERT_GT(max_abs(base), 0.0);
  ASSERT_EQ(VK_STATUS_OK, VK_remove_physical_force(fraction));
  add_pressure(pressure_rectangle(0.4, 0.4, 0.6, 0.6));
  expect_scaled(solve().zs(), base, 1.0, "rectangle");
}

TEST_P(PressureSolves, RectangleStaysPutOverRepeatedSolves) {
  add_pressure(pressure_rectangle(0.4, 0.4, 0.6, 0.6));
  const std::vector<double> first = solve().zs();
  // Any edit makes the surface solve again, stretching and unstretching.
  const int other = add_pressure(pressure_centred(1.0, 1.0, 3));
  // The result is not needed; the solve is there to put the rectangle through one more round of
  // stretching, and a drift would show in the final comparison.
  solve();
  ASSERT_EQ(VK_STATUS_OK, VK_remove_physical_force(other));
  expect_scaled(solve().zs(), first, 1.0, "after two more solves");
}

TEST_P(PressureSolves, RemovedPressureLeavesTheFrameFlat) {
  const int force = add_pressure(pressure_centred(0.5));
  // Proves that the pressure had an effect, so that the flat result afterwards comes from its
  // removal.
  ASSERT_GT(max_abs(solve().zs()), 0.0);
  ASSERT_EQ(VK_STATUS_OK, VK_remove_physical_force(force));
  EXPECT_LE(max_abs(solve().zs()), 1e-12);
}

}  // namespace
