// Registration when the id map cannot allocate its entry: every creating
// export answers VK_STATUS_NO_MEMORY, draws no id and leaves nothing behind
// (the sanitizer build checks the leaks), and the next creation gets the id
// the failed one would have had.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Written to out-ids before a call, to see what a failure writes.
constexpr int kUntouchedId = 99;

// The bicubic surface over [0, 1]^2 and the cubic curve over [0, 3].
const Definition kBicubic{{3, {0, 1}, {4, 4}}, {3, {0, 1}, {4, 4}}};
const std::vector<double> kCurveKnots{0, 1.5, 3};
const std::vector<std::int32_t> kCurveMultiplicities{4, 1, 4};

VK_BCURVE_DATA_s curve_record() {
  VK_BCURVE_DATA_s r{};
  r.degree = 3;
  r.count = 5;
  r.distinct_count = static_cast<std::int32_t>(kCurveKnots.size());
  r.knots = kCurveKnots.data();
  r.multiplicities = kCurveMultiplicities.data();
  r.dimension = 2;
  return r;
}

int make_surface() {
  const VK_BSURF_DATA_s record = kBicubic.record();
  int id = 0;
  EXPECT_EQ(VK_create_vsurf(&record, nullptr, &id), VK_STATUS_OK);
  return id;
}

int make_advanced_surface() {
  const VK_VSURF_SETTINGS_s settings = set1();
  int id = 0;
  EXPECT_EQ(VK_create_vsurf_advanced(&settings, &id), VK_STATUS_OK);
  return id;
}

int make_vcurve() {
  const VK_BCURVE_DATA_s record = curve_record();
  int id = 0;
  EXPECT_EQ(VK_create_vcurve(&record, nullptr, &id), VK_STATUS_OK);
  return id;
}

int add_position(int owner, int* id) {
  PointConstraint point{0.5, 0.5};
  point.term(VK_CST_POSITION, {0.0, 0.0, 1.0});
  const VK_PT_CST_DATA_s record = point.record();
  return VK_add_pt_cst(owner, &record, id);
}

int add_curve(int surface, int* id) {
  CurveRecord curve;
  curve.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 1.0);
  return VK_add_curve_cst(surface, curve.data(), id);
}

// One creating export: the owner it needs (0 when none), then the creation.
struct Creator {
  const char* name;
  std::function<int()> make_owner;
  std::function<int(int owner, int* id)> create;
};

std::vector<Creator> creators() {
  const auto no_owner = [] { return 0; };
  return {
      {"surface", no_owner,
       [](int, int* id) {
         const VK_BSURF_DATA_s record = kBicubic.record();
         return VK_create_vsurf(&record, nullptr, id);
       }},
      {"advanced surface", no_owner,
       [](int, int* id) {
         const VK_VSURF_SETTINGS_s settings = set1();
         return VK_create_vsurf_advanced(&settings, id);
       }},
      {"advanced surface, second form", no_owner,
       [](int, int* id) {
         const VK_VSURF_SETTINGS2_s settings = set2();
         return VK_create_vsurf_advanced2(&settings, id);
       }},
      {"variational curve", no_owner,
       [](int, int* id) {
         const VK_BCURVE_DATA_s record = curve_record();
         return VK_create_vcurve(&record, nullptr, id);
       }},
      {"point constraint of a surface", make_surface, add_position},
      {"point constraint of an advanced surface", make_advanced_surface, add_position},
      {"point constraint of a variational curve", make_vcurve,
       [](int owner, int* id) {
         PointConstraint point{1.0, 0.0};
         point.term(VK_CST_POSITION, {1.0, 2.0, 0.0});
         const VK_PT_CST_DATA_s record = point.record();
         return VK_add_pt_cst(owner, &record, id);
       }},
      {"curve constraint of a surface", make_surface, add_curve},
      {"curve constraint of an advanced surface", make_advanced_surface, add_curve},
      {"point set", make_surface,
       [](int owner, int* id) { return VK_create_multi_pt_cst(owner, 10, 10, id); }},
      {"area pressure", make_surface,
       [](int owner, int* id) {
         VK_AREA_PRESSURE_DATA_s pressure{};
         pressure.magnitude = 1.0;
         pressure.direction[2] = 1.0;
         pressure.u_min = pressure.v_min = 0.25;
         pressure.u_max = pressure.v_max = 0.75;
         return VK_add_area_pressure(owner, &pressure, id);
       }},
  };
}

class IdRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    vk_kernel_stop();
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  }
  void TearDown() override {
    vk_kernel_test_fail_id_map_allocation(0);
    vk_kernel_stop();
  }
};

TEST_F(IdRegistration, FailedEntryAllocationAnswersNoMemoryAndDrawsNoId) {
  for (const Creator& c : creators()) {
    SCOPED_TRACE(c.name);
    vk_kernel_stop();
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const int owner = c.make_owner();
    // Ids start at 1 and the owner, when there is one, drew the last.
    const int expected_id = owner + 1;
    const std::size_t objects = vk_kernel->object_count();

    int id = kUntouchedId;
    vk_kernel_test_fail_id_map_allocation(1);
    EXPECT_EQ(c.create(owner, &id), VK_STATUS_NO_MEMORY);
    vk_kernel_test_fail_id_map_allocation(0);
    EXPECT_TRUE(id == 0 || id == kUntouchedId) << id;  // no id handed out
    EXPECT_EQ(vk_kernel->object_count(), objects);
    EXPECT_EQ(vk_kernel->find(vk_id_from_int(expected_id)), nullptr);

    id = kUntouchedId;
    ASSERT_EQ(c.create(owner, &id), VK_STATUS_OK);
    EXPECT_EQ(id, expected_id);
    EXPECT_EQ(vk_kernel->object_count(), objects + 1);
  }
}

// The kernel's own guard for a construction that reserved no entry: the
// object stays unregistered rather than throwing out of its constructor.
TEST_F(IdRegistration, ConstructionWithoutEntryStaysUnregistered) {
  struct Registered : VK_ID_BASE_c {
    Registered() : VK_ID_BASE_c(VK_KIND_VSURF, 1) {}
  };
  vk_kernel_test_fail_id_map_allocation(1);
  {
    const Registered unregistered;
    EXPECT_EQ(unregistered.id(), 0u);
    EXPECT_EQ(vk_kernel->object_count(), 0u);
  }
  const Registered registered;
  EXPECT_EQ(registered.id(), 1u);
  EXPECT_EQ(vk_kernel->find(1), &registered);
}

// A reserved entry that a failed creation left unused serves the next
// registration, so the kernel holds at most one and frees it at stop.
TEST_F(IdRegistration, UnusedReservationServesTheNextRegistration) {
  ASSERT_TRUE(vk_reserve_id_entry());
  ASSERT_TRUE(vk_reserve_id_entry());
  vk_kernel_test_fail_id_map_allocation(1);
  int id = kUntouchedId;
  const VK_BSURF_DATA_s record = kBicubic.record();
  EXPECT_EQ(VK_create_vsurf(&record, nullptr, &id), VK_STATUS_OK);
  EXPECT_EQ(id, 1);
}

}  // namespace
