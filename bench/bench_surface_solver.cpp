// Cost of one surface solve, split into assembly (band allocation, energy,
// constraint rows, compression) and the kit's factorisation and solve, for
// degree-5 nets of 10 x 10, 30 x 30 and 60 x 60 control points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/kernel_start_stop.h"
#include "bspline/knot_vector.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "solver_sources.h"

namespace {

// Weights of the position rows and of the normal-type coupling blocks, the
// sizes the adaptive solution reaches in its late stages.
constexpr double kPositionWeight = 3.9e7;
constexpr double kNormalWeight = 3.9e5;
// Per knot span and per edge: 10 control points give 5 spans, so 4 x 5 x 6 = 120 edge samples, and
// 30 give 9 spans and 216.
constexpr int kSamplesPerSpan = 6;
constexpr int kInteriorGrid = 5;  // 5 x 5 interior points
constexpr double kDomain = 10.0;

// One sample point with its 6 x 6 = 36 non-zero basis products. The four vectors run in parallel:
// entry i of each belongs to the same basis function.
struct Sample {
  std::vector<int> unknowns;  // of the non-zero tensor basis functions
  std::vector<int> du, dv;    // their u and v offsets from the first one
  std::vector<double> basis;
  double target[3];
  double normal[3];
  bool on_edge;
};

// A clamped degree-5 knot block on [0, 10] with this many control points:
// multiplicities 6, 1, 1, 1, 1, 6 for 10; the kernel's own layout
// 6, 3, ..., 3, 6 (n / 3 distinct knots) otherwise.
pelkor_test::KnotBlock bench_knots(int count) {
  // A degree-5 block has as many control points as the multiplicities add up to, less 6. For 30
  // there are 10 distinct knots, 6 + 8 x 3 + 6 = 36, and 36 - 6 = 30. Counts other than 10 must
  // therefore be multiples of 3, and at least 6 so that the spacing below does not divide by zero.
  const int distinct = count == 10 ? 6 : count / 3;
  pelkor_test::KnotBlock block{5, {}, {}};
  for (int k = 0; k < distinct; ++k) {
    block.knots.push_back(k == distinct - 1 ? kDomain : kDomain * k / (distinct - 1));
    const bool end = k == 0 || k == distinct - 1;
    block.multiplicities.push_back(end ? 6 : (count == 10 ? 1 : 3));
  }
  return block;
}

// A wavy sheet over the domain: targets and unit normals.
void sheet(double u, double v, double* point, double* normal) {
  const double z = std::sin(0.3 * u) * std::cos(0.2 * v);
  const double zu = 0.3 * std::cos(0.3 * u) * std::cos(0.2 * v);
  const double zv = -0.2 * std::sin(0.3 * u) * std::sin(0.2 * v);
  point[0] = u;
  point[1] = v;
  point[2] = z;
  // The normal is (-zu, -zv, 1) scaled to length one; the root is at least 1, so the division is
  // always defined.
  const double length = std::sqrt(zu * zu + zv * zv + 1.0);
  normal[0] = -zu / length;
  normal[1] = -zv / length;
  normal[2] = 1.0 / length;
}

class BenchSource : public pelkor_test::KnotSource {
 public:
  // Evaluates all samples once, up front, so that the timed assembly only reads stored basis
  // values and adds products.
  BenchSource(int count, bool coupled)
      : KnotSource(bench_knots(count), bench_knots(count)), coupled_(coupled) {
    const std::vector<double> knots = bench_knots(count).knots;
    layout_ = vk_band_layout(5, 5);
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
      for (int s = 0; s < kSamplesPerSpan; ++s) {
        // Samples sit at the middles of six equal parts, so none falls on a knot or a corner: in a
        // span [0, 2] the first is at 2 x 0.5 / 6 = 0.167 and the last at 1.833.
        const double t = knots[k] + (knots[k + 1] - knots[k]) * (s + 0.5) / kSamplesPerSpan;
        for (const double side : {0.0, kDomain}) {
          add_sample(t, side, true);
          add_sample(side, t, true);
        }
      }
    }
    // Dividing by 6 keeps the grid off the edges: its parameters run from 1.667 to 8.333.
    for (int a = 1; a <= kInteriorGrid; ++a)
      for (int b = 1; b <= kInteriorGrid; ++b)
        add_sample(kDomain * a / (kInteriorGrid + 1), kDomain * b / (kInteriorGrid + 1), false);
  }

  VK_ENERGY_TERMS_s energy_weights() const override { return {1.0, 0.0, 0.7, 0.3, 0.0}; }
  int constraint_count() const override { return 1; }

  // All samples count as a single constraint. Position rows go in on the plain pass, normal rows
  // on the coupling pass, and those only for edge samples of a coupled source. Everything is added
  // to what the arrays already hold.
  int assemble_constraint(int, bool coupling_pass, int n, double* values, double* rhs,
                          int* row_starts, int* columns) override {
    for (const Sample& s : samples_) {
      if (!coupling_pass) add_position_rows(s, n, values, rhs, row_starts);
      if (coupling_pass && coupled_ && s.on_edge)
        add_normal_rows(s, n, values, rhs, row_starts, columns);
    }
    return VK_STATUS_OK;
  }

 private:
  void add_sample(double u, double v, bool on_edge) {
    Sample s;
    s.on_edge = on_edge;
    sheet(u, v, s.target, s.normal);
    const int su = vk_knot_find_span(u_, &u);
    const int sv = vk_knot_find_span(v_, &v);
    double nu[6], nv[6];
    vk_knot_basis(u_, su, u, nu);
    vk_knot_basis(v_, sv, v, nv);
    for (int a = 0; a <= 5; ++a) {
      for (int b = 0; b <= 5; ++b) {
        // The non-zero functions of span su are su - 5 to su, and v runs fastest in the numbering.
        // With v_.count = 10 and su = sv = 5, a = 1 and b = 2 give unknown 1 x 10 + 2 = 12.
        s.unknowns.push_back((su - 5 + a) * v_.count + (sv - 5 + b));
        s.du.push_back(a);
        s.dv.push_back(b);
        s.basis.push_back(nu[a] * nv[b]);
      }
    }
    samples_.push_back(s);
  }

  // Adds the normal equations of weight x (S - target)^2: the products N N^T to the matrix and N
  // times the target to the right-hand sides.
  void add_position_rows(const Sample& s, int n, double* values, double* rhs,
                         const int* row_starts) const {
    const std::size_t m = s.basis.size();
    for (std::size_t a = 0; a < m; ++a) {
      const int k = s.unknowns[a];
      // The right-hand side holds all x values, then all y, then all z, n of each.
      for (int d = 0; d < 3; ++d) rhs[d * n + k] += kPositionWeight * s.basis[a] * s.target[d];
      for (std::size_t b = 0; b < m; ++b) {
        // The matrix is symmetric, so only entries on or right of the diagonal are stored.
        if (s.unknowns[b] < k) continue;
        // The slot depends only on the offset between the two functions, so the samples' shared
        // first index cancels out.
        const int slot = layout_.band_slot(s.du[b] - s.du[a], s.dv[b] - s.dv[a]);
        values[row_starts[k] + slot] += kPositionWeight * s.basis[a] * s.basis[b];
      }
    }
  }

  // c (m . (S - target))^2: the 3 x 3 blocks c (m m^T) (x) N N^T.
  void add_normal_rows(const Sample& s, int n, double* values, double* rhs,
                       const int* row_starts, int* columns) const {
    const double* m = s.normal;
    // The plane through the target with normal m is m . S = along, so the rows penalise distance
    // along the normal and leave sliding within the plane free.
    const double along = m[0] * s.target[0] + m[1] * s.target[1] + m[2] * s.target[2];
    const std::size_t count = s.basis.size();
    for (std::size_t a = 0; a < count; ++a) {
      const int k = s.unknowns[a];
      for (int d = 0; d < 3; ++d) rhs[d * n + k] += kNormalWeight * m[d] * along * s.basis[a];
      for (std::size_t b = 0; b < count; ++b) {
        const int k2 = s.unknowns[b];
        const int du = s.du[b] - s.du[a], dv = s.dv[b] - s.dv[a];
        const double nn = kNormalWeight * s.basis[a] * s.basis[b];
        const int block = layout_.block_slot(du, dv);
        const int xy = row_starts[k] + layout_.x_y_block_offset() + block;
        const int xz = row_starts[k] + layout_.x_z_block_offset() + block;
        const int yz = row_starts[n + k] + layout_.y_z_block_offset() + block;
        values[xy] += nn * m[0] * m[1];
        // Column numbers count from 1: with n = 100 and k2 = 12, the x-y entry is in column 113
        // and the x-z entry in column 213.
        columns[xy] = n + k2 + 1;
        values[xz] += nn * m[0] * m[2];
        columns[xz] = 2 * n + k2 + 1;
        values[yz] += nn * m[1] * m[2];
        columns[yz] = n + k2 + 1;
        // A coordinate paired with itself is symmetric, so only its upper half is stored. The test
        // must stay below the mixed blocks, which need every pair, including those with k2 < k.
        if (k2 < k) continue;
        const int slot = layout_.band_slot(du, dv);
        for (int d = 0; d < 3; ++d) values[row_starts[d * n + k] + slot] += nn * m[d] * m[d];
      }
    }
  }

  bool coupled_;
  VK_BAND_LAYOUT_s layout_;
  std::vector<Sample> samples_;
};

void ensure_kernel() {
  // The static makes the start run on the first call only, however many benchmarks and sizes
  // follow.
  static const int started = vk_kernel_start();
  (void)started;
}

// The solver works from the raw source pointer, so the source must outlive it; both benchmarks
// declare the source first for that reason.
std::unique_ptr<VK_SOLVER_SPARSE_c> make_solver(BenchSource* source, bool coupled) {
  if (coupled) return std::make_unique<VK_SOLVER_SPARSE_MIX_c>(source);
  return std::make_unique<VK_SOLVER_SPARSE_c>(source);
}

void report(benchmark::State& state, const VK_SOLVER_SPARSE_c& solver) {
  state.counters["unknowns"] = solver.N;
  state.counters["nnz"] = static_cast<double>(solver.nonzero_count());
  // Adds the solver's own arrays to the kit's peak since the last reset, which each benchmark does
  // before making its solver.
  state.counters["peak_bytes"] = benchmark::Counter(
      static_cast<double>(solver.array_bytes() + vk_kit_statistics().peak_bytes),
      benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
}

void BM_SurfaceAssembly(benchmark::State& state) {
  ensure_kernel();
  const bool coupled = state.range(1) != 0;
  BenchSource source(static_cast<int>(state.range(0)), coupled);
  vk_kit_reset_statistics();
  std::unique_ptr<VK_SOLVER_SPARSE_c> solver;
  for (auto _ : state) {
    // Making the solver and freeing the previous round's one are both inside the timing. A fresh
    // solver each round also means that no sums carry over.
    solver = make_solver(&source, coupled);
    if (solver->prepare() != VK_STATUS_OK) {
      state.SkipWithError("assembly failed");
      break;
    }
    benchmark::DoNotOptimize(solver->values.get());
  }
  if (solver) report(state, *solver);
}

void BM_SurfaceFactorSolve(benchmark::State& state) {
  ensure_kernel();
  const bool coupled = state.range(1) != 0;
  BenchSource source(static_cast<int>(state.range(0)), coupled);
  vk_kit_reset_statistics();
  auto solver = make_solver(&source, coupled);
  // Assembly runs once, before the loop, so only factorisation and solve are timed.
  if (solver->prepare() != VK_STATUS_OK) {
    state.SkipWithError("assembly failed");
    return;
  }
  // The solve leaves the solution where the right-hand sides were; each
  // round puts them back (untimed), since solving on with the solution as
  // right-hand side would be a power iteration of the inverse and overflow.
  const std::int64_t rhs_count = solver->nrhs * static_cast<std::int64_t>(solver->N);
  const std::vector<double> rhs(solver->rhs.get(), solver->rhs.get() + rhs_count);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(rhs.begin(), rhs.end(), solver->rhs.get());
    state.ResumeTiming();
    if (solver->factor_and_solve() != VK_STATUS_OK) {
      state.SkipWithError("solve failed");
      break;
    }
    benchmark::DoNotOptimize(solver->solution());
  }
  report(state, *solver);
}

void surface_sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"points", "coupled"});
  // Six runs, the uncoupled sizes first. The order inside Args must match the benchmarks' reads:
  // range(0) is the points per direction, range(1) the coupling switch.
  for (const int coupled : {0, 1})
    for (const int count : {10, 30, 60}) bench->Args({count, coupled});
  bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SurfaceAssembly)->Apply(surface_sizes);
BENCHMARK(BM_SurfaceFactorSolve)->Apply(surface_sizes);

}  // namespace
