// The sample store of a curve constraint: a chain of parameter intervals
// covering the sampled range, each carrying the nodes of a Gauss rule; the
// initial density law, refinement and growth of intervals; the change runs
// that tell the target caches which samples are new, kept or removed since
// the previous collection; and the per-sample basis records through which
// rows are written.
#ifndef PELKOR_CURVE_SAMPLING_H
#define PELKOR_CURVE_SAMPLING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/aligned_storage.h"
#include "base/work_buffer.h"
#include "bspline/knot_vector.h"
#include "bspline/vector_math.h"

class VK_CURVE_CST_c;

// Interval states: 0 sampled and unchanged since the last collection;
// positive, new (never sampled; the value is the node count); negative,
// resampled, its previous -state samples are to be dropped.
struct VK_CURVE_CST_INTERVAL_s {
  std::int32_t state = 0;
  std::int32_t count = 0;  // nodes: one of 3..12; 0 marks an absent zone
  std::int32_t rule = 1;   // VK_QUADRATURE_*: 1 interior, 2 first, 3 last, 4 only
  double a = 0.0;
  double b = 0.0;
};

enum VK_SAMPLE_RUN_KIND { VK_RUN_NEW = 0, VK_RUN_KEPT = 1, VK_RUN_REMOVED = 2 };

// One change run of the latest collection, in sample order.
struct VK_SAMPLE_RUN_s {
  std::int32_t kind;
  std::int32_t count;
};

// The basis of one sample: spans and tables of (p + 1) x (d + 1) values,
// rows of increasing derivative order, d the constraint's derivative order.
// (du, dv) is the unit uv tangent (zero when not evaluated); segment samples
// of the normal enforcement set their own direction.
struct VK_SAMPLE_BASIS_s {
  std::int32_t u_span;
  double* u_table;
  std::int32_t v_span;
  double* v_table;
  double u, v;
  double du, dv;
};

// Node count for a requested order: n for 3, 4, 5, 6, 8, 9, 10, 11, 12;
// 7 for anything else.
int vk_gauss_order(int n);

// Grow-only block of `records` basis records followed by their tables, for
// the given derivative order and knot vectors.  capacities holds the
// records, u-table size and v-table size the block can hold; the block is
// reused when all three suffice, else freed and allocated anew (one
// 16-byte-aligned block; free with vk_aligned_free).  A new block sets the
// table pointers of every record it holds; callers leave them alone, so a
// reused block keeps them.  False on failure: the block is freed, null, and
// the capacities are 0.
bool vk_sample_basis_alloc(int records, int derivative_order, const VK_KNOT_VECTOR_s& u,
                           const VK_KNOT_VECTOR_s& v, std::int32_t capacities[3],
                           VK_SAMPLE_BASIS_s** block);

// Fills a record of the block for the point uv: its spans, its tables up to
// derivative_order (plain basis values at 0), the point as the span search
// snapped it onto the domain, and the direction.
// VK_STATUS_BAD_CST_PARAMETER when the point lies outside.
int vk_fill_sample_basis(const VK_KNOT_VECTOR_s& u_knots, const VK_KNOT_VECTOR_s& v_knots,
                         int derivative_order, VK_VEC2_s uv, VK_VEC2_s direction,
                         VK_SAMPLE_BASIS_s* record);

// Work buffer of uv points; same rules as vk_buffer_reserve_doubles.
struct VK_UV_WORK_BUFFER_s {
  std::int64_t count = 0;
  std::int64_t capacity = 0;
  VK_VEC2_s* items = nullptr;  // from new[], or null
};
bool vk_buffer_reserve_uv(VK_UV_WORK_BUFFER_s* buffer, std::size_t n);
void vk_buffer_free_uv(VK_UV_WORK_BUFFER_s* buffer);

// Frees the process-wide refinement score buffer (capacity back to 0).
// Part of vk_curve_cst_free_scratch.
void vk_curve_sampling_free_scratch();
// Capacity in doubles of the refinement score buffer (tests).
std::size_t vk_curve_sampling_scratch_capacity();

// Steps of the initial layout (VK_CURVE_CST_SAMPLING_c::init_intervals).
// The density factors of a curve on its owner: a the curve weight scale's
// share, b the stage's and the owner's, d the class tolerance's against
// the size and c the constraint's own, e its working length's share.
struct VK_CURVE_DENSITY_s {
  double a = 1.0;
  double b = 1.0;
  double c = 1.0;
  double d = 1.0;
  double e = 1.0;
  bool coarse = false;  // the owner is in a coarse stage
};
struct VK_CURVE_OWNER_VIEW_s;
// d and c of a class tolerance tau on a model of size S.
void vk_class_density(const VK_CURVE_CST_c& cst, double tau, double S, bool coarse, int has_normal,
                      double* c, double* d);
// The factors on an owner of size S and curve weight scale w.
VK_CURVE_DENSITY_s vk_curve_density(const VK_CURVE_CST_c& cst, const VK_CURVE_OWNER_VIEW_s& view,
                                    double S, double w, int has_normal);
// The node budget *m of a curve of length L with g of its G breakpoints
// kept; false when it is not a finite number the layout law can take.
bool vk_node_budget(const VK_CURVE_DENSITY_s& f, double L, double S, std::int32_t g, std::int32_t G,
                    int* m);
// n equal Gauss-Legendre intervals of count nodes over range appended to
// chain; answers their nominal length.
double vk_lay_equal_intervals(const double range[2], int n, int count,
                              std::vector<VK_CURVE_CST_INTERVAL_s>* chain);
// The end intervals take the rules that include the range's ends (Lobatto
// for a single one, Radau otherwise) and bridge to the interior's order.
void vk_set_end_rules(std::vector<VK_CURVE_CST_INTERVAL_s>* chain);
// The zone over [za, zb] beyond the sampled range, left as it is when the
// piece there is too short to count.
void vk_make_end_zone(const VK_CURVE_CST_c& cst, double za, double zb,
                      VK_CURVE_CST_INTERVAL_s* zone);

class VK_CURVE_CST_SAMPLING_c {
 public:
  VK_CURVE_CST_SAMPLING_c() = default;
  ~VK_CURVE_CST_SAMPLING_c();
  VK_CURVE_CST_SAMPLING_c(const VK_CURVE_CST_SAMPLING_c&) = delete;
  VK_CURVE_CST_SAMPLING_c& operator=(const VK_CURVE_CST_SAMPLING_c&) = delete;

  // With no owner yet: takes cst as owner, lays the intervals out and
  // collects.  With samples: *current = true, nothing else.  Otherwise
  // collects.  *current is false whenever a collection ran.  Status of
  // init_intervals or collect.
  int update(VK_CURVE_CST_c* cst, bool* current);
  // The initial layout of the owner's sampled range; the owner's length
  // must be known (ensure_length).  0, or VK_STATUS_BAD_CST_PARAMETER when
  // the node budget is not a finite number that fits the layout law.
  int init_intervals(VK_CURVE_CST_c* cst);
  // Sizes the arrays, gathers nodes, weights and runs from the intervals
  // (resetting their states), then fills the basis records.  Each
  // successful collection raises serial() by one.  VK_STATUS_NO_MEMORY when
  // an array cannot grow, VK_STATUS_BAD_CST_PARAMETER when the uv curve or
  // the surface's knots reject a sample or a tangent has no length.  On any
  // failure the sample count and the runs stay 0 and neither the interval
  // states nor the serial change, so the next collection reports its runs
  // against the last successful one, as the target caches expect.
  int collect();
  // One refinement pass with density divisor X; nothing when the owner's
  // length is below the reference length.
  void refine(double X);
  // Five more nodes for the only interval of a short chain, else a split
  // at the midpoint.  index is the interval's position in the chain.  The
  // current samples stay until the next collection, which reports the
  // change.  False, with the chain unchanged, for an index outside the chain
  // or when the chain cannot grow.
  bool grow_interval(std::size_t index);

  bool set_breakpoints(int G, const double* values);
  void thin_breakpoints(double gap, double length, const double range[2]);
  void free_breakpoints();

  // Sample count, growth and run count become 0; the intervals stay.
  void clear_counts();
  // clear_counts, no intervals, zones absent, owner null; arrays kept.
  void release_samples();
  // As release_samples, and frees every array and the breakpoints.
  void clear();

  // Working interval A of the owner on an advanced surface outside stages
  // 1 and 2, else the owner's (t0, t1).
  void sampled_range(double range[2]) const;

  // Reading the store.
  VK_CURVE_CST_c* owner() const { return owner_; }
  std::size_t sample_count() const { return sample_count_; }
  // Nodes of the chain and the present zones: the samples the next
  // collection takes.
  std::size_t node_count() const;
  std::size_t capacity() const { return capacity_; }
  const double* parameters() const { return parameters_.get(); }
  const double* weights() const { return weights_.get(); }
  const VK_SAMPLE_BASIS_s* basis() const { return basis_; }
  VK_SAMPLE_BASIS_s* basis() { return basis_; }
  int growth() const { return growth_; }
  std::size_t run_count() const { return run_count_; }
  const VK_SAMPLE_RUN_s* runs() const { return runs_.get(); }
  // Successful collections since construction (never reset, not even by
  // clear); a target cache records the serial it matches.
  std::uint64_t serial() const { return serial_; }
  // Samples before the latest collection: kept plus removed of its runs.
  std::size_t previous_count() const;
  // Whether the latest collection has a new or a removed run.
  bool changed() const;
  const std::vector<VK_CURVE_CST_INTERVAL_s>& intervals() const { return intervals_; }
  std::vector<VK_CURVE_CST_INTERVAL_s>& intervals() { return intervals_; }
  const VK_CURVE_CST_INTERVAL_s& start_zone() const { return start_zone_; }
  const VK_CURVE_CST_INTERVAL_s& end_zone() const { return end_zone_; }
  double nominal_length() const { return nominal_length_; }
  int breakpoint_count() const { return G_; }
  int thinned_count() const { return g_; }
  // The G breakpoints followed by the g thinned ones.
  const double* breakpoints() const { return breakpoints_; }

 private:
  // Layout step 8: the thinned breakpoints grow the intervals they fall in.
  bool apply_breakpoints(const double range[2]);
  // Grow-only parameter, weight and run arrays for a collection.
  int reserve_arrays(std::size_t samples, std::size_t runs);
  // Appends one interval's nodes, weights (relative to span) and runs.
  void gather(const VK_CURVE_CST_INTERVAL_s& interval, double span, std::size_t* at,
              int* growth);
  // The basis records of the first m samples.
  int fill_basis(std::size_t m);

  VK_CURVE_CST_c* owner_ = nullptr;
  std::vector<VK_CURVE_CST_INTERVAL_s> intervals_;
  std::int32_t basis_capacity_[3] = {0, 0, 0};
  VK_SAMPLE_BASIS_s* basis_ = nullptr;  // one aligned block with its tables
  std::size_t capacity_ = 0;
  std::size_t sample_count_ = 0;
  VK_ALIGNED_ARRAY_t<double> parameters_;
  VK_ALIGNED_ARRAY_t<double> weights_;
  int growth_ = 0;
  std::size_t run_count_ = 0;
  std::size_t run_capacity_ = 0;
  VK_ALIGNED_ARRAY_t<VK_SAMPLE_RUN_s> runs_;
  double nominal_length_ = 1.0;
  std::int32_t G_ = 0;
  std::int32_t g_ = 0;
  double* breakpoints_ = nullptr;
  VK_CURVE_CST_INTERVAL_s start_zone_;
  VK_CURVE_CST_INTERVAL_s end_zone_;
  std::uint64_t serial_ = 0;
};

#endif
