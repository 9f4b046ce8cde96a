// Advanced surfaces through the shared library: every row of the settings
// checks of both creating functions, out_id and the id counter on failure,
// the resets' record-before-lookup order and the kinds they accept,
// constraints and forces surviving a reset, the answers without a kernel,
// and the solution not offered yet.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


const VK_ENERGY_WEIGHTS_s kReservedWeights{0.0, 0.7, 0.3, 1};
const VK_ENERGY_WEIGHTS_s kWeightsOver{0.2, 0.6, 0.3, 0};

struct Row1 {
  std::string name;
  std::function<void(VK_VSURF_SETTINGS_s&)> change;
  int expected;
};

struct Row2 {
  std::string name;
  std::function<void(VK_VSURF_SETTINGS2_s&)> change;
  int expected;
};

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
         s.mode = 0;
         s.level = 0;
       },
       VK_STATUS_BAD_SETTINGS},
      {"quad_sided alone",
       [](VK_VSURF_SETTINGS_s& s) {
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

const std::vector<Row2>& rows2() {
  static const std::vector<Row2> rows = {
      {"unchanged", [](VK_VSURF_SETTINGS2_s&) {}, VK_STATUS_OK},
      {"min 0.01 above max 0.001",
       [](VK_VSURF_SETTINGS2_s& s) {
         s.tolerance_min = 0.01;
         s.tolerance_max = 0.001;
       },
       VK_STATUS_BAD_SETTINGS},
      {"min equal to max",
       [](VK_VSURF_SETTINGS2_s& s) {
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

// Bicubic, 8 x 8 control points over [0, 1]^2.
const Definition kPlainDefinition{{3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}},
                                  {3, {0, 0.2, 0.4, 0.6, 0.8, 1}, {4, 1, 1, 1, 1, 4}}};

class AdvancedSurfaceExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  static int create1(const VK_VSURF_SETTINGS_s& s = set1()) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), VK_STATUS_OK);
    return id;
  }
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Record s = base();
    row.change(s);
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
  const int ok_rows = static_cast<int>(
      std::count_if(rows1().begin(), rows1().end(), [](const Row1& r) { return r.expected == 0; }));
  EXPECT_EQ(create1(), before + ok_rows + 1);
}

TEST_F(AdvancedSurfaceExports, SecondFormCreationTable) {
  const int before = create1();
  expect_creation_table(rows2(), set2, VK_create_vsurf_advanced2, before);
  const int ok_rows = static_cast<int>(
      std::count_if(rows2().begin(), rows2().end(), [](const Row2& r) { return r.expected == 0; }));
  EXPECT_EQ(create1(), before + ok_rows + 1);
}

TEST_F(AdvancedSurfaceExports, NullRecordOrOutIdCreatesNothing) {
  const int last = create1();
  int id = 99;
  EXPECT_EQ(VK_create_vsurf_advanced(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  id = 99;
  EXPECT_EQ(VK_create_vsurf_advanced2(nullptr, &id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(id, 0);
  const VK_VSURF_SETTINGS_s s = set1();
  const VK_VSURF_SETTINGS2_s s2 = set2();
  EXPECT_EQ(VK_create_vsurf_advanced(&s, nullptr), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(VK_create_vsurf_advanced2(&s2, nullptr), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(create1(), last + 1);
}

TEST_F(AdvancedSurfaceExports, ResetsAnswerTheCreationCodesOnAnAdvancedSurface) {
  const int surface = create1();
  for (const Row1& row : rows1()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS_s s = set1();
    row.change(s);
    EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), row.expected);
  }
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

TEST_F(AdvancedSurfaceExports, ResetKeepsThePressure) {
  const int surface = create1();
  VK_AREA_PRESSURE_DATA_s pressure{};
  pressure.magnitude = 1.0;
  pressure.direction[2] = 1.0;
  pressure.mode = 1;
  pressure.fraction = 0.5;
  int force = 0;
  ASSERT_EQ(VK_add_area_pressure(surface, &pressure, &force), VK_STATUS_OK);
  ASSERT_NE(force, 0);
  const VK_VSURF_SETTINGS2_s s2 = set2();
  EXPECT_EQ(VK_reset_vsurf_advanced2(surface, &s2), VK_STATUS_OK);
  const VK_VSURF_SETTINGS_s s = set1();
  EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), VK_STATUS_OK);
  EXPECT_EQ(VK_remove_physical_force(force), VK_STATUS_OK);
  EXPECT_EQ(VK_remove_physical_force(force), VK_STATUS_UNKNOWN_ID);
}

TEST_F(AdvancedSurfaceExports, FreeingRemovesTheSurface) {
  const int surface = create1();
  VK_free_vsurf(surface);
  const VK_VSURF_SETTINGS_s s = set1();
  EXPECT_EQ(VK_reset_vsurf_advanced(surface, &s), VK_STATUS_UNKNOWN_ID);
}

TEST_F(AdvancedSurfaceExports, SolutionIsNotOfferedYet) {
  const int surface = create1();
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_SOLVE_FAILED);
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_NO_SOLUTION);
}

TEST_F(AdvancedSurfaceExports, OutcomeAndFlavourOnlyOnAdvancedSurfaces) {
  const int advanced = create1();
  const int plain = create_plain();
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

TEST(AdvancedSurfaceWithoutKernel, RecordErrorsFirstThenNotInitialised) {
  VK_terminate_kernel();
  for (const Row1& row : rows1()) {
    SCOPED_TRACE(row.name);
    VK_VSURF_SETTINGS_s s = set1();
    row.change(s);
    const int expected = row.expected == VK_STATUS_OK ? VK_STATUS_NOT_INITIALIZED : row.expected;
    int id = 99;
    EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), expected);
    EXPECT_EQ(id, 0);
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
  EXPECT_EQ(VK_get_outcome_status(1, &exceeded, &value), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(1, &value), VK_STATUS_UNKNOWN_ID);
}

}  // namespace
