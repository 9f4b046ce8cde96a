// The triangle mesh: writing a triangle list of the triangle surface with
// full adjacency, the refinement of small meshes (edge splits at the
// midpoint, diametral and in-circle flips, a final evening out of long
// edges), the per-point incidence lists and the edge data the flattening
// reads.
#include "initialisation/triangle_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "initialisation/triangle_list.h"
#include "initialisation/triangle_surface.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Larger lists are written exactly and never refined.
constexpr std::int64_t kRefinedTriangles = 260;
// Up to this many triangles every edge is visited; larger meshes take
// every second edge in the first pass and every third in the second.
constexpr std::int64_t kEveryEdgeTriangles = 100;
// Length thresholds of the two passes and the midpoint's clearance from
// the opposite vertices, as shares of the spread.
constexpr double kFirstPassLength = 0.92;
constexpr double kSecondPassLength = 0.46;
constexpr double kPassClearance = 0.18;
// Evening out: edges longer than this share of the mean are split, with
// this clearance; with more than kLoopEdgesForBound loop edges the loop's
// own mean bounds both.
constexpr double kEqualiseShare = 1.2;
constexpr double kEqualiseClearance = 0.12;
constexpr int kLoopEdgesForBound = 5;
constexpr double kLoopLengthShare = 1.5;
constexpr double kLoopClearanceShare = 0.36;
// The edges the first evening sweep added are split above this share of
// its threshold, and the last flips look at edges above the second share.
constexpr double kAddedEdgeShare = 0.9;
constexpr double kFinalFlipShare = 0.6;
// More triangles than a refined mesh can hold (260 + 373), so only a
// broken fan stops the walk around a vertex.
constexpr std::int64_t kFanSteps = 1024;
// Keeps the diametral sphere strictly open, so cocircular quads keep
// their diagonal.
constexpr double kSphereMargin = 1e-12;
// A triangle whose inradius or some s - a_i is no larger than this share
// of its half perimeter s has no usable cotangents.
constexpr double kThinTriangleShare = 1e-12;

VK_VEC3_s at(const VS_TOPOLOGY_POINT_s* p) {
  return VK_VEC3_s{p->coordinates[0], p->coordinates[1], p->coordinates[2]};
}

int cycle_index_of(const VS_TOPOLOGY_TRIANGLE_s* t, const VS_TOPOLOGY_EDGE_s* e) {
  for (int i = 0; i < 3; ++i)
    if (t->cycle[i].edge == e) return i;
  return -1;
}

// The vertex of t across its cycle edge i.
VS_TOPOLOGY_POINT_s* opposite_of(const VS_TOPOLOGY_TRIANGLE_s* t, int i) {
  return t->to((i + 1) % 3);
}

VS_TOPOLOGY_POINT_s* other_end(const VS_TOPOLOGY_EDGE_s* e, const VS_TOPOLOGY_POINT_s* p) {
  return e->start == p ? e->end : e->start;
}

VS_TOPOLOGY_TRIANGLE_s* other_triangle(const VS_TOPOLOGY_EDGE_s* e,
                                       const VS_TOPOLOGY_TRIANGLE_s* t) {
  return e->first == t ? e->second : e->first;
}

void replace_triangle(VS_TOPOLOGY_EDGE_s* e, const VS_TOPOLOGY_TRIANGLE_s* old_triangle,
                      VS_TOPOLOGY_TRIANGLE_s* new_triangle) {
  if (e->first == old_triangle)
    e->first = new_triangle;
  else if (e->second == old_triangle)
    e->second = new_triangle;
}

// Circumcentre of a triangle in space and its squared circumradius; false
// for a degenerate triangle.
bool circumsphere(const VK_VEC3_s& a, const VK_VEC3_s& b, const VK_VEC3_s& c, VK_VEC3_s* centre,
                  double* radius2) {
  VK_VEC3_s u, v, w, vw, wu;
  vk_sub3(b, a, &u);
  vk_sub3(c, a, &v);
  vk_cross3(u, v, &w);
  const double w2 = vk_dot3(w, w);
  if (!(w2 > 0.0)) return false;
  vk_cross3(v, w, &vw);
  vk_cross3(w, u, &wu);
  const double uu = vk_dot3(u, u);
  const double vv = vk_dot3(v, v);
  const double s = 0.5 / w2;
  *centre = VK_VEC3_s{a.x + s * (uu * vw.x + vv * wu.x), a.y + s * (uu * vw.y + vv * wu.y),
                      a.z + s * (uu * vw.z + vv * wu.z)};
  *radius2 = vk_distance3_squared(*centre, a);
  return true;
}

// p strictly inside the circumsphere of t.
bool inside_circumsphere(const VS_TOPOLOGY_TRIANGLE_s* t, const VS_TOPOLOGY_POINT_s* p) {
  VK_VEC3_s centre;
  double radius2 = 0.0;
  if (!circumsphere(at(t->from(0)), at(t->from(1)), at(t->from(2)), &centre, &radius2))
    return false;
  return vk_distance3_squared(at(p), centre) < radius2;
}

// Walks the fan around o from triangle start across edge x, looking for an
// edge from o to target.
bool fan_reaches(const VS_TOPOLOGY_POINT_s* o, const VS_TOPOLOGY_POINT_s* target,
                 VS_TOPOLOGY_TRIANGLE_s* start, VS_TOPOLOGY_EDGE_s* x, std::int64_t steps) {
  VS_TOPOLOGY_TRIANGLE_s* t = start;
  for (std::int64_t k = 0; k <= steps; ++k) {
    if (other_end(x, o) == target) return true;
    VS_TOPOLOGY_TRIANGLE_s* next = other_triangle(x, t);
    if (next == nullptr || next == start) return false;
    VS_TOPOLOGY_EDGE_s* y = nullptr;
    for (const VS_TOPOLOGY_CYCLE_s& c : next->cycle)
      if (c.edge != x && (c.edge->start == o || c.edge->end == o)) y = c.edge;
    if (y == nullptr) return false;
    t = next;
    x = y;
  }
  return false;
}

// The two triangles run along e in opposite directions and their opposite
// vertices are not joined yet.  steps bounds the fan walk on a broken mesh.
bool can_flip(VS_TOPOLOGY_EDGE_s* e, std::int64_t steps) {
  VS_TOPOLOGY_TRIANGLE_s* t1 = e->first;
  VS_TOPOLOGY_TRIANGLE_s* t2 = e->second;
  const int i1 = cycle_index_of(t1, e);
  const int i2 = cycle_index_of(t2, e);
  if (i1 < 0 || i2 < 0 || t1->cycle[i1].direction == t2->cycle[i2].direction) return false;
  const VS_TOPOLOGY_POINT_s* o1 = opposite_of(t1, i1);
  const VS_TOPOLOGY_POINT_s* o2 = opposite_of(t2, i2);
  return !fan_reaches(o1, o2, t1, t1->cycle[(i1 + 1) % 3].edge, steps) &&
         !fan_reaches(o1, o2, t1, t1->cycle[(i1 + 2) % 3].edge, steps);
}

// Turns e inside the quad of its two triangles: with t1 = P Q o1 and
// t2 = Q P o2, e becomes o1 o2, t1 = o1 P o2 and t2 = o2 Q o1; the edges
// P o2 and Q o1 change triangle.
void flip(VS_TOPOLOGY_EDGE_s* e) {
  VS_TOPOLOGY_TRIANGLE_s* t1 = e->first;
  VS_TOPOLOGY_TRIANGLE_s* t2 = e->second;
  const int i1 = cycle_index_of(t1, e);
  const int i2 = cycle_index_of(t2, e);
  const VS_TOPOLOGY_CYCLE_s q_o1 = t1->cycle[(i1 + 1) % 3];
  const VS_TOPOLOGY_CYCLE_s o1_p = t1->cycle[(i1 + 2) % 3];
  const VS_TOPOLOGY_CYCLE_s p_o2 = t2->cycle[(i2 + 1) % 3];
  const VS_TOPOLOGY_CYCLE_s o2_q = t2->cycle[(i2 + 2) % 3];
  VS_TOPOLOGY_POINT_s* o1 = opposite_of(t1, i1);
  VS_TOPOLOGY_POINT_s* o2 = opposite_of(t2, i2);
  e->start = o1;
  e->end = o2;
  e->length = vk_distance3(at(o1), at(o2));
  t1->cycle[0] = o1_p;
  t1->cycle[1] = p_o2;
  t1->cycle[2] = VS_TOPOLOGY_CYCLE_s{e, 0};
  t2->cycle[0] = o2_q;
  t2->cycle[1] = q_o1;
  t2->cycle[2] = VS_TOPOLOGY_CYCLE_s{e, 1};
  replace_triangle(p_o2.edge, t2, t1);
  replace_triangle(q_o1.edge, t1, t2);
}

}  // namespace

VS_MESH_s::VS_MESH_s(VS_VSURF_INIT_PARA_c* init_para) : owner(init_para) {}

VS_MESH_s::~VS_MESH_s() = default;

bool VS_MESH_s::reserve_for(std::int64_t n, std::int64_t a) {
  std::int64_t triangle_room = n;
  std::int64_t edge_room = 3 * n;
  std::int64_t point_room = a;
  if (n <= kRefinedTriangles) {
    // Room for the refinement's splits, small meshes getting relatively
    // more.
    triangle_room = std::min(n + 373, std::max(15 * n + 7, std::int64_t{60}));
    edge_room =
        std::max(3 * n, std::min(2 * n + 599, std::max(13 * (2 * n + 1), std::int64_t{90})));
    point_room = std::min(a + 210, std::max(5 * (2 * n + 1) + a, std::int64_t{50}));
  }
  return triangles.reserve(triangle_room) && edges.reserve(edge_room) && points.reserve(point_room);
}

bool VS_MESH_s::write_list(const SurfaceTriangleList& list, std::int64_t a,
                           std::int64_t extra_count) {
  if (!reserve_for(list.count, a)) return false;
  const std::int64_t first_extra = a - extra_count;
  next_extra_slot = first_extra;
  base_point_count = 0;
  // Cycle slots and directions for orientation 0 and 1.
  static const int kSlots[2][3] = {{0, 1, 2}, {0, 2, 1}};
  static const std::int32_t kDirections[2][3] = {{0, 1, 0}, {1, 1, 0}};
  for (const VS_SURF_TRI_s& entry : list) {
    const VS_TRI_s* source = entry.triangle;
    const int o = entry.orientation != 0 ? 1 : 0;
    const std::int64_t index = triangles.append(VS_TOPOLOGY_TRIANGLE_s{});
    if (index < 0) return false;
    VS_TOPOLOGY_TRIANGLE_s* triangle = &triangles[index];
    triangle->normal = source->normal;
    if (o == 0) vk_negate3(&triangle->normal);
    for (int i = 0; i < 3; ++i) {
      const int slot = kSlots[o][i];
      if (source->edges[slot] == nullptr || source->keys[slot] == nullptr) return false;
      VS_TOPOLOGY_EDGE_s* edge =
          mesh_edge_of(source->edges[slot], source->keys[slot]->a, source->keys[slot]->b, triangle);
      if (edge == nullptr) return false;
      triangle->cycle[i] = VS_TOPOLOGY_CYCLE_s{edge, kDirections[o][i]};
    }
  }
  base_point_count = static_cast<std::uint32_t>(points.count);
  const std::int64_t used = next_extra_slot - first_extra;
  if (used > 0 && points.count < first_extra) {
    // Close the gap so the extra points follow the base points directly.
    VS_TOPOLOGY_POINT_s* from = &points[first_extra];
    VS_TOPOLOGY_POINT_s* to = &points[points.count];
    std::memmove(static_cast<void*>(to), from, static_cast<std::size_t>(used) * sizeof(*from));
    const std::ptrdiff_t shift = from - to;
    for (VS_TOPOLOGY_EDGE_s& e : edges) {
      if (e.start >= from && e.start < from + used) e.start -= shift;
      if (e.end >= from && e.end < from + used) e.end -= shift;
    }
    // The extra points' states follow their mesh points down.
    for (const VS_SURF_TRI_s& entry : list) {
      for (VS_SURF_POINT_s* p : {entry.triangle->a(), entry.triangle->b(), entry.triangle->c()}) {
        if (p->type == VS_POINT_EXTRA && p->state > first_extra && p->state <= first_extra + used)
          p->state -= static_cast<std::int32_t>(shift);
      }
    }
  }
  points.count += used;
  normal_agreement = list.normal_agreement;
  normal_class = list.normal_class;
  normal_level = list.normal_level;
  return true;
}

bool VS_MESH_s::reset_and_write(const SurfaceTriangleList& list, std::int64_t a,
                                std::int64_t extra_count) {
  rewind();
  return write_list(list, a, extra_count);
}

void VS_MESH_s::rewind() {
  triangles.rewind();
  edges.rewind();
  points.rewind();
  pool_cursor = pool;
  base_point_count = 0;
  normal_agreement = 1.0;
  normal_class = 0;
  normal_level = 0;
  next_extra_slot = 0;
}

VS_TOPOLOGY_EDGE_s* VS_MESH_s::mesh_edge_of(VS_EDGE_Data_s* edge, VS_SURF_POINT_s* key_a,
                                            VS_SURF_POINT_s* key_b,
                                            VS_TOPOLOGY_TRIANGLE_s* triangle) {
  // Counts an extraction left behind are no mesh edge indices.
  if (edge->selected < 0 || edge->selected > edges.count) return nullptr;
  if (edge->selected != 0) {
    VS_TOPOLOGY_EDGE_s* known = &edges[edge->selected - 1];
    known->second = triangle;
    return known;
  }
  VS_TOPOLOGY_POINT_s* end = mesh_point_of(key_b);
  VS_TOPOLOGY_POINT_s* start = mesh_point_of(key_a);
  if (start == nullptr || end == nullptr) return nullptr;
  VS_TOPOLOGY_EDGE_s made;
  made.start = start;
  made.end = end;
  made.boundary = edge->state == VS_EDGE_BOUNDARY ? 1 : 0;
  made.length = edge->length;
  made.first = triangle;
  const std::int64_t index = edges.append(made);
  if (index < 0) return nullptr;
  edge->selected = static_cast<std::int32_t>(index + 1);
  return &edges[index];
}

VS_TOPOLOGY_POINT_s* VS_MESH_s::mesh_point_of(VS_SURF_POINT_s* point) {
  if (point->state < 0 || point->state > points.capacity) return nullptr;
  if (point->state != 0) return &points[point->state - 1];
  VS_TOPOLOGY_POINT_s made;
  std::int64_t index = -1;
  if (point->type == VS_POINT_EXTRA) {
    // Extra slots lie past every base point, so written directly.
    if (next_extra_slot >= points.capacity || pool_cursor + 3 > pool + 3 * VS_MESH_POOL_POINTS)
      return nullptr;
    std::memcpy(pool_cursor, point->coordinates, 3 * sizeof(double));
    made.coordinates = pool_cursor;
    pool_cursor += 3;
    index = next_extra_slot++;
    points[index] = made;
  } else {
    made.coordinates = point->coordinates;
    made.source = point;
    index = points.append(made);
    if (index < 0) return nullptr;
  }
  point->state = static_cast<std::int32_t>(index + 1);
  return &points[index];
}

void VS_MESH_s::restore_point_links() {
  for (std::uint32_t i = 0; i < base_point_count; ++i)
    points[i].source->state = static_cast<std::int32_t>(i + 1);
}

bool VS_MESH_s::refine(double h) {
  if (triangles.count > kRefinedTriangles) return true;
  const std::int64_t initial_edges = edges.count;
  const std::int64_t stride = triangles.count <= kEveryEdgeTriangles ? 1 : 2;
  const double clearance = (kPassClearance * h) * (kPassClearance * h);
  for (int pass = 0; pass < 2; ++pass) {
    const double threshold = (pass == 0 ? kFirstPassLength : kSecondPassLength) * h;
    const std::int64_t step = pass == 0 ? stride : 2 * stride - 1;
    const std::int64_t range = edges.count;
    // Border edges first, then the interior ones over the same range.
    for (int interior = 0; interior < 2; ++interior) {
      for (std::int64_t k = 0; k < range; k += step) {
        VS_TOPOLOGY_EDGE_s* e = &edges[k];
        if (e->boundary != 0 || !(e->length > threshold)) continue;
        if ((e->second != nullptr) != (interior != 0)) continue;
        if (!split_edge(e, clearance)) break;
      }
    }
    if (edges.count > initial_edges) {
      for (std::int64_t k = 0; k < edges.count; ++k)
        if (edges[k].second != nullptr) vs_flip_if_needed(pass, &edges[k]);
    }
  }
  if (edges.count > initial_edges) equalise_edges(h);
  return true;
}

bool VS_MESH_s::can_split() const {
  return points.count + 1 <= points.capacity && edges.count + 3 <= edges.capacity &&
         triangles.count + 2 <= triangles.capacity &&
         pool_cursor + 3 <= pool + 3 * VS_MESH_POOL_POINTS;
}

bool VS_MESH_s::split_edge(VS_TOPOLOGY_EDGE_s* e, double t) {
  if (!can_split()) return false;
  const VK_VEC3_s s = at(e->start);
  const VK_VEC3_s f = at(e->end);
  const VK_VEC3_s m{0.5 * (s.x + f.x), 0.5 * (s.y + f.y), 0.5 * (s.z + f.z)};
  VS_TOPOLOGY_TRIANGLE_s* const sides[2] = {e->first, e->second};
  for (const VS_TOPOLOGY_TRIANGLE_s* side : sides) {
    if (side == nullptr) continue;
    const int i = cycle_index_of(side, e);
    if (i >= 0 && vk_distance3_squared(at(opposite_of(side, i)), m) < t) return true;
  }
  pool_cursor[0] = m.x;
  pool_cursor[1] = m.y;
  pool_cursor[2] = m.z;
  VS_TOPOLOGY_POINT_s midpoint;
  midpoint.coordinates = pool_cursor;
  VS_TOPOLOGY_POINT_s* mid = &points[points.append(midpoint)];

  VS_TOPOLOGY_EDGE_s half;
  half.start = mid;
  half.end = e->end;
  half.boundary = e->boundary;
  half.length = 0.5 * e->length;
  VS_TOPOLOGY_EDGE_s* far_half = &edges[edges.append(half)];
  e->end = mid;
  e->length = half.length;

  for (VS_TOPOLOGY_TRIANGLE_s* side : sides) {
    if (side == nullptr) continue;
    const int i = cycle_index_of(side, e);
    if (i < 0) continue;
    const std::int32_t d = side->cycle[i].direction;
    VS_TOPOLOGY_POINT_s* o = opposite_of(side, i);
    VS_TOPOLOGY_EDGE_s cut;
    cut.start = o;
    cut.end = mid;
    cut.length = vk_distance3(at(o), m);
    VS_TOPOLOGY_EDGE_s* c = &edges[edges.append(cut)];
    VS_TOPOLOGY_TRIANGLE_s* part = &triangles[triangles.append(*side)];
    // Along e the old end now follows e's start half; against it, the old
    // end comes first.  The edge at the old end moves to the new part.
    const int moved = d != 0 ? (i + 1) % 3 : (i + 2) % 3;
    part->cycle[i] = VS_TOPOLOGY_CYCLE_s{far_half, d};
    side->cycle[moved] = VS_TOPOLOGY_CYCLE_s{c, d != 0 ? 0 : 1};
    part->cycle[d != 0 ? (i + 2) % 3 : (i + 1) % 3] = VS_TOPOLOGY_CYCLE_s{c, d != 0 ? 1 : 0};
    replace_triangle(part->cycle[moved].edge, side, part);
    c->first = side;
    c->second = part;
    if (far_half->first == nullptr)
      far_half->first = part;
    else
      far_half->second = part;
  }
  pool_cursor += 3;
  return true;
}

void VS_MESH_s::equalise_edges(double h) {
  if (edges.count == 0) return;
  double total = 0.0;
  double loop_total = 0.0;
  int loop_edges = 0;
  for (const VS_TOPOLOGY_EDGE_s& e : edges) {
    total += e.length;
    if (e.boundary != 0) {
      loop_total += e.length;
      ++loop_edges;
    }
  }
  double limit = kEqualiseShare * total / static_cast<double>(edges.count);
  double clearance = (kEqualiseClearance * h) * (kEqualiseClearance * h);
  if (loop_edges > kLoopEdgesForBound) {
    const double loop_mean = loop_total / loop_edges;
    limit = std::min(limit, kLoopLengthShare * loop_mean);
    clearance = std::max(clearance, kLoopClearanceShare * loop_mean * loop_mean);
  }
  std::int64_t begin = 0;
  double sweep_limit = limit;
  for (int sweep = 0; sweep < 2; ++sweep) {
    const std::int64_t end = edges.count;
    for (std::int64_t k = begin; k < end; ++k) {
      VS_TOPOLOGY_EDGE_s* e = &edges[k];
      if (e->boundary != 0 || !(e->length > sweep_limit)) continue;
      if (e->second != nullptr) vs_flip_if_needed(1, e);
      if (e->length > sweep_limit && !split_edge(e, clearance)) return;
    }
    begin = end;
    sweep_limit = kAddedEdgeShare * limit;
  }
  for (VS_TOPOLOGY_EDGE_s& e : edges)
    if (e.second != nullptr && e.length > kFinalFlipShare * limit) vs_flip_if_needed(1, &e);
}

int VS_MESH_s::build_incidence() {
  for (VS_TOPOLOGY_POINT_s& p : points) {
    p.incident = 0;
    p.fill = 0;
    p.incidence = nullptr;
  }
  for (const VS_TOPOLOGY_TRIANGLE_s& t : triangles)
    for (int i = 0; i < 3; ++i) ++t.from(i)->incident;
  if (triangles.count > 0 && !vk_reuse_zeroed(&incidence, &incidence_room, 3 * triangles.count))
    return VK_STATUS_NO_MEMORY;
  VS_TOPOLOGY_TRIANGLE_s** block = incidence.get();
  for (VS_TOPOLOGY_POINT_s& p : points) {
    p.incidence = block;
    block += p.incident;
  }
  for (VS_TOPOLOGY_TRIANGLE_s& t : triangles) {
    for (int i = 0; i < 3; ++i) {
      VS_TOPOLOGY_POINT_s* v = t.from(i);
      v->incidence[v->fill++] = &t;
    }
  }
  return 0;
}

bool VS_MESH_s::prepare_for_flattening() {
  for (VS_TOPOLOGY_POINT_s& p : points) p.border_edges = 0;
  for (VS_TOPOLOGY_EDGE_s& e : edges) {
    e.length = vk_distance3(at(e.start), at(e.end));
    if (e.second == nullptr) {
      ++e.start->border_edges;
      ++e.end->border_edges;
    }
  }
  bool all = true;
  for (VS_TOPOLOGY_TRIANGLE_s& t : triangles) all = t.compute_cotangents() && all;
  return all;
}

// Half-angle cotangents are (s - a_i) / r, r the inradius; the double-angle
// formula gives the cotangent of the whole angle without an arc function.
bool VS_TOPOLOGY_TRIANGLE_s::compute_cotangents() {
  const double a[3] = {cycle[0].edge->length, cycle[1].edge->length, cycle[2].edge->length};
  const double s = 0.5 * (a[0] + a[1] + a[2]);
  const double floor = kThinTriangleShare * s;
  bool thick = s - a[0] > floor && s - a[1] > floor && s - a[2] > floor;
  const double r = thick ? std::sqrt((s - a[0]) * (s - a[1]) * (s - a[2]) / s) : 0.0;
  thick = thick && r > floor;
  for (int i = 0; i < 3; ++i) {
    const double half = thick ? (s - a[i]) / r : 1.0;
    cotangents[i] = (half * half - 1.0) / (2.0 * half);
  }
  return thick;
}

void VS_MESH_s::invert_edge_lengths() {
  for (VS_TOPOLOGY_EDGE_s& e : edges) e.length = 1.0 / e.length;
}

void VS_MESH_s::get_points(std::int64_t* base, std::int64_t* total, VS_TOPOLOGY_POINT_s** array) {
  *base = base_point_count;
  *total = points.count;
  *array = points.data;
}

void VS_MESH_s::get_edges(std::int64_t* count, VS_TOPOLOGY_EDGE_s** array) {
  *count = edges.count;
  *array = edges.data;
}

bool vs_flip_if_needed(int mixed, VS_TOPOLOGY_EDGE_s* e) {
  VS_TOPOLOGY_TRIANGLE_s* t1 = e->first;
  VS_TOPOLOGY_TRIANGLE_s* t2 = e->second;
  if (t1 == nullptr || t2 == nullptr) return false;
  const int i1 = cycle_index_of(t1, e);
  const int i2 = cycle_index_of(t2, e);
  if (i1 < 0 || i2 < 0) return false;
  const VS_TOPOLOGY_POINT_s* o1 = opposite_of(t1, i1);
  const VS_TOPOLOGY_POINT_s* o2 = opposite_of(t2, i2);
  const VK_VEC3_s s = at(e->start);
  const VK_VEC3_s f = at(e->end);
  const VK_VEC3_s centre{0.5 * (s.x + f.x), 0.5 * (s.y + f.y), 0.5 * (s.z + f.z)};
  const double radius2 = 0.25 * e->length * e->length - kSphereMargin;
  const int inside = (vk_distance3_squared(at(o1), centre) < radius2 ? 1 : 0) +
                     (vk_distance3_squared(at(o2), centre) < radius2 ? 1 : 0);
  if (inside == 0) return false;
  if (inside == 1 && (mixed == 0 || !(inside_circumsphere(t1, o2) || inside_circumsphere(t2, o1))))
    return false;
  if (!can_flip(e, kFanSteps)) return false;
  flip(e);
  return true;
}
