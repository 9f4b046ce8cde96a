// Growth without interior points or boundary normals to start from: up to
// three regions, the first from the best-shaped candidate, each further one
// from a face that continues the earlier regions across a loop edge (or
// from a loop edge no region touches), and the choice of the best region.
#include <cstdint>

#include "initialisation/triangle_extraction.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// A face beside a region may fold back against it by up to 150 degrees.
constexpr double kFoldBackCos = -0.86602540378;
// Faces whose smallest angle has a cosine above this are needles and pay
// for it in every seed value.
constexpr double kNeedleCos = 0.99;
constexpr double kNeedlePenalty = 10.0;
// Without a scored region, one that covers more than this share of the
// points is still preferred over region 0.
constexpr double kCoveredShare = 0.7;

double needle_penalty(const VS_TRI_s& d) {
  return d.smallest_cos > kNeedleCos ? kNeedlePenalty * (d.smallest_cos - kNeedleCos) : 0.0;
}

// The side of a list entry on one of its triangle's edges.
std::int32_t side_of(const VS_SURF_TRI_s& entry, const VS_EDGE_Data_s* e) {
  return vs_side_on_slot(entry.orientation, entry.triangle->slot_of(e));
}

// The orientation that makes d continue the entry's triangle across e.
std::int32_t continuing(const VS_SURF_TRI_s& entry, const VS_TRI_s& d, const VS_EDGE_Data_s* e) {
  return vs_neighbour_orientation(side_of(entry, e), d.slot_of(e));
}

// The cosine between a region triangle and d with orientation od across
// their shared edge.
double vs_cos_across(const VS_SURF_TRI_s& entry, const VS_TRI_s& d, std::int32_t od) {
  return vk_dot3(vs_oriented_normal(*entry.triangle, entry.orientation),
                 vs_oriented_normal(d, od));
}

// Whether d, put beside a region across e, also continues without folding
// back every region triangle already on its other loop edges.
bool vs_face_fits_boundary(const VS_TRI_s& d, const VS_EDGE_Data_s* e) {
  for (const VS_EDGE_Data_s* f : d.edges) {
    if (f == e || f->state != VS_EDGE_BOUNDARY) continue;
    for (int j = 0; j < 2; ++j) {
      const VS_SURF_TRI_s* x = f->region[j];
      if (x == nullptr) continue;
      if (x->triangle == &d) return false;
      if (!(vs_cos_across(*x, d, continuing(*x, d, f)) > kFoldBackCos)) return false;
    }
  }
  return true;
}

}  // namespace

int VS_EXTRACT_TRIANGLE_VAGUE_c::run(std::uint32_t n, VS_BDR_LOOPS_s* loops) {
  VS_PENDING_SET_s pending;
  region = 0;
  int status = collect_first_seed(&pending);
  if (status != VK_STATUS_OK) return status;
  if (pending.empty()) return VK_STATUS_GEOMETRY_FAILED;
  set_default_weights();
  status = grow(&regions[0], &pending);
  if (status != VK_STATUS_OK) {
    owner->clear_marks();
    return status;
  }
  evaluate_list(n, loops, &regions[0]);

  region = 1;
  status = grow_next_region(loops, &regions[1]);
  if (status != VK_STATUS_OK) {
    owner->clear_marks();
    return status;
  }
  // Nothing continues the first region: a third would find nothing either.
  if (regions[1].count == 0) return VK_STATUS_OK;
  evaluate_list(n, loops, &regions[1]);

  region = 2;
  status = grow_next_region(loops, &regions[2]);
  if (status == VK_STATUS_OK) evaluate_list(n, loops, &regions[2]);
  owner->clear_marks();
  return status;
}

int VS_EXTRACT_TRIANGLE_VAGUE_c::collect_first_seed(VS_PENDING_SET_s* pending) {
  set_weights(0.1, 0.9, 0.0);
  VS_SEED_SET_s seeds(10);
  std::int32_t index = 0;
  for (VS_TRI_s& t : owner->triangles) {
    bool on_boundary = false;
    for (const VS_EDGE_Data_s* e : t.edges) on_boundary = on_boundary || e->state == VS_EDGE_BOUNDARY;
    // Faces on a loop edge start the sheet where it must end up anyway.
    seeds.offer(VS_SEED_ENTRY_s{on_boundary ? 0 : 1, seed_score(t), &t, 1, index++});
  }
  set_default_weights();
  return pick_seed(seeds, pending);
}

int VS_EXTRACT_TRIANGLE_VAGUE_c::grow_next_region(VS_BDR_LOOPS_s* loops,
                                                  SurfaceTriangleList* list) {
  owner->clear_marks();
  VS_PENDING_SET_s pending;
  int status = collect_region_seeds(1, loops, &pending);
  if (status == VK_STATUS_OK && pending.empty()) status = collect_region_seeds(0, loops, &pending);
  if (status != VK_STATUS_OK || pending.empty()) return status;
  set_default_weights();
  return grow(list, &pending);
}

int VS_EXTRACT_TRIANGLE_VAGUE_c::collect_region_seeds(int flag, VS_BDR_LOOPS_s* loops,
                                                      VS_PENDING_SET_s* pending) {
  if (flag == 1)
    set_weights(0.05, 0.55, 0.4);
  else
    set_weights(0.2, 0.8, 0.0);
  VS_SEED_SET_s seeds(10);
  std::int32_t offered = 0;
  for (VS_BDR_LOOP_s& loop : *loops) {
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      VS_EDGE_Data_s* e = entry.edge;
      if (e == nullptr) continue;
      const bool beside = e->region[0] != nullptr || e->region[1] != nullptr;
      if ((flag == 1) != beside) continue;
      VS_TRI_s* face = nullptr;
      std::int32_t orientation = 1;
      double value = 0.0;
      const bool found = flag == 1 ? best_face_beside(e, &face, &orientation, &value)
                                   : best_free_face(e, &face, &value);
      if (found) seeds.offer(VS_SEED_ENTRY_s{0, value, face, orientation, offered++});
    }
  }
  set_default_weights();
  return pick_seed(seeds, pending);
}

bool VS_EXTRACT_TRIANGLE_VAGUE_c::best_face_beside(VS_EDGE_Data_s* e, VS_TRI_s** face,
                                                   std::int32_t* orientation,
                                                   double* value) const {
  const VS_SURF_TRI_s* p = e->region[0];
  const VS_SURF_TRI_s* s = e->region[1];
  if (p == nullptr && s == nullptr) return false;
  double best = VS_EXTRACT_NO_SCORE;
  bool found = false;
  for (const std::int32_t index : *e) {
    VS_TRI_s* d = &owner->triangles[index];
    if ((p != nullptr && d == p->triangle) || (s != nullptr && d == s->triangle)) continue;
    const std::int32_t from_p = p != nullptr ? continuing(*p, *d, e) : 0;
    const std::int32_t from_s = s != nullptr ? continuing(*s, *d, e) : 0;
    double k = p != nullptr ? vs_cos_across(*p, *d, from_p) : vs_cos_across(*s, *d, from_s);
    if (p != nullptr && s != nullptr) {
      const double k_s = vs_cos_across(*s, *d, from_s);
      if (k_s < k) k = k_s;
    }
    if (!(k > kFoldBackCos)) continue;
    const double c = d->smallest_cos;
    const double v = ((c - 0.5) * 0.25 + (1.0 - k) * 0.75) * w_normal + w_radius * d->circumradius +
                     needle_penalty(*d);
    if (v < best && vs_face_fits_boundary(*d, e)) {
      best = v;
      *face = d;
      *orientation = p != nullptr ? from_p : from_s;
      *value = v;
      found = true;
    }
  }
  return found;
}

bool VS_EXTRACT_TRIANGLE_VAGUE_c::best_free_face(VS_EDGE_Data_s* e, VS_TRI_s** face,
                                                 double* value) const {
  double best = VS_EXTRACT_NO_SCORE;
  bool found = false;
  for (const std::int32_t index : *e) {
    VS_TRI_s* d = &owner->triangles[index];
    const double v = d->circumradius * w_radius + needle_penalty(*d);
    if (v < best) {
      best = v;
      *face = d;
      *value = v;
      found = true;
    }
  }
  return found;
}

int VS_EXTRACT_TRIANGLE_VAGUE_c::best_region() const {
  int scored[3];
  int count = 0;
  for (int i = 0; i < 3; ++i)
    if (regions[i].score > 0.0) scored[count++] = i;
  const auto better = [this](int x, int y, int* loser) {
    const SurfaceTriangleList* pair[2] = {&regions[x], &regions[y]};
    vs_better_list(pair);
    const int winner = pair[0] == &regions[x] ? x : y;
    if (loser != nullptr) *loser = winner == x ? y : x;
    return winner;
  };
  if (count == 1) return scored[0];
  if (count == 2) return better(scored[0], scored[1], nullptr);
  if (count == 3) {
    int loser = 0;
    const int first = better(0, 1, &loser);
    const int second = better(loser, 2, nullptr);
    return better(first, second, nullptr);
  }
  int widest = 0;
  for (int i = 1; i < 3; ++i)
    if (regions[i].coverage > regions[widest].coverage) widest = i;
  const double points = static_cast<double>(owner->point_count);
  return regions[widest].coverage / points > kCoveredShare ? widest : 0;
}
