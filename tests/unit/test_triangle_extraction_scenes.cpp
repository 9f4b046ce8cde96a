// The extraction end to end: kind-3 surfaces sampled, fitted and linked by
// the initial-parameterisation driver, whose flattening step builds the
// triangle surface into a mesh.  Each scene must give one connected,
// consistently oriented, edge-manifold sheet with one border, through the
// chain its input calls for, and the same list every time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "base/aligned_storage.h"
#include "init_para_fixtures.h"
#include "init_para_scenes.h"
#include "initialisation/plane_fit.h"
#include "initialisation/triangle_extraction.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"

namespace pelkor_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A chosen list by its vertices' point indices, with its quality.
struct ChosenList {
  // take adds to this and nothing in it resets it, so the tests clear the whole record where they
  // need a fresh count.
  int calls = 0;
  int status = -1;
  std::uint32_t n = 0;
  std::uint32_t inner = 0;
  std::vector<std::array<std::int64_t, 4>> entries;  // a, b, c, orientation
  double coverage = 0.0;
  std::uint32_t covered = 0;
  std::uint32_t inner_reached = 0;
  double score = 0.0;
  std::int32_t consistent = 0;
  double normal_agreement = 0.0;
  std::int32_t normal_class = 0;
  std::int32_t normal_level = 0;

  void take(int run_status, VS_TRIANGLE_SURF_c* ts, std::uint32_t boundary,
            const SurfaceTriangleList& list) {
    ++calls;
    status = run_status;
    n = boundary;
    std::uint32_t b = 0;
    // The boundary count goes into a throwaway, as n already holds the number the extraction was
    // called with.
    ts->count_points(&inner, &b);
    // Points are stored as offsets from the start of the array, so lists of two builds can be
    // compared although their points lie at different addresses. The entries would also dangle as
    // pointers, since the surface ends with flatten.
    const VS_SURF_POINT_s* base = ts->points.get();
    entries.clear();
    for (const VS_SURF_TRI_s& e : list)
      entries.push_back({e.triangle->a() - base, e.triangle->b() - base, e.triangle->c() - base,
                         e.orientation});
    coverage = list.coverage;
    covered = list.covered;
    inner_reached = list.inner_reached;
    score = list.score;
    consistent = list.consistent;
    normal_agreement = list.normal_agreement;
    normal_class = list.normal_class;
    normal_level = list.normal_level;
  }
  // The doubles are compared exactly, because a repeated build must give the same bits. calls,
  // status and inner are left out; calls differs between two runs anyway.
  bool same(const ChosenList& o) const {
    return entries == o.entries && n == o.n && coverage == o.coverage && covered == o.covered &&
           inner_reached == o.inner_reached && score == o.score && consistent == o.consistent &&
           normal_agreement == o.normal_agreement && normal_class == o.normal_class &&
           normal_level == o.normal_level;
  }
};

// The watching functions are plain function pointers without a context argument, so they can leave
// their records only in globals.
ChosenList g_first;
ChosenList g_second;

// The kernel's own entries, watched.
int watched_first(VS_TRIANGLE_SURF_c* ts, std::uint32_t n, VS_BDR_LOOPS_s* loops,
                  SurfaceTriangleList* out) {
  // The real extraction runs first and the record is taken from its finished list; the status goes
  // back unchanged, so the build behaves as it would unwatched.
  const int status = vs_first_pass_extraction(ts, n, loops, out);
  g_first.take(status, ts, n, *out);
  return status;
}
int watched_second(VS_TRIANGLE_SURF_c* ts, std::uint32_t k, std::uint32_t n,
                   VS_BDR_LOOPS_s* loops, SurfaceTriangleList* out) {
  const int status = vs_second_pass_extraction(ts, k, n, loops, out);
  g_second.take(status, ts, n, *out);
  return status;
}
// The fixture hands out this object's address, so it has to outlive the tests that use it.
const VS_EXTRACTION_s kWatched = {watched_first, watched_second};

// What the written mesh shows.
struct MeshFacts {
  // The flags start true and examine clears them on a violation, so an empty mesh would keep them
  // all. The test's demand for an Euler number of 1 keeps such a mesh from passing.
  bool manifold = true;   // every edge in one or two triangles
  bool oriented = true;   // shared edges run in opposite directions
  bool connected = true;  // across shared edges
  std::int64_t euler = 0;
  bool borders_are_loop_edges = true;  // border edges exactly the loop edges
  std::int64_t loop_edges_in_mesh = 0;
  std::int64_t boundary_points_missing = 0;
};

MeshFacts examine(VS_MESH_s* mesh, const VS_TRIANGLE_SURF_c& ts) {
  MeshFacts f;
  // One entry for each triangle on the edge: the size tells how many meet there, and two equal
  // directions mean that the neighbours are oriented against each other.
  std::map<const VS_TOPOLOGY_EDGE_s*, std::vector<std::int32_t>> uses;  // directions
  for (const VS_TOPOLOGY_TRIANGLE_s& t : mesh->triangles)
    for (const VS_TOPOLOGY_CYCLE_s& c : t.cycle) uses[c.edge].push_back(c.direction);
  for (const auto& u : uses) {
    if (u.second.size() > 2) f.manifold = false;
    if (u.second.size() == 2 && u.second[0] == u.second[1]) f.oriented = false;
  }
  for (const VS_TOPOLOGY_EDGE_s& e : mesh->edges) {
    const bool border = e.second == nullptr;
    // This works both ways: a border edge off the loops clears the flag, and so does a loop edge
    // with triangles on both sides.
    if (border != (e.boundary != 0)) f.borders_are_loop_edges = false;
    if (e.boundary != 0) ++f.loop_edges_in_mesh;
  }
  // Connected: a walk over shared edges from the first triangle, on a
  // stack.
  std::map<const VS_TOPOLOGY_TRIANGLE_s*, bool> reached;
  std::vector<const VS_TOPOLOGY_TRIANGLE_s*> stack;
  if (mesh->triangles.count > 0) stack.push_back(&mesh->triangles[0]);
  while (!stack.empty()) {
    const VS_TOPOLOGY_TRIANGLE_s* t = stack.back();
    stack.pop_back();
    // A triangle can be pushed by several neighbours before it is taken off the stack, so repeats
    // are dropped here.
    if (reached[t]) continue;
    reached[t] = true;
    for (const VS_TOPOLOGY_CYCLE_s& c : t->cycle) {
      const VS_TOPOLOGY_TRIANGLE_s* other = c.edge->first == t ? c.edge->second : c.edge->first;
      // Looking up an unseen triangle inserts it with false, but it is pushed at once. When the
      // stack is empty every key has therefore been visited, and the map's size is the number of
      // triangles reached.
      if (other != nullptr && !reached[other]) stack.push_back(other);
    }
  }
  f.connected = static_cast<std::int64_t>(reached.size()) == mesh->triangles.count;
  // Points minus edges plus triangles: a square cut by one diagonal gives 4 - 5 + 2 = 1, the value
  // of a sheet with one border; a ring with a hole gives 0.
  f.euler = mesh->points.count - mesh->edges.count + mesh->triangles.count;
  // State 0 means that no chosen triangle uses the point, so this count depends on the marks the
  // build has left in ts.
  for (std::int64_t i = 0; i < ts.point_count; ++i)
    if (!vs_is_inner_type(ts.points[i].type) && ts.points[i].state == 0)
      ++f.boundary_points_missing;
  return f;
}

std::int64_t loop_edge_count(const VS_TRIANGLE_SURF_c& ts) {
  std::int64_t count = 0;
  for (const auto& e : ts.edges) count += e.second.state == VS_EDGE_BOUNDARY ? 1 : 0;
  return count;
}

// A kind-3 surface whose flattening step builds the triangle surface and
// examines the mesh it writes.
class ExtractingSurface : public VS_VSURF_INIT_PARA_c {
 public:
  using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;

  // The driver calls this in place of its own flattening. Surface and mesh are locals that end on
  // return, so whatever the tests need is copied into members first.
  int flatten(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit, const VK_VEC3_s* extra,
              const VS_LINK_LIST_s& first) override {
    VS_TRIANGLE_SURF_c ts(this);
    VS_MESH_s mesh(this);
    const VK_VEC3_s centre{fit.centroid[0], fit.centroid[1], fit.centroid[2]};
    build_status = ts.build(table, centre, extra, first, &mesh);
    // Read straight after the build, since the value belongs to the last chain run and a later
    // build would replace it.
    chain = vs_test_last_chain();
    // After a failed build facts keeps its defaults, which mostly read as a good mesh, so a test
    // has to check build_status too.
    if (build_status == VK_STATUS_OK) {
      facts = examine(&mesh, ts);
      loop_edges = loop_edge_count(ts);
    }
    return build_status;
  }

  int build_status = -1;
  std::int32_t chain = -1;
  MeshFacts facts;
  std::int64_t loop_edges = -1;
};

// (5 cos 2 pi t, 5 sin 2 pi t, cos 4 pi t) and its derivative.
std::int32_t wavy_circle(std::int32_t, const std::int32_t*, const char*, const double* params,
                         std::int32_t request, double* out) {
  const double t = params[0];
  const double a = 2.0 * kPi * t;
  int k = 0;
  // The results are packed with position before tangent: for both, the tangent starts at out[3];
  // for the tangent alone, at out[0].
  for (const int bit : {VK_CST_POSITION, VK_CST_TANGENT}) {
    if ((request & bit) == 0) continue;
    if (bit == VK_CST_POSITION) {
      out[k++] = 5.0 * std::cos(a);
      out[k++] = 5.0 * std::sin(a);
      out[k++] = std::cos(2.0 * a);
    } else {
      // The derivative is taken with respect to t, not the angle, hence the factor 2 pi, or 4 pi
      // for z. At t = 0 it is (0, 10 pi, 0).
      out[k++] = -10.0 * kPi * std::sin(a);
      out[k++] = 10.0 * kPi * std::cos(a);
      out[k++] = -4.0 * kPi * std::sin(2.0 * a);
    }
  }
  return 1;
}

enum class Scene { kSaddle, kFlatWithNormals, kSaddleWithPoint, kWavyCircle };

int add_scene(VS_VSURF_INIT_PARA_c* surface, Scene scene) {
  // The fifth point repeats the first, so the loop over k + 1 closes the square. Heights 0, 3, 0,
  // 3 keep the four corners out of one plane.
  const Vec3 saddle[5] = {{0, 0, 0}, {10, 0, 3}, {10, 10, 0}, {0, 10, 3}, {0, 0, 0}};
  const Vec3 flat[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  const Vec3 up{0.0, 0.0, 1.0};
  int status = VK_STATUS_OK;
  switch (scene) {
    case Scene::kSaddle:
    case Scene::kSaddleWithPoint:
      // The loop ends at the first failed constraint, and its status is the one returned.
      for (int k = 0; k < 4 && status == VK_STATUS_OK; ++k)
        status = add_line_cst(surface, saddle[k], saddle[k + 1]);
      // The point lies at the centre of the square, at the mean 1.5 of the corner heights 0, 3, 0
      // and 3.
      if (status == VK_STATUS_OK && scene == Scene::kSaddleWithPoint)
        status = add_point_cst(surface, {5.0, 5.0, 1.5}, 1);
      return status;
    case Scene::kFlatWithNormals:
      for (int k = 0; k < 4 && status == VK_STATUS_OK; ++k)
        status = add_line_cst(surface, flat[k], flat[k + 1], &up);
      return status;
    case Scene::kWavyCircle: {
      CurveRecord record;
      unparameterised(record).own_callback(VK_CST_POSITION, wavy_circle, {0}, {0}, 1.0);
      int id = 0;
      return surface->add_curve_cst(record.data(), &id);
    }
  }
  // Each listed scene returns inside the switch; this line is for a value outside the enumeration.
  return VK_STATUS_BAD_SETTINGS;
}

class TriangleExtractionScenes : public CurveTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and taken down last, so the watch is on only while that
    // fixture is in place.
    CurveTest::SetUp();
    g_first = ChosenList{};
    g_second = ChosenList{};
    vs_test_set_extraction(&kWatched);
  }
  void TearDown() override {
    // The watch comes off here; otherwise builds in later tests would go on writing to the two
    // globals.
    vs_test_set_extraction(nullptr);
    CurveTest::TearDown();
  }

  ExtractingSurface* run(Scene scene) {
    const VK_VSURF_SETTINGS_s settings = k3_settings();
    auto* surface = new (std::nothrow) ExtractingSurface(&settings);
    // Fatal assertions need a function returning void, so the failure is recorded here and the
    // null pointer goes back for the caller to check.
    EXPECT_NE(surface, nullptr);
    if (surface == nullptr) return nullptr;
    EXPECT_EQ(add_scene(surface, scene), VK_STATUS_OK);
    // The returned status is not used here; the outcome is read from build_status, which flatten
    // fills in.
    surface->compute_initial_parameterisation();
    return surface;
  }
};

TEST_F(TriangleExtractionScenes, EachSceneGivesOneOrientedManifoldSheetThroughItsChain) {
  struct Case {
    const char* name;
    Scene scene;
    std::int32_t chain;
    bool final_list;  // every boundary point in the mesh, borders the loop edges
  };
  const Case cases[] = {
      {"saddle", Scene::kSaddle, VS_EXTRACT_VAGUE, true},
      {"flat with normals", Scene::kFlatWithNormals, VS_EXTRACT_EAR_FROM_BOUNDARY, false},
      {"saddle with a point", Scene::kSaddleWithPoint, VS_EXTRACT_INNER, false},
      {"wavy circle", Scene::kWavyCircle, VS_EXTRACT_VAGUE, true},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, so each case clears the records itself; without this
    // calls would be 2 in the second case.
    g_first = ChosenList{};
    g_second = ChosenList{};
    ExtractingSurface* surface = run(c.scene);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->build_status, VK_STATUS_OK) << c.name;
    EXPECT_EQ(surface->chain, c.chain) << c.name;
    ASSERT_EQ(g_first.calls, 1) << c.name;
    EXPECT_EQ(g_first.status, VK_STATUS_OK) << c.name;
    // The added point constraint must reach the extraction as exactly one point inside the loop.
    if (c.scene == Scene::kSaddleWithPoint) {
      EXPECT_EQ(g_first.inner, 1u) << c.name;
    }
    // The first list is complete and consistent, so the mesh holds it or a
    // final second one.
    const ChosenList& first = g_first;
    EXPECT_GT(first.score, 0.0) << c.name;
    // One boundary point may be missing from the first list. The 1 is added on the left because
    // the counts are unsigned, and n - 1 would wrap at 0.
    EXPECT_GE(first.covered + 1, first.n) << c.name;
    EXPECT_EQ(first.consistent, 1) << c.name;
    const MeshFacts& f = surface->facts;
    EXPECT_TRUE(f.manifold) << c.name;
    EXPECT_TRUE(f.oriented) << c.name;
    EXPECT_TRUE(f.connected) << c.name;
    EXPECT_EQ(f.euler, 1) << c.name;
    // A first list covering the whole boundary is final, so the second pass must not run. For the
    // other scenes nothing is demanded of that pass.
    if (c.final_list) {
      EXPECT_EQ(first.covered, first.n) << c.name;
      EXPECT_EQ(g_second.calls, 0) << c.name;
      EXPECT_EQ(f.boundary_points_missing, 0) << c.name;
      EXPECT_TRUE(f.borders_are_loop_edges) << c.name;
      EXPECT_EQ(f.loop_edges_in_mesh, surface->loop_edges) << c.name;
    }
  }
}

TEST_F(TriangleExtractionScenes, TheSaddleGivesTheSameListEveryTime) {
  ASSERT_NE(run(Scene::kSaddle), nullptr);
  // A copy is needed, as the second run overwrites the global record.
  const ChosenList once = g_first;
  // Two empty lists would agree as well, so the comparison means something only with entries in
  // the first.
  ASSERT_GT(once.entries.size(), 0u);
  // Unrelated allocations move whatever a build might take addresses from.
  std::vector<std::unique_ptr<double[]>> clutter;
  // The blocks grow from 17 to 1088 doubles and stay allocated through the second run, so the
  // allocator cannot hand their memory to that build.
  for (int i = 1; i <= 64; ++i) clutter.emplace_back(new double[static_cast<std::size_t>(17 * i)]);
  const VK_ALIGNED_ARRAY_t<double> aligned = vk_aligned_array<double>(4099);
  ASSERT_NE(aligned, nullptr);
  ASSERT_NE(run(Scene::kSaddle), nullptr);
  // No reset lies between the two runs, so the count shows that the second build did reach the
  // extraction and replace the record.
  EXPECT_EQ(g_first.calls, 2);
  EXPECT_TRUE(g_first.same(once));
}

}  // namespace
}  // namespace pelkor_test
