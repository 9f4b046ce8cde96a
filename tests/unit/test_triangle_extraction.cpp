// The extraction's growth engine on hand-built triangle surfaces: weights,
// the front kept in the point states, the vertex and neighbour tests, the
// seed set, growth across a fan, and connectivity and orientation of long
// lists without deep recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using TriangleExtraction = CurveTest;

constexpr double kPi = 3.14159265358979323846;

TEST_F(TriangleExtraction, WeightsScaleWithTheSurfaceMeans) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  VS_TRIANGLE_SURF_c surface(owner);
  surface.mean_edge_length = 2.0;
  surface.mean_circumradius = 0.5;
  VS_EXTRACT_TRIANGLE_BASE_c engine(&surface, VS_EXTRACT_VAGUE);
  // The constructor sets 0, 1 and 0; the weights that depend on the surface's means come with
  // set_default_weights, which the engines below call before they are used.
  EXPECT_EQ(engine.w_area, 0.0);
  EXPECT_EQ(engine.w_radius, 1.0);
  EXPECT_EQ(engine.w_normal, 0.0);
  EXPECT_EQ(engine.sequence, 1);
  // -0.5 is the cosine of 120 degrees and the inner kind's -0.70710678 that of 135, so the inner
  // extractor accepts steeper folds. The second value is compared exactly, with these eight
  // digits.
  EXPECT_EQ(engine.min_neighbour_cos, -0.5);
  engine.set_default_weights();
  EXPECT_DOUBLE_EQ(engine.w_area, 0.25);
  EXPECT_DOUBLE_EQ(engine.w_radius, 0.84);
  EXPECT_DOUBLE_EQ(engine.w_normal, 0.33);
  EXPECT_EQ(VS_EXTRACT_TRIANGLE_BASE_c(&surface, VS_EXTRACT_INNER).min_neighbour_cos,
            -0.70710678);
}

TEST_F(TriangleExtraction, PointStatesKeepTheFront) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  HandTriangleSurface h(owner, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  h.triangles({{0, 1, 2}, {1, 2, 3}});
  // Marked by hand, so that this edge counts as a loop edge in the point states while the other
  // outer edges count as open.
  h.edge(0, 1)->state = VS_EDGE_BOUNDARY;
  VS_EXTRACT_TRIANGLE_BASE_c engine(&h.surface, VS_EXTRACT_VAGUE);
  engine.set_default_weights();
  SurfaceTriangleList list;
  // Edges point at entries of the list, as the check against &list[0] shows, so the entries must
  // not move while triangles are added.
  ASSERT_TRUE(list.reserve(4));
  VS_PENDING_SET_s pending;
  // One empty choice for each edge: no neighbour is offered, so the pending set must still be
  // empty at the end.
  const VS_NEIGHBOUR_CHOICE_s none[3];
  ASSERT_EQ(engine.add_triangle(h.triangle(0), 1, none, &list, &pending), VK_STATUS_OK);
  // A state adds 1000 for a loop edge and 1 for an open edge at the point. Points 0 and 1 each
  // have the loop edge 0 1 and one open edge, giving 1001; point 2 has two open edges, giving 2.
  EXPECT_EQ(h.point(0)->state, 1001);
  EXPECT_EQ(h.point(1)->state, 1001);
  EXPECT_EQ(h.point(2)->state, 2);
  EXPECT_EQ(h.edge(0, 1)->region[0], &list[0]);
  EXPECT_EQ(h.triangle(0)->in_list, 1);
  ASSERT_EQ(engine.add_triangle(h.triangle(1), 0, none, &list, &pending), VK_STATUS_OK);
  // The second triangle closes edge 1 2 and opens 1 3 and 2 3. Points 1 and 2 each lose one open
  // edge and gain one, so they keep 1001 and 2, and point 3 starts with 2.
  const std::int32_t states[4] = {1001, 1001, 2, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h.point(i)->state, states[i]) << i;
  EXPECT_EQ(h.edge(1, 2)->selected, 2);
  EXPECT_TRUE(pending.empty());
}

TEST_F(TriangleExtraction, ClosedFanSurroundsItsInnerPoint) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // Point 0 inside the triangle 1 2 3, and a point 4 beyond the edge 1 2.
  HandTriangleSurface h(owner, {{0.3, 0.3, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0.2}});
  // The first three triangles use each spoke of point 0 twice. The fourth hangs on spoke 0 1
  // again, where there is no room left.
  h.triangles({{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 4}});
  VS_EXTRACT_TRIANGLE_BASE_c engine(&h.surface, VS_EXTRACT_VAGUE);
  engine.set_default_weights();
  SurfaceTriangleList list;
  ASSERT_TRUE(list.reserve(4));
  VS_PENDING_SET_s pending;
  const VS_NEIGHBOUR_CHOICE_s none[3];
  for (int t = 0; t < 3; ++t)
    ASSERT_EQ(engine.add_triangle(h.triangle(t), 1, none, &list, &pending), VK_STATUS_OK);
  // With no open edge left and no loop edge, the point is surrounded; it gets -1 rather than 0,
  // which stands for a point not yet used.
  EXPECT_EQ(h.point(0)->state, -1);
  // Across the open edge 1 4 of the last candidate, point 0 is opposite.
  EXPECT_FALSE(engine.accepts_vertex(*h.triangle(3), h.edge(1, 4)));
  // Two loop edges and no open one: the fan of a boundary point is complete, so a further triangle
  // is refused there as well.
  h.point(0)->state = 2000;
  EXPECT_FALSE(engine.accepts_vertex(*h.triangle(3), h.edge(1, 4)));
  // Back to the state of an unused point; the same candidate is now accepted, so the refusals came
  // from the state alone.
  h.point(0)->state = 0;
  EXPECT_TRUE(engine.accepts_vertex(*h.triangle(3), h.edge(1, 4)));
}

TEST_F(TriangleExtraction, SteepNeighboursAreLeftToTheInnerExtractor) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // Triangle 0 1 2 in the plane, and 0 1 3 folded about the edge 0 1 so
  // that their normals, run consistently, make 130 degrees.
  const double fold = 130.0 * kPi / 180.0;
  // Point 3 lies at about (0.5, 0.643, 0.766), over the first triangle. The cosine of 130 degrees
  // is about -0.643, below the limit of -0.5 and above the inner kind's -0.707.
  HandTriangleSurface h(owner, {{0, 0, 0},
                                {1, 0, 0},
                                {0.5, 1, 0},
                                {0.5, -std::cos(fold), std::sin(fold)}});
  h.triangles({{0, 1, 2}, {0, 1, 3}});
  VS_TRI_s* t = h.triangle(0);
  for (const std::int32_t kind : {VS_EXTRACT_VAGUE, VS_EXTRACT_EAR_FROM_BOUNDARY, VS_EXTRACT_INNER}) {
    VS_EXTRACT_TRIANGLE_BASE_c engine(&h.surface, kind);
    engine.set_default_weights();
    // Slot 0 is the shared edge 0 1. The returned orientation must continue the surface across it,
    // which is why the oriented normals below make the full 130 degrees.
    const VS_NEIGHBOUR_CHOICE_s c =
        engine.best_neighbour(t, 1, t->keys[0], t->edges[0], vs_side_on_slot(1, 0));
    if (kind == VS_EXTRACT_INNER) {
      ASSERT_EQ(c.triangle, h.triangle(1));
      EXPECT_NEAR(vk_dot3(vs_oriented_normal(*t, 1), vs_oriented_normal(*c.triangle, c.orientation)),
                  std::cos(fold), 1e-12);
    } else {
      EXPECT_EQ(c.triangle, nullptr) << kind;
      EXPECT_EQ(c.score, VS_EXTRACT_NO_SCORE);
    }
  }
}

TEST_F(TriangleExtraction, SeedSetKeepsTheSmallestInOrder) {
  VS_SEED_SET_s seeds(10);
  // After ten offers the set is full and holds 11 as its largest score; the last offer, 6, pushes
  // it out and leaves 1 to 10.
  const double scores[11] = {5, 3, 9, 1, 7, 11, 2, 8, 4, 10, 6};
  for (int i = 0; i < 11; ++i) {
    VS_SEED_ENTRY_s e;
    e.priority = 0;
    e.score = scores[i];
    e.sequence = i;
    seeds.offer(e);
  }
  ASSERT_EQ(seeds.count, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seeds.entries[i].score, i + 1.0);
  // Priority first, then score, then sequence.
  VS_SEED_SET_s small(3);
  // This entry has the lowest score but the worst priority, so the fourth offer pushes it out in
  // spite of its own score of 9. The two entries with score 2 tie and stand in order of sequence.
  small.offer({1, 0.5, nullptr, 1, 0});
  small.offer({0, 2.0, nullptr, 1, 1});
  small.offer({0, 2.0, nullptr, 1, 2});
  small.offer({0, 9.0, nullptr, 1, 3});
  ASSERT_EQ(small.count, 3);
  EXPECT_EQ(small.entries[0].sequence, 1);
  EXPECT_EQ(small.entries[1].sequence, 2);
  EXPECT_EQ(small.entries[2].sequence, 3);
}

// A closed square loop 0 1 2 3 around an inner point 4, with the four fan
// triangles and the two triangles of one diagonal as candidates.
struct SquareFan {
  explicit SquareFan(VS_VSURF_INIT_PARA_c* owner)
      : h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                  {1, 0, 0, VS_POINT_CHAIN},
                  {1, 1, 0, VS_POINT_CHAIN},
                  {0, 1, 0, VS_POINT_CHAIN},
                  {0.5, 0.5, 0.1}}) {
    // The tests rely on this order: 0 to 3 are the fan triangles, 4 and 5 the two of the diagonal
    // 0 2.
    h.triangles({{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {0, 3, 4}, {0, 1, 2}, {0, 2, 3}});
    h.loop({{0}, {1}, {2}, {3}}, true);
  }
  HandTriangleSurface h;
};

TEST_F(TriangleExtraction, PickSeedQueuesOnlyASeedWithoutUnmatchedEdges) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  SquareFan fan(owner);
  VS_EXTRACT_TRIANGLE_BASE_c engine(&fan.h.surface, VS_EXTRACT_VAGUE);
  engine.set_default_weights();
  VS_PENDING_SET_s pending;
  // The diagonal triangle 0 1 2 leaves its edge 0 2 matched by 0 2 3: a
  // seed.  Alone in a surface without 0 2 3 it would not be.
  VS_SEED_SET_s seeds(10);
  seeds.offer({0, 1.0, fan.h.triangle(4), 1, 0});
  ASSERT_EQ(engine.pick_seed(seeds, &pending), VK_STATUS_OK);
  EXPECT_EQ(pending.size(), 1);

  HandTriangleSurface lone(owner, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  lone.triangles({{0, 1, 2}});
  VS_EXTRACT_TRIANGLE_BASE_c other(&lone.surface, VS_EXTRACT_VAGUE);
  other.set_default_weights();
  VS_SEED_SET_s one(10);
  one.offer({0, 1.0, lone.triangle(0), 1, 0});
  VS_PENDING_SET_s empty;
  // Finding no usable seed is not an error: the status is OK and the empty pending set carries the
  // answer.
  ASSERT_EQ(other.pick_seed(one, &empty), VK_STATUS_OK);
  EXPECT_TRUE(empty.empty());
}

TEST_F(TriangleExtraction, GrowthClosesTheFanAroundTheInnerPoint) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  SquareFan fan(owner);
  VS_EXTRACT_TRIANGLE_BASE_c engine(&fan.h.surface, VS_EXTRACT_VAGUE);
  engine.set_default_weights();
  VS_PENDING_SET_s pending;
  // Growth starts from fan triangle 0, queued by hand, so the test does not depend on pick_seed.
  ASSERT_EQ(engine.queue_triangle(0.0, fan.h.triangle(0), 1, &pending), VK_STATUS_OK);
  SurfaceTriangleList list;
  ASSERT_EQ(engine.grow(&list, &pending), VK_STATUS_OK);
  // The fan alone fills the loop; the two diagonal triangles stay out although they are candidates
  // too.
  ASSERT_EQ(list.count, 4);
  // The pointer difference is the index in the surface's triangle array, so a value below 4 means
  // a fan triangle.
  for (int i = 0; i < 4; ++i) EXPECT_LT(list[i].triangle - fan.h.triangle(0), 4) << i;
  EXPECT_EQ(fan.h.point(4)->state, -1);
  // Each corner of the square has its two loop edges and no open edge left, so growth has come to
  // its end there.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fan.h.point(i)->state, 2000) << i;
  EXPECT_EQ(engine.connected, 1);
  // Consistently oriented: every list normal points the same way.
  for (const VS_SURF_TRI_s& e : list)
    EXPECT_GT(vs_oriented_normal(*e.triangle, e.orientation).z *
                  vs_oriented_normal(*list[0].triangle, list[0].orientation).z,
              0.0);
  // The marks live in the surface and outlast the growth, so they have to be cleared before
  // another pass can start.
  fan.h.surface.clear_marks();
  EXPECT_TRUE(fan.h.cleared());
}

// The evaluation's preparation of an orientation: marks off, entries in
// the scratch slots of their edges off the boundary.
void prepare_orientation(SurfaceTriangleList* list) {
  for (VS_SURF_TRI_s& e : *list) e.triangle->in_list = 0;
  vs_record_scratch(list);
}

TEST_F(TriangleExtraction, LongStripIsConnectedAndOrientsWithoutRecursion) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // A walk that called itself for each neighbour could go 100,000 calls deep on this strip.
  const int columns = 50001;  // 100,000 triangles
  std::vector<HandPoint> points;
  for (int i = 0; i < columns; ++i) {
    points.push_back({1.0 * i, 0.0, 0.0});
    points.push_back({1.0 * i, 1.0, 0.0});
  }
  HandTriangleSurface h(owner, points);
  std::vector<std::array<std::int32_t, 3>> triangles;
  for (int i = 0; i + 1 < columns; ++i) {
    // For i = 0 these are 0 1 2 and 1 2 3, and the next square starts with 2 3 4. Each triangle
    // shares an edge with the one after it, which the pairwise check at the end needs.
    triangles.push_back({2 * i, 2 * i + 1, 2 * i + 2});
    triangles.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
  }
  h.triangles(triangles);
  SurfaceTriangleList list;
  ASSERT_TRUE(list.reserve(h.surface.triangles.count));
  // Taken as listed, 0 1 2 and 1 2 3 both run their shared edge from 1 to 2, so equal orientations
  // clash and orient has to turn every other triangle.
  for (VS_TRI_s& t : h.surface.triangles) list.append(&t, 1);
  EXPECT_TRUE(h.surface.list_is_connected(list));
  for (const VS_SURF_TRI_s& e : list) EXPECT_EQ(e.triangle->in_list, 1);
  // The connectivity test leaves the edges' region slots null, while the in_list marks stay set;
  // prepare_orientation takes those off.
  for (const auto& e : h.surface.edges) EXPECT_EQ(e.second.region[0], nullptr);

  prepare_orientation(&list);
  ASSERT_TRUE(list.orient());
  // Neighbours run their shared edge in opposite directions.
  for (std::int64_t i = 0; i + 1 < list.count; ++i) {
    const VS_TRI_s* t = list[i].triangle;
    const VS_TRI_s* u = list[i + 1].triangle;
    for (int s = 0; s < 3; ++s) {
      const int other = u->slot_of(t->edges[s]);
      // Successive triangles share one edge; the other two slots of t are not found in u and are
      // passed over.
      if (other < 0) continue;
      EXPECT_NE(vs_side_on_slot(list[i].orientation, s),
                vs_side_on_slot(list[i + 1].orientation, other))
          << i;
    }
  }
}

TEST_F(TriangleExtraction, TrianglesMeetingAtAVertexAreNeitherConnectedNorOriented) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  HandTriangleSurface h(owner, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
  // The two triangles have point 0 in common but no edge, and both walks go across edges, so
  // neither gets from one to the other.
  h.triangles({{0, 1, 2}, {0, 3, 4}});
  SurfaceTriangleList list;
  ASSERT_TRUE(list.reserve(2));
  list.append(h.triangle(0), 1);
  list.append(h.triangle(1), 1);
  EXPECT_FALSE(h.surface.list_is_connected(list));
  prepare_orientation(&list);
  EXPECT_FALSE(list.orient());
}

TEST_F(TriangleExtraction, PendingSetTakesCandidatesInOrder) {
  VS_PENDING_SET_s pending;
  const int priorities[6] = {10, 0, 0, 20, 0, 10};
  const double scores[6] = {1.0, 3.0, 2.0, 0.0, 2.0, 0.5};
  for (int i = 0; i < 6; ++i) {
    VS_EXTRACT_CANDIDATE_s c;
    c.priority = priorities[i];
    c.score = scores[i];
    c.sequence = i;
    ASSERT_EQ(pending.insert(c), VK_STATUS_OK);
  }
  pending.remove_largest();  // (20, 0.0)
  std::vector<int> order;
  while (!pending.empty()) order.push_back(pending.take_first().sequence);
  // Entry 3 with priority 20 was removed. Priority 0 gives 2 and 4, tied at score 2 and ordered by
  // sequence, then 1 at score 3; priority 10 gives 5 at 0.5 before 0 at 1.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 5, 0}));
}

}  // namespace
}  // namespace pelkor_test
