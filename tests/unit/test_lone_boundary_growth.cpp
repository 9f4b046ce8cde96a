// The growth near boundary points that lie on no loop edge: an edge between
// two of them is searched at a lower priority and never grown onto a point
// already on the front, and a triangle that would close the fan of such a
// point is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using LoneBoundaryGrowth = CurveTest;

// The edge 0 1 between two points of the given types, with a triangle on
// each side of it in the plane: 0 1 2 and 0 1 3.
struct Across {
  Across(VS_VSURF_INIT_PARA_c *owner, std::int32_t end_type)
      : h(owner, {{0, 0, 0, end_type},
                  {1, 0, 0, end_type},
                  {0.5, 1, 0},
                  {0.5, -1, 0}}) {
    h.triangles({{0, 1, 2}, {0, 1, 3}});
    h.mark_lone_edges();
  }
  HandTriangleSurface h;
};

TEST_F(LoneBoundaryGrowth, EdgeCandidatesAcrossALoneEdgeWaitBehindTheOthers) {
  struct Case {
    std::int32_t end_type;
    std::int32_t edge_state;
    std::int32_t priority;
  };
  for (const Case c : {Case{VS_POINT_LONE_BOUNDARY, VS_EDGE_LONE, 10},
                       Case{VS_POINT_CHAIN_END, VS_EDGE_LONE, 10},
                       Case{VS_POINT_INNER, VS_EDGE_FREE, 0}}) {
    Across across(make_k3(), c.end_type);
    HandTriangleSurface &h = across.h;
    VS_EDGE_Data_s *e = h.edge(0, 1);
    ASSERT_EQ(e->state, c.edge_state) << c.end_type;
    VS_EXTRACT_TRIANGLE_BASE_c engine(&h.surface, VS_EXTRACT_VAGUE);
    engine.set_default_weights();
    const VS_TRI_s *t = h.triangle(0);
    const int slot = t->slot_of(e);
    const VS_NEIGHBOUR_CHOICE_s choice =
        engine.best_neighbour(t, 1, h.key(0, 1), e, vs_side_on_slot(1, slot));
    ASSERT_EQ(choice.triangle, h.triangle(1)) << c.end_type;
    VS_PENDING_SET_s pending;
    ASSERT_EQ(engine.queue_edge(nullptr, choice, &pending), VK_STATUS_OK);
    EXPECT_EQ(pending.take_first().priority, c.priority) << c.end_type;

    // Alone, the triangle finds no neighbour anywhere: its lone edge does
    // not count as unmatched, any other edge does.
    HandTriangleSurface single(
        make_k3(), {{0, 0, 0, c.end_type}, {1, 0, 0, c.end_type}, {0.5, 1, 0}});
    single.triangles({{0, 1, 2}});
    single.mark_lone_edges();
    VS_EXTRACT_TRIANGLE_BASE_c alone(&single.surface, VS_EXTRACT_VAGUE);
    alone.set_default_weights();
    VS_NEIGHBOUR_CHOICE_s choices[3];
    EXPECT_EQ(alone.unmatched_edges(single.triangle(0), 1, choices),
              c.edge_state == VS_EDGE_LONE ? 2 : 3)
        << c.end_type;
  }
}

TEST_F(LoneBoundaryGrowth,
       VertexTestRefusesThePointsOnTheFrontAcrossALoneEdge) {
  struct Case {
    std::int32_t end_type;
    std::int32_t opposite_state;
    bool accepted;
  };
  const Case cases[] = {
      {VS_POINT_LONE_BOUNDARY, 0, true},  // a free point is always taken
      {VS_POINT_LONE_BOUNDARY, 1, false}, // on the front, across a lone edge
      {VS_POINT_INNER, 1, true},     // on the front, the other edges have room
      {VS_POINT_INNER, -1, false},   // an inner point already surrounded
      {VS_POINT_INNER, 2000, false}, // a loop point already surrounded
  };
  for (const Case &c : cases) {
    Across across(make_k3(), c.end_type);
    HandTriangleSurface &h = across.h;
    VS_EXTRACT_TRIANGLE_BASE_c engine(&h.surface, VS_EXTRACT_VAGUE);
    // A list in two pieces: an untouched pair of edges does not refuse.
    engine.connected = 0;
    h.point(3)->state = c.opposite_state;
    EXPECT_EQ(engine.accepts_vertex(*h.triangle(1), h.edge(0, 1)), c.accepted)
        << c.end_type << " " << c.opposite_state;
  }
}

TEST_F(LoneBoundaryGrowth, TriangleClosingTheFanOfABorderPointIsRefused) {
  // Point 0 between the open edges 0 1 and 0 2, each with one triangle: the
  // triangle 0 1 2 would close its fan.
  struct Case {
    std::int32_t type;
    std::int32_t state;
    bool spared;
  };
  const Case cases[] = {
      {VS_POINT_LONE_BOUNDARY, 2, false}, {VS_POINT_CHAIN_END, 2, false},
      {VS_POINT_CHAIN, 2, true},          {VS_POINT_INNER, 2, true},
      {VS_POINT_LONE_BOUNDARY, 3, true},
  };
  for (const Case &c : cases) {
    HandTriangleSurface h(make_k3(), {{0, 0, 0, c.type}, {1, 0, 0}, {0, 1, 0}});
    h.triangles({{0, 1, 2}});
    h.point(0)->state = c.state;
    h.edge(0, 1)->selected = 1;
    h.edge(0, 2)->selected = 1;
    EXPECT_EQ(vs_spares_lone_points(*h.triangle(0)), c.spared)
        << c.type << " " << c.state;
    // With only one of its edges taken the fan stays open.
    h.edge(0, 2)->selected = 0;
    EXPECT_TRUE(vs_spares_lone_points(*h.triangle(0))) << c.type;
  }
}

} // namespace
} // namespace pelkor_test
