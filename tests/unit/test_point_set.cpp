// Point sets inside the kernel: record checks per surface kind and mode,
// growth and all-or-nothing appends, removal, both assembly passes against
// point constraints, the tangent rotation and frames, the enforcement
// pre-pass on every path, and the lookups that tell point sets from other
// objects of their kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraint_source.h"
#include "constraints/point_constraint.h"
#include "constraints/point_set.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"

namespace {

// Comparisons such as < and > are false for NaN, so a range test written as "reject if below or
// above" would let it through. The tests that feed it in expect a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Definitions and records
// ---------------------------------------------------------------------------

using pelkor_test::Definition;
using pelkor_test::point_position;
using pelkor_test::point_with_normal;
using pelkor_test::square_definition;

// The unit normal tilted by degrees from +z towards +x.
VK_VEC3_s tilted_normal(double degrees) {
  // sin and cos of one angle give length 1 up to rounding, so the result passes the unit-length
  // check on appended normals. For 10 degrees it is about (0.174, 0, 0.985).
  const double a = degrees * kPi / 180.0;
  return {std::sin(a), 0.0, std::cos(a)};
}

// Angle between two directions with their sign ignored: the absolute dot product makes n and -n
// count as the same normal, so the answer lies in 0 to 90. Dividing by both lengths lets callers
// pass a raw cross product, but both vectors must be non-zero.
double angle_degrees(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  const double c = std::fabs(vk_dot3(a, b)) / (vk_length3(a) * vk_length3(b));
  // Rounding can push the cosine of parallel vectors just above 1, where acos would return NaN;
  // the min keeps it in range.
  return std::acos(std::min(1.0, c)) * 180.0 / kPi;
}

// ---------------------------------------------------------------------------
// Fixture: a started kernel and plain surfaces built through the class
// ---------------------------------------------------------------------------

class PointSetTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a kernel that did
  // not start.
  void SetUp() override { ASSERT_EQ(VK_STATUS_OK, vk_kernel_start()); }
  void TearDown() override {
    // Disarms the allocation failure before the kernel stops. A test that leaves through a failed
    // ASSERT between arming and disarming would otherwise pass the pending failure on to the next
    // test.
    vk_aligned_test_fail_allocation(0);
    vk_kernel_stop();
  }

  // Owned by the kernel object: stop frees it.
  VK_VSURF_c* make_surface(const Definition& definition) {
    VK_VSURF_c* surface = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void; the
    // same holds for the other helpers here that return a value.
    EXPECT_EQ(VK_STATUS_OK, VK_VSURF_c::create(definition.data, nullptr, &surface));
    return surface;
  }

  // The two numbers are starting capacities, not point counts. Creation only reports an integer
  // id, so the object is fetched through the same lookup the API tests exercise, which also proves
  // the new id is registered.
  VK_PT_MULTI_CST_c* make_set(VK_VSURF_c* surface, int positions = 200, int normals = 200) {
    int id = 0;
    EXPECT_EQ(VK_STATUS_OK, surface->create_multi_pt_cst(positions, normals, &id));
    VK_PT_MULTI_CST_c* set = nullptr;
    EXPECT_EQ(VK_STATUS_OK, vk_find_multi_pt_cst(vk_id_from_int(id), &set));
    return set;
  }
};

// ---------------------------------------------------------------------------
// Growth, checks and appends
// ---------------------------------------------------------------------------

TEST(PointSetGrowth, GrownCapacityAtLeastDoublesWithTwoHundredSpare) {
  // The values fit max(2 * capacity, capacity + added + 200). From 200 with 201 added, 601 beats
  // the doubled 400; from 500 with 1 added, the doubled 1000 beats 701.
  EXPECT_EQ(601, vk_grown_capacity(200, 201));
  EXPECT_EQ(401, vk_grown_capacity(200, 1));
  EXPECT_EQ(1000, vk_grown_capacity(500, 1));
  EXPECT_EQ(201, vk_grown_capacity(0, 1));
  // Beyond 32 bits the caller refuses; the formula itself must not wrap.
  EXPECT_EQ(4294967294LL, vk_grown_capacity(2147483647LL, 1));
}

// One row of the check table: spoil changes a single valid record in place, and status is the
// answer expected for that kind and mode. The member is a plain function pointer, so the lambdas
// in the table must not capture anything.
struct CheckCase {
  const char* what;
  int kind;
  int mode;
  void (*spoil)(VK_PT_POSITION_s*);
  int status;
};

// Kind 0 checks the parameter domain and the weight, kind 1 checks the tolerance class and looks
// at the domain only in mode 0, and kind 3 ignores the domain but limits interior to 0 or 1.
// Numbers that are not finite are refused wherever the table puts them, even where the range
// itself is not checked.
TEST_F(PointSetTest, RecordChecksFollowKindAndMode) {
  const Definition definition = square_definition(3, 5);
  VK_BSURF_s bsurf;
  // The definition is used without a surface object around it, so the test itself has to release
  // it at the end.
  ASSERT_EQ(VK_STATUS_OK, vk_bsurf_init(&bsurf, definition.data));
  auto none = [](VK_PT_POSITION_s*) {};
  const CheckCase cases[] = {
      {"plain, valid", 0, 0, none, 0},
      {"plain, u on the last knot", 0, 0, [](VK_PT_POSITION_s* p) { p->u = 1.0; }, 0},
      {"plain, u past the knots", 0, 0, [](VK_PT_POSITION_s* p) { p->u = 1.0 + 1e-9; }, 10},
      {"plain, NaN v", 0, 0, [](VK_PT_POSITION_s* p) { p->v = kNaN; }, 10},
      {"plain, weight 1e-4", 0, 0, [](VK_PT_POSITION_s* p) { p->weight = 1e-4; }, 0},
      {"plain, weight 0", 0, 0, [](VK_PT_POSITION_s* p) { p->weight = 0.0; }, 10},
      {"plain, weight 1.01", 0, 0, [](VK_PT_POSITION_s* p) { p->weight = 1.01; }, 10},
      {"plain, NaN weight", 0, 0, [](VK_PT_POSITION_s* p) { p->weight = kNaN; }, 10},
      {"plain, NaN target", 0, 0, [](VK_PT_POSITION_s* p) { p->y = kNaN; }, 10},
      {"plain, infinite target", 0, 0, [](VK_PT_POSITION_s* p) { p->z = kInf; }, 10},
      {"plain, class and interior not read", 0, 0,
       [](VK_PT_POSITION_s* p) { p->tolerance_class = 9; p->interior = 7; }, 0},
      {"advanced mode 0, u past the knots", 1, 0, [](VK_PT_POSITION_s* p) { p->u = 1.5; }, 10},
      {"advanced mode 1, u past the knots", 1, 1, [](VK_PT_POSITION_s* p) { p->u = 1.5; }, 0},
      {"advanced, weight not read", 1, 0, [](VK_PT_POSITION_s* p) { p->weight = 0.0; }, 0},
      {"advanced, class 3", 1, 0, [](VK_PT_POSITION_s* p) { p->tolerance_class = 3; }, 0},
      {"advanced, class 4", 1, 1, [](VK_PT_POSITION_s* p) { p->tolerance_class = 4; }, 10},
      {"advanced, class -1", 1, 1, [](VK_PT_POSITION_s* p) { p->tolerance_class = -1; }, 10},
      {"advanced, NaN u in mode 1", 1, 1, [](VK_PT_POSITION_s* p) { p->u = kNaN; }, 10},
      {"advanced, interior not read", 1, 0, [](VK_PT_POSITION_s* p) { p->interior = 5; }, 0},
      {"self-parameterising, u anywhere", 3, 0, [](VK_PT_POSITION_s* p) { p->u = 7.0; }, 0},
      {"self-parameterising, interior 1", 3, 0, [](VK_PT_POSITION_s* p) { p->interior = 1; }, 0},
      {"self-parameterising, interior 2", 3, 0, [](VK_PT_POSITION_s* p) { p->interior = 2; }, 10},
      {"self-parameterising, NaN target", 3, 0, [](VK_PT_POSITION_s* p) { p->x = kNaN; }, 10},
  };
  // The records are built anew for each case, so what one spoil function changed cannot reach the
  // next.
  for (const CheckCase& c : cases) {
    // The spoiled record sits between two valid ones. A check that read only the first or the last
    // record, or stepped by a wrong stride, would miss it.
    VK_PT_POSITION_s records[3] = {point_position(0.2, 0.3, {0, 0, 0}),
                                   point_position(0.5, 0.5, {1, 2, 3}),
                                   point_position(0.8, 0.1, {1, 0, 0})};
    c.spoil(&records[1]);
    EXPECT_EQ(c.status, vk_check_point_records(c.kind, c.mode, bsurf, 3, sizeof(records[0]),
                                               records))
        << c.what;
  }
  // With a count of zero the record pointer is not needed, so null is accepted.
  EXPECT_EQ(VK_STATUS_OK, vk_check_point_records(0, 0, bsurf, 0, 56, nullptr));
  vk_bsurf_release(&bsurf);
}

TEST_F(PointSetTest, DomainIsCheckedForEveryRecordBeforeClassesOnModeZero) {
  // Record 0 has a bad class, record 1 lies outside: both answer 10, but the
  // domain pass must read every record first, so a stride error would show.
  const Definition definition = square_definition(3, 5);
  VK_BSURF_s bsurf;
  ASSERT_EQ(VK_STATUS_OK, vk_bsurf_init(&bsurf, definition.data));
  VK_PT_POSITION_NORMAL_DATA_s records[2] = {point_with_normal(0.2, 0.2, {0, 0, 0}, {0, 0, 1}),
                                             point_with_normal(0.5, 0.5, {0, 0, 0}, {0, 0, 1})};
  records[1].position.u = 2.0;
  // The checker receives the position part of the first larger record together with the size of
  // the whole larger record as stride. Only by stepping that far does it reach the u = 2.0 in
  // record 1; in mode 1 the same records pass because the domain is not checked.
  EXPECT_EQ(10, vk_check_point_records(1, 0, bsurf, 2, sizeof(records[0]), &records[0].position));
  EXPECT_EQ(0, vk_check_point_records(1, 1, bsurf, 2, sizeof(records[0]), &records[0].position));
  vk_bsurf_release(&bsurf);
}

// A capacity of zero leaves that array unallocated, hence the null pointer. The flags name both
// position and normal from the start, whereas coupling depends on the points held, so an empty set
// couples nothing.
TEST_F(PointSetTest, NewSetIsEmptyWithoutFramesAndCouplesNothing) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface, 200, 0);
  EXPECT_EQ(VK_KIND_MULTI_PT_CST, set->kind());
  EXPECT_EQ(VK_CST_POSITION | VK_CST_NORMAL, set->flags);
  EXPECT_EQ(200, set->positions.capacity);
  EXPECT_EQ(0, set->position_normals.capacity);
  EXPECT_EQ(nullptr, set->position_normals.points);
  EXPECT_EQ(0, set->frames_ready);
  EXPECT_FALSE(set->couples_coordinates());
  EXPECT_EQ(0.0, set->point_count());
  EXPECT_EQ(1, surface->csts.size());
}

TEST_F(PointSetTest, AppendGrowsKeepingThePointsInOrder) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface);
  std::vector<VK_PT_POSITION_s> points;
  // x carries the index, so a lost, doubled or moved point shows up as a wrong number in the final
  // loop.
  for (int i = 0; i < 201; ++i) points.push_back(point_position(0.5, 0.5, {1.0 * i, 0, 0}));
  // Set by hand, without a solve, so that the change made by the append is visible.
  surface->state = VK_STATE_SOLVED;
  ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 201, points.data()));
  EXPECT_EQ(201, set->positions.count);
  // The starting capacity of 200 cannot take 201 points, so the array grows to 200 + 201 + 200 =
  // 601.
  EXPECT_EQ(601, set->positions.capacity);
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
  // Growth replaces the array, and the new one must be 16-byte aligned as well.
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(set->positions.points) % 16);

  // One at a time past the new capacity: the first 201 stay where they were.
  for (int i = 201; i < 700; ++i) {
    const VK_PT_POSITION_s p = point_position(0.5, 0.5, {1.0 * i, 0, 0});
    ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 1, &p));
  }
  EXPECT_EQ(700, set->positions.count);
  // The single appends fill the array up to 601; the one with i = 601 triggers the next growth,
  // where doubling to 1202 beats 601 + 1 + 200 = 802. The remaining points fit, so there is no
  // third growth.
  EXPECT_EQ(1202, set->positions.capacity);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(1.0 * i, set->positions.points[i].x);
}

TEST_F(PointSetTest, AppendsAreAllOrNothing) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface);
  const VK_PT_POSITION_s good = point_position(0.5, 0.5, {1, 2, 3});
  ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 1, &good));
  surface->state = VK_STATE_SOLVED;

  // The bad record comes last on purpose: an append that copied while checking would already have
  // stored the two good ones.
  VK_PT_POSITION_s bad_last[3] = {good, good, point_position(1.5, 0.5, {0, 0, 0})};
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_points(true, 3, bad_last));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_points(true, -1, &good));
  // Zero points is a valid request that does nothing: the count and the solved state checked below
  // stay as they were.
  EXPECT_EQ(VK_STATUS_OK, set->add_position_points(true, 0, &good));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_points(true, 1, nullptr));
  EXPECT_EQ(1, set->positions.count);
  // Neither the refusals nor the empty append may cost the caller a solve, so the state must still
  // be the one set above.
  EXPECT_EQ(VK_STATE_SOLVED, surface->state);

  // Every position part first: a bad normal in record 0 does not hide a bad
  // (u, v) in record 1.
  VK_PT_POSITION_NORMAL_DATA_s normals[2] = {point_with_normal(0.5, 0.5, {0, 0, 0}, {0, 0, 2}),
                                             point_with_normal(1.5, 0.5, {0, 0, 0}, {0, 0, 1})};
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_normal_points(2, normals));
  normals[1].position.u = 0.5;
  // With the (u, v) repaired, the length-2 normal in record 0 is what remains, and it has its own
  // status.
  EXPECT_EQ(VK_STATUS_NOT_UNIT, set->add_position_normal_points(2, normals));
  normals[0].normal[2] = 1.0;
  // From here record 0 is valid and each step spoils one field of record 1, so each answer can
  // come from that field alone.
  normals[1].normal_weight = 0.0;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_normal_points(2, normals));
  normals[1].normal_weight = kNaN;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_normal_points(2, normals));
  normals[1].normal_weight = 1.0;
  normals[1].normal[0] = kNaN;
  // A NaN component counts as bad data, not as a normal of the wrong length.
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_normal_points(2, normals));
  normals[1].normal[0] = 0.0;
  normals[1].normal[2] = 1.0000001;
  // A length error of 1e-7 is already refused, so callers have to normalise in double precision.
  EXPECT_EQ(VK_STATUS_NOT_UNIT, set->add_position_normal_points(2, normals));
  EXPECT_EQ(0, set->position_normals.count);
  EXPECT_EQ(VK_STATE_SOLVED, surface->state);
  EXPECT_FALSE(set->couples_coordinates());

  normals[1].normal[2] = 1.0;
  // After all those refusals the same two records go in once they are valid, which shows that the
  // failed calls left nothing behind. New normal points start enabled, and holding them is what
  // turns coupling on.
  ASSERT_EQ(VK_STATUS_OK, set->add_position_normal_points(2, normals));
  EXPECT_EQ(2, set->position_normals.count);
  EXPECT_EQ(1, set->position_normals.points[1].enabled);
  EXPECT_TRUE(set->couples_coordinates());
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
}

TEST_F(PointSetTest, NormalWeightIsCheckedOnPlainSurfacesOnly) {
  // Built directly, because make_surface creates plain surfaces only. The definition must be set
  // before any append, since the domain check reads its knots.
  auto* advanced = new VK_VSURF_c(VK_KIND_VSURF_PLUS, nullptr);
  ASSERT_EQ(VK_STATUS_OK, advanced->init_definition(square_definition(3, 5).data));
  // The plain class on an advanced owner runs the advanced checks.
  auto* set = new VK_PT_MULTI_CST_c(advanced);
  // The set was not made through the surface's create call, so it has to be entered in the
  // surface's list by hand.
  advanced->csts.push_back(set);
  // The last argument is the normal weight. Zero is refused on a plain surface but accepted here.
  const VK_PT_POSITION_NORMAL_DATA_s p = point_with_normal(0.5, 0.5, {0, 0, 0}, {0, 0, 1}, 0.0);
  EXPECT_EQ(VK_STATUS_OK, set->add_position_normal_points(1, &p));
  VK_PT_POSITION_s outside = point_position(1.5, 0.5, {0, 0, 0});
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->add_position_points(true, 1, &outside));
  // The first argument asks for the domain check: the same point outside the knots is refused with
  // true and stored with false.
  EXPECT_EQ(VK_STATUS_OK, set->add_position_points(false, 1, &outside));
}

TEST_F(PointSetTest, FailedGrowthKeepsTheSet) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  // Capacity 1 makes the second append the one that has to grow.
  VK_PT_MULTI_CST_c* set = make_set(surface, 1, 1);
  const VK_PT_POSITION_s p = point_position(0.5, 0.5, {4, 5, 6});
  ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 1, &p));
  const VK_PT_POSITION_s* before = set->positions.points;
  // The argument counts allocations, so 1 makes the very next one fail.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, set->add_position_points(true, 1, &p));
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(1, set->positions.count);
  EXPECT_EQ(1, set->positions.capacity);
  // The same address and contents show that the old array is given up only once the new one
  // exists.
  EXPECT_EQ(before, set->positions.points);
  EXPECT_EQ(5.0, set->positions.points[0].y);
}

TEST_F(PointSetTest, TotalsBeyondIntAreRefusedBeforeAnyAllocation) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface, 4, 4);
  // A count the set cannot really hold, kept only while nothing reads it.
  set->positions.count = std::numeric_limits<std::int32_t>::max() - 1;
  const VK_PT_POSITION_s p[2] = {point_position(0.5, 0.5, {0, 0, 0}),
                                 point_position(0.5, 0.5, {0, 0, 0})};
  // 2147483646 + 2 is one more than a 32-bit int can hold. The refusal must come before the stored
  // points are touched, since the array has room for only 4.
  EXPECT_EQ(VK_STATUS_NO_MEMORY, set->add_position_points(true, 2, p));
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max() - 1, set->positions.count);
  // Put back at once, because anything that walks the points up to count would run far past the
  // array.
  set->positions.count = 0;

  int id = 0;
  // Each capacity fits an int on its own, but their sum is one past the largest int.
  EXPECT_EQ(VK_STATUS_NO_MEMORY,
            surface->create_multi_pt_cst(std::numeric_limits<int>::max(), 1, &id));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, surface->create_multi_pt_cst(-1, 5, &id));
  // One capacity may be zero, as in the test of a new set, but not both.
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, surface->create_multi_pt_cst(0, 0, &id));
  EXPECT_EQ(0, id);
}

// Ids are handed out in sequence, so the id after the surface's own shows whether the failed
// attempt used one up. It must also leave no half-built set in the surface's list.
TEST_F(PointSetTest, FailedCreationDrawsNoId) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  int id = 0;
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, surface->create_multi_pt_cst(200, 200, &id));
  vk_aligned_test_fail_allocation(0);
  EXPECT_TRUE(surface->csts.empty());
  ASSERT_EQ(VK_STATUS_OK, surface->create_multi_pt_cst(200, 200, &id));
  EXPECT_EQ(vk_id_to_int(surface->id()) + 1, id);
}

TEST_F(PointSetTest, IdCounterAtItsEndRefusesCreation) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  // The surface needs an id itself, so the counter may be moved to its end only after the surface
  // exists.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  // Starts non-zero so that the 0 expected below proves the API call clears its output on failure.
  int id = 7;
  EXPECT_EQ(VK_STATUS_ID_EXHAUSTED,
            VK_create_multi_pt_cst(vk_id_to_int(surface->id()), 0, 0, &id));
  EXPECT_EQ(0, id);
}

// ---------------------------------------------------------------------------
// Removal and queries
// ---------------------------------------------------------------------------

TEST_F(PointSetTest, RemovalSearchesNormalsFirstAndKeepsOrder) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface);
  const VK_PT_POSITION_s points[3] = {point_position(0.1, 0.1, {1, 1, 1}),
                                      point_position(0.2, 0.2, {2, 2, 2}),
                                      point_position(0.3, 0.3, {3, 3, 3})};
  // Same target as the second position point, but different parameters: removal goes by xyz, so
  // both match and only the search order decides which one goes.
  const VK_PT_POSITION_NORMAL_DATA_s normal = point_with_normal(0.9, 0.9, {2, 2, 2}, {0, 0, 1});
  ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 3, points));
  ASSERT_EQ(VK_STATUS_OK, set->add_position_normal_points(1, &normal));

  surface->state = VK_STATE_SOLVED;
  // Off by 5e-13, which still counts as a match, while the 2e-12 used further down does not. The
  // matching tolerance lies between the two.
  const double twos[3] = {2.0 + 5e-13, 2.0, 2.0};
  // One call removes one point: the normal point goes, and the position point with the same target
  // stays.
  ASSERT_EQ(VK_STATUS_OK, set->remove_point(twos));
  EXPECT_EQ(0, set->position_normals.count);
  EXPECT_EQ(3, set->positions.count);
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);

  surface->state = VK_STATE_SOLVED;
  const double far[3] = {2.0 + 2e-12, 2.0, 2.0};
  // A removal that finds nothing is an error and must leave the solved state alone.
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, set->remove_point(far));
  EXPECT_EQ(VK_STATE_SOLVED, surface->state);
  // With the normal point gone, the same coordinates now reach the position point; the remaining
  // two close the gap.
  ASSERT_EQ(VK_STATUS_OK, set->remove_point(twos));
  ASSERT_EQ(2, set->positions.count);
  EXPECT_EQ(1.0, set->positions.points[0].x);
  EXPECT_EQ(3.0, set->positions.points[1].x);
}

// Emptying an empty set succeeds without forcing a new solve. Emptying a filled one forces it, but
// keeps the array, so the capacity stays 200 for later appends.
TEST_F(PointSetTest, RemoveAllRaisesTheStateOnlyWhenPointsWereHeld) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface);
  surface->state = VK_STATE_SOLVED;
  EXPECT_EQ(VK_STATUS_OK, set->remove_all_points());
  EXPECT_EQ(VK_STATE_SOLVED, surface->state);
  const VK_PT_POSITION_NORMAL_DATA_s normal = point_with_normal(0.9, 0.9, {2, 2, 2}, {0, 0, 1});
  ASSERT_EQ(VK_STATUS_OK, set->add_position_normal_points(1, &normal));
  surface->state = VK_STATE_SOLVED;
  EXPECT_EQ(VK_STATUS_OK, set->remove_all_points());
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
  EXPECT_EQ(0, set->position_normals.count);
  EXPECT_EQ(200, set->position_normals.capacity);
}

TEST_F(PointSetTest, QueriesListPositionsFirstAndSamplesNormalsFirst) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  VK_PT_MULTI_CST_c* set = make_set(surface);
  const VK_PT_POSITION_s points[2] = {point_position(0.1, 0.2, {1, 0, 0}, 0.5),
                                      point_position(0.3, 0.4, {2, 0, 0}, 0.25)};
  const VK_PT_POSITION_NORMAL_DATA_s normal =
      point_with_normal(0.5, 0.6, {3, 0, 0}, {0, 0, 1}, 1e-4, 1.0);
  // The normal point is added before the others, so the order listed below cannot simply be the
  // order of the calls.
  ASSERT_EQ(VK_STATUS_OK, set->add_position_normal_points(1, &normal));
  ASSERT_EQ(VK_STATUS_OK, set->add_position_points(true, 2, points));

  // The caller supplies the room: one entry for each position point and each normal point, here 2
  // + 1.
  VK_PT_UV_POSITION_s out[3];
  set->get_points_uv_xyz(out);
  EXPECT_EQ(1.0, out[0].x);
  EXPECT_EQ(0.4, out[1].v);
  EXPECT_EQ(3.0, out[2].x);
  EXPECT_EQ(0.5, out[2].u);

  VK_VEC2_s uv[3];
  VK_VEC3_s xyz[3];
  // The order is reversed here: the normal point takes slot 0 and the position points follow. Code
  // that pairs these samples with the list above by index would mix up the points.
  set->get_samples(uv, xyz);
  EXPECT_EQ(3.0, xyz[0].x);
  EXPECT_EQ(0.1, uv[1].u);
  EXPECT_EQ(2.0, xyz[2].x);

  double largest = 0.0;
  // The sum takes the cubes of the position weights: 1, 0.5 cubed = 0.125, and 0.25 cubed. The
  // normal weight of 1e-4 does not enter. All terms are sums of powers of two, so exact comparison
  // is sound.
  EXPECT_EQ(1.0 + 0.125 + 0.25 * 0.25 * 0.25, set->get_weight_sum(&largest));
  EXPECT_EQ(1.0, largest);
  EXPECT_EQ(3.0, set->point_count());

  VK_BOX3_s box;
  EXPECT_EQ(VK_STATUS_OK, set->extend_xyz_box(&box));
  // A minimum of 1 rather than 0 shows that a new box starts empty and not at the origin.
  EXPECT_EQ(1.0, box.min.x);
  EXPECT_EQ(3.0, box.max.x);

  // Both arrays are rescaled: u of the normal point goes from 0.5 to 1.0, and v of the second
  // position point from 0.4 to 0.2.
  set->scale_parameters(2.0, 0.5);
  EXPECT_EQ(1.0, set->position_normals.points[0].data.position.u);
  EXPECT_EQ(0.2, set->positions.points[1].v);
}

// ---------------------------------------------------------------------------
// Assembly against point constraints
// ---------------------------------------------------------------------------

TEST(PointSetNormalWeight, PlainSurfacesMapTheNormalWeight) {
  // These samples fit a map that multiplies weights up to 0.005 by ten and holds larger ones
  // between 0.05 and 0.85. The pieces meet at 0.005, which gives 0.05 from either side, so the
  // weight does not jump there.
  EXPECT_DOUBLE_EQ(0.5, vk_map_normal_weight(0.5));
  EXPECT_DOUBLE_EQ(0.02, vk_map_normal_weight(0.002));
  EXPECT_DOUBLE_EQ(0.05, vk_map_normal_weight(0.01));
  EXPECT_DOUBLE_EQ(0.85, vk_map_normal_weight(0.9));
  EXPECT_DOUBLE_EQ(0.05, vk_map_normal_weight(0.005));
  EXPECT_DOUBLE_EQ(0.85, vk_map_normal_weight(0.85));
}

using pelkor_test::ConstraintSource;

// The coupled solver's arrays after pass 0, the copy of the x bands and
// pass 1 (no energy, no compression), for exact comparison.
struct CoupledArrays {
  std::vector<double> values;
  std::vector<int> columns;
  std::vector<double> rhs;
};

// Runs one constraint alone through the coupled solver. The order matters: pass 0 must be finished
// before its x bands are copied, and pass 1 adds the coupling on top of that copy. The arrays are
// copied out because the solver dies with this call.
CoupledArrays coupled_arrays(VK_VSURF_c* surface, VK_CST_c* cst) {
  ConstraintSource source(surface, {cst});
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  CoupledArrays out;
  EXPECT_EQ(VK_STATUS_OK, solver.allocate_band());
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_constraints(false));
  solver.copy_x_band();
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_constraints(true));
  const std::int64_t slots = solver.slot_count();
  out.values.assign(solver.values.get(), solver.values.get() + slots);
  out.columns.assign(solver.columns.get(), solver.columns.get() + slots);
  // The coupled system has a single right-hand side of N entries, whereas the uncoupled solver
  // below keeps three of N each.
  out.rhs.assign(solver.rhs.get(), solver.rhs.get() + solver.N);
  return out;
}

// The uncoupled solver's band and three right-hand sides after pass 0.
std::pair<std::vector<double>, std::vector<double>> uncoupled_arrays(VK_VSURF_c* surface,
                                                                      VK_CST_c* cst) {
  ConstraintSource source(surface, {cst});
  VK_SOLVER_SPARSE_c solver(&source);
  EXPECT_EQ(VK_STATUS_OK, solver.allocate_band());
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_constraints(false));
  return {std::vector<double>(solver.values.get(), solver.values.get() + solver.slot_count()),
          std::vector<double>(solver.rhs.get(), solver.rhs.get() + 3 * solver.N)};
}

TEST_F(PointSetTest, NormalPointAssemblesLikeAPositionAndNormalConstraint) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 7));
  // Set by hand because no solve runs here. A value other than 1 shows whether both kinds of
  // constraint apply the scale in the same way.
  surface->weight_scale = 1.7;
  const VK_VEC3_s target = {0.3, -1.2, 2.5};
  // Exactly unit on paper: 0.2304 + 0.36 + 0.4096 = 1.
  const VK_VEC3_s n = {0.48, 0.6, 0.64};
  const double pairs[][2] = {{0.5, 0.5}, {0.002, 0.02}, {0.01, 0.05}, {0.9, 0.85}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    // Lives on the stack and is handed to the solver through a ConstraintSource, so each weight
    // starts from a fresh set with a single point.
    VK_PT_MULTI_CST_c set(surface);
    const VK_PT_POSITION_NORMAL_DATA_s p = point_with_normal(0.3, 0.6, target, n, pair[0], 0.7);
    ASSERT_EQ(VK_STATUS_OK, set.add_position_normal_points(1, &p));
    EXPECT_DOUBLE_EQ(pair[1], vk_map_normal_weight(pair[0]));

    VK_CST_TERM_s position_term = {0.7, {0, 0}, 1, {target.x, target.y, target.z}};
    // The set maps its normal weight itself; the point constraint takes the weight as given, so
    // the mapped value has to be passed in for the two to agree.
    VK_CST_TERM_s normal_term = {vk_map_normal_weight(pair[0]), {0, 0}, 1, {n.x, n.y, n.z}};
    VK_PT_CST_DATA_s record = {};
    record.u = 0.3;
    record.v = 0.6;
    record.flags = VK_CST_POSITION | VK_CST_NORMAL;
    record.position = &position_term;
    record.normal = &normal_term;
    VK_PT_CST_c point(surface, &record);

    const CoupledArrays a = coupled_arrays(surface, &set);
    const CoupledArrays b = coupled_arrays(surface, &point);
    // Compared bit for bit, not within a tolerance. A change to the order of operations in either
    // assembly can break this even when the result is mathematically the same.
    EXPECT_EQ(b.values, a.values);
    EXPECT_EQ(b.columns, a.columns);
    EXPECT_EQ(b.rhs, a.rhs);
    // Pass 0 is also compared on its own, in the solver that has no coupling.
    EXPECT_EQ(uncoupled_arrays(surface, &point), uncoupled_arrays(surface, &set));
  }
}

// Without normals there is no coupling to assemble, so the uncoupled arrays are enough for the
// comparison.
TEST_F(PointSetTest, PositionPointsAssembleLikePositionConstraints) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 7));
  surface->weight_scale = 2.0;
  VK_PT_MULTI_CST_c set(surface);
  const VK_PT_POSITION_s p = point_position(0.71, 0.23, {1.5, 2.5, -3.5}, 0.4);
  ASSERT_EQ(VK_STATUS_OK, set.add_position_points(true, 1, &p));
  VK_CST_TERM_s term = {0.4, {0, 0}, 1, {1.5, 2.5, -3.5}};
  VK_PT_CST_DATA_s record = {};
  record.u = 0.71;
  record.v = 0.23;
  record.flags = VK_CST_POSITION;
  record.position = &term;
  VK_PT_CST_c point(surface, &record);
  EXPECT_EQ(uncoupled_arrays(surface, &point), uncoupled_arrays(surface, &set));
  EXPECT_FALSE(set.couples_coordinates());
}

TEST_F(PointSetTest, FramesReplaceTheCouplingByTwoTangentTargets) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 7));
  surface->weight_scale = 1.0;
  VK_PT_MULTI_CST_c set(surface);
  const VK_VEC3_s target = {0.3, 0.6, 0.0};
  const VK_PT_POSITION_NORMAL_DATA_s p =
      point_with_normal(0.3, 0.6, target, tilted_normal(10.0), 0.9, 0.8);
  ASSERT_EQ(VK_STATUS_OK, set.add_position_normal_points(1, &p));
  // Frames are normally filled by the pre-pass. They are written by hand here, with values that
  // need not fit the normal, because assembly only takes them as targets for the derivatives along
  // u and v.
  set.position_normals.points[0].frame_u = {1.0, 0.2, -0.3};
  set.position_normals.points[0].frame_v = {0.1, 0.9, 0.4};
  set.frames_ready = 1;
  EXPECT_FALSE(set.couples_coordinates());

  // Pass 1 adds nothing with frames.
  const CoupledArrays with_frames = coupled_arrays(surface, &set);

  // Reference: a position constraint and two first-derivative constraints
  // along u and v with the mapped normal weight.
  VK_CST_TERM_s position_term = {0.8, {0, 0}, 1, {target.x, target.y, target.z}};
  // 0.85 is the mapped form of the normal weight 0.9, and {1, 0} asks for the first derivative
  // along u; the next term does the same along v.
  VK_CST_TERM_s along_u = {0.85, {1, 0}, 1, {1.0, 0.2, -0.3}};
  VK_CST_TERM_s along_v = {0.85, {0, 1}, 1, {0.1, 0.9, 0.4}};
  VK_PT_CST_DATA_s a = {};
  a.u = 0.3;
  a.v = 0.6;
  a.flags = VK_CST_POSITION | VK_CST_D1;
  a.position = &position_term;
  a.d1 = &along_u;
  // A record holds one derivative term, so the second tangent needs a constraint of its own. Its
  // position flag is dropped, or the position would count twice.
  VK_PT_CST_DATA_s b = a;
  b.flags = VK_CST_D1;
  b.d1 = &along_v;
  VK_PT_CST_c first(surface, &a);
  VK_PT_CST_c second(surface, &b);
  ConstraintSource source(surface, {&first, &second});
  VK_SOLVER_SPARSE_MIX_c reference(&source);
  ASSERT_EQ(VK_STATUS_OK, reference.allocate_band());
  ASSERT_EQ(VK_STATUS_OK, reference.assemble_constraints(false));
  // The reference stops after the copy, without pass 1. The other arrays did go through pass 1, so
  // agreement proves that it adds nothing once frames are ready.
  reference.copy_x_band();
  double largest = 0.0;
  // The tolerance is tied to the largest matrix entry, since rounding grows with the size of the
  // numbers summed.
  for (double x : with_frames.values) largest = std::max(largest, std::fabs(x));
  for (std::int64_t s = 0; s < reference.slot_count(); ++s) {
    ASSERT_NEAR(reference.values[s], with_frames.values[s], 1e-13 * largest) << s;
    ASSERT_EQ(reference.columns[s], with_frames.columns[s]) << s;
  }
  for (int k = 0; k < reference.N; ++k)
    ASSERT_NEAR(reference.rhs[k], with_frames.rhs[k], 1e-13 * largest) << k;

  // A switched-off point keeps its position and drops its tangents.
  set.position_normals.points[0].enabled = 0;
  VK_PT_CST_DATA_s c = a;
  c.flags = VK_CST_POSITION;
  VK_PT_CST_c position_only(surface, &c);
  const auto off = uncoupled_arrays(surface, &set);
  const auto expected = uncoupled_arrays(surface, &position_only);
  for (std::size_t s = 0; s < off.first.size(); ++s)
    ASSERT_NEAR(expected.first[s], off.first[s], 1e-13 * largest) << s;
}

// ---------------------------------------------------------------------------
// Tangent rotation and frames
// ---------------------------------------------------------------------------

void expect_vec_near(const VK_VEC3_s& expected, const VK_VEC3_s& actual, double tol) {
  EXPECT_NEAR(expected.x, actual.x, tol);
  EXPECT_NEAR(expected.y, actual.y, tol);
  EXPECT_NEAR(expected.z, actual.z, tol);
}

// The first normal is z turned by 30 degrees about the x axis. S_u lies on that axis and stays
// put, while S_v turns to (0, 0.866, 0.5), which is perpendicular to the normal. Flipping the
// normal must give the same tangents, so the shorter turn is taken.
TEST(PointSetFrames, RotationTurnsTheTangentsOntoTheNormal) {
  const VK_VEC3_s S_u = {1, 0, 0};
  const VK_VEC3_s S_v = {0, 1, 0};
  const double r3 = std::sqrt(3.0) / 2.0;
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    VK_VEC3_s t1;
    VK_VEC3_s t2;
    ASSERT_EQ(VK_STATUS_OK,
              vk_rotate_tangents_to_normal(S_u, S_v, {0, -0.5 * sign, r3 * sign}, &t1, &t2));
    expect_vec_near({1, 0, 0}, t1, 1e-12);
    expect_vec_near({0, r3, 0.5}, t2, 1e-12);

    // The normal is already met here, so there is no turning axis to normalise; the tangents must
    // come back exactly, without a NaN from a zero-length axis.
    ASSERT_EQ(VK_STATUS_OK, vk_rotate_tangents_to_normal(S_u, S_v, {0, 0, sign}, &t1, &t2));
    EXPECT_EQ(1.0, t1.x);
    EXPECT_EQ(0.0, t1.z);
    EXPECT_EQ(1.0, t2.y);
    EXPECT_EQ(0.0, t2.z);
  }
  VK_VEC3_s t1 = {7, 7, 7};
  VK_VEC3_s t2 = {7, 7, 7};
  // A turn of 70 degrees is refused while the 30 degrees above is accepted, so the limit lies in
  // between.
  EXPECT_EQ(VK_STATUS_DEGENERATE,
            vk_rotate_tangents_to_normal(S_u, S_v, tilted_normal(70.0), &t1, &t2));
  // Parallel tangents span no plane and so have no normal to start from.
  EXPECT_EQ(VK_STATUS_DEGENERATE,
            vk_rotate_tangents_to_normal(S_u, {2, 0, 0}, {0, 0, 1}, &t1, &t2));
  // Still the starting value: a refused rotation does not write its outputs.
  EXPECT_EQ(7.0, t1.x);
  EXPECT_EQ(VK_STATUS_DEGENERATE,
            vk_rotate_tangents_to_normal(S_u, S_v, {kNaN, 0, 1}, &t1, &t2));
}

TEST(PointSetFrames, RotatedTangentsSpanTheTargetPlaneAndKeepTheirLengths) {
  const VK_VEC3_s S_u = {2.0, 0.3, -0.1};
  const VK_VEC3_s S_v = {0.2, 1.5, 0.4};
  VK_VEC3_s n = {0.3, -0.2, 1.0};
  vk_normalize_3d(&n);
  VK_VEC3_s t1;
  VK_VEC3_s t2;
  ASSERT_EQ(VK_STATUS_OK, vk_rotate_tangents_to_normal(S_u, S_v, n, &t1, &t2));
  // Together these checks describe a rigid turn: both tangents end up perpendicular to n, and
  // their lengths and the angle between them are unchanged. The target normal is not flipped here,
  // so their cross product must also point to the side of n.
  EXPECT_NEAR(0.0, vk_dot3(t1, n), 1e-12);
  EXPECT_NEAR(0.0, vk_dot3(t2, n), 1e-12);
  EXPECT_NEAR(vk_length3(S_u), vk_length3(t1), 1e-12);
  EXPECT_NEAR(vk_length3(S_v), vk_length3(t2), 1e-12);
  EXPECT_NEAR(vk_dot3(S_u, S_v), vk_dot3(t1, t2), 1e-12);
  VK_VEC3_s m;
  vk_cross3(t1, t2, &m);
  EXPECT_GT(vk_dot3(m, n), 0.0);
}

// ---------------------------------------------------------------------------
// Enforcement pre-pass
// ---------------------------------------------------------------------------

class PointSetPrepass : public PointSetTest {
 protected:
  // Eight position points around a centre point with normal, all on z = 0;
  // the normal is tilted by the given angle.
  VK_PT_MULTI_CST_c* planar_set(VK_VSURF_c* surface, double degrees) {
    // The targets are (u, v, 0), so a surface through the points alone would be flat with its
    // normal along z. Only the centre's normal pulls against that, which makes the angle given the
    // measure of the conflict.
    VK_PT_MULTI_CST_c* set = make_set(surface);
    std::vector<VK_PT_POSITION_s> points;
    for (double u : {0.1, 0.5, 0.9})
      for (double v : {0.1, 0.5, 0.9})
        if (u != 0.5 || v != 0.5) points.push_back(point_position(u, v, {u, v, 0.0}));
    EXPECT_EQ(VK_STATUS_OK, set->add_position_points(true, 8, points.data()));
    const VK_PT_POSITION_NORMAL_DATA_s centre =
        point_with_normal(0.5, 0.5, {0.5, 0.5, 0.0}, tilted_normal(degrees));
    EXPECT_EQ(VK_STATUS_OK, set->add_position_normal_points(1, &centre));
    return set;
  }

  // The solved surface's normal at (0.5, 0.5).
  static VK_VEC3_s normal_at_centre(const VK_VSURF_c* surface) {
    // Derivative orders of 1 and 1 fill three entries: the point, then the derivatives along u and
    // v. Their cross product is not normalised; angle_degrees divides by the length.
    VK_VEC3_s d[3];
    EXPECT_EQ(VK_STATUS_OK, vk_bsurf_evaluate(surface->bsurf, {0.5, 0.5}, 1, 1, d));
    VK_VEC3_s n;
    vk_cross3(d[1], d[2], &n);
    return n;
  }
};

// The limit counts the whole net: 18 x 18 = 324 stays below 350, and 19 x 19 = 361 is above it.
TEST_F(PointSetPrepass, FlagsAskForFramesFromThreeHundredFiftyControlPoints) {
  const struct {
    int n;
    int points;
  } cases[] = {{18, 0}, {19, 1}, {5, 0}};
  for (const auto& c : cases) {
    VK_VSURF_c* surface = make_surface(square_definition(3, c.n));
    VK_PT_MULTI_CST_c* set = planar_set(surface, 10.0);
    // Start at -1, so a flag that was never written cannot pass for a 0.
    int curves = -1;
    int points = -1;
    surface->get_enforce_flags(&curves, &points);
    EXPECT_EQ(0, curves) << c.n;
    EXPECT_EQ(c.points, points) << c.n;
    // Position points alone never ask for the pre-pass.
    set->position_normals.count = 0;
    surface->get_enforce_flags(&curves, &points);
    EXPECT_EQ(0, points) << c.n;
  }
}

TEST_F(PointSetPrepass, BuildsFramesAndRestoresTheDefinition) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 19));
  VK_PT_MULTI_CST_c* set = planar_set(surface, 10.0);
  surface->weight_scale = 2.0;
  // The pre-pass works on a coarse definition for a while. Comparing the address afterwards proves
  // that the surface got its own net back and not a copy.
  const double* net = surface->bsurf.control_net;
  // The arguments follow the order of get_enforce_flags: curves first, then points.
  ASSERT_EQ(VK_STATUS_OK, surface->enforce_prepass(0, 1));
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
  EXPECT_EQ(1, surface->auto_enforce);
  EXPECT_EQ(1, set->frames_ready);
  EXPECT_FALSE(set->couples_coordinates());
  EXPECT_EQ(net, surface->bsurf.control_net);
  EXPECT_EQ(19, surface->bsurf.u_knots.count);
  EXPECT_EQ(3, surface->bsurf.v_knots.degree);
  // The coarse surface runs through the plane: S_u and S_v rotated by the
  // tilt keep (almost) no y part in S_u and lean along x.
  const VK_PT_POSITION_NORMAL_s& point = set->position_normals.points[0];
  // The frames must lie in the plane of the wanted normal. Dividing out their length is avoided by
  // scaling the tolerance with it.
  EXPECT_NEAR(0.0, vk_dot3(point.frame_u, tilted_normal(10.0)), 1e-9 * vk_length3(point.frame_u));
  EXPECT_NEAR(0.0, vk_dot3(point.frame_v, tilted_normal(10.0)), 1e-9 * vk_length3(point.frame_v));

  // Dropping the frames brings the coupling back, because the normal point itself is still held.
  surface->clear_enforcement();
  EXPECT_EQ(0, surface->auto_enforce);
  EXPECT_EQ(0, set->frames_ready);
  EXPECT_TRUE(set->couples_coordinates());
}

TEST_F(PointSetPrepass, PlainSurfaceFallsBackToCouplingWhenFramesFail) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 19));
  VK_PT_MULTI_CST_c* set = planar_set(surface, 10.0);
  // A normal 70 degrees off the coarse surface cannot be rotated onto.
  const VK_VEC3_s far = tilted_normal(70.0);
  // Written straight into the stored point. y needs no change, since tilted normals have y = 0 at
  // every angle.
  set->position_normals.points[0].data.normal[0] = far.x;
  set->position_normals.points[0].data.normal[2] = far.z;
  // A light normal weight leaves the coarse surface near the plane.
  set->position_normals.points[0].data.normal_weight = 1e-4;
  surface->weight_scale = 2.0;
  // Failing to build the frames is not an error on a plain surface: the call succeeds, and the
  // zero flags below send the main solve back to coupling.
  EXPECT_EQ(VK_STATUS_OK, surface->enforce_prepass(0, 1));
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
  EXPECT_EQ(0, surface->auto_enforce);
  EXPECT_EQ(0, set->frames_ready);
  EXPECT_TRUE(set->couples_coordinates());
  EXPECT_EQ(19, surface->bsurf.u_knots.count);
}

TEST_F(PointSetPrepass, EveryPathEndsUnsolvedWithTheOwnDefinition) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 19));
  planar_set(surface, 10.0);
  surface->weight_scale = 2.0;
  int failures = 0;
  // Each round makes a later allocation fail, so the pre-pass is interrupted at one step after
  // another. Once the countdown exceeds the number of allocations made, the call runs through
  // undisturbed.
  for (int countdown = 1; countdown <= 40; ++countdown) {
    SCOPED_TRACE(countdown);
    // Reset in each round, or the unsolved state left by the round before would satisfy the check
    // below.
    surface->state = VK_STATE_SOLVED;
    vk_aligned_test_fail_allocation(countdown);
    const int status = surface->enforce_prepass(0, 1);
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_OK) ++failures;
    EXPECT_EQ(VK_STATE_NEEDS_SOLVE, surface->state);
    EXPECT_EQ(19, surface->bsurf.u_knots.count);
    EXPECT_EQ(19, surface->bsurf.v_knots.count);
    EXPECT_NE(nullptr, surface->bsurf.control_net);
    // Rounds that get through may leave frames behind; clearing them lets the next round start
    // from the same point.
    surface->clear_enforcement();
  }
  // The early countdowns hit the coarse definition and the solver.
  EXPECT_GT(failures, 0);
}

TEST_F(PointSetPrepass, LargeNetSolvesWithFramesAndUncoupledMainSolve) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 19));
  VK_PT_MULTI_CST_c* set = planar_set(surface, 10.0);
  ASSERT_EQ(VK_STATUS_OK, surface->generate_solution());
  EXPECT_EQ(VK_STATE_SOLVED, surface->state);
  EXPECT_EQ(nullptr, dynamic_cast<VK_SOLVER_SPARSE_MIX_c*>(surface->solver.get()));
  // Needed beside the cast above, which would also give null if there were no solver at all.
  EXPECT_NE(nullptr, surface->solver.get());
  // The frames serve this one solve and are gone afterwards, so a later solve cannot use outdated
  // ones.
  EXPECT_EQ(0, set->frames_ready);
  EXPECT_EQ(0, surface->auto_enforce);
  // A flat surface would be exactly 10 degrees off, so anything below that shows that the normal
  // had an effect.
  EXPECT_LT(angle_degrees(normal_at_centre(surface), tilted_normal(10.0)), 10.0);
  EXPECT_EQ(1.0, surface->bsurf.u_knots.knots[surface->bsurf.u_knots.knot_total - 1]);
}

TEST_F(PointSetPrepass, SmallNetSolvesWithTheCoupledSolver) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  planar_set(surface, 10.0);
  ASSERT_EQ(VK_STATUS_OK, surface->generate_solution());
  // 5 x 5 = 25 control points do not ask for the pre-pass, so the normal has to act through the
  // coupled solver.
  EXPECT_NE(nullptr, dynamic_cast<VK_SOLVER_SPARSE_MIX_c*>(surface->solver.get()));
  EXPECT_LT(angle_degrees(normal_at_centre(surface), tilted_normal(10.0)), 10.0);
}

// ---------------------------------------------------------------------------
// Lookups: kind 5 is not enough
// ---------------------------------------------------------------------------

// An object that borrows the point-set kind to draw an id, as the end
// conditions of curve constraints do; it is no point set.
class BorrowedKindObject : public VK_PT_BASE_CST_c {
 public:
  // Hands the point-set kind to the base class, with derivative flags instead of position and
  // normal. Code that casts on the kind alone would treat this object as a set and read members it
  // does not have.
  explicit BorrowedKindObject(VK_VSURF_c* surface)
      : VK_PT_BASE_CST_c(VK_KIND_MULTI_PT_CST, surface, VK_CST_D1 | VK_CST_D1_DIRECTION) {}
  void invalidate() override {}
  int assemble(bool, int, double*, double*, int*, int*) override { return VK_STATUS_OK; }
  void set_stage_weights(double, double) override {}
  double get_weight_sum(double*) const override { return 0.0; }
  void scale_parameters(double, double) override {}
  int extend_uv_box(VK_UV_BOX_s*) override { return VK_STATUS_OK; }
  int extend_xyz_box(VK_BOX3_s*) override { return VK_STATUS_OK; }
  int record_deviations(int, VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
  int measure_deviations(VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
};

TEST_F(PointSetTest, ObjectBorrowingTheKindIsNoPointSetAnywhere) {
  VK_VSURF_c* surface = make_surface(square_definition(3, 5));
  const int surface_id = vk_id_to_int(surface->id());
  // Held by the test, not by the surface's list, and destroyed when the test body ends, before
  // TearDown stops the kernel.
  auto borrowed = std::make_unique<BorrowedKindObject>(surface);
  const int id = vk_id_to_int(borrowed->id());
  EXPECT_EQ(surface_id + 1, id);
  EXPECT_EQ(VK_KIND_MULTI_PT_CST, borrowed->kind());

  VK_PT_MULTI_CST_c* set = nullptr;
  EXPECT_EQ(VK_STATUS_WRONG_KIND, vk_find_multi_pt_cst(vk_id_from_int(id), &set));
  EXPECT_EQ(nullptr, set);
  // A non-null start value that is never dereferenced; the null expected below proves that the
  // lookup clears its output when it refuses.
  VK_CST_c* cst = reinterpret_cast<VK_CST_c*>(surface);
  EXPECT_EQ(VK_STATUS_WRONG_KIND, vk_find_surface_cst(vk_id_from_int(id), &cst));
  EXPECT_EQ(nullptr, cst);
  EXPECT_EQ(nullptr, vk_find_object_by_selector(vk_id_from_int(id), VK_FIND_MULTI_PT_CST));

  const VK_PT_POSITION_s p = point_position(0.5, 0.5, {0, 0, 0});
  const VK_PT_POSITION_NORMAL_DATA_s pn = point_with_normal(0.5, 0.5, {0, 0, 0}, {0, 0, 1});
  const double xyz[3] = {0, 0, 0};
  int positions = -1;
  int normals = -1;
  VK_PT_UV_POSITION_s out = {};
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_pt_position_set_cst(id, 1, &p));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_pt_position_normal_set_cst(id, 1, &pn));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_remove_pt_from_multi_pt_cst(id, xyz));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_remove_all_from_multi_pt_cst(id));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_num_of_pts_from_multi_pt_cst(id, &positions, &normals));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_uvs_from_multi_pt_cst(id, &out));
  // A refused query leaves the caller's counts as they were.
  EXPECT_EQ(-1, positions);
  // Removal gives a different status from the calls above, unknown id instead of wrong kind, and
  // the check after it shows that the object is still registered.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(id));
  EXPECT_EQ(borrowed.get(), vk_kernel->find(vk_id_from_int(id)));

  // A real point set passes every one of them.
  VK_PT_MULTI_CST_c* real = make_set(surface);
  EXPECT_EQ(real, vk_find_object_by_selector(real->id(), VK_FIND_MULTI_PT_CST));
  EXPECT_EQ(VK_STATUS_OK, vk_find_surface_cst(real->id(), &cst));
  EXPECT_EQ(real, cst);
}

}  // namespace
