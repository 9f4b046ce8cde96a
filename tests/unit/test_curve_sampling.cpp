// The sample store of curve constraints: the initial density law on plain
// and advanced owners, node and weight placement, the change runs that
// target caches follow, interval growth and splits, breakpoint thinning and
// application, refinement by knot-span scores, the per-sample basis
// records, and the helpers (rule orders, the basis block, uv work buffers,
// the refinement scratch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/knot_vector.h"
#include "bspline/quadrature.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_sampling.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::AdvancedOwnerSettings;
using pelkor_test::counts_of;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::Definition;
using pelkor_test::KnotBlock;
using pelkor_test::runs_of;
using pelkor_test::SampleRun;

constexpr int kNew = VK_RUN_NEW;
constexpr int kKept = VK_RUN_KEPT;
constexpr int kRemoved = VK_RUN_REMOVED;

constexpr int kLegendre = VK_QUADRATURE_GAUSS_LEGENDRE;
constexpr int kLeft = VK_QUADRATURE_GAUSS_RADAU_LEFT;
constexpr int kRight = VK_QUADRATURE_GAUSS_RADAU_RIGHT;
constexpr int kLobatto = VK_QUADRATURE_GAUSS_LOBATTO;

std::vector<int> rules_of(const VK_CURVE_CST_SAMPLING_c& store) {
  std::vector<int> rules;
  for (const VK_CURVE_CST_INTERVAL_s& interval : store.intervals()) rules.push_back(interval.rule);
  return rules;
}
// The chain's interval ends: a of every interval, then b of the last.
std::vector<double> bounds_of(const VK_CURVE_CST_SAMPLING_c& store) {
  std::vector<double> bounds;
  for (const VK_CURVE_CST_INTERVAL_s& interval : store.intervals()) bounds.push_back(interval.a);
  if (!store.intervals().empty()) bounds.push_back(store.intervals().back().b);
  return bounds;
}

// Constraints whose tolerance class is set directly, as the advanced
// variant will answer it from its record.
class ClassedCurve : public VK_CURVE_CST_c {
 public:
  static ClassedCurve* add(VK_VSURF_c* surface, CurveRecord& record, int tolerance_class) {
    const VK_CURVE_CST_DATA_s* data = record.data();
    EXPECT_EQ(vk_check_curve_cst_data(data, surface->kind()), VK_STATUS_OK);
    VK_CURVE_CST_PARTS_s parts;
    if (vk_build_curve_cst_parts(*surface, *data, &parts) != VK_STATUS_OK) {
      ADD_FAILURE() << "parts not built";
      return nullptr;
    }
    auto* cst = new ClassedCurve(surface, &parts, tolerance_class);
    surface->csts.push_back(cst);
    return cst;
  }
  int tolerance_class() const override { return class_; }

 private:
  ClassedCurve(VK_VSURF_c* surface, VK_CURVE_CST_PARTS_s* parts, int tolerance_class)
      : VK_CURVE_CST_c(surface, parts), class_(tolerance_class) {}
  int class_;
};

// Surfaces with the u knots of the refinement cases: bicubic, uniform u
// knots of the given spacing over [0, 1], one v span.
const Definition& fine_u_definition(int spans) {
  static std::vector<std::unique_ptr<Definition>> made;
  for (const auto& definition : made)
    if (static_cast<int>(definition->u.knots.size()) == spans + 1) return *definition;
  made.push_back(std::make_unique<Definition>(pelkor_test::uniform_block(3, spans + 3),
                                              KnotBlock{3, {0.0, 1.0}, {4, 4}}));
  return *made.back();
}

class CurveSamplingTest : public pelkor_test::CurveTest {
 protected:
  void TearDown() override {
    vk_aligned_test_fail_allocation(0);
    pelkor_test::CurveTest::TearDown();
  }

  // A curve with a straight position target of length L over [0, 1] along
  // the default uv segment, its length computed.
  static VK_CURVE_CST_c* straight_curve(VK_VSURF_c* surface, double L, double weight = 0.1) {
    CurveRecord record;
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {L, 0.0, 0.0}, weight);
    VK_CURVE_CST_c* cst = pelkor_test::add_curve(surface, record);
    if (cst != nullptr) measure(cst, L);
    return cst;
  }
  static void measure(VK_CURVE_CST_c* cst, double L) {
    VK_LENGTH_LIST_s list;
    ASSERT_EQ(cst->ensure_length(&list), VK_STATUS_OK);
    ASSERT_DOUBLE_EQ(cst->length, L);
  }
  static void sample(VK_CURVE_CST_c* cst) {
    bool current = true;
    ASSERT_EQ(cst->samples.update(cst, &current), VK_STATUS_OK);
    ASSERT_FALSE(current);
  }
  // The store of a straight curve of length L on the plain owner of size 100
  // and curve_weight_scale w, laid out and collected.
  VK_CURVE_CST_c* plain_sampled(double L, double w = 1.0) {
    VK_VSURF_c* surface = CurveOwners::plain(100.0, w);
    VK_CURVE_CST_c* cst = straight_curve(surface, L);
    if (cst != nullptr) sample(cst);
    return cst;
  }
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

TEST(GaussOrder, KeepsTabulatedOrdersAndMapsTheRestToSeven) {
  const std::pair<int, int> cases[] = {{3, 3},  {4, 4},  {5, 5},  {6, 6},   {7, 7},
                                       {8, 8},  {9, 9},  {10, 10}, {11, 11}, {12, 12},
                                       {2, 7},  {13, 7}, {0, 7},  {-4, 7},  {1000, 7}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(vk_gauss_order(n), expected) << n;
}

// The layout's end rules: Lobatto for a lone interval, Radau with seven
// nodes at the ends of a chain and four next to them.
TEST(InitialLayout, EndIntervalsTakeTheRulesThatIncludeTheRangeEnds) {
  struct Case {
    int n;
    std::vector<int> rules;
    std::vector<int> counts;
  };
  const int L = VK_QUADRATURE_GAUSS_LEGENDRE;
  const int A = VK_QUADRATURE_GAUSS_RADAU_LEFT;
  const int B = VK_QUADRATURE_GAUSS_RADAU_RIGHT;
  const Case cases[] = {
      {1, {VK_QUADRATURE_GAUSS_LOBATTO}, {3}},
      {2, {A, B}, {7, 7}},
      {3, {A, L, B}, {7, 4, 7}},
      {5, {A, L, L, L, B}, {7, 4, 3, 4, 7}},
  };
  for (const Case& c : cases) {
    std::vector<VK_CURVE_CST_INTERVAL_s> chain;
    const double range[2] = {0.0, 2.0};
    EXPECT_EQ(vk_lay_equal_intervals(range, c.n, 3, &chain), 2.0 / c.n);
    vk_set_end_rules(&chain);
    ASSERT_EQ(chain.size(), c.rules.size());
    EXPECT_EQ(chain.back().b, 2.0) << c.n;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(chain[i].rule, c.rules[i]) << c.n << " " << i;
      EXPECT_EQ(chain[i].count, c.counts[i]) << c.n << " " << i;
      EXPECT_EQ(chain[i].state, c.counts[i]) << c.n << " " << i;
    }
  }
}

// The budget is 51 nodes per 0.85 of the size at unit density, rounded,
// plus the end nodes; anything not finite or beyond the law is refused.
TEST(InitialLayout, NodeBudgetFollowsLengthAndRefusesTheUnbounded) {
  struct Case {
    double L;
    std::int32_t g;
    std::int32_t G;
    bool ok;
    int m;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.85, 0, 0, true, 54},  // 51 + 0.5 + 3.2
      {1.7, 0, 0, true, 105},  // 102 + 0.5 + 3.2
      {0.85, 1, 2, true, 68},  // 51 + max(2.5, 1 + 51 x 0.25) + 0.5 + 3.2
      {inf, 0, 0, false, 0},  {0.85 * 1e4, 0, 0, false, 0},  // 510000 nodes
  };
  VK_CURVE_DENSITY_s f;
  for (const Case& c : cases) {
    int m = 0;
    EXPECT_EQ(vk_node_budget(f, c.L, 1.0, c.g, c.G, &m), c.ok) << c.L;
    if (c.ok) {
      EXPECT_EQ(m, c.m) << c.L;
    }
  }
}

TEST(SampleBasisAlloc, ReusesTheBlockWhileAllThreeCapacitiesSuffice) {
  VK_KNOT_VECTOR_s u;
  VK_KNOT_VECTOR_s v;
  u.degree = 3;
  v.degree = 2;
  std::int32_t capacities[3] = {0, 0, 0};
  VK_SAMPLE_BASIS_s* block = nullptr;

  ASSERT_TRUE(vk_sample_basis_alloc(10, 1, u, v, capacities, &block));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(capacities[0], 10);
  EXPECT_EQ(capacities[1], 8);  // (3 + 1) x (1 + 1)
  EXPECT_EQ(capacities[2], 6);  // (2 + 1) x (1 + 1)
  // Every table is writable in full and none overlaps the next.
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 8; ++k) block[i].u_table[k] = i;
    for (int k = 0; k < 6; ++k) block[i].v_table[k] = -i;
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(block[i].u_table[0], i);
    EXPECT_EQ(block[i].v_table[5], -i);
  }

  // Fewer records or a lower order: the same block.
  VK_SAMPLE_BASIS_s* const first = block;
  ASSERT_TRUE(vk_sample_basis_alloc(4, 0, u, v, capacities, &block));
  EXPECT_EQ(block, first);
  EXPECT_EQ(capacities[0], 10);
  EXPECT_EQ(capacities[1], 8);

  // A higher order outgrows the tables: a new block, no capacity shrinks.
  ASSERT_TRUE(vk_sample_basis_alloc(3, 2, u, v, capacities, &block));
  EXPECT_EQ(capacities[0], 10);
  EXPECT_EQ(capacities[1], 12);
  EXPECT_EQ(capacities[2], 9);
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 12; ++k) block[i].u_table[k] = k;

  // A failed growth leaves nothing behind.
  vk_aligned_test_fail_allocation(1);
  EXPECT_FALSE(vk_sample_basis_alloc(11, 2, u, v, capacities, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(capacities[0], 0);
  EXPECT_EQ(capacities[1], 0);
  EXPECT_EQ(capacities[2], 0);
  vk_aligned_test_fail_allocation(0);
}

TEST(UvWorkBuffer, ReservesLikeTheDoubleBuffers) {
  VK_UV_WORK_BUFFER_s buffer;
  ASSERT_TRUE(vk_buffer_reserve_uv(&buffer, 4));
  EXPECT_EQ(buffer.capacity, 4);
  EXPECT_EQ(buffer.count, 0);
  ASSERT_NE(buffer.items, nullptr);
  VK_VEC2_s* const items = buffer.items;

  buffer.count = 3;
  ASSERT_TRUE(vk_buffer_reserve_uv(&buffer, 2));
  EXPECT_EQ(buffer.items, items);
  EXPECT_EQ(buffer.count, 0);
  EXPECT_EQ(buffer.capacity, 4);

  ASSERT_TRUE(vk_buffer_reserve_uv(&buffer, 10));
  EXPECT_EQ(buffer.capacity, 10);
  buffer.items[9] = VK_VEC2_s{1.0, 2.0};

  // A request no allocation can meet empties the buffer.
  EXPECT_FALSE(vk_buffer_reserve_uv(&buffer, std::numeric_limits<std::size_t>::max()));
  EXPECT_EQ(buffer.items, nullptr);
  EXPECT_EQ(buffer.capacity, 0);
  EXPECT_EQ(buffer.count, 0);

  ASSERT_TRUE(vk_buffer_reserve_uv(&buffer, 1));
  vk_buffer_free_uv(&buffer);
  EXPECT_EQ(buffer.items, nullptr);
  EXPECT_EQ(buffer.capacity, 0);
  vk_buffer_free_uv(&buffer);
}

// ---------------------------------------------------------------------------
// Laws of the constraint
// ---------------------------------------------------------------------------

TEST_F(CurveSamplingTest, ReferenceLengthFollowsSizeAndSmallestTolerance) {
  VK_CURVE_CST_c* plain = straight_curve(CurveOwners::plain(100.0), 1.0);
  ASSERT_NE(plain, nullptr);
  EXPECT_DOUBLE_EQ(vk_curve_reference_length(*plain), 1.7);

  AdvancedOwnerSettings settings;
  settings.size = 100.0;
  settings.tolerance = 1e-4;
  VK_CURVE_CST_c* tight = straight_curve(CurveOwners::advanced(settings), 1.0);
  ASSERT_NE(tight, nullptr);
  EXPECT_DOUBLE_EQ(vk_curve_reference_length(*tight), 0.8);

  settings.tolerance = 0.01;  // 8000 x 0.01 = 80 does not bind
  VK_CURVE_CST_c* loose = straight_curve(CurveOwners::advanced(settings), 1.0);
  ASSERT_NE(loose, nullptr);
  EXPECT_DOUBLE_EQ(vk_curve_reference_length(*loose), 1.7);
}

TEST_F(CurveSamplingTest, DensityFactorFollowsTheLeadingTolerance) {
  VK_CURVE_CST_c* plain = straight_curve(CurveOwners::plain(100.0), 1.0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->density_factor(false, 0), 1.0);

  struct Case {
    double tolerance;
    bool coarse;
    int has_normal;
    double expected;
  };
  const Case cases[] = {
      {0.01, false, 0, std::cbrt(0.9)},     // r = 0.9
      {0.0125, false, 0, std::cbrt(0.72)},  // r = 0.72
      {0.01, true, 0, 1.0},                 // r = 2.5
      {0.1, false, 0, 0.71},                // r = 0.09
      {0.1, false, VK_CST_NORMAL, 1.0},     // a normal keeps the density
  };
  for (const Case& c : cases) {
    AdvancedOwnerSettings settings;
    settings.size = 100.0;
    settings.tolerance = c.tolerance;
    VK_CURVE_CST_c* cst = straight_curve(CurveOwners::advanced(settings), 1.0);
    ASSERT_NE(cst, nullptr);
    EXPECT_DOUBLE_EQ(cst->density_factor(c.coarse, c.has_normal), c.expected) << c.tolerance;
  }
}

TEST_F(CurveSamplingTest, PieceOrderAndLengthOfEndZones) {
  VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), 10.0);
  ASSERT_NE(cst, nullptr);
  // R = 1.7: 3 below 0.255, 4 below 0.68, 5 up to R, then by length.
  const struct {
    double x;
    bool single;
    int expected;
  } orders[] = {{0.2, false, 3}, {0.5, false, 4}, {1.0, false, 5}, {1.6, false, 5},
                {3.0, false, 6}, {20.0, false, 14}, {20.0, true, 15}};
  for (const auto& c : orders) EXPECT_EQ(cst->piece_order(c.x, c.single), c.expected) << c.x;

  int count = 0;
  double piece = -1.0;
  cst->piece_length(0.0, 0.2, &count, &piece);  // 10 x 0.2 exceeds 0.03 R
  EXPECT_DOUBLE_EQ(piece, 2.0);
  EXPECT_EQ(count, 1);
  cst->piece_length(0.0, 0.004, &count, &piece);  // 0.04 does not, and has no length
  EXPECT_EQ(piece, 0.0);
  EXPECT_EQ(count, 1);
  cst->piece_length(0.5, 0.5, &count, &piece);
  EXPECT_EQ(piece, 0.0);
  EXPECT_EQ(count, 1);
  piece = -1.0;
  cst->piece_length(0.6, 0.5, &count, &piece);
  EXPECT_EQ(piece, 0.0);
  EXPECT_EQ(count, 1);
}

// ---------------------------------------------------------------------------
// Initial layout and collection on a plain owner
// ---------------------------------------------------------------------------

TEST_F(CurveSamplingTest, InitialChainFollowsTheNodeBudget) {
  struct Case {
    double length;
    std::vector<int> counts;
    std::vector<int> rules;
  };
  const Case cases[] = {
      {0.2, {3}, {kLobatto}},  // below 0.15 R
      {0.5, {4}, {kLobatto}},  // below 0.4 R
      {1.0, {5}, {kLobatto}},  // below R
      {3.0, {6}, {kLobatto}},  // m = 5: at least 6
      {6.0, {7}, {kLobatto}},
      {9.5, {9}, {kLobatto}},      // m = 9
      {16.0, {7, 7}, {kLeft, kRight}},  // m = 13
      {28.0, {7, 4, 4, 7}, {kLeft, kLegendre, kLegendre, kRight}},  // m = 20
      {44.5, {7, 4, 3, 3, 3, 4, 7},                                 // m = 30
       {kLeft, kLegendre, kLegendre, kLegendre, kLegendre, kLegendre, kRight}},
  };
  for (const Case& c : cases) {
    VK_CURVE_CST_c* cst = plain_sampled(c.length);
    ASSERT_NE(cst, nullptr);
    const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    EXPECT_EQ(counts_of(store), c.counts) << c.length;
    EXPECT_EQ(rules_of(store), c.rules) << c.length;
    // Equal intervals, the last ending exactly at the range's end.
    const std::vector<double> bounds = bounds_of(store);
    const double n = static_cast<double>(c.counts.size());
    for (std::size_t i = 0; i < bounds.size(); ++i)
      EXPECT_NEAR(bounds[i], i / n, 1e-15) << c.length;
    EXPECT_EQ(bounds.back(), 1.0);
    EXPECT_DOUBLE_EQ(store.nominal_length(), 1.0 / n);
    // A first collection reports every sample new.
    std::vector<SampleRun> runs;
    int total = 0;
    for (int count : c.counts) {
      runs.emplace_back(kNew, count);
      total += count;
    }
    EXPECT_EQ(runs_of(store), runs) << c.length;
    EXPECT_EQ(store.growth(), total);
    EXPECT_EQ(store.sample_count(), static_cast<std::size_t>(total));
    EXPECT_EQ(store.previous_count(), 0u);
    EXPECT_TRUE(store.changed());
    EXPECT_EQ(store.start_zone().count, 0);
    EXPECT_EQ(store.end_zone().count, 0);
  }
}

TEST_F(CurveSamplingTest, ShortCurveSamplesEndsAndMiddleWithScaledEndWeights) {
  VK_CURVE_CST_c* cst = plain_sampled(0.2);
  ASSERT_NE(cst, nullptr);
  const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  ASSERT_EQ(store.sample_count(), 3u);
  EXPECT_EQ(store.parameters()[0], 0.0);
  EXPECT_EQ(store.parameters()[1], 0.5);
  EXPECT_EQ(store.parameters()[2], 1.0);
  // The ends weigh 0.6 x the middle Lobatto weight 4/3.
  EXPECT_DOUBLE_EQ(store.weights()[0], 0.8);
  EXPECT_DOUBLE_EQ(store.weights()[1], 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(store.weights()[2], 0.8);

  // A low curve_weight_scale takes the floor 0.35.
  VK_CURVE_CST_c* light = plain_sampled(0.2, 0.5);
  ASSERT_NE(light, nullptr);
  EXPECT_DOUBLE_EQ(light->samples.weights()[0], 0.35 * 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(light->samples.weights()[2], 0.35 * 4.0 / 3.0);
}

TEST_F(CurveSamplingTest, ChainNodesAndWeightsCoverTheRangeExactlyAtItsEnds) {
  // An interval away from 0 and 1, so the nodes' formula does not land on
  // the ends by itself.
  for (double L : {9.5, 16.0, 28.0, 44.5}) {
    VK_VSURF_c* surface = CurveOwners::plain(100.0);
    CurveRecord record;
    record.interval(0.3, 1.7).uv_segment({0.1, 0.2}, {0.9, 0.7});
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {0.0, L, 0.0}, 0.1);
    VK_CURVE_CST_c* cst = pelkor_test::add_curve(surface, record);
    ASSERT_NE(cst, nullptr);
    measure(cst, L);
    sample(cst);
    const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    const std::size_t m = store.sample_count();
    EXPECT_EQ(store.parameters()[0], 0.3) << L;
    EXPECT_EQ(store.parameters()[m - 1], 1.7) << L;
    for (std::size_t k = 1; k < m; ++k) EXPECT_LT(store.parameters()[k - 1], store.parameters()[k]);
    // Inner intervals keep their rule's weights (summing to 2 on [-1, 1])
    // scaled by their share of the range.
    std::size_t at = 0;
    const auto& chain = store.intervals();
    for (std::size_t i = 0; i < chain.size(); ++i) {
      double sum = 0.0;
      for (int k = 0; k < chain[i].count; ++k) sum += store.weights()[at + k];
      at += static_cast<std::size_t>(chain[i].count);
      if (i == 0 || i + 1 == chain.size()) continue;
      EXPECT_NEAR(sum, 2.0 * (chain[i].b - chain[i].a) / 1.4, 1e-14) << L;
    }
  }
}

TEST_F(CurveSamplingTest, UpdateCollectsOnlyWhenTheSamplesAreGone) {
  VK_CURVE_CST_c* cst = plain_sampled(28.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  EXPECT_EQ(store.owner(), cst);
  const std::uint64_t serial = store.serial();

  bool current = false;
  ASSERT_EQ(store.update(cst, &current), VK_STATUS_OK);
  EXPECT_TRUE(current);
  EXPECT_EQ(store.serial(), serial);

  // Invalidation: the same intervals collected again, every run kept.
  cst->invalidate();
  EXPECT_EQ(store.sample_count(), 0u);
  EXPECT_EQ(store.run_count(), 0u);
  ASSERT_EQ(store.update(cst, &current), VK_STATUS_OK);
  EXPECT_FALSE(current);
  EXPECT_EQ(store.serial(), serial + 1);
  EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kKept, 7}, {kKept, 4}, {kKept, 4}, {kKept, 7}}));
  EXPECT_EQ(store.growth(), 0);
  EXPECT_FALSE(store.changed());
  EXPECT_EQ(store.previous_count(), 22u);

  // Released: no owner, no intervals; the next update lays out anew.
  cst->release_samples();
  EXPECT_EQ(store.owner(), nullptr);
  EXPECT_TRUE(store.intervals().empty());
  EXPECT_EQ(store.sample_count(), 0u);
  EXPECT_GE(store.capacity(), 22u);  // storage kept
  ASSERT_EQ(store.update(cst, &current), VK_STATUS_OK);
  EXPECT_FALSE(current);
  EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kNew, 7}, {kNew, 4}, {kNew, 4}, {kNew, 7}}));
}

TEST_F(CurveSamplingTest, FirstCollectionSizesArraysWithRoomToGrow) {
  VK_CURVE_CST_c* cst = plain_sampled(28.0);
  ASSERT_NE(cst, nullptr);
  EXPECT_EQ(cst->samples.capacity(), 6u * 4u + 22u);
}

TEST_F(CurveSamplingTest, FailedCollectionLeavesNoSamplesAndReportsAgainNextTime) {
  // Parameters, weights, runs and the basis block are allocated in turn.
  for (int countdown = 1; countdown <= 4; ++countdown) {
    VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), 28.0);
    ASSERT_NE(cst, nullptr);
    VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    ASSERT_EQ(store.init_intervals(cst), VK_STATUS_OK);
    const std::uint64_t serial = store.serial();
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_EQ(store.collect(), VK_STATUS_NO_MEMORY) << countdown;
    vk_aligned_test_fail_allocation(0);
    EXPECT_EQ(store.sample_count(), 0u);
    EXPECT_EQ(store.run_count(), 0u);
    EXPECT_EQ(store.serial(), serial);
    ASSERT_EQ(store.collect(), VK_STATUS_OK);
    EXPECT_EQ(store.serial(), serial + 1);
    EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kNew, 7}, {kNew, 4}, {kNew, 4}, {kNew, 7}}))
        << countdown;
    EXPECT_EQ(store.sample_count(), 22u);
  }
}

TEST_F(CurveSamplingTest, NodeBudgetMustBeAFiniteSaneNumber) {
  VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), 28.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  const double bad_lengths[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -1.0, 0.0,
                                1e9 /* a budget of 6e8 nodes */};
  for (double L : bad_lengths) {
    cst->length = L;
    bool current = true;
    EXPECT_EQ(store.update(cst, &current), VK_STATUS_BAD_CST_PARAMETER) << L;
    EXPECT_EQ(store.owner(), nullptr);
    EXPECT_TRUE(store.intervals().empty());
    EXPECT_EQ(store.sample_count(), 0u);
  }
  // The largest budget accepted still lays out.
  cst->length = 160000.0;  // h = 96000
  EXPECT_EQ(store.init_intervals(cst), VK_STATUS_OK);
  EXPECT_GT(store.intervals().size(), 30000u);

  cst->owner->size = std::numeric_limits<double>::quiet_NaN();
  cst->length = 28.0;
  EXPECT_EQ(store.init_intervals(cst), VK_STATUS_BAD_CST_PARAMETER);
}

// ---------------------------------------------------------------------------
// Growth
// ---------------------------------------------------------------------------

TEST_F(CurveSamplingTest, SingleIntervalGrowsFiveNodesThenSplits) {
  VK_CURVE_CST_c* six = plain_sampled(3.0);
  ASSERT_NE(six, nullptr);
  ASSERT_TRUE(six->samples.grow_interval(0));
  EXPECT_EQ(counts_of(six->samples), (std::vector<int>{11}));
  EXPECT_EQ(rules_of(six->samples), (std::vector<int>{kLobatto}));
  ASSERT_EQ(six->samples.collect(), VK_STATUS_OK);
  EXPECT_EQ(runs_of(six->samples), (std::vector<SampleRun>{{kRemoved, 6}, {kNew, 11}}));
  EXPECT_EQ(six->samples.growth(), 5);
  EXPECT_EQ(six->samples.previous_count(), 6u);

  VK_CURVE_CST_c* seven = plain_sampled(6.0);
  ASSERT_NE(seven, nullptr);
  ASSERT_TRUE(seven->samples.grow_interval(0));
  EXPECT_EQ(counts_of(seven->samples), (std::vector<int>{7, 7}));
  EXPECT_EQ(rules_of(seven->samples), (std::vector<int>{kLeft, kRight}));
  EXPECT_EQ(bounds_of(seven->samples), (std::vector<double>{0.0, 0.5, 1.0}));
  ASSERT_EQ(seven->samples.collect(), VK_STATUS_OK);
  EXPECT_EQ(runs_of(seven->samples), (std::vector<SampleRun>{{kRemoved, 7}, {kNew, 7}, {kNew, 7}}));
  EXPECT_EQ(seven->samples.growth(), 7);
  const std::size_t m = seven->samples.sample_count();
  EXPECT_EQ(seven->samples.parameters()[0], 0.0);
  EXPECT_EQ(seven->samples.parameters()[m - 1], 1.0);
}

TEST_F(CurveSamplingTest, GrowingAnIntervalOfALongerChain) {
  struct Case {
    bool collected;                // grown after a collection, or straight after the layout
    std::vector<std::size_t> grow;  // positions grown in turn
    std::vector<int> counts;
    std::vector<int> rules;
    std::vector<SampleRun> runs;
  };
  const int L = kLegendre;
  const Case cases[] = {
      {true, {1}, {7, 3, 3, 4, 7}, {kLeft, L, L, L, kRight},
       {{kKept, 7}, {kRemoved, 4}, {kNew, 3}, {kNew, 3}, {kKept, 4}, {kKept, 7}}},
      {true, {0}, {7, 4, 4, 4, 7}, {kLeft, L, L, L, kRight},
       {{kRemoved, 7}, {kNew, 7}, {kNew, 4}, {kKept, 4}, {kKept, 4}, {kKept, 7}}},
      {true, {3}, {7, 4, 4, 4, 7}, {kLeft, L, L, L, kRight},
       {{kKept, 7}, {kKept, 4}, {kKept, 4}, {kRemoved, 7}, {kNew, 4}, {kNew, 7}}},
      // A half that is split again passes the drop marker on.
      {true, {1, 1}, {7, 3, 3, 3, 4, 7}, {kLeft, L, L, L, L, kRight},
       {{kKept, 7}, {kRemoved, 4}, {kNew, 3}, {kNew, 3}, {kNew, 3}, {kKept, 4}, {kKept, 7}}},
      // Never sampled: nothing to drop.
      {false, {1}, {7, 3, 3, 4, 7}, {kLeft, L, L, L, kRight},
       {{kNew, 7}, {kNew, 3}, {kNew, 3}, {kNew, 4}, {kNew, 7}}},
      {false, {0}, {7, 4, 4, 4, 7}, {kLeft, L, L, L, kRight},
       {{kNew, 7}, {kNew, 4}, {kNew, 4}, {kNew, 4}, {kNew, 7}}},
  };
  for (const Case& c : cases) {
    VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), 28.0);
    ASSERT_NE(cst, nullptr);
    VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    ASSERT_EQ(store.init_intervals(cst), VK_STATUS_OK);
    if (c.collected) {
      ASSERT_EQ(store.collect(), VK_STATUS_OK);
    }
    for (std::size_t index : c.grow) {
      ASSERT_TRUE(store.grow_interval(index));
    }
    EXPECT_EQ(counts_of(store), c.counts);
    EXPECT_EQ(rules_of(store), c.rules);
    ASSERT_EQ(store.collect(), VK_STATUS_OK);
    EXPECT_EQ(runs_of(store), c.runs);
    int growth = 0;
    std::size_t previous = 0;
    for (const SampleRun& run : c.runs) {
      growth += run.first == kNew ? run.second : run.first == kRemoved ? -run.second : 0;
      if (run.first != kNew) previous += static_cast<std::size_t>(run.second);
    }
    EXPECT_EQ(store.growth(), growth);
    EXPECT_EQ(store.previous_count(), previous);
  }
}

TEST_F(CurveSamplingTest, GrowingOutsideTheChainChangesNothing) {
  VK_CURVE_CST_c* cst = plain_sampled(28.0);
  ASSERT_NE(cst, nullptr);
  EXPECT_FALSE(cst->samples.grow_interval(4));
  EXPECT_EQ(counts_of(cst->samples), (std::vector<int>{7, 4, 4, 7}));
}

// ---------------------------------------------------------------------------
// Breakpoints
// ---------------------------------------------------------------------------

TEST_F(CurveSamplingTest, ThinningKeepsClustersAndTheMiddlesOfLongStretches) {
  VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), 28.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  // Threshold q = 0.01, D = 0.02 over the range [0, 1].
  const double range[2] = {0.0, 1.0};
  struct Case {
    std::vector<double> points;
    std::vector<double> thinned;
  };
  const Case cases[] = {
      {{0.1, 0.105, 0.11, 0.115, 0.5}, {0.105, 0.11}},          // a cluster
      {{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {}},                 // wide gaps everywhere
      {{0.0, 0.015, 0.03, 0.045, 0.06, 0.075, 0.5}, {0.0375}},   // a stretch, then a gap
      {{0.0, 0.015, 0.03, 0.045, 0.06, 0.075}, {0.0375}},        // a stretch to the end
      {{0.0, 0.015, 0.03, 0.045}, {}},                           // too short a stretch
      {{0.0, 0.3, 0.315, 0.33, 0.345, 0.36}, {0.33}},            // anchored after a gap
      {{0.5}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store.set_breakpoints(static_cast<int>(c.points.size()), c.points.data()));
    EXPECT_EQ(store.thinned_count(), 0);
    store.thin_breakpoints(0.01, 1.0, range);
    const int G = store.breakpoint_count();
    ASSERT_EQ(G, static_cast<int>(c.points.size()));
    for (int i = 0; i < G; ++i) EXPECT_EQ(store.breakpoints()[i], c.points[i]);
    ASSERT_EQ(store.thinned_count(), static_cast<int>(c.thinned.size()));
    for (int k = 0; k < store.thinned_count(); ++k)
      EXPECT_DOUBLE_EQ(store.breakpoints()[G + k], c.thinned[k]);
  }
  // The threshold scales with the range and the gap.
  const double points[] = {0.1, 0.105, 0.11, 0.115, 0.5};
  ASSERT_TRUE(store.set_breakpoints(5, points));
  store.thin_breakpoints(0.001, 1.0, range);  // q = 0.001: no cluster
  EXPECT_EQ(store.thinned_count(), 0);
  const double wide[2] = {0.0, 10.0};
  store.thin_breakpoints(0.001, 1.0, wide);  // q = 0.01 again
  EXPECT_EQ(store.thinned_count(), 2);

  // Its own breakpoints handed back: copied before the old array goes, so
  // the thinned ones are dropped and the rest survive.
  ASSERT_TRUE(store.set_breakpoints(store.breakpoint_count(), store.breakpoints()));
  EXPECT_EQ(store.thinned_count(), 0);
  ASSERT_EQ(store.breakpoint_count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(store.breakpoints()[i], points[i]);

  store.free_breakpoints();
  EXPECT_EQ(store.breakpoint_count(), 0);
  EXPECT_EQ(store.breakpoints(), nullptr);
  vk_aligned_test_fail_allocation(1);
  EXPECT_FALSE(store.set_breakpoints(5, points));
  EXPECT_EQ(store.breakpoint_count(), 0);
}

// Clusters of three breakpoints 0.005 apart thin to their middles.
std::vector<double> clusters(const std::vector<double>& middles) {
  std::vector<double> points;
  for (double p : middles) {
    points.push_back(p - 0.005);
    points.push_back(p);
    points.push_back(p + 0.005);
  }
  return points;
}

TEST_F(CurveSamplingTest, ThinnedBreakpointsSplitTheFullIntervalsTheyFallIn) {
  const double range[2] = {0.0, 1.0};
  struct Case {
    double length;
    std::vector<double> middles;
    std::vector<int> counts;
    std::vector<double> bounds;
  };
  // With one thinned point for three breakpoints the budget grows by
  // max(2.5, 1 + h / 6): length 9.5 gives m = 11 (one Lobatto interval of
  // 11), length 28 gives m = 24 (five intervals).
  const Case cases[] = {
      {9.5, {1e-13}, {11}, {0.0, 1.0}},          // at the start: skipped
      {9.5, {1.0 - 5e-13}, {11}, {0.0, 1.0}},    // at the end: skipped
      {9.5, {0.3}, {7, 7}, {0.0, 0.5, 1.0}},     // 11 + 5 > 11: split
      // Five intervals 7, 4, 3, 4, 7; the second splits into 3 + 3.
      {28.0, {0.3}, {7, 3, 3, 3, 4, 7}, {0.0, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0}},
      // 0.35 falls in the right half, shorter than nominal; 0.5 moves the
      // cursor on twice and splits [0.4, 0.6].
      {28.0, {0.3, 0.35, 0.5}, {7, 3, 3, 3, 3, 4, 7}, {0.0, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0}},
      // A point on an interval's end belongs to the interval it ends.
      {28.0, {0.4}, {7, 3, 3, 3, 4, 7}, {0.0, 0.2, 0.3, 0.4, 0.6, 0.8, 1.0}},
  };
  for (const Case& c : cases) {
    VK_CURVE_CST_c* cst = straight_curve(CurveOwners::plain(100.0), c.length);
    ASSERT_NE(cst, nullptr);
    VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    const std::vector<double> points = clusters(c.middles);
    ASSERT_TRUE(store.set_breakpoints(static_cast<int>(points.size()), points.data()));
    store.thin_breakpoints(0.01, 1.0, range);
    ASSERT_EQ(store.thinned_count(), static_cast<int>(c.middles.size()));
    sample(cst);
    EXPECT_EQ(counts_of(store), c.counts) << c.middles[0];
    const std::vector<double> bounds = bounds_of(store);
    ASSERT_EQ(bounds.size(), c.bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) EXPECT_NEAR(bounds[i], c.bounds[i], 1e-15);
    const std::size_t m = store.sample_count();
    EXPECT_EQ(store.parameters()[0], 0.0);
    EXPECT_EQ(store.parameters()[m - 1], 1.0);
  }
}

// ---------------------------------------------------------------------------
// Refinement
// ---------------------------------------------------------------------------

class CurveRefinementTest : public CurveSamplingTest {
 protected:
  // A straight curve of length L on a plain owner of size 100 whose u knots
  // split [0, 1] into `spans` equal spans; its uv curve is the polyline
  // through the points at equal parameter steps.  Laid out and collected.
  VK_CURVE_CST_c* along(int spans, const std::vector<VK_VEC2_s>& points, double L) {
    VK_VSURF_c* surface = CurveOwners::plain(fine_u_definition(spans), 100.0, 1.0);
    CurveRecord record;
    std::vector<double> knots;
    std::vector<int> mults;
    std::vector<double> uv;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
      knots.push_back(static_cast<double>(i) / static_cast<double>(n - 1));
      mults.push_back(i == 0 || i + 1 == n ? 2 : 1);
      uv.push_back(points[i].u);
      uv.push_back(points[i].v);
    }
    record.uv_curve(1, knots, mults, uv);
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {L, 0.0, 0.0}, 0.1);
    VK_CURVE_CST_c* cst = pelkor_test::add_curve(surface, record);
    if (cst == nullptr) return nullptr;
    measure(cst, L);
    sample(cst);
    return cst;
  }
  // The same along v = 0.5 from u0 to u1.
  VK_CURVE_CST_c* along_u(int spans, double u0, double u1, double L) {
    return along(spans, {{u0, 0.5}, {u1, 0.5}}, L);
  }
};

TEST_F(CurveRefinementTest, SplitsBothEndIntervalsOfATwoIntervalChain) {
  // Scores with density 2: 1.472 x 4 - 7 + 0.7 x 1.472 x 2.95 = 1.93 and
  // 1.472 x 5 - 7 + 0.3 x 1.472 x 2.95 = 1.66; the second is promoted.
  VK_CURVE_CST_c* cst = along_u(10, 0.03, 0.93, 16.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  ASSERT_EQ(counts_of(store), (std::vector<int>{7, 7}));
  store.refine(8.0);
  EXPECT_EQ(counts_of(store), (std::vector<int>{7, 4, 4, 7}));
  EXPECT_EQ(rules_of(store), (std::vector<int>{kLeft, kLegendre, kLegendre, kRight}));
  EXPECT_EQ(bounds_of(store), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  ASSERT_EQ(store.collect(), VK_STATUS_OK);
  EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kRemoved, 7}, {kNew, 7}, {kNew, 4}, {kRemoved, 7},
                                              {kNew, 4}, {kNew, 7}}));
  EXPECT_GE(vk_curve_sampling_scratch_capacity(), 65u);
  vk_curve_cst_free_scratch();
  EXPECT_EQ(vk_curve_sampling_scratch_capacity(), 0u);
}

TEST_F(CurveRefinementTest, HighScoresExamineTheNeighboursAtAFinerDensity) {
  // Density 32, then 51.2 for the neighbours.  The first interval (score
  // 6.46, l = 7.17) splits; its new left half scores 1.38 and splits; its
  // right half scores 0.42 while the first score is still 3.46, and splits.
  // The last interval (4.76, an end) splits; its left half scores -1.06,
  // its right half 1.38 and splits.
  VK_CURVE_CST_c* cst = along_u(10, 0.0, 1.0, 16.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  store.refine(0.5);
  EXPECT_EQ(counts_of(store), (std::vector<int>{7, 4, 3, 3, 4, 4, 7}));
  EXPECT_EQ(bounds_of(store),
            (std::vector<double>{0.0, 0.125, 0.25, 0.375, 0.5, 0.75, 0.875, 1.0}));
  ASSERT_EQ(store.collect(), VK_STATUS_OK);
  EXPECT_EQ(runs_of(store),
            (std::vector<SampleRun>{{kRemoved, 7}, {kNew, 7}, {kNew, 4}, {kNew, 3}, {kNew, 3},
                              {kRemoved, 7}, {kNew, 4}, {kNew, 4}, {kNew, 7}}));
}

TEST_F(CurveRefinementTest, DeferredGrowthGoesToTheNextInterval) {
  // 20 spans; the polyline through u = 0.045, 0.215, 0.385, 0.555, 0.61
  // crosses 4, 3, 4 and 1 spans in the quarters of a 7, 4, 4, 7 chain.
  // Scores at density 28: 0.27, 0.42, 1.89, -4.31.  The second is promoted
  // (p, h, q all positive) but its successor scores higher and below 3.15,
  // so the successor grows instead, although on its own (l = 1.35, its
  // last neighbour negative) it would not.
  VK_CURVE_CST_c* cst =
      along(20, {{0.045, 0.5}, {0.215, 0.5}, {0.385, 0.5}, {0.555, 0.5}, {0.61, 0.5}}, 28.0);
  ASSERT_NE(cst, nullptr);
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  ASSERT_EQ(counts_of(store), (std::vector<int>{7, 4, 4, 7}));
  store.refine(1.0);
  EXPECT_EQ(counts_of(store), (std::vector<int>{7, 4, 3, 3, 7}));
  EXPECT_EQ(bounds_of(store), (std::vector<double>{0.0, 0.25, 0.5, 0.625, 0.75, 1.0}));
  ASSERT_EQ(store.collect(), VK_STATUS_OK);
  EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kKept, 7}, {kKept, 4}, {kRemoved, 4},
                                                    {kNew, 3}, {kNew, 3}, {kKept, 7}}));
}

TEST_F(CurveRefinementTest, SingleIntervalCountsASharedSpanOnce) {
  // One interval of 7 Lobatto nodes from (0.03, 0.2) to (0.13, 0.6): one u
  // span crossed, v within one span.  At density 0.06, f = 1.16416 x 1.15:
  // 1 x f - 7 + (0.7 + 0.4) x 2.95 f at the start + 0.3 x 2.95 f at the
  // end = -0.13.  Counting the v fraction at the end too would give 1.45
  // and split the interval.
  VK_CURVE_CST_c* cst = along(10, {{0.03, 0.2}, {0.13, 0.6}}, 6.0);
  ASSERT_NE(cst, nullptr);
  ASSERT_EQ(counts_of(cst->samples), (std::vector<int>{7}));
  cst->samples.refine(100.0);
  EXPECT_EQ(counts_of(cst->samples), (std::vector<int>{7}));
  // At density 0.8, f = 1.28 x 0.8^0.05 x 1.15 gives 0.47: still nothing
  // (the factor 1.15 counted twice would give 1.59 and a split).
  cst->samples.refine(7.5);
  EXPECT_EQ(counts_of(cst->samples), (std::vector<int>{7}));
  // A denser pass (f = 1.472 x 1.15: score 1.68) grows it: 7 + 5 > 11,
  // so it splits.
  cst->samples.refine(1.0);
  EXPECT_EQ(counts_of(cst->samples), (std::vector<int>{7, 7}));
}

TEST_F(CurveRefinementTest, LowScoresAndShortCurvesChangeNothing) {
  // Density 0.56: every interval has more nodes than it needs.
  VK_CURVE_CST_c* sparse = along_u(10, 0.03, 0.93, 28.0);
  ASSERT_NE(sparse, nullptr);
  sparse->samples.refine(50.0);
  EXPECT_EQ(counts_of(sparse->samples), (std::vector<int>{7, 4, 4, 7}));

  // Shorter than the reference length 1.7: no refinement at all.
  VK_CURVE_CST_c* short_curve = along_u(10, 0.0, 1.0, 1.0);
  ASSERT_NE(short_curve, nullptr);
  short_curve->samples.refine(1e-3);
  EXPECT_EQ(counts_of(short_curve->samples), (std::vector<int>{5}));
  ASSERT_EQ(short_curve->samples.collect(), VK_STATUS_OK);
  EXPECT_FALSE(short_curve->samples.changed());

  // Ends outside the surface's knots score 0.
  VK_CURVE_CST_c* outside = along_u(10, 0.0, 1.0, 16.0);
  ASSERT_NE(outside, nullptr);
  outside->scale_parameters(3.0, 3.0);
  outside->samples.refine(0.5);
  EXPECT_EQ(counts_of(outside->samples), (std::vector<int>{7, 7}));
}

// ---------------------------------------------------------------------------
// Basis records
// ---------------------------------------------------------------------------

// Expects every record to equal a direct evaluation at its parameter.
void expect_direct_basis(const VK_CURVE_CST_c& cst, bool with_direction) {
  const VK_CURVE_CST_SAMPLING_c& store = cst.samples;
  const VK_BSURF_s& surface = cst.owner->bsurf;
  const int d = cst.derivative_order();
  const int p_u = surface.u_knots.degree;
  const int p_v = surface.v_knots.degree;
  std::vector<double> u_table(static_cast<std::size_t>((p_u + 1) * (d + 1)));
  std::vector<double> v_table(static_cast<std::size_t>((p_v + 1) * (d + 1)));
  for (std::size_t k = 0; k < store.sample_count(); ++k) {
    double uv[2];
    double direction[2] = {0.0, 0.0};
    if (with_direction)
      ASSERT_EQ(cst.uv_curve->evaluate_point_direction(store.parameters()[k], uv, direction), 0);
    else
      ASSERT_EQ(cst.uv_curve->evaluate_point(store.parameters()[k], uv), 0);
    const int u_span = vk_knot_find_span(surface.u_knots, &uv[0]);
    const int v_span = vk_knot_find_span(surface.v_knots, &uv[1]);
    if (d > 0) {
      vk_knot_basis_derivatives(surface.u_knots, u_span, uv[0], d, u_table.data());
      vk_knot_basis_derivatives(surface.v_knots, v_span, uv[1], d, v_table.data());
    } else {
      vk_knot_basis(surface.u_knots, u_span, uv[0], u_table.data());
      vk_knot_basis(surface.v_knots, v_span, uv[1], v_table.data());
    }
    const VK_SAMPLE_BASIS_s& record = store.basis()[k];
    EXPECT_EQ(record.u_span, u_span) << k;
    EXPECT_EQ(record.v_span, v_span) << k;
    EXPECT_EQ(record.u, uv[0]) << k;
    EXPECT_EQ(record.v, uv[1]) << k;
    EXPECT_EQ(record.du, direction[0]) << k;
    EXPECT_EQ(record.dv, direction[1]) << k;
    for (std::size_t i = 0; i < u_table.size(); ++i) EXPECT_EQ(record.u_table[i], u_table[i]);
    for (std::size_t i = 0; i < v_table.size(); ++i) EXPECT_EQ(record.v_table[i], v_table[i]);
  }
}

// A curved uv path: degree 2 through the inside of the default surface.
void curved_uv(CurveRecord& record) {
  record.uv_curve(2, {0.0, 1.0}, {3, 3}, {0.1, 0.2, 0.5, 0.9, 0.9, 0.3});
}

TEST_F(CurveSamplingTest, BasisRecordsEqualADirectEvaluation) {
  struct Case {
    int extra_flags;
    bool advanced;
    bool with_direction;
  };
  const Case cases[] = {
      {0, false, false},           // order 0: points alone
      {VK_CST_D1, false, true},    // order 1: tangents and first derivatives
      {VK_CST_D2, false, true},    // order 2
      {0, true, true},             // advanced owners always take the tangent
  };
  for (const Case& c : cases) {
    AdvancedOwnerSettings settings;
    settings.size = 100.0;
    settings.stage = 3;
    settings.tolerance = 0.01;
    VK_VSURF_c* surface =
        c.advanced ? CurveOwners::advanced(settings) : CurveOwners::plain(100.0);
    CurveRecord record;
    curved_uv(record);
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {28.0, 0.0, 0.0}, 0.1);
    if (c.extra_flags != 0)
      record.straight_target(c.extra_flags, {0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 0.1);
    VK_CURVE_CST_c* cst = pelkor_test::add_curve(surface, record);
    ASSERT_NE(cst, nullptr);
    measure(cst, 28.0);
    sample(cst);
    ASSERT_GT(cst->samples.sample_count(), 10u);
    expect_direct_basis(*cst, c.with_direction);
  }
}

TEST_F(CurveSamplingTest, SamplesTheSurfaceRejectsEndTheCollection) {
  struct Case {
    std::vector<double> points;  // degree-2 uv control points
    int extra_flags;
    int expected;
  };
  // The tangent of (0.2, 0.5), (0.8, 0.5), (0.2, 0.5) vanishes at t = 0.5,
  // the middle node of a short curve's three Lobatto nodes.
  const std::vector<double> turning = {0.2, 0.5, 0.8, 0.5, 0.2, 0.5};
  const Case cases[] = {
      {{0.5, 0.5, 1.0, 0.5, 1.5, 0.5}, 0, VK_STATUS_BAD_CST_PARAMETER},  // leaves the knots
      {turning, VK_CST_D1, VK_STATUS_BAD_CST_PARAMETER},
      {turning, 0, VK_STATUS_OK},  // order 0 asks no tangent
  };
  for (const Case& c : cases) {
    VK_VSURF_c* surface = CurveOwners::plain(100.0);
    CurveRecord record;
    record.uv_curve(2, {0.0, 1.0}, {3, 3}, c.points);
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {0.2, 0.0, 0.0}, 0.1);
    if (c.extra_flags != 0)
      record.straight_target(c.extra_flags, {0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 0.1);
    VK_CURVE_CST_c* cst = pelkor_test::add_curve(surface, record);
    ASSERT_NE(cst, nullptr);
    measure(cst, 0.2);
    VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    bool current = true;
    EXPECT_EQ(store.update(cst, &current), c.expected);
    if (c.expected == VK_STATUS_OK) {
      EXPECT_EQ(store.sample_count(), 3u);
      continue;
    }
    const std::uint64_t serial = store.serial();
    EXPECT_EQ(store.sample_count(), 0u);
    EXPECT_EQ(store.run_count(), 0u);
    // Nothing was taken as collected: the next try fails the same way.
    EXPECT_EQ(store.update(cst, &current), c.expected);
    EXPECT_FALSE(current);
    EXPECT_EQ(store.serial(), serial);
  }
}

// ---------------------------------------------------------------------------
// Advanced owners
// ---------------------------------------------------------------------------

class AdvancedSamplingTest : public CurveSamplingTest {
 protected:
  // A curve with a straight position target of length 20 over [0, 1] on an
  // advanced owner of size 100.
  ClassedCurve* advanced_curve(const AdvancedOwnerSettings& settings, int tolerance_class,
                               double weight = 0.1, double curve_weight_scale = 1.0) {
    AdvancedOwnerSettings s = settings;
    s.size = 100.0;
    s.curve_weight_scale = curve_weight_scale;
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced(s);
    if (surface == nullptr) return nullptr;
    CurveRecord record;
    record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.0}, {0.0, 0.0, 20.0}, weight);
    ClassedCurve* cst = ClassedCurve::add(surface, record, tolerance_class);
    if (cst != nullptr) measure(cst, 20.0);
    return cst;
  }
};

TEST_F(AdvancedSamplingTest, DensityLawReadsStageClassToleranceAndQuadSides) {
  struct Case {
    int stage;
    int tolerance_class;
    double tolerance;
    bool quad_sided;
    double curve_weight_scale;
    std::vector<int> counts;
  };
  const Case cases[] = {
      // Coarse stage, class 2: a = 1, b = 1.35 x 0.65, h = 10.53, m = 15.
      {1, 2, 0.01, false, 1.0, {7, 4, 7}},
      // Class 2: b = 0.65, c = 0.9^(1/3), h = 7.53, m = 11.
      {3, 2, 0.01, false, 1.0, {11}},
      // Quad-sided: b x 1.15, h = 8.66, m = 12.
      {3, 2, 0.01, true, 1.0, {7, 7}},
      // A light curve weight: a = 0.9, h = 6.78, m = 10.
      {3, 2, 0.01, false, 0.5, {10}},
      // Class 0, r = 0.059: d = 1, c = 0.9^(1/3), h = 11.59, m = 15.
      {3, 0, 0.01, false, 1.0, {7, 4, 7}},
      // Class 0, r = 5.9: d = 5.9^(1/3), c = 1, h = 21.68, m = 25.
      {3, 0, 1e-4, false, 1.0, {7, 4, 3, 4, 7}},
      // Class 0, r = 59: d capped at 2.1, h = 25.2, m = 28.
      {3, 0, 1e-5, false, 1.0, {7, 4, 3, 3, 4, 7}},
      // Coarse class 0, r = 15: d = 15^(1/3) under the cap 2.6, h = 39.95,
      // m = 45, m' = 31: 7 + 1 + 4 intervals.
      {2, 0, 1e-4, false, 1.0, {7, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 7}},
  };
  for (const Case& c : cases) {
    AdvancedOwnerSettings settings;
    settings.stage = c.stage;
    settings.tolerance = c.tolerance;
    settings.quad_sided = c.quad_sided;
    ClassedCurve* cst = advanced_curve(settings, c.tolerance_class, 0.1, c.curve_weight_scale);
    ASSERT_NE(cst, nullptr);
    sample(cst);
    EXPECT_EQ(counts_of(cst->samples), c.counts)
        << "stage " << c.stage << " class " << c.tolerance_class << " tol " << c.tolerance;
    EXPECT_EQ(cst->samples.start_zone().count, 0);
    EXPECT_EQ(cst->samples.end_zone().count, 0);
  }
}

TEST_F(AdvancedSamplingTest, CoarseStageSamplesTheWholeIntervalWithoutZones) {
  AdvancedOwnerSettings settings;
  settings.stage = 1;
  settings.tolerance = 0.01;
  ClassedCurve* cst = advanced_curve(settings, 2);
  ASSERT_NE(cst, nullptr);
  cst->work_intervals[0][0] = 0.2;  // ignored in the coarse stages
  double range[2];
  sample(cst);
  cst->samples.sampled_range(range);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 1.0);
  EXPECT_EQ(counts_of(cst->samples), (std::vector<int>{7, 4, 7}));
  EXPECT_EQ(rules_of(cst->samples), (std::vector<int>{kLeft, kLegendre, kRight}));
  EXPECT_EQ(cst->samples.start_zone().count, 0);
  EXPECT_EQ(cst->samples.end_zone().count, 0);
  EXPECT_EQ(cst->samples.sample_count(), 18u);
}

TEST_F(AdvancedSamplingTest, WorkingIntervalBoundsTheRangeAndAStartZoneFollows) {
  for (double weight : {0.1, 1.0}) {
    AdvancedOwnerSettings settings;
    settings.stage = 3;
    settings.tolerance = 0.01;
    ClassedCurve* cst = advanced_curve(settings, 2, weight);
    ASSERT_NE(cst, nullptr);
    cst->work_intervals[0][0] = 0.2;
    sample(cst);
    const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
    double range[2];
    store.sampled_range(range);
    EXPECT_EQ(range[0], 0.2);
    EXPECT_EQ(range[1], 1.0);
    // e = 0.8: h = 6.02, m = 9.
    EXPECT_EQ(counts_of(store), (std::vector<int>{9}));
    EXPECT_EQ(rules_of(store), (std::vector<int>{kLobatto}));
    EXPECT_EQ(bounds_of(store), (std::vector<double>{0.2, 1.0}));
    // Zone piece 0.9^(1/3) x 20 x 0.2 = 3.86 > R = 1.7: order 6.
    const VK_CURVE_CST_INTERVAL_s& zone = store.start_zone();
    EXPECT_EQ(zone.count, 6);
    EXPECT_EQ(zone.rule, kLegendre);
    EXPECT_EQ(zone.a, 0.0);
    EXPECT_EQ(zone.b, 0.2);
    EXPECT_EQ(store.end_zone().count, 0);
    ASSERT_EQ(store.sample_count(), 15u);
    EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kNew, 9}, {kNew, 6}}));

    const double* t = store.parameters();
    const double* w = store.weights();
    EXPECT_EQ(t[0], 0.2);
    EXPECT_EQ(t[8], 1.0);
    // A starts after t0: the first weight is the Lobatto one, 2 / (9 x 8);
    // A ends at t1: the last is 0.6 x the middle weight 4096 / 11025.
    EXPECT_DOUBLE_EQ(w[0], 1.0 / 36.0);
    EXPECT_DOUBLE_EQ(w[8], 0.6 * 4096.0 / 11025.0);
    // The zone's nodes follow the chain, inside [0, 0.2], with weights
    // scaled by 0.03 / (t1 - t0), or by 0.000125 / W when 0.03 W reaches
    // 0.000125 (W the cubed position weight).
    const double W = weight * weight * weight;
    const double z = 0.03 * W < 0.000125 ? 0.03 : 0.000125 / W;
    double sum = 0.0;
    for (std::size_t k = 9; k < 15; ++k) {
      EXPECT_GT(t[k], 0.0);
      EXPECT_LT(t[k], 0.2);
      if (k > 9) {
        EXPECT_LT(t[k - 1], t[k]);
      }
      sum += w[k];
    }
    EXPECT_NEAR(sum, 2.0 * 0.2 * z, 1e-15 * z);

    // A second collection keeps the zone.
    cst->invalidate();
    sample(cst);
    EXPECT_EQ(runs_of(store), (std::vector<SampleRun>{{kKept, 9}, {kKept, 6}}));
  }
}

TEST_F(AdvancedSamplingTest, BreakpointsBeforeTheWorkingIntervalAreSkipped) {
  AdvancedOwnerSettings settings;
  settings.stage = 3;
  settings.tolerance = 0.01;
  ClassedCurve* cst = advanced_curve(settings, 2);
  ASSERT_NE(cst, nullptr);
  cst->work_intervals[0][0] = 0.2;
  VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  const std::vector<double> points = clusters({0.1, 0.5});
  ASSERT_TRUE(store.set_breakpoints(static_cast<int>(points.size()), points.data()));
  const double range[2] = {0.0, 1.0};
  store.thin_breakpoints(0.01, 1.0, range);
  ASSERT_EQ(store.thinned_count(), 2);
  // The budget grows by 2.5 to m = 12: two intervals over [0.2, 1]; 0.1
  // lies before them and 0.5 splits the first.
  sample(cst);
  EXPECT_EQ(counts_of(store), (std::vector<int>{7, 4, 7}));
  EXPECT_EQ(rules_of(store), (std::vector<int>{kLeft, kLegendre, kRight}));
  const std::vector<double> bounds = bounds_of(store);
  const double expected[] = {0.2, 0.4, 0.6, 1.0};
  ASSERT_EQ(bounds.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(bounds[i], expected[i], 1e-15);
  EXPECT_EQ(store.start_zone().count, 6);
}

}  // namespace
