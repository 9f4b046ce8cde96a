// Variational curves from the inside: the stiffness law, the band layout and
// its assembly against a dense reference from an independent recursive
// B-spline basis, the solver's life across failures (kit test seam), the
// release of a failing constraint's cache, and the id checks of unregistered
// constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "curve_records.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vcurve.h"

namespace {

using pelkor_test::curve_record;

// ---------------------------------------------------------------------------
// Independent reference: Cox-de Boor by recursion on the expanded knots,
// derivatives by the difference form, integrals by 8-point Gauss-Legendre
// (exact for the degree-10 products of two degree-5 basis functions).
// ---------------------------------------------------------------------------

double ref_basis(const std::vector<double>& U, int i, int p, int r, double t) {
  // Knot spans are half open, so a knot shared by two spans counts only for the right one, and
  // every basis function is 0 at the very last knot. Callers must evaluate inside the domain, as
  // the Gauss points and the parameter 1.7 do.
  if (r == 0 && p == 0) return (U[i] <= t && t < U[i + 1]) ? 1.0 : 0.0;
  // Repeated knots can make either span zero. The guards below then drop that term, which is the
  // usual 0/0 = 0 convention, so full end multiplicity needs no special case.
  const double left_span = U[i + p] - U[i];
  const double right_span = U[i + p + 1] - U[i + 1];
  if (r == 0) {
    const double left = left_span > 0 ? (t - U[i]) / left_span * ref_basis(U, i, p - 1, 0, t) : 0;
    const double right =
        right_span > 0 ? (U[i + p + 1] - t) / right_span * ref_basis(U, i + 1, p - 1, 0, t) : 0;
    return left + right;
  }
  // A piecewise constant has no slope. This ends the recursion when more derivatives are asked for
  // than the degree has left.
  if (p == 0) return 0.0;
  // Each step lowers both the degree and the derivative order by one, until r reaches 0 and the
  // value branch above takes over.
  const double left = left_span > 0 ? p / left_span * ref_basis(U, i, p - 1, r - 1, t) : 0;
  const double right =
      right_span > 0 ? p / right_span * ref_basis(U, i + 1, p - 1, r - 1, t) : 0;
  return left - right;
}

// Writes each knot as often as its multiplicity. {0, 1, 2.5, 4} with {6, 3, 3, 6} gives 18
// entries, and 18 - 5 - 1 = 12 basis functions of degree 5.
std::vector<double> expand(const std::vector<double>& knots, const std::vector<int>& mult) {
  std::vector<double> U;
  for (std::size_t k = 0; k < knots.size(); ++k) U.insert(U.end(), mult[k], knots[k]);
  return U;
}

// Nodes on [-1, 1], in the same order as the weights below; ref_energy maps them to each knot
// span.
constexpr double kGaussNodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                   -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                   0.7966664774136267,  0.9602898564975363};
constexpr double kGaussWeights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                     0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                     0.2223810344533745, 0.1012285362903763};

// Dense n x n energy e1 G1 + e2 G2 + e3 G3 over the domain stretched by a.
std::vector<double> ref_energy(const std::vector<double>& U, int p, int n, double a,
                               const double e[4]) {
  // Row-major and filled in full, both triangles, although the band comparison reads only the
  // lower one.
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
  for (std::size_t k = 0; k + 1 < U.size(); ++k) {
    const double h = 0.5 * (U[k + 1] - U[k]);
    // Repeated knots in the expanded vector give empty spans, which add nothing to the integral.
    if (h <= 0) continue;
    for (int q = 0; q < 8; ++q) {
      // h is half the span, so -1 maps to U[k] and 1 to U[k + 1]. The nodes lie strictly inside,
      // so the half-open rule of ref_basis never matters here.
      const double t = U[k] + h * (1 + kGaussNodes[q]);
      for (int r = 1; r <= 3; ++r) {
        if (e[r] == 0) continue;
        // With s = a t, each derivative brings a factor 1/a, the product of two of order r brings
        // a^(-2r), and ds brings one a back. For a = 2.5 and r = 2 that is 2.5^-3 = 0.064. The
        // factor h is the Jacobian of the map from [-1, 1].
        const double scale = e[r] * std::pow(a, 1 - 2 * r) * h * kGaussWeights[q];
        for (int i = 0; i < n; ++i) {
          const double ni = ref_basis(U, i, p, r, t);
          if (ni == 0) continue;
          for (int j = 0; j < n; ++j) m[i * n + j] += scale * ni * ref_basis(U, j, p, r, t);
        }
      }
    }
  }
  return m;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Agreement of a band with a dense lower triangle: relative per entry, with
// a floor at rounding of the largest entry where sums cancel.
void expect_band_matches(VC_SOLVER_BAND_c& solver, const std::vector<double>& dense, int n, int p,
                         double relative) {
  // The largest entry sets the absolute floor. Without it, an entry that nearly cancels to zero
  // would be held to a relative error smaller than the rounding of its own summands.
  double largest = 0;
  for (double v : dense) largest = std::max(largest, std::abs(v));
  for (int i = 0; i < n; ++i) {
    for (int k = i; k < n; ++k) {
      // Row k, column i with k >= i, which is the lower triangle that band(k, i) addresses.
      const double expected = dense[k * n + i];
      if (k - i > p) {
        // Basis functions more than p apart share no knot span, so the reference is exactly 0 here
        // and an exact comparison holds. A failure points at the reference, not at the solver.
        EXPECT_EQ(0.0, expected) << "reference outside the band at " << k << ", " << i;
        continue;
      }
      EXPECT_NEAR(expected, solver.band(k, i), relative * std::abs(expected) + 1e-15 * largest)
          << "row " << k << " column " << i;
    }
    // Slots below the matrix's last row stay empty.
    for (int k = n; k <= i + p; ++k) EXPECT_EQ(0.0, solver.band(k, i));
  }
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

class VcurveKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stopping first keeps a kernel that is still running from being carried over into this test.
    vk_kernel_stop();
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  }
  void TearDown() override { vk_kernel_stop(); }

  // The record holds only the address of the term, so the caller's term must stay alive as long as
  // the record is in use.
  static VK_PT_CST_DATA_s position_record(double t, const VK_CST_TERM_s* term) {
    VK_PT_CST_DATA_s data{};
    data.u = t;
    data.flags = VK_CST_POSITION;
    data.position = term;
    return data;
  }
  static VK_CST_TERM_s term_of(double weight, double x, double y, double z) {
    VK_CST_TERM_s term{};
    term.weight = weight;
    term.enabled = 1;
    term.target[0] = x;
    term.target[1] = y;
    term.target[2] = z;
    return term;
  }
};

// ---------------------------------------------------------------------------
// Stiffness and scale
// ---------------------------------------------------------------------------

TEST(VcurveStiffness, FollowsTheControlPointCount) {
  // The law is 0.006 n^2 held between 0.4 and 15. For n = 8 it would give 0.384, so the lower
  // bound applies; n = 9 gives 0.486; n = 50 gives exactly 15, and 51 would already exceed it.
  EXPECT_EQ(0.4, vc_stiffness_of_count(3));
  EXPECT_EQ(0.4, vc_stiffness_of_count(8));
  EXPECT_DOUBLE_EQ(0.486, vc_stiffness_of_count(9));
  EXPECT_DOUBLE_EQ(0.006 * 30 * 30, vc_stiffness_of_count(30));
  EXPECT_EQ(15.0, vc_stiffness_of_count(50));
  EXPECT_EQ(15.0, vc_stiffness_of_count(51));
  EXPECT_EQ(15.0, vc_stiffness_of_count(40000));
}

TEST_F(VcurveKernel, CreatedCurveTakesItsStiffnessAndState) {
  // The multiplicities add up to 13, which is 9 control points + degree 3 + 1.
  const double knots[7] = {0, 1, 2, 3, 4, 5, 6};
  const std::int32_t mult[7] = {4, 1, 1, 1, 1, 1, 4};
  const VK_BCURVE_DATA_s record = curve_record(3, 9, 7, knots, mult, 3);
  VC_VCURVE_c* curve = nullptr;
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create(record, nullptr, &curve));
  EXPECT_DOUBLE_EQ(0.486, curve->stiffness);
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, curve->state);
  EXPECT_EQ(VK_KIND_VCURVE, curve->kind());
  EXPECT_NE(0u, curve->id());
  EXPECT_GE(curve->csts.capacity(), static_cast<std::size_t>(VC_CST_LIST_RESERVE));
  // The scale stretches the domain to length 10; here the domain [0, 6] has length 6.
  EXPECT_DOUBLE_EQ(10.0 / 6.0, curve->parameter_scale());
  delete curve;
}

TEST_F(VcurveKernel, UnregisteredCurveDrawsNoId) {
  const double knots[3] = {0, 1, 2};
  VC_VCURVE_c* curve = nullptr;
  const std::size_t objects = vk_kernel->object_count();
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create_unregistered(3, knots, 2, nullptr, &curve));
  EXPECT_EQ(0u, curve->id());
  // Degree 5 with multiplicities 6, 3, 6 gives 15 knots, so 15 - 5 - 1 = 9 control points.
  EXPECT_EQ(9, curve->bcurve->knot_vector.count);
  EXPECT_EQ(5, curve->bcurve->knot_vector.degree);
  EXPECT_EQ(objects, vk_kernel->object_count());
  delete curve;
  // The pointer still holds the deleted curve at this point, so the null check below shows that a
  // refused creation resets its output.
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE,
            VC_VCURVE_c::create_unregistered(3, knots, 4, nullptr, &curve));
  EXPECT_EQ(nullptr, curve);
  const double backwards[3] = {0, 2, 1};
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE,
            VC_VCURVE_c::create_unregistered(3, backwards, 3, nullptr, &curve));
  EXPECT_EQ(nullptr, curve);
}

// ---------------------------------------------------------------------------
// Band assembly
// ---------------------------------------------------------------------------

// Degree 5 over {0, 1, 2.5, 4} (12 control points), dimension 3, the default
// weights (so the third-order Gram values take part) and one constraint with
// all four terms.
TEST_F(VcurveKernel, BandAndRightHandSidesMatchDenseReference) {
  const double knots[4] = {0, 1, 2.5, 4};
  VC_VCURVE_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create_unregistered(4, knots, 3, nullptr, &raw));
  std::unique_ptr<VC_VCURVE_c> curve(raw);
  const int n = 12;
  const int p = 5;
  ASSERT_EQ(n, curve->bcurve->knot_vector.count);

  // The index b is also the derivative order of the term, which the reference loop below relies
  // on.
  const int bits[4] = {VK_CST_POSITION, VK_CST_D1, VK_CST_D2, VK_CST_D3};
  const double weights[4] = {0.9, 1.2, 0.5, 0.3};
  const double targets[4][3] = {{1, -2, 3}, {0.5, 4, -1}, {-3, 2, 7}, {11, -5, 0.25}};
  VK_CST_TERM_s terms[4];
  for (int b = 0; b < 4; ++b) terms[b] = term_of(weights[b], targets[b][0], targets[b][1], targets[b][2]);
  VK_PT_CST_DATA_s data{};
  // 1.7 lies inside the span from 1 to 2.5, so no knot rule influences the comparison.
  data.u = 1.7;
  data.flags = VK_CST_POSITION | VK_CST_D1 | VK_CST_D2 | VK_CST_D3;
  data.position = &terms[0];
  data.d1 = &terms[1];
  data.d2 = &terms[2];
  data.d3 = &terms[3];
  int id = -1;
  // With 0 as the last argument the constraint stays unregistered, and its id comes back as 0 in
  // place of the -1 set above.
  ASSERT_EQ(VK_STATUS_OK, curve->add_pt_cst(&data, &id, 0));
  EXPECT_EQ(0, id);

  // Declared after the curve it points to, so it is destroyed first.
  VC_SOLVER_BAND_c solver(curve.get());
  ASSERT_EQ(VK_STATUS_OK, solver.allocate());
  // Degree + 1 = 6 and n = 12 are even counts of doubles, already multiples of 16 bytes, so
  // neither dimension is padded here.
  EXPECT_EQ(6, solver.ldab);
  EXPECT_EQ(12, solver.ldb);

  const std::vector<double> U = expand({0, 1, 2.5, 4}, {6, 3, 3, 6});
  const double a = 10.0 / 4.0;
  const double e[4] = {0, 0, 0.7, 0.3};  // null weights: (0, 0.7, 0.3), first x 0.3
  std::vector<double> dense = ref_energy(U, p, n, a, e);
  // The energy is compared alone first, so that a mismatch can be told apart from one in the
  // constraint terms, which are later added to the same band.
  ASSERT_EQ(VK_STATUS_OK, solver.assemble_energy());
  {
    SCOPED_TRACE("energy");
    expect_band_matches(solver, dense, n, p, 1e-10);
  }

  const double stiffness = 0.006 * n * n;
  EXPECT_DOUBLE_EQ(stiffness, curve->stiffness);
  std::vector<double> rhs(3 * n, 0.0);
  for (int b = 0; b < 4; ++b) {
    const int order = b;
    // Derivative terms are scaled down by 1e-4 and by the squared parameter scale of their order.
    // With a = 2.5, order 1 gives 1e-4 / 6.25 = 1.6e-5 and order 2 gives 2.56e-6.
    const double factor = order == 0 ? 1.0 : 1e-4 / std::pow(a, 2 * order);
    // The user weight enters cubed: 0.9 becomes 0.729. With the stiffness 0.864 the position term
    // weighs 3e9 * 0.729 * 0.864, about 1.89e9.
    const double w = ((factor * 5e8) * 6) * std::pow(weights[b], 3) * stiffness;
    EXPECT_NEAR(w, vc_pt_term_weight(*curve, bits[b], std::pow(weights[b], 3)), 1e-14 * w);
    for (int i = 0; i < n; ++i) {
      const double ni = ref_basis(U, i, p, order, 1.7);
      // Normal equations of a weighted least-squares term: the factor 0.1 w stands on both sides,
      // so it sets the pull against the energy without moving the target. Coordinates are stored
      // one after another, n entries each.
      for (int c = 0; c < 3; ++c) rhs[c * n + i] += 0.1 * w * ni * targets[b][c];
      for (int k = 0; k < n; ++k) dense[k * n + i] += 0.1 * w * ni * ref_basis(U, k, p, order, 1.7);
    }
  }
  ASSERT_EQ(VK_STATUS_OK, solver.assemble_constraints());
  {
    SCOPED_TRACE("energy and constraint");
    expect_band_matches(solver, dense, n, p, 1e-10);
  }
  double largest = 0;
  for (double v : rhs) largest = std::max(largest, std::abs(v));
  // The reference steps by n from one coordinate to the next, the solver by its leading dimension
  // ldb; the two strides must not be mixed.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(rhs[c * n + i], solver.rhs[c * solver.ldb + i],
                  1e-10 * std::abs(rhs[c * n + i]) + 1e-15 * largest)
          << "coordinate " << c << " row " << i;
}

// Padded leading dimensions: p + 1 = 5 and n = 7 round up to 16 bytes.
TEST_F(VcurveKernel, LeadingDimensionsArePadded) {
  const double knots[3] = {0, 1, 4};
  const std::int32_t mult[3] = {5, 2, 5};
  const VK_BCURVE_DATA_s record = curve_record(4, 7, 3, knots, mult, 3);
  VC_VCURVE_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create(record, nullptr, &raw));
  std::unique_ptr<VC_VCURVE_c> curve(raw);
  const VK_CST_TERM_s start = term_of(1, 0, 1, 3);
  const VK_CST_TERM_s end = term_of(1, 4, -7, 5);
  const VK_PT_CST_DATA_s first = position_record(0, &start);
  const VK_PT_CST_DATA_s last = position_record(4, &end);
  int id = 0;
  ASSERT_EQ(VK_STATUS_OK, curve->add_pt_cst(&first, &id, 1));
  ASSERT_EQ(VK_STATUS_OK, curve->add_pt_cst(&last, &id, 1));
  ASSERT_EQ(VK_STATUS_OK, curve->generate_solution());
  ASSERT_NE(nullptr, curve->solver);
  EXPECT_EQ(6, curve->solver->ldab);
  EXPECT_EQ(8, curve->solver->ldb);
  VK_BCURVE_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, curve->get_bcurve(&out));
  // The record hands out the curve's own solution array, not a copy.
  EXPECT_EQ(curve->bcurve->solution, out.control_points);
}

// ---------------------------------------------------------------------------
// Solver life
// ---------------------------------------------------------------------------

class VcurveStates : public VcurveKernel {
 protected:
  void SetUp() override {
    // The kernel must run before the curve can be created and registered.
    VcurveKernel::SetUp();
    const double knots[3] = {0, 1.5, 3};
    const std::int32_t mult[3] = {4, 1, 4};
    const VK_BCURVE_DATA_s b = curve_record(3, 5, 3, knots, mult, 2);
    ASSERT_EQ(VK_STATUS_OK, VK_create_vcurve(&b, nullptr, &id_));
    VK_ID_BASE_c* object = nullptr;
    ASSERT_EQ(VK_STATUS_OK, vk_find_object_of_kind(vk_id_from_int(id_), VK_KIND_VCURVE, &object));
    // The fixture only borrows this pointer. Once the curve is freed through its id, curve_ must
    // not be used again.
    curve_ = static_cast<VC_VCURVE_c*>(object);
    // Counts from here on belong to the test body, so band_calls starts at 0.
    vk_kit_reset_statistics();
  }

  int add(double t, double x, double y) {
    const VK_CST_TERM_s term = term_of(1, x, y, 0);
    const VK_PT_CST_DATA_s data = position_record(t, &term);
    int cst = 0;
    // A function that returns a value cannot use the ASSERT macros, so a failure is recorded and
    // the test goes on.
    EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(id_, &data, &cst));
    return cst;
  }
  static std::int64_t band_calls() { return vk_kit_statistics().band_factorisations; }

  int id_ = 0;
  VC_VCURVE_c* curve_ = nullptr;
};

TEST_F(VcurveStates, SolvedCurveIsNotSolvedAgain) {
  add(0, 0, 0);
  add(3, 3, 1);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(id_));
  EXPECT_EQ(1, band_calls());
  EXPECT_EQ(VK_STATE_SOLVED, curve_->state);
  const VC_SOLVER_BAND_c* solver = curve_->solver.get();
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(id_));
  // The count and the unchanged solver address together show that the second call was answered
  // from the state alone.
  EXPECT_EQ(1, band_calls());
  EXPECT_EQ(solver, curve_->solver.get());
}

TEST_F(VcurveStates, FailedFactorisationKeepsItsSolverUntilAnEdit) {
  add(0, 0, 0);
  add(3, 3, 1);
  // The forced failure hits one factorisation only, so the solve after the edit below can succeed.
  vk_kit_test_fail_next(VK_KIT_FAIL_BAND_FACTORISATION);
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(id_));
  // A failed attempt counts as a factorisation too.
  EXPECT_EQ(1, band_calls());
  EXPECT_EQ(VK_STATE_FAILED, curve_->state);
  EXPECT_NE(nullptr, curve_->solver);
  // A failed curve repeats its answer without trying again; only an edit puts it back to needing a
  // solve.
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(id_));
  EXPECT_EQ(1, band_calls());
  VK_BCURVE_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bcurve(id_, &out));
  add(1.5, 1.5, 2);
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, curve_->state);
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(id_));
  EXPECT_EQ(2, band_calls());
  EXPECT_EQ(VK_STATUS_OK, VK_get_bcurve(id_, &out));
  VK_free_v_object(id_);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(id_));
}

TEST_F(VcurveStates, RemovalAsksForANewSolve) {
  const int first = add(0, 0, 0);
  add(3, 3, 1);
  add(1, 1, 1);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(id_));
  ASSERT_EQ(VK_STATUS_OK, VK_remove_constraint(first));
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, curve_->state);
  EXPECT_EQ(2u, curve_->csts.size());
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(id_));
  EXPECT_EQ(2, band_calls());
}

// A constraint that fails its assembly, counting the releases of its cache.
class FailingConstraint : public VC_CST_c {
 public:
  // The counter belongs to the test, so it must outlive every call of release_cache.
  FailingConstraint(VC_VCURVE_c* curve, int* releases)
      : VC_CST_c(curve, VK_CST_POSITION, 0), releases_(releases) {}
  void release_cache() override { ++*releases_; }
  int assemble_band(int, int, double*, int, double*) override { return VK_STATUS_NO_MEMORY; }

 private:
  int* releases_;
};

TEST_F(VcurveStates, AssemblyErrorReleasesTheFailingCache) {
  add(0, 0, 0);
  add(3, 3, 1);
  int releases = 0;
  // Pushed straight into the list, past add_pt_cst and its checks. The two adds before have
  // already left the curve in need of a solve.
  curve_->csts.push_back(new FailingConstraint(curve_, &releases));
  EXPECT_EQ(VK_STATUS_NO_MEMORY, VK_generate_solution(id_));
  EXPECT_EQ(1, releases);
  EXPECT_EQ(VK_STATE_FAILED, curve_->state);
  EXPECT_NE(nullptr, curve_->solver);
  // Assembly comes before factorisation, so an error there never reaches the kit.
  EXPECT_EQ(0, band_calls());
  // The cause, no memory, is reported only by the call that met it; later calls answer with the
  // general failure, and the cache is not released a second time.
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(id_));
  EXPECT_EQ(1, releases);
}

// A parameter moved off the knots is caught by the span search at assembly.
TEST_F(VcurveStates, ParameterOutsideTheKnotsFailsAtAssembly) {
  add(0, 0, 0);
  add(3, 3, 1);
  auto* moved = static_cast<VC_PT_CST_c*>(curve_->csts[1]);
  // The domain ends at 3. Writing the field directly avoids the checks made when a constraint is
  // added.
  moved->t = 3.5;
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_generate_solution(id_));
  EXPECT_EQ(nullptr, moved->basis_cache.get());
  EXPECT_EQ(VK_STATE_FAILED, curve_->state);
}

TEST_F(VcurveStates, BasisIsComputedOnceAndSnapsItsParameter) {
  add(0, 0, 0);
  add(3, 3, 1);
  auto* last = static_cast<VC_PT_CST_c*>(curve_->csts[1]);
  // At t = 3 a half-open search finds no span. The expanded knots are 0 four times, 1.5, then 3
  // four times, so the parameter belongs to the span that starts at index 4.
  ASSERT_EQ(VK_STATUS_OK, last->prepare_basis());
  const double* cache = last->basis_cache.get();
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(4, last->span);  // the last non-empty span of 9 knots
  EXPECT_EQ(1.0, cache[3]);  // only the last basis function is 1 at the end
  ASSERT_EQ(VK_STATUS_OK, last->prepare_basis());
  EXPECT_EQ(cache, last->basis_cache.get());
}

// ---------------------------------------------------------------------------
// Ids of constraints
// ---------------------------------------------------------------------------

TEST_F(VcurveKernel, UnregisteredConstraintsStillNeedAvailableIds) {
  const double knots[2] = {0, 1};
  VC_VCURVE_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create_unregistered(2, knots, 2, nullptr, &raw));
  std::unique_ptr<VC_VCURVE_c> curve(raw);
  const VK_CST_TERM_s term = term_of(1, 0, 0, 0);
  const VK_PT_CST_DATA_s data = position_record(0.5, &term);
  int id = 7;
  // Puts the id counter at the largest 32-bit value, after which no further id can be given out.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  EXPECT_EQ(VK_STATUS_ID_EXHAUSTED, curve->add_pt_cst(&data, &id, 0));
  // The earlier 7 is overwritten even on failure, and the list below stays empty, so a refused add
  // leaves no trace.
  EXPECT_EQ(0, id);
  EXPECT_TRUE(curve->csts.empty());
  // The unregistered curve belongs to the unique_ptr, not to the kernel, so it is still usable
  // after the stop and the restart.
  vk_kernel_stop();
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, curve->add_pt_cst(&data, &id, 0));
  ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
  EXPECT_EQ(VK_STATUS_OK, curve->add_pt_cst(&data, &id, 0));
  EXPECT_EQ(0, id);
  EXPECT_EQ(VK_STATE_NEEDS_SOLVE, curve->state);
}

TEST_F(VcurveKernel, CreationStopsWhenIdsAreUsedUp) {
  const double knots[3] = {0, 1.5, 3};
  const std::int32_t mult[3] = {4, 1, 4};
  VK_BCURVE_DATA_s b = curve_record(3, 5, 3, knots, mult, 2);
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  int id = 5;
  EXPECT_EQ(VK_STATUS_ID_EXHAUSTED, VK_create_vcurve(&b, nullptr, &id));
  EXPECT_EQ(0, id);
  // The counter is still used up, so getting the record error here shows that the record is
  // checked before an id is drawn.
  b.dimension = 4;
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(&b, nullptr, &id));
  EXPECT_EQ(0u, vk_kernel->object_count());
}

TEST_F(VcurveKernel, RecordChecksFollowTheirOrder) {
  const double knots[3] = {0, 1.5, 3};
  VC_VCURVE_c* raw = nullptr;
  ASSERT_EQ(VK_STATUS_OK, VC_VCURVE_c::create_unregistered(3, knots, 3, nullptr, &raw));
  std::unique_ptr<VC_VCURVE_c> curve(raw);
  VK_CST_TERM_s good = term_of(1, 0, 0, 0);
  VK_CST_TERM_s heavy = term_of(2, 0, 0, 0);
  VK_PT_CST_DATA_s data = position_record(1, &good);
  EXPECT_EQ(VK_STATUS_OK, curve->check_pt_cst(data));
  // A later term's fault is found after an earlier term's.
  data.flags |= VK_CST_D1 | VK_CST_D3;
  // Two faults at once: a weight of 2 in the first derivative and a null third derivative. The
  // first in term order decides the status.
  data.d1 = &heavy;
  data.d3 = nullptr;
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, curve->check_pt_cst(data));
  data.d1 = &good;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, curve->check_pt_cst(data));
  data.d3 = &good;
  // All terms are valid by now, so the refusal can come only from this flag.
  data.flags |= VK_CST_D2_DIRECTION;
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE, curve->check_pt_cst(data));
  // Position, first and third derivative all point to this one term, so the change reaches each of
  // them. The direction flag has to be cleared as well, or its own refusal could hide this one.
  good.target[2] = kNaN;
  data.flags &= ~VK_CST_D2_DIRECTION;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, curve->check_pt_cst(data));
}

}  // namespace
