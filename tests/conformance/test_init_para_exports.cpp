// Self-parameterising surfaces through the shared library: their creation
// with both settings forms and the answers of a new one, the constraint
// records they take, failed solutions, the boundary checks and warnings,
// and the planar scene RECT + PTS solved end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "solved_net.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Each test runs in a kernel of its own, so no test relies on the ids or surfaces of another. The
// helpers return values and therefore check with EXPECT: the ASSERT macros need a function
// returning void. After a failed creation the test goes on with whatever id was written, and later
// failures may only follow from that first one.
class InitParaExports : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body; TearDown still runs.
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  // A new kind-3 surface from settings that must be accepted.
  static int k3(const VK_VSURF_SETTINGS_s& settings = k3_settings()) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
    return id;
  }
  // The counterpart to k3: the same settings record goes through the other creation call, so any
  // difference in the answers comes from the kind of surface and not from its settings.
  static int k1() {
    const VK_VSURF_SETTINGS_s settings = k3_settings();
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced(&settings, &id), VK_STATUS_OK);
    return id;
  }
  static int bits_of(int surf) {
    // Zero means no warnings, so the start value is -1: a call that writes nothing cannot pass for
    // a surface without warnings.
    int32_t bits = -1;
    EXPECT_EQ(VK_get_warning_message(surf, &bits), VK_STATUS_OK);
    return bits;
  }
};

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

const VK_ENERGY_WEIGHTS_s kWeightsOver{0.2, 0.6, 0.3, 0};

// One creation to try. The change is applied to a fresh k3_settings() record, so a row differs
// from accepted settings only in the fields it names.
struct CreationRow {
  std::string name;
  std::function<void(VK_VSURF_SETTINGS_s&)> change;
  int expected;
};

// A refused creation writes 0 and draws no id: the next surface gets the
// id the refused one would have had.
TEST_F(InitParaExports, CreationChecksTheFirstForm) {
  // The first row changes nothing and is the control: if it fails, the refusals below say little
  // about the fields they alter.
  const std::vector<CreationRow> rows = {
      {"S3", [](VK_VSURF_SETTINGS_s&) {}, VK_STATUS_OK},
      {"tolerance 2.9e-8", [](VK_VSURF_SETTINGS_s& s) { s.tolerance = 2.9e-8; },
       VK_STATUS_BAD_SETTINGS},
      {"max_control_points 8", [](VK_VSURF_SETTINGS_s& s) { s.max_control_points = 8; },
       VK_STATUS_BAD_SIZE},
      {"mode, level, quad_sided 0",
       [](VK_VSURF_SETTINGS_s& s) { s.mode = s.level = s.quad_sided = 0; },
       VK_STATUS_BAD_SETTINGS},
      {"mode, level 0, quad_sided 1",
       [](VK_VSURF_SETTINGS_s& s) {
         // Only quad_sided differs from the row before. Mode and level 0 are refused together with
         // quad_sided 0 and accepted with 1, so the three fields are judged as a combination.
         s.mode = s.level = 0;
         s.quad_sided = 1;
       },
       VK_STATUS_OK},
      {"weights summing to 1.1", [](VK_VSURF_SETTINGS_s& s) { s.weights = &kWeightsOver; },
       VK_STATUS_BAD_ENERGY_WEIGHTS},
  };
  for (const CreationRow& row : rows) {
    // This surface only reads the id counter. If it gets id 7, an accepted creation must return 8;
    // a refused one must write 0 and leave 8 for the next k3(). No other surface may be created in
    // between, or the arithmetic is off by one.
    const int before = k3();
    VK_VSURF_SETTINGS_s settings = k3_settings();
    row.change(settings);
    int id = -1;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), row.expected) << row.name;
    if (row.expected != VK_STATUS_OK) {
      EXPECT_EQ(id, 0) << row.name;
      EXPECT_EQ(k3(), before + 1) << row.name;
    } else {
      EXPECT_EQ(id, before + 1) << row.name;
    }
  }
}

TEST_F(InitParaExports, NullRecordOrOutIdIsBadSettings) {
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  // A start value of -1 lets the checks tell a written 0 from an untouched variable.
  int id = -1;
  EXPECT_EQ(VK_create_vsurf_without_init_para(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, nullptr), VK_STATUS_BAD_SETTINGS);
  // The first call left 0 here; without this line the last check would pass even if the second
  // form wrote nothing.
  id = -1;
  EXPECT_EQ(VK_create_vsurf_without_init_para2(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
}

TEST_F(InitParaExports, CreationChecksTheSecondForm) {
  VK_VSURF_SETTINGS2_s settings = k3_settings2();
  // The bounds are crossed, 0.01 as the minimum against 0.001 as the maximum, which must be
  // refused.
  settings.tolerance_min = 0.01;
  settings.tolerance_max = 0.001;
  int id = -1;
  EXPECT_EQ(VK_create_vsurf_without_init_para2(&settings, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  // Equal bounds are the edge case that is still accepted: the range then holds the single
  // tolerance 1e-3.
  settings.tolerance_min = settings.tolerance_max = 1e-3;
  EXPECT_EQ(VK_create_vsurf_without_init_para2(&settings, &id), VK_STATUS_OK);
  EXPECT_NE(id, 0);
}

// The records are checked first, then the kernel is missed.
TEST_F(InitParaExports, CreationWithoutAKernel) {
  // The fixture has already started a kernel, so it is stopped here to reach the state under test.
  VK_terminate_kernel();
  VK_VSURF_SETTINGS_s settings = k3_settings();
  int id = -1;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(id, 0);
  // With no kernel and a bad size both present, the size is what gets reported. This pins the
  // order of the checks: had the kernel been looked for first, the answer would be
  // VK_STATUS_NOT_INITIALIZED again.
  settings.max_control_points = 8;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_BAD_SIZE);
  int32_t bits = -1;
  // Queries by id answer differently from creation: without a kernel the id is simply unknown, and
  // the warning bits are still written as 0.
  EXPECT_EQ(VK_get_warning_message(1, &bits), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(VK_check_quad_sided_possibility(1), VK_STATUS_UNKNOWN_ID);
  // Started again so that TearDown finds a running kernel, as after the other tests.
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
}

TEST_F(InitParaExports, NewSurfaceAnswers) {
  const int surf = k3();
  EXPECT_EQ(bits_of(surf), 0);
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_get_bsurf(surf, &out), VK_STATUS_NO_SOLUTION);
  uint8_t exceeded = 0;
  double value = 0.0;
  EXPECT_EQ(VK_get_outcome_status(surf, &exceeded, &value), VK_STATUS_NO_SOLUTION);
  // Replacing the net is refused because of the surface's kind, whereas new settings are accepted
  // below even before a first solution.
  EXPECT_EQ(VK_reset_bsurf(surf, &bicubic_patch().data), VK_STATUS_WRONG_KIND);
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  EXPECT_EQ(VK_reset_vsurf_advanced(surf, &settings), VK_STATUS_OK);
}

// Only kind 3 has warnings and boundary checks; the out-pointers are
// checked after the lookup.
TEST_F(InitParaExports, KindThreeQueriesLookUpKindThreeOnly) {
  const int surf = k3();
  // This id exists but belongs to the other kind, while other + 100 was never given out. Both must
  // get the same answer, so a caller cannot tell a wrong kind from a missing surface by these
  // queries.
  const int other = k1();
  int32_t bits = -1;
  EXPECT_EQ(VK_get_warning_message(other, &bits), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(bits, 0);
  bits = -1;
  EXPECT_EQ(VK_get_warning_message(other + 100, &bits), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(bits, 0);
  // Two errors at once, a wrong kind and a null pointer: the lookup wins. The same null pointer
  // with a surface of the right kind gives VK_STATUS_BAD_SIZE on the next line.
  EXPECT_EQ(VK_get_warning_message(other, nullptr), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_get_warning_message(surf, nullptr), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(VK_check_quad_sided_possibility(other), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_check_quad_sided_possibility(other + 100), VK_STATUS_UNKNOWN_ID);
  // Any value other than 0 and 1 would do. After a failed lookup the byte must still be 7, unlike
  // the warning bits, which are zeroed in the same situation.
  char byte = 7;
  EXPECT_EQ(VK_check_open_boundary_difference(other, &byte), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(byte, 7);
  EXPECT_EQ(VK_check_open_boundary_difference(other, nullptr), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_check_open_boundary_difference(surf, nullptr), VK_STATUS_BAD_SIZE);
}

// ---------------------------------------------------------------------------
// Constraint records
// ---------------------------------------------------------------------------

VK_PT_CST_DATA_s with_fields(VK_PT_CST_DATA_s data, int tolerance_class, int interior) {
  // The record arrives by value, so each row gets its own altered copy and the position record
  // itself stays as built for the last row.
  data.tolerance_class = tolerance_class;
  data.interior = interior;
  return data;
}

TEST_F(InitParaExports, PointRecordsOfKindThree) {
  const int surf = k3();
  // A derivative term without a position term: the record is refused because a derivative alone
  // does not place the point.
  PointConstraint d1_only{0.0, 0.0};
  d1_only.term(VK_CST_D1, {1.0, 0.0, 0.0}, 1.0, {1.0, 0.0});
  // The pair is deliberately huge. The last row expects this record to be taken, so adding a point
  // does not hold these two numbers to a range.
  PointConstraint position{1e6, -1e6};
  position.term(VK_CST_POSITION, {1.0, 2.0, 3.0});
  struct Row {
    std::string name;
    VK_PT_CST_DATA_s data;
    int expected;
  };
  const std::vector<Row> rows = {
      {"0x2 alone", d1_only.record(), VK_STATUS_BAD_CST_DATA},
      {"interior 2", with_fields(position.record(), 0, 2), VK_STATUS_BAD_CST_DATA},
      {"class 4", with_fields(position.record(), 4, 0), VK_STATUS_BAD_CST_DATA},
      {"position at (1e6, -1e6)", position.record(), VK_STATUS_OK},
  };
  for (const Row& row : rows) {
    int id = -1;
    EXPECT_EQ(VK_add_pt_cst(surf, &row.data, &id), row.expected) << row.name;
  }

  // Points in a set come through a different record and a different call, so the limits on
  // interior and tolerance class are tried again on this path.
  int set = 0;
  ASSERT_EQ(VK_create_multi_pt_cst(surf, 3, 0, &set), VK_STATUS_OK);
  VK_PT_POSITION_s interior2 = point_position(0.0, 0.0, Vec3{1.0, 1.0, 0.0});
  interior2.interior = 2;
  VK_PT_POSITION_s class4 = point_position(0.0, 0.0, Vec3{1.0, 1.0, 0.0}, 1.0, 4);
  EXPECT_EQ(VK_add_pt_position_set_cst(set, 1, &interior2), VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(VK_add_pt_position_set_cst(set, 1, &class4), VK_STATUS_BAD_CST_DATA);
}

TEST_F(InitParaExports, CurvesWithoutUvCurveOnKindThreeOnly) {
  // Each call makes its own surface. Kind 3 works out the uv curve when it solves; the other kind
  // needs it in the record and refuses the line at once.
  EXPECT_EQ(add_line(k3(), {0, 0, 0}, {1, 0, 0}), VK_STATUS_OK);
  EXPECT_EQ(add_line(k1(), {0, 0, 0}, {1, 0, 0}), VK_STATUS_BAD_BSPLINE);
}

// A modified curve keeps its id; its record is checked as when added.
TEST_F(InitParaExports, ModifiedCurveKeepsItsId) {
  const int surf = k3();
  int id = 0;
  ASSERT_EQ(add_line(surf, {0, 0, 0}, {10, 0, 0}, nullptr, &id), VK_STATUS_OK);
  CurveRecord longer;
  line(longer, {0, 0, 0}, {20, 0, 0});
  EXPECT_EQ(VK_modify_curve_cst(id, longer.data()), VK_STATUS_OK);
  CurveRecord position_only;
  // This leaves position as the only request flag, which a modification must refuse.
  line(position_only, {0, 0, 0}, {10, 0, 0}).flags(VK_CST_POSITION);
  EXPECT_EQ(VK_modify_curve_cst(id, position_only.data()), VK_STATUS_BAD_CST_PARAMETER);
  double interval[2] = {};
  EXPECT_EQ(VK_get_interval_from_curve_cst(id, interval), VK_STATUS_OK);
  // The interval is in the curve's parameter and not its length: it ends at 1 although the last
  // accepted line runs from 0 to 20. The id also still answers after the refused modification.
  EXPECT_EQ(interval[1], 1.0);
}

TEST_F(InitParaExports, UvAnswersWaitForASolution) {
  const int surf = k3();
  std::array<int, 4> sides{};
  PtsIds pts;
  ASSERT_EQ(add_rect(surf, &sides), VK_STATUS_OK);
  ASSERT_EQ(add_pts(surf, &pts), VK_STATUS_OK);
  double uv[2] = {};
  // The constraints exist, so their ids are found, but their uv places come only with a solution.
  // These queries say VK_STATUS_NOT_AVAILABLE, where queries on the surface itself say
  // VK_STATUS_NO_SOLUTION.
  EXPECT_EQ(VK_get_uv_from_point_cst(pts.point, uv), VK_STATUS_NOT_AVAILABLE);
  VK_BCURVE_DATA_s curve{};
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(sides[0], &curve), VK_STATUS_NOT_AVAILABLE);
  std::array<VK_PT_UV_POSITION_s, 3> out{};
  EXPECT_EQ(VK_get_uvs_from_multi_pt_cst(pts.set, out.data()), VK_STATUS_NOT_AVAILABLE);
}

// ---------------------------------------------------------------------------
// Failed solutions
// ---------------------------------------------------------------------------

struct FailureRow {
  std::string name;
  std::function<void(int)> build;
};

// A failed surface has no net to give; every failure answers 3.
TEST_F(InitParaExports, SolutionsThatFail) {
  // The first pair leaves a gap of 1 between (1,0,0) and (2,0,0). The second pair does meet at
  // (1,0,0), but both lines lie on the x axis and enclose no area. The three equal points span
  // nothing at all.
  const std::vector<FailureRow> rows = {
      {"two lines apart",
       [](int s) {
         add_line(s, {0, 0, 0}, {1, 0, 0});
         add_line(s, {2, 0, 0}, {3, 0, 0});
       }},
      {"two lines on one line",
       [](int s) {
         add_line(s, {0, 0, 0}, {1, 0, 0});
         add_line(s, {1, 0, 0}, {2, 0, 0});
       }},
      {"three points at one place",
       [](int s) {
         for (int i = 0; i < 3; ++i) add_interior_point(s, {1, 1, 1});
       }},
  };
  for (const FailureRow& row : rows) {
    const int surf = k3();
    row.build(surf);
    EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_SOLVE_FAILED) << row.name;
    VK_BSURF_DATA_s out{};
    EXPECT_EQ(VK_get_bsurf(surf, &out), VK_STATUS_NO_SOLUTION) << row.name;
    VK_free_vsurf(surf);
  }
}

// ---------------------------------------------------------------------------
// Boundary checks
// ---------------------------------------------------------------------------

TEST_F(InitParaExports, QuadSidedPossibility) {
  const std::vector<FailureRow> builds = {
      {"nothing", [](int) {}},
      {"one line", [](int s) { add_line(s, {0, 0, 0}, {1, 0, 0}); }},
      {"two lines",
       [](int s) {
         add_line(s, {0, 0, 0}, {1, 0, 0});
         add_line(s, {1, 0, 0}, {1, 1, 0});
       }},
      {"four sides and an interior line",
       [](int s) {
         add_rect(s);
         CurveRecord inner;
         line(inner, {1, 1, 0}, {2, 2, 0}).interior(1);
         int id = 0;
         VK_add_curve_cst(s, inner.data(), &id);
       }},
      {"two lines and a point set",
       [](int s) {
         add_line(s, {0, 0, 0}, {1, 0, 0});
         add_line(s, {1, 0, 0}, {1, 1, 0});
         // The set is created for one point and never filled. Its existence alone turns the answer
         // for two lines from VK_STATUS_OK into VK_STATUS_NOT_FOUR_SIDED.
         int set = 0;
         VK_create_multi_pt_cst(s, 1, 0, &set);
       }},
      {"two lines, one of class 1",
       [](int s) {
         add_line(s, {0, 0, 0}, {1, 0, 0});
         CurveRecord other;
         // The only difference from the plain two lines is the tolerance class of the second, and
         // that is enough for VK_STATUS_BAD_SETTINGS.
         line(other, {1, 0, 0}, {1, 1, 0}).tol_class(1);
         int id = 0;
         VK_add_curve_cst(s, other.data(), &id);
       }},
  };
  // Matched to builds by position, so a new row needs its answer at the same index. The check does
  // not ask for exactly four curves: two lines pass and one does not, while four sides with a line
  // inside are refused for what is inside.
  const int expected[] = {VK_STATUS_SOLVE_FAILED, VK_STATUS_NOT_FOUR_SIDED,
                          VK_STATUS_OK,           VK_STATUS_NOT_FOUR_SIDED,
                          VK_STATUS_NOT_FOUR_SIDED, VK_STATUS_BAD_SETTINGS};
  for (std::size_t i = 0; i < builds.size(); ++i) {
    const int surf = k3();
    builds[i].build(surf);
    EXPECT_EQ(VK_check_quad_sided_possibility(surf), expected[i]) << builds[i].name;
  }
}

TEST_F(InitParaExports, OpenBoundaryDifferenceWaitsForASolution) {
  const int surf = k3();
  add_line(surf, {0, 0, 0}, {1, 0, 0});
  add_line(surf, {1, 0, 0}, {1, 1, 0});
  char byte = 7;
  EXPECT_EQ(VK_check_open_boundary_difference(surf, &byte), VK_STATUS_NO_SOLUTION);
  // The surface is found but unsolved, so the byte is cleared from 7 to 0. Only a failed lookup
  // leaves it untouched.
  EXPECT_EQ(byte, 0);
}

// Two lines apart are two open loops of one curve each: a normal on either
// is at an open end.  The check answers on a failed surface.
TEST_F(InitParaExports, OpenBoundaryDifferenceOnAFailedSurface) {
  const Vec3 up{0.0, 0.0, 1.0};
  // A null pointer adds the line without a normal; otherwise the line prescribes the normal
  // pointed to.
  struct Row {
    const Vec3* first;
    const Vec3* second;
    char expected;
  };
  const Row rows[] = {{nullptr, nullptr, 0}, {&up, nullptr, 1}, {nullptr, &up, 1}};
  for (const Row& row : rows) {
    const int surf = k3();
    add_line(surf, {0, 0, 0}, {1, 0, 0}, row.first);
    add_line(surf, {2, 0, 0}, {3, 0, 0}, row.second);
    // The failure is a needed step and not a side effect: before any attempt the check answers
    // VK_STATUS_NO_SOLUTION, and after a failed one it answers VK_STATUS_OK with a real result.
    EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_SOLVE_FAILED);
    char byte = 7;
    EXPECT_EQ(VK_check_open_boundary_difference(surf, &byte), VK_STATUS_OK);
    EXPECT_EQ(byte, row.expected);
    VK_free_vsurf(surf);
  }
}

// ---------------------------------------------------------------------------
// Warnings
// ---------------------------------------------------------------------------

// Two lines meeting across a gap of 0.003, more than the tolerance 1e-3.
int gapped_pair(int surf) {
  // The first line ends at (1,0,0) and the second starts at (1.003,0,0). The gap of 0.003 is three
  // times the tolerance 1e-3 but below the 5e-3 used later, so the same pair serves as both a bad
  // and a good junction. Only the second status is returned.
  add_line(surf, {0, 0, 0}, {1, 0, 0});
  return add_line(surf, {1.003, 0, 0}, {1.003, 1, 0});
}

TEST_F(InitParaExports, FlavourQueryChecksJunctionsWithoutWarning) {
  const int surf = k3();
  ASSERT_EQ(gapped_pair(surf), VK_STATUS_OK);
  double flavour = 0.0;
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(surf, &flavour), VK_STATUS_OK);
  // Only the range is checked, from 1 to 4, so the test does not depend on the exact figure.
  EXPECT_GE(flavour, 1.0);
  EXPECT_LE(flavour, 4.0);
  // The gap exceeds the tolerance, yet the query leaves the warning bits at 0; they are raised by
  // a solution.
  EXPECT_EQ(bits_of(surf), 0);
}

TEST_F(InitParaExports, SolutionWarnsOfAGapBeyondTheTolerance) {
  const int surf = k3();
  ASSERT_EQ(gapped_pair(surf), VK_STATUS_OK);
  // The status is left unchecked on purpose of the test's scope: what counts here is the warning,
  // whether or not the pair solves.
  VK_generate_solution(surf);
  EXPECT_EQ(bits_of(surf), VK_WARNING_POSITION);
  const VK_VSURF_SETTINGS_s same = k3_settings();
  // Resetting clears the warnings even though the settings are unchanged.
  EXPECT_EQ(VK_reset_vsurf_advanced(surf, &same), VK_STATUS_OK);
  EXPECT_EQ(bits_of(surf), 0);

  VK_VSURF_SETTINGS_s looser = k3_settings();
  // Now 0.003 lies within the tolerance, so solving the same two lines must raise no warning.
  looser.tolerance = 5e-3;
  EXPECT_EQ(VK_reset_vsurf_advanced(surf, &looser), VK_STATUS_OK);
  VK_generate_solution(surf);
  EXPECT_EQ(bits_of(surf), 0);
}

// ---------------------------------------------------------------------------
// RECT + PTS solved
// ---------------------------------------------------------------------------

struct Scene {
  // The surface with the ids of its constraints, which are needed after solving to ask where each
  // one landed in uv.
  int surf = 0;
  std::array<int, 4> sides{};
  PtsIds pts;
};

Scene rect_pts(int surf) {
  Scene scene;
  scene.surf = surf;
  EXPECT_EQ(add_rect(surf, &scene.sides), VK_STATUS_OK);
  EXPECT_EQ(add_pts(surf, &scene.pts), VK_STATUS_OK);
  return scene;
}

// The affine map the projection finds is the exact penalised minimum, so
// the net stays in the plane; the sides are met up to the driver's sample
// jitter of size x 1e-7.
TEST_F(InitParaExports, RectangleWithPointsSolvesInItsPlane) {
  const Scene scene = rect_pts(k3());
  ASSERT_EQ(VK_generate_solution(scene.surf), VK_STATUS_OK);
  VK_BSURF_DATA_s net{};
  ASSERT_EQ(VK_get_bsurf(scene.surf, &net), VK_STATUS_OK);
  // Control points are stored as x, y, z in turn, so 3 * i + 2 is the height of point i above the
  // plane z = 0.
  for (int i = 0; i < net.u_count * net.v_count; ++i)
    EXPECT_LE(std::fabs(net.control_points[3 * i + 2]), 1e-12);

  const std::array<Vec3, 4> c = rect_corners();
  for (int side = 0; side < 4; ++side) {
    VK_BCURVE_DATA_s uv{};
    ASSERT_EQ(VK_get_uv_bcurve_from_curve_cst(scene.sides[side], &uv), VK_STATUS_OK);
    EXPECT_EQ(uv.dimension, 2);
    const Vec3& p = c[side];
    // Side k runs from corner k to the next one; the remainder brings side 3 back to corner 0.
    const Vec3& q = c[(side + 1) % 4];
    // Takes 21 samples, ends included, at steps of 0.05. The same t is used on the uv curve and on
    // the straight side, so this checks the parameterisation along the side as well as its shape:
    // a point on the right line but at the wrong t fails.
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0;
      const std::array<double, 2> w = uv_curve_point(uv, t);
      const Vec3 target{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), 0.0};
      EXPECT_LE(distance(surface_point(net, w[0], w[1]), target), 1e-5) << side << " " << t;
    }
  }
  double uv[2] = {};
  ASSERT_EQ(VK_get_uv_from_point_cst(scene.pts.point, uv), VK_STATUS_OK);
  EXPECT_LE(distance(surface_point(net, uv[0], uv[1]), pts_point()), 1e-6);
  // The call is given no length, so the array must have room for the whole set.
  std::array<VK_PT_UV_POSITION_s, 3> points{};
  ASSERT_EQ(VK_get_uvs_from_multi_pt_cst(scene.pts.set, points.data()), VK_STATUS_OK);
  // Each entry returns the prescribed position beside its uv, so the target needs no second
  // lookup.
  for (const VK_PT_UV_POSITION_s& point : points)
    EXPECT_LE(distance(surface_point(net, point.u, point.v), Vec3{point.x, point.y, point.z}),
              1e-6);

  uint8_t exceeded = 1;
  double value = 0.0;
  ASSERT_EQ(VK_get_outcome_status(scene.surf, &exceeded, &value), VK_STATUS_OK);
  EXPECT_EQ(exceeded, 0);
  // The comparison is exact: when nothing is exceeded, the reported value is the tolerance of the
  // settings itself and not a measured deviation.
  EXPECT_EQ(value, 1e-3);
  EXPECT_EQ(bits_of(scene.surf), 0);
}

// A planar boundary whose every side prescribes the plane's normal, with
// nothing inside, asks for the flattening; when that fails, the fallback
// projects it, and the net stays in the plane.
// A planar boundary whose curves prescribe the plane's normal is flattened
// (over the two points above it), with or without the projection to fall
// back on, and the surface stays in its plane.
TEST_F(InitParaExports, PlanarNormalBoundaryStaysInItsPlane) {
  for (const int fallback : {1, 0}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.projection_fallback = fallback;
    const int surf = k3(settings);
    const Vec3 up{0.0, 0.0, 1.0};
    ASSERT_EQ(add_rect(surf, nullptr, &up), VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK) << fallback;
    VK_BSURF_DATA_s net{};
    ASSERT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
    // Without this check an empty net would pass, as the loop below would have nothing to test.
    ASSERT_GT(net.u_count * net.v_count, 0);
    for (int i = 0; i < net.u_count * net.v_count; ++i)
      EXPECT_LE(std::fabs(net.control_points[3 * i + 2]), 1e-9) << i;
    EXPECT_EQ(bits_of(surf), 0);
    VK_free_vsurf(surf);
  }
}

// The net, read back as numbers.
std::vector<double> net_of(int surf) {
  // Cleared first, so a failed read is recognised by its null pointer. The empty list returned
  // then would equal another empty one, but the check on the status has already failed the test.
  VK_BSURF_DATA_s net{};
  EXPECT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
  if (net.control_points == nullptr) return {};
  // Copies the numbers out, points first and then both knot lists, so that nets can be compared
  // with a plain ==.
  std::vector<double> values(net.control_points,
                             net.control_points + 3 * net.u_count * net.v_count);
  values.insert(values.end(), net.u_knots, net.u_knots + net.u_distinct_count);
  values.insert(values.end(), net.v_knots, net.v_knots + net.v_distinct_count);
  return values;
}

TEST_F(InitParaExports, BothSettingsFormsGiveTheSameNet) {
  const Scene first = rect_pts(k3());
  ASSERT_EQ(VK_generate_solution(first.surf), VK_STATUS_OK);
  const VK_VSURF_SETTINGS2_s settings = k3_settings2();
  int id = 0;
  ASSERT_EQ(VK_create_vsurf_without_init_para2(&settings, &id), VK_STATUS_OK);
  const Scene second = rect_pts(id);
  ASSERT_EQ(VK_generate_solution(second.surf), VK_STATUS_OK);
  // Repeats the first form. If this net differs too, the solution itself does not repeat; if only
  // the second differs, the settings form is to blame.
  const Scene third = rect_pts(k3());
  ASSERT_EQ(VK_generate_solution(third.surf), VK_STATUS_OK);
  // Compared without a tolerance: the nets must have equal numbers throughout, not merely close
  // ones.
  EXPECT_EQ(net_of(first.surf), net_of(second.surf));
  EXPECT_EQ(net_of(first.surf), net_of(third.surf));
}

// An edit after a solution puts the surface back to unsolved; solving
// again places the new point too.
TEST_F(InitParaExports, EditAfterSolutionAsksForAnother) {
  const Scene scene = rect_pts(k3());
  ASSERT_EQ(VK_generate_solution(scene.surf), VK_STATUS_OK);
  VK_BCURVE_DATA_s uv{};
  ASSERT_EQ(VK_get_uv_bcurve_from_curve_cst(scene.sides[0], &uv), VK_STATUS_OK);
  EXPECT_EQ(uv.dimension, 2);
  int point = 0;
  // Adding the point drops the whole solution, including the uv curve of a side that was not
  // touched and that answered just before.
  ASSERT_EQ(add_interior_point(scene.surf, {2, 1, 0}, &point), VK_STATUS_OK);
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(scene.sides[0], &uv), VK_STATUS_NOT_AVAILABLE);
  VK_BSURF_DATA_s net{};
  EXPECT_EQ(VK_get_bsurf(scene.surf, &net), VK_STATUS_NO_SOLUTION);
  ASSERT_EQ(VK_generate_solution(scene.surf), VK_STATUS_OK);
  ASSERT_EQ(VK_get_bsurf(scene.surf, &net), VK_STATUS_OK);
  double at[2] = {};
  ASSERT_EQ(VK_get_uv_from_point_cst(point, at), VK_STATUS_OK);
  EXPECT_LE(distance(surface_point(net, at[0], at[1]), Vec3{2, 1, 0}), 1e-6);
}

TEST_F(InitParaExports, FlavourOfASolvedSurfaceSamplesNothing) {
  const int surf = k3();
  CurveRecord bottom;
  // The bottom side comes from a callback that counts its calls, which makes any sampling of the
  // curve visible to the test.
  unparameterised(bottom).own_callback(VK_CST_POSITION, counting_bottom_line, {0}, {0}, 1.0);
  int id = 0;
  ASSERT_EQ(VK_add_curve_cst(surf, bottom.data(), &id), VK_STATUS_OK);
  const std::array<Vec3, 4> c = rect_corners();
  // Starts at 1 because the counting curve already stands for the side from corner 0 to corner 1.
  for (int i = 1; i < 4; ++i) ASSERT_EQ(add_line(surf, c[i], c[(i + 1) % 4]), VK_STATUS_OK);
  ASSERT_EQ(add_pts(surf), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  // Reset only after solving, so that calls made while adding and solving are not counted.
  bottom_line_calls() = 0;
  double flavour = 0.0;
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(surf, &flavour), VK_STATUS_OK);
  EXPECT_EQ(bottom_line_calls(), 0);
  // The edit discards the solution, so the same query must sample the curve again. This also
  // guards the zero above: it shows that the counter does move when the query samples.
  ASSERT_EQ(add_interior_point(surf, {2, 1, 0}), VK_STATUS_OK);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(surf, &flavour), VK_STATUS_OK);
  EXPECT_GT(bottom_line_calls(), 0);
}

}  // namespace
