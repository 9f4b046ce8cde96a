// Deviation samples: where, after a solve, an advanced surface still misses
// its targets by more than its tolerances.  Constraints push samples into a
// bounded list ordered worst-first within each (priority, type) group; the
// convergence test and the knot insertion read it.
#ifndef PELKOR_DEVIATION_H
#define PELKOR_DEVIATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bspline/vector_math.h"

class VS_VSURF_PLUS_c;

// Sample types, in the order a list ranks them within one priority (higher
// first).
constexpr int VK_DEVIATION_TANGENT = 5;
constexpr int VK_DEVIATION_POINT = 10;
constexpr int VK_DEVIATION_CURVE = 100;
constexpr int VK_DEVIATION_CURVE_NORMAL = 110;
// Types at or below this are tangent samples.
constexpr int VK_DEVIATION_TANGENT_MAX = 9;

// Capacities of the lists the adaptive solution fills: its scheduled passes
// keep more samples than the staged loop.
constexpr std::int64_t VK_DEVIATION_SCHEDULED_CAPACITY = 375;
constexpr std::int64_t VK_DEVIATION_CAPACITY = 250;

struct VK_DEVIATION_SAMPLE_s {
  double magnitude = 0.0;
  // Curve tangent samples: 0 across the curve, 1 along it; curve position
  // samples: the curve's iso direction; 0 otherwise.
  std::int32_t across = 0;
  std::int32_t span_u = 0;
  std::int32_t span_v = 0;
  VK_VEC2_s uv{0.0, 0.0};
  VK_VEC2_s direction{0.0, 0.0};
  std::int32_t priority = 0;  // tolerance class of a position sample; 1 for tangents
  std::int32_t type = 0;
};

VK_DEVIATION_SAMPLE_s vk_make_deviation_sample(double magnitude, int across, int span_u,
                                               int span_v, VK_VEC2_s uv, VK_VEC2_s direction,
                                               int priority, int type);

// Classes 0 and 1 are measured and reported; 2 and 3 only follow their
// targets.
inline bool vk_tight_class(int tolerance_class) {
  return tolerance_class == 0 || tolerance_class == 1;
}

// Whether samples[i] heads its (priority, type) group in an ordered run:
// the group's worst sample.
inline bool vk_deviation_group_head(const VK_DEVIATION_SAMPLE_s* samples, std::size_t i) {
  return i == 0 || samples[i].priority != samples[i - 1].priority ||
         samples[i].type != samples[i - 1].type;
}

// Lower priority first; within a priority higher type first; within a type
// larger magnitude first.
bool vk_deviation_sample_before(const VK_DEVIATION_SAMPLE_s& a, const VK_DEVIATION_SAMPLE_s& b);

// Flat copy of a list.
struct VK_DEVIATION_ARRAY_s {
  VK_DEVIATION_ARRAY_s() = default;
  VK_DEVIATION_ARRAY_s(const VK_DEVIATION_ARRAY_s&) = delete;
  VK_DEVIATION_ARRAY_s& operator=(const VK_DEVIATION_ARRAY_s&) = delete;
  ~VK_DEVIATION_ARRAY_s() { release(); }
  // Keeps the buffer when it holds n (count 0), else replaces it; false
  // when the allocation fails (the array is then empty).
  bool reserve(std::int64_t n);
  // False when full.
  bool append(const VK_DEVIATION_SAMPLE_s& sample);
  void release();

  std::int64_t count = 0;
  std::int64_t capacity = 0;
  VK_DEVIATION_SAMPLE_s* samples = nullptr;  // owned
};

// Bounded ordered multiset of samples.  Storage is reserved up front, so a
// push never allocates.
struct VK_DEVIATION_LIST_s {
  // Empties the list and makes room for capacity samples: false when that
  // room cannot be made (the list then has capacity 0 and takes nothing).
  bool reserve(std::int64_t capacity);
  // Full: enters only when strictly before the last sample, which is
  // dropped.  Otherwise inserted after the samples that compare equal.
  void push(const VK_DEVIATION_SAMPLE_s& sample);
  void clear() { samples.clear(); }
  bool is_empty() const { return samples.empty(); }
  bool is_full() const { return static_cast<std::int64_t>(samples.size()) >= capacity; }
  // Count reset first; false, with nothing copied, when the array has no
  // room for the list.
  bool copy_to_array(VK_DEVIATION_ARRAY_s* array) const;

  // The measuring threshold of the curve group (tolerance class, type) in
  // this stage, x the smoothness factor of the surface's tolerance.  The
  // cursor walks the list once over the groups asked in list order; it is
  // left behind the group.
  double group_threshold(const VS_VSURF_PLUS_c& surface, int stage, double x,
                         int tolerance_class, int type, std::size_t* cursor) const;
  // Thresholds of the curve measuring passes, th(class, type) for (0, 100),
  // (0, 110), (1, 100), (1, 110) in out[0..3].
  void curve_thresholds(const VS_VSURF_PLUS_c& surface, int stage, double x,
                        double out[4]) const;
  // Whether tangent samples may enter: drops the last sample to make room
  // when every group's worst sample is near enough to acceptance.
  bool make_room_for_tangents(const VS_VSURF_PLUS_c& surface);

  std::int64_t capacity = 0;
  std::vector<VK_DEVIATION_SAMPLE_s> samples;  // ordered
};

// ---------------------------------------------------------------------------
// Process-wide scratch of the curve recording (one calling thread)
// ---------------------------------------------------------------------------

// What the projection of one curve sample noted: kind 1 measured at the
// sample's current uv point (with its curve parameter), kind 0 at its
// closest point (with the sample's uv point and direction).
struct VK_DEVIATION_NOTE_s {
  std::int32_t kind = 0;
  double magnitude = 0.0;
  double t = 0.0;
  VK_VEC2_s uv{0.0, 0.0};
  VK_VEC2_s direction{0.0, 0.0};
};
constexpr int VK_NOTE_AT_CLOSEST = 0;
constexpr int VK_NOTE_AT_CURRENT = 1;

struct VK_DEVIATION_SCRATCH_s {
  std::int64_t count = 0;
  std::int64_t capacity = 0;
  VK_DEVIATION_NOTE_s* notes = nullptr;  // owned
};

// The points a uv curve is fitted through: ascending parameters and their
// projected uv points, with room for a second set (the refinement builds
// the new set beside the old one).
struct VK_FIT_SCRATCH_s {
  std::int64_t count = 0;        // points of the current set
  std::int64_t capacity = 0;     // points each set can hold
  double* parameters = nullptr;  // current set; one owned block holds all four arrays
  double* points = nullptr;      // (u, v) pairs
  double* spare_parameters = nullptr;
  double* spare_points = nullptr;
  // The knots of a refined fit: those picked for capacity points and the
  // extra ones of the refinement.
  double* knots = nullptr;
  void* block = nullptr;  // owned, aligned
};
// Extra knots one refinement of a fitted uv curve adds at most.
constexpr int VK_FIT_EXTRA_KNOTS = 15;

extern VK_DEVIATION_SCRATCH_s vk_deviation_scratch;
extern VK_FIT_SCRATCH_s vk_fit_scratch;

// Grow-only: room for n notes (count 0), contents not kept.  False when the
// allocation fails (the old storage is kept).
bool vk_deviation_scratch_reserve(std::int64_t n);
// Grow-only: room for n fit points in each set, the current set's points
// kept.  False when the allocation fails (the old storage is kept).
bool vk_fit_scratch_reserve(std::int64_t n);
// Appends a note; false when the scratch is full.
bool vk_deviation_scratch_append(const VK_DEVIATION_NOTE_s& note);

// Frees the process-wide deviation and fit scratch.  Registered with the
// kernel's stop.
void vk_free_deviation_scratch();

#endif
