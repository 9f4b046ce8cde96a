// The surface solvers against dense references built here: band layout and
// compression, the three-right-hand-side and the coupled 3n solves, and the
// failures (indefinite matrix, missing diagonal, failing constraint, memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "bspline/knot_vector.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "solver_sources.h"

namespace {

// Checks two surface solvers by assembling the same small least-squares problem twice, once
// through the solver's slot layout and once as a plain dense matrix, and comparing the results.
// TestSource plays the model: a solver's run pulls energy weights, force loads and constraint rows
// from it, and it records the calls it receives so that tests can check order and early exits.
// Other tests skip run and drive allocate_band, slot writes, copy_x_band and compress by hand, in
// that order, to look at the storage itself. The uncoupled solver works on n unknowns with three
// right-hand sides, the coupled one on a single system of 3n unknowns.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Test model: knot vectors, weights and scripted constraints and forces
// ---------------------------------------------------------------------------

using KnotInput = pelkor_test::KnotBlock;

// The tensor-product basis functions that do not vanish at (s, t): the
// unknowns they belong to and their values.
struct TensorBasis {
  std::vector<int> u_index, v_index;
  std::vector<double> value;
};

// Multiplies the degree + 1 univariate values of each direction into (p_u + 1)(p_v + 1) products,
// for example 4 x 3 = 12 for degrees 3 and 2. The v index runs fastest, so with the numbering i *
// n_v + j the unknowns come out in ascending order. The span searches take s and t by address and
// must come first, since the basis calls use both the span and the parameter.
TensorBasis tensor_basis(const VK_KNOT_VECTOR_s& u, const VK_KNOT_VECTOR_s& v, double s,
                         double t) {
  const int su = vk_knot_find_span(u, &s);
  const int sv = vk_knot_find_span(v, &t);
  std::vector<double> nu(u.degree + 1), nv(v.degree + 1);
  vk_knot_basis(u, su, s, nu.data());
  vk_knot_basis(v, sv, t, nv.data());
  TensorBasis basis;
  for (int a = 0; a <= u.degree; ++a) {
    for (int b = 0; b <= v.degree; ++b) {
      // Span su carries the basis functions su - degree to su. With degree 3 and su = 4 these are
      // the functions 1, 2, 3 and 4.
      basis.u_index.push_back(su - u.degree + a);
      basis.v_index.push_back(sv - v.degree + b);
      basis.value.push_back(nu[a] * nv[b]);
    }
  }
  return basis;
}

// Least-squares rows c N N^T, c N target at a few points (pass 0), and, when
// coupling is nonzero, a normal-type term c2 (m m^T) (x) N N^T with its load
// c2 m (m . target) N (pass 1): the matrix of c2 (m . (S - target))^2.
struct TestConstraint {
  std::vector<VK_VEC2_s> uv;
  std::vector<VK_VEC3_s> targets;
  double weight = 0.0;
  double coupling = 0.0;
  VK_VEC3_s normal = {0.0, 0.0, 1.0};
  int status = VK_STATUS_OK;  // answered by the pass below
  int failing_pass = 0;
  // Calls per pass: [0] counts position passes and [1] coupling passes. A call that answers an
  // error is counted too.
  int calls[2] = {0, 0};
};

class TestSource : public pelkor_test::KnotSource {
 public:
  TestSource(const KnotInput& u, const KnotInput& v, VK_ENERGY_TERMS_s terms)
      : KnotSource(u, v), weights(terms) {
    // The rows below are placed with this layout, so it has to be derived from the same two
    // degrees as the solver's own.
    layout = vk_band_layout(u.degree, v.degree);
  }

  VK_ENERGY_TERMS_s energy_weights() const override { return weights; }
  VK_RELAXATION_CONTEXT_s relaxation_context() const override { return context; }

  int constraint_count() const override { return static_cast<int>(constraints.size()); }
  // Pass 0 adds the position rows and pass 1 the coupling rows. Both add to what the arrays
  // already hold, because several constraints and the energy share the same slots. The call is
  // counted before the scripted status is checked, and a failing pass returns without touching the
  // arrays.
  int assemble_constraint(int index, bool coupling_pass, int n, double* values, double* rhs,
                          int* row_starts, int* columns) override {
    TestConstraint& c = constraints[index];
    const int pass = coupling_pass ? 1 : 0;
    ++c.calls[pass];
    // Keeps the pointer as received, null included, so that a test can tell whether the solver
    // handed over a column array.
    column_arrays_seen.push_back(columns);
    if (c.status != VK_STATUS_OK && c.failing_pass == pass) return c.status;
    for (std::size_t p = 0; p < c.uv.size(); ++p) {
      const TensorBasis basis = tensor_basis(u_, v_, c.uv[p].u, c.uv[p].v);
      if (pass == 0) add_position_rows(c, basis, c.targets[p], n, values, rhs, row_starts);
      if (pass == 1 && c.coupling != 0.0)
        add_coupling_rows(c, basis, c.targets[p], n, values, rhs, row_starts, columns);
    }
    return VK_STATUS_OK;
  }
  void invalidate_constraint(int index) override { invalidated.push_back(index); }
  int extend_xyz_box_by_constraints(VK_BOX3_s* box) override {
    for (const TestConstraint& c : constraints)
      for (const VK_VEC3_s& target : c.targets) vk_box3_add_point(box, target);
    return VK_STATUS_OK;
  }

  int force_count() const override { return static_cast<int>(force_status.size()); }
  // Ignores the position of the force and its grams and puts the same load on unknown 0 of each
  // coordinate, stride apart. Two successful forces therefore load that control point twice, which
  // the linearity test counts on.
  int add_force_load(int index, double, int stride, VK_KNOT_GRAM_s*, VK_KNOT_GRAM_s*,
                     double* rhs) override {
    if (force_status[index] != VK_STATUS_OK) return force_status[index];
    for (int d = 0; d < 3; ++d) rhs[d * stride] += force_load[d];
    return VK_STATUS_OK;
  }

  // Numbers control points with v running fastest. With 6 points in v, point (2, 3) is unknown 15,
  // its v neighbour is 16 and its u neighbour is 21. The dense references use this same numbering.
  int unknown(int i, int j) const { return i * v_.count + j; }

  VK_ENERGY_TERMS_s weights;
  VK_RELAXATION_CONTEXT_s context;
  VK_BAND_LAYOUT_s layout;
  std::vector<TestConstraint> constraints;
  std::vector<int> invalidated;
  std::vector<int*> column_arrays_seen;
  std::vector<int> force_status;  // one force per entry
  double force_load[3] = {0.0, 0.0, 0.0};  // added to the first control point

 private:
  // Upper triangle of the x rows' band (the whole matrix in the sparse
  // layout); the right-hand side at x, x + n and x + 2n.
  void add_position_rows(const TestConstraint& c, const TensorBasis& basis,
                         const VK_VEC3_s& target, int n, double* values, double* rhs,
                         const int* row_starts) const {
    const double t[3] = {target.x, target.y, target.z};
    for (std::size_t a = 0; a < basis.value.size(); ++a) {
      const int k = unknown(basis.u_index[a], basis.v_index[a]);
      // The load belongs to row k alone and is added before the loop over neighbours, once per
      // basis function. Inside that loop it would be repeated for each neighbour.
      for (int d = 0; d < 3; ++d) rhs[d * n + k] += c.weight * basis.value[a] * t[d];
      for (std::size_t b = 0; b < basis.value.size(); ++b) {
        const int k2 = unknown(basis.u_index[b], basis.v_index[b]);
        // Keeps the upper triangle. Since |dv| is smaller than the number of points in v, k2 >= k
        // also means du > 0, or du = 0 and dv >= 0, which are the offsets band_slot numbers.
        if (k2 < k) continue;
        const int slot = layout.band_slot(basis.u_index[b] - basis.u_index[a],
                                          basis.v_index[b] - basis.v_index[a]);
        values[row_starts[k] + slot] += c.weight * basis.value[a] * basis.value[b];
      }
    }
  }

  // Adds c2 (m m^T) (x) N N^T. The off-diagonal coordinate products go to the x-y, x-z and y-z
  // blocks, and the squares m[d] * m[d] to the three bands. The squares differ from one coordinate
  // to the next, so these band terms are written per coordinate and cannot come from a copy of the
  // x band. Column numbers are written along with the values, because a block slot has no column
  // until a constraint gives it one.
  void add_coupling_rows(const TestConstraint& c, const TensorBasis& basis,
                         const VK_VEC3_s& target, int n, double* values, double* rhs,
                         const int* row_starts, int* columns) const {
    const double m[3] = {c.normal.x, c.normal.y, c.normal.z};
    // Signed distance of the target along m. The load is this number times m, so a target moved at
    // right angles to m leaves the right-hand side unchanged.
    const double along = m[0] * target.x + m[1] * target.y + m[2] * target.z;
    for (std::size_t a = 0; a < basis.value.size(); ++a) {
      const int k = unknown(basis.u_index[a], basis.v_index[a]);
      for (int d = 0; d < 3; ++d) rhs[d * n + k] += c.coupling * m[d] * along * basis.value[a];
      for (std::size_t b = 0; b < basis.value.size(); ++b) {
        const int k2 = unknown(basis.u_index[b], basis.v_index[b]);
        const int du = basis.u_index[b] - basis.u_index[a];
        const int dv = basis.v_index[b] - basis.v_index[a];
        const double nn = c.coupling * basis.value[a] * basis.value[b];
        // Blocks hold every neighbour; the y-x, z-x and z-y blocks are the
        // lower triangle and are not stored.
        const int xy = row_starts[k] + layout.x_y_block_offset() + layout.block_slot(du, dv);
        const int xz = row_starts[k] + layout.x_z_block_offset() + layout.block_slot(du, dv);
        const int yz = row_starts[n + k] + layout.y_z_block_offset() + layout.block_slot(du, dv);
        values[xy] += nn * m[0] * m[1];
        columns[xy] = n + k2 + 1;
        values[xz] += nn * m[0] * m[2];
        columns[xz] = 2 * n + k2 + 1;
        values[yz] += nn * m[1] * m[2];
        columns[yz] = n + k2 + 1;  // relative to n in a y row
        // Comes after the block writes on purpose. A coordinate block needs the neighbours on both
        // sides of k, while the bands lie on the diagonal and hold the upper triangle; skipping
        // earlier would lose half of each block.
        if (k2 < k) continue;
        const int slot = layout.band_slot(du, dv);
        for (int d = 0; d < 3; ++d) {
          values[row_starts[d * n + k] + slot] += nn * m[d] * m[d];
          // Columns are counted from 1 and, in the y and z rows, relative to the start of that
          // coordinate. With n = 30, a y row entry for k2 = 5 is stored as 6 and stands for column
          // 36 of the full matrix.
          columns[row_starts[d * n + k] + slot] = k2 + 1;
        }
      }
    }
  }
};

// Degrees 3 and 2, unequal counts (5 x 6) and a double interior knot in v,
// so that a swapped u and v or a lost empty-span rule shows.
const KnotInput kU = {3, {0.0, 0.4, 1.0}, {4, 1, 4}};
// Nine knots less degree 2 less 1 give 6 control points. The double knot at 0.7 makes a span of
// zero length between the spans [0.3, 0.7] and [0.7, 1].
const KnotInput kV = {2, {0.0, 0.3, 0.7, 1.0}, {3, 1, 2, 3}};
// Plain surface: the relaxation leaves these weights as they are.
const VK_ENERGY_TERMS_s kWeights = {1.0, 0.2, 0.7, 0.3, 0.0};

// Six scattered points with smooth targets computed from their parameters. The energy holds
// derivatives only, so a constant shift of the surface costs nothing; these rows fix the position
// and make the system solvable. Coupling stays zero, so pass 1 is called but adds nothing.
TestConstraint position_constraint(double weight) {
  TestConstraint c;
  c.weight = weight;
  c.uv = {{0.1, 0.2}, {0.9, 0.15}, {0.5, 0.5}, {0.2, 0.85}, {0.75, 0.95}, {0.45, 0.05}};
  for (const VK_VEC2_s& p : c.uv)
    c.targets.push_back({p.u + 0.1 * p.v, std::sin(2.0 * p.v) - p.u, 0.3 * p.u * p.v + 0.2});
  return c;
}

// Three points pulled along one direction, with weight left at zero so that pass 0 adds only
// zeros. The direction is scaled to unit length and must not be the zero vector. By itself this
// says nothing about movement across the direction, which is why the coupled test adds a position
// constraint as well.
TestConstraint normal_constraint(double coupling, VK_VEC3_s normal) {
  TestConstraint c;
  c.coupling = coupling;
  const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  c.normal = {normal.x / length, normal.y / length, normal.z / length};
  c.uv = {{0.3, 0.6}, {0.65, 0.35}, {0.95, 0.75}};
  c.targets = {{0.4, -0.2, 0.5}, {0.7, 0.1, -0.3}, {1.0, 0.4, 0.25}};
  return c;
}

// Sparse solves one n x n matrix for x, y and z as three right-hand sides. Mixed solves them
// together as 3n unknowns, which coupling terms between coordinates need.
enum class SolverKind { Sparse, Mixed };

// Returns either solver through the common base class so that the parameterised tests share one
// body. The solver receives a plain pointer to the source, so callers declare the source first and
// it is destroyed last.
std::unique_ptr<VK_SOLVER_SPARSE_c> make_solver(SolverKind kind, TestSource* source) {
  if (kind == SolverKind::Mixed) return std::make_unique<VK_SOLVER_SPARSE_MIX_c>(source);
  return std::make_unique<VK_SOLVER_SPARSE_c>(source);
}

// ---------------------------------------------------------------------------
// Dense references
// ---------------------------------------------------------------------------

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on P_m.
void gauss_legendre(int m, std::vector<double>* nodes, std::vector<double>* weights) {
  nodes->assign(m, 0.0);
  weights->assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    // Starting guess close to the i-th root, counted down from 1. For m = 8 and i = 0 it gives
    // about 0.962, while the root lies near 0.960, so Newton's method settles in a few steps on
    // the intended root and not on a neighbour.
    double z = std::cos(kPi * (i + 0.75) / (m + 0.5));
    double derivative = 1.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= m; ++k) {
        // Three-term recurrence for the Legendre polynomials. After the loop p1 holds P_m and p0
        // holds P_(m-1), the pair from which the next line forms the derivative. It needs m >= 1.
        const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = m * (z * p1 - p0) / (z * z - 1.0);
      const double step = p1 / derivative;
      z -= step;
      // Rounding may keep the step from falling below this bound, in which case the cap of 100
      // iterations ends the loop.
      if (std::abs(step) < 1e-16) break;
    }
    (*nodes)[i] = z;
    (*weights)[i] = 2.0 / ((1.0 - z * z) * derivative * derivative);
  }
}

// G_r(i, j) = integral of N_i^(r) N_j^(r), r = 0..3, as dense matrices.
std::vector<std::vector<double>> dense_grams(const VK_KNOT_VECTOR_s& kv) {
  const int n = kv.count, p = kv.degree;
  std::vector<std::vector<double>> gram(4, std::vector<double>(n * n, 0.0));
  std::vector<double> nodes, weights;
  // Eight points integrate polynomials up to degree 15 exactly. The products here have degree 6 at
  // most for the cubic direction, so the reference carries rounding error but no quadrature error.
  gauss_legendre(8, &nodes, &weights);
  std::vector<double> table(4 * (p + 1));
  for (int k = p; k < n; ++k) {
    const double a = kv.knots[k], b = kv.knots[k + 1];
    // A repeated knot gives a span of zero length that adds nothing to the integral. In kV this
    // skips k = 4, the span from 0.7 to 0.7.
    if (a == b) continue;
    for (std::size_t q = 0; q < nodes.size(); ++q) {
      // Maps the node from [-1, 1] to the span. For [0.3, 0.7] this is 0.5 + 0.2 * node, and the
      // same factor 0.2 scales the weight below.
      const double t = 0.5 * (a + b) + 0.5 * (b - a) * nodes[q];
      vk_knot_basis_derivatives(kv, k, t, 3, table.data());
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x <= p; ++x)
          for (int y = 0; y <= p; ++y)
            gram[r][(k - p + x) * n + (k - p + y)] +=
                0.5 * (b - a) * weights[q] * table[r * (p + 1) + x] * table[r * (p + 1) + y];
    }
  }
  return gram;
}

// Builds the full n x n energy matrix from products of the univariate grams. The integral of a
// product basis function separates, so u[r] * v[s] is the integral for r derivatives in u and s in
// v. Both triangles are filled and no band is assumed, which keeps the reference independent of
// the slot layout under test.
std::vector<double> dense_energy(const TestSource& source, const VK_ENERGY_TERMS_s& e) {
  const auto gu = dense_grams(source.u_knots());
  const auto gv = dense_grams(source.v_knots());
  const int nu = source.u_knots().count, nv = source.v_knots().count, n = nu * nv;
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < nu; ++i)
    for (int i2 = 0; i2 < nu; ++i2)
      for (int j = 0; j < nv; ++j)
        for (int j2 = 0; j2 < nv; ++j2) {
          double u[4], v[4];
          for (int r = 0; r < 4; ++r) {
            u[r] = gu[r][i * nu + i2];
            v[r] = gv[r][j * nv + j2];
          }
          // The factors 1, 2, 1 and 1, 3, 3, 1 count the mixed derivatives: the second-order term
          // is S_uu^2 + 2 S_uv^2 + S_vv^2. Each product contains at least one derivative, so a
          // constant vector has zero energy.
          a[(i * nv + j) * n + (i2 * nv + j2)] =
              e.e1 * (u[1] * v[0] + u[0] * v[1]) +
              e.e2 * (u[2] * v[0] + 2 * u[1] * v[1] + u[0] * v[2]) +
              e.e3 * (u[3] * v[0] + 3 * u[2] * v[1] + 3 * u[1] * v[2] + u[0] * v[3]) +
              e.e4 * (u[1] * v[3] + u[3] * v[1] + 1.5 * u[2] * v[2]);
        }
  return a;
}

// The coupled system of the source: energy on each coordinate's diagonal
// block, the constraints' rows and loads, solved by LU.  nrhs 3 at stride n
// for the uncoupled system, one 3n column for the coupled one.
std::vector<double> dense_solution(const TestSource& source, bool coupled) {
  const VK_KNOT_VECTOR_s& u = source.u_knots();
  const VK_KNOT_VECTOR_s& v = source.v_knots();
  const int n = u.count * v.count;
  const int size = coupled ? 3 * n : n;
  // Uses kWeights and not the weights of the source, so a test that compares against this function
  // has to build its source with kWeights.
  const std::vector<double> energy = dense_energy(source, kWeights);
  std::vector<double> a(size * size, 0.0), b(3 * n, 0.0);
  // The coordinates share one energy matrix. The uncoupled case keeps a single copy, since x, y
  // and z differ only in their right-hand sides.
  for (int d = 0; d < (coupled ? 3 : 1); ++d)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) a[(d * n + r) * size + d * n + c] = energy[r * n + c];
  for (const TestConstraint& c : source.constraints) {
    for (std::size_t p = 0; p < c.uv.size(); ++p) {
      const TensorBasis basis = tensor_basis(u, v, c.uv[p].u, c.uv[p].v);
      const double t[3] = {c.targets[p].x, c.targets[p].y, c.targets[p].z};
      const double m[3] = {c.normal.x, c.normal.y, c.normal.z};
      const double along = m[0] * t[0] + m[1] * t[1] + m[2] * t[2];
      for (std::size_t x = 0; x < basis.value.size(); ++x) {
        const int k = source.unknown(basis.u_index[x], basis.v_index[x]);
        for (int d = 0; d < 3; ++d) {
          b[d * n + k] += c.weight * basis.value[x] * t[d];
          if (coupled) b[d * n + k] += c.coupling * m[d] * along * basis.value[x];
        }
        for (std::size_t y = 0; y < basis.value.size(); ++y) {
          const int k2 = source.unknown(basis.u_index[y], basis.v_index[y]);
          const double nn = basis.value[x] * basis.value[y];
          for (int d = 0; d < (coupled ? 3 : 1); ++d)
            a[(d * n + k) * size + d * n + k2] += c.weight * nn;
          if (!coupled) continue;
          for (int d = 0; d < 3; ++d)
            for (int d2 = 0; d2 < 3; ++d2)
              a[(d * n + k) * size + d2 * n + k2] += c.coupling * m[d] * m[d2] * nn;
        }
      }
    }
  }
  // The LU routine reads the matrix by columns while it was filled by rows; the matrix is
  // symmetric, so both readings agree. In b the coordinates lie n apart, which serves as three
  // columns of length n or as one column of length 3n.
  std::vector<int> pivots(size);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns a vector.
  EXPECT_EQ(vk_kit_dgetrf(size, size, a.data(), size, pivots.data()), 0);
  EXPECT_EQ(vk_kit_dgetrs('N', size, coupled ? 1 : 3, a.data(), size, pivots.data(), b.data(),
                          size),
            0);
  return b;
}

// Largest absolute difference divided by the largest reference entry, taken over x, y and z
// together. It reads as many entries of x as the reference has, so the coordinates must lie back
// to back there. The reference must not be all zero.
double relative_difference(const double* x, const std::vector<double>& reference) {
  double difference = 0.0, scale = 0.0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    difference = std::max(difference, std::abs(x[k] - reference[k]));
    scale = std::max(scale, std::abs(reference[k]));
  }
  return difference / scale;
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

class SparseSolver : public ::testing::Test {
 protected:
  // Stops the kernel before starting it, so that a kernel left running by an earlier test does not
  // carry over into this one.
  void SetUp() override {
    vk_kernel_stop();
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  }
  void TearDown() override {
    // Disarms the allocation failure here as well, so a test that ends early cannot make a later
    // one run out of memory.
    vk_aligned_test_fail_allocation(0);
    vk_kernel_stop();
  }
};

class SparseSolverKinds : public SparseSolver,
                          public ::testing::WithParamInterface<SolverKind> {};

// GoogleTest accepts letters, digits and underscores in these names and requires them to be unique
// within the suite.
std::string layout_name(const ::testing::TestParamInfo<SolverKind>& kind) {
  return kind.param == SolverKind::Sparse ? "Sparse" : "Mixed";
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, SparseSolverKinds,
                         ::testing::Values(SolverKind::Sparse, SolverKind::Mixed), layout_name);

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TEST(SparseSolverLayout, BandAndBlockWidthsFollowTheDegrees) {
  struct Case {
    int p_u, p_v, band, block;
  };
  // The block is (2 p_u + 1)(2 p_v + 1) and the band its upper half with the diagonal, (block + 1)
  // / 2. Degrees 2 and 4 give 5 * 9 = 45 and 23. Swapping the degrees leaves both widths alone, so
  // it is the slot test below that tells u from v.
  const Case cases[] = {{3, 3, 25, 49}, {2, 4, 23, 45}, {4, 2, 23, 45}, {1, 1, 5, 9}, {5, 5, 61, 121}};
  for (const Case& c : cases) {
    const VK_BAND_LAYOUT_s layout = vk_band_layout(c.p_u, c.p_v);
    EXPECT_EQ(layout.band, c.band) << c.p_u << " x " << c.p_v;
    EXPECT_EQ(layout.block, c.block) << c.p_u << " x " << c.p_v;
  }
}

TEST(SparseSolverLayout, SlotsRunThroughTheBandAndBlockInColumnOrder) {
  const VK_BAND_LAYOUT_s layout = vk_band_layout(2, 4);
  // Upper triangle: the diagonal first, the last neighbour in the last slot,
  // consecutive columns in consecutive slots.
  EXPECT_EQ(layout.band_slot(0, 0), 0);
  EXPECT_EQ(layout.band_slot(0, 4), 4);
  // One step in u is worth 2 * 4 + 1 = 9 slots, so (1, -4) lands on 9 - 4 = 5, directly after (0,
  // 4). In the block the offsets are first shifted by the degrees: (0, 0) becomes 2 * 9 + 4 = 22.
  EXPECT_EQ(layout.band_slot(1, -4), 5);
  EXPECT_EQ(layout.band_slot(1, 4), 13);
  EXPECT_EQ(layout.band_slot(2, -4), 14);
  EXPECT_EQ(layout.band_slot(2, 4), 22);
  EXPECT_EQ(layout.block_slot(-2, -4), 0);
  EXPECT_EQ(layout.block_slot(0, 0), 22);
  EXPECT_EQ(layout.block_slot(2, 4), 44);
  EXPECT_EQ(layout.x_y_block_offset(), 23);
  EXPECT_EQ(layout.x_z_block_offset(), 23 + 45);
  EXPECT_EQ(layout.y_z_block_offset(), 23);
}

// Degrees 3 x 3, 4 x 5 control points: B = 25, F = 49.
const KnotInput kCubicU = {3, {0.0, 1.0}, {4, 4}};
const KnotInput kCubicV = {3, {0.0, 0.5, 1.0}, {4, 1, 4}};

TEST_F(SparseSolver, RowStartsOfTheSparseLayout) {
  TestSource source(kCubicU, kCubicV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  VK_SOLVER_SPARSE_c solver(&source);
  ASSERT_EQ(solver.allocate_band(), VK_STATUS_OK);
  EXPECT_EQ(solver.N, 20);
  EXPECT_EQ(solver.nrhs, 3);
  EXPECT_EQ(solver.solution_stride(), 20);
  EXPECT_EQ(solver.slot_count(), 20 * 25);
  // Before compression each row has the full 25 slots, even where neighbours are missing at the
  // edge of the surface, and row starts count from 0.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(solver.row_starts[k], 25 * k) << k;
}

TEST_F(SparseSolver, RowStartsOfTheMixedLayout) {
  TestSource source(kCubicU, kCubicV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  ASSERT_EQ(solver.allocate_band(), VK_STATUS_OK);
  const int n = 20, band = 25, block = 49;
  EXPECT_EQ(solver.N, 3 * n);
  EXPECT_EQ(solver.unknowns, 3 * n);
  EXPECT_EQ(solver.nrhs, 1);
  EXPECT_EQ(solver.solution_stride(), n);
  // Three bands, one per coordinate, and the three blocks x-y, x-z and y-z: 20 * (75 + 147) = 4440
  // slots. An x row takes 25 + 98 = 123, a y row 25 + 49 = 74 and a z row 25. The y rows thus
  // start at 2460 and the z rows at 3940.
  EXPECT_EQ(solver.slot_count(), n * (3 * band + 3 * block));
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(solver.row_starts[k], k * (band + 2 * block)) << k;
    EXPECT_EQ(solver.row_starts[n + k], n * (band + 2 * block) + k * (band + block)) << k;
    EXPECT_EQ(solver.row_starts[2 * n + k],
              n * (band + 2 * block) + n * (band + block) + k * band)
        << k;
  }
}

// ---------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------

// Writes slot (du, dv) of row k when the neighbour exists.
void write_band_entry(VK_SOLVER_SPARSE_c* solver, int row, int k, int du, int dv,
                      int column_base, double value) {
  const int n_v = solver->source->v_knots().count;
  const int i = k / n_v + du, j = k % n_v + dv;
  // Tests i and j separately, because the flat number would wrap. With 5 points in v, unknown 4
  // plus one step in v is 5, a valid unknown but one that belongs to the next u row. There is no
  // lower test on i, since band offsets have du >= 0.
  if (i >= solver->source->u_knots().count || j < 0 || j >= n_v) return;
  const int slot = solver->row_starts[row] + solver->layout.band_slot(du, dv);
  solver->values[slot] = value;
  solver->columns[slot] = column_base + i * n_v + j + 1;
}

// Upper triangle of the compressed rows, as a dense row-major matrix; also
// checks that the columns ascend strictly from the diagonal.
std::vector<double> expand_compressed(const VK_SOLVER_SPARSE_c& solver) {
  const int size = solver.N;
  std::vector<double> dense(size * size, 0.0);
  // compress turns the row starts into the one-based form, hence the subtractions of 1 below. It
  // also leaves one more start after the last row, which marks the end of the entries.
  EXPECT_EQ(solver.row_starts[0], 1);
  for (int r = 0; r < size; ++r) {
    // The row is counted from 0 and columns from 1, so the first column must be at least r + 1,
    // the diagonal.
    int previous = r;
    for (int e = solver.row_starts[r] - 1; e < solver.row_starts[r + 1] - 1; ++e) {
      const int column = solver.columns[e];
      EXPECT_GT(column, previous) << "row " << r;
      previous = column;
      dense[r * size + column - 1] = solver.values[e];
    }
  }
  return dense;
}

TEST_F(SparseSolver, CompressionKeepsWrittenSlotsInAscendingColumns) {
  TestSource source(kCubicU, kCubicV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  VK_SOLVER_SPARSE_c solver(&source);
  ASSERT_EQ(solver.allocate_band(), VK_STATUS_OK);
  // Row 7 gets its diagonal and nothing else, which covers a row that shrinks from 25 slots to a
  // single entry.
  const int n = 20, lone_row = 7;
  std::vector<double> expected(n * n, 0.0);
  int entries = 0;
  for (int k = 0; k < n; ++k) {
    for (int du = 0; du <= 3; ++du) {
      for (int dv = du == 0 ? 0 : -3; dv <= 3; ++dv) {
        if (k == lone_row && (du != 0 || dv != 0)) continue;
        const int n_v = 5, i = k / n_v + du, j = k % n_v + dv;
        if (i >= 4 || j < 0 || j >= n_v) continue;
        // No two slots of a row share a value: du * 7 + dv runs from 0 to 24, which adds 0 to 0.24
        // to 1 + k. A value moved to the wrong column therefore shows. Compression moves values
        // without arithmetic, so the matrices are compared exactly.
        const double value = 1.0 + k + 0.01 * (du * 7 + dv);
        write_band_entry(&solver, k, k, du, dv, 0, value);
        expected[k * n + i * n_v + j] = value;
        ++entries;
      }
    }
  }
  solver.compress();
  EXPECT_EQ(solver.row_starts[lone_row + 1] - solver.row_starts[lone_row], 1);
  EXPECT_EQ(solver.nonzero_count(), entries);
  EXPECT_EQ(expand_compressed(solver), expected);
}

TEST_F(SparseSolver, UnwrittenDiagonalBecomesAnExplicitZeroThatFailsTheSolve) {
  TestSource source(kCubicU, kCubicV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  VK_SOLVER_SPARSE_c solver(&source);
  ASSERT_EQ(solver.allocate_band(), VK_STATUS_OK);
  const int n = 20, missing = 11;
  for (int k = 0; k < n; ++k) {
    if (k != missing) write_band_entry(&solver, k, k, 0, 0, 0, 4.0);
    // Row 11 still receives its neighbour in v, so the row is not empty and the inserted diagonal
    // has to go in front of an existing entry.
    write_band_entry(&solver, k, k, 0, 1, 0, -1.0);
  }
  solver.compress();
  const int entry = solver.row_starts[missing] - 1;
  EXPECT_EQ(solver.columns[entry], missing + 1);
  EXPECT_EQ(solver.values[entry], 0.0);
  EXPECT_EQ(solver.columns[entry + 1], missing + 2);
  // A zero diagonal beside a nonzero entry cannot belong to a positive definite matrix.
  // Eliminating row 10, whose pivot is 4, leaves row 11 with 0 - 1/4 = -0.25.
  EXPECT_EQ(solver.factor_and_solve(), VK_STATUS_SOLVE_FAILED);
}

TEST_F(SparseSolver, MixedCompressionOffsetsTheYAndZColumns) {
  TestSource source(kCubicU, kCubicV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  ASSERT_EQ(solver.allocate_band(), VK_STATUS_OK);
  const int n = 20, size = 3 * n;
  std::vector<double> expected(size * size, 0.0);
  const VK_BAND_LAYOUT_s& layout = solver.layout;
  for (int k = 0; k < n; ++k) {
    // Bands: diagonal and the next point in v; written in the x rows only
    // and copied, as the energy is.
    write_band_entry(&solver, k, k, 0, 0, 0, 5.0 + k);
    write_band_entry(&solver, k, k, 0, 1, 0, -0.5);
    // One block entry per row: x-y to the point itself, x-z to the next
    // point in u, y-z to the previous point in u (relative columns).
    const int xy = solver.row_starts[k] + layout.x_y_block_offset() + layout.block_slot(0, 0);
    solver.values[xy] = 0.25;
    solver.columns[xy] = n + k + 1;
    expected[k * size + n + k] = 0.25;
    // One step in u is 5 unknowns here, so the last five points have no next neighbour in u. In
    // the same way the first five have no previous one for the y-z entry.
    if (k + 5 < n) {
      const int xz = solver.row_starts[k] + layout.x_z_block_offset() + layout.block_slot(1, 0);
      solver.values[xz] = 0.125;
      solver.columns[xz] = 2 * n + k + 5 + 1;
      expected[k * size + 2 * n + k + 5] = 0.125;
    }
    if (k >= 5) {
      const int yz = solver.row_starts[n + k] + layout.y_z_block_offset() + layout.block_slot(-1, 0);
      solver.values[yz] = 0.0625;
      // Relative to the y columns: for k = 5 this stores 21, and adding n = 20 gives 41, the first
      // z column counted from 1. The expected matrix holds that entry at index 40.
      solver.columns[yz] = n + k - 5 + 1;
      expected[(n + k) * size + 2 * n + k - 5] = 0.0625;
    }
    for (int d = 0; d < 3; ++d) {
      expected[(d * n + k) * size + d * n + k] = 5.0 + k;
      if ((k + 1) % 5 != 0) expected[(d * n + k) * size + d * n + k + 1] = -0.5;
    }
  }
  // The copy has to come before compress, while the x, y and z rows still have their bands at
  // matching slots. Compression closes the gaps and moves the rows.
  solver.copy_x_band();
  solver.compress();
  EXPECT_EQ(expand_compressed(solver), expected);
  EXPECT_EQ(solver.row_starts[size] - 1, solver.nonzero_count());
}

// ---------------------------------------------------------------------------
// Solves against dense references
// ---------------------------------------------------------------------------

TEST_F(SparseSolver, ThreeRightHandSidesMatchTheDenseSolution) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(100.0), position_constraint(3.0)};
  // Moves one point of the second constraint but keeps its target, so the two constraints do not
  // merely repeat the same rows with another weight.
  source.constraints[1].uv[2] = {0.05, 0.95};
  VK_SOLVER_SPARSE_c solver(&source);
  ASSERT_EQ(solver.run(), VK_STATUS_OK);
  // The uncoupled solve hands its constraints no column array.
  for (int* columns : source.column_arrays_seen) EXPECT_EQ(columns, nullptr);
  EXPECT_LT(relative_difference(solver.solution(), dense_solution(source, false)), 1e-10);
}

TEST_F(SparseSolver, CoupledSolveMatchesTheDense3nSolution) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(50.0), normal_constraint(20.0, {0.3, -0.5, 0.8}),
                        normal_constraint(7.0, {1.0, 0.2, 0.1})};
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  ASSERT_EQ(solver.run(), VK_STATUS_OK);
  for (const TestConstraint& c : source.constraints) {
    // The coupled solve visits a constraint once in each pass, including the position constraint
    // that has nothing to add in the second.
    EXPECT_EQ(c.calls[0], 1);
    EXPECT_EQ(c.calls[1], 1);
  }
  EXPECT_LT(relative_difference(solver.solution(), dense_solution(source, true)), 1e-10);
}

TEST_F(SparseSolver, CoupledSolveWithoutCouplingTermsEqualsTheSparseSolve) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(40.0)};
  VK_SOLVER_SPARSE_c sparse(&source);
  VK_SOLVER_SPARSE_MIX_c mixed(&source);
  ASSERT_EQ(sparse.run(), VK_STATUS_OK);
  ASSERT_EQ(mixed.run(), VK_STATUS_OK);
  // Both hold x, y and z at stride n.
  const int n = sparse.n;
  ASSERT_EQ(mixed.solution_stride(), n);
  ASSERT_EQ(sparse.solution_stride(), n);
  // The two solutions must agree up to rounding, since without coupling terms the 3n matrix falls
  // apart into three equal blocks.
  const std::vector<double> reference(sparse.solution(), sparse.solution() + 3 * n);
  EXPECT_LT(relative_difference(mixed.solution(), reference), 1e-10);
}

TEST_P(SparseSolverKinds, ForceLoadsReachTheSolution) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(10.0)};
  auto unloaded = make_solver(GetParam(), &source);
  ASSERT_EQ(unloaded->run(), VK_STATUS_OK);
  // Switched on after the first solve has run. The two solvers therefore see the same matrix and
  // differ only in the load.
  source.force_status = {VK_STATUS_OK, VK_STATUS_OK};
  source.force_load[0] = 0.5;
  source.force_load[1] = -0.25;
  source.force_load[2] = 2.0;
  auto loaded = make_solver(GetParam(), &source);
  ASSERT_EQ(loaded->run(), VK_STATUS_OK);
  // Linear in the right-hand side: the difference solves A d = 2 load e_0.
  const int n = loaded->n;
  // Rebuilds the n x n matrix to multiply the difference of the solutions by it. One matrix serves
  // the three coordinates, because this source has no coupling terms.
  std::vector<double> dense = dense_energy(source, kWeights);
  const TestConstraint& c = source.constraints[0];
  for (std::size_t p = 0; p < c.uv.size(); ++p) {
    const TensorBasis basis = tensor_basis(source.u_knots(), source.v_knots(), c.uv[p].u, c.uv[p].v);
    for (std::size_t x = 0; x < basis.value.size(); ++x)
      for (std::size_t y = 0; y < basis.value.size(); ++y)
        dense[source.unknown(basis.u_index[x], basis.v_index[x]) * n +
              source.unknown(basis.u_index[y], basis.v_index[y])] +=
            c.weight * basis.value[x] * basis.value[y];
  }
  for (int d = 0; d < 3; ++d) {
    double worst = 0.0, scale = 0.0;
    for (int r = 0; r < n; ++r) {
      double product = 0.0;
      for (int k = 0; k < n; ++k)
        product += dense[r * n + k] * (loaded->solution()[d * n + k] - unloaded->solution()[d * n + k]);
      // Two forces with the same load act on unknown 0, so for z the product must be 2 * 2.0 = 4
      // in row 0 and zero in the others. The load is nonzero in all three coordinates, which keeps
      // the tolerance below from becoming zero.
      const double expected = r == 0 ? 2.0 * source.force_load[d] : 0.0;
      worst = std::max(worst, std::abs(product - expected));
      scale = std::max(scale, std::abs(expected));
    }
    EXPECT_LT(worst, 1e-9 * scale) << "coordinate " << d;
  }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST_P(SparseSolverKinds, IndefiniteSystemFailsToSolve) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  // For a constant vector the energy is zero and the basis values sum to 1 at each of the six
  // points, so the quadratic form is -1e4 * 6 = -60000 and the matrix cannot be positive definite.
  source.constraints = {position_constraint(-1e4)};
  auto solver = make_solver(GetParam(), &source);
  EXPECT_EQ(solver->run(), VK_STATUS_SOLVE_FAILED);
}

TEST_P(SparseSolverKinds, KitFailuresAnswerSolveFailed) {
  for (const unsigned phase : {VK_KIT_FAIL_ANALYSIS, VK_KIT_FAIL_FACTORISATION}) {
    TestSource source(kU, kV, kWeights);
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.constraints = {position_constraint(10.0)};
    auto solver = make_solver(GetParam(), &source);
    // Armed directly before run, so the failure meets this solver's analysis or factorisation.
    // Both phases must be reported with the same status.
    vk_kit_test_fail_next(phase);
    EXPECT_EQ(solver->run(), VK_STATUS_SOLVE_FAILED) << "phase " << phase;
  }
}

TEST_P(SparseSolverKinds, FailingConstraintIsInvalidatedAndEndsTheAssembly) {
  const bool mixed = GetParam() == SolverKind::Mixed;
  for (const int failing_pass : {0, 1}) {
    if (failing_pass == 1 && !mixed) continue;  // the sparse solve has no coupling pass
    TestSource source(kU, kV, kWeights);
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.constraints = {position_constraint(10.0), position_constraint(5.0),
                          position_constraint(2.0)};
    source.constraints[1].status = VK_STATUS_BAD_CST_DATA;
    source.constraints[1].failing_pass = failing_pass;
    // The kit's counters live outside the solver and keep counts from earlier solves, so they
    // start from zero before the check that nothing was factored.
    vk_kit_reset_statistics();
    auto solver = make_solver(GetParam(), &source);
    EXPECT_EQ(solver->run(), VK_STATUS_BAD_CST_DATA);
    EXPECT_EQ(source.invalidated, std::vector<int>{1});
    // Constraints are visited in index order: the one before the failure was assembled, the
    // failing one was asked once, and the one after it was not reached in that pass.
    EXPECT_EQ(source.constraints[0].calls[failing_pass], 1);
    EXPECT_EQ(source.constraints[1].calls[failing_pass], 1);
    EXPECT_EQ(source.constraints[2].calls[failing_pass], 0);
    EXPECT_EQ(source.constraints[2].calls[1], 0);
    EXPECT_EQ(vk_kit_statistics().factorisations, 0);
  }
}

TEST_P(SparseSolverKinds, ForceErrorPassesThrough) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(10.0)};
  // The first force succeeds, so the error of the second must not be hidden by it. The zero call
  // count below also fixes the order: forces are loaded before the constraints are assembled.
  source.force_status = {VK_STATUS_OK, VK_STATUS_BAD_FORCE};
  auto solver = make_solver(GetParam(), &source);
  EXPECT_EQ(solver->run(), VK_STATUS_BAD_FORCE);
  EXPECT_EQ(source.constraints[0].calls[0], 0);
}

TEST_P(SparseSolverKinds, SolvingTwiceReleasesTheFirstFactor) {
  TestSource source(kU, kV, kWeights);
  ASSERT_EQ(source.build_status, VK_STATUS_OK);
  source.constraints = {position_constraint(10.0)};
  vk_kit_reset_statistics();
  auto solver = make_solver(GetParam(), &source);
  ASSERT_EQ(solver->run(), VK_STATUS_OK);
  EXPECT_EQ(vk_kit_statistics().releases, 0);  // the factor lives with the solver
  solver = make_solver(GetParam(), &source);     // the owner's next solve
  // The new solver is built before the assignment destroys the old one. It holds no factor yet, so
  // the one release counted here is that of the first solver.
  EXPECT_EQ(vk_kit_statistics().releases, 1);
  ASSERT_EQ(solver->run(), VK_STATUS_OK);
  solver.reset();
  EXPECT_EQ(vk_kit_statistics().releases, 2);
  EXPECT_EQ(vk_kit_statistics().factorisations, 2);
}

TEST_P(SparseSolverKinds, AllocationFailureAnswersNoMemory) {
  // The solver's five arrays, then the first block of the energy's grams.
  for (int countdown = 1; countdown <= 6; ++countdown) {
    TestSource source(kU, kV, kWeights);
    ASSERT_EQ(source.build_status, VK_STATUS_OK);
    source.constraints = {position_constraint(10.0)};
    auto solver = make_solver(GetParam(), &source);
    // Armed after the source and the solver exist, so the countdown covers allocations made inside
    // run, and disarmed below before the next round builds its source.
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_EQ(solver->run(), VK_STATUS_NO_MEMORY) << "allocation " << countdown;
    vk_aligned_test_fail_allocation(0);
    // A failed allocation must end the run before a constraint is asked to write into the arrays.
    EXPECT_EQ(source.constraints[0].calls[0], 0);
  }
}

}  // namespace
