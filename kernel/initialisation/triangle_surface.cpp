// The triangle surface's point cloud: the constraints sampled into distinct
// points (near duplicates merged through a key set ordered along the
// plane-normal axis), the extra points, and the clearing operations the
// extraction relies on.
#include "initialisation/triangle_surface.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/scratch_registry.h"
#include "constraints/point_set.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"

namespace {

// Duplicate tolerance and chain spacing, in spreads.  Interior material
// asks for a finer cloud.
constexpr double kDuplicateInterior = 0.015;
constexpr double kSpacingInterior = 0.08;
constexpr double kDuplicate = 0.02;
constexpr double kSpacing = 0.09;

// Slots kept free for the extra points of both passes.
constexpr std::int64_t kSpareSlots = 6;

// Pass 1 takes material whose interior word is exactly 1 and pass 0 takes the rest, so an item is
// sampled in exactly one of the two passes.
bool vs_pass_matches(std::int32_t interior, int pass) { return (interior == 1) == (pass == 1); }

void vs_release_point_keys() { VS_POINT_KEY_POOL_s::pool.release(); }
const VK_SCRATCH_RELEASE_REGISTRAR vs_point_keys_registrar(VK_SCRATCH_INITIALISATION,
                                                           vs_release_point_keys);

}  // namespace

VK_NODE_POOL_s VS_POINT_KEY_POOL_s::pool;

VS_TRIANGLE_SURF_c::VS_TRIANGLE_SURF_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

// The constraints outlive the cloud: links into it must not.
VS_TRIANGLE_SURF_c::~VS_TRIANGLE_SURF_c() { release_links(); }

// Nulls the constraints' pointers that fall inside this surface's own record block and leaves
// pointers to other records alone. It must run while the block is still allocated, since the
// block's address range is what identifies the links.
void VS_TRIANGLE_SURF_c::release_links() {
  if (!links_out_) return;
  links_out_ = false;
  if (points == nullptr || owner == nullptr) return;
  const VS_SURF_POINT_s* begin = points.get();
  // The range covers the whole allocated block, not just point_count records: reserve_points has
  // already set the count to 0 when it calls here.
  const VS_SURF_POINT_s* end = begin + point_room;
  const auto ours = [begin, end](const VS_SURF_POINT_s* p) {
    // The pointers tested may belong to unrelated blocks; std::less orders those consistently,
    // which the built-in comparison does not promise.
    const std::less<const VS_SURF_POINT_s*> less;
    return p != nullptr && !less(p, begin) && less(p, end);
  };
  for (VK_CST_c* cst : owner->csts) {
    if (auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(cst)) {
      if (ours(point->init_result)) point->init_result = nullptr;
    } else if (auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(cst)) {
      for (std::int32_t i = 0; set->links != nullptr && i < set->link_capacity; ++i)
        if (ours(set->links[i])) set->links[i] = nullptr;
    }
  }
}

// Setting point_capacity to 0 while point_room keeps the block's real size makes the next
// reserve_points reuse the memory but zero the records it is about to lend.
void VS_TRIANGLE_SURF_c::rewind() {
  release_links();
  extra_count = 0;
  triangles.rewind(6);
  edges.clear();
  point_count = 0;
  point_capacity = 0;
  keys_.clear();
  mean_edge_length = 1.0;
  mean_circumradius = 1.0;
  mean_area = 1.0;
  flags = 0;
  duplicate_tolerance = 0.0;
  spacing = 0.0;
  loops_.count = 0;
}

void VS_TRIANGLE_SURF_c::clear_point_links() {
  // Only the first component of normal_sum serves as the link word; the other two keep their
  // values.
  for (std::int64_t i = 0; i < point_count; ++i) points[i].normal_sum[0] = 0.0;
}

// An argument other than 1 selects the edges off the boundary, free and lone ones alike.
void VS_TRIANGLE_SURF_c::clear_region_slots(int boundary) {
  for (auto& edge : edges) {
    if ((edge.second.state == VS_EDGE_BOUNDARY) != (boundary == 1)) continue;
    for (VS_SURF_TRI_s*& slot : edge.second.region) slot = nullptr;
  }
}

// Once a list is written into a mesh, selected and state hold 1-based mesh indices, so this call
// drops the links from surface to mesh as well.
void VS_TRIANGLE_SURF_c::clear_marks() {
  for (auto& edge : edges) edge.second.selected = 0;
  for (std::int64_t i = 0; i < point_count; ++i) points[i].state = 0;
  for (VS_TRI_s& t : triangles) t.in_list = 0;
}

// Rebuilds the flag word from scratch; sample_points reads the interior bit to choose its
// tolerances, so this has to run first. A normal on an interior curve does not raise the
// normal-boundary bit.
void VS_TRIANGLE_SURF_c::classify_constraints() {
  flags = 0;
  for (const VK_CST_c* cst : owner->csts) {
    if (const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst)) {
      if (curve->interior == 1)
        flags |= VS_TSURF_INTERIOR;
      else if ((curve->flags & VK_CST_NORMAL) != 0)
        flags |= VS_TSURF_NORMAL_BOUNDARY;
    } else if (const auto* point = dynamic_cast<const VK_PT_CST_PARA_c*>(cst)) {
      if ((point->flags & VK_CST_POSITION) != 0 && point->interior != 0) flags |= VS_TSURF_INTERIOR;
    } else if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
      if (set->has_interior_points()) flags |= VS_TSURF_INTERIOR;
    }
  }
}

// Memory and permission to use it are tracked apart. With a block of 100 records after a rewind
// and d = 60, nothing is allocated, the first 60 records are zeroed and point_capacity becomes 60.
int VS_TRIANGLE_SURF_c::reserve_points(std::int64_t d) {
  keys_.clear();
  point_count = 0;
  extra_count = 0;
  if (point_room < d) {
    // Links into the old block go with it.
    release_links();
    points.reset();
    coordinates.reset();
    attributes.reset();
    point_capacity = 0;
    point_room = 0;
    points = vk_aligned_array<VS_SURF_POINT_s>(d);
    coordinates = vk_aligned_array<double>(3 * d);
    attributes = vk_aligned_array<double>(d);
    // The three blocks stand or fall together: after a failure none is left and point_room is 0,
    // so the next call starts by allocating again.
    if (points == nullptr || coordinates == nullptr || attributes == nullptr) {
      points.reset();
      coordinates.reset();
      attributes.reset();
      return VK_STATUS_NO_MEMORY;
    }
    point_room = d;
  }
  if (point_capacity < d) {
    std::memset(static_cast<void*>(points.get()), 0,
                static_cast<std::size_t>(d) * sizeof(VS_SURF_POINT_s));
    point_capacity = d;
  }
  // From here the sampling hands the records out.
  links_out_ = true;
  return VK_STATUS_OK;
}

int VS_TRIANGLE_SURF_c::sample_points(const VS_CURVE_SAMPLE_TABLE_s& samples,
                                      const VS_LINK_LIST_s& chains) {
  // An upper bound, counting samples and positions that may later be skipped or merged. Two curves
  // of 50 samples and one point constraint give 6 + 100 + 1 = 107 records.
  std::int64_t d = kSpareSlots;
  for (std::uint64_t i = 0; i < samples.count; ++i) d += samples.entries[i].count;
  for (const VK_CST_c* cst : owner->csts) {
    if (dynamic_cast<const VK_PT_CST_PARA_c*>(cst) != nullptr) {
      d += 1;
    } else if (const auto* set = dynamic_cast<const VK_PT_MULTI_CST_PARA_c*>(cst)) {
      d += set->position_count() + set->position_normal_count();
    }
  }
  int status = reserve_points(d);
  if (status != VK_STATUS_OK) return status;

  const bool interior = (flags & VS_TSURF_INTERIOR) != 0;
  // For a spread of 10, a cloud with interior material merges within 0.15 and spaces chain samples
  // by 0.8; without it the values are 0.2 and 0.9.
  duplicate_tolerance = (interior ? kDuplicateInterior : kDuplicate) * owner->spread;
  spacing = (interior ? kSpacingInterior : kSpacing) * owner->spread;

  // Boundary material first, so that boundary samples own the points that
  // interior material lands on.
  for (int pass = 0; pass < 2; ++pass) {
    for (const VS_LINK_NODE_s* node = chains.first; node != nullptr; node = node->next) {
      const VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(*node->link.chain);
      if (cst != nullptr && vs_pass_matches(cst->interior, pass) && !sample_chain(node->link))
        return VK_STATUS_NO_MEMORY;
    }
    for (VK_CST_c* cst : owner->csts) {
      auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(cst);
      if (point == nullptr || (point->flags & VK_CST_POSITION) == 0 ||
          !vs_pass_matches(point->interior, pass))
        continue;
      point->init_result = add_point(*point->position_target());
      if (point->init_result == nullptr) return VK_STATUS_NO_MEMORY;
      // add_point hands out new records as inner, so the boundary pass sets the type here, even on
      // a record shared with a curve sample. The interior pass leaves the type alone, so an
      // interior point landing on a boundary record does not demote it.
      if (pass == 0) point->init_result->type = VS_POINT_LONE_BOUNDARY;
    }
    for (VK_CST_c* cst : owner->csts) {
      auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(cst);
      if (set == nullptr) continue;
      std::int32_t count = 0;
      VK_PT_POSITION_s* positions = nullptr;
      VS_SURF_POINT_s** links = nullptr;
      status = set->get_position_links(&count, &positions, &links);
      if (status != VK_STATUS_OK) return status;
      for (std::int32_t i = 0; i < count; ++i) {
        const VK_PT_POSITION_s& p = positions[i];
        if (!vs_pass_matches(p.interior, pass)) continue;
        links[i] = add_point(VK_VEC3_s{p.x, p.y, p.z});
        if (links[i] == nullptr) return VK_STATUS_NO_MEMORY;
        if (pass == 0) links[i]->type = VS_POINT_LONE_BOUNDARY;
      }
      VK_PT_POSITION_NORMAL_s* normals = nullptr;
      // count and links are overwritten here, so the plain positions must be finished before this
      // call.
      status = set->get_position_normal_links(&count, &normals, &links);
      if (status != VK_STATUS_OK) return status;
      for (std::int32_t i = 0; i < count; ++i) {
        const VK_PT_POSITION_s& p = normals[i].data.position;
        if (!vs_pass_matches(p.interior, pass)) continue;
        links[i] = add_point(VK_VEC3_s{p.x, p.y, p.z});
        if (links[i] == nullptr) return VK_STATUS_NO_MEMORY;
        if (pass == 0) links[i]->type = VS_POINT_LONE_BOUNDARY;
      }
    }
  }
  return VK_STATUS_OK;
}

// Walks the chain in loop direction and keeps a sample once more than the
// spacing lies behind it since the last kept one and ahead of it to the
// end; both ends are always kept.
bool VS_TRIANGLE_SURF_c::sample_chain(const VS_CHAIN_LINK_s& link) {
  const VS_CURVE_SAMPLE_LIST_s& chain = *link.chain;
  // The full polyline length comes first, because the walk needs to know how much of the chain
  // still lies ahead; the sum is the same in either direction.
  double remaining = 0.0;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr && s->next != nullptr; s = s->next)
    remaining += vk_distance3(s->point, s->next->point);
  const bool along = link.along == 1;
  VK_CURVE_SAMPLE_s* s = along ? chain.first : chain.last;
  if (s == nullptr) return true;
  s->link = add_point(s->point);
  bool room = s->link != nullptr;
  double accumulated = 0.0;
  for (VK_CURVE_SAMPLE_s* prev = s; (s = along ? prev->next : prev->prev) != nullptr; prev = s) {
    const double step = vk_distance3(prev->point, s->point);
    accumulated += step;
    remaining -= step;
    const bool end = (along ? s->next : s->prev) == nullptr;
    // With spacing 1 and six samples 0.6 apart, the sample at 1.2 is kept (1.2 behind, 1.8 ahead),
    // the one at 2.4 is not (only 0.6 ahead), and the end at 3.0 is. No kept sample thus crowds
    // the end.
    if (end || (accumulated > spacing && remaining > spacing)) {
      s->link = add_point(s->point);
      // A failed add does not stop the walk: the remaining samples still get their links written,
      // and the failure is reported at the end.
      room = room && s->link != nullptr;
      accumulated = 0.0;
    } else {
      // Cleared explicitly, so that a dropped sample does not keep a link from an earlier
      // sampling.
      s->link = nullptr;
    }
  }
  return room;
}

// Finds or makes the record by inserting the key first and then searching outwards from its place
// in the order. When a neighbour matches, the new key is removed again and the earlier point keeps
// its coordinates; nothing is averaged.
VS_SURF_POINT_s* VS_TRIANGLE_SURF_c::add_point(const VK_VEC3_s& xyz) {
  // The index is the slot append_point would fill next, so the key may stay in the set only if
  // that append follows; the other exits erase it or never inserted it.
  POINT_KEY_s key{{xyz.x, xyz.y, xyz.z}, point_count};
  // The normal axis is swapped into first place: for axis 2 the point (1, 2, 3) gets the key (3,
  // 2, 1). Tolerances apply per coordinate, so the swap affects only the search order.
  if (owner->normal_axis == 1) {
    key.k[0] = xyz.y;
    key.k[1] = xyz.x;
  } else if (owner->normal_axis == 2) {
    key.k[0] = xyz.z;
    key.k[2] = xyz.x;
  }
  const auto inserted = keys_.insert(key);
  // Exactly equal coordinates were already in the set, and the stored index leads straight to
  // their record.
  if (!inserted.second) return &points[inserted.first->index];
  const double tol = duplicate_tolerance;
  const auto near = [&](const POINT_KEY_s& other) {
    return std::fabs(other.k[1] - key.k[1]) < tol && std::fabs(other.k[2] - key.k[2]) < tol;
  };
  // The nearest neighbours along the first key component come first, the
  // lower side before the upper.
  const auto self = inserted.first;
  for (auto it = self; it != keys_.begin();) {
    --it;
    // Keys are sorted by this component, so everything further down is at least as far away and
    // the search can stop.
    if (key.k[0] - it->k[0] > tol) break;
    if (near(*it)) {
      const std::int64_t found = it->index;
      keys_.erase(self);
      return &points[found];
    }
  }
  for (auto it = std::next(self); it != keys_.end() && it->k[0] - key.k[0] <= tol; ++it) {
    if (near(*it)) {
      const std::int64_t found = it->index;
      keys_.erase(self);
      return &points[found];
    }
  }
  if (point_count >= point_capacity) {
    keys_.erase(self);
    return nullptr;
  }
  return append_point(xyz, VS_POINT_INNER);
}

// Compares against all records directly and enters no key, so add_point would not find an extra
// point later. False means either a full cloud or a near duplicate.
bool VS_TRIANGLE_SURF_c::add_extra_point(const VK_VEC3_s& xyz) {
  if (point_count >= point_capacity) return false;
  const double tol = duplicate_tolerance;
  for (std::int64_t i = 0; i < point_count; ++i) {
    const double* c = points[i].coordinates;
    if (std::fabs(c[0] - xyz.x) < tol && std::fabs(c[1] - xyz.y) < tol &&
        std::fabs(c[2] - xyz.z) < tol)
      return false;
  }
  append_point(xyz, VS_POINT_EXTRA);
  ++extra_count;
  return true;
}

// Does not check for room: both callers compare point_count with point_capacity beforehand.
VS_SURF_POINT_s* VS_TRIANGLE_SURF_c::append_point(const VK_VEC3_s& xyz, std::int32_t type) {
  const std::int64_t i = point_count++;
  double* c = &coordinates[3 * i];
  c[0] = xyz.x;
  c[1] = xyz.y;
  c[2] = xyz.z;
  attributes[i] = static_cast<double>(i + 1);
  VS_SURF_POINT_s& p = points[i];
  // The slot may hold data from an earlier fill, so it is reset before the coordinates and type
  // are set.
  p = VS_SURF_POINT_s{};
  p.coordinates = c;
  p.type = type;
  return &p;
}

void VS_TRIANGLE_SURF_c::count_points(std::uint32_t* inner, std::uint32_t* boundary) const {
  *inner = 0;
  *boundary = 0;
  // A type other than the two inner ones counts as boundary, and extra points count as inner.
  for (std::int64_t i = 0; i < point_count; ++i)
    ++*(vs_is_inner_type(points[i].type) ? inner : boundary);
}
