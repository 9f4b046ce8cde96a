// The constraint base: derivative order and coupling read from the flag
// word, the term weights by derivative order, and the stage-weight laws of
// the advanced surface's constraints.
#include <gtest/gtest.h>

#include "constraints/constraint.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Relative tolerance for weights that are products of a few decimal factors.
constexpr double kProductTolerance = 1e-14;

// Scales the allowance with the expected value: 15000 may be off by 1.5e-10, while 1e-12 may be
// off by just 1e-26. An expected value of 0 would leave no allowance and demand an exact match.
void expect_relative(double expected, double actual) {
  EXPECT_NEAR(expected, actual, kProductTolerance * (expected < 0 ? -expected : expected));
}

struct OrderCase {
  int flags;
  int order;
};

// Normal counts as first order and curvature as second, each also when joined to a position. The
// row with D1, D2 and D3 together expects 3, so the orders are not added up, and an empty flag
// word gives order 0.
TEST(ConstraintBase, DerivativeOrderFollowsTheHighestDerivativeFlag) {
  const OrderCase cases[] = {
      {VK_CST_POSITION, 0},
      {VK_CST_POSITION | VK_CST_NORMAL, 1},
      {VK_CST_POSITION | VK_CST_CURVATURE, 2},
      {VK_CST_POSITION | VK_CST_D3_DIRECTION, 3},
      {VK_CST_D1, 1},
      {VK_CST_D1_DIRECTION, 1},
      {VK_CST_D2, 2},
      {VK_CST_D2_DIRECTION, 2},
      {VK_CST_D3, 3},
      {VK_CST_D1 | VK_CST_D2 | VK_CST_D3, 3},
      {0, 0},
  };
  for (const OrderCase& c : cases) {
    const VCS_CST_BASE_c base(VK_KIND_PT_CST, c.flags, 0);
    EXPECT_EQ(c.order, base.derivative_order()) << "flags " << c.flags;
  }
}

struct CouplingCase {
  int flags;
  bool couples;
};

// A single direction or normal bit is enough to couple. Plain derivatives do not couple even when
// all three orders are set, and curvature does not either, although it raises the derivative order
// to 2.
TEST(ConstraintBase, DirectionAndNormalFlagsCoupleTheCoordinates) {
  const CouplingCase cases[] = {
      {VK_CST_NORMAL, true},
      {VK_CST_D1_DIRECTION, true},
      {VK_CST_D2_DIRECTION, true},
      {VK_CST_D3_DIRECTION, true},
      {VK_CST_POSITION | VK_CST_NORMAL, true},
      {VK_CST_POSITION | VK_CST_D1 | VK_CST_D2 | VK_CST_D3, false},
      {VK_CST_POSITION, false},
      {VK_CST_CURVATURE, false},
  };
  for (const CouplingCase& c : cases) {
    const VCS_CST_BASE_c base(VK_KIND_PT_CST, c.flags, 0);
    EXPECT_EQ(c.couples, base.couples_coordinates()) << "flags " << c.flags;
  }
}

TEST(ConstraintBase, UnregisteredBaseKeepsIdZeroAndItsFlags) {
  const VCS_CST_BASE_c base(VK_KIND_VC_PT_CST, 0x13, 0);
  EXPECT_EQ(0u, base.id());
  EXPECT_EQ(VK_KIND_VC_PT_CST, base.kind());
  EXPECT_EQ(0x13, base.flags);
}

// The weight expected for w = 1; other weights scale it linearly, so D3 at w = 1e-12 expects
// 7.5e-11.
struct OrderWeightCase {
  int bit;
  double per_unit_weight;
};

TEST(TermWeight, OrderWeightGrowsDownWithTheDerivativeOrder) {
  const OrderWeightCase cases[] = {
      {VK_CST_POSITION, 5e8},       {VK_CST_D1, 5e6},  {VK_CST_D1_DIRECTION, 5e6},
      {VK_CST_NORMAL, 5e6},         {VK_CST_D2, 15000}, {VK_CST_D2_DIRECTION, 15000},
      {VK_CST_D3, 75},              {VK_CST_D3_DIRECTION, 75},
  };
  // 0.125 and 1e-12 are the cubes of 0.5 and 1e-4, so the last value is the smallest stored weight
  // that an accepted record weight can produce.
  for (const double w : {1.0, 0.125, 1e-12}) {
    for (const OrderWeightCase& c : cases) {
      // The comparison sits in a helper, so a failure would show the helper's own line; the trace
      // adds the bit that was being tried.
      SCOPED_TRACE(c.bit);
      expect_relative(c.per_unit_weight * w, vk_term_order_weight(w, c.bit));
    }
  }
}

// A factor of exactly 1 leaves the full position weight of 5e8, so a bit without an entry of its
// own gets the strongest weight, not zero.
TEST(TermWeight, UnlistedBitsWeighLikeAPosition) {
  EXPECT_EQ(1.0, vk_term_order_factor(VK_CST_CURVATURE));
  EXPECT_EQ(1.0, vk_term_order_factor(VK_CST_TANGENT));
  EXPECT_EQ(5e8, vk_term_order_weight(1.0, VK_CST_NEIGHBOR_TANGENT));
}

TEST(TermWeight, RecordWeightsAreCheckedInsideTheClosedRange) {
  struct Case {
    double w;
    int status;
  };
  // Both ends are accepted. 1.0 + 1e-15 is a distinct double just above 1. NaN compares false with
  // both limits, so a check that merely looks for values outside the range would let it through.
  const Case cases[] = {
      {1e-4, VK_STATUS_OK},
      {1.0, VK_STATUS_OK},
      {0.5, VK_STATUS_OK},
      {9.9e-5, VK_STATUS_BAD_CST_PARAMETER},
      {1.0 + 1e-15, VK_STATUS_BAD_CST_PARAMETER},
      {0.0, VK_STATUS_BAD_CST_PARAMETER},
      {-0.5, VK_STATUS_BAD_CST_PARAMETER},
      {__builtin_nan(""), VK_STATUS_BAD_CST_PARAMETER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, vk_check_term_weight(c.w)) << c.w;
}

TEST(TermWeight, StoredWeightIsTheCube) {
  // 0.5 and 1 have exact cubes in binary and are compared exactly; 1e-4 has no exact binary form
  // and needs the relative tolerance.
  EXPECT_EQ(0.125, vk_cube_weight(0.5));
  EXPECT_EQ(1.0, vk_cube_weight(1.0));
  expect_relative(1e-12, vk_cube_weight(1e-4));
}

struct ClassCase {
  int tolerance_class;
  bool early;
  double ratio;
  double factor;
};

TEST(StageWeight, ClassFactorPerToleranceClassAndStage) {
  // Class 1 uses the ratio, raised to 0.65 in early stages: 0.3 becomes 0.65, 0.9 stays. In later
  // stages 0.3 is taken as it is. Classes 2 and 3 go from 0.65 early to 0.05 and 0.02 later, and
  // class 0 stays at 1.
  const ClassCase cases[] = {
      {1, true, 0.3, 0.65},  {1, true, 0.9, 0.9},   {1, false, 0.3, 0.3},
      {2, true, 0.3, 0.65},  {2, false, 0.3, 0.05}, {2, false, 7.0, 0.05},
      {3, true, 0.3, 0.65},  {3, false, 0.3, 0.02}, {0, true, 0.3, 1.0},
      {0, false, 0.01, 1.0},
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(c.factor, vk_class_weight_factor(c.tolerance_class, c.early, c.ratio))
        << "class " << c.tolerance_class << " early " << c.early << " ratio " << c.ratio;
  }
}

struct StageCase {
  bool normal_term;
  int stage;
  double a;
  double factor;
  double weight;
};

TEST(StageWeight, LaterStagesClampTheWeightEarlyStagesDoNot) {
  // The weight starts as a * factor and is then limited. 0.01 * 1 is raised to 0.019; 5 * 0.05 =
  // 0.25 is cut to 0.2, yet 0.5 * 0.5 = 0.25 passes because its class factor is large.
  const StageCase cases[] = {
      {false, 4, 0.01, 1.0, 0.019},   // floor
      {false, 4, 5.0, 0.05, 0.2},     // ceiling for a small class factor
      {false, 4, 0.5, 0.05, 0.025},   // inside
      {false, 4, 0.5, 0.5, 0.25},     // no ceiling for a large class factor
      {true, 1, 0.1, 1.0, 0.075},     // normal term in stage 1: 3/4, no floor
      {true, 2, 0.1, 1.0, 0.0825},    // normal term in stage 2: 0.825
      {false, 1, 0.01, 1.0, 0.01},    // no floor in stage 1
      {false, 2, 5.0, 0.05, 0.25},    // no ceiling in stage 2
      {true, 3, 0.01, 1.0, 0.019},    // normal terms are not reduced later
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "normal " << c.normal_term << " stage " << c.stage
                                    << " a " << c.a << " factor " << c.factor);
    expect_relative(c.weight, vk_stage_weight(c.normal_term, c.stage, c.a, c.factor));
  }
}

}  // namespace
