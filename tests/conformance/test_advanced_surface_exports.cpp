// Advanced surfaces through the shared library: every row of the settings
// checks of both creating functions, out_id and the id counter on failure,
// the resets' record-before-lookup order and the kinds they accept,
// constraints and forces surviving a reset, the constraint records an
// advanced surface takes (before it has any knots), the answers without a
// kernel, and the solution not offered yet.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Tables of small edits to a valid settings record drive the creating and resetting calls, and the
// status each edited record must get is kept beside the edit. The same two tables, one per
// settings form, are replayed four ways: on creation, on resetting a live advanced surface, on
// resetting an unknown id and with the kernel stopped. Expecting one answer in all these settings
// pins the order of checks, record first and kernel state or id afterwards. The remaining tests
// build single constraints and forces on a fresh surface and read them back by id. Outputs are
// mostly seeded with values no call should produce, so that a missing or unwanted write shows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


// The three weights sum to 1.0, so the nonzero last member is the one thing wrong with this
// record. Settings hold a pointer to their weights, so both weight records have static storage and
// outlive each row's edit.
const VK_ENERGY_WEIGHTS_s kReservedWeights{0.0, 0.7, 0.3, 1};
// 0.2 + 0.6 + 0.3 = 1.1 with the last member 0, so the sum alone is at fault and the answer
// differs from the one for the reserved byte.
const VK_ENERGY_WEIGHTS_s kWeightsOver{0.2, 0.6, 0.3, 0};

// One edit of a first-form record: change is applied to a fresh copy of set1(), and expected is
// the status of a call that gets as far as checking the record. Tests without a kernel or with an
// unknown id adapt or skip the rows that expect VK_STATUS_OK.
struct Row1 {
  std::string name;
  std::function<void(VK_VSURF_SETTINGS_s&)> change;
  int expected;
};

// The counterpart for the second form. It is a separate type because change takes a different
// settings record, while the equal member names let one template walk both tables.
struct Row2 {
  std::string name;
  std::function<void(VK_VSURF_SETTINGS2_s&)> change;
  int expected;
};

// Built on the first call and then returned by reference, so the begin() and end() that the
// counting code takes from separate calls belong to the same vector. A new row needs no change
// elsewhere, since the tests count the accepted rows themselves.
const std::vector<Row1>& rows1() {
  static const std::vector<Row1> rows = {
      {"unchanged", [](VK_VSURF_SETTINGS_s&) {}, VK_STATUS_OK},
      {"tolerance 2.9e-8", [](VK_VSURF_SETTINGS_s& s) { s.tolerance = 2.9e-8; },
       VK_STATUS_BAD_SETTINGS},
      {"tolerance 3e-8", [](VK_VSURF_SETTINGS_s& s) { s.tolerance = 3e-8; }, VK_STATUS_OK},
      {"tolerance NaN", [](VK_VSURF_SETTINGS_s& s) { s.tolerance = kNaN; },
       VK_STATUS_BAD_SETTINGS},
      {"tolerance 2.9e-8 and 8 control points",
       [](VK_VSURF_SETTINGS_s& s) {
         // Two faults at once: the tolerance alone answers VK_STATUS_BAD_SETTINGS and the budget
         // alone VK_STATUS_BAD_SIZE. Expecting the first fixes that the tolerance is judged before
         // the size.
         s.tolerance = 2.9e-8;
         s.max_control_points = 8;
       },
       VK_STATUS_BAD_SETTINGS},
      {"8 control points", [](VK_VSURF_SETTINGS_s& s) { s.max_control_points = 8; },
       VK_STATUS_BAD_SIZE},
      {"40001 control points", [](VK_VSURF_SETTINGS_s& s) { s.max_control_points = 40001; },
       VK_STATUS_BAD_SIZE},
      {"angle 0.05",
       [](VK_VSURF_SETTINGS_s& s) {
         // The angle is judged with angle_enabled set. Together with the rows below, 0.05 is too
         // small, 30 is still accepted and 31 is too large.
         s.angle = 0.05;
         s.angle_enabled = 1;
       },
       VK_STATUS_BAD_SETTINGS},
      {"angle 31",
       [](VK_VSURF_SETTINGS_s& s) {
         s.angle = 31.0;
         s.angle_enabled = 1;
       },
       VK_STATUS_BAD_SETTINGS},
      {"angle 30",
       [](VK_VSURF_SETTINGS_s& s) {
         s.angle = 30.0;
         s.angle_enabled = 1;
       },
       VK_STATUS_OK},
      {"angle NaN",
       [](VK_VSURF_SETTINGS_s& s) {
         // NaN compares false with any number, so a check written only as "below the minimum or
         // above the maximum" would let it through; this row demands that it is refused.
         s.angle = kNaN;
         s.angle_enabled = 1;
       },
       VK_STATUS_BAD_SETTINGS},
      {"level and angle without angle_enabled", [](VK_VSURF_SETTINGS_s& s) { s.angle = 1.0; },
       VK_STATUS_BAD_SETTINGS},
      {"level without angle_enabled and angle 0", [](VK_VSURF_SETTINGS_s& s) { s.angle = 0.0; },
       VK_STATUS_OK},
      {"mode, level and quad_sided 0",
       [](VK_VSURF_SETTINGS_s& s) {
         // set1() leaves quad_sided at 0, so clearing mode and level is enough to have all three
         // at 0.
         s.mode = 0;
         s.level = 0;
       },
       VK_STATUS_BAD_SETTINGS},
      {"quad_sided alone",
       [](VK_VSURF_SETTINGS_s& s) {
         // Differs from the row above in quad_sided alone, which shows that this one setting is
         // enough to make the record acceptable.
         s.mode = 0;
         s.level = 0;
         s.quad_sided = 1;
       },
       VK_STATUS_OK},
      {"weights reserved byte", [](VK_VSURF_SETTINGS_s& s) { s.weights = &kReservedWeights; },
       VK_STATUS_BAD_SIZE},
      {"weights summing to 1.1", [](VK_VSURF_SETTINGS_s& s) { s.weights = &kWeightsOver; },
       VK_STATUS_BAD_ENERGY_WEIGHTS},
  };
  return rows;
}

// The second form has three tolerances, so its rows concentrate on how they relate and on their
// lower limit; the angle, size and weight rows repeat a few first-form faults to show that both
// forms answer them alike.
const std::vector<Row2>& rows2() {
  static const std::vector<Row2> rows = {
      {"unchanged", [](VK_VSURF_SETTINGS2_s&) {}, VK_STATUS_OK},
      {"min 0.01 above max 0.001",
       [](VK_VSURF_SETTINGS2_s& s) {
         // Both values lie well above the 3e-8 that the first form accepts, so their order is the
         // only fault.
         s.tolerance_min = 0.01;
         s.tolerance_max = 0.001;
       },
       VK_STATUS_BAD_SETTINGS},
      {"min equal to max",
       [](VK_VSURF_SETTINGS2_s& s) {
         // The range may be empty: equal bounds are accepted, so the comparison between them must
         // not be strict.
         s.tolerance_min = 1e-3;
         s.tolerance_max = 1e-3;
       },
       VK_STATUS_OK},
      {"min 2.9e-8", [](VK_VSURF_SETTINGS2_s& s) { s.tolerance_min = 2.9e-8; },
       VK_STATUS_BAD_SETTINGS},
      {"third 2e-8", [](VK_VSURF_SETTINGS2_s& s) { s.tolerance_third = 2e-8; },
       VK_STATUS_BAD_SETTINGS},
      {"angle 31",
       [](VK_VSURF_SETTINGS2_s& s) {
         s.angle = 31.0;
         s.angle_enabled = 1;
       },
       VK_STATUS_BAD_SETTINGS},
      {"max NaN", [](VK_VSURF_SETTINGS2_s& s) { s.tolerance_max = kNaN; },
       VK_STATUS_BAD_SETTINGS},
      {"8 control points", [](VK_VSURF_SETTINGS2_s& s) { s.max_control_points = 8; },
       VK_STATUS_BAD_SIZE},
      {"weights summing to 1.1", [](VK_VSURF_SETTINGS2_s& s) { s.weights = &kWeightsOver; },
       VK_STATUS_BAD_ENERGY_WEIGHTS},
  };
  return rows;
}

// A curve constraint on the straight uv segment (0, 0) -> (1, 0) over
// [0, t1], position only (0x201) from a straight target.
CurveRecord& straight_segment(CurveRecord& r, int tolerance_class, double t1 = 1.0) {
  // The caller supplies r and gets it back, so data() can be called in the same expression while
  // the builder itself stays alive in the caller. The interval end t1 doubles as a marker: tests
  // give different ends and read the interval back to see which record the kernel holds.
  return r.interval(0.0, t1)
      .uv_segment({0.0, 0.0}, {1.0, 0.0})
      .straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, 1.0)
      .tol_class(tolerance_class);
}

// The record comes in by value, so the caller's own stays unchanged and one constraint can yield
// several classes. Its term pointers are copied as they are and still point into the
// PointConstraint, which must outlive the result.
VK_PT_CST_DATA_s with_class(VK_PT_CST_DATA_s data, int tolerance_class) {
  data.tolerance_class = tolerance_class;
  return data;
}

// Bicubic, 8 x 8 control points over [0, 1]^2.
const Definition kPlainDefinition{{3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}},
                                  {3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}}};

// Gives each test its own kernel run, so ids and surfaces do not carry over from one test to the
// next. Ids are compared with one another and not with fixed numbers.
class AdvancedSurfaceExports : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs its calls on a
  // kernel that did not start.
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  // Uses EXPECT because ASSERT needs a function returning void. After a failed creation the test
  // therefore goes on with whatever id was written, and the recorded failure here explains the
  // ones that follow.
  static int create1(const VK_VSURF_SETTINGS_s& s = set1()) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), VK_STATUS_OK);
    return id;
  }
  // Supplies a surface of the other kind, for checking that calls meant for advanced surfaces
  // refuse it. The record points into kPlainDefinition, which has static storage.
  static int create_plain() {
    const VK_BSURF_DATA_s def = kPlainDefinition.record();
    int id = 0;
    EXPECT_EQ(VK_create_vsurf(&def, nullptr, &id), VK_STATUS_OK);
    return id;
  }
};

// Runs a creation table: each row changes the base record; a failure
// writes 0 and draws no id, so every success takes the next id.
template <typename Record, typename Row>
void expect_creation_table(const std::vector<Row>& rows, Record (*base)(),
                           int (*create)(const Record*, int*), int last) {
  // last follows the id counter through the table. If it is 7, a refused row must write 0 and
  // leave last at 7, and the next accepted row must then get 8; an id used up by the refusal would
  // give 9 and fail there.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh base for each row keeps the edits from adding up, so a refused value cannot spoil
    // the rows after it.
    Record s = base();
    row.change(s);
    // 99 is neither 0 nor the expected next id in these short runs, so a call that leaves the
    // output untouched is noticed.
    int id = 99;
    EXPECT_EQ(create(&s, &id), row.expected);
    if (row.expected == VK_STATUS_OK) {
      EXPECT_EQ(id, last + 1);
      last = id;
    } else {
      EXPECT_EQ(id, 0);
    }
  }
}

TEST_F(AdvancedSurfaceExports, FirstFormCreationTable) {
  const int before = create1();
  expect_creation_table(rows1(), set1, VK_create_vsurf_advanced, before);
  // Five rows of the first table are accepted, so the creation below must get before + 6.
  const int ok_rows = static_cast<int>(
      std::count_if(rows1().begin(), rows1().end(), [](const Row1& r) { return r.expected == 0; }));
  // The table ends with two refused rows and has no later success to expose an id they drew; this
  // extra creation does that.
  EXPECT_EQ(create1(), before + ok_rows + 1);
}

TEST_F(AdvancedSurfaceExports, SecondFormCreationTable) {
  const int before = create1();
  expect_creation_table(rows2(), set2, VK_create_vsurf_advanced2, before);
  const int ok_rows = static_cast<int>(
      std::count_if(rows2().begin(), rows2().end(), [](const Row2& r) { return r.expected == 0; }));
  // Two rows are accepted, so the next id is before + 3. The last six rows are all refusals, which
  // only this creation checks for drawn ids.
  EXPECT_EQ(create1(), before + ok_rows + 1);
}

TEST_F(AdvancedSurfaceExports, NullRecordOrOutIdCreatesNothing) {
  // Serves as the mark for the counter: the final creation must follow it directly, although four
  // failing calls lie between.
  const int last = create1();
  int id = 99;
  EXPECT_EQ(VK_create_vsurf_advanced(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  id = 99;
  EXPECT_EQ(VK_create_vsurf_advanced2(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  const VK_VSURF_SETTINGS_s s = set1();
  const VK_VSURF_SETTINGS2_s s2 = set2();
  // With no place to write an id, a surface created here could never be reached or freed by the
  // caller, so the call must refuse even a valid record.
  EXPECT_EQ(VK_create_vsurf_advanced(&s, nullptr), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(VK_create_vsurf_advanced2(&s2, nullptr), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(create1(), last + 1);
}

TEST_F(AdvancedSurfaceExports, ResetsAnswerTheCreationCodesOnAnAdvancedSurface) {
  const int surface = create1();
  // The rows run one after another on the same surface, so accepted resets follow refused ones and
  // a refusal must not make the surface unusable.
  for (const Row1& row : rows1()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS_s s = set1();
    row.change(s);
    EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), row.expected);
  }
  // The surface was created with the first form; accepting these rows shows that the two forms can
  // be exchanged on a reset.
  for (const Row2& row : rows2()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS2_s s = set2();
    row.change(s);
    EXPECT_EQ(VK_reset_vsurf_advanced2(surface, &s), row.expected);
  }
  EXPECT_EQ(VK_reset_vsurf_advanced(surface, nullptr), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(VK_reset_vsurf_advanced2(surface, nullptr), VK_STATUS_BAD_SETTINGS);
}

TEST_F(AdvancedSurfaceExports, ResetsCheckTheRecordBeforeTheId) {
  const int unknown = 12345;
  for (const Row1& row : rows1()) {
    // Accepted rows are left out because a valid record passes on to the lookup and answers
    // VK_STATUS_UNKNOWN_ID, which the next test covers.
    if (row.expected == VK_STATUS_OK) continue;
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS_s s = set1();
    row.change(s);
    EXPECT_EQ(VK_reset_vsurf_advanced(unknown, &s), row.expected);
  }
  for (const Row2& row : rows2()) {
    if (row.expected == VK_STATUS_OK) continue;
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS2_s s = set2();
    row.change(s);
    EXPECT_EQ(VK_reset_vsurf_advanced2(unknown, &s), row.expected);
  }
  EXPECT_EQ(VK_reset_vsurf_advanced(unknown, nullptr), VK_STATUS_BAD_SETTINGS);
}

TEST_F(AdvancedSurfaceExports, ValidResetsAcceptOnlyAdvancedSurfaces) {
  const VK_VSURF_SETTINGS_s s = set1();
  const VK_VSURF_SETTINGS2_s s2 = set2();
  // A plain surface exists and has a valid id, yet the resets must answer as if it did not, just
  // as for 12345 and 0.
  const int plain = create_plain();
  const int advanced = create1();
  EXPECT_EQ(VK_reset_vsurf_advanced(plain, &s), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_reset_vsurf_advanced2(plain, &s2), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_reset_vsurf_advanced(12345, &s), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_reset_vsurf_advanced2(12345, &s2), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_reset_vsurf_advanced(0, &s), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_reset_vsurf_advanced(advanced, &s), VK_STATUS_OK);
  EXPECT_EQ(VK_reset_vsurf_advanced2(advanced, &s2), VK_STATUS_OK);
}

TEST_F(AdvancedSurfaceExports, ResetKeepsConstraintsAndPressure) {
  const int surface = create1();
  CurveRecord segment;
  int curve = 0;
  ASSERT_EQ(VK_add_curve_cst(surface, straight_segment(segment, 0).data(), &curve), VK_STATUS_OK);
  PointConstraint p{5.0, 5.0};
  p.term(VK_CST_POSITION, {1, 2, 3});
  const VK_PT_CST_DATA_s point_record = p.record();
  int point = 0;
  ASSERT_EQ(VK_add_pt_cst(surface, &point_record, &point), VK_STATUS_OK);
  VK_AREA_PRESSURE_DATA_s pressure{};
  pressure.magnitude = 1.0;
  pressure.direction[2] = 1.0;
  pressure.mode = 1;
  pressure.fraction = 0.5;
  int force = 0;
  ASSERT_EQ(VK_add_area_pressure(surface, &pressure, &force), VK_STATUS_OK);
  ASSERT_NE(force, 0);
  // Second form first, then back to the first, so the constraints and the force have to survive
  // both resets.
  const VK_VSURF_SETTINGS2_s s2 = set2();
  EXPECT_EQ(VK_reset_vsurf_advanced2(surface, &s2), VK_STATUS_OK);
  const VK_VSURF_SETTINGS_s s = set1();
  EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), VK_STATUS_OK);
  // -1 is not a value either record holds, so the comparisons below fail if the getter reports
  // success without writing.
  double interval[2] = {-1.0, -1.0};
  EXPECT_EQ(VK_get_interval_from_curve_cst(curve, interval), VK_STATUS_OK);
  EXPECT_EQ(interval[1], 1.0);
  double uv[2] = {-1.0, -1.0};
  EXPECT_EQ(VK_get_uv_from_point_cst(point, uv), VK_STATUS_OK);
  EXPECT_EQ(uv[0], 5.0);
  // The first removal succeeds only if the force outlived the resets; the second shows that its id
  // is then gone.
  EXPECT_EQ(VK_remove_physical_force(force), VK_STATUS_OK);
  EXPECT_EQ(VK_remove_physical_force(force), VK_STATUS_UNKNOWN_ID);
}

// ---------------------------------------------------------------------------
// Constraint records on advanced surfaces
// ---------------------------------------------------------------------------

// An advanced surface has no knots before its first solve: parameters are
// not tested against a domain, a position is required (mode 1), and the
// tolerance class must be 0 to 3.
TEST_F(AdvancedSurfaceExports, PointConstraintRecords) {
  const int surface = create1();
  PointConstraint position{5.0, 5.0};
  position.term(VK_CST_POSITION, {1, 2, 3});
  // Carries a derivative without a position, which this surface's mode does not allow.
  PointConstraint derivative{5.0, 5.0};
  derivative.term(VK_CST_D1, {1, 0, 0}, 1.0, {1.0, 0.0});
  struct Case {
    const char* what;
    VK_PT_CST_DATA_s data;
    int expected;
  };
  const Case cases[] = {
      {"0x2 alone", derivative.record(), VK_STATUS_BAD_CST_DATA},
      {"0x1 at (5, 5)", position.record(), VK_STATUS_OK},
      {"class 3", with_class(position.record(), 3), VK_STATUS_OK},
      {"class 4", with_class(position.record(), 4), VK_STATUS_BAD_CST_DATA},
      {"class -1", with_class(position.record(), -1), VK_STATUS_BAD_CST_DATA},
  };
  for (const Case& c : cases) {
    int id = 99;
    EXPECT_EQ(VK_add_pt_cst(surface, &c.data, &id), c.expected) << c.what;
    if (c.expected != VK_STATUS_OK) {
      EXPECT_EQ(id, 0) << c.what;
    }
  }

  // Point sets report a bad class with the same status as single points, but judge it over the
  // points passed in the call.
  int set = 0;
  ASSERT_EQ(VK_create_multi_pt_cst(surface, 2, 0, &set), VK_STATUS_OK);
  VK_PT_POSITION_s points[2] = {};
  points[0].u = points[0].v = 5.0;
  // The class 4 point is second, so a count of 1 leaves it out and succeeds, while a count of 2
  // takes it in and the whole call is refused.
  points[1].tolerance_class = 4;
  EXPECT_EQ(VK_add_pt_position_set_cst(set, 1, points), VK_STATUS_OK);
  EXPECT_EQ(VK_add_pt_position_set_cst(set, 2, points), VK_STATUS_BAD_CST_DATA);
}

// Mode 0 keeps the parameters it is given, but there is no domain to test
// them against before the first solve.
TEST_F(AdvancedSurfaceExports, ModeZeroTakesParametersBeforeTheFirstSolve) {
  VK_VSURF_SETTINGS_s s = set1();
  // Level stays 1 from set1(), so the record remains valid; with mode, level and quad_sided all 0
  // the creation would be refused.
  s.mode = 0;
  const int surface = create1(s);
  PointConstraint position{5.0, 5.0};
  position.term(VK_CST_POSITION, {1, 2, 3});
  const VK_PT_CST_DATA_s data = position.record();
  int id = 0;
  EXPECT_EQ(VK_add_pt_cst(surface, &data, &id), VK_STATUS_OK);
  int set = 0;
  ASSERT_EQ(VK_create_multi_pt_cst(surface, 1, 0, &set), VK_STATUS_OK);
  VK_PT_POSITION_s point{};
  point.u = point.v = 5.0;
  EXPECT_EQ(VK_add_pt_position_set_cst(set, 1, &point), VK_STATUS_OK);
  VK_AREA_PRESSURE_DATA_s pressure{};
  pressure.magnitude = 1.0;
  pressure.direction[2] = 1.0;
  pressure.mode = 0;
  // The rectangle [3, 4] x [3, 4] lies wholly outside the unit square, like the points at (5, 5),
  // and must still be accepted.
  pressure.u_min = pressure.v_min = 3.0;
  pressure.u_max = pressure.v_max = 4.0;
  EXPECT_EQ(VK_add_area_pressure(surface, &pressure, &id), VK_STATUS_OK);
}

// The class indexes the advanced surface's tolerances, so only there is it
// checked.
TEST_F(AdvancedSurfaceExports, CurveConstraintClasses) {
  const int advanced = create1();
  const int plain = create_plain();
  struct Case {
    int surface;
    int tolerance_class;
    int expected;
  };
  // The limits 0 and 3 pass, and their outer neighbours -1 and 4 fail. The refusal is
  // VK_STATUS_BAD_CST_PARAMETER here, where point constraints answer VK_STATUS_BAD_CST_DATA.
  const Case cases[] = {
      {advanced, 4, VK_STATUS_BAD_CST_PARAMETER},
      {advanced, -1, VK_STATUS_BAD_CST_PARAMETER},
      {advanced, 3, VK_STATUS_OK},
      {advanced, 0, VK_STATUS_OK},
      {plain, 4, VK_STATUS_OK},
  };
  for (const Case& c : cases) {
    CurveRecord segment;
    int id = 99;
    EXPECT_EQ(VK_add_curve_cst(c.surface, straight_segment(segment, c.tolerance_class).data(), &id),
              c.expected)
        << (c.surface == plain ? "plain, class " : "advanced, class ") << c.tolerance_class;
    if (c.expected != VK_STATUS_OK) {
      EXPECT_EQ(id, 0);
    }
  }
}

TEST_F(AdvancedSurfaceExports, ModifiedCurveConstraintKeepsItsId) {
  const int surface = create1();
  CurveRecord segment;
  int curve = 0;
  ASSERT_EQ(VK_add_curve_cst(surface, straight_segment(segment, 0).data(), &curve), VK_STATUS_OK);

  CurveRecord longer;
  // Class and interval change together; reading 2.0 through the old id shows that the constraint
  // was replaced in place.
  EXPECT_EQ(VK_modify_curve_cst(curve, straight_segment(longer, 2, 2.0).data()), VK_STATUS_OK);
  double interval[2] = {-1.0, -1.0};
  EXPECT_EQ(VK_get_interval_from_curve_cst(curve, interval), VK_STATUS_OK);
  EXPECT_EQ(interval[1], 2.0);

  CurveRecord position_only;
  // Otherwise a valid record, with its flags set to the bare position bit. It is refused for a
  // curve constraint, although a point constraint accepts that bit by itself.
  straight_segment(position_only, 0, 3.0).flags(VK_CST_POSITION);
  EXPECT_EQ(VK_modify_curve_cst(curve, position_only.data()), VK_STATUS_BAD_CST_PARAMETER);
  CurveRecord bad_class;
  EXPECT_EQ(VK_modify_curve_cst(curve, straight_segment(bad_class, 5, 3.0).data()),
            VK_STATUS_BAD_CST_PARAMETER);
  // Both refused records ended at 3.0, so reading 2.0 shows that neither was stored even in part.
  EXPECT_EQ(VK_get_interval_from_curve_cst(curve, interval), VK_STATUS_OK);
  EXPECT_EQ(interval[1], 2.0);
  EXPECT_EQ(VK_remove_constraint(curve), VK_STATUS_OK);
}

TEST_F(AdvancedSurfaceExports, FreeingRemovesTheSurface) {
  const int surface = create1();
  VK_free_vsurf(surface);
  // The settings are valid on purpose: the record is checked first, so only a good one reaches the
  // lookup that must no longer find the surface.
  const VK_VSURF_SETTINGS_s s = set1();
  EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), VK_STATUS_UNKNOWN_ID);
}

TEST_F(AdvancedSurfaceExports, SolutionWithoutConstraintsAnswers3) {
  const int surface = create1();
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_SOLVE_FAILED);
  // Asking again must give the same answer: the first failure neither changes the status nor
  // leaves a solution behind for VK_get_bsurf to return.
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_SOLVE_FAILED);
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_NO_SOLUTION);
}

TEST_F(AdvancedSurfaceExports, OutcomeAndFlavourOnlyOnAdvancedSurfaces) {
  const int advanced = create1();
  const int plain = create_plain();
  // 7 and -1.0 are sentinels. They are compared after the calls with a null output and again after
  // the unsolved ones, so a call that fails must leave both outputs alone.
  uint8_t exceeded = 7;
  double value = -1.0;
  for (int id : {plain, 0, 12345}) {
    EXPECT_EQ(VK_get_outcome_status(id, &exceeded, &value), VK_STATUS_UNKNOWN_ID) << id;
    EXPECT_EQ(VK_get_auto_enforce_tol_flavor(id, &value), VK_STATUS_UNKNOWN_ID) << id;
  }
  // A null out answers after the lookup and nothing is written.
  EXPECT_EQ(VK_get_outcome_status(advanced, nullptr, &value), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_get_outcome_status(advanced, &exceeded, nullptr), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(advanced, nullptr), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(exceeded, 7);
  EXPECT_EQ(value, -1.0);
  // Unsolved: no outcome; no constraints: no extent to judge the tolerance by.
  EXPECT_EQ(VK_get_outcome_status(advanced, &exceeded, &value), VK_STATUS_NO_SOLUTION);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(advanced, &value), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(exceeded, 7);
  EXPECT_EQ(value, -1.0);
}

// A plain TEST without the fixture, since the fixture would start the kernel; it stops any running
// one itself and so does not depend on what ran before.
TEST(AdvancedSurfaceWithoutKernel, RecordErrorsFirstThenNotInitialised) {
  VK_terminate_kernel();
  for (const Row1& row : rows1()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS_s s = set1();
    row.change(s);
    // A valid record gets past the record checks and meets the stopped kernel, so "tolerance 3e-8"
    // now answers VK_STATUS_NOT_INITIALIZED, while "8 control points" keeps VK_STATUS_BAD_SIZE.
    const int expected = row.expected == VK_STATUS_OK ? VK_STATUS_NOT_INITIALIZED : row.expected;
    int id = 99;
    EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), expected);
    EXPECT_EQ(id, 0);
    // Id 1 cannot exist without a kernel, yet a valid record must report the stopped kernel and
    // not an unknown id.
    EXPECT_EQ(VK_reset_vsurf_advanced(1, &s), expected);
  }
  for (const Row2& row : rows2()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS2_s s = set2();
    row.change(s);
    const int expected = row.expected == VK_STATUS_OK ? VK_STATUS_NOT_INITIALIZED : row.expected;
    int id = 99;
    EXPECT_EQ(VK_create_vsurf_advanced2(&s, &id), expected);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(VK_reset_vsurf_advanced2(1, &s), expected);
  }
  int id = 99;
  EXPECT_EQ(VK_create_vsurf_advanced(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(VK_reset_vsurf_advanced(1, nullptr), VK_STATUS_BAD_SETTINGS);
  uint8_t exceeded = 0;
  double value = 0.0;
  // These two take no settings record and answer differently from the resets: without a kernel the
  // id is simply unknown.
  EXPECT_EQ(VK_get_outcome_status(1, &exceeded, &value), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(1, &value), VK_STATUS_UNKNOWN_ID);
}

}  // namespace
