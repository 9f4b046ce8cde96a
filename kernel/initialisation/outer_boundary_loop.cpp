// The outer boundary loop: building it from the linking, tracing it along
// the mesh border, its orientation in uv and its emission as pieces.
#include "initialisation/outer_boundary_loop.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "constraints/point_set.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/plane_fit.h"
#include "initialisation/surface_point.h"
#include "initialisation/triangle_surface.h"
#include "initialisation/triangle_mesh.h"

namespace {

// Room beyond the boundary points and two segments per boundary curve.
constexpr std::size_t kSpareSegments = 30;
// The gap of the first linking when a loop is decided at query time, in
// spreads, as the initial parameterisation links.
constexpr double VS_DECIDE_LINK_GAP = 0.0095;
// Gaps shorter than this in both uv coordinates are not emitted.
constexpr double kSameUv = 1e-12;
// Fan walks around one border vertex end after this many triangles: a
// refined mesh has far fewer.
constexpr int kFanLimit = 4096;

// An id that no constraint carries gives null. resolve and is_counter_clockwise put the result
// through dynamic_cast, where null stays null, so such an id ends as a failed query there.
VK_CST_c* vs_find_cst(const VS_VSURF_INIT_PARA_c& surface, std::int32_t id) {
  for (VK_CST_c* cst : surface.csts)
    if (static_cast<std::int32_t>(cst->id()) == id) return cst;
  return nullptr;
}

// Narrowed the same way as in vs_find_cst, so that an id stored in a segment compares equal again.
// Segments mark a gap with id 0, so a curve constraint must have a nonzero id here.
std::int32_t vs_id(const VK_CST_c* cst) { return static_cast<std::int32_t>(cst->id()); }

// One loop of the first linking, with the points and curve ends its walk
// starts and ends at.
struct VS_LOOP_RECORD_s {
  // first and last bound an inclusive run of nodes in the linking: walkers stop on reaching last,
  // not at a null next.
  const VS_LINK_NODE_s* first = nullptr;
  const VS_LINK_NODE_s* last = nullptr;
  std::int32_t direction = 1;  // 1: the loop runs with the ring
  // Set by walk_loop; the searches in trace skip walked loops, so no loop's chains are appended
  // twice.
  bool walked = false;
  VS_SURF_POINT_s* start = nullptr;  // the loop's own start and end points
  VS_SURF_POINT_s* end = nullptr;
  // Where the walk enters and leaves the loop, by its direction.
  VS_SURF_POINT_s* walk_start() const { return direction != 0 ? start : end; }
  VS_SURF_POINT_s* walk_end() const { return direction != 0 ? end : start; }
};

// The sample a chain starts its loop direction with, and the one it ends
// with.
const VK_CURVE_SAMPLE_s* vs_chain_start(const VS_CHAIN_LINK_s& link) {
  return link.along == 1 ? link.chain->first : link.chain->last;
}
const VK_CURVE_SAMPLE_s* vs_chain_end(const VS_CHAIN_LINK_s& link) {
  return link.along == 1 ? link.chain->last : link.chain->first;
}
const VK_CURVE_SAMPLE_s* vs_chain_next(const VS_CHAIN_LINK_s& link, const VK_CURVE_SAMPLE_s* s) {
  return link.along == 1 ? s->next : s->prev;
}

// The mesh point of a surface point written into the mesh: its state is
// the 1-based mesh index.
std::int64_t vs_mesh_index(const VS_SURF_POINT_s* p, const VS_MESH_s& mesh) {
  // With 5 mesh points, states 1 to 5 give indices 0 to 4; null, 0, negative states and 6 give -1.
  if (p == nullptr || p->state <= 0 || p->state > mesh.points.count) return -1;
  return p->state - 1;
}

// The walk's working state while tracing.
struct VS_TRACE_s {
  VS_VSURF_INIT_PARA_c* surface;
  VS_MESH_s* mesh;
  std::vector<VS_SURF_POINT_s*> ring;   // linked border points in border order
  std::vector<std::int64_t> ring_slot;  // per mesh point, -1 off the ring
  std::vector<VS_LOOP_RECORD_s> loops;

  // The inverse of ring: the position of p in border order, or -1 when p is not in the mesh or not
  // on its linked border.
  std::int64_t slot_of(const VS_SURF_POINT_s* p) const {
    const std::int64_t m = vs_mesh_index(p, *mesh);
    return m < 0 ? -1 : ring_slot[static_cast<std::size_t>(m)];
  }
};

// The linked points on the border of the mesh, in the order the triangles
// run the border, from the first border edge in edge order whose first
// point is linked.
int vs_border_ring(VS_TRACE_s* t) {
  // Follows border edges from start until the walk comes back to it, recording the linked points
  // on the way. Border points without a source are passed over, so neighbours in ring need not
  // share a mesh edge.
  VS_MESH_s& mesh = *t->mesh;
  t->ring_slot.assign(static_cast<std::size_t>(mesh.points.count), -1);
  const auto linked = [](const VS_TOPOLOGY_POINT_s* p) { return p->source != nullptr; };
  const auto cycle_index = [](const VS_TOPOLOGY_TRIANGLE_s* tri, const VS_TOPOLOGY_EDGE_s* e) {
    for (int i = 0; i < 3; ++i)
      if (tri->cycle[i].edge == e) return i;
    return -1;
  };
  VS_TOPOLOGY_EDGE_s* start = nullptr;
  for (VS_TOPOLOGY_EDGE_s& e : mesh.edges) {
    // A border edge has exactly one triangle, held in first.
    if (e.second != nullptr || e.first == nullptr) continue;
    const int i = cycle_index(e.first, &e);
    if (i >= 0 && linked(e.first->from(i))) {
      start = &e;
      break;
    }
  }
  if (start == nullptr) return VK_STATUS_BOUNDARY_LOOP;

  VS_TOPOLOGY_EDGE_s* e = start;
  VS_TOPOLOGY_TRIANGLE_s* tri = start->first;
  // The step count bounds the walk by the number of edges, so a border that does not lead back to
  // start ends here and fails the test after the loop.
  for (std::int64_t steps = 0; steps <= mesh.edges.count; ++steps) {
    int i = cycle_index(tri, e);
    if (i < 0) return VK_STATUS_BOUNDARY_LOOP;
    VS_TOPOLOGY_POINT_s* from = tri->from(i);
    if (linked(from)) {
      const std::size_t m = static_cast<std::size_t>(from - mesh.points.data);
      // A point met twice means that the border touches itself. ring_slot holds one position per
      // point, so such a border cannot be ordered.
      if (t->ring_slot[m] >= 0) return VK_STATUS_BOUNDARY_LOOP;
      t->ring_slot[m] = static_cast<std::int64_t>(t->ring.size());
      t->ring.push_back(from->source);
    }
    // Around the far vertex to the next border edge leaving it.
    const VS_TOPOLOGY_POINT_s* v = tri->to(i);
    int fan = 0;
    for (;;) {
      // The edge after the one running into v leaves v in the same triangle. If it is interior,
      // the walk crosses it; the neighbour runs it the other way, into v, so the same step applies
      // again. The check on from(i) catches triangles that are not oriented alike.
      i = (i + 1) % 3;
      VS_TOPOLOGY_EDGE_s* f = tri->cycle[i].edge;
      if (tri->from(i) != v) return VK_STATUS_BOUNDARY_LOOP;
      if (f->second == nullptr) {
        e = f;
        break;
      }
      tri = f->first == tri ? f->second : f->first;
      i = cycle_index(tri, f);
      if (i < 0 || ++fan > kFanLimit) return VK_STATUS_BOUNDARY_LOOP;
    }
    if (e == start) break;
  }
  // A ring of one point would be its own neighbour and give a loop no direction to compare with.
  if (e != start || t->ring.size() < 2) return VK_STATUS_BOUNDARY_LOOP;
  return VK_STATUS_OK;
}

// The loops of the linking before its first interior chain, each with its
// direction against the ring.
int vs_loop_records(VS_TRACE_s* t, const VS_LINK_LIST_s& list) {
  // A loop opens at the first node after the previous loop's end and closes at a node whose kind
  // is an open or closed end. The ring must be complete before this runs, since directions are
  // read from the neighbours of a loop's start.
  const VS_LINK_NODE_s* first = nullptr;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = t->surface->chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (first == nullptr) first = node;
    if (node->link.kind != VS_LINK_OPEN_END && node->link.kind != VS_LINK_CLOSED_END) continue;
    VS_LOOP_RECORD_s loop;
    loop.first = first;
    loop.last = node;
    first = nullptr;
    const VK_CURVE_SAMPLE_s* s0 = vs_chain_start(loop.first->link);
    const VK_CURVE_SAMPLE_s* s1 = vs_chain_end(loop.last->link);
    loop.start = s0 != nullptr ? s0->link : nullptr;
    loop.end = s1 != nullptr ? s1->link : nullptr;
    const std::int64_t k = t->slot_of(loop.start);
    // The start has to lie on the ring, as its neighbours decide the direction. The end need only
    // exist here; trace looks up its slot if the walk has to go on from it through a gap.
    if (k < 0 || loop.end == nullptr) return VK_STATUS_BOUNDARY_LOOP;

    const std::int64_t r = static_cast<std::int64_t>(t->ring.size());
    // Wraps at both ends: with r = 5, the slot after 4 is 0 and the slot before 0 is 4.
    VS_SURF_POINT_s* ring_next = t->ring[static_cast<std::size_t>((k + 1) % r)];
    VS_SURF_POINT_s* ring_prev = t->ring[static_cast<std::size_t>((k + r - 1) % r)];
    // The next distinct linked point along the loop's samples.
    VS_SURF_POINT_s* second = nullptr;
    // Samples without a link, and those linked to the start point itself, say nothing about
    // direction, so the search runs on through the loop's later chains up to and including last.
    for (const VS_LINK_NODE_s* n = loop.first; second == nullptr; n = n->next) {
      for (const VK_CURVE_SAMPLE_s* s = vs_chain_start(n->link); s != nullptr;
           s = vs_chain_next(n->link, s)) {
        if (s->link != nullptr && s->link != loop.start) {
          second = s->link;
          break;
        }
      }
      if (n == loop.last) break;
    }
    // In a ring of two points next and previous are the same point, and this first test settles
    // the direction as 1.
    if (second == ring_next) {
      loop.direction = 1;
    } else if (second == ring_prev) {
      loop.direction = 0;
    } else {
      // The second point is no ring neighbour of the start, or there is none. The loop then goes
      // towards the neighbour its first step points at more closely: d = (1, 0, 0) against unit
      // vectors (0.6, 0.8, 0) to the next and (-1, 0, 0) to the previous gives 0.6 > -1, so
      // direction 1.
      VK_VEC3_s d;
      if (second != nullptr) {
        vk_sub3(vs_point_xyz(*second), vs_point_xyz(*loop.start), &d);
      } else {
        const VK_CURVE_SAMPLE_s* a = vs_chain_start(loop.first->link);
        const VK_CURVE_SAMPLE_s* b = vs_chain_next(loop.first->link, a);
        // A chain of one sample leaves d zero, which the length test below turns into direction 1.
        if (b == nullptr) b = a;
        vk_sub3(b->point, a->point, &d);
      }
      VK_VEC3_s to_next;
      VK_VEC3_s to_prev;
      vk_sub3(vs_point_xyz(*ring_next), vs_point_xyz(*loop.start), &to_next);
      vk_sub3(vs_point_xyz(*ring_prev), vs_point_xyz(*loop.start), &to_prev);
      // Only the neighbour vectors need unit length, or the farther neighbour would weigh more;
      // the length of d scales both products alike.
      if (!vk_normalize_3d(&to_next) || !vk_normalize_3d(&to_prev) || vk_length3(d) == 0.0)
        loop.direction = 1;
      else
        loop.direction = vk_dot3(d, to_next) > vk_dot3(d, to_prev) ? 1 : 0;
    }
    t->loops.push_back(loop);
  }
  return VK_STATUS_OK;
}

// Who owns a ring point the walk arrives at through a gap: a point
// constraint whose point it is, or a point set holding it.
bool vs_point_owner(VS_VSURF_INIT_PARA_c* surface, const VS_SURF_POINT_s* p, VS_GAP_END_s* end) {
  // Point constraints are searched before the sets, so a point held by both goes to the point
  // constraint.
  for (VK_CST_c* cst : surface->csts) {
    if (auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(cst)) {
      if (point->init_result == p) {
        *end = VS_GAP_END_s{vs_id(point), 0, vs_point_xyz(*p)};
        return true;
      }
    }
  }
  for (VK_CST_c* cst : surface->csts) {
    auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(cst);
    if (set == nullptr || set->links == nullptr) continue;
    for (std::int32_t i = 0; i < set->positions.count; ++i) {
      if (set->links[i] != p) continue;
      // The end keeps the set's own target rather than the mesh point's position, because resolve
      // finds the uv again by these coordinates through find_point_uv.
      const VK_PT_POSITION_s& q = set->positions.points[i];
      *end = VS_GAP_END_s{vs_id(set), 0, VK_VEC3_s{q.x, q.y, q.z}};
      return true;
    }
    for (std::int32_t i = 0; i < set->position_normals.count; ++i) {
      // Links of positions with normals begin after the room for plain positions, not after their
      // count: with capacity 8 and 5 positions in use, the entry for i = 2 is links[10].
      if (set->links[set->positions.capacity + i] != p) continue;
      const VK_PT_POSITION_s& q = set->position_normals.points[i].data.position;
      *end = VS_GAP_END_s{vs_id(set), 0, VK_VEC3_s{q.x, q.y, q.z}};
      return true;
    }
  }
  return false;
}

}  // namespace

// Leaves segment_capacity and orientation alone; build and store_pieces set them anew.
void VS_BOUNDARY_LOOP_s::reset() {
  state = VS_LOOP_NOT_BUILT;
  segments.clear();
  pieces.clear();
}

// A single closed loop is copied straight from the linking and needs no mesh. Anything else needs
// the mesh border to tell which loop or point follows which.
int VS_BOUNDARY_LOOP_s::build(const VS_LINK_LIST_s& list, bool decide_later, VS_MESH_s* mesh) {
  reset();
  try {
    std::size_t points = 0;
    std::size_t curves = 0;
    for (const VK_CST_c* cst : owner->csts) {
      if (const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst)) {
        curves += curve->interior != 1;
      } else if (const auto* point = dynamic_cast<const VK_PT_CST_PARA_c*>(cst)) {
        points += point->interior == 0;
      } else if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
        points += static_cast<std::size_t>(set->count_boundary_points());
      }
    }
    // Worked out on both routes, since a later decide traces against this same limit: 3 boundary
    // points and 4 boundary curves give 3 + 8 + 30 = 41 segments.
    segment_capacity = points + 2 * curves + kSpareSegments;
    segments.reserve(segment_capacity);

    std::int32_t closed = 0;
    const int loops = owner->count_boundary_loops(list, &closed);
    if (loops == 1 && closed != 0) {
      for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
        const VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(*node->link.chain);
        if (cst == nullptr || cst->interior == 1) break;
        VS_BOUNDARY_SEGMENT_s s;
        s.cst_id = vs_id(cst);
        s.along = node->link.along;
        segments.push_back(s);
      }
    } else if (mesh != nullptr) {
      const int status = trace(list, mesh);
      if (status != VK_STATUS_OK) {
        // A failed trace may have appended part of a loop. emit tests for empty segments, not for
        // the state, so the remains must go.
        segments.clear();
        state = VS_LOOP_FAILED;
        return status;
      }
    }
  } catch (const std::bad_alloc&) {
    segments.clear();
    state = VS_LOOP_FAILED;
    return VK_STATUS_NO_MEMORY;
  }
  // Without segments and without a mesh the call still returns 0; the state alone tells whether
  // the loop has failed or waits for decide.
  if (!segments.empty())
    state = VS_LOOP_BUILT;
  else
    state = mesh != nullptr || !decide_later ? VS_LOOP_FAILED : VS_LOOP_UNDECIDED;
  return VK_STATUS_OK;
}

// Needs a build before it, which sets the segment_capacity that trace keeps to. Whatever the
// outcome, the state is settled as built or failed, so a query does not trace a second time.
int VS_BOUNDARY_LOOP_s::decide(int, const VS_LINK_LIST_s& list, VS_MESH_s* mesh) {
  int status = VK_STATUS_OK;
  try {
    segments.clear();
    status = trace(list, mesh);
  } catch (const std::bad_alloc&) {
    status = VK_STATUS_NO_MEMORY;
  }
  if (status != VK_STATUS_OK) segments.clear();
  state = segments.empty() ? VS_LOOP_FAILED : VS_LOOP_BUILT;
  return status;
}

// Goes once round the border: a loop starting at the current point is appended whole, otherwise a
// gap leads to the next ring point. With ring A, B, C, D, one loop from A to B and point
// constraints at C and D, the segments are the loop's curves and the gaps B to C, C to D and D to
// A.
int VS_BOUNDARY_LOOP_s::trace(const VS_LINK_LIST_s& list, VS_MESH_s* mesh) {
  VS_TRACE_s t{owner, mesh, {}, {}, {}};
  int status = vs_border_ring(&t);
  if (status == VK_STATUS_OK) status = vs_loop_records(&t, list);
  if (status != VK_STATUS_OK) return status;

  // Refusing beyond the reserved room makes an overlong walk an error instead of a growing vector.
  const auto push = [this](const VS_BOUNDARY_SEGMENT_s& s) {
    if (segments.size() >= segment_capacity) return false;
    segments.push_back(s);
    return true;
  };
  // Appends a loop's chains in its direction; end receives the curve end
  // the walk leaves it by.
  const auto walk_loop = [&](VS_LOOP_RECORD_s* loop, VS_GAP_END_s* entry, VS_GAP_END_s* exit) {
    loop->walked = true;
    // The nodes are collected first because the walk along next goes one way only. A loop run
    // against its linking takes them backwards with flags inverted: along flags 1, 0 become 1, 0
    // again, but with the second chain first.
    std::vector<const VS_LINK_NODE_s*> nodes;
    for (const VS_LINK_NODE_s* n = loop->first;; n = n->next) {
      nodes.push_back(n);
      if (n == loop->last) break;
    }
    if (loop->direction == 0) std::reverse(nodes.begin(), nodes.end());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      VS_BOUNDARY_SEGMENT_s s;
      s.cst_id = vs_id(owner->chain_constraint(*nodes[i]->link.chain));
      s.along = loop->direction != 0 ? nodes[i]->link.along : 1 - nodes[i]->link.along;
      if (!push(s)) return false;
      // A curve run along its parameter is entered at t0 and left at t1.
      if (i == 0) *entry = VS_GAP_END_s{s.cst_id, s.along, {0.0, 0.0, 0.0}};
      // The exit is the opposite end from the entry: along 1 leaves at t1, so t0_end is 0. A loop
      // of one chain sets both ends from the same segment.
      if (i + 1 == nodes.size()) *exit = VS_GAP_END_s{s.cst_id, 1 - s.along, {0.0, 0.0, 0.0}};
    }
    return true;
  };

  VS_SURF_POINT_s* walk_start = nullptr;
  VS_GAP_END_s walk_start_end;
  VS_SURF_POINT_s* current = nullptr;
  VS_GAP_END_s current_end;
  // Starting at a loop keeps its chains together. Without loops the walk starts at the first ring
  // point, which must then belong to a point constraint or a point set.
  if (!t.loops.empty()) {
    VS_GAP_END_s entry;
    if (!walk_loop(&t.loops[0], &entry, &current_end)) return VK_STATUS_BOUNDARY_LOOP;
    walk_start = t.loops[0].walk_start();
    // Kept so that the closing gap ends at the very constraint end the first segment starts from.
    walk_start_end = entry;
    current = t.loops[0].walk_end();
  } else {
    walk_start = t.ring[0];
    if (!vs_point_owner(owner, walk_start, &walk_start_end)) return VK_STATUS_BOUNDARY_LOOP;
    current = walk_start;
    current_end = walk_start_end;
  }

  std::size_t gaps = 0;
  // A step either uses up a loop or moves one ring point on, so a walk that closes does so within
  // this many steps.
  const std::size_t limit = t.ring.size() + t.loops.size() + 1;
  bool closed = false;
  for (std::size_t step = 0; step <= limit && !closed; ++step) {
    // Closes without a gap when a loop ends at the starting point. The segments test matters when
    // the walk begins at a bare ring point, where current equals walk_start before anything is
    // appended.
    if (current == walk_start && !segments.empty()) {
      closed = true;
      break;
    }
    VS_LOOP_RECORD_s* next_loop = nullptr;
    for (VS_LOOP_RECORD_s& loop : t.loops)
      if (!loop.walked && loop.walk_start() == current) next_loop = &loop;
    // A loop goes before a gap: its chains already cover the border from here to its end.
    if (next_loop != nullptr) {
      VS_GAP_END_s entry;
      if (!walk_loop(next_loop, &entry, &current_end)) return VK_STATUS_BOUNDARY_LOOP;
      current = next_loop->walk_end();
      continue;
    }
    const std::int64_t k = t.slot_of(current);
    // The last loop ended off the linked border, so there is no next ring point to go to.
    if (k < 0) return VK_STATUS_BOUNDARY_LOOP;
    VS_SURF_POINT_s* next = t.ring[static_cast<std::size_t>((k + 1) % static_cast<std::int64_t>(t.ring.size()))];
    VS_BOUNDARY_SEGMENT_s gap;
    gap.start = current_end;
    if (next == walk_start) {
      gap.end = walk_start_end;
      if (!push(gap)) return VK_STATUS_BOUNDARY_LOOP;
      ++gaps;
      closed = true;
      break;
    }
    VS_GAP_END_s arrival;
    VS_LOOP_RECORD_s* arriving_loop = nullptr;
    // A loop starting at the next point takes precedence over a point constraint or set there. A
    // point that has neither, such as one linked only to the middle of a curve, fails the trace.
    for (VS_LOOP_RECORD_s& loop : t.loops)
      if (!loop.walked && loop.walk_start() == next) arriving_loop = &loop;
    if (arriving_loop == nullptr && !vs_point_owner(owner, next, &arrival))
      return VK_STATUS_BOUNDARY_LOOP;
    if (arriving_loop != nullptr) {
      // The gap ends where the loop's walk enters it; the loop follows.
      const VS_LINK_NODE_s* n =
          arriving_loop->direction != 0 ? arriving_loop->first : arriving_loop->last;
      // Must give the same end as walk_loop will report as its entry when the next step appends
      // this loop, so that gap and curve meet.
      const std::int32_t along = arriving_loop->direction != 0 ? n->link.along : 1 - n->link.along;
      arrival = VS_GAP_END_s{vs_id(owner->chain_constraint(*n->link.chain)), along, {0.0, 0.0, 0.0}};
    }
    gap.end = arrival;
    if (!push(gap)) return VK_STATUS_BOUNDARY_LOOP;
    ++gaps;
    current = next;
    current_end = arrival;
  }
  // The step limit ran out before the walk came back to its start.
  if (!closed) return VK_STATUS_BOUNDARY_LOOP;
  // Without a gap the loops must reach more than one point.
  std::vector<const VS_SURF_POINT_s*> reached;
  for (const VS_LOOP_RECORD_s& loop : t.loops) {
    if (!loop.walked) continue;
    for (const VS_SURF_POINT_s* p : {loop.start, loop.end})
      if (std::find(reached.begin(), reached.end(), p) == reached.end()) reached.push_back(p);
  }
  // A loop whose start and end are one point closes at once with no gap and reaches a single
  // point, which is refused. Two loops A to B and B to A reach two points and pass.
  if (gaps == 0 && reached.size() < 2) return VK_STATUS_BOUNDARY_LOOP;
  return VK_STATUS_OK;
}

// Reads the uv from the constraint at the moment of the call, so the result follows later changes
// to the constraints' uv. False also covers an id not found and a constraint of another kind.
bool VS_BOUNDARY_LOOP_s::resolve(const VS_GAP_END_s& end, VK_VEC2_s* uv) const {
  const VK_CST_c* cst = vs_find_cst(*owner, end.cst_id);
  if (const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst)) {
    if (!curve->uv_curve) return false;
    double p[2];
    // t0_end picks the parameter end: 1 the start of the interval, 0 its end.
    const double t = end.t0_end != 0 ? curve->interval[0] : curve->interval[1];
    if (curve->uv_curve->evaluate_point(t, p) != VK_STATUS_OK) return false;
    *uv = VK_VEC2_s{p[0], p[1]};
    return true;
  }
  if (const auto* point = dynamic_cast<const VK_PT_CST_PARA_c*>(cst)) {
    *uv = VK_VEC2_s{point->u, point->v};
    return true;
  }
  if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
    const double xyz[3] = {end.xyz.x, end.xyz.y, end.xyz.z};
    return set->find_point_uv(xyz, uv);
  }
  return false;
}

bool VS_BOUNDARY_LOOP_s::segment_start(const VS_BOUNDARY_SEGMENT_s& s, VK_VEC2_s* uv) const {
  if (s.cst_id == 0) return resolve(s.start, uv);
  // The along flag serves as t0_end unchanged, since a curve run along its parameter starts at t0.
  return resolve(VS_GAP_END_s{s.cst_id, s.along, {0.0, 0.0, 0.0}}, uv);
}

// Sums (v2 - v1)(u2 + u1) over the loop, which is twice the signed area. The unit square from (0,
// 0) by (1, 0), (1, 1) and (0, 1) gives 0 + 2 + 0 + 0 = 2, so counter-clockwise. No closing term
// is added: the last segment has to end where the first starts. A sum of 0 counts as clockwise.
int VS_BOUNDARY_LOOP_s::is_counter_clockwise(std::int32_t* ccw) const {
  if (segments.empty()) return VK_STATUS_BOUNDARY_LOOP;
  VK_VEC2_s running;
  if (!segment_start(segments[0], &running)) return VK_STATUS_BOUNDARY_LOOP;
  double sum = 0.0;
  for (const VS_BOUNDARY_SEGMENT_s& s : segments) {
    if (s.cst_id != 0) {
      const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(vs_find_cst(*owner, s.cst_id));
      if (curve == nullptr || curve->add_uv_polygon_area(s.along, &running, &sum) != VK_STATUS_OK)
        return VK_STATUS_BOUNDARY_LOOP;
    } else {
      VK_VEC2_s e;
      if (!resolve(s.end, &e)) return VK_STATUS_BOUNDARY_LOOP;
      sum += (e.v - running.v) * (e.u + running.u);
      // The next segment continues from here; running is also handed to the curves by pointer, so
      // the order of segments matters.
      running = e;
    }
  }
  *ccw = sum > 0.0 ? 1 : 0;
  return VK_STATUS_OK;
}

// The caller gets a pointer into pieces, which holds until the next emit, reset or store_pieces.
// On failure count and out are left untouched.
int VS_BOUNDARY_LOOP_s::emit(std::int32_t asked, int* count, VK_BOUNDARY_PIECE_s** out) {
  if (segments.empty()) return VK_STATUS_BOUNDARY_LOOP;
  try {
    pieces.clear();
    pieces.reserve(segments.size());
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
  std::int32_t own = 0;
  const int status = is_counter_clockwise(&own);
  if (status != VK_STATUS_OK) return status;
  // Compared for equality, so an asked value of neither 0 nor 1 matches no orientation and gives
  // the reverse order.
  const bool forward = asked == own;
  const std::size_t n = segments.size();
  for (std::size_t k = 0; k < n; ++k) {
    const VS_BOUNDARY_SEGMENT_s& s = segments[forward ? k : n - 1 - k];
    VK_BOUNDARY_PIECE_s piece{};
    piece.cst_id = s.cst_id;
    if (s.cst_id != 0) {
      piece.along = forward ? s.along : 1 - s.along;
    } else {
      VK_VEC2_s a;
      VK_VEC2_s b;
      if (!resolve(s.start, &a) || !resolve(s.end, &b)) {
        pieces.clear();
        return VK_STATUS_BOUNDARY_LOOP;
      }
      // Such a gap joins ends that already coincide in uv, so there may be fewer pieces than
      // segments. The test needs both differences small: a gap straight up in v has equal u and
      // stays.
      if (std::fabs(a.u - b.u) <= kSameUv && std::fabs(a.v - b.v) <= kSameUv) continue;
      if (!forward) std::swap(a, b);
      // Swapping the ends has already turned the gap, so its flag stays 1 in both orientations.
      piece.along = 1;
      piece.u_start = a.u;
      piece.v_start = a.v;
      piece.u_end = b.u;
      piece.v_end = b.v;
    }
    pieces.push_back(piece);
  }
  *count = static_cast<int>(pieces.size());
  *out = pieces.empty() ? nullptr : pieces.data();
  return VK_STATUS_OK;
}

int VS_BOUNDARY_LOOP_s::emit_four_sided(std::int32_t asked, int* count,
                                        VK_BOUNDARY_PIECE_s** out) {
  // Only 1 is counter-clockwise; storing anything else as the orientation
  // would hand out the stored order for a later request of 0.
  const std::int32_t wanted = asked == 1 ? 1 : 0;
  if (wanted != orientation) {
    // Order and directions must turn together for the pieces to stay head to tail: a curve along 1
    // followed by a gap from (1, 0) to (1, 2) becomes the gap from (1, 2) to (1, 0) followed by
    // the curve along 0.
    std::reverse(pieces.begin(), pieces.end());
    for (VK_BOUNDARY_PIECE_s& p : pieces) {
      if (p.cst_id != 0) {
        p.along = 1 - p.along;
      } else {
        std::swap(p.u_start, p.u_end);
        std::swap(p.v_start, p.v_end);
        p.along = 1;
      }
    }
    // The pieces are turned in place, so this has to record how they now lie; asking twice for the
    // same orientation then leaves them as they are.
    orientation = wanted;
  }
  *count = static_cast<int>(pieces.size());
  *out = pieces.empty() ? nullptr : pieces.data();
  return VK_STATUS_OK;
}

// array must not point into pieces itself, as vector::assign does not allow that. segments and
// state are left alone: the query reaches these pieces through quad_sided before it looks at the
// state.
int VS_BOUNDARY_LOOP_s::store_pieces(const VK_BOUNDARY_PIECE_s* array, int count) {
  try {
    pieces.assign(array, array + count);
  } catch (const std::bad_alloc&) {
    pieces.clear();
    return VK_STATUS_NO_MEMORY;
  }
  // Taken on trust from the caller: the pieces must run counter-clockwise when stored, or
  // emit_four_sided hands out both orientations the wrong way round.
  orientation = 1;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// The query
// ---------------------------------------------------------------------------

int VS_VSURF_INIT_PARA_c::get_outer_boundary_loop(std::int32_t asked, int* count,
                                                  VK_BOUNDARY_PIECE_s** out) {
  if (state != VK_STATE_SOLVED) return VK_STATUS_NO_SOLUTION;
  if (boundary_loop_option == 0) return VK_STATUS_BOUNDARY_LOOP;
  if (quad_sided != 0) return boundary_loop.emit_four_sided(asked, count, out);
  // An error before decide leaves the state undecided, so the next query starts the work again;
  // once decide has run, its outcome stands.
  if (boundary_loop.state == VS_LOOP_UNDECIDED) {
    // Deciding takes the triangle surface the projection did without.
    VS_CURVE_SAMPLE_TABLE_s table;
    int status = sample_curve_constraints(false, &table);
    if (status != VK_STATUS_OK) return status;
    VS_PLANE_FIT_s fit(this);
    // Comes before the linking because the gap is measured in the spread found here: a spread of
    // 200 gives a gap of 1.9.
    status = fit.fit(table, &spread);
    if (status != VK_STATUS_OK) return status;
    VS_LINK_LIST_s first;
    status = link_chains(VS_DECIDE_LINK_GAP * spread, false, &table, &first);
    if (status != VK_STATUS_OK) return status;
    VK_VEC3_s normal_points[2];
    const VK_VEC3_s centre{fit.centroid[0], fit.centroid[1], fit.centroid[2]};
    // Mesh, table and linking live only for this block. The segments decide leaves behind hold
    // ids, flags and coordinates but no pointers into them.
    VS_MESH_s mesh(this);
    VS_TRIANGLE_SURF_c surface(this);
    if (surface.build(&table, centre, make_normal_points(fit, normal_points), first, &mesh) !=
        VK_STATUS_OK)
      return VK_STATUS_BOUNDARY_LOOP;
    surface.clear_point_links();
    const int loops = count_boundary_loops(first, nullptr);
    if (boundary_loop.decide(loops, first, &mesh) != VK_STATUS_OK)
      return VK_STATUS_BOUNDARY_LOOP;
  }
  // Covers a loop that failed in build as well as one decided earlier. A loop not yet built has no
  // segments and is turned down by emit.
  if (boundary_loop.state == VS_LOOP_FAILED) return VK_STATUS_BOUNDARY_LOOP;
  return boundary_loop.emit(asked, count, out);
}
