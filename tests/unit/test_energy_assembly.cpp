// The fairness energy in the solver's band against integrals known in closed
// form (the net of S = u^3 v), the band columns against the supports of the
// basis functions, and the forces' part of the assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "bspline/boxes.h"
#include "bspline/knot_vector.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "solver_sources.h"

namespace {

using KnotInput = pelkor_test::KnotBlock;

std::vector<double> expanded(const KnotInput& input) {
  std::vector<double> t;
  for (std::size_t k = 0; k < input.knots.size(); ++k)
    t.insert(t.end(), input.multiplicities[k], input.knots[k]);
  return t;
}

// A force that records what the assembly hands it.
struct TestForce {
  int status = VK_STATUS_OK;
  int calls = 0;
  double size = -1.0;
  int stride = -1;
  const VK_KNOT_VECTOR_s* u_knots = nullptr;
  const VK_KNOT_VECTOR_s* v_knots = nullptr;
  int u_pairs = 0, v_pairs = 0;
  double* rhs = nullptr;
};

// The model of a surface without constraint rows: knot vectors, weights,
// relaxation context, constraint targets for the box, forces.
class EnergySource : public pelkor_test::KnotSource {
 public:
  EnergySource(const KnotInput& u, const KnotInput& v, VK_ENERGY_TERMS_s terms)
      : KnotSource(u, v), weights(terms) {}

  VK_ENERGY_TERMS_s energy_weights() const override { return weights; }
  VK_RELAXATION_CONTEXT_s relaxation_context() const override { return context; }
  int extend_xyz_box_by_constraints(VK_BOX3_s* box) override {
    ++box_calls;
    for (const VK_VEC3_s& target : targets) vk_box3_add_point(box, target);
    return box_status;
  }
  int force_count() const override { return static_cast<int>(forces.size()); }
  int add_force_load(int index, double size, int stride, VK_KNOT_GRAM_s* u_gram,
                     VK_KNOT_GRAM_s* v_gram, double* rhs) override {
    TestForce& force = forces[index];
    ++force.calls;
    force.size = size;
    force.stride = stride;
    force.u_knots = u_gram->knots;
    force.v_knots = v_gram->knots;
    force.u_pairs = u_gram->pair_count;
    force.v_pairs = v_gram->pair_count;
    force.rhs = rhs;
    return force.status;
  }

  VK_ENERGY_TERMS_s weights;
  VK_RELAXATION_CONTEXT_s context;
  std::vector<VK_VEC3_s> targets;
  int box_status = VK_STATUS_OK;
  int box_calls = 0;
  std::vector<TestForce> forces;
};

// u^3 with degree 4 over 0, 0.3, 1 (multiplicities 5, 2, 5) and v with
// degree 3 over 0, 0.6, 1 (4, 1, 4): 7 x 5 control points.
const KnotInput kQuarticU = {4, {0.0, 0.3, 1.0}, {5, 2, 5}};
const KnotInput kCubicV = {3, {0.0, 0.6, 1.0}, {4, 1, 4}};

// Elementary symmetric polynomial e_r of values.
double elementary_symmetric(const std::vector<double>& values, int r) {
  std::vector<double> e(r + 1, 0.0);
  e[0] = 1.0;
  for (double x : values)
    for (int k = r; k >= 1; --k) e[k] += e[k - 1] * x;
  return e[r];
}

double binomial(int n, int k) {
  double result = 1.0;
  for (int i = 1; i <= k; ++i) result = result * (n - k + i) / i;
  return result;
}

// Control point i of the monomial t^r of degree p: the blossom
// e_r(t_{i+1}, ..., t_{i+p}) / C(p, r).
std::vector<double> monomial_coefficients(const KnotInput& input, int r) {
  const std::vector<double> t = expanded(input);
  std::vector<double> coefficients;
  for (int i = 0; i < input.count(); ++i) {
    const std::vector<double> window(t.begin() + i + 1, t.begin() + i + 1 + input.degree);
    coefficients.push_back(elementary_symmetric(window, r) / binomial(input.degree, r));
  }
  return coefficients;
}

// Control net of u^ru v^rv: the tensor product of the two monomials'
// coefficients.
std::vector<double> tensor_net(const KnotInput& u, const KnotInput& v, int ru, int rv) {
  const std::vector<double> cu = monomial_coefficients(u, ru);
  const std::vector<double> cv = monomial_coefficients(v, rv);
  std::vector<double> net;
  for (double a : cu)
    for (double b : cv) net.push_back(a * b);
  return net;
}

// x^T A x with A the symmetric matrix whose upper triangle the band rows
// 0 .. n-1 store; also the sum of the magnitudes of its terms.
struct QuadraticForm {
  double value = 0.0;
  double magnitude = 0.0;
};

QuadraticForm stored_energy(const VK_SOLVER_SPARSE_c& solver, const std::vector<double>& x) {
  QuadraticForm form;
  for (int k = 0; k < solver.n; ++k) {
    for (int s = 0; s < solver.layout.band; ++s) {
      const int slot = solver.row_starts[k] + s;
      const int column = solver.columns[slot];
      if (column == 0) continue;
      const double term = (column - 1 == k ? 1.0 : 2.0) * solver.values[slot] * x[k] * x[column - 1];
      form.value += term;
      form.magnitude += std::abs(term);
    }
  }
  return form;
}

enum class SolverKind { Sparse, Mixed };

std::unique_ptr<VK_SOLVER_SPARSE_c> make_solver(SolverKind kind, EnergySource* source) {
  if (kind == SolverKind::Mixed) return std::make_unique<VK_SOLVER_SPARSE_MIX_c>(source);
  return std::make_unique<VK_SOLVER_SPARSE_c>(source);
}

class EnergyAssembly : public ::testing::TestWithParam<SolverKind> {
 protected:
  void SetUp() override {
    vk_kernel_stop();
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  }
  void TearDown() override {
    vk_aligned_test_fail_allocation(0);
    vk_kernel_stop();
  }
};

std::string layout_name(const ::testing::TestParamInfo<SolverKind>& kind) {
  return kind.param == SolverKind::Sparse ? "Sparse" : "Mixed";
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, EnergyAssembly,
                         ::testing::Values(SolverKind::Sparse, SolverKind::Mixed), layout_name);

// Integrals of S = u^3 v over the unit square: the first-derivative energy
// (S_u^2 + S_v^2) is 3/5 + 1/7, the second (S_uu^2 + 2 S_uv^2 + S_vv^2)
// 4 + 18/5, the third (S_uuu^2 + 3 S_uuv^2 + ...) 12 + 36, and the mixed
// term's only survivor S_uuuv^2 = 36.
constexpr double kFirst = 26.0 / 35.0;
constexpr double kSecond = 38.0 / 5.0;
constexpr double kThird = 48.0;
constexpr double kMixed = 36.0;

// The terms are driven directly through assemble_energy_terms, so that the
// relaxation (which would change them) stays out of the comparison.
TEST_P(EnergyAssembly, StoredEnergyOfCubicTimesLinearMatchesItsIntegrals) {
  struct Case {
    VK_ENERGY_TERMS_s terms;
    int gram_order;
    double expected;
  };
  const Case cases[] = {
      {{1.0, 1.0, 0.0, 0.0, 0.0}, 3, kFirst},
      {{1.0, 0.0, 1.0, 0.0, 0.0}, 3, kSecond},
      {{1.0, 0.0, 0.0, 1.0, 0.0}, 3, kThird},
      {{1.0, 0.0, 0.0, 0.0, 1.0}, 3, kMixed},
      {{1.0, 0.3, 0.7, 0.2, 0.1}, 3, 0.3 * kFirst + 0.7 * kSecond + 0.2 * kThird + 0.1 * kMixed},
      {{1.0, 0.3, 0.7, 0.0, 0.0}, 2, 0.3 * kFirst + 0.7 * kSecond},
  };
  EnergySource source(kQuarticU, kCubicV, {});
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  const std::vector<double> net = tensor_net(kQuarticU, kCubicV, 3, 1);
  for (const Case& c : cases) {
    auto solver = make_solver(GetParam(), &source);
    solver->gram_order = c.gram_order;
    ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
    ASSERT_EQ(solver->assemble_energy_terms(c.terms), VK_STATUS_OK);
    EXPECT_NEAR(stored_energy(*solver, net).value, c.expected, 1e-10 * c.expected)
        << c.terms.e1 << " " << c.terms.e2 << " " << c.terms.e3 << " " << c.terms.e4;
  }
}

TEST_P(EnergyAssembly, AffineNetHasNoEnergyWithoutTheFirstDerivativeTerm) {
  EnergySource source(kQuarticU, kCubicV, {});
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  auto solver = make_solver(GetParam(), &source);
  solver->gram_order = 3;
  ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
  ASSERT_EQ(solver->assemble_energy_terms({1.0, 0.0, 0.7, 0.3, 0.2}), VK_STATUS_OK);
  // 2 + 3u - 5v: the Greville abscissae are the coefficients of t itself.
  const std::vector<double> u = monomial_coefficients(kQuarticU, 1);
  const std::vector<double> v = monomial_coefficients(kCubicV, 1);
  std::vector<double> net;
  for (double a : u)
    for (double b : v) net.push_back(2.0 + 3.0 * a - 5.0 * b);
  const QuadraticForm form = stored_energy(*solver, net);
  EXPECT_GT(form.magnitude, 1.0);
  EXPECT_LE(std::abs(form.value), 1e-10 * form.magnitude);
}

// The relaxation runs inside assemble_energy: plain surfaces keep their
// weights, the overall factor and a delivered e4 are not used, e2 gets its
// floor, and an advanced quad-sided surface trades e3 for the mixed term.
TEST_P(EnergyAssembly, AssemblyRelaxesTheSourceWeights) {
  struct Case {
    VK_ENERGY_TERMS_s weights;
    VK_RELAXATION_CONTEXT_s context;
    int gram_order;
    double expected;
  };
  const VK_RELAXATION_CONTEXT_s plain{VK_KIND_VSURF, 0, 0, 0};
  const VK_RELAXATION_CONTEXT_s quad{VK_KIND_VSURF_PLUS, 3, 1, 0};
  const Case cases[] = {
      {{5.0, 0.0, 0.7, 0.3, 0.9}, plain, 3, 0.7 * kSecond + 0.3 * kThird},
      {{1.0, 0.3, 0.7, 0.0, 0.0}, plain, 2, 0.3 * kFirst + 0.7 * kSecond},
      {{1.0, 0.3, 0.0, 0.0, 0.0}, plain, 2, 0.3 * kFirst + 1e-4 * kSecond},
      {{1.0, 0.0, 0.7, 1.0, 0.0}, quad, 3, 0.7 * kSecond + 0.019 * kThird + 0.9 * kMixed},
  };
  const std::vector<double> net = tensor_net(kQuarticU, kCubicV, 3, 1);
  for (const Case& c : cases) {
    EnergySource source(kQuarticU, kCubicV, c.weights);
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.context = c.context;
    auto solver = make_solver(GetParam(), &source);
    ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
    ASSERT_EQ(solver->assemble_energy(true), VK_STATUS_OK);
    EXPECT_EQ(solver->gram_order, c.gram_order);
    EXPECT_NEAR(stored_energy(*solver, net).value, c.expected, 1e-10 * c.expected);
  }
}

// Control points a and b of one direction share a non-empty span.
bool supports_overlap(const KnotInput& input, int a, int b) {
  const std::vector<double> t = expanded(input);
  const int lo = std::max(a, b), hi = std::min(a, b) + input.degree;
  for (int k = std::max(lo, input.degree); k <= hi && k < input.count(); ++k)
    if (t[k] < t[k + 1]) return true;
  return false;
}

TEST_P(EnergyAssembly, EveryWrittenSlotCarriesTheColumnOfItsOffset) {
  // The second u vector has a knot of full multiplicity: an empty span whose
  // neighbours share no support across it.
  const KnotInput full_knot = {2, {0.0, 0.5, 1.0}, {3, 3, 3}};
  for (const KnotInput& u_input : {kQuarticU, full_knot}) {
    EnergySource source(u_input, kCubicV, {});
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    auto solver = make_solver(GetParam(), &source);
    solver->gram_order = 3;
    ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
    ASSERT_EQ(solver->assemble_energy_terms({1.0, 0.0, 1.0, 0.0, 0.0}), VK_STATUS_OK);
    const int n_u = u_input.count(), n_v = kCubicV.count(), p_u = u_input.degree, p_v = 3;
    const int width = 2 * p_v + 1;
    int written = 0;
    for (int k = 0; k < n_u * n_v; ++k) {
      const int i = k / n_v, j = k % n_v;
      for (int s = 0; s < solver->layout.band; ++s) {
        const int du = s <= p_v ? 0 : (s + p_v) / width;
        const int dv = s - du * width;
        const int i2 = i + du, j2 = j + dv;
        const bool exists = i2 < n_u && j2 >= 0 && j2 < n_v && du <= p_u;
        const bool expected = exists && supports_overlap(u_input, i, i2) &&
                              supports_overlap(kCubicV, j, j2);
        const int column = solver->columns[solver->row_starts[k] + s];
        EXPECT_EQ(column, expected ? i2 * n_v + j2 + 1 : 0) << "row " << k << " slot " << s;
        if (column != 0) ++written;
      }
      EXPECT_NE(solver->columns[solver->row_starts[k]], 0) << "diagonal of row " << k;
    }
    // Nothing outside the band rows: blocks, y and z rows stay unwritten.
    int anywhere = 0;
    for (std::int64_t slot = 0; slot < solver->slot_count(); ++slot)
      if (solver->columns[slot] != 0) ++anywhere;
    EXPECT_EQ(anywhere, written);
  }
}

TEST_P(EnergyAssembly, ForcesGetTheTargetBoxDiagonalStrideAndGrams) {
  EnergySource source(kQuarticU, kCubicV, {1.0, 0.0, 0.7, 0.3, 0.0});
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.targets = {{1.0, 2.0, 3.0}, {4.0, 6.0, 15.0}, {2.0, 3.0, 4.0}};
  source.forces.resize(2);
  auto solver = make_solver(GetParam(), &source);
  ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
  ASSERT_EQ(solver->assemble_energy(true), VK_STATUS_OK);
  EXPECT_EQ(source.box_calls, 1);
  for (const TestForce& force : source.forces) {
    EXPECT_EQ(force.calls, 1);
    EXPECT_DOUBLE_EQ(force.size, 13.0);  // |(3, 4, 12)|
    EXPECT_EQ(force.stride, 35);         // per coordinate in both layouts
    EXPECT_EQ(force.u_knots, &source.u_knots());
    EXPECT_EQ(force.v_knots, &source.v_knots());
    EXPECT_GT(force.u_pairs, 0);
    EXPECT_GT(force.v_pairs, 0);
    EXPECT_EQ(force.rhs, solver->rhs.get());
  }
}

TEST_P(EnergyAssembly, ForceAndBoxErrorsPassThroughUnchanged) {
  struct Case {
    int box_status;
    std::vector<int> force_status;
    int expected;
    std::vector<int> expected_calls;
  };
  const Case cases[] = {
      {VK_STATUS_OK, {VK_STATUS_OK, VK_STATUS_BAD_FORCE, VK_STATUS_OK}, VK_STATUS_BAD_FORCE, {1, 1, 0}},
      {VK_STATUS_OK, {VK_STATUS_NO_MEMORY, VK_STATUS_OK}, VK_STATUS_NO_MEMORY, {1, 0}},
      {VK_STATUS_BAD_CST_DATA, {VK_STATUS_OK, VK_STATUS_OK}, VK_STATUS_BAD_CST_DATA, {0, 0}},
  };
  for (const Case& c : cases) {
    EnergySource source(kQuarticU, kCubicV, {1.0, 0.0, 0.7, 0.3, 0.0});
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.box_status = c.box_status;
    for (int status : c.force_status) source.forces.push_back(TestForce{status});
    auto solver = make_solver(GetParam(), &source);
    ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
    EXPECT_EQ(solver->assemble_energy(true), c.expected);
    for (std::size_t f = 0; f < c.expected_calls.size(); ++f)
      EXPECT_EQ(source.forces[f].calls, c.expected_calls[f]) << "force " << f;
  }
}

TEST_P(EnergyAssembly, WithoutForcesTheTargetBoxIsNotAsked) {
  EnergySource source(kQuarticU, kCubicV, {1.0, 0.0, 0.7, 0.3, 0.0});
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.box_status = VK_STATUS_BAD_CST_DATA;
  auto solver = make_solver(GetParam(), &source);
  ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
  EXPECT_EQ(solver->assemble_energy(true), VK_STATUS_OK);
  EXPECT_EQ(source.box_calls, 0);
}

TEST_P(EnergyAssembly, GramAllocationFailureAnswersNoMemory) {
  // The u gram's blocks, then the v gram's: a failure in either is reported
  // and what exists is released (the sanitizer build checks the leak).
  for (int countdown = 1; countdown <= 4; ++countdown) {
    EnergySource source(kQuarticU, kCubicV, {1.0, 0.0, 0.7, 0.3, 0.0});
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.forces.resize(1);
    auto solver = make_solver(GetParam(), &source);
    ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_EQ(solver->assemble_energy(true), VK_STATUS_NO_MEMORY) << "allocation " << countdown;
    vk_aligned_test_fail_allocation(0);
    EXPECT_EQ(source.forces[0].calls, 0);
  }
}

TEST_P(EnergyAssembly, OnlyTheBandLayoutIsAssembled) {
  EnergySource source(kQuarticU, kCubicV, {1.0, 0.0, 0.7, 0.3, 0.0});
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  auto solver = make_solver(GetParam(), &source);
  ASSERT_EQ(solver->allocate_band(), VK_STATUS_OK);
  EXPECT_EQ(solver->assemble_energy(false), VK_STATUS_NOT_APPLICABLE);
}

}  // namespace
