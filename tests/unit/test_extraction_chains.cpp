// The chains that try the extractors in turn, on hand-built triangle
// surfaces: which runs follow which, by the list each chain hands back and
// by the allocations it makes (every run reserves its own lists), and
// allocation failures at every step of the vague chain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/aligned_storage.h"
#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using ExtractionChains = CurveTest;

constexpr double kPi = 3.14159265358979323846;
const VK_VEC3_s kUp{0.0, 0.0, 1.0};
const VK_VEC3_s kDown{0.0, 0.0, -1.0};

// A countdown no run reaches: what is left of it counts the allocations.
constexpr int kNoFailure = 1 << 30;

int allocations(const std::function<void()> &run) {
  vk_aligned_test_fail_allocation(kNoFailure);
  run();
  const int used = kNoFailure - vk_aligned_test_countdown();
  vk_aligned_test_fail_allocation(0);
  return used;
}

using Hand = std::unique_ptr<HandTriangleSurface>;

// Five fan triangles around an inner point, the rim a closed loop running
// counter-clockwise seen from +z; with a normal, every rim point carries
// it and the surface checks the lists against it.
Hand fan(VS_VSURF_INIT_PARA_c *owner, const VK_VEC3_s *normal) {
  std::vector<HandPoint> points{{0.0, 0.0, 0.0, VS_POINT_INNER}};
  for (int i = 1; i <= 5; ++i) {
    const double a = 2.0 * kPi * i / 5;
    points.push_back({std::cos(a), std::sin(a), 0.0, VS_POINT_CHAIN});
  }
  Hand h = std::make_unique<HandTriangleSurface>(owner, points);
  h->triangles({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}});
  std::vector<HandLoopEntry> entries;
  for (int i = 1; i <= 5; ++i)
    entries.push_back({i, true, normal != nullptr ? 1 : 0,
                       normal != nullptr ? *normal : kUp});
  h->loop(entries, true, normal != nullptr);
  if (normal != nullptr)
    h->surface.flags |= VS_TSURF_NORMAL_BOUNDARY;
  return h;
}

// Separate square fans around inner points, each rim its own loop: no
// single sheet covers them.
Hand separate_fans(VS_VSURF_INIT_PARA_c *owner) {
  std::vector<HandPoint> points;
  std::vector<std::array<std::int32_t, 3>> fans;
  for (int i = 0; i < 2; ++i) {
    const double x = 10.0 * i;
    points.push_back({x, 0, 0, VS_POINT_INNER});
    points.push_back({x + 1, 1, 0, VS_POINT_CHAIN_JOIN});
    points.push_back({x - 1, 1, 0, VS_POINT_CHAIN});
    points.push_back({x - 1, -1, 0, VS_POINT_CHAIN});
    points.push_back({x + 1, -1, 0, VS_POINT_CHAIN});
    for (int j = 0; j < 4; ++j)
      fans.push_back({5 * i, 5 * i + 1 + j, 5 * i + 1 + (j + 1) % 4});
  }
  Hand h = std::make_unique<HandTriangleSurface>(owner, points);
  h->triangles(fans);
  for (int i = 0; i < 2; ++i)
    h->loop({{5 * i + 1}, {5 * i + 2}, {5 * i + 3}, {5 * i + 4}}, true);
  return h;
}

// A 2 x 1 rectangle, its rim a loop of six points, with two inner points
// whose square fans share the middle edge: one sheet through both.
Hand two_point_strip(VS_VSURF_INIT_PARA_c *owner) {
  Hand h = std::make_unique<HandTriangleSurface>(
      owner, std::vector<HandPoint>{{0, 0, 0, VS_POINT_CHAIN_JOIN},
                                    {1, 0, 0, VS_POINT_CHAIN},
                                    {2, 0, 0, VS_POINT_CHAIN},
                                    {2, 1, 0, VS_POINT_CHAIN},
                                    {1, 1, 0, VS_POINT_CHAIN},
                                    {0, 1, 0, VS_POINT_CHAIN},
                                    {0.5, 0.5, 0, VS_POINT_INNER},
                                    {1.5, 0.5, 0, VS_POINT_INNER}});
  h->triangles({{0, 1, 6},
                {1, 4, 6},
                {4, 5, 6},
                {5, 0, 6},
                {1, 2, 7},
                {2, 3, 7},
                {3, 4, 7},
                {4, 1, 7}});
  h->loop({{0}, {1}, {2}, {3}, {4}, {5}}, true);
  return h;
}

// A unit square split along 0 2, its rim a loop whose corners carry the
// given normals (null: none).  Corners 1 and 3 have ears, 0 and 2 none.
Hand square(VS_VSURF_INIT_PARA_c *owner,
            const std::array<const VK_VEC3_s *, 4> &normals, bool loop_normal,
            bool checked) {
  Hand h = std::make_unique<HandTriangleSurface>(
      owner, std::vector<HandPoint>{{0, 0, 0, VS_POINT_CHAIN_JOIN},
                                    {1, 0, 0, VS_POINT_CHAIN},
                                    {1, 1, 0, VS_POINT_CHAIN},
                                    {0, 1, 0, VS_POINT_CHAIN}});
  h->triangles({{0, 1, 2}, {0, 2, 3}});
  std::vector<HandLoopEntry> entries;
  for (int i = 0; i < 4; ++i)
    entries.push_back({i, true, normals[i] != nullptr ? 1 : 0,
                       normals[i] != nullptr ? *normals[i] : kUp});
  h->loop(entries, true, loop_normal);
  if (checked)
    h->surface.flags |= VS_TSURF_NORMAL_BOUNDARY;
  return h;
}

std::uint32_t boundary_points(const HandTriangleSurface &h) {
  std::uint32_t inner = 0;
  std::uint32_t boundary = 0;
  h.surface.count_points(&inner, &boundary);
  return boundary;
}

bool complete(std::uint32_t n, const SurfaceTriangleList &list) {
  return vs_grade_list(n, list) == VS_GRADE_COMPLETE;
}

// How a run in a reference must end: status 0 and its list incomplete,
// or complete and consistent with the curves' normals or not.
enum class Ending { kIncomplete, kConsistent, kInconsistent };

void expect_ending(int status, std::uint32_t n, const SurfaceTriangleList &list,
                   Ending ending) {
  EXPECT_EQ(status, VK_STATUS_OK);
  EXPECT_EQ(complete(n, list), ending != Ending::kIncomplete);
  if (ending != Ending::kIncomplete) {
    EXPECT_EQ(list.consistent, ending == Ending::kConsistent ? 1 : 0);
  }
}

// The better of (x, y) copied into out, as a chain hands it back.
void copy_better(const SurfaceTriangleList &x, const SurfaceTriangleList &y,
                 SurfaceTriangleList *out) {
  const SurfaceTriangleList *pair[2] = {&x, &y};
  vs_better_list(pair);
  EXPECT_TRUE(out->assign(*pair[0]));
}

// Two lists alike: the same candidates (by index, on their own surfaces)
// in the same order and orientation, and the same quality.
::testing::AssertionResult same_list(const HandTriangleSurface &hx,
                                     const SurfaceTriangleList &x,
                                     const HandTriangleSurface &hy,
                                     const SurfaceTriangleList &y) {
  if (x.count != y.count)
    return ::testing::AssertionFailure() << x.count << " vs " << y.count;
  for (std::int64_t i = 0; i < x.count; ++i) {
    if (x[i].triangle - &hx.surface.triangles[0] !=
            y[i].triangle - &hy.surface.triangles[0] ||
        x[i].orientation != y[i].orientation)
      return ::testing::AssertionFailure() << "entry " << i;
  }
  if (x.coverage != y.coverage || x.covered != y.covered ||
      x.inner_reached != y.inner_reached || x.score != y.score ||
      x.consistent != y.consistent ||
      x.normal_agreement != y.normal_agreement ||
      x.normal_class != y.normal_class || x.normal_level != y.normal_level)
    return ::testing::AssertionFailure()
           << "quality: score " << x.score << " vs " << y.score;
  return ::testing::AssertionSuccess();
}

using SceneMaker = std::function<Hand(VS_VSURF_INIT_PARA_c *)>;
using ChainRun = std::function<int(HandTriangleSurface *, std::uint32_t,
                                   SurfaceTriangleList *)>;

// One chain against the runs it must make: the reference makes them one by
// one on a fresh copy of the scene, checks that each run ends as the case
// says, and copies the list the chain must hand back.
struct ChainCase {
  const char *name;
  SceneMaker scene;
  ChainRun chain;
  ChainRun reference;
};

int inner_chain(HandTriangleSurface *h, std::uint32_t k, std::uint32_t n,
                SurfaceTriangleList *out) {
  return vs_run_inner_chain(&h->surface, k, n, &h->loops, 1, out);
}

ChainRun inner_chain_with(std::uint32_t k) {
  return [k](HandTriangleSurface *h, std::uint32_t n,
             SurfaceTriangleList *out) { return inner_chain(h, k, n, out); };
}

int boundary_ear_chain(HandTriangleSurface *h, std::uint32_t n,
                       SurfaceTriangleList *out) {
  return vs_run_boundary_ear_chain(&h->surface, n, &h->loops, out);
}

int vague_chain(HandTriangleSurface *h, std::uint32_t n,
                SurfaceTriangleList *out) {
  return vs_run_vague_chain(&h->surface, n, &h->loops, out);
}

SceneMaker square_with(const std::array<const VK_VEC3_s *, 4> &normals,
                       bool loop_normal, bool checked) {
  return [=](VS_VSURF_INIT_PARA_c *o) {
    return square(o, normals, loop_normal, checked);
  };
}

// What a reference does after its first run: with that run's list (and,
// after a vague run, its best region's index) it makes the later runs and
// copies the list the chain must hand back.
using Then =
    std::function<int(HandTriangleSurface *, std::uint32_t,
                      const SurfaceTriangleList &, int, SurfaceTriangleList *)>;

// References that start with an inner run, a boundary-ear run or a vague
// run, which must end as given; the first run's extractor lives on while
// later runs read the slots that point into its lists.
ChainRun inner_then(std::int32_t k, Ending ending, Then then) {
  return
      [=](HandTriangleSurface *h, std::uint32_t n, SurfaceTriangleList *out) {
        VS_EXTRACT_TRIANGLE_INNER_c inner(&h->surface, k, VS_POINT_INNER);
        expect_ending(inner.run(n, &h->loops), n, inner.list, ending);
        return then(h, n, inner.list, 0, out);
      };
}

ChainRun boundary_then(Ending ending, std::int32_t asked, Then then) {
  return
      [=](HandTriangleSurface *h, std::uint32_t n, SurfaceTriangleList *out) {
        VS_EXTRACT_EAR_FROM_BOUNDARY_c boundary(&h->surface);
        expect_ending(boundary.run(n, &h->loops), n, boundary.list, ending);
        EXPECT_EQ(boundary.asked, asked);
        return then(h, n, boundary.list, 0, out);
      };
}

ChainRun vague_then(Ending ending, Then then) {
  return
      [=](HandTriangleSurface *h, std::uint32_t n, SurfaceTriangleList *out) {
        VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h->surface);
        const int status = vague.run(n, &h->loops);
        const int r = vague.best_region();
        expect_ending(status, n, vague.regions[r], ending);
        return then(h, n, vague.regions[r], r, out);
      };
}

int take_it(HandTriangleSurface *, std::uint32_t,
            const SurfaceTriangleList &first, int, SurfaceTriangleList *out) {
  EXPECT_TRUE(out->assign(first));
  return VK_STATUS_OK;
}

int then_vague_chain(HandTriangleSurface *h, std::uint32_t n,
                     const SurfaceTriangleList &, int,
                     SurfaceTriangleList *out) {
  h->surface.clear_region_slots(1);
  return vague_chain(h, n, out);
}

int compared_with_vague_chain(HandTriangleSurface *h, std::uint32_t n,
                              const SurfaceTriangleList &first, int,
                              SurfaceTriangleList *out) {
  h->surface.clear_region_slots(1);
  SurfaceTriangleList vague;
  EXPECT_EQ(vague_chain(h, n, &vague), VK_STATUS_OK);
  copy_better(vague, first, out);
  return VK_STATUS_OK;
}

std::vector<ChainCase> chain_cases() {
  const SceneMaker plain_fan = [](VS_VSURF_INIT_PARA_c *o) {
    return fan(o, nullptr);
  };
  const SceneMaker opposed_fan = [](VS_VSURF_INIT_PARA_c *o) {
    return fan(o, &kDown);
  };
  const Then one_seed_chain =
      [](HandTriangleSurface *h, std::uint32_t n, const SurfaceTriangleList &,
         int, SurfaceTriangleList *out) { return inner_chain(h, 1, n, out); };
  const Then compared_with_mesh_and_boundary =
      [](HandTriangleSurface *h, std::uint32_t n,
         const SurfaceTriangleList &first, int, SurfaceTriangleList *out) {
        VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c both(&h->surface);
        EXPECT_EQ(both.run(n, &h->loops), VK_STATUS_OK);
        copy_better(first, both.list, out);
        return VK_STATUS_OK;
      };
  const Then compared_with_mesh_ears =
      [](HandTriangleSurface *h, std::uint32_t n,
         const SurfaceTriangleList &first, int r, SurfaceTriangleList *out) {
        VS_EXTRACT_EAR_FROM_MESH_c ears(&h->surface, r);
        EXPECT_EQ(ears.run(n, &h->loops), VK_STATUS_OK);
        copy_better(first, ears.list, out);
        return VK_STATUS_OK;
      };
  const Then compared_with_one_edge =
      [](HandTriangleSurface *h, std::uint32_t n,
         const SurfaceTriangleList &first, int, SurfaceTriangleList *out) {
        VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c one_edge(&h->surface);
        EXPECT_EQ(one_edge.run(n, &h->loops), VK_STATUS_OK);
        copy_better(first, one_edge.list, out);
        return VK_STATUS_OK;
      };

  return {
      {"inner k=1 complete and consistent: its own list", plain_fan,
       inner_chain_with(1), inner_then(1, Ending::kConsistent, take_it)},
      {"inner k=1 complete, not consistent: compared with the vague chain",
       opposed_fan, inner_chain_with(1),
       inner_then(1, Ending::kInconsistent, compared_with_vague_chain)},
      {"inner k=1 incomplete: the vague chain's list", separate_fans,
       inner_chain_with(1),
       inner_then(1, Ending::kIncomplete, then_vague_chain)},
      {"inner k=2 complete and consistent: no one-seed run", two_point_strip,
       inner_chain_with(2), inner_then(2, Ending::kConsistent, take_it)},
      {"inner k=2 incomplete: the one-seed chain's list", separate_fans,
       inner_chain_with(2), inner_then(2, Ending::kIncomplete, one_seed_chain)},

      {"boundary ears unseeded: the vague chain's list",
       square_with({}, false, false), boundary_ear_chain,
       boundary_then(Ending::kIncomplete, 0, then_vague_chain)},
      {"boundary ears complete and consistent, nothing asked: their own list",
       square_with({&kUp, &kUp, &kUp, &kUp}, true, true), boundary_ear_chain,
       boundary_then(Ending::kConsistent, 0, take_it)},
      {"boundary ears complete and consistent, asked: compared with mesh and "
       "boundary",
       square_with({&kUp, &kUp, nullptr, nullptr}, true, false),
       boundary_ear_chain,
       boundary_then(Ending::kConsistent, 1, compared_with_mesh_and_boundary)},
      {"boundary ears complete, not consistent: compared with the vague chain",
       square_with({&kDown, &kUp, &kDown, &kUp}, true, true),
       boundary_ear_chain,
       boundary_then(Ending::kInconsistent, 0, compared_with_vague_chain)},

      {"vague region complete and consistent: compared with mesh ears",
       square_with({}, false, false), vague_chain,
       vague_then(Ending::kConsistent, compared_with_mesh_ears)},
      {"vague region not consistent: compared with one boundary edge",
       opposed_fan, vague_chain,
       vague_then(Ending::kInconsistent, compared_with_one_edge)},
  };
}

TEST_F(ExtractionChains, EachChainMakesItsFallbackRunsAndHandsBackTheirChoice) {
  for (const ChainCase &c : chain_cases()) {
    SCOPED_TRACE(c.name);
    Hand h = c.scene(make_k3());
    const std::uint32_t n = boundary_points(*h);
    SurfaceTriangleList out;
    int status = -1;
    const int used = allocations([&] { status = c.chain(h.get(), n, &out); });
    ASSERT_EQ(status, VK_STATUS_OK);
    EXPECT_TRUE(h->cleared());

    Hand reference_scene = c.scene(make_k3());
    SurfaceTriangleList expected;
    int reference_status = -1;
    const int expected_used = allocations([&] {
      reference_status = c.reference(reference_scene.get(), n, &expected);
    });
    ASSERT_EQ(reference_status, VK_STATUS_OK);
    EXPECT_TRUE(same_list(*h, out, *reference_scene, expected));
    // The same runs and one copy per comparison, nothing more.
    EXPECT_EQ(used, expected_used);
  }
}

TEST_F(ExtractionChains, EveryAllocationFailureOfAVagueChainAnswersNoMemory) {
  const SceneMaker scenes[] = {
      // Through the mesh ears.
      square_with({}, false, false),
      // Through the one-boundary-edge extractor.
      [](VS_VSURF_INIT_PARA_c *o) { return fan(o, &kDown); },
  };
  for (const SceneMaker &scene : scenes) {
    int total = 0;
    {
      Hand h = scene(make_k3());
      SurfaceTriangleList out;
      total = allocations([&] {
        EXPECT_EQ(vague_chain(h.get(), boundary_points(*h), &out), 0);
      });
    }
    ASSERT_GT(total, 4);
    for (int countdown = 1; countdown <= total; ++countdown) {
      Hand h = scene(make_k3());
      SurfaceTriangleList out;
      vk_aligned_test_fail_allocation(countdown);
      const int status = vague_chain(h.get(), boundary_points(*h), &out);
      const bool failed = vk_aligned_test_countdown() == 0;
      vk_aligned_test_fail_allocation(0);
      EXPECT_TRUE(failed) << countdown;
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
      EXPECT_TRUE(h->cleared()) << countdown;
    }
  }
}

} // namespace
} // namespace pelkor_test
