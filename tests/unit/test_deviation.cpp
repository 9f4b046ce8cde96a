// Deviation sampling: the bounded ordered list and its copy, the curve
// thresholds derived from it, the room it makes for tangent samples, the
// tolerances of the advanced surface, and, on a flat advanced surface, the
// recording and measuring of point constraints, point sets and curve
// constraints with their tangent samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "constraints/curve_enforcement.h"
#include "curve_fixtures.h"
#include "noop_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::CurveRecord;
using pelkor_test::NoopCst;
using pelkor_test::PointConstraint;
using pelkor_test::point_position;

// Radians per degree, spelled out so that the 10-degree sine and cosine below form a unit vector
// to rounding and can serve directly as normal components.
constexpr double kDegree = 0.0174532925199433;
const double kSin10 = std::sin(10.0 * kDegree);
const double kCos10 = std::cos(10.0 * kDegree);

// The marker travels in uv.u, which the ordering ignores, so a test can tell apart samples that
// compare as equal. Spans and direction stay zero because the list tests do not look at them.
VK_DEVIATION_SAMPLE_s sample(int priority, int type, double magnitude, double marker = 0.0) {
  return vk_make_deviation_sample(magnitude, 0, 0, 0, VK_VEC2_s{marker, 0.0},
                                  VK_VEC2_s{0.0, 0.0}, priority, type);
}

// The reserve has to come first, since a list without capacity drops what is pushed. The check is
// an EXPECT because a fatal googletest assertion cannot be used in a function that returns a
// value.
VK_DEVIATION_LIST_s make_list(std::int64_t capacity) {
  VK_DEVIATION_LIST_s list;
  EXPECT_TRUE(list.reserve(capacity));
  return list;
}

// ---------------------------------------------------------------------------
// List and array
// ---------------------------------------------------------------------------

TEST(DeviationList, OrdersByPriorityThenTypeDescendingThenMagnitude) {
  // The pushes arrive out of order on purpose. Lower priority numbers come first, then higher type
  // numbers, and magnitude decides only within the same priority and type: the curve-normal sample
  // of 1.0 therefore ends up ahead of the curve sample of 200.0.
  VK_DEVIATION_LIST_s list = make_list(10);
  list.push(sample(1, VK_DEVIATION_TANGENT, 5.0));
  list.push(sample(0, VK_DEVIATION_POINT, 10.0));
  list.push(sample(0, VK_DEVIATION_CURVE_NORMAL, 1.0));
  list.push(sample(0, VK_DEVIATION_CURVE, 100.0));
  list.push(sample(0, VK_DEVIATION_CURVE, 200.0));
  ASSERT_EQ(list.samples.size(), 5u);
  const int types[5] = {110, 100, 100, 10, 5};
  const int priorities[5] = {0, 0, 0, 0, 1};
  const double magnitudes[5] = {1.0, 200.0, 100.0, 10.0, 5.0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list.samples[i].type, types[i]) << i;
    EXPECT_EQ(list.samples[i].priority, priorities[i]) << i;
    EXPECT_EQ(list.samples[i].magnitude, magnitudes[i]) << i;
  }
  // In these three comparisons the sample that must come second has the larger magnitude, 9
  // against 0, so they would fail if magnitude were looked at before priority and type.
  EXPECT_TRUE(vk_deviation_sample_before(sample(0, 110, 0.0), sample(0, 100, 9.0)));
  EXPECT_TRUE(vk_deviation_sample_before(sample(0, 100, 0.0), sample(0, 10, 9.0)));
  EXPECT_TRUE(vk_deviation_sample_before(sample(0, 10, 0.0), sample(1, 5, 9.0)));
  // The order is strict: a sample is not before its equal. Arrival order among ties and the
  // refusal of ties by a full list both rest on this.
  EXPECT_FALSE(vk_deviation_sample_before(sample(0, 10, 1.0), sample(0, 10, 1.0)));
}

TEST(DeviationList, EqualSamplesKeepTheirArrivalOrder) {
  VK_DEVIATION_LIST_s list = make_list(10);
  // Three samples that differ only in their markers 0, 1 and 2. A push must go behind its equals,
  // otherwise the markers would come back reversed; the larger sample marked 9 then passes all
  // three.
  for (int i = 0; i < 3; ++i) list.push(sample(0, VK_DEVIATION_POINT, 1.0, i));
  list.push(sample(0, VK_DEVIATION_POINT, 2.0, 9));
  ASSERT_EQ(list.samples.size(), 4u);
  EXPECT_EQ(list.samples[0].uv.u, 9.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.samples[i + 1].uv.u, i);
}

TEST(DeviationList, FullListTakesOnlySamplesStrictlyBeforeItsLast) {
  VK_DEVIATION_LIST_s list = make_list(2);
  list.push(sample(0, VK_DEVIATION_POINT, 3.0, 1));
  list.push(sample(0, VK_DEVIATION_POINT, 2.0, 2));
  ASSERT_TRUE(list.is_full());

  // Neither push may change the list: the first ties with the last sample and the second sorts
  // after it. If ties were let in, marker 3 would replace marker 2.
  list.push(sample(0, VK_DEVIATION_POINT, 2.0, 3));  // equal to the last
  list.push(sample(1, VK_DEVIATION_TANGENT, 9.0, 4));  // after it
  ASSERT_EQ(list.samples.size(), 2u);
  EXPECT_EQ(list.samples[1].uv.u, 2.0);

  // Its type outranks the points although its magnitude of 0.5 is the smallest. It goes in at the
  // front, marker 1 slides to the second place and marker 2 falls off the end.
  list.push(sample(0, VK_DEVIATION_CURVE, 0.5, 5));  // before every sample
  ASSERT_EQ(list.samples.size(), 2u);
  EXPECT_EQ(list.samples[0].uv.u, 5.0);
  EXPECT_EQ(list.samples[1].uv.u, 1.0);
}

TEST(DeviationList, PushesNeverMoveTheReservedStorage) {
  VK_DEVIATION_LIST_s list = make_list(250);
  // The address is taken after the reserve and compared after 1000 pushes. A full list has to give
  // up its last sample before it takes a new one, because growing past the reserve could move the
  // storage.
  const VK_DEVIATION_SAMPLE_s* storage = list.samples.data();
  // Priority and type repeat every 6 pushes and the magnitude every 101, so push i and push i +
  // 606 are equal and ties occur. Of the 1000 samples 334 have priority 0, 167 curves and 167
  // points, which is more than the list holds: it ends with all 167 curves and 83 points.
  for (int i = 0; i < 1000; ++i)
    list.push(sample(i % 3, i % 2 == 0 ? VK_DEVIATION_CURVE : VK_DEVIATION_POINT, (i * 37) % 101));
  EXPECT_EQ(list.samples.size(), 250u);
  EXPECT_EQ(list.samples.data(), storage);
  // Neighbours are tested for not being reversed, rather than for being strictly ordered, because
  // equal samples may stand next to each other.
  for (std::size_t i = 1; i < list.samples.size(); ++i)
    EXPECT_FALSE(vk_deviation_sample_before(list.samples[i], list.samples[i - 1])) << i;
}

TEST(DeviationList, WithoutCapacityTakesNothing) {
  // A default-constructed list has capacity zero. The push is dropped quietly and the list stays
  // empty; the caller gets no error.
  VK_DEVIATION_LIST_s list;
  list.push(sample(0, VK_DEVIATION_POINT, 1.0));
  EXPECT_TRUE(list.is_empty());
}

TEST(DeviationArray, CopyIsTheListInOrderAndNeedsRoom) {
  VK_DEVIATION_LIST_s list = make_list(5);
  list.push(sample(1, VK_DEVIATION_TANGENT, 1.0));
  list.push(sample(0, VK_DEVIATION_CURVE, 1.0));
  list.push(sample(0, VK_DEVIATION_POINT, 1.0));

  VK_DEVIATION_ARRAY_s array;
  // Unlike the list, the array does not sort. It gets a fixed room of exactly three samples,
  // enough for the copy below and nothing more.
  ASSERT_TRUE(array.reserve(3));
  const VK_DEVIATION_SAMPLE_s* storage = array.samples;
  ASSERT_TRUE(array.reserve(2));  // smaller: the buffer stays
  EXPECT_EQ(array.samples, storage);
  ASSERT_TRUE(array.reserve(3));
  // A stale count, even one beyond the capacity, must not matter: the copy starts from zero and
  // sets the count to 3, so it replaces the contents instead of appending to them.
  array.count = 7;
  ASSERT_TRUE(list.copy_to_array(&array));
  ASSERT_EQ(array.count, 3);
  EXPECT_EQ(array.samples[0].type, VK_DEVIATION_CURVE);
  EXPECT_EQ(array.samples[1].type, VK_DEVIATION_POINT);
  EXPECT_EQ(array.samples[2].type, VK_DEVIATION_TANGENT);
  // The copy filled all three places, so an append has to answer false rather than write past the
  // buffer.
  EXPECT_FALSE(array.append(sample(0, VK_DEVIATION_POINT, 1.0)));

  VK_DEVIATION_ARRAY_s small;
  ASSERT_TRUE(small.reserve(2));
  // Three samples do not fit into two places. The copy fails as a whole and also resets the stale
  // count of 1, so a caller that ignores the result sees an empty array and not old samples.
  small.count = 1;
  EXPECT_FALSE(list.copy_to_array(&small));
  EXPECT_EQ(small.count, 0);
}

// ---------------------------------------------------------------------------
// Tolerances, thresholds and room for tangents
// ---------------------------------------------------------------------------

class DeviationSurfaceTest : public ::testing::Test {
 protected:
  // The kernel must run before the surface is created. This surface gets no definition and no net,
  // so size and curve weight scale are set by hand; a scale of 1 leaves the tolerance bounds in
  // the tests below unscaled.
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
    surface = new (std::nothrow) VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_PLUS);
    ASSERT_NE(surface, nullptr);
    surface->size = 10.0;
    surface->curve_weight_scale = 1.0;
  }
  // This is all the clean-up there is. The kernel deletes the surface, so a delete here would free
  // it twice.
  void TearDown() override { vk_kernel_stop(); }

  // Sets the position tolerances of classes 0 and 1, then the normal-curve tolerances of classes 0
  // and 1. The other entries, the angle among them, keep what the settings gave them.
  void set_tolerances(double t0, double t1, double t8, double t9) {
    surface->tolerances[VK_TOL_POSITION_0] = t0;
    surface->tolerances[VK_TOL_POSITION_1] = t1;
    surface->tolerances[VK_TOL_NORMAL_CURVE_0] = t8;
    surface->tolerances[VK_TOL_NORMAL_CURVE_1] = t9;
  }

  VS_VSURF_PLUS_c* surface = nullptr;  // deleted by the kernel's stop
};

TEST_F(DeviationSurfaceTest, ProjectionToleranceAndReprojectDistances) {
  set_tolerances(1e-4, 1e-3, 2e-4, 1e-3);
  // 2.5e-6 is one fortieth of 1e-4, the smallest of the four tolerances. At size 1 the expected
  // value is 5e-7; a bound that grows with the size would be 5e-6 at size 10, above 2.5e-6, and so
  // would not show here.
  EXPECT_DOUBLE_EQ(surface->projection_tolerance(), 2.5e-6);
  surface->size = 1.0;  // the size bound takes over
  EXPECT_DOUBLE_EQ(surface->projection_tolerance(), 5e-7);
  surface->size = 10.0;
  // With a projection tolerance of 2.5e-6 the distances are 1.25e-5 for classes 0 and 1, 6.25e-5
  // for class 2 and 2e-4 for class 3. Class 7 checks that a number past 3 is treated like class 3.
  const struct {
    int tolerance_class;
    double multiple;
  } cases[] = {{0, 5.0}, {1, 5.0}, {2, 25.0}, {3, 80.0}, {7, 80.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(surface->reproject_distance(c.tolerance_class), c.multiple * 2.5e-6)
        << c.tolerance_class;
}

TEST_F(DeviationSurfaceTest, AcceptToleranceByPriorityTypeAndStage) {
  set_tolerances(1e-4, 1e-3, 1e-4, 1e-3);
  // The two angles differ so that the stage rule shows. The expected values are 1.1 times 0.04 in
  // stage 5, 1.1 times 0.03, halfway between the two, in stage 4, and 1.1 times 0.02 in stage 3.
  surface->tolerances[VK_TOL_ANGLE] = 0.02;
  surface->angle_copy = 0.04;
  // Only a tangent of priority 1 is held to an angle. A tangent of priority 0 gets the length
  // tolerance 1e-4, and a point of priority 2 falls back to the class 0 value and not to 1e-3.
  const struct {
    int priority, type, stage;
    double expected;
  } cases[] = {
      {0, VK_DEVIATION_CURVE_NORMAL, 5, 1e-4}, {0, VK_DEVIATION_TANGENT, 5, 1e-4},
      {2, VK_DEVIATION_POINT, 3, 1e-4},        {1, VK_DEVIATION_POINT, 3, 1e-3},
      {1, VK_DEVIATION_TANGENT, 5, 0.044},     {1, VK_DEVIATION_TANGENT, 4, 0.033},
      {1, VK_DEVIATION_TANGENT, 3, 0.022},
  };
  for (const auto& c : cases) {
    // The stage is read from the surface and is not a parameter of the call, so it has to be set
    // before each query.
    surface->stage = c.stage;
    EXPECT_DOUBLE_EQ(surface->accept_tolerance(sample(c.priority, c.type, 1.0)), c.expected)
        << c.priority << " " << c.type << " " << c.stage;
  }
}

TEST_F(DeviationSurfaceTest, GroupThresholdStageSevenOfOneLargeAndNineSmall) {
  set_tolerances(1.0, 1.0, 1.0, 1.0);
  VK_DEVIATION_LIST_s list = make_list(20);
  // One sample of 10 and nine of 1 give a mean of 1.9. The expected 2.1 lies just above that mean
  // and far below the worst sample, so only the outlier exceeds the threshold.
  list.push(sample(0, VK_DEVIATION_CURVE, 10.0));
  for (int i = 0; i < 9; ++i) list.push(sample(0, VK_DEVIATION_CURVE, 1.0));
  std::size_t cursor = 0;
  EXPECT_NEAR(list.group_threshold(*surface, 7, 1.0, 0, VK_DEVIATION_CURVE, &cursor), 2.1, 1e-12);
  // The cursor came in at 0 and is left one past the last sample of the group, which is where a
  // search for the next group can go on.
  EXPECT_EQ(cursor, 10u);
}

TEST_F(DeviationSurfaceTest, GroupThresholdFollowsWorstSampleAndMean) {
  set_tolerances(1.0, 1.0, 1.0, 1.0);
  // Stage 3 can be traced by hand. The first group sums to 10.9, mean 1.09, and 3.6 times that is
  // 3.924, so 0.4 times the worst, 4.0, wins. The second sums to 23.5, mean 2.35, giving 8.46. For
  // a single 4.0 the 14.4 from the mean is capped at the worst sample itself.
  const struct {
    int stage;
    std::vector<double> group;
    double expected;
  } cases[] = {
      {3, {10.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 4.0},  // 0.4 c above the mean
      {3, {10.0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}, 2.35 * 3.6},  // the mean
      {3, {4.0}, 4.0},                                                  // the worst sample
      {5, {10.0}, 8.25},       // min(8.5, 4.25 + 4)
      {6, {10.0}, 5.75},       // min(7.5, 2.25 + 3.5)
      {7, {1.0}, 1.35},        // floored at 1.35 t
      {8, {50.0}, 1.35},       // stage 8: 1.35 t whatever the list
      {9, {3.0}, 3.0},         // X = 2
      {4, {}, 1.35},           // no group
  };
  for (const auto& c : cases) {
    VK_DEVIATION_LIST_s list = make_list(20);
    for (double m : c.group) list.push(sample(0, VK_DEVIATION_CURVE, m));
    // A fresh cursor for every case, because the call advances it and the next list starts again
    // at 0.
    std::size_t cursor = 0;
    EXPECT_NEAR(list.group_threshold(*surface, c.stage, 1.0, 0, VK_DEVIATION_CURVE, &cursor),
                c.expected, 1e-12)
        << c.stage << " " << c.group.size();
  }
}

TEST_F(DeviationSurfaceTest, CurveThresholdsWalkTheGroupsInListOrder) {
  // Class 1 gets twice the tolerance of class 0, so a threshold computed with the wrong class
  // would be off by a factor of 2.
  set_tolerances(1.0, 2.0, 1.0, 2.0);
  VK_DEVIATION_LIST_s list = make_list(20);
  // The list holds the normal-curve group of a priority before its plain-curve group, while the
  // result array has them the other way round: the walk fills th[1] before th[0] and th[3] before
  // th[2].
  list.push(sample(0, VK_DEVIATION_CURVE_NORMAL, 4.0));
  list.push(sample(0, VK_DEVIATION_POINT, 50.0));  // skipped on the way to class 1
  list.push(sample(1, VK_DEVIATION_CURVE_NORMAL, 10.0));
  list.push(sample(1, VK_DEVIATION_CURVE_NORMAL, 2.0));
  list.push(sample(1, VK_DEVIATION_CURVE, 3.0));
  // Points and tangents take no part in curve thresholds. The magnitudes 50 and 70 are large
  // enough to spoil a mean or a worst value if they were counted.
  list.push(sample(1, VK_DEVIATION_TANGENT, 70.0));
  double th[4];
  list.curve_thresholds(*surface, 3, 1.0, th);
  // An absent group still gets a usable threshold, the floor of 1.35 times its tolerance of 1. In
  // the last group 10 and 2 have the mean 6, and 3.6 times 6 is capped at the worst sample, 10.
  EXPECT_DOUBLE_EQ(th[0], 1.35);  // (0, 100) absent
  EXPECT_DOUBLE_EQ(th[1], 4.0);   // (0, 110)
  EXPECT_DOUBLE_EQ(th[2], 3.0);   // (1, 100)
  EXPECT_DOUBLE_EQ(th[3], 10.0);  // (1, 110)

  // The same list in stage 8: the samples no longer matter and each entry is 1.35 times its class
  // tolerance, 1.35 for class 0 and 2.7 for class 1.
  list.curve_thresholds(*surface, 8, 1.0, th);
  EXPECT_DOUBLE_EQ(th[0], 1.35);
  EXPECT_DOUBLE_EQ(th[1], 1.35);
  EXPECT_DOUBLE_EQ(th[2], 2.7);
  EXPECT_DOUBLE_EQ(th[3], 2.7);
}

TEST_F(DeviationSurfaceTest, RoomForTangentsDropsTheLastSampleOnlyNearAcceptance) {
  set_tolerances(1.0, 1.0, 1.0, 1.0);
  surface->stage = 5;
  // Builds a full list of three whose last sample is a point, the one that can be given up. The
  // head is the worst curve sample, so its magnitude alone decides whether the list counts as near
  // acceptance.
  const auto full_list = [](double head) {
    VK_DEVIATION_LIST_s list = make_list(3);
    list.push(sample(0, VK_DEVIATION_CURVE, head));
    list.push(sample(0, VK_DEVIATION_CURVE, 0.5));
    list.push(sample(0, VK_DEVIATION_POINT, 1.0));
    return list;
  };

  // With free places left the magnitude is not a hindrance: a sample of 100 is far from
  // acceptance, yet the answer is true and nothing is removed.
  VK_DEVIATION_LIST_s room = make_list(3);
  room.push(sample(0, VK_DEVIATION_CURVE, 100.0));
  EXPECT_TRUE(room.make_room_for_tangents(*surface));
  EXPECT_EQ(room.samples.size(), 1u);

  // A full list that already ends in a tangent needs no place cleared, because new tangents
  // compete with that one through the ordinary order. It stays at two samples even though its
  // worst is 100.
  VK_DEVIATION_LIST_s tangent_last = make_list(2);
  tangent_last.push(sample(0, VK_DEVIATION_CURVE, 100.0));
  tangent_last.push(sample(1, VK_DEVIATION_TANGENT, 100.0));
  EXPECT_TRUE(tangent_last.make_room_for_tangents(*surface));
  EXPECT_EQ(tangent_last.samples.size(), 2u);

  // 1.35 times the tolerance of 1 is still accepted, so the bound itself belongs to the near side.
  // The point is dropped and the curve sample of 0.5 becomes the last.
  VK_DEVIATION_LIST_s near = full_list(1.35);
  EXPECT_TRUE(near.make_room_for_tangents(*surface));
  ASSERT_EQ(near.samples.size(), 2u);
  EXPECT_EQ(near.samples.back().type, VK_DEVIATION_CURVE);

  // Just above the bound the answer is false, and the list must be left untouched: all three
  // samples are still needed.
  VK_DEVIATION_LIST_s far = full_list(1.4);
  EXPECT_FALSE(far.make_room_for_tangents(*surface));
  EXPECT_EQ(far.samples.size(), 3u);

  // A curvature curve (here one that only carries the kind and flags)
  // allows 1.5 times the accept tolerance; a smaller curve weight scale
  // widens it further.
  surface->csts.push_back(new NoopCst(surface, VK_KIND_CURVE_CST,
                                      VK_CST_POSITION | VK_CST_NORMAL | VK_CST_CURVATURE));
  // The same head of 1.4 that was refused above passes now, because the curvature constraint
  // pushed onto the surface raises the bound.
  VK_DEVIATION_LIST_s curvature = full_list(1.4);
  EXPECT_TRUE(curvature.make_room_for_tangents(*surface));
  EXPECT_EQ(curvature.samples.size(), 2u);
  // 2.9 is above 1.5 but below 1.5 / 0.5 = 3, so it passes only because of the halved weight
  // scale. The curvature constraint from the step before must still be on the surface.
  VK_DEVIATION_LIST_s scaled = full_list(2.9);
  surface->curve_weight_scale = 0.5;
  EXPECT_TRUE(scaled.make_room_for_tangents(*surface));
}

// ---------------------------------------------------------------------------
// Recording and measuring on a plane
// ---------------------------------------------------------------------------

// A position-and-normal callback: the normal of the context's first
// integer: 0 straight up, 1 tilted by 10 degrees about x, 2 about y.
std::int32_t normal_callback(std::int32_t, const std::int32_t* ints, const char*,
                             const double*, std::int32_t request, double* out) {
  // Answers 0 and leaves the output alone for requests other than a normal, and 1 after writing
  // three components. The first integer indexes the table without a check, so it has to be 0, 1 or
  // 2.
  if (request != VK_CST_NORMAL) return 0;
  const double normals[3][3] = {{0.0, 0.0, 1.0}, {0.0, kSin10, kCos10}, {kSin10, 0.0, kCos10}};
  for (int c = 0; c < 3; ++c) out[c] = normals[ints[0]][c];
  return 1;
}

// Kind 1, stage 3, size 10, first settings form with a 1-degree angle
// tolerance, holding the net of S(u, v) = (u, v, 0).
class DeviationPlaneTest : public ::testing::Test {
 protected:
  // The member list gets its full capacity before each test. A test that needs a small, full list
  // reserves again itself.
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    ASSERT_TRUE(list.reserve(VK_DEVIATION_CAPACITY));
    make_surface(1.0);
  }
  void TearDown() override { vk_kernel_stop(); }

  // The angle is in degrees. Tests may call this again to change it: the pointer then names the
  // new surface, while the earlier one stays with the kernel until it stops. Constraints made
  // before the call belong to the earlier surface.
  void make_surface(double angle) {
    VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
    settings.angle = angle;
    settings.angle_enabled = 1;
    surface = new (std::nothrow) VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_PLUS);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->init_definition(pelkor_test::degree5_plane_definition().record()),
              VK_STATUS_OK);
    pelkor_test::write_degree5_plane_net(surface);
    surface->size = 10.0;
    surface->curve_weight_scale = 1.0;
    surface->stage = 3;
    // Comes last, after size and stage have their values, so that the tolerances worked out here
    // see them. Tests that write into the tolerance table do so after this call.
    surface->update_working_tolerances();
  }

  // The parameters (u, v) and the target are given separately. Since the surface maps (u, v) to
  // (u, v, 0), the distance between (u, v, 0) and the target is exactly the miss the test expects.
  VK_PT_CST_PLUS_c* add_point(double u, double v, VK_VEC3_s target, int tolerance_class) {
    PointConstraint builder{u, v};
    builder.term(VK_CST_POSITION, {target.x, target.y, target.z});
    VK_PT_CST_DATA_s data = builder.record();
    data.tolerance_class = tolerance_class;
    auto* cst = new VK_PT_CST_PLUS_c(surface, &data);
    surface->csts.push_back(cst);
    return cst;
  }

  // The set starts empty and is already registered with the surface; the test adds its points
  // afterwards through the returned pointer, which it must not delete.
  VK_PT_MULTI_CST_PLUS_c* add_point_set() {
    auto* set = new VK_PT_MULTI_CST_PLUS_c(surface);
    surface->csts.push_back(set);
    return set;
  }

  // The curve (2, 2) -> (8, 2) over [0, 1] with the straight target
  // (2, y, z) -> (8, y, z); samples prepared.
  VS_CURVE_CST_PLUS_c* add_curve(CurveRecord& record, double y, double z, int tolerance_class) {
    // The record is completed and read here, so a normal term has to be added to it before this
    // call. At height z above y = 2 the curve misses its target by z at every parameter, which
    // makes the expected magnitudes simple.
    record.uv_segment({2.0, 2.0}, {8.0, 2.0})
        .straight_target(VK_CST_POSITION, {2.0, y, z}, {8.0, y, z}, 1.0)
        .tol_class(tolerance_class);
    // Failures are reported without stopping and end in a null pointer, because this helper
    // returns a value. Callers therefore check for null before they use the curve.
    VS_CURVE_CST_PLUS_c* cst = nullptr;
    EXPECT_EQ(vk_check_curve_cst_data(record.data(), VK_KIND_VSURF_PLUS), VK_STATUS_OK);
    EXPECT_EQ(VS_CURVE_CST_PLUS_c::create(surface, *record.data(), &cst), VK_STATUS_OK);
    if (cst == nullptr) return nullptr;
    surface->csts.push_back(cst);
    // The length is worked out before prepare. Tests that build a curve by hand and prepare it
    // keep the same order.
    VK_LENGTH_LIST_s lengths;
    EXPECT_EQ(cst->ensure_length(&lengths), VK_STATUS_OK);
    EXPECT_EQ(cst->prepare(), VK_STATUS_OK);
    return cst;
  }

  // A curve with a normal term from normal_callback (which selects the
  // normal).
  static void normal_term(CurveRecord& record, std::int32_t which) {
    // The integer is handed to normal_callback as its first context value and so selects the row
    // of its table; the callback ignores the character data.
    record.own_callback(VK_CST_NORMAL, normal_callback, {which}, {'n'}, 1.0);
  }

  // Largest distance between the surface along the uv curve and the
  // straight target (2 + 6 t, y, 0) at t = k / 20.
  static double largest_miss(const VK_CURVE_CST_c& cst, double y) {
    // Comparing uv with x and y directly works only because the surface is the identity in u and
    // v. Both sides are taken at the same t, so a curve of the right shape with the wrong
    // parametrization counts as a miss too. Height is not looked at.
    double worst = 0.0;
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0;
      double uv[2];
      EXPECT_EQ(cst.uv_curve->evaluate_point(t, uv), VK_STATUS_OK);
      worst = std::max(worst, std::hypot(uv[0] - (2.0 + 6.0 * t), uv[1] - y));
    }
    return worst;
  }

  VS_VSURF_PLUS_c* surface = nullptr;  // deleted by the kernel's stop
  VK_DEVIATION_LIST_s list;
};

TEST_F(DeviationPlaneTest, PointConstraintMovesToItsTargetAndReportsTheOldMiss) {
  // Starts at (5, 5) with its target at (5, 6), a miss of exactly 1. The closest surface point is
  // the target itself, so recording can remove the miss completely.
  VK_PT_CST_PLUS_c* cst = add_point(5.0, 5.0, {5.0, 6.0, 0.0}, 0);
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_NEAR(cst->u, 5.0, 1e-12);
  EXPECT_NEAR(cst->v, 6.0, 1e-12);
  ASSERT_EQ(list.samples.size(), 1u);
  // The sample mixes two moments: the magnitude is the distance before the move, the parameters
  // are those after it.
  const VK_DEVIATION_SAMPLE_s& s = list.samples[0];
  EXPECT_EQ(s.type, VK_DEVIATION_POINT);
  EXPECT_EQ(s.priority, 0);
  EXPECT_NEAR(s.magnitude, 1.0, 1e-12);
  EXPECT_NEAR(s.uv.u, 5.0, 1e-12);
  EXPECT_NEAR(s.uv.v, 6.0, 1e-12);
  // Moving a constraint's parameters makes the last solution out of date, which the surface state
  // has to show.
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);

  // In place now: nothing more to report.
  list.clear();
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, FinalRecordingMovesWithoutReporting) {
  VK_PT_CST_PLUS_c* cst = add_point(5.0, 5.0, {5.0, 6.0, 0.0}, 0);
  // The first argument marks the final recording: parameters still move, but the list that was
  // passed gets nothing.
  ASSERT_EQ(cst->record_deviations(1, &list), VK_STATUS_OK);
  EXPECT_NEAR(cst->v, 6.0, 1e-12);
  EXPECT_TRUE(list.is_empty());
  // A second point is needed because the first already sits on its target. With a null list the
  // move must happen all the same and only the report is left out.
  VK_PT_CST_PLUS_c* other = add_point(5.0, 5.0, {5.0, 6.0, 0.0}, 0);
  ASSERT_EQ(other->record_deviations(0, nullptr), VK_STATUS_OK);
  EXPECT_NEAR(other->v, 6.0, 1e-12);
}

TEST_F(DeviationPlaneTest, PointInASetMovesWithoutReporting) {
  VK_PT_MULTI_CST_PLUS_c* set = add_point_set();
  // The same gap of 1 that a single point constraint reports in a recording that is not final. A
  // set updates its stored parameters in place and adds no sample for it.
  const VK_PT_POSITION_s p = point_position(5.0, 5.0, {5.0, 6.0, 0.0}, 1.0, 0);
  ASSERT_EQ(set->add_position_points(false, 1, &p), VK_STATUS_OK);
  ASSERT_EQ(set->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_NEAR(set->positions.points[0].u, 5.0, 1e-12);
  EXPECT_NEAR(set->positions.points[0].v, 6.0, 1e-12);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, LooseClassesMoveBeyondTheirReprojectDistanceAndNeverReport) {
  // 1e-4 away: beyond 25 projection tolerances (class 2), within 80
  // (class 3).
  const struct {
    int tolerance_class;
    double expected_v;
  } cases[] = {{2, 5.0001}, {3, 5.0}};
  // The gap of 1e-4 must lie between 25 and 80 projection tolerances, so this works only while the
  // projection tolerance of the fixture is between 1.25e-6 and 4e-6. A change to the settings or
  // the size can break the case without any change in the recording.
  for (const auto& c : cases) {
    VK_PT_CST_PLUS_c* cst = add_point(5.0, 5.0, {5.0, 5.0001, 0.0}, c.tolerance_class);
    ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
    EXPECT_NEAR(cst->v, c.expected_v, 1e-12) << c.tolerance_class;
    // The class 3 point is still 1e-4 off its target at this moment, yet measuring adds nothing:
    // loose classes are left out of the report by their class and not by the size of the miss.
    ASSERT_EQ(cst->measure_deviations(&list), VK_STATUS_OK);
  }
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, TightPointStaysWithinItsReprojectDistanceAndReportsTheClosestMiss) {
  // 1e-5 along v (under 5 projection tolerances) and 3e-4 above the plane.
  VK_PT_CST_PLUS_c* cst = add_point(5.0, 5.0, {5.0, 5.00001, 3e-4}, 0);
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  // Compared exactly: a move within the reproject distance must not happen at all, not even by
  // rounding.
  EXPECT_EQ(cst->v, 5.0);
  ASSERT_EQ(list.samples.size(), 1u);
  EXPECT_NEAR(list.samples[0].magnitude, 3e-4, 1e-12);
  EXPECT_EQ(list.samples[0].uv.v, 5.0);
}

TEST_F(DeviationPlaneTest, PointMeasuringReportsTheMissAtItsSpans) {
  // Measuring, unlike recording, leaves the parameters alone, so the sample carries the old (5, 5)
  // exactly. The second point sits on its target and adds nothing, which is why one sample is
  // expected from two points.
  VK_PT_CST_PLUS_c* off = add_point(5.0, 5.0, {5.0, 6.0, 0.0}, 0);
  VK_PT_CST_PLUS_c* on = add_point(4.0, 3.0, {4.0, 3.0, 0.0}, 1);
  ASSERT_EQ(off->measure_deviations(&list), VK_STATUS_OK);
  ASSERT_EQ(on->measure_deviations(&list), VK_STATUS_OK);
  ASSERT_EQ(list.samples.size(), 1u);
  const VK_DEVIATION_SAMPLE_s& s = list.samples[0];
  EXPECT_NEAR(s.magnitude, 1.0, 1e-12);
  EXPECT_EQ(s.span_u, 5);
  EXPECT_EQ(s.span_v, 5);
  EXPECT_EQ(s.uv.u, 5.0);
  EXPECT_EQ(s.uv.v, 5.0);
  EXPECT_EQ(s.type, VK_DEVIATION_POINT);
}

TEST_F(DeviationPlaneTest, PointOutsideTheKnotsFailsOnTightClassesOnly) {
  // u = 11 lies beyond the knots. For a tight class both calls fail, each with its own status:
  // measuring names the knots, recording the constraint's parameter.
  VK_PT_CST_PLUS_c* tight = add_point(11.0, 5.0, {5.0, 5.0, 0.0}, 0);
  EXPECT_EQ(tight->measure_deviations(&list), VK_STATUS_OUTSIDE_KNOTS);
  EXPECT_EQ(tight->record_deviations(0, &list), VK_STATUS_BAD_CST_PARAMETER);
  VK_PT_CST_PLUS_c* loose = add_point(11.0, 5.0, {5.0, 5.0, 0.0}, 2);
  // The state is set to solved first so that the change seen below can only come from the
  // recording. The loose point keeps its bad parameter and the call succeeds, but the surface is
  // marked for another solve.
  surface->state = VK_STATE_SOLVED;
  EXPECT_EQ(loose->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_EQ(loose->u, 11.0);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, CurveRecordingRefitsItsUvCurveOntoTheTarget) {
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 3.0, 0.0, 0);
  ASSERT_NE(cst, nullptr);
  // The count is taken before recording, because a refit may grow the sample intervals. The report
  // has one sample for each place of the original chain.
  const std::size_t chain = cst->samples.sample_count();
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_LT(largest_miss(*cst, 3.0), 1e-6);
  ASSERT_EQ(list.samples.size(), chain);
  // As with points, the magnitude is the old distance, 1 from v = 2 to y = 3, while uv and
  // direction are read from the refitted curve.
  for (const VK_DEVIATION_SAMPLE_s& s : list.samples) {
    EXPECT_EQ(s.type, VK_DEVIATION_CURVE);
    EXPECT_EQ(s.priority, 0);
    EXPECT_NEAR(s.magnitude, 1.0, 1e-12);
    EXPECT_NEAR(s.uv.v, 3.0, 1e-6);  // on the new curve
    EXPECT_NEAR(s.direction.u, 1.0, 1e-6);
    EXPECT_EQ(s.across, 1);  // the recorded curve was an iso segment along u
  }
}

TEST_F(DeviationPlaneTest, FinalCurveRecordingRefitsWithoutReporting) {
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 3.0, 0.0, 0);
  ASSERT_NE(cst, nullptr);
  // The uv curve moves from v = 2 to v = 3 exactly as in an ordinary recording; only the report of
  // the old misses is held back.
  ASSERT_EQ(cst->record_deviations(1, &list), VK_STATUS_OK);
  EXPECT_LT(largest_miss(*cst, 3.0), 1e-6);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, CouplingCurveGetsAStraightUvLineAndDrawsNoId) {
  CurveRecord record;
  // The normal term is what makes the curve couple its coordinates, and it must be in the record
  // before the curve is created. Row 0, straight up, agrees with the plane, so only the position
  // is off.
  normal_term(record, 0);
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 3.0, 0.0, 0);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->flags, 0x209);
  ASSERT_TRUE(cst->couples_coordinates());
  // next_id itself advances the counter. The value read after recording is one higher only if the
  // recording drew no id in between.
  const std::uint32_t before = vk_kernel->next_id();
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_EQ(vk_kernel->next_id(), before + 1);
  // Degree 1 with two control points is a straight line in uv, here from (2, 3) to (8, 3). No
  // general refit was made, and the old miss of 1 is not reported.
  EXPECT_EQ(cst->uv_curve->knot_vector.degree, 1);
  EXPECT_EQ(cst->uv_curve->knot_vector.count, 2);
  EXPECT_LT(largest_miss(*cst, 3.0), 1e-6);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, CurveOnItsTargetKeepsItsUvCurve) {
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 0.0, 0);
  ASSERT_NE(cst, nullptr);
  // A refit replaces the curve object, so comparing the address shows whether one took place. The
  // old pointer is only compared here and would not be usable after a replacement.
  const VK_BCURVE_c* before = cst->uv_curve.get();
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_EQ(cst->uv_curve.get(), before);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, CurveAboveThePlaneReportsItsClosestMissesWithoutRefit) {
  CurveRecord record;
  // The target hangs 0.5 above the curve, so the closest surface points already lie on it. Moving
  // in uv cannot reduce the miss; it can only be reported, and uv.v stays exactly 2.
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 0.5, 0);
  ASSERT_NE(cst, nullptr);
  const VK_BCURVE_c* before = cst->uv_curve.get();
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_EQ(cst->uv_curve.get(), before);
  ASSERT_EQ(list.samples.size(), cst->samples.sample_count());
  for (const VK_DEVIATION_SAMPLE_s& s : list.samples) {
    EXPECT_NEAR(s.magnitude, 0.5, 1e-12);
    EXPECT_EQ(s.across, 1);  // an iso segment along u
    EXPECT_EQ(s.uv.v, 2.0);
  }
}

// A zigzag target between the samples: the smooth refit misses it between
// the nodes, so the missed intervals grow and their midpoints become knots.
TEST_F(DeviationPlaneTest, RefitMissingBetweenNodesGrowsIntervalsAndAddsTheirMidpoints) {
  CurveRecord record;
  std::vector<double> knots;
  std::vector<int> mults;
  std::vector<double> points;
  // Forty linear pieces, each 0.025 long in t, swing between y = 3.02 and y = 2.98. Double end
  // knots and 39 single ones add up to 43, which is what 41 points of degree 1 need.
  constexpr int kTeeth = 40;
  for (int i = 0; i <= kTeeth; ++i) {
    const double t = static_cast<double>(i) / kTeeth;
    knots.push_back(t);
    mults.push_back(i == 0 || i == kTeeth ? 2 : 1);
    points.insert(points.end(), {2.0 + 6.0 * t, 3.0 + (i % 2 == 0 ? 0.02 : -0.02), 0.0});
  }
  record.uv_segment({2.0, 2.0}, {8.0, 2.0})
      .curve_target(VK_CST_POSITION, 1, knots, mults, points, 1.0);
  VS_CURVE_CST_PLUS_c* cst = nullptr;
  ASSERT_EQ(VS_CURVE_CST_PLUS_c::create(surface, *record.data(), &cst), VK_STATUS_OK);
  surface->csts.push_back(cst);
  VK_LENGTH_LIST_s lengths;
  ASSERT_EQ(cst->ensure_length(&lengths), VK_STATUS_OK);
  ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  // A copy and not a reference: recording changes the intervals, and the old chain is needed for
  // the comparison. The list read afterwards may be a reference, since nothing changes it any
  // more.
  const std::vector<VK_CURVE_CST_INTERVAL_s> chain = cst->samples.intervals();

  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  const std::vector<VK_CURVE_CST_INTERVAL_s>& grown = cst->samples.intervals();
  // An interval counts as missed when no interval with the same ends and the same sample count is
  // left after recording. Its midpoint is then expected among the distinct knots of the new curve.
  std::vector<double> midpoints;
  for (const VK_CURVE_CST_INTERVAL_s& piece : chain) {
    bool kept = false;
    for (const VK_CURVE_CST_INTERVAL_s& now : grown)
      kept = kept || (now.a == piece.a && now.b == piece.b && now.count == piece.count);
    if (!kept) midpoints.push_back(0.5 * (piece.a + piece.b));
  }
  // Without a missed interval the loop over the midpoints would check nothing and the test would
  // pass for no reason.
  ASSERT_FALSE(midpoints.empty());
  // The first fifteen misses, in chain order, become knots.
  if (midpoints.size() > static_cast<std::size_t>(VK_FIT_EXTRA_KNOTS))
    midpoints.resize(VK_FIT_EXTRA_KNOTS);
  const VK_KNOT_VECTOR_s& kv = cst->uv_curve->knot_vector;
  EXPECT_EQ(kv.degree, 5);
  for (double m : midpoints) {
    bool found = false;
    for (int i = 0; i < kv.distinct_count; ++i)
      found = found || std::abs(kv.distinct_knots[i] - m) < 1e-12;
    EXPECT_TRUE(found) << m;
  }
}

TEST_F(DeviationPlaneTest, LooseCurveThatCannotRecordIsInvalidatedInsteadOfFailing) {
  // The same broken curve in both cases. Class 0 gives the error back and leaves the state alone;
  // class 2 swallows it and asks for another solve.
  const struct {
    int tolerance_class;
    int expected;
    int state;
  } cases[] = {{0, VK_STATUS_BAD_CST_PARAMETER, VK_STATE_SOLVED},
               {2, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE}};
  for (const auto& c : cases) {
    CurveRecord record;
    VS_CURVE_CST_PLUS_c* cst = add_curve(record, 3.0, 0.0, c.tolerance_class);
    ASSERT_NE(cst, nullptr);
    // The uv curve leaves the surface: no sample can be collected.
    for (int k = 0; k < 4; ++k) cst->uv_curve->control_points[k] += 20.0;
    // prepare already ran on the old uv curve, so the curve is invalidated after its two control
    // points moved by 20 in u and v, from (2, 2) to (22, 22) and from (8, 2) to (28, 22).
    cst->invalidate();
    // Set after the invalidation, so that the state checked below shows the effect of the
    // recording alone.
    surface->state = VK_STATE_SOLVED;
    EXPECT_EQ(cst->record_deviations(0, &list), c.expected) << c.tolerance_class;
    EXPECT_EQ(surface->state, c.state) << c.tolerance_class;
  }
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, CurveMeasuringWeighsTheEndSamplesLessInLateStages) {
  // The whole curve misses by 1, but in stage 9 the first and last samples are weighted to 0.35.
  surface->stage = 9;
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 1.0, 0);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->measure_deviations(&list), VK_STATUS_OK);
  // The list is sorted by magnitude and not along the curve, so the two lighter end samples are
  // found in its last two places, m - 1 and m - 2, behind those of magnitude 1.
  const std::size_t m = cst->samples.sample_count();
  ASSERT_EQ(list.samples.size(), m);
  EXPECT_NEAR(list.samples[m - 1].magnitude, 0.35, 1e-12);
  EXPECT_NEAR(list.samples[m - 2].magnitude, 0.35, 1e-12);
  EXPECT_NEAR(list.samples[0].magnitude, 1.0, 1e-12);
  for (const VK_DEVIATION_SAMPLE_s& s : list.samples) {
    EXPECT_EQ(s.type, VK_DEVIATION_CURVE);
    EXPECT_EQ(s.span_u, 5);
    EXPECT_EQ(s.across, 1);
  }
}

TEST_F(DeviationPlaneTest, LooseOrShortCurvesMeasureNothing) {
  CurveRecord loose_record;
  VS_CURVE_CST_PLUS_c* loose = add_curve(loose_record, 2.0, 1.0, 3);
  ASSERT_NE(loose, nullptr);
  ASSERT_EQ(loose->measure_deviations(&list), VK_STATUS_OK);
  // A threshold of 0 would let any miss through, and this curve misses by 1. An empty list
  // therefore shows that the class keeps it out.
  ASSERT_EQ(loose->measure_intervals(0.0, &list), VK_STATUS_OK);
  CurveRecord short_record;
  // Only 0.1 long and also 1 off its target. Its class would be measured, so it is the length
  // alone that excludes it.
  short_record.uv_segment({2.0, 2.0}, {2.1, 2.0})
      .straight_target(VK_CST_POSITION, {2.0, 2.0, 1.0}, {2.1, 2.0, 1.0}, 1.0);
  VS_CURVE_CST_PLUS_c* shorter = nullptr;
  ASSERT_EQ(VS_CURVE_CST_PLUS_c::create(surface, *short_record.data(), &shorter), VK_STATUS_OK);
  surface->csts.push_back(shorter);
  VK_LENGTH_LIST_s lengths;
  ASSERT_EQ(shorter->ensure_length(&lengths), VK_STATUS_OK);
  // Guards the premise: if the reference length ever fell to 0.1 or less, the test would no longer
  // be about short curves.
  ASSERT_LT(shorter->length, vk_curve_reference_length(*shorter));
  ASSERT_EQ(shorter->measure_deviations(&list), VK_STATUS_OK);
  ASSERT_EQ(shorter->measure_intervals(0.0, &list), VK_STATUS_OK);
  EXPECT_TRUE(list.is_empty());
}

TEST_F(DeviationPlaneTest, MissedIntervalsReportOnceAndGrow) {
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 1.0, 0);
  ASSERT_NE(cst, nullptr);
  // Taken before measuring, because missed intervals grow during the call. Each old interval gives
  // one sample, whichever of its places miss, so the report is compared with this count and not
  // with the new one.
  const std::size_t before = cst->samples.intervals().size();
  ASSERT_EQ(cst->measure_intervals(0.5, &list), VK_STATUS_OK);
  EXPECT_EQ(list.samples.size(), before);
  EXPECT_GT(cst->samples.intervals().size(), before);

  // A miss of 1 passes 1.05; a normal curve is held 10 % tighter.
  list.clear();
  const std::size_t now = cst->samples.intervals().size();
  ASSERT_EQ(cst->measure_intervals(1.05, &list), VK_STATUS_OK);
  EXPECT_TRUE(list.is_empty());
  EXPECT_EQ(cst->samples.intervals().size(), now);

  // The same miss of 1 and the same threshold of 1.05, but for a curve with a normal term the
  // threshold becomes 0.9 times 1.05, which is 0.945. The miss now exceeds it and every interval
  // reports.
  CurveRecord normal_record;
  normal_term(normal_record, 0);
  VS_CURVE_CST_PLUS_c* normal = add_curve(normal_record, 2.0, 1.0, 0);
  ASSERT_NE(normal, nullptr);
  const std::size_t normal_intervals = normal->samples.intervals().size();
  ASSERT_EQ(normal->measure_intervals(1.05, &list), VK_STATUS_OK);
  EXPECT_EQ(list.samples.size(), normal_intervals);
  for (const VK_DEVIATION_SAMPLE_s& s : list.samples)
    EXPECT_EQ(s.type, VK_DEVIATION_CURVE_NORMAL);
}

TEST_F(DeviationPlaneTest, StageNineMeasuresNoIntervalStageEightDoes) {
  const struct {
    int stage;
    bool grows;
  } cases[] = {{8, true}, {9, false}};
  for (const auto& c : cases) {
    // The stage is set before the curve is added, so the curve is built and measured in the same
    // stage.
    surface->stage = c.stage;
    CurveRecord record;
    VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 1.0, 0);
    ASSERT_NE(cst, nullptr);
    const std::size_t before = cst->samples.intervals().size();
    list.clear();
    ASSERT_EQ(surface->measure_all_deviations(&list, 0), VK_STATUS_OK);
    EXPECT_EQ(cst->samples.intervals().size() > before, c.grows) << c.stage;
    // Takes the curve off the surface so that the next case measures only its own. The pointer
    // must not be used after this.
    surface->remove_constraint(cst, true);
  }
}

// In stage 8 every curve threshold is 1.35 times its group's class
// tolerance, set apart here, so a miss 3 % below or above the threshold a
// curve must be measured with shows which one it got.  Normal curves are
// held 10 % tighter when measuring and 10 % looser in a flagged pass.
TEST_F(DeviationPlaneTest, EachCurveIsMeasuredWithTheThresholdOfItsClassAndKind) {
  surface->stage = 8;
  // Four well-separated values, written after the fixture worked out its own, so that each class
  // and kind gets a threshold of its own.
  surface->tolerances[VK_TOL_POSITION_0] = 0.1;
  surface->tolerances[VK_TOL_NORMAL_CURVE_0] = 0.2;
  surface->tolerances[VK_TOL_POSITION_1] = 0.4;
  surface->tolerances[VK_TOL_NORMAL_CURVE_1] = 0.8;
  // Example for a class 0 normal curve: 1.35 times 0.2 is 0.27, times 0.9 is 0.243, and with the
  // flag times 1.1 is 0.2673. Plain curves ignore the flag, and classes 2 and 3 are not measured
  // at all.
  const struct {
    int tolerance_class;
    bool normal;
    int flag;
    double threshold;  // 0: never measured
  } cases[] = {
      {0, false, 0, 0.135}, {0, false, 1, 0.135}, {0, true, 0, 0.243}, {0, true, 1, 0.2673},
      {1, false, 0, 0.54},  {1, false, 1, 0.54},  {1, true, 0, 0.972}, {1, true, 1, 1.0692},
      {2, false, 1, 0.0},   {3, false, 1, 0.0},
  };
  for (const auto& c : cases)
    for (double side : {0.97, 1.03}) {
      // The height is the miss, so it is placed 3 % below or above the threshold. At 1.03 times
      // 0.243 the miss is 0.2503, still under the flagged 0.2673, so the two passes cannot be
      // confused. Unmeasured classes get 2.0, above every threshold in the table.
      const double z = c.threshold > 0.0 ? side * c.threshold : 2.0;
      CurveRecord record;
      if (c.normal) normal_term(record, 0);
      VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, z, c.tolerance_class);
      ASSERT_NE(cst, nullptr);
      const std::size_t before = cst->samples.intervals().size();
      list.clear();
      ASSERT_EQ(surface->measure_all_deviations(&list, c.flag), VK_STATUS_OK);
      // Growth of the intervals is the signal that the curve was found to miss. The samples in the
      // list are not examined here.
      EXPECT_EQ(cst->samples.intervals().size() > before, c.threshold > 0.0 && side > 1.0)
          << c.tolerance_class << " " << c.normal << " " << c.flag << " " << side;
      surface->remove_constraint(cst, true);
    }
}

TEST_F(DeviationPlaneTest, PointSetNormalPointGivesOneTangentSampleOfPriorityOne) {
  VK_PT_MULTI_CST_PLUS_c* set = add_point_set();
  VK_PT_POSITION_NORMAL_DATA_s p{};
  // The position already agrees with the plane, so only the normal can give a sample. It leans 10
  // degrees towards u, hence the direction (1, 0) and a magnitude equal to the sine of the angle,
  // about 0.174.
  p.position = point_position(5.0, 5.0, {5.0, 5.0, 0.0}, 1.0, 0);
  p.normal_weight = 1.0;
  p.normal[0] = kSin10;
  p.normal[2] = kCos10;
  ASSERT_EQ(set->add_position_normal_points(1, &p), VK_STATUS_OK);
  ASSERT_EQ(set->measure_tangents(&list), VK_STATUS_OK);
  ASSERT_EQ(list.samples.size(), 1u);
  const VK_DEVIATION_SAMPLE_s& s = list.samples[0];
  EXPECT_EQ(s.priority, 1);
  EXPECT_EQ(s.type, VK_DEVIATION_TANGENT);
  EXPECT_EQ(s.direction.u, 1.0);
  EXPECT_EQ(s.direction.v, 0.0);
  EXPECT_NEAR(s.magnitude, kSin10, 1e-12);
  EXPECT_EQ(s.span_u, 5);
  EXPECT_EQ(s.across, 0);
}

TEST_F(DeviationPlaneTest, PointSetTangentsOutsideTheKnotsAnswer21) {
  VK_PT_MULTI_CST_PLUS_c* set = add_point_set();
  VK_PT_POSITION_NORMAL_DATA_s p{};
  // u = 12 lies outside the knots. Here the failure is passed on to the caller as a status.
  p.position = point_position(12.0, 5.0, {5.0, 5.0, 0.0}, 1.0, 1);
  p.normal_weight = 1.0;
  p.normal[2] = 1.0;
  ASSERT_EQ(set->add_position_normal_points(1, &p), VK_STATUS_OK);
  EXPECT_EQ(set->measure_tangents(&list), VK_STATUS_OUTSIDE_KNOTS);
}

TEST_F(DeviationPlaneTest, TangentSamplesNeedEnforcementAndAnAngleTolerance) {
  const struct {
    double angle;
    std::uint8_t auto_enforce;
    std::size_t tangents;
  } cases[] = {{1.0, 1, 1}, {0.0, 1, 0}, {1.0, 0, 0}};
  for (const auto& c : cases) {
    // Each case needs a new surface, since the angle enters through the settings. The set added
    // below belongs to that new surface alone.
    make_surface(c.angle);
    surface->auto_enforce = c.auto_enforce;
    VK_PT_MULTI_CST_PLUS_c* set = add_point_set();
    VK_PT_POSITION_NORMAL_DATA_s p{};
    p.position = point_position(5.0, 5.0, {5.0, 5.0, 0.0}, 1.0, 0);
    p.normal_weight = 1.0;
    p.normal[0] = kSin10;
    p.normal[2] = kCos10;
    ASSERT_EQ(set->add_position_normal_points(1, &p), VK_STATUS_OK);
    // The list is a member and outlives the case, so it is emptied before the pass. The point is
    // already on its target, which leaves tangent samples as the only ones that can be counted.
    list.clear();
    ASSERT_EQ(surface->measure_all_deviations(&list, 0), VK_STATUS_OK);
    EXPECT_EQ(list.samples.size(), c.tangents) << c.angle << " " << int(c.auto_enforce);
  }
}

TEST_F(DeviationPlaneTest, CurveTangentSamplesMeasureAcrossAndAlongThroughItsEnforcement) {
  // The curve runs along u, so a normal leaning in y is off across the curve and one leaning in x
  // is off along it. The last case has the same 10-degree error as the first but allows 30
  // degrees, so nothing is pushed.
  const struct {
    std::int32_t normal;  // tilted about x (across the curve) or y (along it)
    int tolerance_class;
    double angle;
    int across;
    VK_VEC2_s direction;
    bool pushes;
  } cases[] = {
      {1, 0, 1.0, 0, {0.0, -1.0}, true},
      {2, 1, 1.0, 1, {-1.0, 0.0}, true},
      {1, 2, 1.0, 0, {0.0, -1.0}, false},  // loose class
      {1, 0, 30.0, 0, {0.0, -1.0}, false},  // within the angle tolerance
  };
  for (const auto& c : cases) {
    make_surface(c.angle);
    CurveRecord record;
    normal_term(record, c.normal);
    VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 0.0, c.tolerance_class);
    ASSERT_NE(cst, nullptr);
    // The tangents are measured on the segments built here; without this call there would be none
    // to walk through.
    ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
    ASSERT_NE(cst->segments, nullptr);
    // Inner segments of 17 to 39 samples skip two at each end.
    std::size_t expected = 0;
    // Works out the count independently of the sampler. End segments give nothing, and an inner
    // one gives its count less two at each end: 17 samples give 13, 39 give 35. The assertions
    // stop the test if a segment leaves the range in which this rule holds.
    for (int i = 0; i < cst->segments->segment_count; ++i) {
      const VK_CURVE_CST_SEGMENT_s& s = cst->segments->segment[i];
      if (s.end_flag != 0) continue;
      ASSERT_GT(s.count, 16);
      ASSERT_LT(s.count, 40);
      expected += static_cast<std::size_t>(s.count - 4);
    }
    list.clear();
    ASSERT_EQ(cst->measure_tangents(&list), VK_STATUS_OK);
    ASSERT_EQ(list.samples.size(), c.pushes ? expected : 0u) << c.normal << " " << c.angle;
    for (const VK_DEVIATION_SAMPLE_s& s : list.samples) {
      EXPECT_EQ(s.priority, 1);
      EXPECT_EQ(s.type, VK_DEVIATION_TANGENT);
      EXPECT_EQ(s.across, c.across);
      EXPECT_NEAR(s.magnitude, kSin10, 1e-12);
      EXPECT_NEAR(s.direction.u, c.direction.u, 1e-12);
      EXPECT_NEAR(s.direction.v, c.direction.v, 1e-12);
      EXPECT_NEAR(s.uv.v, 2.0, 1e-12);
    }
  }
}

// The pass takes a curve's tangent samples only with enforcement on, an
// angle tolerance above 1e-12 and room in the list: a full list gives up
// its last sample only when every group's worst is near acceptance.
TEST_F(DeviationPlaneTest, CurveTangentSamplesJoinThePassOnlyWithEnforcementAngleAndRoom) {
  const struct {
    // 1e-12 itself is not enough for the angle. In the fifth case the tangents, of priority 1,
    // would sort ahead of the fill of priority 2, so only the refusal to make room keeps them out.
    // In the last case the fill is within acceptance, one point is given up, and one tangent takes
    // its place behind the other seven.
    std::uint8_t auto_enforce;
    double angle;       // tolerances[VK_TOL_ANGLE]
    int fill_priority;  // of the samples filling a list of 8; -1: an empty list
    double fill;        // their magnitude, in tolerances[VK_TOL_POSITION_0]
    int tangents;       // -1: all the curve measures
  } cases[] = {
      {1, 0.01, -1, 0.0, -1}, {0, 0.01, -1, 0.0, 0}, {1, 0.0, -1, 0.0, 0},
      {1, 1e-12, -1, 0.0, 0}, {1, 0.01, 2, 10.0, 0}, {1, 0.01, 0, 1.0, 1},
  };
  for (const auto& c : cases) {
    make_surface(1.0);
    CurveRecord record;
    normal_term(record, 1);
    VS_CURVE_CST_PLUS_c* cst = add_curve(record, 2.0, 0.0, 0);
    ASSERT_NE(cst, nullptr);
    ASSERT_EQ(cst->build_normal_enforcement(), VK_STATUS_OK);
    surface->tolerances[VK_TOL_ANGLE] = 0.01;
    // Measures the curve alone first to learn how many tangents it has. More than eight are
    // required, so that the single tangent of the last case shows the limit of the list and not a
    // lack of samples.
    VK_DEVIATION_LIST_s alone = make_list(VK_DEVIATION_CAPACITY);
    ASSERT_EQ(cst->measure_tangents(&alone), VK_STATUS_OK);
    ASSERT_GT(alone.samples.size(), 8u);

    surface->auto_enforce = c.auto_enforce;
    surface->tolerances[VK_TOL_ANGLE] = c.angle;
    // Reserving again also has to empty the list: nothing else clears it between cases, and the
    // tangents left by the first case would be counted in the second. It must lower the capacity
    // to 8 as well, or the eight points would not fill the list.
    ASSERT_TRUE(list.reserve(c.fill_priority < 0 ? VK_DEVIATION_CAPACITY : 8));
    if (c.fill_priority >= 0)
      for (int i = 0; i < 8; ++i)
        list.push(sample(c.fill_priority, VK_DEVIATION_POINT,
                         c.fill * surface->tolerances[VK_TOL_POSITION_0]));
    ASSERT_EQ(surface->measure_all_deviations(&list, 0), VK_STATUS_OK);
    std::size_t tangents = 0;
    for (const VK_DEVIATION_SAMPLE_s& s : list.samples)
      tangents += s.type == VK_DEVIATION_TANGENT ? 1 : 0;
    EXPECT_EQ(tangents, c.tangents < 0 ? alone.samples.size() : std::size_t(c.tangents))
        << int(c.auto_enforce) << " " << c.angle << " " << c.fill_priority;
  }
}

TEST_F(DeviationPlaneTest, ScratchGrowsOnlyAndIsFreedAtStop) {
  CurveRecord record;
  VS_CURVE_CST_PLUS_c* cst = add_curve(record, 3.0, 0.0, 0);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(cst->record_deviations(0, &list), VK_STATUS_OK);
  ASSERT_GT(vk_fit_scratch.capacity, 0);
  ASSERT_GT(vk_deviation_scratch.capacity, 0);
  // The address shows whether a later recording reused the block or allocated a new one. It is
  // only compared, never read through.
  const void* block = vk_fit_scratch.block;
  CurveRecord shorter_record;
  // Half the parameter range gives a curve with no more samples than the capacity already there,
  // which the assertion below confirms. Its target at y = 3.5 makes sure that a refit, and with it
  // the scratch, is really needed.
  shorter_record.interval(0.0, 0.5);
  VS_CURVE_CST_PLUS_c* shorter = add_curve(shorter_record, 3.5, 0.0, 0);
  ASSERT_NE(shorter, nullptr);
  ASSERT_LE(shorter->samples.sample_count(), static_cast<std::size_t>(vk_fit_scratch.capacity));
  ASSERT_EQ(shorter->record_deviations(0, &list), VK_STATUS_OK);
  EXPECT_EQ(vk_fit_scratch.block, block);

  // Stopping also deletes the surface and leaves the fixture's pointer dangling, so nothing after
  // this line may touch the surface or its curves.
  vk_kernel_stop();
  EXPECT_EQ(vk_fit_scratch.capacity, 0);
  EXPECT_EQ(vk_fit_scratch.block, nullptr);
  EXPECT_EQ(vk_deviation_scratch.capacity, 0);
  EXPECT_EQ(vk_deviation_scratch.notes, nullptr);
  // TearDown stops the kernel once more, so it is started again here to keep starts and stops
  // paired.
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
}

}  // namespace
