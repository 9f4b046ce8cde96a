// The fit written into a plain curve: the same curve to the bit as the
// variational curve with one point constraint per point, the same statuses,
// nothing carried from one fit into the next, no allocation once the sizes
// were seen, and NO_MEMORY on every failed allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/allocation_seam.h"
#include "bspline/bcurve.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/curve_fit.h"

namespace {

struct FitCase {
  const char* name;
  int d;
  int a;
  double s;        // stiffness factor, <= 0 for none
  bool weighted;   // per-point weights
  double w;        // point weight, < 0 for exact ends
  double spacing;  // growth of the parameter steps
};

// Points on a wave in 2-D or a helix in 3-D at t_i = i + spacing i^2.
struct FitInput {
  std::vector<double> t;
  std::vector<double> points;
  std::vector<double> weights;
};

FitInput make_input(const FitCase& c, double phase = 0.0) {
  FitInput in;
  for (int i = 0; i < c.a; ++i) {
    const double t = i + c.spacing * i * i;
    in.t.push_back(t);
    in.points.push_back(std::cos(0.4 * t + phase));
    in.points.push_back(std::sin(0.3 * t) + 0.1 * t);
    if (c.d == 3) in.points.push_back(0.05 * t * t);
    in.weights.push_back(0.2 + 0.05 * (i % 7));
  }
  return in;
}

// Knots, multiplicities and net of a curve record, as bits.
std::vector<std::uint64_t> record_bits(const VK_BCURVE_DATA_s& r) {
  std::vector<std::uint64_t> bits{static_cast<std::uint64_t>(r.degree),
                                  static_cast<std::uint64_t>(r.count),
                                  static_cast<std::uint64_t>(r.distinct_count),
                                  static_cast<std::uint64_t>(r.dimension)};
  const auto add = [&bits](double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  };
  for (int i = 0; i < r.distinct_count; ++i) {
    add(r.knots[i]);
    bits.push_back(static_cast<std::uint64_t>(r.multiplicities[i]));
  }
  for (int i = 0; i < r.count * r.dimension; ++i) add(r.control_points[i]);
  return bits;
}

// The variational curve's fit: status and bits (empty on failure).
int general_fit(const FitCase& c, const FitInput& in, std::vector<std::uint64_t>* bits) {
  bits->clear();
  VC_VCURVE_PLUS_c* raw = nullptr;
  const int status = vk_fit_vcurve_through_points(
      c.d, c.a, in.t.data(), c.s, c.weighted ? in.weights.data() : nullptr, c.w,
      in.points.data(), &raw);
  const std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  if (status != VK_STATUS_OK) return status;
  VK_BCURVE_DATA_s record;
  EXPECT_EQ(VK_STATUS_OK, curve->get_bcurve(&record));
  *bits = record_bits(record);
  return status;
}

int fit_into(const FitCase& c, const FitInput& in, VK_BCURVE_c* out,
             std::vector<std::uint64_t>* bits) {
  bits->clear();
  const int status = vk_fit_points_into(c.d, c.a, in.t.data(), c.s,
                                        c.weighted ? in.weights.data() : nullptr, c.w,
                                        in.points.data(), out);
  if (status != VK_STATUS_OK) return status;
  VK_BCURVE_DATA_s record;
  out->get_data(&record);
  *bits = record_bits(record);
  return status;
}

const FitCase kCases[] = {
    {"uv_refit", 2, 24, 1.0, false, -1.0, 0.02},
    {"uv_refit_smoothed", 2, 41, 7.5, false, -1.0, 0.0},
    {"three_points", 2, 3, -1.0, false, -1.0, 0.5},
    {"space_default_weights", 3, 17, -1.0, false, 0.0, 0.1},
    {"space_given_weight", 3, 9, -1.0, false, 0.4, 0.0},
    {"per_point_weights", 2, 30, 2.0, true, -1.0, 0.03},
    {"many_points", 2, 160, 3.0, false, -1.0, 0.001},
};

class FitIntoCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    vk_kernel_stop();
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  }
  void TearDown() override { vk_kernel_stop(); }
};

TEST_F(FitIntoCurve, GivesTheVariationalCurvesFitToTheBit) {
  VK_BCURVE_c out;
  for (const FitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const FitInput in = make_input(c);
    std::vector<std::uint64_t> expected;
    std::vector<std::uint64_t> got;
    ASSERT_EQ(VK_STATUS_OK, general_fit(c, in, &expected));
    ASSERT_EQ(VK_STATUS_OK, fit_into(c, in, &out, &got));
    EXPECT_EQ(expected, got);
  }
}

TEST_F(FitIntoCurve, OnGivenKnotsGivesTheVariationalCurvesFitToTheBit) {
  const FitCase c = kCases[0];
  const FitInput in = make_input(c);
  const double last = in.t.back();
  const std::vector<std::vector<double>> knot_sets = {
      {0.0, last}, {0.0, 0.3 * last, 0.35 * last, last}, {0.0, 0.1, 0.5 * last, 0.9 * last, last}};
  VK_BCURVE_c out;
  for (const std::vector<double>& knots : knot_sets) {
    VC_VCURVE_PLUS_c* raw = nullptr;
    const int k = static_cast<int>(knots.size());
    ASSERT_EQ(VK_STATUS_OK, vk_fit_vcurve_on_knots(2, c.a, in.t.data(), k, knots.data(), c.s,
                                                   nullptr, c.w, in.points.data(), &raw));
    const std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
    VK_BCURVE_DATA_s expected;
    ASSERT_EQ(VK_STATUS_OK, curve->get_bcurve(&expected));
    ASSERT_EQ(VK_STATUS_OK, vk_fit_points_on_knots_into(2, c.a, in.t.data(), k, knots.data(), c.s,
                                                        nullptr, c.w, in.points.data(), &out));
    VK_BCURVE_DATA_s got;
    out.get_data(&got);
    EXPECT_EQ(record_bits(expected), record_bits(got));
  }
}

// A coupling curve's line: degree 1 on two double knots, its own energy
// and point weight, against the variational curve with the same point
// constraints.
TEST_F(FitIntoCurve, LineLayoutGivesTheVariationalLineToTheBit) {
  static const std::int32_t multiplicities[2] = {2, 2};
  static const VK_ENERGY_WEIGHTS_s energy = {0.4, 0.6, 0.0, 0};
  const double knots[2] = {0.25, 1.75};
  const double t[4] = {0.25, 0.75, 1.25, 1.75};
  const double points[8] = {0.1, 0.2, 0.35, 0.41, 0.6, 0.58, 0.9, 0.8};
  VK_BCURVE_DATA_s record{};
  record.degree = 1;
  record.count = 2;
  record.distinct_count = 2;
  record.knots = knots;
  record.multiplicities = multiplicities;
  record.dimension = 2;
  std::unique_ptr<VC_BCURVE_c> definition(new VC_BCURVE_c());
  ASSERT_EQ(VK_STATUS_OK, definition->init_from_record(record));
  VC_VCURVE_c line(std::move(definition), &energy, 0);
  ASSERT_EQ(VK_STATUS_OK, vk_add_fit_points(&line, 2, 4, t, nullptr, 0.6, points));
  ASSERT_EQ(VK_STATUS_OK, line.generate_solution());
  VK_BCURVE_DATA_s expected;
  ASSERT_EQ(VK_STATUS_OK, line.get_bcurve(&expected));

  VK_FIT_LAYOUT_s layout;
  layout.degree = 1;
  layout.distinct_count = 2;
  layout.knots = knots;
  layout.multiplicities = multiplicities;
  layout.energy = &energy;
  VK_BCURVE_c out;
  ASSERT_EQ(VK_STATUS_OK, vk_fit_points_on_layout(layout, 2, 4, t, -1.0, nullptr, 0.6, points, &out));
  VK_BCURVE_DATA_s got;
  out.get_data(&got);
  EXPECT_EQ(record_bits(expected), record_bits(got));
}

TEST_F(FitIntoCurve, FailuresAnswerTheVariationalCurvesStatus) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Failure {
    const char* name;
    FitCase c;
    int point;     // index of a point to spoil, -1 none
    double value;  // its first coordinate
    bool flat;     // every parameter the same
  };
  const Failure failures[] = {
      {"too_few_points", {"", 2, 2, -1.0, false, -1.0, 0.0}, -1, 0.0, false},
      {"weight_above_range", {"", 2, 8, -1.0, false, 2.0, 0.0}, -1, 0.0, false},
      {"point_not_finite", {"", 2, 8, -1.0, false, -1.0, 0.0}, 5, nan, false},
      {"knots_not_ascending", {"", 2, 4, -1.0, false, -1.0, 0.0}, -1, 0.0, true},
      {"dimension_four", {"", 4, 8, -1.0, false, -1.0, 0.0}, -1, 0.0, false},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    FitCase c = f.c;
    const int d = c.d;
    c.d = d == 4 ? 2 : d;
    FitInput in = make_input(c);
    c.d = d;
    in.points.resize(static_cast<std::size_t>(c.a) * 4);
    if (f.point >= 0) in.points[static_cast<std::size_t>(f.point) * c.d] = f.value;
    if (f.flat) in.t.assign(in.t.size(), 1.0);
    std::vector<std::uint64_t> bits;
    VK_BCURVE_c out;
    const int expected = general_fit(c, in, &bits);
    EXPECT_NE(VK_STATUS_OK, expected);
    EXPECT_EQ(expected, fit_into(c, in, &out, &bits));
  }
}

// Fits of different sizes and knots in turn through one context and into
// one curve give what each gives alone in a fresh kernel and a fresh curve.
TEST(FitIntoCurveContext, KeepsNothingOfTheFitBefore) {
  const FitCase sequence[] = {kCases[6], kCases[0], kCases[3], kCases[2], kCases[5], kCases[1]};
  std::vector<std::vector<std::uint64_t>> alone;
  for (const FitCase& c : sequence) {
    vk_kernel_stop();
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
    VK_BCURVE_c out;
    std::vector<std::uint64_t> bits;
    ASSERT_EQ(VK_STATUS_OK, fit_into(c, make_input(c, 0.1 * c.a), &out, &bits));
    alone.push_back(bits);
  }
  vk_kernel_stop();
  ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  VK_BCURVE_c out;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < alone.size(); ++i) {
      SCOPED_TRACE(sequence[i].name);
      std::vector<std::uint64_t> bits;
      ASSERT_EQ(VK_STATUS_OK,
                fit_into(sequence[i], make_input(sequence[i], 0.1 * sequence[i].a), &out, &bits));
      EXPECT_EQ(alone[i], bits);
    }
  }
  vk_kernel_stop();
}

// Once a fit of some size was made, another fit of that size or smaller
// makes no allocation of any sort.
TEST(FitIntoCurveContext, RepeatedFitsAllocateNothing) {
  vk_kernel_stop();
  ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  VK_BCURVE_c out;
  std::vector<std::uint64_t> bits;
  const FitCase large = kCases[6];
  ASSERT_EQ(VK_STATUS_OK, fit_into(large, make_input(large), &out, &bits));
  for (const FitCase& c : {kCases[0], kCases[1], kCases[6]}) {
    SCOPED_TRACE(c.name);
    const FitInput in = make_input(c);
    // The first fit on new knots fills the Gram cache; the second is the
    // steady state.
    ASSERT_EQ(VK_STATUS_OK, fit_into(c, in, &out, &bits));
    const std::int64_t before = vk_test_allocation_count();
    const int status = vk_fit_points_into(c.d, c.a, in.t.data(), c.s, nullptr, c.w,
                                          in.points.data(), &out);
    EXPECT_EQ(before, vk_test_allocation_count());
    EXPECT_EQ(VK_STATUS_OK, status);
  }
  vk_kernel_stop();
}

// Every allocation of a first fit, failed in turn, answers NO_MEMORY; the
// next fit then succeeds with the same curve, and the stop leaves no block.
TEST(FitIntoCurveContext, EveryFailedAllocationAnswersNoMemory) {
  vk_kernel_stop();
  const FitCase c = kCases[0];
  const FitInput in = make_input(c);
  std::vector<std::uint64_t> expected;
  {
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
    VK_BCURVE_c out;
    ASSERT_EQ(VK_STATUS_OK, fit_into(c, in, &out, &expected));
    vk_kernel_stop();
  }
  const std::int64_t live = vk_test_live_blocks();
  for (int k = 1;; ++k) {
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
    std::vector<std::uint64_t> bits;
    {
      VK_BCURVE_c out;
      // Only the fit runs armed: the test's own vectors must not fail.
      vk_test_fail_allocation(k);
      const int status = vk_fit_points_into(c.d, c.a, in.t.data(), c.s, nullptr, c.w,
                                            in.points.data(), &out);
      const bool failed = vk_test_allocation_countdown() == 0;
      vk_test_fail_allocation(0);
      if (!failed) {
        EXPECT_EQ(VK_STATUS_OK, status);
        VK_BCURVE_DATA_s record;
        out.get_data(&record);
        EXPECT_EQ(expected, record_bits(record));
        vk_kernel_stop();
        break;
      }
      EXPECT_EQ(VK_STATUS_NO_MEMORY, status) << "allocation " << k;
      ASSERT_EQ(VK_STATUS_OK, fit_into(c, in, &out, &bits)) << "allocation " << k;
      EXPECT_EQ(expected, bits) << "allocation " << k;
    }
    vk_kernel_stop();
  }
  EXPECT_EQ(live, vk_test_live_blocks());
}

}  // namespace
