// The rows of the interface table that need a seam of the static library:
// the id counter used up, the kit failing at the start, and an id past
// INT32_MAX, each through the exports themselves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/allocation_seam.h"
#include "base/kernel_object.h"
#include "curve_records.h"
#include "interface_fixture.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Serves all three row types, needing only a name member. GoogleTest wants the names unique within
// a suite and made of letters, digits and underscores, so a new row must keep to that.
template <class Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// Written to out-ids before a call, to see what the call wrote.
constexpr int kSentinelId = -7777;

// A call of an export that hands out an id (or would have to): its
// status, the out-id through *out.
using IdCall = std::function<int(const InterfaceFixture&, int* out)>;

struct IdRow {
  std::string name;
  IdCall call;
  // Either VK_STATUS_ID_EXHAUSTED, when the call gets as far as the counter, or the code of the
  // check that answers before it.
  int code;
  int out_after;  // 0 for the out-id rule, the sentinel for the pressure
};

// The records of a valid call of each export.
VK_BCURVE_DATA_s curve_definition() {
  // Static, so that it is still alive when the caller uses the returned record; a local one would
  // be gone by then.
  static const FixtureCurveDefinition definition;
  return definition.record();
}
// Serves surfaces and curves alike: the curve rows pass their parameter as u and 0 for v. The
// target is (u, v, 0), so u = v = 0.25 asks for the point (0.25, 0.25, 0).
int add_position(int owner, double u, double v, int* out) {
  PointConstraint p{u, v};
  p.term(VK_CST_POSITION, {u, v, 0.0});
  const VK_PT_CST_DATA_s record = p.record();
  return VK_add_pt_cst(owner, &record, out);
}
// The side v = 1 of the unit square, held to the straight line from (0, 1, 0) to (1, 1, 0), so
// each end of the parameter segment has the target with the same x and y.
int add_edge(int surf, int* out) {
  CurveRecord edge;
  edge.uv_segment({0.0, 1.0}, {1.0, 1.0})
      .straight_target(VK_CST_POSITION, {0.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, 1.0);
  return VK_add_curve_cst(surf, edge.data(), out);
}
int add_pressure(int surf, int* out) {
  const VK_AREA_PRESSURE_DATA_s pressure = pressure_centred(0.5, 0.1);
  return VK_add_area_pressure(surf, &pressure, out);
}

// Every creator and both advanced resets, with valid records and with a
// record that shows whether its check comes before the counter's.
const std::vector<IdRow>& exhaustion_rows() {
  using F = const InterfaceFixture&;
  static const std::vector<IdRow> rows = {
      {"create_vsurf", [](F f, int* out) { return VK_create_vsurf(&f.plain_definition(), nullptr, out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_vsurf_faulty_definition_first",
       [](F f, int* out) {
         // A copy, so the fault set next stays out of the fixture's own definition.
         VK_BSURF_DATA_s def = f.plain_definition();
         // The one fault in an otherwise valid record. With the counter used up as well,
         // VK_STATUS_BAD_BSPLINE can come back only if the definition is checked first.
         def.rational = 1;
         return VK_create_vsurf(&def, nullptr, out);
       },
       VK_STATUS_BAD_BSPLINE, 0},
      {"create_vsurf_advanced",
       [](F f, int* out) { return VK_create_vsurf_advanced(&f.advanced_settings(), out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_vsurf_advanced2",
       [](F, int* out) {
         const VK_VSURF_SETTINGS2_s s = set2();
         return VK_create_vsurf_advanced2(&s, out);
       },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_vsurf_advanced_faulty_settings_first",
       [](F f, int* out) {
         VK_VSURF_SETTINGS_s s = f.advanced_settings();
         // Refused as a setting, which shows in the same way that the settings are checked before
         // the counter.
         s.tolerance = 1e-9;
         return VK_create_vsurf_advanced(&s, out);
       },
       VK_STATUS_BAD_SETTINGS, 0},
      {"create_vsurf_without_init_para",
       [](F f, int* out) { return VK_create_vsurf_without_init_para(&f.init_para_settings(), out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_vsurf_without_init_para2",
       [](F, int* out) {
         const VK_VSURF_SETTINGS2_s s = k3_settings2();
         return VK_create_vsurf_without_init_para2(&s, out);
       },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_vcurve",
       [](F, int* out) {
         const VK_BCURVE_DATA_s def = curve_definition();
         return VK_create_vcurve(&def, nullptr, out);
       },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_multi_pt_cst",
       [](F f, int* out) { return VK_create_multi_pt_cst(f.id(Held::kPlain), 3, 0, out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      // The capacities are checked after the counter.
      {"create_multi_pt_cst_negative_capacity_after",
       [](F f, int* out) { return VK_create_multi_pt_cst(f.id(Held::kPlain), -1, 0, out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"create_multi_pt_cst_lookup_first",
       [](F f, int* out) { return VK_create_multi_pt_cst(f.id(Held::kCurve), 3, 0, out); },
       VK_STATUS_WRONG_KIND, 0},
      {"add_pt_cst_on_surface",
       [](F f, int* out) { return add_position(f.id(Held::kPlain), 0.25, 0.25, out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"add_pt_cst_on_curve",
       [](F f, int* out) { return add_position(f.id(Held::kCurve), 1.0, 0.0, out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"add_pt_cst_outside_knots_first",
       [](F f, int* out) { return add_position(f.id(Held::kPlain), 2.0, 0.25, out); },
       VK_STATUS_BAD_CST_DATA, 0},
      {"add_curve_cst", [](F f, int* out) { return add_edge(f.id(Held::kPlain), out); },
       VK_STATUS_ID_EXHAUSTED, 0},
      {"add_area_pressure", [](F f, int* out) { return add_pressure(f.id(Held::kPlain), out); },
       VK_STATUS_ID_EXHAUSTED, kSentinelId},
      // A reset draws no id, yet answers the used-up counter.
      {"reset_vsurf_advanced",
       [](F f, int*) {
         // The reset has no out-id to hand back, so the lambda leaves its argument alone and the
         // sentinel is expected to survive.
         return VK_reset_vsurf_advanced(f.id(Held::kAdvanced), &f.advanced_settings());
       },
       VK_STATUS_ID_EXHAUSTED, kSentinelId},
      {"reset_vsurf_advanced2",
       [](F f, int*) {
         const VK_VSURF_SETTINGS2_s s = set2();
         return VK_reset_vsurf_advanced2(f.id(Held::kAdvanced), &s);
       },
       VK_STATUS_ID_EXHAUSTED, kSentinelId},
      {"reset_vsurf_advanced_counter_before_lookup",
       [](F f, int*) { return VK_reset_vsurf_advanced(f.id(Held::kPlain), &f.advanced_settings()); },
       VK_STATUS_ID_EXHAUSTED, kSentinelId},
  };
  return rows;
}

class IdCounterUsedUp : public ::testing::TestWithParam<IdRow> {};

TEST_P(IdCounterUsedUp, AnswersIdExhaustedAfterTheRecordChecks) {
  const IdRow& row = GetParam();
  // Made afresh for each row and before the counter is moved, because the objects the rows aim at
  // need ids of their own.
  InterfaceFixture fixture;
  ASSERT_EQ(fixture.status(), VK_STATUS_OK);
  const std::size_t objects = vk_kernel->object_count();
  // The largest 32-bit value: one more would wrap to 0, the very value that out-ids read after a
  // failure.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  int out = kSentinelId;
  EXPECT_EQ(row.call(fixture, &out), row.code);
  EXPECT_EQ(out, row.out_after);
  // Unlike the out-id, this shows that a refused call left no half-made object registered and that
  // a refused reset did not drop the one it aimed at.
  EXPECT_EQ(vk_kernel->object_count(), objects);
}

INSTANTIATE_TEST_SUITE_P(EveryCreatorAndReset, IdCounterUsedUp, ::testing::ValuesIn(exhaustion_rows()),
                         row_name<IdRow>);

// The start with its solver check failing, through the export.
struct StartRow {
  std::string name;
  // Sets one fault that the next start is to run into. It is called in the test body, after SetUp
  // has stopped the kernel.
  std::function<void()> arm;
  int code;
};

class StartWithFailingKit : public ::testing::TestWithParam<StartRow> {
 protected:
  // A kernel left running would make the start answer VK_STATUS_ALREADY_INITIALIZED and never
  // reach the armed fault.
  void SetUp() override { VK_terminate_kernel(); }
  void TearDown() override {
    vk_test_fail_allocation(0);
    VK_terminate_kernel();
  }
};

TEST_P(StartWithFailingKit, AnswersInitFailedAndStartsOnceDisarmed) {
  GetParam().arm();
  EXPECT_EQ(VK_initialize_kernel(), GetParam().code);
  // Clears the allocation seam only. The two kit faults are not cleared here, so for those rows
  // the second start succeeds only if the first one used the fault up.
  vk_test_fail_allocation(0);
  int id = kSentinelId;
  // Shows that the failed start left no usable kernel behind: the definition is valid, so the
  // refusal comes from the missing start alone.
  EXPECT_EQ(VK_create_vsurf(&bicubic_patch().data, nullptr, &id), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(
    KitSeams, StartWithFailingKit,
    ::testing::Values(
        StartRow{"analysis", [] { vk_kit_test_fail_next(VK_KIT_FAIL_ANALYSIS); },
                 VK_STATUS_INIT_FAILED},
        StartRow{"release", [] { vk_kit_test_fail_next(VK_KIT_FAIL_RELEASE); },
                 VK_STATUS_INIT_FAILED},
        StartRow{"kit_allocation", [] { vk_test_fail_allocation(1, VK_ALLOCATIONS_KIT); },
                 VK_STATUS_INIT_FAILED}),
    row_name<StartRow>);

// An object made when the counter stands at 0x7FFFFFFF gets 0x80000000,
// which crosses the interface as INT32_MIN and is found by it.
struct HighIdRow {
  std::string name;
  // Called twice in each test, so it must be able to succeed again on the same fixture while the
  // first object may still exist.
  IdCall make;
  std::function<int(int id)> probe;  // a lookup of the new object
  // For a surface or curve not yet solved this can be VK_STATUS_NO_SOLUTION, which still proves
  // the lookup worked, since the object had to be found for its state to be reported.
  int probe_code;
};

class IdPastInt32Max : public ::testing::TestWithParam<HighIdRow> {};

TEST_P(IdPastInt32Max, AnswersAsInt32MinAndIsFoundByIt) {
  const HighIdRow& row = GetParam();
  InterfaceFixture fixture;
  ASSERT_EQ(fixture.status(), VK_STATUS_OK);
  // Moved only after the fixture has made its objects, so the owners used by the constraint rows
  // keep their low ids and just the new objects land past INT32_MAX.
  vk_kernel->test_set_counter(0x7FFFFFFFu);
  int id = kSentinelId;
  ASSERT_EQ(row.make(fixture, &id), VK_STATUS_OK);
  // The bits 0x80000000 read as a signed 32-bit number are -2147483648. An interface that took
  // negative ids for errors would break here.
  EXPECT_EQ(id, INT32_MIN);
  EXPECT_EQ(row.probe(INT32_MIN), row.probe_code);
  // The next id, 0x80000001, is INT32_MIN + 1.
  int next = kSentinelId;
  // The probe has already run. In the rows where it removes the object, such as curve_point_cst,
  // this also shows that the id given up is not handed out again.
  ASSERT_EQ(row.make(fixture, &next), VK_STATUS_OK);
  EXPECT_EQ(next, INT32_MIN + 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, IdPastInt32Max,
    ::testing::Values(
        HighIdRow{"plain_surface",
                  [](const InterfaceFixture& f, int* out) {
                    return VK_create_vsurf(&f.plain_definition(), nullptr, out);
                  },
                  [](int id) {
                    VK_BSURF_DATA_s out{};
                    // The surface was never solved, so the answer names its missing solution and
                    // not an unknown id.
                    return VK_get_bsurf(id, &out);
                  },
                  VK_STATUS_NO_SOLUTION},
        HighIdRow{"advanced_surface",
                  [](const InterfaceFixture& f, int* out) {
                    return VK_create_vsurf_advanced(&f.advanced_settings(), out);
                  },
                  [](int id) {
                    std::uint8_t exceeded = 0;
                    double value = 0.0;
                    // An unsolved advanced surface has no outcome to report, so this too is an
                    // answer about a found object.
                    return VK_get_outcome_status(id, &exceeded, &value);
                  },
                  VK_STATUS_NO_SOLUTION},
        HighIdRow{"init_para_surface",
                  [](const InterfaceFixture& f, int* out) {
                    return VK_create_vsurf_without_init_para(&f.init_para_settings(), out);
                  },
                  [](int id) {
                    std::int32_t bits = 0;
                    // Unlike the two surface probes above, this read succeeds before any solve,
                    // hence VK_STATUS_OK in this row.
                    return VK_get_warning_message(id, &bits);
                  },
                  VK_STATUS_OK},
        HighIdRow{"vcurve",
                  [](const InterfaceFixture&, int* out) {
                    const VK_BCURVE_DATA_s def = curve_definition();
                    return VK_create_vcurve(&def, nullptr, out);
                  },
                  [](int id) {
                    VK_BCURVE_DATA_s out{};
                    return VK_get_bcurve(id, &out);
                  },
                  VK_STATUS_NO_SOLUTION},
        HighIdRow{"surface_point_cst",
                  [](const InterfaceFixture& f, int* out) {
                    return add_position(f.id(Held::kPlain), 0.25, 0.25, out);
                  },
                  [](int id) {
                    double uv[2] = {};
                    // The parameters belong to the constraint from its creation, so no solve is
                    // needed; only the status is compared, not the values read.
                    return VK_get_uv_from_point_cst(id, uv);
                  },
                  VK_STATUS_OK},
        HighIdRow{"curve_point_cst",
                  [](const InterfaceFixture& f, int* out) {
                    return add_position(f.id(Held::kCurve), 1.0, 0.0, out);
                  },
                  [](int id) { return VK_remove_constraint(id); }, VK_STATUS_OK},
        HighIdRow{"point_set",
                  [](const InterfaceFixture& f, int* out) {
                    return VK_create_multi_pt_cst(f.id(Held::kPlain), 1, 0, out);
                  },
                  [](int id) {
                    int positions = -1;
                    int normals = -1;
                    // The set is still empty at this point, and the read is expected to succeed
                    // all the same.
                    return VK_get_num_of_pts_from_multi_pt_cst(id, &positions, &normals);
                  },
                  VK_STATUS_OK},
        HighIdRow{"curve_cst",
                  [](const InterfaceFixture& f, int* out) { return add_edge(f.id(Held::kPlain), out); },
                  [](int id) {
                    double interval[2] = {};
                    return VK_get_interval_from_curve_cst(id, interval);
                  },
                  VK_STATUS_OK},
        HighIdRow{"area_pressure",
                  [](const InterfaceFixture& f, int* out) {
                    return add_pressure(f.id(Held::kPlain), out);
                  },
                  [](int id) { return VK_remove_physical_force(id); }, VK_STATUS_OK}),
    row_name<HighIdRow>);

}  // namespace
