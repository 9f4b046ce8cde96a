// Boundary loops of the triangle surface, rebuilt from the linked chains on
// the candidate edges: which points lie on a loop, which loop edges exist
// among the candidates, and the normals the curves prescribe there.  Also
// the extra points a second pass places inside the loops.
#include <cmath>
#include <functional>

#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/triangle_surface.h"

namespace {

// A lone boundary point this close to a loop edge (in edge lengths, or in
// spreads) sits on it: the edge gives way so the point joins the boundary.
constexpr double kOnEdgeHeight = 0.2;
constexpr double kOnEdgeHeightSpread = 0.05;

// Offset points: the distance in spreads and in mean loop-edge lengths,
// how many points the flagged loops may give, and where the point lands
// on its way to the centre.
constexpr double kOffsetSpread = 0.05;
constexpr double kOffsetEdges = 0.8;
constexpr std::uint32_t kOffsetPointsMax = 5;
constexpr double kOffsetFar = 1.2;
constexpr double kOffsetStep = 0.6;
// The point between the offset points and the centre.
constexpr double kCentreShare = 0.75;

// Lengths at or below this count as zero.
constexpr double kZeroLength = 1e-12;

// An empty loop that keeps its entries' storage.
void vs_clear_loop(VS_BDR_LOOP_s* loop) {
  loop->closed = 0;
  loop->normal = 0;
  loop->entries.clear();
}

// The candidate edge between two points, either way round.
VS_EDGE_TABLE_s::iterator vs_find_edge(VS_EDGE_TABLE_s& edges, VS_SURF_POINT_s* p,
                                       VS_SURF_POINT_s* q) {
  if (std::less<const VS_SURF_POINT_s*>()(q, p)) std::swap(p, q);
  return edges.find(VS_EDGE_KEY_s{p, q});
}

// Looks up the loop edge from the entry's point to next: a found edge
// becomes a boundary edge and the entry's.
void vs_link_entry(VS_EDGE_TABLE_s& edges, VS_BDR_LOOP_ENTRY_s* entry, VS_SURF_POINT_s* next) {
  entry->edge_key = nullptr;
  entry->edge = nullptr;
  const auto found = vs_find_edge(edges, entry->point, next);
  if (found == edges.end()) return;
  found->second.state = VS_EDGE_BOUNDARY;
  entry->edge_key = &found->first;
  entry->edge = &found->second;
}

// Walks one chain into the current loop and leaves its last point pending.
struct VS_LOOP_BUILDER_s {
  explicit VS_LOOP_BUILDER_s(VS_EDGE_TABLE_s& map) : edges(map) {}

  VS_EDGE_TABLE_s& edges;
  VS_BDR_LOOP_s* loop = nullptr;
  bool has_pending = false;
  VS_BDR_LOOP_ENTRY_s pending;

  // The entry gets type 201 (a junction) or 203 and its loop edge to next;
  // a junction without a normal takes the one from the other side.
  void append(VS_BDR_LOOP_ENTRY_s entry, bool join, VS_SURF_POINT_s* next,
              const VS_BDR_LOOP_ENTRY_s* other) {
    if (join) {
      entry.point->type = VS_POINT_CHAIN_JOIN;
      if (entry.has_normal == 0 && other != nullptr && other->has_normal != 0) {
        entry.has_normal = 1;
        entry.normal = other->normal;
      }
    } else {
      entry.point->type = VS_POINT_CHAIN;
    }
    vs_link_entry(edges, &entry, next);
    loop->entries.push_back(entry);
  }
};

}  // namespace

int VS_TRIANGLE_SURF_c::build_boundary_loops(const VS_LINK_LIST_s& chains, VS_BDR_LOOPS_s* loops) {
  loops->count = 0;
  std::int64_t ends = 0;
  for (const VS_LINK_NODE_s* node = chains.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (node->link.kind == VS_LINK_OPEN_END || node->link.kind == VS_LINK_CLOSED_END) ++ends;
  }
  if (ends == 0) return VK_STATUS_OK;
  if (loops->loops.size() < static_cast<std::size_t>(ends))
    loops->loops.resize(static_cast<std::size_t>(ends));
  for (std::int64_t i = 0; i < ends; ++i) vs_clear_loop(&loops->loops[static_cast<std::size_t>(i)]);

  VS_LOOP_BUILDER_s builder(edges);
  builder.loop = &loops->loops[0];
  for (const VS_LINK_NODE_s* node = chains.first; node != nullptr; node = node->next) {
    const VS_CHAIN_LINK_s& link = node->link;
    VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(*link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    VS_BDR_LOOP_s* loop = builder.loop;
    const bool normal = (cst->flags & VK_CST_NORMAL) != 0;
    if (normal) loop->normal = 1;

    // The chain's emitted samples in loop direction; the last distinct one
    // stays pending for the junction with the next chain.
    const bool along = link.along == 1;
    bool first_of_chain = true;
    bool has_candidate = false;
    VS_BDR_LOOP_ENTRY_s candidate;
    for (VK_CURVE_SAMPLE_s* s = along ? link.chain->first : link.chain->last; s != nullptr;
         s = along ? s->next : s->prev) {
      if (s->link == nullptr || (has_candidate && s->link == candidate.point)) continue;
      VS_BDR_LOOP_ENTRY_s entry;
      entry.point = s->link;
      if (normal) {
        double value[3];
        const int status = cst->evaluate_target(s->t, VK_CST_NORMAL, value);
        if (status != VK_STATUS_OK) return status;
        entry.has_normal = 1;
        entry.normal = along ? VK_VEC3_s{value[0], value[1], value[2]}
                             : VK_VEC3_s{-value[0], -value[1], -value[2]};
      }
      if (!has_candidate) {
        // The junction with the previous chain: its end point joins this
        // chain's start, unless they are one point.
        if (builder.has_pending && builder.pending.point != entry.point)
          builder.append(builder.pending, true, entry.point, &entry);
        if (builder.has_pending && entry.has_normal == 0 && builder.pending.has_normal != 0) {
          entry.has_normal = 1;
          entry.normal = builder.pending.normal;
        }
        builder.has_pending = false;
      } else {
        builder.append(candidate, first_of_chain, entry.point, nullptr);
        first_of_chain = false;
      }
      candidate = entry;
      has_candidate = true;
    }
    if (has_candidate) {
      builder.pending = candidate;
      builder.has_pending = true;
    }

    if (link.kind != VS_LINK_OPEN_END && link.kind != VS_LINK_CLOSED_END) continue;
    if (loop->entries.empty()) {
      // Nothing but one point: it stays on the boundary without a loop.
      VS_SURF_POINT_s* p = link.chain->first != nullptr ? link.chain->first->link : nullptr;
      if (p != nullptr && p->type == VS_POINT_INNER) p->type = VS_POINT_LONE_BOUNDARY;
      vs_clear_loop(loop);
      builder.has_pending = false;
      continue;
    }
    VS_BDR_LOOP_ENTRY_s& head = loop->entries.front();
    if (link.kind == VS_LINK_OPEN_END) {
      head.point->type = VS_POINT_CHAIN_END;
      if (builder.has_pending) {
        builder.pending.point->type = VS_POINT_CHAIN_END;
        builder.pending.edge_key = nullptr;
        builder.pending.edge = nullptr;
        loop->entries.push_back(builder.pending);
      }
    } else {
      if (builder.has_pending) {
        const VS_BDR_LOOP_ENTRY_s pending = builder.pending;
        if (pending.point != head.point) {
          const VS_BDR_LOOP_ENTRY_s first = head;
          builder.append(pending, true, first.point, &first);
        }
        VS_BDR_LOOP_ENTRY_s& front = loop->entries.front();
        if (front.has_normal == 0 && pending.has_normal != 0) {
          front.has_normal = 1;
          front.normal = pending.normal;
        }
      }
      loop->closed = 1;
    }
    builder.has_pending = false;
    if (++loops->count == ends) break;
    builder.loop = &loops->loops[static_cast<std::size_t>(loops->count)];
  }
  if (loops->count == 0) return VK_STATUS_BAD_SETTINGS;
  classify_loop_points(loops);
  return VK_STATUS_OK;
}

void VS_TRIANGLE_SURF_c::classify_loop_points(VS_BDR_LOOPS_s* loops) {
  const double floor = kOnEdgeHeightSpread * owner->spread;
  for (VS_BDR_LOOP_s& loop : *loops) {
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      VS_EDGE_Data_s* edge = entry.edge;
      if (edge == nullptr) continue;
      const VK_VEC3_s p = vs_point_xyz(*entry.edge_key->a);
      const VK_VEC3_s r = vs_point_xyz(*entry.edge_key->b);
      for (const std::int32_t index : *edge) {
        const VS_TRI_s& t = triangles[index];
        const VS_SURF_POINT_s* v = t.opposite_vertex(t.slot_of(edge));
        if (v->type != VS_POINT_LONE_BOUNDARY) continue;
        const double height = 2.0 * t.area / edge->length;
        if (!(height < kOnEdgeHeight * edge->length || height < floor)) continue;
        const double along = vk_projection_param(p, vs_point_xyz(*v), r);
        if (!(along >= 0.0 && along <= 1.0)) continue;
        edge->state = VS_EDGE_FREE;
        entry.edge = nullptr;
        entry.edge_key = nullptr;
        break;
      }
    }
  }
  for (VS_BDR_LOOP_s& loop : *loops) {
    const VS_EDGE_Data_s* previous =
        loop.closed != 0 && !loop.entries.empty() ? loop.entries.back().edge : nullptr;
    for (VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      std::int32_t& type = entry.point->type;
      if (previous == nullptr)
        type = entry.edge != nullptr ? VS_POINT_CHAIN_END : VS_POINT_LONE_BOUNDARY;
      else if (entry.edge == nullptr)
        type = VS_POINT_CHAIN_END;
      else if (type != VS_POINT_CHAIN_JOIN)
        type = VS_POINT_CHAIN;
      previous = entry.edge;
    }
  }
}

void VS_TRIANGLE_SURF_c::relink_boundary_loops(VS_BDR_LOOPS_s* loops) {
  for (VS_BDR_LOOP_s& loop : *loops) {
    const std::size_t count = loop.entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      VS_BDR_LOOP_ENTRY_s& entry = loop.entries[i];
      if (i + 1 < count) {
        vs_link_entry(edges, &entry, loop.entries[i + 1].point);
      } else if (loop.closed != 0) {
        vs_link_entry(edges, &entry, loop.entries[0].point);
      } else {
        entry.edge_key = nullptr;
        entry.edge = nullptr;
      }
    }
  }
  classify_loop_points(loops);
}

void VS_TRIANGLE_SURF_c::add_offset_points(const VS_BDR_LOOPS_s& loops, const VK_VEC3_s& centre) {
  double sum = 0.0;
  std::int64_t count = 0;
  for (const VS_BDR_LOOP_s& loop : loops) {
    for (const VS_BDR_LOOP_ENTRY_s& entry : loop.entries) {
      if (entry.edge == nullptr) continue;
      sum += entry.edge->length;
      ++count;
    }
  }
  if (count == 0) return;
  const double h = std::max(kOffsetSpread * owner->spread, kOffsetEdges * sum / count);

  for (const VS_BDR_LOOP_s& loop : loops) {
    if (loop.normal == 0) {
      if (extra_count > 0) break;
      continue;
    }
    const std::size_t n = loop.entries.size();
    for (std::size_t i = 0; i < n && extra_count < kOffsetPointsMax; ++i) {
      const VS_BDR_LOOP_ENTRY_s& entry = loop.entries[i];
      if (entry.has_normal == 0 || entry.edge == nullptr) continue;
      const VK_VEC3_s q = vs_point_xyz(*entry.point);
      const VS_SURF_POINT_s* other =
          entry.edge_key->a == entry.point ? entry.edge_key->b : entry.edge_key->a;
      const VS_BDR_LOOP_ENTRY_s* before = i > 0              ? &loop.entries[i - 1]
                                          : loop.closed != 0 ? &loop.entries[n - 1]
                                                             : nullptr;
      VK_VEC3_s p{0.0, 0.0, 0.0};
      if (before != nullptr) p = vs_point_xyz(*before->point);
      VK_VEC3_s o;
      if (vs_offset_point(q, before != nullptr ? &p : nullptr, vs_point_xyz(*other), entry.normal,
                          h, centre, &o))
        add_extra_point(o);
    }
    if (extra_count > kOffsetPointsMax - 1) break;
  }
  if (extra_count == 0 || (flags & VS_TSURF_INTERIOR) != 0) return;
  VK_VEC3_s mean{0.0, 0.0, 0.0};
  for (std::int64_t i = point_count - extra_count; i < point_count; ++i) {
    const VK_VEC3_s e = vs_point_xyz(points[i]);
    mean = VK_VEC3_s{mean.x + e.x, mean.y + e.y, mean.z + e.z};
  }
  const double w = (1.0 - kCentreShare) / extra_count;
  add_extra_point(VK_VEC3_s{w * mean.x + kCentreShare * centre.x,
                            w * mean.y + kCentreShare * centre.y,
                            w * mean.z + kCentreShare * centre.z});
}

bool vs_offset_point(const VK_VEC3_s& q, const VK_VEC3_s* p, const VK_VEC3_s& r, const VK_VEC3_s& n,
                     double h, const VK_VEC3_s& c, VK_VEC3_s* out) {
  VK_VEC3_s t;
  vk_sub3(r, q, &t);
  if (p != nullptr) {
    VK_VEC3_s back;
    vk_sub3(q, *p, &back);
    const double lt = vk_length3(t);
    const double lb = vk_length3(back);
    if (!(lt > kZeroLength && lb > kZeroLength)) return false;
    t = VK_VEC3_s{t.x / lt + back.x / lb, t.y / lt + back.y / lb, t.z / lt + back.z / lb};
  } else if (!(vk_length3(t) > kZeroLength)) {
    return false;
  }
  VK_VEC3_s side;
  vk_cross3(n, t, &side);
  const double ls = vk_length3(side);
  if (!(ls > kZeroLength)) return false;
  const VK_VEC3_s o{q.x + h * side.x / ls, q.y + h * side.y / ls, q.z + h * side.z / ls};
  VK_VEC3_s d;
  vk_sub3(c, o, &d);
  const double ld = vk_length3(d);
  if (!(ld > kZeroLength)) return false;
  if (ld > kOffsetFar * h) {
    const double s = kOffsetStep * h / ld;
    *out = VK_VEC3_s{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
  } else {
    *out = VK_VEC3_s{0.5 * (o.x + c.x), 0.5 * (o.y + c.y), 0.5 * (o.z + c.z)};
  }
  return true;
}
