// The extraction of one oriented sheet from the candidate triangles of a
// triangle surface: a region-growing engine shared by every extractor
// (pending candidates by priority, best neighbours across edges, the front
// kept in the point states), the evaluation of a grown list, and the
// extractor kinds that seed the growth from ears at boundary corners, from
// inner points or from the best-shaped faces.
//
// Members by file: the engine in triangle_extraction.cpp; the evaluation,
// the one-boundary-edge extractor and the chains that pick extractors in
// list_evaluation.cpp and extractor_selection.cpp; ears and inner points
// in ear_extraction.cpp and inner_extraction.cpp; the vague extractor in
// vague_extraction.cpp.
#ifndef PELKOR_TRIANGLE_EXTRACTION_H
#define PELKOR_TRIANGLE_EXTRACTION_H

#include <cstdint>

#include "base/dynamic_array.h"
#include "initialisation/triangle_list.h"
#include "initialisation/triangle_surface.h"

// Extractor kinds.
constexpr std::int32_t VS_EXTRACT_EAR_FROM_MESH = 0;
constexpr std::int32_t VS_EXTRACT_EAR_FROM_BOUNDARY = 1;
constexpr std::int32_t VS_EXTRACT_EAR_FROM_MESH_AND_BDR = 2;
constexpr std::int32_t VS_EXTRACT_VAGUE = 3;
constexpr std::int32_t VS_EXTRACT_INNER = 4;
constexpr std::int32_t VS_EXTRACT_ONE_BOUNDARY_EDGE = 5;

// Default scoring weights: area over edge length, circumradius, normal
// turn.
constexpr double VS_EXTRACT_AREA_WEIGHT = 0.25;
constexpr double VS_EXTRACT_RADIUS_WEIGHT = 0.42;
constexpr double VS_EXTRACT_NORMAL_WEIGHT = 0.33;

// The score of no choice at all.
constexpr double VS_EXTRACT_NO_SCORE = 1.7e100;

// The unit normal of a list triangle as the orientation runs it.
VK_VEC3_s vs_oriented_normal(const VS_TRI_s& t, std::int32_t orientation);
// 1 when a triangle with this orientation runs along its edge slot in key
// order.
inline std::int32_t vs_side_on_slot(std::int32_t orientation, int slot) {
  return slot == 1 ? 1 - orientation : orientation;
}
// The orientation of the neighbour across an edge that is the neighbour's
// slot, on which the searching triangle has side s: opposite runs.
inline std::int32_t vs_neighbour_orientation(std::int32_t s, int slot) {
  return slot == 1 ? s : 1 - s;
}

// Edge tests.
inline bool vs_has_room(const VS_EDGE_Data_s& e) {
  return e.selected != 2 && !(e.state == VS_EDGE_BOUNDARY && e.selected == 1);
}
inline bool vs_is_unclaimed(const VS_EDGE_Data_s& e) {
  return e.state != VS_EDGE_BOUNDARY && e.selected != 1;
}
inline bool vs_is_growable(const VS_EDGE_Data_s& e) {
  return e.state != VS_EDGE_BOUNDARY && e.selected != 2;
}
bool vs_all_edges_have_room(const VS_TRI_s& t);
// The list's entries in the scratch slots (region 0 and 1) of their edges
// off the boundary, first free slot first; and those slots cleared again.
void vs_record_scratch(SurfaceTriangleList* list);
void vs_clear_scratch(SurfaceTriangleList* list);
// False when adding t would close the fan of a lone boundary point.
bool vs_spares_lone_points(const VS_TRI_s& t);

// The best triangle across one edge.
struct VS_NEIGHBOUR_CHOICE_s {
  double score = VS_EXTRACT_NO_SCORE;
  VS_TRI_s* triangle = nullptr;
  std::int32_t orientation = 0;
  const VS_EDGE_KEY_s* key = nullptr;
  VS_EDGE_Data_s* edge = nullptr;
  std::int32_t side = 0;  // the searching triangle's side on the edge
};

// A pending candidate: a triangle to add (edge null) or a triangle across
// an edge of a list entry.
struct VS_EXTRACT_CANDIDATE_s {
  std::int32_t priority = 0;
  double score = 0.0;
  std::int32_t sequence = 0;
  std::int32_t choices_valid = 0;
  VS_TRI_s* triangle = nullptr;
  std::int32_t orientation = 0;
  const VS_EDGE_KEY_s* key = nullptr;
  VS_EDGE_Data_s* edge = nullptr;
  std::int32_t side = 0;
  VS_SURF_TRI_s* source = nullptr;
  VS_NEIGHBOUR_CHOICE_s choices[3];  // filled from the front
};

// (priority, score, sequence), ascending; sequences are unique, so the
// order is total.
bool vs_candidate_before(const VS_EXTRACT_CANDIDATE_s& x, const VS_EXTRACT_CANDIDATE_s& y);

// The pending set: a binary heap on the candidate order, in aligned
// storage.  Taking the first always gives the least candidate, so the
// growth runs in the set's order.
class VS_PENDING_SET_s {
 public:
  VS_PENDING_SET_s() { heap_.shelf = &vs_extraction_shelf; }
  bool empty() const { return heap_.count == 0; }
  std::int64_t size() const { return heap_.count; }
  // 0, or VK_STATUS_NO_MEMORY when the set cannot grow.
  int insert(const VS_EXTRACT_CANDIDATE_s& candidate);
  // The least candidate, removed; the set must not be empty.
  VS_EXTRACT_CANDIDATE_s take_first();
  void remove_largest();
  void clear() { heap_.count = 0; }

 private:
  VK_Dynamic_Array_t<VS_EXTRACT_CANDIDATE_s> heap_{64};
};

struct VS_SEED_ENTRY_s {
  std::int32_t priority = 0;
  double score = 0.0;
  VS_TRI_s* triangle = nullptr;
  std::int32_t orientation = 1;
  std::int32_t sequence = 0;
};

// The best seeds offered, by (priority, score, sequence), at most capacity
// (10 or 60) of them, held sorted inline.
struct VS_SEED_SET_s {
  static constexpr int kMaxCapacity = 60;
  explicit VS_SEED_SET_s(int cap) : capacity(cap) {}
  // Kept while there is room, or when below the largest entry, which then
  // leaves.
  void offer(const VS_SEED_ENTRY_s& entry);

  int capacity;
  int count = 0;
  VS_SEED_ENTRY_s entries[kMaxCapacity];
};

class VS_EXTRACT_TRIANGLE_BASE_c {
 public:
  VS_EXTRACT_TRIANGLE_BASE_c(VS_TRIANGLE_SURF_c* surface, std::int32_t extractor_kind);
  VS_EXTRACT_TRIANGLE_BASE_c(const VS_EXTRACT_TRIANGLE_BASE_c&) = delete;
  VS_EXTRACT_TRIANGLE_BASE_c& operator=(const VS_EXTRACT_TRIANGLE_BASE_c&) = delete;
  virtual ~VS_EXTRACT_TRIANGLE_BASE_c() = default;

  // w_area = 2a / mean edge length, w_radius = b / mean circumradius,
  // w_normal = c.
  void set_weights(double a, double b, double c);
  void set_default_weights();
  // The seed score of t under the current weights: its circumradius, and a
  // penalty for a needle.
  double seed_score(const VS_TRI_s& t) const;

  // The growth.  Statuses: 0, VK_STATUS_NO_MEMORY (a list that cannot be
  // reserved or is full, a pending set that cannot grow).
  int grow(SurfaceTriangleList* list, VS_PENDING_SET_s* pending);
  int queue_triangle(double score, VS_TRI_s* t, std::int32_t orientation,
                     VS_PENDING_SET_s* pending);
  int queue_edge(VS_SURF_TRI_s* source, const VS_NEIGHBOUR_CHOICE_s& choice,
                 VS_PENDING_SET_s* pending);
  int requeue_edge(VS_SURF_TRI_s* source, const VS_EDGE_KEY_s* key, VS_EDGE_Data_s* edge,
                   std::int32_t side, VS_PENDING_SET_s* pending);
  // Queues the best entry of the set when it has no unmatched edge.
  int pick_seed(const VS_SEED_SET_s& seeds, VS_PENDING_SET_s* pending);

  // Whether t may be added across e, given its vertex opposite e.
  bool accepts_vertex(const VS_TRI_s& t, const VS_EDGE_Data_s* e) const;
  // The best triangle across e from t (orientation o, side s on e).
  VS_NEIGHBOUR_CHOICE_s best_neighbour(const VS_TRI_s* t, std::int32_t orientation,
                                       const VS_EDGE_KEY_s* key, VS_EDGE_Data_s* e,
                                       std::int32_t side) const;
  // The choices across t's unclaimed edges (slot 0, slot 2, slot 1), from
  // the front of choices; returns the unmatched count.
  int unmatched_edges(const VS_TRI_s* t, std::int32_t orientation,
                      VS_NEIGHBOUR_CHOICE_s choices[3]) const;
  // Searches again every stored choice whose triangle the vertex test now
  // refuses: false when one finds nothing.
  bool refresh_choices(const VS_TRI_s* t, std::int32_t orientation,
                       VS_NEIGHBOUR_CHOICE_s choices[3]) const;
  int add_triangle(VS_TRI_s* t, std::int32_t orientation, const VS_NEIGHBOUR_CHOICE_s choices[3],
                   SurfaceTriangleList* list, VS_PENDING_SET_s* pending);

  // The evaluation of a grown list over n boundary points.
  void evaluate_list(std::uint32_t n, VS_BDR_LOOPS_s* loops, SurfaceTriangleList* list);

  VS_TRIANGLE_SURF_c* owner;
  std::int32_t kind;
  double w_area = 0.0;
  double w_radius = 1.0;
  double w_normal = 0.0;
  std::int32_t sequence = 1;
  std::int32_t region = 0;
  double min_neighbour_cos;
  std::int32_t connected = 1;

 private:
  int take_edge_candidate(VS_EXTRACT_CANDIDATE_s* c, SurfaceTriangleList* list,
                          VS_PENDING_SET_s* pending);
  int better_alternative(const VS_EXTRACT_CANDIDATE_s& c, bool forgotten, std::int32_t bar_priority,
                         double bar_score, VS_PENDING_SET_s* pending);
};

// ---------------------------------------------------------------------------
// Ears and inner points
// ---------------------------------------------------------------------------

// The quality of a run that found no seed: nothing covered, nothing
// reached, the score left as it was.
void vs_mark_unseeded(SurfaceTriangleList* list);

class VS_EXTRACT_EAR_BASE_c : public VS_EXTRACT_TRIANGLE_BASE_c {
 public:
  // 0 or VK_STATUS_NO_MEMORY; the result in list.
  int run(std::uint32_t n, VS_BDR_LOOPS_s* loops);
  int create_ear_seeds(VS_BDR_LOOPS_s* loops, VS_PENDING_SET_s* pending);
  int ear_candidate(VS_EDGE_Data_s* previous, std::int32_t side, VS_EDGE_Data_s* next,
                    const VK_VEC3_s* normal, VS_PENDING_SET_s* pending);
  bool mesh_ear(VS_EDGE_Data_s* previous, VS_EDGE_Data_s* next, VS_TRI_s** ear,
                std::int32_t* orientation) const;
  bool normal_ear(VS_EDGE_Data_s* previous, std::int32_t side, VS_EDGE_Data_s* next,
                  const VK_VEC3_s& normal, VS_TRI_s** ear, std::int32_t* orientation) const;

  std::int32_t region_slot;
  SurfaceTriangleList list;
  std::int32_t asked = 0;

 protected:
  VS_EXTRACT_EAR_BASE_c(VS_TRIANGLE_SURF_c* surface, std::int32_t extractor_kind,
                        std::int32_t slot);
};

class VS_EXTRACT_EAR_FROM_MESH_c : public VS_EXTRACT_EAR_BASE_c {
 public:
  VS_EXTRACT_EAR_FROM_MESH_c(VS_TRIANGLE_SURF_c* surface, std::int32_t r)
      : VS_EXTRACT_EAR_BASE_c(surface, VS_EXTRACT_EAR_FROM_MESH, r) {}
};
class VS_EXTRACT_EAR_FROM_BOUNDARY_c : public VS_EXTRACT_EAR_BASE_c {
 public:
  explicit VS_EXTRACT_EAR_FROM_BOUNDARY_c(VS_TRIANGLE_SURF_c* surface)
      : VS_EXTRACT_EAR_BASE_c(surface, VS_EXTRACT_EAR_FROM_BOUNDARY, -1) {}
};
class VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c : public VS_EXTRACT_EAR_BASE_c {
 public:
  explicit VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c(VS_TRIANGLE_SURF_c* surface)
      : VS_EXTRACT_EAR_BASE_c(surface, VS_EXTRACT_EAR_FROM_MESH_AND_BDR, 0) {}
};

class VS_EXTRACT_TRIANGLE_INNER_c : public VS_EXTRACT_TRIANGLE_BASE_c {
 public:
  // target_type 100 in the first pass, 101 in the second.
  VS_EXTRACT_TRIANGLE_INNER_c(VS_TRIANGLE_SURF_c* surface, std::int32_t k,
                              std::int32_t target);
  int run(std::uint32_t n, VS_BDR_LOOPS_s* loops);
  int collect_single_seed(VS_PENDING_SET_s* pending);
  int collect_target_seeds(VS_PENDING_SET_s* pending);

  SurfaceTriangleList list;
  std::int32_t seed_count;
  std::int32_t target_type;
};

// ---------------------------------------------------------------------------
// Vague extraction and the one-boundary-edge extractor
// ---------------------------------------------------------------------------

class VS_EXTRACT_TRIANGLE_VAGUE_c : public VS_EXTRACT_TRIANGLE_BASE_c {
 public:
  explicit VS_EXTRACT_TRIANGLE_VAGUE_c(VS_TRIANGLE_SURF_c* surface)
      : VS_EXTRACT_TRIANGLE_BASE_c(surface, VS_EXTRACT_VAGUE) {}
  // 0, VK_STATUS_NO_MEMORY, or VK_STATUS_GEOMETRY_FAILED without a seed.
  int run(std::uint32_t n, VS_BDR_LOOPS_s* loops);
  int collect_first_seed(VS_PENDING_SET_s* pending);
  int grow_next_region(VS_BDR_LOOPS_s* loops, SurfaceTriangleList* list);
  int collect_region_seeds(int flag, VS_BDR_LOOPS_s* loops, VS_PENDING_SET_s* pending);
  // The face continuing the regions across e: false when none fits.
  bool best_face_beside(VS_EDGE_Data_s* e, VS_TRI_s** face, std::int32_t* orientation,
                        double* value) const;
  bool best_free_face(VS_EDGE_Data_s* e, VS_TRI_s** face, double* value) const;
  int best_region() const;

  SurfaceTriangleList regions[3];
};

class VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c : public VS_EXTRACT_TRIANGLE_BASE_c {
 public:
  explicit VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c(VS_TRIANGLE_SURF_c* surface)
      : VS_EXTRACT_TRIANGLE_BASE_c(surface, VS_EXTRACT_ONE_BOUNDARY_EDGE) {}
  int run(std::uint32_t n, VS_BDR_LOOPS_s* loops);

  SurfaceTriangleList list;
};

// The boundary edge of the loops with the fewest candidates; null when the
// loops have none.
VS_EDGE_Data_s* vs_fewest_face_boundary_edge(VS_BDR_LOOPS_s* loops);

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

// Each runs its extractors with their fallbacks and copies the chosen list
// into out: 0, VK_STATUS_NO_MEMORY, or a run's own status.
int vs_run_inner_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                       VS_BDR_LOOPS_s* loops, int first_pass, SurfaceTriangleList* out);
int vs_run_boundary_ear_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t n,
                              VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out);
int vs_run_vague_chain(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                       SurfaceTriangleList* out);

// The build's two entries: the first pass picks a chain by the inner
// points and the boundary normals; the second grows around the k extra
// points.
int vs_first_pass_extraction(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                             SurfaceTriangleList* out);
int vs_second_pass_extraction(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                              VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out);

// Test hook: the chain that chose the last first-pass list (one of the
// kinds above: VS_EXTRACT_INNER, VS_EXTRACT_EAR_FROM_BOUNDARY,
// VS_EXTRACT_VAGUE).
std::int32_t vs_test_last_chain();

#endif
