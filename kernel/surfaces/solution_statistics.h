// What one solution of a surface did: every linear solve with its size and
// stage, where the time went, and how the solution ended.  Internal: tests,
// benchmarks and the example read it through the static kernel library; it
// is no part of the exported interface.
#ifndef PELKOR_SOLUTION_STATISTICS_H
#define PELKOR_SOLUTION_STATISTICS_H

#include <chrono>
#include <cstdint>
#include <vector>

// How a solution ended.
enum VK_SOLUTION_EXIT {
  VK_EXIT_NONE = 0,        // no solution ran, or it has not ended
  VK_EXIT_ACCEPTED = 1,    // solved: the convergence test accepted, or a single solve
  VK_EXIT_WEIGHT_CAPS = 2, // nothing left to insert at the largest stage weights
  VK_EXIT_BUDGET = 3,      // the definition outgrew max_control_points
  VK_EXIT_PASS_LIMIT = 4,  // nine staged passes without acceptance
  VK_EXIT_ERROR = 5        // any other nonzero answer
};

struct VK_SOLVE_RECORD_s {
  std::int32_t n_u = 0;  // control points of the definition solved
  std::int32_t n_v = 0;
  std::int32_t stage = 0;  // 0 on a plain surface
  bool coupled = false;    // the 3n x 3n system
  std::int32_t status = 0;
  double assembly_seconds = 0.0;       // band, energy, forces, constraints, compression
  double factorisation_seconds = 0.0;  // the kit's factorisation and triangular solves
};

// The strategy the initial parameterisation of a self-parameterising
// surface took.
enum VK_INIT_STRATEGY {
  VK_INIT_STRATEGY_NONE = 0,        // none ran (another kind, or an earlier step failed)
  VK_INIT_STRATEGY_PROJECTION = 1,  // projection onto the fitted plane
  VK_INIT_STRATEGY_FLATTENING = 2,  // flattening, which answered as it did
  VK_INIT_STRATEGY_FALLBACK = 3,    // flattening failed, the projection answered
  VK_INIT_STRATEGY_FOUR_SIDED = 4   // the four-sided rectangle mapping
};

// Seconds are summed over the solution.  Reset by every solution.
struct VK_SOLUTION_STATISTICS_s {
  std::vector<VK_SOLVE_RECORD_s> solves;
  double assembly_seconds = 0.0;
  double factorisation_seconds = 0.0;
  double deviation_seconds = 0.0;       // recording and measuring deviations
  double knot_insertion_seconds = 0.0;  // convergence test, box fits, knot insertion
  double sample_preparation_seconds = 0.0;
  double total_seconds = 0.0;
  // The initial parameterisation (self-parameterising surfaces only): the
  // size and the refined curve samples, the plane fit, both linkings with
  // the loop count and the junctions, the strategy with the end conditions.
  double init_sampling_seconds = 0.0;
  double init_plane_fit_seconds = 0.0;
  double init_linking_seconds = 0.0;
  double init_strategy_seconds = 0.0;
  // The flattening strategy's share of init_strategy_seconds, step by
  // step: TetGen over both passes of the triangle surface, the extraction
  // of its triangle lists, then on the mesh the refinement, the fairing,
  // the flattening, and the uv images read off it.  0 when the strategy
  // did not flatten.
  double init_tetrahedralisation_seconds = 0.0;
  double init_extraction_seconds = 0.0;
  double init_refinement_seconds = 0.0;
  double init_fairing_seconds = 0.0;
  double init_flattening_seconds = 0.0;
  double init_uv_images_seconds = 0.0;
  std::int32_t init_strategy = VK_INIT_STRATEGY_NONE;
  std::int32_t exit = VK_EXIT_NONE;
  std::int32_t status = 0;

  // Empties the record; the solve list keeps its storage.
  void reset();
  int solve_count() const { return static_cast<int>(solves.size()); }
};

// Adds the seconds from its construction to *total when it goes out of
// scope.
class VK_SCOPED_TIMER_c {
 public:
  explicit VK_SCOPED_TIMER_c(double* total)
      : total_(total), start_(std::chrono::steady_clock::now()) {}
  VK_SCOPED_TIMER_c(const VK_SCOPED_TIMER_c&) = delete;
  VK_SCOPED_TIMER_c& operator=(const VK_SCOPED_TIMER_c&) = delete;
  ~VK_SCOPED_TIMER_c() { *total_ += seconds(); }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  double* total_;
  std::chrono::steady_clock::time_point start_;
};

// The record of the surface with this id, or null when the id names no
// surface (or there is no kernel).  Valid until the surface is freed.
const VK_SOLUTION_STATISTICS_s* vk_solution_statistics(int surf_id);

#endif
