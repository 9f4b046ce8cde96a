// The evaluation of a grown triangle list: the boundary points it covers,
// its area with a penalty for needles, whether it orients as one sheet, and
// how its normals agree with the normals the boundary curves prescribe.
#include <cmath>
#include <cstdint>

#include "initialisation/triangle_extraction.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// A list is scored when it covers more than this share of the weighted
// points (inner points reached count a fifth), or every boundary point.
constexpr double kCoverageShare = 0.85;
constexpr double kInnerWeight = 0.2;
// Triangles whose smallest angle has a cosine above this are needles and
// pay for it in proportion to the surface's mean area.
constexpr double kNeedleCos = 0.997;
constexpr double kNeedlePenalty = 6.0;
// A list is inconsistent with the curves' normals when a boundary normal
// opposes it; its score then grows by this factor.
constexpr double kInconsistentFactor = 1.3;

// Point states the front encoding leaves on covered points.
constexpr std::int32_t kClosedLoopPoint = 2000;  // both boundary edges, no open edge
constexpr std::int32_t kChainEndReached = 1001;  // a chain end on its one boundary edge
constexpr std::int32_t kLonePointReached = 2;    // a lone point between two open edges
constexpr std::int32_t kInnerSurrounded = -1;

// Agreement bands of a measured normal g (curve normal against the list's).
constexpr double kAgreeing = 0.8;
constexpr double kAgreeingClamp = 0.88;
constexpr double kFair = 0.5;
constexpr double kMeanAgreementFloor = 0.422618;  // cos 65 degrees
// Measured normals in a poor band that make a list suspect.
constexpr int kBandCount = 5;
// Normal classes and the levels handed to the mesh.
constexpr std::int32_t kClassMild = 1;
constexpr std::int32_t kClassPoor = 2;
constexpr std::int32_t kClassOpposed = 3;
constexpr std::int32_t kLevelMild = 1;
constexpr std::int32_t kLevelPoor = 6;
constexpr std::int32_t kLevelOpposed = 20;

bool vs_point_covered(const VS_SURF_POINT_s& p) {
  return p.state == kClosedLoopPoint ||
         (p.state == kChainEndReached && p.type == VS_POINT_CHAIN_END) ||
         (p.state == kLonePointReached && p.type == VS_POINT_LONE_BOUNDARY);
}

// Whether the list entry on a loop edge, with its list orientation, runs
// the edge from start to its other end against the loop, which runs from
// start.
bool vs_runs_against_loop(const VS_SURF_TRI_s& entry, const VS_EDGE_KEY_s& key,
                          const VS_EDGE_Data_s* edge, const VS_SURF_POINT_s* start) {
  const int slot = entry.triangle->slot_of(edge);
  const bool along_key = vs_side_on_slot(entry.orientation, slot) == 1;
  return along_key != (key.a == start);
}

// The normal check applies when a boundary curve prescribes a normal and a
// loop exists.
bool vs_normal_check_applies(const VS_TRIANGLE_SURF_c& surface, const VS_BDR_LOOPS_s& loops) {
  return (surface.flags & VS_TSURF_NORMAL_BOUNDARY) != 0 && loops.count > 0;
}

// Counts of measured normals by band.
struct VS_NORMAL_BANDS_s {
  int measured = 0;
  int poor = 0;      // C2: 0.5 < g <= 0.8
  int neutral = 0;   // C1: -0.5 < g <= 0.5
  int against = 0;   // C0: -0.8 < g <= -0.5
  bool opposing = false;
  double sum_abs = 0.0;

  void add(double g) {
    if (g > kAgreeing) {
      g = kAgreeingClamp;
    } else if (g > kFair) {
      ++poor;
    } else if (g > -kFair) {
      ++neutral;
    } else if (g > -kAgreeing) {
      ++against;
    } else {
      opposing = true;
      g = -kAgreeingClamp;
    }
    ++measured;
    sum_abs += std::fabs(g);
  }
};

// The list's side of one loop entry: its point's normal sum against the
// curve normal, turned by the direction the list runs the used loop edge.
// False when the entry is not measured.
bool vs_measure_entry(const VS_BDR_LOOP_ENTRY_s* previous, const VS_BDR_LOOP_ENTRY_s& entry,
                      double* g) {
  const VS_BDR_LOOP_ENTRY_s* used = nullptr;
  if (previous != nullptr && previous->edge != nullptr && previous->edge->boundary_entry != nullptr)
    used = previous;
  else if (entry.edge != nullptr && entry.edge->boundary_entry != nullptr)
    used = &entry;
  if (used == nullptr) return false;
  const double* s = entry.point->normal_sum;
  const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (length == 0.0) return false;
  const double c = (s[0] * entry.normal.x + s[1] * entry.normal.y + s[2] * entry.normal.z) / length;
  const bool against =
      vs_runs_against_loop(*used->edge->boundary_entry, *used->edge_key, used->edge, used->point);
  *g = against ? -c : c;
  return true;
}

// The loops walked in order, each entry with a normal measured against the
// boundary entry of the edge before it, else of its own edge.
VS_NORMAL_BANDS_s measure_normal_agreement(const VS_BDR_LOOPS_s& loops) {
  VS_NORMAL_BANDS_s bands;
  for (const VS_BDR_LOOP_s& loop : loops) {
    const VS_BDR_LOOP_ENTRY_s* previous = nullptr;
    for (const VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      double g = 0.0;
      if (entry.has_normal != 0 && vs_measure_entry(previous, entry, &g)) bands.add(g);
      previous = &entry;
    }
  }
  return bands;
}

// The oriented normals of the list summed at the loop points that carry a
// normal (state 1 after the preparation), then the agreement, class, level
// and consistency of the list.
void check_normals(const VS_BDR_LOOPS_s& loops, SurfaceTriangleList* list) {
  for (const VS_SURF_TRI_s& entry : *list) {
    const VK_VEC3_s n = vs_oriented_normal(*entry.triangle, entry.orientation);
    VS_SURF_POINT_s* vertices[3] = {entry.triangle->a(), entry.triangle->b(), entry.triangle->c()};
    for (VS_SURF_POINT_s* p : vertices) {
      if (p->state == 0) continue;
      p->normal_sum[0] += n.x;
      p->normal_sum[1] += n.y;
      p->normal_sum[2] += n.z;
    }
  }
  const VS_NORMAL_BANDS_s bands = measure_normal_agreement(loops);
  if (bands.measured > 0) {
    list->normal_agreement = bands.sum_abs / bands.measured;
    if (list->normal_agreement < kMeanAgreementFloor) list->normal_class = kClassOpposed;
  }
  if (bands.against >= kBandCount) {
    list->normal_class = kClassOpposed;
    list->normal_level = kLevelOpposed;
  } else if (bands.against + bands.neutral >= kBandCount && list->normal_class != kClassOpposed) {
    list->normal_class = kClassPoor;
    list->normal_level = kLevelPoor;
  } else if (bands.against + bands.neutral + bands.poor >= kBandCount &&
             list->normal_class != kClassOpposed) {
    list->normal_class = kClassMild;
    list->normal_level = kLevelMild;
  } else if (list->normal_class == kClassOpposed && list->normal_level < kLevelPoor) {
    list->normal_level = kLevelPoor;
  }
  list->consistent = bands.opposing ? 0 : 1;
}

// Loop points with a normal start their sums; loop edges forget the entry of
// an earlier list.
void mark_normal_points(VS_BDR_LOOPS_s* loops) {
  for (VS_BDR_LOOP_s& loop : *loops) {
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      if (entry.has_normal != 0) {
        entry.point->state = 1;
        entry.point->normal_sum[0] = entry.point->normal_sum[1] = entry.point->normal_sum[2] = 0.0;
      }
      if (entry.edge != nullptr) entry.edge->boundary_entry = nullptr;
    }
  }
}

// Every list entry unmarked and recorded on its edges: in the first free
// scratch slot of an edge off the boundary, as the boundary entry of a loop
// edge when normals are checked.
void record_entries(bool normals, SurfaceTriangleList* list) {
  for (VS_SURF_TRI_s& entry : *list) {
    entry.triangle->in_list = 0;
    if (!normals) continue;
    for (VS_EDGE_Data_s* edge : entry.triangle->edges)
      if (edge->state == VS_EDGE_BOUNDARY) edge->boundary_entry = &entry;
  }
  vs_record_scratch(list);
}

// The loop points' states set for the normal check back to 0.
void clear_loop_states(VS_BDR_LOOPS_s* loops) {
  for (VS_BDR_LOOP_s& loop : *loops)
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) entry.point->state = 0;
}

}  // namespace

void VS_EXTRACT_TRIANGLE_BASE_c::evaluate_list(std::uint32_t n, VS_BDR_LOOPS_s* loops,
                                               SurfaceTriangleList* list) {
  std::uint32_t inner_points = 0;
  std::uint32_t covered = 0;
  std::uint32_t inner_reached = 0;
  for (std::int64_t i = 0; i < owner->point_count; ++i) {
    VS_SURF_POINT_s& p = owner->points[i];
    if (p.type == VS_POINT_INNER) {
      ++inner_points;
      if (p.state == kInnerSurrounded) ++inner_reached;
    }
    if (vs_point_covered(p)) ++covered;
    p.state = 0;
  }
  list->covered = covered;
  list->inner_reached = inner_reached;
  list->coverage = kInnerWeight * inner_reached + covered;

  if (list->coverage / (kInnerWeight * inner_points + n) > kCoverageShare || covered == n) {
    double score = 0.0;
    for (const VS_SURF_TRI_s& entry : *list) {
      const VS_TRI_s& t = *entry.triangle;
      score += t.area;
      if (t.smallest_cos > kNeedleCos)
        score += kNeedlePenalty * owner->mean_area * (t.smallest_cos - kNeedleCos);
    }
    list->score = score;
  } else {
    list->covered = 0;
    list->coverage = 1.0;
  }
  if (vs_grade_list(n, *list) != VS_GRADE_COMPLETE) return;

  const bool normals = vs_normal_check_applies(*owner, *loops);
  if (normals) mark_normal_points(loops);
  record_entries(normals, list);
  if (!list->orient()) {
    list->covered = 0;
    list->inner_reached = 0;
    list->coverage = 0.0;
    list->score = -1.0;
  } else {
    list->normal_agreement = 1.0;
    list->normal_class = 0;
    list->normal_level = 0;
    list->consistent = 1;
    if (normals) check_normals(*loops, list);
    if (list->consistent == 0) list->score *= kInconsistentFactor;
  }
  vs_clear_scratch(list);
  clear_loop_states(loops);
}
