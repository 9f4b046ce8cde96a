// The triangle surface of a flattening: the constraints of a
// self-parameterising surface sampled into a cloud of distinct points, the
// well-shaped faces of its 3-D Delaunay tetrahedralisation as candidate
// triangles with their edges, and the boundary loops rebuilt on those
// edges.  The extraction picks one oriented sheet of candidates spanning the
// loops, and the build writes it into a mesh.  The flattening keeps one with
// its surface and rewinds it for every fill, so that a re-solve finds its
// storage in place.
//
// Members by file: the point cloud and the clearing operations in
// triangle_surface.cpp; tetrahedralisation, candidates and measures in
// candidate_faces.cpp; boundary loops and extra points in
// boundary_loops.cpp; the build's passes and writing in
// triangle_surface_build.cpp.
#ifndef PELKOR_TRIANGLE_SURFACE_H
#define PELKOR_TRIANGLE_SURFACE_H

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "base/aligned_storage.h"
#include "base/dynamic_array.h"
#include "base/node_pool.h"
#include "bspline/vector_math.h"
#include "initialisation/surface_point.h"
#include "initialisation/tetrahedralisation.h"
#include "initialisation/triangle_list.h"

class VS_VSURF_INIT_PARA_c;
struct VS_CHAIN_LINK_s;
struct VS_CURVE_SAMPLE_TABLE_s;
struct VS_LINK_LIST_s;
struct VS_MESH_s;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Boundary point types (the inner ones, 100 and 101, are with the point).
constexpr std::int32_t VS_POINT_LONE_BOUNDARY = 200;  // on the boundary, no loop edge
constexpr std::int32_t VS_POINT_CHAIN_JOIN = 201;     // first point of a chain in a loop
constexpr std::int32_t VS_POINT_CHAIN = 203;          // loop edges on both sides
constexpr std::int32_t VS_POINT_CHAIN_END = 204;      // a loop edge on one side only

inline bool vs_is_inner_type(std::int32_t type) {
  return type == VS_POINT_INNER || type == VS_POINT_EXTRA;
}
// Points that must stay on the border of any sheet: no loop edge through
// them on at least one side.
inline bool vs_is_lone_type(std::int32_t type) {
  return type == VS_POINT_LONE_BOUNDARY || type == VS_POINT_CHAIN_END;
}

// Edge states.
constexpr std::int32_t VS_EDGE_FREE = 0;
constexpr std::int32_t VS_EDGE_LONE = 1;      // both ends lone boundary points
constexpr std::int32_t VS_EDGE_BOUNDARY = 2;  // an edge of a boundary loop

// Flag word.
constexpr std::int32_t VS_TSURF_INTERIOR = 1;         // interior constraints exist
constexpr std::int32_t VS_TSURF_NORMAL_BOUNDARY = 2;  // a boundary curve has a normal

// An edge by its end points, the lower point record first.
struct VS_EDGE_KEY_s {
  VS_SURF_POINT_s* a = nullptr;
  VS_SURF_POINT_s* b = nullptr;
};
struct VS_EDGE_KEY_LESS_s {
  bool operator()(const VS_EDGE_KEY_s& x, const VS_EDGE_KEY_s& y) const {
    const std::less<const VS_SURF_POINT_s*> less;
    if (x.a != y.a) return less(x.a, y.a);
    return less(x.b, y.b);
  }
};

// An edge of the candidate triangles: the indices of the candidates that
// hold it, in index order (a range of its table's one face array), then
// its data.
struct VS_EDGE_Data_s {
  const std::int32_t* begin() const { return faces; }
  const std::int32_t* end() const { return faces + count; }

  const std::int32_t* faces = nullptr;
  std::int64_t count = 0;
  double length = 0.0;
  std::int32_t state = VS_EDGE_FREE;
  // Triangles of the list being grown on the edge; once a list is written
  // into a mesh, the 1-based index of its mesh edge.
  std::int32_t selected = 0;
  // The list entry of the selected triangle on a boundary edge.
  VS_SURF_TRI_s* boundary_entry = nullptr;
  // One list entry per region of the vague extraction; slot 0 serves every
  // other extractor, and on edges off the boundary slots 0 and 1 are the
  // scratch of the connectivity and orientation walks.
  VS_SURF_TRI_s* region[3] = {nullptr, nullptr, nullptr};
};

struct VS_EDGE_ENTRY_s {
  VS_EDGE_KEY_s first;
  VS_EDGE_Data_s second;
};

// The candidate edges ordered by key, as an ordered map would hold them,
// but built at once from the candidates and then fixed: keys and data keep
// their addresses until the next clear.  Sorting by point index beats a
// tree of single nodes by a wide margin on clouds of thousands of points.
// Every edge's faces lie in one shared array, and clearing keeps all
// storage, so a rebuild of a cloud no larger allocates nothing.
class VS_EDGE_TABLE_s {
 public:
  using iterator = VS_EDGE_ENTRY_s*;
  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  const VS_EDGE_ENTRY_s* begin() const { return entries_.data(); }
  const VS_EDGE_ENTRY_s* end() const { return entries_.data() + entries_.size(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  // The entry of key, or end().
  iterator find(const VS_EDGE_KEY_s& key);
  // The edges of triangles given by their vertex records (lower index
  // first), each edge listing its triangles in index order; the table must
  // be empty.  The vectors may throw std::bad_alloc.
  void build(VS_SURF_POINT_s* points, std::int64_t point_count,
             const std::vector<std::array<std::int32_t, 3>>& vertices);

 private:
  // A triangle on an edge from a lower point, by the edge's upper point.
  struct EDGE_REF_s {
    std::int32_t upper;
    std::int32_t triangle;
  };
  std::vector<VS_EDGE_ENTRY_s> entries_;
  std::vector<std::int32_t> faces_;
  // Scratch of the build: the counting sort's bucket starts and fill
  // positions, and the sorted references.
  std::vector<std::int64_t> start_;
  std::vector<std::int64_t> fill_;
  std::vector<EDGE_REF_s> refs_;
};

// A candidate triangle.  Its vertices are its point records by address,
// a < b < c; its edge slots are (a, b), (a, c), (b, c).
struct VS_TRI_s {
  VS_SURF_POINT_s* a() const { return keys[0]->a; }
  VS_SURF_POINT_s* b() const { return keys[0]->b; }
  VS_SURF_POINT_s* c() const { return keys[1]->b; }
  // The vertex opposite edge slot s: c, b, a.
  VS_SURF_POINT_s* opposite_vertex(int s) const { return s == 0 ? c() : s == 1 ? b() : a(); }
  // The slot of an edge of this triangle, -1 when it is not one.
  int slot_of(const VS_EDGE_Data_s* edge) const {
    for (int s = 0; s < 3; ++s)
      if (edges[s] == edge) return s;
    return -1;
  }

  std::int32_t in_list = 0;  // 1 while in the list being grown or tested
  double circumradius = -1.0;
  const VS_EDGE_KEY_s* keys[3] = {nullptr, nullptr, nullptr};
  VS_EDGE_Data_s* edges[3] = {nullptr, nullptr, nullptr};
  std::int32_t edge_count = 0;
  VK_VEC3_s normal{0.0, 0.0, 0.0};  // (b - a) x (c - b), unit
  double area = 0.0;
  double smallest_cos = 0.0;  // cosine of the smallest angle
};

// One point of a boundary loop and the loop edge to the next one.
struct VS_BDR_LOOP_ENTRY_s {
  VS_SURF_POINT_s* point = nullptr;
  const VS_EDGE_KEY_s* edge_key = nullptr;  // null when no candidate edge joins them
  VS_EDGE_Data_s* edge = nullptr;
  std::int32_t has_normal = 0;
  // The curve's surface normal at the point, turned to the chain direction.
  VK_VEC3_s normal{0.0, 0.0, 0.0};
};

struct VS_BDR_LOOP_s {
  std::int32_t closed = 0;
  std::int32_t normal = 0;  // a curve of the loop prescribes the normal
  std::vector<VS_BDR_LOOP_ENTRY_s> entries;
};

// The loops of one build: loops holds the reserved slots, count of them are
// used.
struct VS_BDR_LOOPS_s {
  std::int64_t count = 0;
  // Slots beyond count keep their entry storage for the next build.
  std::vector<VS_BDR_LOOP_s> loops;
  VS_BDR_LOOP_s* begin() { return loops.data(); }
  VS_BDR_LOOP_s* end() { return loops.data() + count; }
  const VS_BDR_LOOP_s* begin() const { return loops.data(); }
  const VS_BDR_LOOP_s* end() const { return loops.data() + count; }
};

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

class VS_TRIANGLE_SURF_c;

// The two entries through which the build reaches the extraction: the
// first pass's selection of extractors over the n boundary points, and the
// second pass's growth around the k extra points.  Each fills the list and
// returns a status.
struct VS_EXTRACTION_s {
  int (*first_pass)(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                    SurfaceTriangleList* out);
  int (*second_pass)(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n,
                     VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out);
};
// Test seam: the entries the next builds use; null puts the kernel's own
// back.
void vs_test_set_extraction(const VS_EXTRACTION_s* extraction);

// ---------------------------------------------------------------------------
// The triangle surface
// ---------------------------------------------------------------------------

// The nodes of every triangle surface's point keys: each build refills its
// key set, so the nodes of the last build serve the next.  Freed at kernel
// stop.
struct VS_POINT_KEY_POOL_s {
  static VK_NODE_POOL_s pool;
};

class VS_TRIANGLE_SURF_c {
 public:
  explicit VS_TRIANGLE_SURF_c(VS_VSURF_INIT_PARA_c* owner);
  VS_TRIANGLE_SURF_c(const VS_TRIANGLE_SURF_c&) = delete;
  VS_TRIANGLE_SURF_c& operator=(const VS_TRIANGLE_SURF_c&) = delete;
  virtual ~VS_TRIANGLE_SURF_c();

  // Samples the constraints, tetrahedralises, extracts a triangle list
  // spanning the boundary loops and writes it into mesh; a second pass
  // with extra points when the first list is not final.  samples is the
  // sample table, centre the plane fit's centroid, extra null or two
  // candidate extra points, chains the first linking.  Statuses: 0;
  // VK_STATUS_NO_MEMORY; VK_STATUS_BAD_SETTINGS (no loop got a point);
  // VK_STATUS_TOO_FEW_POINTS (two boundary points or fewer);
  // VK_STATUS_GEOMETRY_FAILED (a cloud the tetrahedralisation cannot take,
  // no candidate, no complete list); a normal's evaluation error and the
  // extraction's own statuses unchanged.
  int build(VS_CURVE_SAMPLE_TABLE_s* samples, const VK_VEC3_s& centre, const VK_VEC3_s* extra,
            const VS_LINK_LIST_s& chains, VS_MESH_s* mesh);
  // Back to the state of a new surface of this owner, every block kept.
  void rewind();
  // The constraints' links into the point records cleared, as the
  // destructor clears them: the build's readers are done with them.
  void release_links();
  // The link word of every point back to zero.
  void clear_point_links();
  // The three region slots of every boundary edge (boundary 1) or of every
  // other edge (0).
  void clear_region_slots(int boundary);
  // Selected counts, point states and in-list marks back to 0.
  void clear_marks();

  // Steps of the build, in the order it runs them.
  void classify_constraints();
  // Room for d point records, coordinates and attributes (blocks reused
  // when they hold enough; records zeroed whenever the capacity grows),
  // count 0: 0 or VK_STATUS_NO_MEMORY.
  int reserve_points(std::int64_t d);
  // Both sampling passes into the point cloud.
  int sample_points(const VS_CURVE_SAMPLE_TABLE_s& samples, const VS_LINK_LIST_s& chains);
  // False when a point found no record left (the chain is not the
  // table's).
  bool sample_chain(const VS_CHAIN_LINK_s& link);
  // The point record for xyz: an existing one within the duplicate
  // tolerance, or a new inner point; null when no record is left.
  VS_SURF_POINT_s* add_point(const VK_VEC3_s& xyz);
  // Appends an extra point unless one lies within the duplicate tolerance
  // in every coordinate: true when added.
  bool add_extra_point(const VK_VEC3_s& xyz);
  // Tetrahedralises the points (first_pass, else again after a pass) and
  // collects the candidates: 0, VK_STATUS_NO_MEMORY or
  // VK_STATUS_GEOMETRY_FAILED.
  int tetrahedralize(bool first_pass);
  int collect_candidate_faces(const VS_TET_OUTPUT_s& tets);
  // Candidates on given vertex triples (record indices, lowest first),
  // unfiltered, for surfaces built by hand: 0 or VK_STATUS_NO_MEMORY.
  int set_candidates(const std::vector<std::array<std::int32_t, 3>>& vertices);
  void measure_edges();
  int build_boundary_loops(const VS_LINK_LIST_s& chains, VS_BDR_LOOPS_s* loops);
  void classify_loop_points(VS_BDR_LOOPS_s* loops);
  void relink_boundary_loops(VS_BDR_LOOPS_s* loops);
  void measure_triangles();
  void mark_lone_edges();
  // n := the boundary points; 24 with two or fewer, else the extraction.
  int select_extraction(VS_BDR_LOOPS_s* loops, std::uint32_t* n, SurfaceTriangleList* list);
  // The extra points of the second pass, the tetrahedralisation again and
  // the extraction around them.
  int second_pass(bool first_complete, const VK_VEC3_s& centre, VS_BDR_LOOPS_s* loops,
                  std::uint32_t* n, SurfaceTriangleList* list);
  void add_offset_points(const VS_BDR_LOOPS_s& loops, const VK_VEC3_s& centre);
  // Whether the list's triangles hang together across edges off the
  // boundary.  Leaves every list triangle marked and the scratch slots of
  // the edges off the boundary clear.
  bool list_is_connected(SurfaceTriangleList& list);
  // Inner points (types 100, 101) and the others.
  void count_points(std::uint32_t* inner, std::uint32_t* boundary) const;

  std::uint32_t extra_count = 0;
  VS_VSURF_INIT_PARA_c* owner;
  VK_Dynamic_Array_t<VS_TRI_s> triangles{6};
  VS_EDGE_TABLE_s edges;
  std::int64_t point_count = 0;
  // Records the sampling may fill; the blocks may hold more (point_room).
  std::int64_t point_capacity = 0;
  std::int64_t point_room = 0;
  VK_ALIGNED_ARRAY_t<VS_SURF_POINT_s> points;
  VK_ALIGNED_ARRAY_t<double> coordinates;  // three per point; lent to the tetrahedralisation
  VK_ALIGNED_ARRAY_t<double> attributes;   // index + 1 per point; lent as well
  double mean_edge_length = 1.0;
  double mean_circumradius = 1.0;
  double mean_area = 1.0;
  std::int32_t flags = 0;

  // Working values of the sampling.
  double duplicate_tolerance = 0.0;
  double spacing = 0.0;

 private:
  // Entries of the key set of the sampled points: coordinates with the
  // plane-normal axis first, ordered lexicographically.
  struct POINT_KEY_s {
    double k[3];
    std::int64_t index;
    bool operator<(const POINT_KEY_s& o) const {
      if (k[0] != o.k[0]) return k[0] < o.k[0];
      if (k[1] != o.k[1]) return k[1] < o.k[1];
      return k[2] < o.k[2];
    }
  };
  VS_SURF_POINT_s* append_point(const VK_VEC3_s& xyz, std::int32_t type);
  // Whether constraints may hold links into the point records.
  bool links_out_ = false;
  // The build's working storage, kept between builds: the boundary loops,
  // the candidates' vertex triples and the tetrahedralisation.
  VS_BDR_LOOPS_s loops_;
  std::vector<std::array<std::int32_t, 3>> candidate_vertices_;
  VS_TETRAHEDRALISATION_c tets_;
  std::set<POINT_KEY_s, std::less<POINT_KEY_s>,
           VK_NODE_POOL_ALLOCATOR_t<POINT_KEY_s, VS_POINT_KEY_POOL_s>>
      keys_;
};

// The offset point of the second pass at loop point q (previous point p,
// null for the first point of an open loop; next point r) with unit
// normal n, distance h and centre c: false when a direction has no length.
bool vs_offset_point(const VK_VEC3_s& q, const VK_VEC3_s* p, const VK_VEC3_s& r, const VK_VEC3_s& n,
                     double h, const VK_VEC3_s& c, VK_VEC3_s* out);

#endif
