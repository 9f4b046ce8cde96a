// The solution of the self-parameterising surface around its initial
// parameterisation: the state and mode it leaves, the constraints it sets
// aside and how edits and the next solution put them back, the temporary
// set's removal, the destructor's ownership, the flavour query and the
// settings reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "init_para_fixtures.h"
#include "surfaces/temporary_points.h"

namespace pelkor_test {
namespace {

using InitParaSolution = CurveTest;

int id_of(const VS_VSURF_INIT_PARA_c& surface) { return vk_id_to_int(surface.id()); }

bool in_list(const std::vector<VK_CST_c*>& list, const VK_CST_c* cst) {
  return std::find(list.begin(), list.end(), cst) != list.end();
}

// RECT + PTS on a new kind-3 surface; *point receives PTS's point
// constraint.
VS_VSURF_INIT_PARA_c* rect_pts_surface(VK_CST_c** point) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  if (surface == nullptr) return nullptr;
  EXPECT_EQ(add_rect(id_of(*surface)), VK_STATUS_OK);
  PtsIds ids;
  EXPECT_EQ(add_pts(id_of(*surface), &ids), VK_STATUS_OK);
  *point = surface->csts[4];
  return surface;
}

// What the parameterisation does to an interior point it cannot place,
// and the temporary set it leaves for the adaptive solution.
void switch_off_with_temporary_set(VS_VSURF_INIT_PARA_c* surface, VK_CST_c* point) {
  point->active = 0;
  VK_PT_POSITION_s temporary{};
  temporary.x = 1.0;
  ASSERT_EQ(surface->add_temporary_point(1, temporary), VK_STATUS_OK);
  ASSERT_EQ(surface->set_aside_inactive_constraints(), VK_STATUS_OK);
}

// RECT + PTS as a solution leaves it when the parameterisation switched
// PTS's point off: the point set aside, the temporary set gone.
struct SetAsideScene {
  VS_VSURF_INIT_PARA_c* surface = nullptr;
  VK_CST_c* point = nullptr;
  std::vector<VK_CST_c*> callers;  // the list as the caller built it
};

SetAsideScene set_aside_scene() {
  SetAsideScene scene;
  scene.surface = rect_pts_surface(&scene.point);
  if (scene.surface == nullptr) return scene;
  scene.callers = scene.surface->csts;
  switch_off_with_temporary_set(scene.surface, scene.point);
  scene.surface->remove_temporary_points();
  return scene;
}

// Tests that start from the set-aside scene.
class InitParaSetAside : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    scene = set_aside_scene();
    ASSERT_NE(scene.surface, nullptr);
    surface = scene.surface;
    point = scene.point;
  }
  SetAsideScene scene;
  VS_VSURF_INIT_PARA_c* surface = nullptr;
  VK_CST_c* point = nullptr;
};

// A pressure raises the state without putting anything back.
void add_pressure(const VS_VSURF_INIT_PARA_c& surface) {
  const VK_AREA_PRESSURE_DATA_s pressure = pressure_centred(0.5);
  int force = 0;
  ASSERT_EQ(VK_add_area_pressure(id_of(surface), &pressure, &force), VK_STATUS_OK);
}

struct ModeCase {
  int quad_sided;
  int mode;
  int expected;
};

TEST_F(InitParaSolution, SettingsResetMapsTheModeAgain) {
  const ModeCase cases[] = {{1, 3, 0}, {0, 0, 1}, {0, 4, 3}, {0, 5, 3}, {0, 2, 2}};
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  for (const ModeCase& c : cases) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.quad_sided = c.quad_sided;
    settings.mode = c.mode;
    surface->warning_bits = VK_WARNING_POSITION;
    ASSERT_EQ(VK_reset_vsurf_advanced(id_of(*surface), &settings), VK_STATUS_OK);
    EXPECT_EQ(surface->mode, c.expected) << c.quad_sided << " " << c.mode;
    EXPECT_EQ(surface->warning_bits, 0);
  }
}

// Set aside: the switched-off point leaves the list, the snapshot keeps
// the caller's whole list without the temporary set, which goes without
// raising the state.
TEST_F(InitParaSolution, SetAsideKeepsTheCallersListInTheSnapshot) {
  VK_CST_c* point = nullptr;
  VS_VSURF_INIT_PARA_c* surface = rect_pts_surface(&point);
  ASSERT_NE(surface, nullptr);
  const std::vector<VK_CST_c*> callers = surface->csts;
  switch_off_with_temporary_set(surface, point);
  EXPECT_EQ(surface->saved_csts, callers);
  EXPECT_FALSE(in_list(surface->csts, point));
  EXPECT_EQ(surface->csts.size(), callers.size());  // the temporary set took its place

  surface->state = VK_STATE_SOLVED;
  surface->remove_temporary_points();
  EXPECT_EQ(surface->temp_points, nullptr);
  EXPECT_EQ(surface->csts.size(), callers.size() - 1);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  EXPECT_EQ(vk_cst_results_status(*point), VK_STATUS_NOT_AVAILABLE);
}

TEST_F(InitParaSolution, NothingSetAsideWhenAllAreActive) {
  VK_CST_c* point = nullptr;
  VS_VSURF_INIT_PARA_c* surface = rect_pts_surface(&point);
  ASSERT_NE(surface, nullptr);
  const std::vector<VK_CST_c*> callers = surface->csts;
  ASSERT_EQ(surface->set_aside_inactive_constraints(), VK_STATUS_OK);
  EXPECT_TRUE(surface->saved_csts.empty());
  EXPECT_EQ(surface->csts, callers);
}

// After a set-aside and a pressure (which raises the state without putting
// anything back), an edit still finds the whole list: the point is back,
// active, and the new one comes after it.
TEST_F(InitParaSetAside, EditAfterAPressurePutsTheSetAsideBack) {
  const std::vector<VK_CST_c*>& callers = scene.callers;
  surface->state = VK_STATE_SOLVED;
  add_pressure(*surface);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  int added = 0;
  ASSERT_EQ(add_interior_point(id_of(*surface), {2.0, 1.0, 0.0}, &added), VK_STATUS_OK);

  ASSERT_EQ(surface->csts.size(), callers.size() + 1);
  EXPECT_TRUE(std::equal(callers.begin(), callers.end(), surface->csts.begin()));
  EXPECT_EQ(point->active, 1);
  EXPECT_EQ(vk_id_to_int(surface->csts.back()->id()), added);
  EXPECT_TRUE(surface->saved_csts.empty());
}

// Removing the set-aside point after a pressure frees it once, from the
// list it is back in.
TEST_F(InitParaSetAside, RemovingASetAsideConstraintAfterAPressure) {
  const int point_id = vk_id_to_int(scene.point->id());
  add_pressure(*surface);
  ASSERT_EQ(VK_remove_constraint(point_id), VK_STATUS_OK);
  EXPECT_TRUE(surface->saved_csts.empty());
  EXPECT_EQ(surface->csts.size(), 5u);
  EXPECT_EQ(VK_remove_constraint(point_id), VK_STATUS_UNKNOWN_ID);
}

// The four-sided check reads the caller's whole set: the interior point
// set aside still rules the layout out.
TEST_F(InitParaSolution, QuadSidedCheckCountsWhatWasSetAside) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(add_rect(id_of(*surface)), VK_STATUS_OK);
  ASSERT_EQ(add_interior_point(id_of(*surface), pts_point()), VK_STATUS_OK);
  surface->csts.back()->active = 0;
  ASSERT_EQ(surface->set_aside_inactive_constraints(), VK_STATUS_OK);
  ASSERT_EQ(surface->csts.size(), 4u);
  EXPECT_EQ(surface->check_quad_sided_possibility(), VK_STATUS_NOT_FOUR_SIDED);
}

// A point set that removed points holds a saved copy: an edit puts the
// points back and asks for a solution, whatever the state.
TEST_F(InitParaSolution, RevertPutsBackAPointSetsSavedPoints) {
  VK_CST_c* point = nullptr;
  VS_VSURF_INIT_PARA_c* surface = rect_pts_surface(&point);
  ASSERT_NE(surface, nullptr);
  auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts[5]);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->positions.count, 3);
  auto* copy = static_cast<VK_PT_POSITION_s*>(vk_aligned_alloc(3 * sizeof(VK_PT_POSITION_s)));
  ASSERT_NE(copy, nullptr);
  std::copy(set->positions.points, set->positions.points + 3, copy);
  set->saved_positions = copy;
  set->saved_position_count = 3;
  set->positions.count = 1;
  surface->state = VK_STATE_SOLVED;
  EXPECT_TRUE(surface->holds_saved_points());

  surface->revert_initial_parameterisation();
  EXPECT_EQ(set->positions.count, 3);
  EXPECT_EQ(set->saved_positions, nullptr);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_FALSE(surface->holds_saved_points());

  // Nothing left to put back: the state stays.
  surface->state = VK_STATE_SOLVED;
  surface->revert_initial_parameterisation();
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
}

// A constraint switched off while the snapshot holds the list sits in both:
// the surface frees it once.  So does one only the snapshot holds.
TEST_F(InitParaSetAside, FreeingDeletesEveryConstraintOnce) {
  std::vector<std::uint32_t> ids;
  for (const VK_CST_c* cst : scene.callers) ids.push_back(cst->id());
  surface->csts[0]->active = 0;
  delete surface;
  for (const std::uint32_t id : ids) {
    VK_ID_BASE_c* found = nullptr;
    EXPECT_EQ(vk_find_surface_cst_object(id, &found), VK_STATUS_UNKNOWN_ID);
  }
}

// A solution starts from the caller's whole set, and leaves state 0 or 2,
// the settings' mode and no temporary set.
TEST_F(InitParaSetAside, SolutionStartsFromTheCallersSet) {
  const std::vector<VK_CST_c*>& callers = scene.callers;
  surface->warning_bits = VK_WARNING_TANGENT;
  const std::int32_t mode = surface->mode;

  const int status = surface->generate_solution();
  if (status != VK_STATUS_OK) {
    EXPECT_EQ(surface->state, VK_STATE_FAILED);
  } else {
    EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  }
  EXPECT_EQ(surface->mode, mode);
  EXPECT_EQ(surface->temp_points, nullptr);
  EXPECT_TRUE(std::all_of(callers.begin(), callers.end(),
                          [&](const VK_CST_c* c) {
                            return in_list(surface->csts, c) || in_list(surface->saved_csts, c);
                          }));
  EXPECT_EQ(point->active == 1, in_list(surface->csts, point));
}

struct EarlyFailure {
  const char* name;
  int tolerance_class;
  int curves;
  int expected;
};

// Before the parameterisation: too few constraints (3), tolerance classes
// that do not fit the settings (22).
TEST_F(InitParaSolution, EarlyFailuresLeaveStateTwo) {
  const EarlyFailure cases[] = {
      {"nothing", 0, 0, VK_STATUS_SOLVE_FAILED},
      {"class 1 without class 0", 1, 1, VK_STATUS_BAD_SETTINGS},
  };
  for (const EarlyFailure& c : cases) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    for (int i = 0; i < c.curves; ++i) {
      CurveRecord record;
      line(record, {0, 0, 0}, {1, 0, 0}).tol_class(c.tolerance_class);
      int id = 0;
      ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
    }
    surface->warning_bits = VK_WARNING_POSITION;
    EXPECT_EQ(surface->generate_solution(), c.expected) << c.name;
    EXPECT_EQ(surface->state, VK_STATE_FAILED) << c.name;
    EXPECT_EQ(surface->warning_bits, 0) << c.name;
    EXPECT_EQ(surface->statistics.status, c.expected) << c.name;
  }
}

// Solved: the flavour comes from the stored size, nothing is sampled and
// the warnings stay.  Unsolved: the ends are sampled, the size measured
// again and the warnings cleared.
TEST_F(InitParaSolution, FlavourSamplesOnlyWhenNotSolved) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  CurveRecord bottom;
  unparameterised(bottom).own_callback(VK_CST_POSITION, counting_bottom_line, {0}, {0}, 1.0);
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(bottom.data(), &id), VK_STATUS_OK);
  const std::array<Vec3, 4> c = rect_corners();
  for (int i = 1; i < 4; ++i) ASSERT_EQ(add_line(id_of(*surface), c[i], c[(i + 1) % 4]), 0);

  surface->state = VK_STATE_SOLVED;
  surface->size = 1.0;
  surface->warning_bits = VK_WARNING_TANGENT;
  bottom_line_calls() = 0;
  double solved = 0.0;
  ASSERT_EQ(surface->get_auto_enforce_tol_flavor(&solved), VK_STATUS_OK);
  EXPECT_EQ(bottom_line_calls(), 0);
  EXPECT_EQ(surface->size, 1.0);
  EXPECT_EQ(surface->warning_bits, VK_WARNING_TANGENT);

  surface->state = VK_STATE_NEEDS_SOLVE;
  double unsolved = 0.0;
  ASSERT_EQ(surface->get_auto_enforce_tol_flavor(&unsolved), VK_STATUS_OK);
  EXPECT_GT(bottom_line_calls(), 0);
  EXPECT_DOUBLE_EQ(surface->size, 0.97 * std::sqrt(116.0));
  EXPECT_EQ(surface->warning_bits, 0);
}

// The quad-sided query links at 0.7 of the usual gap: ends 0.006 apart on
// a model of size about 1.37 meet at 0.005 x size but not at 0.0035 x size.
TEST_F(InitParaSolution, OpenBoundaryLinksAtTheQueryGap) {
  struct Row {
    int quad_sided;
    char expected;
  };
  const Vec3 up{0.0, 0.0, 1.0};
  for (const Row& row : {Row{0, 0}, Row{1, 1}}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.quad_sided = row.quad_sided;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    const int surf = id_of(*surface);
    // One closed triangle but for a gap of 0.006 at the normal curve's end.
    ASSERT_EQ(add_line(surf, {0, 0, 0}, {1, 0, 0}, &up), VK_STATUS_OK);
    ASSERT_EQ(add_line(surf, {1.006, 0, 0}, {0, 1, 0}), VK_STATUS_OK);
    ASSERT_EQ(add_line(surf, {0, 1, 0}, {0, 0, 0}), VK_STATUS_OK);
    surface->state = VK_STATE_FAILED;
    char byte = 7;
    ASSERT_EQ(surface->check_open_boundary_difference(&byte), VK_STATUS_OK);
    EXPECT_EQ(byte, row.expected) << row.quad_sided;
  }
}

}  // namespace
}  // namespace pelkor_test
