// Candidate triangles of the triangle surface: every face of the
// tetrahedralisation once, kept when it is neither tiny nor a needle, with
// its edges in one table ordered by point; then the lengths, circumradii
// and means the extraction scores with.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "initialisation/init_para_surface.h"
#include "initialisation/tetrahedralisation.h"
#include "initialisation/triangle_surface.h"
#include "surfaces/solution_statistics.h"

namespace {

// Faces whose doubled area lies below the square of this many spreads are
// too small to carry the sheet.
constexpr double kFaceTolerance = 0.0025;
// Circumradii above this many spreads belong to slivers; they stay out of
// the mean.
constexpr double kRadiusCap = 2.5;
// Every output point must carry an attribute of at least this: TetGen
// gives 0 to points it added.
constexpr double kLowestAttribute = 0.9;
// Bounds of the triangle array's first capacity.
constexpr std::int64_t kFirstTrianglesSmall = 6;
constexpr std::int64_t kFirstTrianglesMax = 1024;

}  // namespace

int VS_TRIANGLE_SURF_c::tetrahedralize(bool first_pass) {
  if (point_count <= 3) return VK_STATUS_GEOMETRY_FAILED;
  int status = VK_STATUS_OK;
  {
    VK_SCOPED_TIMER_c timer(&owner->statistics.init_tetrahedralisation_seconds);
    status = tets_.run(point_count, coordinates.get(), attributes.get(), !first_pass);
  }
  if (status != VK_STATUS_OK) return status;
  status = collect_candidate_faces(tets_.output());
  // TetGen allocates its output anew on every run: nothing of it is worth
  // holding until the next fill.
  tets_.clear();
  return status;
}

int VS_TRIANGLE_SURF_c::collect_candidate_faces(const VS_TET_OUTPUT_s& tets) {
  edges.clear();
  std::int64_t first = std::min(4 * tets.tetrahedron_count, kFirstTrianglesMax);
  if (first < 5) first = kFirstTrianglesSmall;
  triangles.rewind(first);

  for (std::int64_t i = 0; i < tets.point_count; ++i) {
    const double attribute = tets.attributes[i];
    if (!(attribute >= kLowestAttribute)) return VK_STATUS_NO_MEMORY;
    // An attribute past the points would read past the records.
    if (!(attribute - 0.5 < static_cast<double>(point_count))) return VK_STATUS_GEOMETRY_FAILED;
  }
  const double tol = kFaceTolerance * owner->spread;
  // The vertices of every candidate, by record index, lowest first.
  std::vector<std::array<std::int32_t, 3>>& vertices = candidate_vertices_;
  vertices.clear();
  vertices.reserve(static_cast<std::size_t>(2 * tets.tetrahedron_count + 4));
  for (std::int64_t i = 0; i < tets.tetrahedron_count; ++i) {
    const int* corner = tets.corners + 4 * i;
    const int* neighbour = tets.neighbours + 4 * i;
    for (int j = 0; j < 4; ++j) {
      // Each shared face once: from the tetrahedron of the lower index.
      if (neighbour[j] != -1 && neighbour[j] <= i) continue;
      std::array<std::int32_t, 3> v;
      int k = 0;
      for (int m = 0; m < 4; ++m) {
        if (m == j) continue;
        const int index = corner[m];
        if (index < 0 || index >= tets.point_count) return VK_STATUS_GEOMETRY_FAILED;
        v[k++] = static_cast<std::int32_t>(tets.attributes[index] - 0.5);
      }
      std::sort(v.begin(), v.end());
      const VK_VEC3_s a = vs_point_xyz(points[v[0]]);
      const VK_VEC3_s b = vs_point_xyz(points[v[1]]);
      const VK_VEC3_s c = vs_point_xyz(points[v[2]]);
      VS_TRI_s t;
      if (!vk_triangle_unit_normal(a, b, c, tol, &t.area, &t.normal) ||
          !vk_triangle_smallest_angle_cos(a, b, c, &t.smallest_cos))
        continue;
      if (triangles.append(t) < 0) return VK_STATUS_NO_MEMORY;
      vertices.push_back(v);
    }
  }
  if (triangles.count == 0) return VK_STATUS_GEOMETRY_FAILED;
  edges.build(points.get(), point_count, vertices);
  return VK_STATUS_OK;
}

int VS_TRIANGLE_SURF_c::set_candidates(const std::vector<std::array<std::int32_t, 3>>& vertices) {
  edges.clear();
  triangles.rewind(std::max<std::int64_t>(static_cast<std::int64_t>(vertices.size()), 1));
  for (const auto& v : vertices) {
    const VK_VEC3_s a = vs_point_xyz(points[v[0]]);
    const VK_VEC3_s b = vs_point_xyz(points[v[1]]);
    const VK_VEC3_s c = vs_point_xyz(points[v[2]]);
    VS_TRI_s t;
    vk_triangle_unit_normal(a, b, c, 0.0, &t.area, &t.normal);
    vk_triangle_smallest_angle_cos(a, b, c, &t.smallest_cos);
    if (triangles.append(t) < 0) return VK_STATUS_NO_MEMORY;
  }
  edges.build(points.get(), point_count, vertices);
  return VK_STATUS_OK;
}

VS_EDGE_TABLE_s::iterator VS_EDGE_TABLE_s::find(const VS_EDGE_KEY_s& key) {
  const VS_EDGE_KEY_LESS_s less;
  const iterator found = std::lower_bound(
      begin(), end(), key, [&less](const VS_EDGE_ENTRY_s& entry, const VS_EDGE_KEY_s& k) {
        return less(entry.first, k);
      });
  return found != end() && !less(key, found->first) ? found : end();
}

// A counting sort on the lower point, then a stable insertion sort on the
// upper point within each lower point's few edges: every edge's triangles
// stay in index order, and the sorted references are the face array.
void VS_EDGE_TABLE_s::build(VS_SURF_POINT_s* points, std::int64_t point_count,
                            const std::vector<std::array<std::int32_t, 3>>& vertices) {
  constexpr int kSlots[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  start_.assign(static_cast<std::size_t>(point_count) + 1, 0);
  for (const auto& v : vertices)
    for (const auto& slot : kSlots) ++start_[static_cast<std::size_t>(v[slot[0]]) + 1];
  for (std::int64_t p = 0; p < point_count; ++p) start_[p + 1] += start_[p];
  refs_.resize(3 * vertices.size());
  fill_.assign(start_.begin(), start_.end() - 1);
  for (std::size_t t = 0; t < vertices.size(); ++t)
    for (const auto& slot : kSlots)
      refs_[fill_[vertices[t][slot[0]]]++] =
          EDGE_REF_s{vertices[t][slot[1]], static_cast<std::int32_t>(t)};

  std::size_t distinct = 0;
  for (std::int64_t p = 0; p < point_count; ++p) {
    EDGE_REF_s* first = refs_.data() + start_[p];
    EDGE_REF_s* last = refs_.data() + start_[p + 1];
    for (EDGE_REF_s* r = first + 1; r < last; ++r) {
      const EDGE_REF_s moving = *r;
      EDGE_REF_s* hole = r;
      for (; hole != first && hole[-1].upper > moving.upper; --hole) *hole = hole[-1];
      *hole = moving;
    }
    for (EDGE_REF_s* r = first; r != last; ++r) distinct += r == first || r[-1].upper != r->upper;
  }
  faces_.resize(refs_.size());
  for (std::size_t k = 0; k < refs_.size(); ++k) faces_[k] = refs_[k].triangle;
  entries_.reserve(distinct);
  for (std::int64_t p = 0; p < point_count; ++p) {
    const EDGE_REF_s* last = refs_.data() + start_[p + 1];
    for (const EDGE_REF_s* r = refs_.data() + start_[p]; r != last;) {
      const EDGE_REF_s* run = r;
      while (r != last && r->upper == run->upper) ++r;
      VS_EDGE_ENTRY_s entry{VS_EDGE_KEY_s{&points[p], &points[run->upper]}, {}};
      entry.second.faces = faces_.data() + (run - refs_.data());
      entry.second.count = r - run;
      entries_.push_back(entry);
    }
  }
}

// Attaching in key order gives every triangle its slots (a, b), (a, c),
// (b, c): the keys sort that way.
void VS_TRIANGLE_SURF_c::measure_edges() {
  for (VS_TRI_s& t : triangles) t.edge_count = 0;
  double sum = 0.0;
  for (auto& entry : edges) {
    VS_EDGE_Data_s& edge = entry.second;
    edge.length = vk_distance3(vs_point_xyz(*entry.first.a), vs_point_xyz(*entry.first.b));
    sum += edge.length;
    for (const std::int32_t index : edge) {
      VS_TRI_s& t = triangles[index];
      t.keys[t.edge_count] = &entry.first;
      t.edges[t.edge_count] = &edge;
      ++t.edge_count;
    }
  }
  if (!edges.empty()) mean_edge_length = sum / static_cast<double>(edges.size());
}

void VS_TRIANGLE_SURF_c::measure_triangles() {
  const double cap = kRadiusCap * owner->spread;
  double radius_sum = 0.0;
  std::int64_t radius_count = 0;
  double area_sum = 0.0;
  for (VS_TRI_s& t : triangles) {
    const double l0 = t.edges[0]->length;
    const double l1 = t.edges[1]->length;
    const double l2 = t.edges[2]->length;
    t.circumradius = l0 * l1 * l2 /
                     std::sqrt((l0 + l1 + l2) * (-l0 + l1 + l2) * (l0 - l1 + l2) * (l0 + l1 - l2));
    if (t.circumradius < cap) {
      radius_sum += t.circumradius;
      ++radius_count;
    }
    area_sum += t.area;
  }
  mean_circumradius = radius_count > 0 ? radius_sum / static_cast<double>(radius_count) : cap;
  if (triangles.count > 0) mean_area = area_sum / static_cast<double>(triangles.count);
}

void VS_TRIANGLE_SURF_c::mark_lone_edges() {
  for (auto& entry : edges) {
    VS_EDGE_Data_s& edge = entry.second;
    if (edge.state != VS_EDGE_BOUNDARY && vs_is_lone_type(entry.first.a->type) &&
        vs_is_lone_type(entry.first.b->type))
      edge.state = VS_EDGE_LONE;
  }
}
