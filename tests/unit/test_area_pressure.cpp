// Area pressures inside the kernel: the record check and its order, the
// stage damping, the centred rectangle, the total load add_load writes, the
// rectangle following the domain stretch, the degenerate rectangle, the
// load's own domain test on a surface that had no definition at creation,
// and the forces' ownership by their surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "bspline/knot_gram.h"
#include "constraints/area_pressure.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using pelkor_test::Definition;
using pelkor_test::pressure_centred;
using pelkor_test::pressure_rectangle;
using Knots = pelkor_test::KnotBlock;

// Bicubic, 8 control points per direction, uniform inner knots.
Knots cubic_eight(double a, double b) {
  // Six distinct knots at fifths of the domain. The multiplicities add up to 12, which is 8
  // control points + degree 3 + 1.
  std::vector<double> k;
  for (int i = 0; i <= 5; ++i) k.push_back(a + (b - a) * i / 5.0);
  // The computed last knot can miss b by a rounding error; setting it makes the domain end exactly
  // at b, which tests with a rectangle up to the edge rely on.
  k.back() = b;
  return {3, k, {4, 1, 1, 1, 1, 4}};
}

// A surface in a chosen stage of the adaptive solution.
class StagedSurface : public VK_VSURF_c {
 public:
  // Built without a record, so the surface has no definition until a test calls init_definition.
  StagedSurface() : VK_VSURF_c(VK_KIND_VSURF, nullptr) {}
  int solution_stage() const override { return stage; }
  // Tests set this directly to choose what solution_stage answers to the forces that belong to the
  // surface.
  int stage = 0;
};

// The right-hand side of a surface's three coordinates and the grams the
// assembly would build for it.
struct LoadRun {
  int n = 0;
  // Holds three blocks of n values: all x, then all y, then all z. A control point's three values
  // therefore lie n apart.
  std::vector<double> rhs;
  VK_KNOT_GRAM_s u_gram;
  VK_KNOT_GRAM_s v_gram;

  // Reads the knots as they stand now, so a test that stretches the domain builds its run
  // afterwards. The checks are EXPECT because a constructor cannot use the ASSERT macros, which
  // return from the function.
  explicit LoadRun(const VK_VSURF_c& surface) {
    n = surface.bsurf.u_knots.count * surface.bsurf.v_knots.count;
    rhs.assign(3 * static_cast<std::size_t>(n), 0.0);
    vk_knot_gram_init(&u_gram, &surface.bsurf.u_knots, 2);
    vk_knot_gram_init(&v_gram, &surface.bsurf.v_knots, 2);
    EXPECT_EQ(vk_knot_gram_compute(&u_gram, 1.0), VK_STATUS_OK);
    EXPECT_EQ(vk_knot_gram_compute(&v_gram, 1.0), VK_STATUS_OK);
  }
  ~LoadRun() {
    vk_knot_gram_release(&u_gram);
    vk_knot_gram_release(&v_gram);
  }
  // Passes n as the stride, so the three blocks follow each other without a gap. Repeated calls
  // add to the same right-hand side.
  int apply(VS_FORCE_BASE_c* force, double L) {
    return force->add_load(L, n, &u_gram, &v_gram, rhs.data());
  }
  // B-spline basis functions add up to one at every point of the domain, so summing a block over
  // all control points gives the total load in that coordinate, however it is spread over them.
  double sum(int coordinate) const {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += rhs[static_cast<std::size_t>(coordinate) * n + k];
    return s;
  }
};

// Every test gets a freshly started kernel, and stopping it deletes the objects still registered.
// Tests may therefore leave surfaces and their forces behind.
class AreaPressureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK); }
  void TearDown() override { vk_kernel_stop(); }

  // Deleted by the kernel stop.
  static VK_VSURF_c* make_surface(const Definition& def) {
    VK_VSURF_c* surface = nullptr;
    EXPECT_EQ(VK_VSURF_c::create(def.data, nullptr, &surface), VK_STATUS_OK);
    return surface;
  }

  // Adds a pressure and returns the force from the end of the surface's list, where new ones go.
  // The cast holds because the tests put nothing but area pressures on their surfaces.
  static VS_AREA_DIRECTION_PRESSURE_c* add(VK_VSURF_c* surface,
                                           const VK_AREA_PRESSURE_DATA_s& data) {
    int id = 0;
    EXPECT_EQ(surface->add_area_pressure(&data, &id), VK_STATUS_OK);
    return surface->forces.empty()
               ? nullptr
               : static_cast<VS_AREA_DIRECTION_PRESSURE_c*>(surface->forces.back());
  }

  const Definition unit_square{cubic_eight(0.0, 1.0), cubic_eight(0.0, 1.0)};
};

// ---------------------------------------------------------------------------
// Record check
// ---------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  VK_AREA_PRESSURE_DATA_s data;
  int expected;
};

// Takes the record by value, so the caller's record stays as it was and one base record can serve
// many cases.
VK_AREA_PRESSURE_DATA_s with_direction(VK_AREA_PRESSURE_DATA_s d, double x, double y, double z) {
  d.direction[0] = x;
  d.direction[1] = y;
  d.direction[2] = z;
  return d;
}

// The order shows in the case with magnitude 0 and a short direction, which answers for the
// magnitude. The magnitude must lie above 0 and at most at 1, and so must the fraction. A
// rectangle may collapse to a line or fill the whole domain, but must not be inverted or reach
// outside.
TEST_F(AreaPressureTest, CheckAnswersMagnitudeThenDirectionThenExtent) {
  VK_VSURF_c* surface = make_surface(unit_square);
  const VK_AREA_PRESSURE_DATA_s quarter = pressure_rectangle(0.25, 0.25, 0.75, 0.75);
  auto rect_with = [&](double u0, double v0, double u1, double v1) {
    return pressure_rectangle(u0, v0, u1, v1);
  };
  auto magnitude = [&](double m) {
    VK_AREA_PRESSURE_DATA_s d = quarter;
    d.magnitude = m;
    return d;
  };
  const CheckCase cases[] = {
      {"magnitude 1", quarter, VK_STATUS_OK},
      {"magnitude 0", magnitude(0.0), VK_STATUS_BAD_FORCE},
      {"magnitude above 1", magnitude(1.0000001), VK_STATUS_BAD_FORCE},
      {"negative magnitude", magnitude(-0.5), VK_STATUS_BAD_FORCE},
      {"NaN magnitude", magnitude(kNaN), VK_STATUS_BAD_FORCE},
      {"short direction", with_direction(quarter, 0, 0, 0.999), VK_STATUS_NOT_UNIT},
      {"NaN direction", with_direction(quarter, kNaN, 0, 1), VK_STATUS_NOT_UNIT},
      {"infinite direction", with_direction(quarter, 0, 0, kInf), VK_STATUS_NOT_UNIT},
      {"magnitude before direction", with_direction(magnitude(0.0), 0, 0, 0.999),
       VK_STATUS_BAD_FORCE},
      {"inverted u", rect_with(0.75, 0.25, 0.25, 0.75), VK_STATUS_BAD_FORCE},
      {"inverted v", rect_with(0.25, 0.75, 0.75, 0.25), VK_STATUS_BAD_FORCE},
      {"u beyond the domain", rect_with(0.25, 0.25, 1.5, 0.75), VK_STATUS_BAD_FORCE},
      {"v below the domain", rect_with(0.25, -0.1, 0.75, 0.75), VK_STATUS_BAD_FORCE},
      {"line", rect_with(0.5, 0.25, 0.5, 0.75), VK_STATUS_OK},
      {"whole domain", rect_with(0.0, 0.0, 1.0, 1.0), VK_STATUS_OK},
      {"NaN end", rect_with(0.25, 0.25, kNaN, 0.75), VK_STATUS_BAD_FORCE},
      {"NaN start", rect_with(kNaN, 0.25, 0.75, 0.75), VK_STATUS_BAD_FORCE},
      {"fraction 0", pressure_centred(0.0, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"fraction above 1", pressure_centred(1.0000001, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"fraction 1", pressure_centred(1.0, 1.0, 2), VK_STATUS_OK},
      {"NaN fraction", pressure_centred(kNaN, 1.0, 2), VK_STATUS_BAD_FORCE},
      {"fraction mode ignores the rectangle",
       [] {
         VK_AREA_PRESSURE_DATA_s d = pressure_centred(0.5);
         d.u_min = kNaN;
         d.u_max = -7.0;
         return d;
       }(),
       VK_STATUS_OK},
  };
  for (const CheckCase& c : cases)
    EXPECT_EQ(vk_check_area_pressure_data(&c.data, surface->bsurf), c.expected) << c.name;
  EXPECT_EQ(vk_check_area_pressure_data(nullptr, surface->bsurf), VK_STATUS_BAD_FORCE);
}

// With no knots there is no domain to compare with, so a rectangle from 3 to 4 passes for now.
// Order, finiteness and the unit direction do not depend on the domain and are still checked.
TEST_F(AreaPressureTest, WithoutDefinitionOnlyTheDomainTestWaits) {
  StagedSurface* surface = new StagedSurface;
  ASSERT_FALSE(vk_bsurf_has_definition(surface->bsurf));
  const VK_AREA_PRESSURE_DATA_s beyond_unit = pressure_rectangle(3.0, 3.0, 4.0, 4.0);
  EXPECT_EQ(vk_check_area_pressure_data(&beyond_unit, surface->bsurf), VK_STATUS_OK);
  const VK_AREA_PRESSURE_DATA_s inverted = pressure_rectangle(4.0, 3.0, 3.0, 4.0);
  // An infinite end is still greater than its start, so the order test alone would let it through.
  const VK_AREA_PRESSURE_DATA_s not_finite = pressure_rectangle(3.0, 3.0, kInf, 4.0);
  const VK_AREA_PRESSURE_DATA_s short_direction =
      with_direction(pressure_rectangle(3.0, 3.0, 4.0, 4.0), 0, 0, 0.999);
  EXPECT_EQ(vk_check_area_pressure_data(&inverted, surface->bsurf), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(vk_check_area_pressure_data(&not_finite, surface->bsurf), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(vk_check_area_pressure_data(&short_direction, surface->bsurf), VK_STATUS_NOT_UNIT);
  delete surface;
}

// ---------------------------------------------------------------------------
// Construction, ownership
// ---------------------------------------------------------------------------

TEST_F(AreaPressureTest, AddRegistersAForceOfKindEightAndMarksTheSurface) {
  VK_VSURF_c* surface = make_surface(unit_square);
  // Set to solved by hand so that the change made by adding a force can be seen.
  surface->state = VK_STATE_SOLVED;
  const VK_AREA_PRESSURE_DATA_s data = pressure_rectangle(0.25, 0.3, 0.75, 0.8, 0.5);
  // A value that is not the expected answer, so the comparison with the force's own id shows that
  // it was written.
  int id = 77;
  ASSERT_EQ(surface->add_area_pressure(&data, &id), VK_STATUS_OK);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  ASSERT_EQ(surface->forces.size(), 1u);
  auto* force = static_cast<VS_AREA_DIRECTION_PRESSURE_c*>(surface->forces[0]);
  EXPECT_EQ(vk_id_to_int(force->id()), id);
  EXPECT_EQ(force->kind(), VK_KIND_FORCE);
  EXPECT_EQ(vk_find_object_by_selector(force->id(), VK_FIND_FORCE), force);
  EXPECT_EQ(force->owner, surface);
  EXPECT_EQ(force->nominal, 0.5);
  EXPECT_EQ(force->effective, 0.5);
  EXPECT_EQ(force->mode, 0);
  EXPECT_EQ(force->rect.u_min, 0.25);
  EXPECT_EQ(force->rect.v_min, 0.3);
  EXPECT_EQ(force->rect.u_max, 0.75);
  EXPECT_EQ(force->rect.v_max, 0.8);
  EXPECT_EQ(force->direction.z, 1.0);

  // Magnitude 0 fails the record check. This call and the two with a null argument must leave both
  // the id and the list of forces alone.
  const VK_AREA_PRESSURE_DATA_s bad = pressure_rectangle(0.25, 0.3, 0.75, 0.8, 0.0);
  int untouched = 77;
  EXPECT_EQ(surface->add_area_pressure(&bad, &untouched), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(surface->add_area_pressure(nullptr, &untouched), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(surface->add_area_pressure(&data, nullptr), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(surface->forces.size(), 1u);

  // Back to solved once more, because removing a force has to ask for a new solve just as adding
  // one does.
  surface->state = VK_STATE_SOLVED;
  surface->remove_force(force);
  EXPECT_TRUE(surface->forces.empty());
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  // Looks the force up by the saved number; the pointer is not used again after the removal.
  EXPECT_EQ(vk_find_object_by_selector(vk_id_from_int(id), VK_FIND_FORCE), nullptr);
}

// The refused record sits between two good ones. If the check ran after the id was drawn, the
// second good force would get first + 2.
TEST_F(AreaPressureTest, FailedCheckDrawsNoId) {
  VK_VSURF_c* surface = make_surface(unit_square);
  const VK_AREA_PRESSURE_DATA_s bad = pressure_centred(0.0);
  const VK_AREA_PRESSURE_DATA_s good = pressure_centred(0.5);
  int first = 0;
  int second = 0;
  ASSERT_EQ(surface->add_area_pressure(&good, &first), VK_STATUS_OK);
  EXPECT_EQ(surface->add_area_pressure(&bad, &second), VK_STATUS_BAD_FORCE);
  ASSERT_EQ(surface->add_area_pressure(&good, &second), VK_STATUS_OK);
  EXPECT_EQ(second, first + 1);
}

TEST_F(AreaPressureTest, ExhaustedIdsAnswerFifteen) {
  VK_VSURF_c* surface = make_surface(unit_square);
  // Set after the surface has been created, so that the force is the one to meet the exhausted
  // counter. The refused call leaves the id and the list of forces untouched.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  const VK_AREA_PRESSURE_DATA_s good = pressure_centred(0.5);
  int id = 77;
  EXPECT_EQ(surface->add_area_pressure(&good, &id), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(id, 77);
  EXPECT_TRUE(surface->forces.empty());
}

TEST_F(AreaPressureTest, ForcesLeaveWithTheirSurface) {
  VK_VSURF_c* surface = make_surface(unit_square);
  add(surface, pressure_centred(0.5));
  VS_FORCE_BASE_c* force = add(surface, pressure_rectangle(0.1, 0.1, 0.2, 0.2));
  // Copied out first, because the force is gone once its surface is deleted.
  const std::uint32_t force_id = force->id();
  const std::size_t before = vk_kernel->object_count();
  delete surface;
  // Three objects leave together: the surface and its two forces.
  EXPECT_EQ(vk_kernel->object_count(), before - 3);
  EXPECT_EQ(vk_find_object_by_selector(force_id, VK_FIND_FORCE), nullptr);
  // The kernel stop deletes whatever is left, forces included.
  add(make_surface(unit_square), pressure_centred(0.3));
}

// ---------------------------------------------------------------------------
// Stage weight
// ---------------------------------------------------------------------------

TEST_F(AreaPressureTest, EarlyStagesDampThePressure) {
  StagedSurface* surface = new StagedSurface;
  const VK_AREA_PRESSURE_DATA_s strong = pressure_centred(0.5, 1.0);
  const VK_AREA_PRESSURE_DATA_s half = pressure_centred(0.5, 0.5);
  VS_AREA_DIRECTION_PRESSURE_c full(surface, &strong);
  VS_AREA_DIRECTION_PRESSURE_c weak(surface, &half);

  for (int stage : {1, 2}) {
    surface->stage = stage;
    full.set_stage_weight(0.004);
    EXPECT_EQ(full.effective, 0.0) << stage;
    full.set_stage_weight(0.005);
    EXPECT_EQ(full.effective, 0.65) << stage;
    full.set_stage_weight(0.5);
    EXPECT_EQ(full.effective, 0.65) << stage;
    weak.set_stage_weight(0.5);
    EXPECT_DOUBLE_EQ(weak.effective, 0.4) << stage;
  }
  for (int stage : {0, 3, 4, 9}) {
    surface->stage = stage;
    // This weight gave 0 in the early stages. Getting the full 1.0 back also shows that the
    // effective value is worked out from the nominal one each time and does not build on the last
    // result.
    full.set_stage_weight(0.004);
    EXPECT_EQ(full.effective, 1.0) << stage;
    weak.set_stage_weight(0.5);
    EXPECT_EQ(weak.effective, 0.5) << stage;
  }
  EXPECT_EQ(full.nominal, 1.0);
  EXPECT_EQ(weak.nominal, 0.5);
  delete surface;
}

// ---------------------------------------------------------------------------
// Centred rectangle, load vector, add_load
// ---------------------------------------------------------------------------

TEST_F(AreaPressureTest, CentredRectangleFollowsTheDomain) {
  // The domain is 4 wide around 4 and 2 high around 0. Fraction 0.5 applies to each side, so the
  // rectangle is 2 by 1: from 3 to 5 and from -0.5 to 0.5.
  const Definition shifted{cubic_eight(2.0, 6.0), cubic_eight(-1.0, 1.0)};
  VK_VSURF_c* surface = make_surface(shifted);
  VS_AREA_DIRECTION_PRESSURE_c* force = add(surface, pressure_centred(0.5, 1.0, 2));
  force->centre_rectangle();
  EXPECT_DOUBLE_EQ(force->rect.u_min, 3.0);
  EXPECT_DOUBLE_EQ(force->rect.u_max, 5.0);
  EXPECT_DOUBLE_EQ(force->rect.v_min, -0.5);
  EXPECT_DOUBLE_EQ(force->rect.v_max, 0.5);
  // The domain becomes 4 to 12 by -3 to 3. Centring again gives a width of 4 around 8, so 6 to 10,
  // and a height of 3 around 0.
  surface->scale_parameter_domain(2.0, 3.0);
  force->centre_rectangle();
  EXPECT_DOUBLE_EQ(force->rect.u_min, 6.0);
  EXPECT_DOUBLE_EQ(force->rect.u_max, 10.0);
  EXPECT_DOUBLE_EQ(force->rect.v_min, -1.5);
  EXPECT_DOUBLE_EQ(force->rect.v_max, 1.5);
  // The inverse factors bring the domain back to its first size.
  surface->scale_parameter_domain(0.5, 1.0 / 3.0);
}

TEST_F(AreaPressureTest, SmallRectanglesCarryATwentiethOfTheDomain) {
  const Definition wide{cubic_eight(0.0, 2.0), cubic_eight(0.0, 5.0)};  // D = 10
  VK_VSURF_c* surface = make_surface(wide);
  VS_AREA_DIRECTION_PRESSURE_c* force = add(surface, pressure_centred(0.5, 0.5));
  force->centre_rectangle();  // A = 2.5 D / 10
  VK_VEC3_s F;
  force->load_vector(3.0, &F);
  // The load per unit area is pressure times 1.2 times the first argument, divided by the area of
  // the domain: 0.5 * 1.2 * 3 / 10 = 0.18. The size of the rectangle does not enter while it
  // covers at least a twentieth.
  EXPECT_DOUBLE_EQ(F.z, 0.5 * 1.2 * 3.0 / 10.0);
  EXPECT_EQ(F.x, 0.0);
  // The rectangle is now 0.4 in area, below a twentieth of 10, which is 0.5. The load per area
  // grows by 0.5 / 0.4 = 1.25 to 0.225, so the total stays that of a rectangle covering a
  // twentieth.
  force->fraction = 0.2;  // A = 0.04 D: below a twentieth
  force->centre_rectangle();
  force->load_vector(3.0, &F);
  EXPECT_DOUBLE_EQ(F.z, 0.5 * 1.2 * 3.0 * 0.05 / (0.04 * 10.0));
}

TEST_F(AreaPressureTest, TotalLoadIsPressureTimesArea) {
  const double L = 2.5;
  for (double fraction : {0.2, 0.5}) {
    for (double magnitude : {1.0, 0.5}) {
      VK_VSURF_c* surface = make_surface(unit_square);
      VS_FORCE_BASE_c* force = add(surface, pressure_centred(fraction, magnitude));
      LoadRun run(*surface);
      ASSERT_EQ(run.apply(force, L), VK_STATUS_OK);
      // Fraction 0.5 covers a quarter of the domain, which gives 1.2 * 0.25 = 0.3. Fraction 0.2
      // covers 0.04 and is raised to a twentieth, which gives 1.2 * 0.05 = 0.06. No stage weight
      // has been set, so the effective pressure is the magnitude.
      const double expected = (fraction == 0.2 ? 0.06 : 0.3) * L * force->effective;
      EXPECT_NEAR(run.sum(2), expected, 1e-13) << fraction << " " << magnitude;
      EXPECT_EQ(run.sum(0), 0.0);
      EXPECT_EQ(run.sum(1), 0.0);
    }
  }
}

TEST_F(AreaPressureTest, LoadAddsToWhatIsThereAndFollowsTheDirection) {
  VK_VSURF_c* surface = make_surface(unit_square);
  VK_AREA_PRESSURE_DATA_s data = pressure_centred(0.5);
  // The components c and -c give a vector of length one, as the record check demands.
  const double c = std::sqrt(0.5);
  data.direction[0] = c;
  data.direction[1] = -c;
  data.direction[2] = 0.0;
  VS_FORCE_BASE_c* force = add(surface, data);
  LoadRun run(*surface);
  // Starting from ones shows whether the load is added or overwrites: each block then sums to n =
  // 64 plus its share of the load.
  for (double& value : run.rhs) value = 1.0;
  ASSERT_EQ(run.apply(force, 1.0), VK_STATUS_OK);
  EXPECT_NEAR(run.sum(0), run.n + 0.3 * c, 1e-12);
  EXPECT_NEAR(run.sum(1), run.n - 0.3 * c, 1e-12);
  EXPECT_EQ(run.sum(2), run.n);
  // Only the control points whose basis functions reach the middle half.
  EXPECT_EQ(run.rhs[0], 1.0);
  // Control point (3, 3) has basis functions reaching from 0 to 0.8 in both directions, so they
  // overlap the rectangle from 0.25 to 0.75. Those of control point 0 end at 0.2 and miss it.
  EXPECT_GT(run.rhs[3 * 8 + 3], 1.0);
}

TEST_F(AreaPressureTest, TheStrideSeparatesTheCoordinates) {
  VK_VSURF_c* surface = make_surface(unit_square);
  VS_FORCE_BASE_c* force = add(surface, pressure_centred(0.5));
  LoadRun run(*surface);
  // Leaves a gap of five values after each block. The z block starts at 2 * 69 = 138; a load that
  // took n for the stride would write z from 128 on, where the last loop expects zeros.
  const int stride = run.n + 5;
  std::vector<double> rhs(3 * static_cast<std::size_t>(stride), 0.0);
  ASSERT_EQ(force->add_load(1.0, stride, &run.u_gram, &run.v_gram, rhs.data()), VK_STATUS_OK);
  double z = 0.0;
  for (int k = 0; k < stride; ++k) z += rhs[2 * static_cast<std::size_t>(stride) + k];
  EXPECT_NEAR(z, 0.3, 1e-13);
  for (int k = 0; k < 2 * stride; ++k) EXPECT_EQ(rhs[k], 0.0);
}

// A pressure without area or without strength is no error: add_load answers OK and leaves the
// right-hand side exactly zero.
TEST_F(AreaPressureTest, SilentPressuresAddNothing) {
  VK_VSURF_c* surface = make_surface(unit_square);
  VS_FORCE_BASE_c* line = add(surface, pressure_rectangle(0.5, 0.2, 0.5, 0.8));
  VS_FORCE_BASE_c* point = add(surface, pressure_rectangle(0.5, 0.5, 0.5, 0.5));
  VS_FORCE_BASE_c* damped = add(surface, pressure_centred(0.5));
  damped->effective = 0.0;
  // A corner so small that its per-area factor overflows.
  VS_FORCE_BASE_c* sliver = add(surface, pressure_rectangle(0.0, 0.0, 1e-160, 1e-160));
  // The sliver has an area of about 1e-320, so raising it to a twentieth of the domain would need
  // a factor beyond the range of double. The load must be left out, since an infinite factor would
  // spoil the sums with infinities or NaN.
  LoadRun run(*surface);
  for (VS_FORCE_BASE_c* force : {line, point, damped, sliver})
    ASSERT_EQ(run.apply(force, 1.0), VK_STATUS_OK);
  for (double value : run.rhs) EXPECT_EQ(value, 0.0);
}

TEST_F(AreaPressureTest, RectangleOutsideTheLaterDomainFailsAtTheLoad) {
  StagedSurface* surface = new StagedSurface;
  int id = 0;
  const VK_AREA_PRESSURE_DATA_s far = pressure_rectangle(3.0, 3.0, 4.0, 4.0);
  // Accepted because the surface has no domain yet. The definition that follows spans 0 to 1, so
  // add_load is the first to find the rectangle outside it.
  ASSERT_EQ(surface->add_area_pressure(&far, &id), VK_STATUS_OK);
  ASSERT_EQ(surface->init_definition(unit_square.data), VK_STATUS_OK);
  LoadRun run(*surface);
  EXPECT_EQ(run.apply(surface->forces[0], 1.0), VK_STATUS_BAD_FORCE);
  delete surface;
}

// ---------------------------------------------------------------------------
// The domain stretch of a solve
// ---------------------------------------------------------------------------

TEST_F(AreaPressureTest, RectangleStretchesWithTheDomainAndBack) {
  VK_VSURF_c* surface = make_surface(unit_square);
  VS_AREA_DIRECTION_PRESSURE_c* rect = add(surface, pressure_rectangle(0.4, 0.2, 0.6, 0.9));
  VS_AREA_DIRECTION_PRESSURE_c* frac = add(surface, pressure_centred(0.5));
  // Scaling the domain also scales the corners of a stored rectangle: 0.4 to 0.6 becomes 4 to 6,
  // and 0.2 to 0.9 becomes 0.8 to 3.6. A fraction is relative to the domain and stays as it is.
  surface->scale_parameter_domain(10.0, 4.0);
  EXPECT_DOUBLE_EQ(rect->rect.u_min, 4.0);
  EXPECT_DOUBLE_EQ(rect->rect.u_max, 6.0);
  EXPECT_DOUBLE_EQ(rect->rect.v_min, 0.8);
  EXPECT_DOUBLE_EQ(rect->rect.v_max, 3.6);
  EXPECT_EQ(frac->fraction, 0.5);
  // The stretched rectangle still covers the same share of the domain.
  LoadRun run(*surface);
  ASSERT_EQ(run.apply(rect, 1.0), VK_STATUS_OK);
  // The rectangle is now 2 by 2.8 in a domain of 10 by 4, a share of 5.6 / 40 = 0.14. That is the
  // 0.2 * 0.7 it had before, so the load is 1.2 * 0.14 = 0.168.
  EXPECT_NEAR(run.sum(2), 1.2 * 0.2 * 0.7, 1e-12);
  // 0.1 and 0.25 undo the factors 10 and 4, as is needed after working on a stretched domain.
  surface->scale_parameter_domain(0.1, 0.25);
  EXPECT_DOUBLE_EQ(rect->rect.u_min, 0.4);
  EXPECT_DOUBLE_EQ(rect->rect.u_max, 0.6);
  EXPECT_DOUBLE_EQ(rect->rect.v_min, 0.2);
  EXPECT_DOUBLE_EQ(rect->rect.v_max, 0.9);
}

}  // namespace
