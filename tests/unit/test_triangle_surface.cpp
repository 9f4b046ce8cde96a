// The triangle surface of a flattening: the sampled cloud and its
// duplicates, the candidate faces of the tetrahedralisation and their
// measures, the boundary loops and extra points, and the rules by which a
// build writes the first or the second list into the mesh (with the
// extraction scripted).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "base/aligned_storage.h"
#include "init_para_fixtures.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/tetrahedralisation.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"

namespace pelkor_test {
namespace {

// Drives the triangle surface through its stages on small clouds whose results can be worked out
// by hand. A scene puts curve constraints and sample chains on a surface; the surface turns the
// samples into shared point records, has TetGen connect them, keeps the usable faces as candidates
// and threads the boundary records into loops. The early tests call these stages one by one, in
// the order they depend on each other. The later ones call the whole build with a scripted
// extraction, so that the choice between two lists depends on chosen numbers, and the last repeats
// the build with the real extraction while allocations fail. Test seams for extraction, TetGen and
// allocation are global, so the fixtures reset them around each test.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Scenes: curve constraints with hand-made chains
// ---------------------------------------------------------------------------

// A kind-3 surface whose curve constraints carry chains of given sample
// points, linked in the order they are added.
struct Scene {
  // The table is reserved in full here because add_chain takes entries by index without growing
  // it, and each link keeps the address of its entry. A scene can therefore hold at most the given
  // number of chains.
  explicit Scene(int chains = 8) {
    surface = make_k3();
    EXPECT_EQ(table.reserve(static_cast<std::uint64_t>(chains)), VK_STATUS_OK);
  }

  // A chain along points, its constraint a boundary (or interior) LINE
  // between its ends, with the normal n when given.
  VS_CURVE_SAMPLE_LIST_s* add_chain(const std::vector<Vec3>& pts, int kind, int along = 1,
                                    int interior = 0, const Vec3* n = nullptr) {
    CurveRecord record;
    // The constraint is only the straight line from the first sample to the last; the shape lies
    // in the chain's samples. For a closed loop both ends are the same point, so the line has no
    // length there.
    line(record, pts.front(), pts.back()).interior(interior);
    if (n != nullptr) with_normal(record, *n);
    int id = 0;
    EXPECT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
    VS_CURVE_SAMPLE_LIST_s& chain = table.entries[table.count++];
    // The constraint was appended by the call just above, so the last index is its own. Adding
    // another constraint between the two steps would tie the chain to the wrong one.
    chain.cst_index = surface->csts.size() - 1;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // Parameters are spread evenly over 0 to 1 by sample number, not by distance: three points
      // get 0, 0.5 and 1. A single point gets 0, which avoids dividing by zero.
      const double t = pts.size() > 1 ? static_cast<double>(i) / (pts.size() - 1) : 0.0;
      EXPECT_EQ(chain.append(t, VK_VEC3_s{pts[i][0], pts[i][1], pts[i][2]}), VK_STATUS_OK);
    }
    VS_CHAIN_LINK_s link;
    link.chain = &chain;
    // With along at 0 the chain is walked from its last sample to its first, so a test that stores
    // points in reverse still describes a loop in forward order.
    link.along = static_cast<std::uint8_t>(along);
    link.kind = kind;
    EXPECT_EQ(list.append(link), VK_STATUS_OK);
    return &chain;
  }

  // Returns the constraint just appended, so that a test can read init_result and see which point
  // record the sampling gave it.
  VK_PT_CST_PARA_c* add_point(const Vec3& p, int interior) {
    PointTerms terms;
    terms.position.weight = 1.0;
    terms.position.enabled = 1;
    terms.position.target[0] = p[0];
    terms.position.target[1] = p[1];
    terms.position.target[2] = p[2];
    VK_PT_CST_DATA_s record{};
    record.flags = VK_CST_POSITION;
    record.interior = interior;
    terms.point_into(record);
    int id = 0;
    EXPECT_EQ(surface->add_pt_cst(&record, &id), VK_STATUS_OK);
    return dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts.back());
  }

  VS_VSURF_INIT_PARA_c* surface = nullptr;
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
};

// n points of the saddle z = 0.2 (x^2 - y^2) over the circle of radius r,
// the first repeated at the end when closed.
std::vector<Vec3> saddle_loop(int n, double r = 1.0, bool closed = true) {
  std::vector<Vec3> pts;
  for (int i = 0; i <= n; ++i) {
    if (i == n && !closed) break;
    // The remainder brings the closing point back to angle 0, so it equals the first bit for bit.
    // Computed at 2 pi instead, its sine would come out as a tiny nonzero number.
    const double a = 2.0 * kPi * (i % n) / n;
    const double x = r * std::cos(a);
    const double y = r * std::sin(a);
    // The height runs from 0.2 at angle 0 to -0.2 at a quarter turn for radius 1, so the loop does
    // not lie in one plane and can be tetrahedralised even without a point off it.
    pts.push_back({x, y, 0.2 * (x * x - y * y)});
  }
  return pts;
}

// The steps of a first pass up to the loops.
int prepare(VS_TRIANGLE_SURF_c* ts, Scene& scene, const VK_VEC3_s* extra, VS_BDR_LOOPS_s* loops) {
  // Classification comes first because the flags it sets choose the tolerance and spacing that the
  // sampling uses.
  ts->classify_constraints();
  int status = ts->sample_points(scene.table, scene.list);
  if (status != VK_STATUS_OK) return status;
  // The extra point must follow the sampling, so that it is compared with the sampled records and
  // takes an index after them, and must precede the tetrahedralisation to be part of it.
  if (extra != nullptr) ts->add_extra_point(*extra);
  status = ts->tetrahedralize(true);
  if (status != VK_STATUS_OK) return status;
  ts->measure_edges();
  // The loop status is held back until the triangles are measured and the lone edges marked, so
  // those steps have run even when it reports a failure. The loops need the edges of the step
  // before, since their entries point at them.
  status = ts->build_boundary_loops(scene.list, loops);
  ts->measure_triangles();
  ts->mark_lone_edges();
  return status;
}

// All records of a surface lie in one array, so the distance from its start is the index. The
// pointer must belong to this same surface.
std::int64_t index_of(const VS_TRIANGLE_SURF_c& ts, const VS_SURF_POINT_s* p) {
  return p - ts.points.get();
}

// Each candidate by the indices of its vertices (known once the edges are
// measured).
std::vector<std::array<std::int64_t, 3>> candidate_triples(const VS_TRIANGLE_SURF_c& ts) {
  std::vector<std::array<std::int64_t, 3>> out;
  for (const VS_TRI_s& t : ts.triangles)
    out.push_back({index_of(ts, t.a()), index_of(ts, t.b()), index_of(ts, t.c())});
  return out;
}

using TriangleSurface = CurveTest;

// ---------------------------------------------------------------------------
// Sampling
// ---------------------------------------------------------------------------

TEST_F(TriangleSurface, SampleChainKeepsSamplesSpacedFromEitherEnd) {
  struct Case {
    int along;
    std::vector<double> emitted;
  };
  // Spacing is 2.5 over samples at 0 to 10. Walking forwards, 3 is the first at least 2.5 from 0,
  // then 6; 9 is far enough from 6 but only 1 from the end, so it gives way to 10. Walking
  // backwards the same rule gives 10, 7, 4 and 0, with 1 dropped.
  const Case cases[] = {{1, {0.0, 3.0, 6.0, 10.0}}, {0, {10.0, 7.0, 4.0, 0.0}}};
  for (const Case& c : cases) {
    Scene scene;
    std::vector<Vec3> pts;
    for (int i = 0; i <= 10; ++i) pts.push_back({static_cast<double>(i), 0.0, 0.0});
    VS_CURVE_SAMPLE_LIST_s* chain = scene.add_chain(pts, VS_LINK_OPEN_END, c.along);
    VS_TRIANGLE_SURF_c ts(scene.surface);
    ASSERT_EQ(ts.reserve_points(20), VK_STATUS_OK);
    ts.duplicate_tolerance = 0.02;
    ts.spacing = 2.5;
    ts.sample_chain(scene.list.first->link);
    std::vector<double> emitted;
    for (const VK_CURVE_SAMPLE_s* s = chain->first; s != nullptr; s = s->next) {
      // A sample that got no record keeps a null link. Those that have one are read here in chain
      // order, which for a backward walk is the reverse of the order in which the records were
      // made, hence the sorting before the comparison.
      if (s->link == nullptr) continue;
      EXPECT_EQ(s->link->coordinates[0], s->point.x);
      emitted.push_back(s->point.x);
    }
    // Records are made in walking order.
    std::vector<double> made;
    for (std::int64_t i = 0; i < ts.point_count; ++i) made.push_back(ts.points[i].coordinates[0]);
    EXPECT_EQ(made, c.emitted) << "along " << c.along;
    std::sort(emitted.begin(), emitted.end());
    std::vector<double> sorted = c.emitted;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(emitted, sorted);
  }
}

TEST_F(TriangleSurface, AddPointMergesNearDuplicatesThroughTheNormalAxisKey) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  // Axis 2 puts z first in the search key, so nearby records are looked up by height first and
  // only then compared in the other coordinates.
  surface->normal_axis = 2;
  VS_TRIANGLE_SURF_c ts(surface);
  ASSERT_EQ(ts.reserve_points(10), VK_STATUS_OK);
  ts.duplicate_tolerance = 0.1;
  // The cases build on each other in one surface: record is the index the point must resolve to
  // and count the total afterwards. The last case differs from record 1 by 0.01, 0.05 and 0.02,
  // all within 0.1, but from record 0 by 0.13 in z.
  struct Case {
    VK_VEC3_s p;
    std::int64_t record;
    std::int64_t count;
  };
  const Case cases[] = {
      {{0.0, 0.0, 0.0}, 0, 1},
      {{0.05, 0.05, 0.05}, 0, 1},  // within the tolerance in every coordinate
      {{0.05, 0.05, 0.15}, 1, 2},  // z is the first key component: too far
      {{0.0, 0.12, 0.0}, 2, 3},    // same first component, second too far
      {{0.0, 0.12, 0.0}, 2, 3},    // an equal key
      {{0.04, 0.0, 0.13}, 1, 3},   // found scanning forwards
  };
  for (const Case& c : cases) {
    VS_SURF_POINT_s* p = ts.add_point(c.p);
    EXPECT_EQ(index_of(ts, p), c.record) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(ts.point_count, c.count);
  }
  EXPECT_EQ(ts.points[0].type, VS_POINT_INNER);
  // A record's attribute is its index plus one. That leaves 0 free to mark an output point that
  // does not come from the surface.
  EXPECT_EQ(ts.attributes[0], 1.0);
  EXPECT_EQ(ts.attributes[2], 3.0);

  // An extra point that falls on an existing record is refused and uses up nothing. This one is
  // within 0.1 of record 0 in each coordinate, so neither count moves; the next one is clear of
  // all three records and becomes record 3.
  EXPECT_FALSE(ts.add_extra_point({0.05, 0.0, 0.02}));
  EXPECT_EQ(ts.extra_count, 0u);
  EXPECT_TRUE(ts.add_extra_point({0.5, 0.5, 0.5}));
  EXPECT_EQ(ts.point_count, 4);
  EXPECT_EQ(ts.points[3].type, VS_POINT_EXTRA);
  EXPECT_EQ(ts.attributes[3], 4.0);
  EXPECT_EQ(ts.extra_count, 1u);
}

TEST_F(TriangleSurface, ConstraintPointsShareRecordsAndKeepTheirLinks) {
  Scene scene;
  scene.add_chain(saddle_loop(16), VS_LINK_CLOSED_END);
  // Closer than the duplicate tolerance (0.02) in all three coordinates.
  VK_PT_CST_PARA_c* a = scene.add_point({0.1, 0.1, 0.3}, 1);
  // The two points differ by 0.01 in each coordinate, which is also within the finer tolerance of
  // 0.015 that interior material brings, so they end up in one record.
  VK_PT_CST_PARA_c* b = scene.add_point({0.11, 0.09, 0.31}, 1);
  VK_PT_CST_PARA_c* boundary = scene.add_point({1.0, 0.0, 0.2}, 0);  // on the first sample
  VS_TRIANGLE_SURF_c ts(scene.surface);
  ts.classify_constraints();
  ASSERT_EQ(ts.sample_points(scene.table, scene.list), VK_STATUS_OK);
  // The capacity counts every sample before merging: 17 chain samples with the repeated closing
  // one, 3 constraint points and 6 spare slots for extra points. Merging then leaves 16 loop
  // records plus one, as the two interior points share a record and the boundary point falls on a
  // loop sample.
  EXPECT_EQ(ts.point_capacity, 17 + 3 + 6);
  EXPECT_EQ(ts.point_count, 17);  // 16 loop points and one interior point
  EXPECT_EQ(a->init_result, b->init_result);
  EXPECT_EQ(a->init_result->type, VS_POINT_INNER);
  EXPECT_EQ(boundary->init_result, scene.table.entries[0].first->link);
  // Sampling alone marks a boundary record as lone. The chain types are given only when the loops
  // are built, which this test does not do.
  EXPECT_EQ(boundary->init_result->type, VS_POINT_LONE_BOUNDARY);
  EXPECT_EQ(scene.table.entries[0].first->link, scene.table.entries[0].last->link);
  // Interior material asks for the finer cloud.
  EXPECT_DOUBLE_EQ(ts.duplicate_tolerance, 0.015);
  EXPECT_DOUBLE_EQ(ts.spacing, 0.08);
}

// ---------------------------------------------------------------------------
// Flag word
// ---------------------------------------------------------------------------

TEST_F(TriangleSurface, FlagWordNamesInteriorMaterialAndBoundaryNormals) {
  const Vec3 up{0.0, 0.0, 1.0};
  struct Case {
    const char* name;
    void (*build)(Scene&, const Vec3&);
    std::int32_t flags;
  };
  const Case cases[] = {
      {"boundary curve with a normal",
       [](Scene& s, const Vec3& n) {
         s.add_chain({{0, 0, 0}, {1, 0, 0}}, VS_LINK_OPEN_END, 1, 0, &n);
       },
       VS_TSURF_NORMAL_BOUNDARY},
      {"plain boundary curve",
       [](Scene& s, const Vec3&) {
         s.add_chain({{0, 0, 0}, {1, 0, 0}}, VS_LINK_OPEN_END);
       },
       0},
      {"interior curve",
       [](Scene& s, const Vec3& n) {
         // The curve carries a normal as well, yet only the interior flag is expected: a normal
         // counts just on a boundary curve.
         s.add_chain({{0, 0, 0}, {1, 0, 0}}, VS_LINK_OPEN_END, 1, 1, &n);
       },
       VS_TSURF_INTERIOR},
      {"interior point",
       [](Scene& s, const Vec3&) {
         s.add_point({0, 0, 0}, 1);
       },
       VS_TSURF_INTERIOR},
      {"boundary point",
       [](Scene& s, const Vec3&) {
         s.add_point({0, 0, 0}, 0);
       },
       0},
      {"set with an interior point",
       [](Scene& s, const Vec3&) {
         int id = 0;
         ASSERT_EQ(s.surface->create_multi_pt_cst(2, 0, &id), VK_STATUS_OK);
         auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(s.surface->csts.back());
         VK_PT_POSITION_s pts[2] = {point_position(0, 0, {0, 0, 0}),
                                    point_position(0, 0, {1, 0, 0})};
         // One interior member is enough to mark the surface, so the classification has to look at
         // the points inside a set and not only at the set as a whole.
         pts[1].interior = 1;
         ASSERT_EQ(set->add_position_points(true, 2, pts), VK_STATUS_OK);
       },
       VS_TSURF_INTERIOR},
  };
  for (const Case& c : cases) {
    Scene scene;
    c.build(scene, up);
    VS_TRIANGLE_SURF_c ts(scene.surface);
    ts.classify_constraints();
    EXPECT_EQ(ts.flags, c.flags) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Candidate faces through TetGen
// ---------------------------------------------------------------------------

TEST_F(TriangleSurface, OneTetrahedronGivesFourMeasuredCandidates) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_TRIANGLE_SURF_c ts(surface);
  ASSERT_EQ(ts.reserve_points(10), VK_STATUS_OK);
  ts.duplicate_tolerance = 0.02;
  for (const VK_VEC3_s& p :
       {VK_VEC3_s{0, 0, 0}, VK_VEC3_s{1, 0, 0}, VK_VEC3_s{0, 1, 0}, VK_VEC3_s{0, 0, 1}})
    ts.add_point(p);
  ASSERT_EQ(ts.tetrahedralize(true), VK_STATUS_OK);
  ASSERT_EQ(ts.triangles.count, 4);
  EXPECT_EQ(ts.triangles.capacity, 6);
  ASSERT_EQ(ts.edges.size(), 6u);
  // In a single tetrahedron each of the six edges is shared by exactly two of the four faces.
  for (const auto& e : ts.edges) EXPECT_EQ(e.second.count, 2);
  ts.measure_edges();
  ts.measure_triangles();

  std::vector<double> areas;
  std::vector<double> cosines;
  for (const VS_TRI_s& t : ts.triangles) {
    areas.push_back(t.area);
    cosines.push_back(t.smallest_cos);
    ASSERT_EQ(t.edge_count, 3);
    // The three keys of a triangle stand in the fixed order ab, ac, bc. Since a, b and c are in
    // ascending address order, each key has its lower address first, which makes an edge the same
    // key from whichever triangle it is reached.
    EXPECT_EQ(t.keys[0]->a, t.a());
    EXPECT_EQ(t.keys[0]->b, t.b());
    EXPECT_EQ(t.keys[1]->a, t.a());
    EXPECT_EQ(t.keys[1]->b, t.c());
    EXPECT_EQ(t.keys[2]->a, t.b());
    EXPECT_EQ(t.keys[2]->b, t.c());
    EXPECT_LT(t.a(), t.b());
    EXPECT_LT(t.b(), t.c());
    EXPECT_NEAR(vk_length3(t.normal), 1.0, 1e-15);
  }
  std::sort(areas.begin(), areas.end());
  std::sort(cosines.begin(), cosines.end());
  // Three faces are right triangles with legs of 1 and area 0.5; the fourth is equilateral with
  // side 1.4142 and area 0.8660. Their smallest angles are 45 and 60 degrees, so the equilateral
  // face has the lowest cosine, 0.5.
  EXPECT_NEAR(areas[0], 0.5, 1e-15);
  EXPECT_NEAR(areas[2], 0.5, 1e-15);
  EXPECT_NEAR(areas[3], 0.8660254, 1e-7);
  EXPECT_NEAR(cosines[0], 0.5, 1e-15);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(cosines[i], 0.7071068, 1e-7);
  // The edge mean is (3 * 1 + 3 * 1.4142) / 6. The circumradii are 0.7071 for the three right
  // triangles and 0.8165 for the equilateral one, with a mean of 0.7345, and the area mean is (1.5
  // + 0.8660) / 4.
  EXPECT_NEAR(ts.mean_edge_length, 1.2071068, 1e-7);
  EXPECT_NEAR(ts.mean_circumradius, 0.7344542, 1e-7);
  EXPECT_NEAR(ts.mean_area, 0.5915064, 1e-7);
}

// 400 points in the unit box from a fixed generator, the same everywhere.
std::vector<VK_VEC3_s> random_cloud(int n) {
  // The state wraps modulo 2^64, which unsigned arithmetic defines, so the sequence is the same on
  // every platform. Its top 53 bits divided by 2^53 give a double from 0 up to but not including
  // 1, without rounding.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<VK_VEC3_s> pts;
  for (int i = 0; i < n; ++i) {
    const double x = next();
    const double y = next();
    pts.push_back({x, y, next()});
  }
  return pts;
}

void add_cloud(VS_TRIANGLE_SURF_c* ts, const std::vector<VK_VEC3_s>& pts) {
  ASSERT_EQ(ts->reserve_points(static_cast<std::int64_t>(pts.size()) + 6), VK_STATUS_OK);
  // The tolerance is tiny so that no two cloud points merge. The count check then guarantees that
  // point i of the cloud is record i, which the comparisons by index rely on.
  ts->duplicate_tolerance = 1e-9;
  for (const VK_VEC3_s& p : pts) ts->add_point(p);
  ASSERT_EQ(ts->point_count, static_cast<std::int64_t>(pts.size()));
}

TEST_F(TriangleSurface, EveryFaceOfTheTetrahedralisationIsTakenOnce) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_TRIANGLE_SURF_c ts(surface);
  add_cloud(&ts, random_cloud(400));
  VS_TETRAHEDRALISATION_c tets;
  ASSERT_EQ(tets.run(ts.point_count, ts.coordinates.get(), ts.attributes.get(), false),
            VK_STATUS_OK);
  const VS_TET_OUTPUT_s out = tets.output();
  std::int64_t hull = 0;
  // A neighbour of -1 means that no tetrahedron lies beyond that face, so this counts the faces on
  // the hull.
  for (std::int64_t i = 0; i < 4 * out.tetrahedron_count; ++i) hull += out.neighbours[i] == -1;
  // The faces by their vertex records, and how many the filter keeps.
  std::set<std::array<std::int64_t, 3>> faces;
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < out.tetrahedron_count; ++i) {
    for (int j = 0; j < 4; ++j) {
      std::array<std::int64_t, 3> f;
      int k = 0;
      // Face j is made of the three corners other than corner j. The attribute is index plus one,
      // and taking off 0.5 before truncating gives the index even if the value is very slightly
      // off: 3.0 becomes 2.5 and then 2.
      for (int m = 0; m < 4; ++m)
        if (m != j)
          f[k++] = static_cast<std::int64_t>(out.attributes[out.corners[4 * i + m]] - 0.5);
      std::sort(f.begin(), f.end());
      // An inner face turns up once from each of its two tetrahedra. Sorting the indices makes
      // both sightings equal, and only the first is counted.
      if (!faces.insert(f).second) continue;
      const VK_VEC3_s a = vs_point_xyz(ts.points[f[0]]);
      const VK_VEC3_s b = vs_point_xyz(ts.points[f[1]]);
      const VK_VEC3_s c = vs_point_xyz(ts.points[f[2]]);
      double area = 0.0;
      double cosine = 0.0;
      VK_VEC3_s n;
      // The expected number of candidates is worked out with two conditions: the face must have a
      // unit normal at this threshold and a smallest angle. If the conditions in the collection
      // change, this count has to change with them.
      if (vk_triangle_unit_normal(a, b, c, 0.0025, &area, &n) &&
          vk_triangle_smallest_angle_cos(a, b, c, &cosine))
        ++kept;
    }
  }
  // With T tetrahedra and H hull faces, the 4T face sides count inner faces twice and hull faces
  // once, so the distinct faces number 2T + H / 2. A lone tetrahedron gives 2 + 4 / 2 = 4.
  EXPECT_EQ(static_cast<std::int64_t>(faces.size()), 2 * out.tetrahedron_count + hull / 2);

  ASSERT_EQ(ts.collect_candidate_faces(out), VK_STATUS_OK);
  ts.measure_edges();
  EXPECT_EQ(ts.triangles.count, kept);
  EXPECT_EQ(ts.triangles.first_capacity, 1024);
  const auto triples = candidate_triples(ts);
  const std::set<std::array<std::int64_t, 3>> distinct(triples.begin(), triples.end());
  EXPECT_EQ(distinct.size(), triples.size());
  for (const auto& f : triples) EXPECT_EQ(faces.count(f), 1u);

  // Every edge lists exactly the candidates that hold it, in triangle order.
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int32_t>> holders;
  // The expected holders are gathered by walking the triangles in order, so each list is
  // ascending. The pairs keep the lower index first, matching the edge keys, and the later
  // comparison checks order as well as content.
  for (std::size_t i = 0; i < triples.size(); ++i) {
    const auto& f = triples[i];
    for (const auto& e :
         {std::make_pair(f[0], f[1]), std::make_pair(f[0], f[2]), std::make_pair(f[1], f[2])})
      holders[e].push_back(static_cast<std::int32_t>(i));
  }
  ASSERT_EQ(ts.edges.size(), holders.size());
  for (const auto& e : ts.edges) {
    const auto key = std::make_pair(index_of(ts, e.first.a), index_of(ts, e.first.b));
    EXPECT_EQ(std::vector<std::int32_t>(e.second.begin(), e.second.end()), holders[key]);
  }

  // Collected again, the table keeps its entries and its face array where
  // they were: a rebuild of the same cloud asks nothing of the heap.
  const VS_EDGE_ENTRY_s* entries = ts.edges.begin();
  const std::int32_t* first_faces = ts.edges.begin()->second.faces;
  ASSERT_EQ(ts.collect_candidate_faces(out), VK_STATUS_OK);
  ts.measure_edges();
  EXPECT_EQ(ts.edges.begin(), entries);
  EXPECT_EQ(ts.edges.begin()->second.faces, first_faces);
  EXPECT_EQ(candidate_triples(ts), triples);
  for (const auto& e : ts.edges) {
    const auto key = std::make_pair(index_of(ts, e.first.a), index_of(ts, e.first.b));
    EXPECT_EQ(std::vector<std::int32_t>(e.second.begin(), e.second.end()), holders[key]);
  }
}

TEST_F(TriangleSurface, CandidatesRepeatExactlyAcrossRunsAndKernelRestarts) {
  const std::vector<VK_VEC3_s> cloud = random_cloud(400);
  std::vector<std::vector<std::array<std::int64_t, 3>>> runs;
  for (int run = 0; run < 3; ++run) {
    // The third run starts on a fresh kernel. The surface is made inside the loop and the triangle
    // surface is destroyed at the end of each round, so neither is carried across the stop and
    // start.
    if (run == 2) {
      vk_kernel_stop();
      ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    }
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    VS_TRIANGLE_SURF_c ts(surface);
    add_cloud(&ts, cloud);
    // The second run passes false where the others pass true, and the candidates must come out
    // identical in number and order all the same.
    ASSERT_EQ(ts.tetrahedralize(run != 1), VK_STATUS_OK);
    ts.measure_edges();
    runs.push_back(candidate_triples(ts));
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
}

TEST_F(TriangleSurface, TetrahedralisationFailuresGiveTheArraysBack) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_TRIANGLE_SURF_c ts(surface);
  add_cloud(&ts, random_cloud(40));
  const double* coordinates = ts.coordinates.get();
  const double* attributes = ts.attributes.get();
  // The values are copied because equal addresses alone would not show whether the contents were
  // altered. After a throw inside TetGen the surface must hold the same arrays with the same
  // numbers.
  const std::vector<double> before(coordinates, coordinates + 3 * ts.point_count);
  for (const int mode : {VS_TET_TEST_THROW_INT, VS_TET_TEST_THROW_OTHER}) {
    vs_tetgen_test_fail_next(mode);
    EXPECT_EQ(ts.tetrahedralize(true), VK_STATUS_GEOMETRY_FAILED);
    EXPECT_EQ(ts.coordinates.get(), coordinates);
    EXPECT_EQ(ts.attributes.get(), attributes);
    EXPECT_EQ(std::vector<double>(coordinates, coordinates + 3 * ts.point_count), before);
  }
  // Three points never reach TetGen.
  VS_TRIANGLE_SURF_c few(surface);
  add_cloud(&few, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // The status alone would not tell an early refusal from a failed run, so the unchanged run count
  // proves that the three points were turned away beforehand.
  const std::int64_t runs = vs_tetgen_test_run_count();
  EXPECT_EQ(few.tetrahedralize(true), VK_STATUS_GEOMETRY_FAILED);
  EXPECT_EQ(vs_tetgen_test_run_count(), runs);
}

TEST_F(TriangleSurface, OutputPointsTheSurfaceDidNotGiveAreRefused) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_TRIANGLE_SURF_c ts(surface);
  add_cloud(&ts, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // A hand-made output of one tetrahedron on the four records, with no neighbours. Only the
  // attribute of its last corner varies between the cases: 4.0 leads to record 3, the last one
  // there is.
  const int corners[4] = {0, 1, 2, 3};
  const int neighbours[4] = {-1, -1, -1, -1};
  struct Case {
    double last_attribute;
    int status;
  };
  // 0: a point TetGen added; 5: past the four records.
  const Case cases[] = {
      {4.0, VK_STATUS_OK}, {0.0, VK_STATUS_NO_MEMORY}, {5.0, VK_STATUS_GEOMETRY_FAILED}};
  for (const Case& c : cases) {
    const double attributes[4] = {1.0, 2.0, 3.0, c.last_attribute};
    VS_TET_OUTPUT_s out;
    out.tetrahedron_count = 1;
    out.corners = corners;
    out.neighbours = neighbours;
    out.point_count = 4;
    out.attributes = attributes;
    EXPECT_EQ(ts.collect_candidate_faces(out), c.status) << c.last_attribute;
  }
}

// ---------------------------------------------------------------------------
// Boundary loops
// ---------------------------------------------------------------------------

TEST_F(TriangleSurface, ClosedChainEndingAtItsStartClosesWithoutAnExtraEntry) {
  Scene scene;
  scene.add_chain(saddle_loop(24), VS_LINK_CLOSED_END);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  const VK_VEC3_s apex{0.0, 0.0, 0.5};
  VS_BDR_LOOPS_s loops;
  ASSERT_EQ(prepare(&ts, scene, &apex, &loops), VK_STATUS_OK);
  ASSERT_EQ(loops.count, 1);
  const VS_BDR_LOOP_s& loop = loops.loops[0];
  EXPECT_EQ(loop.closed, 1);
  // The chain has 25 samples, but the closing one shares the record of the first, so the loop has
  // 24 entries and wraps round instead of repeating its start.
  ASSERT_EQ(loop.entries.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) {
    const VS_BDR_LOOP_ENTRY_s& e = loop.entries[i];
    EXPECT_EQ(index_of(ts, e.point), static_cast<std::int64_t>(i));
    ASSERT_NE(e.edge, nullptr) << i;
    EXPECT_EQ(e.edge->state, VS_EDGE_BOUNDARY);
    // The edge leads to the next entry, the last one back to the first.
    const VS_SURF_POINT_s* next = loop.entries[(i + 1) % 24].point;
    // An edge key is ordered by address and not by loop direction, so both orientations are
    // accepted. The closing edge from record 23 to record 0 has record 0 as its a.
    EXPECT_TRUE((e.edge_key->a == e.point && e.edge_key->b == next) ||
                (e.edge_key->b == e.point && e.edge_key->a == next));
    EXPECT_EQ(e.point->type, i == 0 ? VS_POINT_CHAIN_JOIN : VS_POINT_CHAIN) << i;
  }
}

TEST_F(TriangleSurface, BoundaryPointOnALoopEdgeTakesItsPlace) {
  Scene scene;
  const std::vector<Vec3> loop_points = saddle_loop(24);
  scene.add_chain(loop_points, VS_LINK_CLOSED_END);
  // Between loop points 3 and 4, a little inside.
  const Vec3& p = loop_points[3];
  const Vec3& q = loop_points[4];
  const double inward = 0.98;
  scene.add_point({inward * 0.5 * (p[0] + q[0]), inward * 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])},
                  0);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  const VK_VEC3_s apex{0.0, 0.0, 0.5};
  VS_BDR_LOOPS_s loops;
  ASSERT_EQ(prepare(&ts, scene, &apex, &loops), VK_STATUS_OK);
  const VS_BDR_LOOP_s& loop = loops.loops[0];
  // The boundary point near this stretch takes the place of the edge from entry 3 to entry 4, so
  // the entry stays in the loop but leads nowhere.
  EXPECT_EQ(loop.entries[3].edge, nullptr);
  // The edge was a candidate and left the loop; between two chain ends it
  // is a lone edge now.
  const auto edge = ts.edges.find(VS_EDGE_KEY_s{&ts.points[3], &ts.points[4]});
  ASSERT_NE(edge, ts.edges.end());
  EXPECT_EQ(edge->second.state, VS_EDGE_LONE);
  EXPECT_EQ(ts.points[3].type, VS_POINT_CHAIN_END);
  EXPECT_EQ(ts.points[4].type, VS_POINT_CHAIN_END);
  // Record 24 is the added boundary point, the first record after the 24 of the loop. It stays
  // lone, and record 5, away from the gap, keeps its plain chain type.
  EXPECT_EQ(ts.points[24].type, VS_POINT_LONE_BOUNDARY);
  EXPECT_EQ(ts.points[5].type, VS_POINT_CHAIN);
}

TEST_F(TriangleSurface, OpenLoopsEndInChainEndsAndJoinTheirChains) {
  Scene scene;
  const std::vector<Vec3> all = saddle_loop(24, 1.0, false);
  // Two chains over the first 13 points, the second walked backwards.
  std::vector<Vec3> first(all.begin(), all.begin() + 7);
  std::vector<Vec3> second(all.begin() + 6, all.begin() + 13);
  std::reverse(second.begin(), second.end());
  scene.add_chain(first, VS_LINK_JOINED);
  scene.add_chain(second, VS_LINK_OPEN_END, 0);
  scene.add_point({0.0, 0.0, 0.4}, 1);
  scene.add_point({0.0, -0.5, 0.1}, 1);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  VS_BDR_LOOPS_s loops;
  ASSERT_EQ(prepare(&ts, scene, nullptr, &loops), VK_STATUS_OK);
  ASSERT_EQ(loops.count, 1);
  const VS_BDR_LOOP_s& loop = loops.loops[0];
  EXPECT_EQ(loop.closed, 0);
  ASSERT_EQ(loop.entries.size(), 13u);
  for (std::size_t i = 0; i < 13; ++i) {
    // Along the loop, the points are those of the circle in order.
    const VK_VEC3_s x = vs_point_xyz(*loop.entries[i].point);
    EXPECT_NEAR(x.x, all[i][0], 1e-15);
    EXPECT_NEAR(x.y, all[i][1], 1e-15);
  }
  EXPECT_EQ(loop.entries[0].point->type, VS_POINT_CHAIN_END);
  EXPECT_EQ(loop.entries[6].point->type, VS_POINT_CHAIN_JOIN);
  EXPECT_EQ(loop.entries[12].point->type, VS_POINT_CHAIN_END);
  // An open loop of 13 entries has 12 edges, so the last entry has none; in a closed loop it would
  // lead back to the first.
  EXPECT_EQ(loop.entries[12].edge, nullptr);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NE(loop.entries[i].edge, nullptr) << i;
}

TEST_F(TriangleSurface, ChainCollapsedToOnePointLeavesNoLoop) {
  Scene scene;
  scene.add_chain({{0.0, 0.0, 0.0}, {0.001, 0.0, 0.0}, {0.002, 0.001, 0.0}}, VS_LINK_OPEN_END);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  ts.classify_constraints();
  ASSERT_EQ(ts.sample_points(scene.table, scene.list), VK_STATUS_OK);
  // All three samples merge into one record, and one point cannot make an edge. Building the loops
  // must then report bad settings, leave the loop count at 0 and keep the point's type as the
  // sampling set it.
  ASSERT_EQ(ts.point_count, 1);
  VS_BDR_LOOPS_s loops;
  EXPECT_EQ(ts.build_boundary_loops(scene.list, &loops), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(loops.count, 0);
  EXPECT_EQ(ts.points[0].type, VS_POINT_LONE_BOUNDARY);
}

TEST_F(TriangleSurface, LoopEntriesCarryTheCurveNormalTurnedToTheChain) {
  Scene scene;
  const std::vector<Vec3> all = saddle_loop(24);
  const Vec3 n{0.0, 0.0, 1.0};
  std::vector<Vec3> first(all.begin(), all.begin() + 13);
  // The second chain runs from point 12 to the closing repeat of point 0, so both of its ends are
  // shared with the first chain. That gives 13 + 13 - 2 = 24 entries, and the two shared ones are
  // the junctions.
  std::vector<Vec3> second(all.begin() + 12, all.end());
  std::reverse(second.begin(), second.end());
  scene.add_chain(first, VS_LINK_JOINED, 1, 0, &n);
  scene.add_chain(second, VS_LINK_CLOSED_END, 0, 0, nullptr);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  const VK_VEC3_s apex{0.0, 0.0, 0.5};
  VS_BDR_LOOPS_s loops;
  ASSERT_EQ(prepare(&ts, scene, &apex, &loops), VK_STATUS_OK);
  const VS_BDR_LOOP_s& loop = loops.loops[0];
  EXPECT_EQ(loop.normal, 1);
  ASSERT_EQ(loop.entries.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) {
    const VS_BDR_LOOP_ENTRY_s& e = loop.entries[i];
    // The first chain's points and its junction with the second have a
    // normal; the second chain's inner points have none.
    const bool normal = i <= 12;
    EXPECT_EQ(e.has_normal, normal ? 1 : 0) << i;
    if (normal) {
      EXPECT_EQ(e.normal.z, 1.0) << i;
    }
  }
  EXPECT_EQ(loop.entries[12].point->type, VS_POINT_CHAIN_JOIN);
  EXPECT_EQ(loop.entries[0].point->type, VS_POINT_CHAIN_JOIN);
  // The apex went in as an extra point and not as a constraint, so it does not count as interior
  // material.
  EXPECT_EQ(ts.flags, VS_TSURF_NORMAL_BOUNDARY);
}

// ---------------------------------------------------------------------------
// Extra points
// ---------------------------------------------------------------------------

TEST_F(TriangleSurface, OffsetPointMovesInwardsTowardsTheCentre) {
  const VK_VEC3_s q{1, 0, 0};
  const VK_VEC3_s p{0, 0, 0};
  const VK_VEC3_s r{2, 0, 0};
  const VK_VEC3_s n{0, 0, 1};
  struct Case {
    bool with_p;
    VK_VEC3_s centre;
    VK_VEC3_s expected;
  };
  // With the centre far away the point lands 0.16 from q, which is 1.6 times the length 0.1 passed
  // in. With the centre 0.15 away it lands at 0.125, halfway between 0.1 and 0.15, and so stays
  // short of the centre.
  const Case cases[] = {
      {true, {1, 5, 0}, {1, 0.16, 0}},
      {true, {1, 0.15, 0}, {1, 0.125, 0}},
      {false, {1, 5, 0}, {1, 0.16, 0}},  // t = r - q alone
  };
  for (const Case& c : cases) {
    VK_VEC3_s out{};
    ASSERT_TRUE(vs_offset_point(q, c.with_p ? &p : nullptr, r, n, 0.1, c.centre, &out));
    EXPECT_NEAR(out.x, c.expected.x, 1e-15);
    EXPECT_NEAR(out.y, c.expected.y, 1e-15);
    EXPECT_NEAR(out.z, c.expected.z, 1e-15);
  }
  VK_VEC3_s out{};
  EXPECT_FALSE(vs_offset_point(q, &q, r, n, 0.1, {1, 5, 0}, &out));               // p = q
  // With the normal parallel to t there is no single direction square to both in which to move the
  // point, so the call has to refuse.
  EXPECT_FALSE(vs_offset_point(q, nullptr, r, {1, 0, 0}, 0.1, {1, 5, 0}, &out));  // n along t
  EXPECT_FALSE(vs_offset_point(q, nullptr, r, n, 0.1, {1, 0.1, 0}, &out));        // at the centre
}

TEST_F(TriangleSurface, OffsetPointsStayWithinTheSpareSlots) {
  Scene scene;
  const Vec3 n{0.0, 0.0, 1.0};
  scene.add_chain(saddle_loop(24), VS_LINK_CLOSED_END, 1, 0, &n);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  const VK_VEC3_s apex{0.0, 0.0, 0.5};
  VS_BDR_LOOPS_s loops;
  ASSERT_EQ(prepare(&ts, scene, &apex, &loops), VK_STATUS_OK);
  // The second pass adds its points only to a run without one.
  ts.point_count -= 1;
  // The apex was the last record added, so lowering the point count drops it. Resetting the extra
  // count as well puts the surface in the state of a run that took no extra point.
  ts.extra_count = 0;
  const std::int64_t base = ts.point_count;
  ts.add_offset_points(loops, {0.0, 0.0, 0.0});
  // The loop offers 24 places, but only the six spare slots may be filled. By the sum checked in
  // the sampling test the capacity is 25 + 6 = 31, so with 24 records in use the limit is the
  // number of extra points, not a full array.
  EXPECT_EQ(ts.extra_count, 6u);
  EXPECT_EQ(ts.point_count, base + 6);
  EXPECT_LE(ts.point_count, ts.point_capacity);
  for (std::int64_t i = base; i < ts.point_count; ++i) {
    EXPECT_EQ(ts.points[i].type, VS_POINT_EXTRA);
    // Inside the unit circle, off the loop.
    const VK_VEC3_s x = vs_point_xyz(ts.points[i]);
    // The middle of a loop edge lies at radius cos(7.5 degrees) = 0.9914, so a radius below 0.99
    // is inside every edge of the loop and not merely inside the circle.
    EXPECT_LT(std::hypot(x.x, x.y), 0.99);
  }
}

// ---------------------------------------------------------------------------
// Writing rules, with the extraction scripted
// ---------------------------------------------------------------------------

// What the scripted extraction answers in one pass.
struct ScriptedList {
  int status = VK_STATUS_OK;
  int entries = 1;  // candidates taken, from the first
  int missed = 0;   // boundary points not covered
  double score = 1.0;
  int consistent = 1;
};

// Besides the answers for both passes, this records how often each was asked for and the k given
// to the second, which is how the tests see the path the build took.
struct Script {
  ScriptedList first;
  ScriptedList second;
  int first_calls = 0;
  int second_calls = 0;
  std::uint32_t second_k = 0;
};
// The extraction hooks are plain functions without a context argument, so the script has to be
// global. The fixture resets it before each test.
Script g_script;

int scripted_fill(const ScriptedList& s, VS_TRIANGLE_SURF_c* surface, std::uint32_t n,
                  SurfaceTriangleList* out) {
  // A scripted failure returns before the list is touched. The reservation below is a real
  // allocation and answers no memory when it fails, so the tests that count down allocations pass
  // through here too.
  if (s.status != VK_STATUS_OK) return s.status;
  if (!out->reserve(s.entries)) return VK_STATUS_NO_MEMORY;
  for (int i = 0; i < s.entries && i < surface->triangles.count; ++i)
    out->append(&surface->triangles[i], 1);
  // Here n is the number of boundary points, so 24 with one missed gives 23 covered. The value is
  // unsigned, so missed must not exceed n.
  out->covered = n - static_cast<std::uint32_t>(s.missed);
  out->coverage = out->covered;
  out->score = s.score;
  out->consistent = s.consistent;
  return VK_STATUS_OK;
}
int scripted_first(VS_TRIANGLE_SURF_c* surface, std::uint32_t n, VS_BDR_LOOPS_s*,
                   SurfaceTriangleList* out) {
  ++g_script.first_calls;
  return scripted_fill(g_script.first, surface, n, out);
}
int scripted_second(VS_TRIANGLE_SURF_c* surface, std::uint32_t k, std::uint32_t n, VS_BDR_LOOPS_s*,
                    SurfaceTriangleList* out) {
  ++g_script.second_calls;
  g_script.second_k = k;
  return scripted_fill(g_script.second, surface, n, out);
}
const VS_EXTRACTION_s kScripted = {scripted_first, scripted_second};

class TriangleSurfaceBuild : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    g_script = Script{};
    vs_test_set_extraction(&kScripted);
  }
  void TearDown() override {
    // The seams outlive a test, so one left armed would act on the next test that runs. Null
    // brings the real extraction back.
    vs_test_set_extraction(nullptr);
    vs_tetgen_test_fail_next(0);
    vk_aligned_test_fail_allocation(0);
    CurveTest::TearDown();
  }

  // A saddle loop of 24 points around an interior point above its centre.
  static void make_scene(Scene* scene) {
    scene->add_chain(saddle_loop(24), VS_LINK_CLOSED_END);
    scene->add_point({0.0, 0.0, 0.3}, 1);
  }
  int build(Scene& scene, VS_TRIANGLE_SURF_c* ts, VS_MESH_s* mesh) {
    // The run counter keeps going across tests, so only the difference over this one build is
    // meaningful.
    const std::int64_t runs = vs_tetgen_test_run_count();
    const int status = ts->build(&scene.table, centre, nullptr, scene.list, mesh);
    tetgen_runs = vs_tetgen_test_run_count() - runs;
    return status;
  }

  // The second pass adds this centre as its extra point. It is 0.3 below the interior point of the
  // usual scene, too far away to be merged with it and refused.
  VK_VEC3_s centre{0.0, 0.0, 0.0};
  std::int64_t tetgen_runs = 0;
};

TEST_F(TriangleSurfaceBuild, FinalFirstListIsWrittenOnce) {
  Scene scene;
  make_scene(&scene);
  // The default script misses no boundary point and is consistent, which makes the list final, so
  // one pass and one TetGen run are enough.
  g_script.first.entries = 3;
  VS_TRIANGLE_SURF_c ts(scene.surface);
  VS_MESH_s mesh(scene.surface);
  ASSERT_EQ(build(scene, &ts, &mesh), VK_STATUS_OK);
  EXPECT_EQ(g_script.first_calls, 1);
  EXPECT_EQ(g_script.second_calls, 0);
  EXPECT_EQ(tetgen_runs, 1);
  EXPECT_EQ(mesh.triangles.count, 3);
  EXPECT_EQ(ts.extra_count, 0u);
}

TEST_F(TriangleSurfaceBuild, WritingRulesPickTheListTheMeshKeeps) {
  // Missing none of the 24 boundary points and being consistent makes a list final; missing one
  // still leaves it complete, missing two does not. A complete first list goes into the mesh at
  // once and is replaced only by a second one that is final or has the lower score. A negative
  // score rules the first list out even with nothing missed.
  struct Case {
    const char* name;
    ScriptedList first;
    ScriptedList second;
    int status;
    std::int64_t mesh_triangles;  // 0: nothing written
    bool states_restored;         // the first list's mesh numbers are in the points
  };
  // Lists as (status, entries, missed boundary points, score, consistent),
  // over 24 boundary points.
  const Case cases[] = {
      {"complete, not final; second final",
       {0, 1, 1, 1.0, 1},
       {0, 2, 0, 1.0, 1},
       VK_STATUS_OK,
       2,
       false},
      {"complete, not consistent; second final",
       {0, 1, 0, 1.0, 0},
       {0, 2, 0, 1.0, 1},
       VK_STATUS_OK,
       2,
       false},
      {"both complete, second not better",
       {0, 1, 1, 1.0, 1},
       {0, 2, 1, 2.0, 1},
       VK_STATUS_OK,
       1,
       true},
      {"both complete, second better",
       {0, 1, 1, 2.0, 1},
       {0, 2, 1, 1.0, 1},
       VK_STATUS_OK,
       2,
       false},
      {"first incomplete, second complete",
       {0, 1, 2, 1.0, 1},
       {0, 2, 1, 1.0, 1},
       VK_STATUS_OK,
       2,
       false},
      {"first incomplete, second final",
       {0, 1, 2, 1.0, 1},
       {0, 2, 0, 1.0, 1},
       VK_STATUS_OK,
       2,
       false},
      {"neither complete",
       {0, 1, 2, 1.0, 1},
       {0, 2, 2, 1.0, 1},
       VK_STATUS_GEOMETRY_FAILED,
       0,
       false},
      {"first without score",
       {0, 1, 0, -1.0, 1},
       {0, 2, 3, 1.0, 1},
       VK_STATUS_GEOMETRY_FAILED,
       0,
       false},
      {"second extraction fails",
       {0, 1, 1, 1.0, 1},
       {VK_STATUS_NO_MEMORY, 2, 0, 1.0, 1},
       VK_STATUS_NO_MEMORY,
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    make_scene(&scene);
    // The fixture resets the script once per test, so the call counts have to be cleared here for
    // each case.
    g_script = Script{};
    g_script.first = c.first;
    g_script.second = c.second;
    VS_TRIANGLE_SURF_c ts(scene.surface);
    VS_MESH_s mesh(scene.surface);
    EXPECT_EQ(build(scene, &ts, &mesh), c.status);
    EXPECT_EQ(g_script.second_calls, 1);
    EXPECT_EQ(tetgen_runs, 2);
    // The centre was the one extra point of the second pass.
    EXPECT_EQ(ts.extra_count, 1u);
    EXPECT_EQ(g_script.second_k, 1u);
    // The first lists have one triangle and the second ones two, so the count alone tells which
    // list the mesh holds. When the second extraction fails, the first list stays written although
    // the build returns the error.
    EXPECT_EQ(mesh.triangles.count, c.mesh_triangles);
    if (c.states_restored) {
      ASSERT_GT(mesh.points.count, 0);
      // A point's state holds its number in the mesh counted from one. The second pass works on
      // the same point records, so when the first list is kept its numbers must stand in them at
      // the end.
      for (std::int64_t i = 0; i < mesh.points.count; ++i)
        EXPECT_EQ(mesh.points[i].source->state, i + 1);
    }
  }
}

TEST_F(TriangleSurfaceBuild, FailedSecondTetrahedralisationFailsEvenAfterACompleteFirstList) {
  Scene scene;
  make_scene(&scene);
  g_script.first.missed = 1;
  VS_TRIANGLE_SURF_c ts(scene.surface);
  VS_MESH_s mesh(scene.surface);
  // The first run is over when the extraction runs; the seam hits the
  // second.
  struct Hook {
    static int first(VS_TRIANGLE_SURF_c* s, std::uint32_t n, VS_BDR_LOOPS_s* l,
                     SurfaceTriangleList* out) {
      // The failure is armed from inside the first extraction, when the first tetrahedralisation
      // is already done. Armed before the build it would hit that first run instead.
      vs_tetgen_test_fail_next(VS_TET_TEST_THROW_INT);
      return scripted_first(s, n, l, out);
    }
  };
  const VS_EXTRACTION_s hooked = {Hook::first, scripted_second};
  vs_test_set_extraction(&hooked);
  EXPECT_EQ(build(scene, &ts, &mesh), VK_STATUS_GEOMETRY_FAILED);
  EXPECT_EQ(g_script.second_calls, 0);
  // The first list misses one boundary point, so it is complete and already written. It stays in
  // the mesh although the build as a whole fails.
  EXPECT_EQ(mesh.triangles.count, 1);
}

TEST_F(TriangleSurfaceBuild, TooFewBoundaryPointsEndTheBuild) {
  // A boundary line short enough to keep only its ends, around interior
  // points that leave the plane.
  Scene scene;
  // Interior points bring the spacing of 0.08, so the middle sample, 0.05 from either end, is
  // dropped and two boundary points remain. Together with the three interior points that is enough
  // for TetGen to run, but the build stops before the extraction.
  scene.add_chain({{0.0, 0.0, 0.0}, {0.05, 0.0, 0.0}, {0.1, 0.0, 0.0}}, VS_LINK_OPEN_END);
  scene.add_point({0.05, 0.3, 0.1}, 1);
  scene.add_point({0.05, -0.3, 0.2}, 1);
  scene.add_point({0.3, 0.0, 0.4}, 1);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  VS_MESH_s mesh(scene.surface);
  EXPECT_EQ(build(scene, &ts, &mesh), VK_STATUS_TOO_FEW_POINTS);
  EXPECT_EQ(tetgen_runs, 1);
  EXPECT_EQ(g_script.first_calls, 0);
}

TEST_F(TriangleSurfaceBuild, CloudsTheTetrahedralisationCannotTakeFailBeforeIt) {
  // A flat loop and no extra point: coplanar.
  Scene scene;
  std::vector<Vec3> flat = saddle_loop(24);
  for (Vec3& p : flat) p[2] = 0.0;
  scene.add_chain(flat, VS_LINK_CLOSED_END);
  VS_TRIANGLE_SURF_c ts(scene.surface);
  VS_MESH_s mesh(scene.surface);
  EXPECT_EQ(build(scene, &ts, &mesh), VK_STATUS_GEOMETRY_FAILED);
  EXPECT_EQ(tetgen_runs, 0);
  EXPECT_EQ(g_script.first_calls, 0);
  // Both candidate extra points on a loop point: refused.
  VS_TRIANGLE_SURF_c again(scene.surface);
  // The flattened loop has its first sample exactly at this position, so both candidates are
  // duplicates and the cloud stays flat.
  const VK_VEC3_s on_loop[2] = {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  EXPECT_EQ(again.build(&scene.table, centre, on_loop, scene.list, &mesh),
            VK_STATUS_GEOMETRY_FAILED);
  // The first candidate refused, the second taken: the surface leaves the
  // plane and the run goes on to the extraction.
  VS_TRIANGLE_SURF_c third(scene.surface);
  const VK_VEC3_s second_taken[2] = {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.06}};
  EXPECT_EQ(third.build(&scene.table, centre, second_taken, scene.list, &mesh), VK_STATUS_OK);
  EXPECT_EQ(third.extra_count, 1u);
  // The count is over all three builds: the first two ended before any extraction, and the third
  // needed one pass because the default script is final.
  EXPECT_EQ(g_script.first_calls, 1);
}

TEST_F(TriangleSurfaceBuild, EveryAllocationFailureAnswersNoMemory) {
  Scene scene;
  make_scene(&scene);
  g_script.first.missed = 1;  // through both passes and a rewrite
  g_script.second.entries = 2;
  int failures = 0;
  for (int countdown = 1; countdown < 100000; ++countdown) {
    // A new surface and mesh each round make every build start from nothing. They are constructed
    // before the failure is armed, so the countdown covers only allocations made by the build.
    VS_TRIANGLE_SURF_c ts(scene.surface);
    VS_MESH_s mesh(scene.surface);
    vk_aligned_test_fail_allocation(countdown);
    const int status = ts.build(&scene.table, centre, nullptr, scene.list, &mesh);
    // A countdown of 0 means that the chosen allocation was reached and refused. It must be read
    // before the next line disarms the seam. The first round in which it is not reached is a full,
    // undisturbed build, which ends the loop.
    const bool failed = vk_aligned_test_countdown() == 0;
    vk_aligned_test_fail_allocation(0);
    if (!failed) {
      EXPECT_EQ(status, VK_STATUS_OK);
      break;
    }
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
    ++failures;
  }
  EXPECT_GT(failures, 10);
}


// ---------------------------------------------------------------------------
// The whole build with the real extraction
// ---------------------------------------------------------------------------

class TriangleSurfaceExtractedBuild : public TriangleSurfaceBuild {
 protected:
  void SetUp() override {
    TriangleSurfaceBuild::SetUp();
    // The base set-up has just installed the scripted extraction, so it has to be taken out after
    // that call and not before.
    vs_test_set_extraction(nullptr);
  }
};

TEST_F(TriangleSurfaceExtractedBuild, EveryAllocationFailureAnswersNoMemoryAndGivesTheArraysBack) {
  // With its interior point through the inner chain, without it through
  // the vague chain.
  for (const bool interior : {true, false}) {
    SCOPED_TRACE(interior ? "inner chain" : "vague chain");
    Scene scene;
    if (interior) {
      make_scene(&scene);
    } else {
      scene.add_chain(saddle_loop(24), VS_LINK_CLOSED_END);
    }
    int failures = 0;
    for (int countdown = 1; countdown < 100000; ++countdown) {
      VS_TRIANGLE_SURF_c ts(scene.surface);
      VS_MESH_s mesh(scene.surface);
      vk_aligned_test_fail_allocation(countdown);
      const int status = build(scene, &ts, &mesh);
      const bool failed = vk_aligned_test_countdown() == 0;
      vk_aligned_test_fail_allocation(0);
      if (!failed) {
        ASSERT_EQ(status, VK_STATUS_OK);
        EXPECT_GT(mesh.triangles.count, 0);
        break;
      }
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
      // The coordinates lent to TetGen are the surface's again.
      if (tetgen_runs > 0) {
        // A failure before the first TetGen run may come while these arrays are still being
        // allocated, so they are checked only once a run has started. From then on they must be
        // back in the surface however the build ended.
        EXPECT_NE(ts.coordinates.get(), nullptr) << countdown;
        EXPECT_NE(ts.attributes.get(), nullptr) << countdown;
      }
      ++failures;
    }
    EXPECT_GT(failures, 8);
  }
}

}  // namespace
}  // namespace pelkor_test
