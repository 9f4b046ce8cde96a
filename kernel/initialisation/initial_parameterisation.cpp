// The initial-parameterisation driver of the self-parameterising surface:
// it measures and samples the constraints, fits a plane, links the chains
// into boundary loops twice and checks their junctions, then lets the shape
// of the input choose the strategy that gives every constraint its (u, v).
// The linking lists and the fit live on its stack; the sample table is the
// surface's, emptied when the parameterisation ends.
#include <cstdint>
#include <new>

#include "bspline/boxes.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/parameterisation_strategies.h"
#include "initialisation/plane_fit.h"
#include "surfaces/solution_statistics.h"

namespace {

// Chains whose ends lie closer than this share of the spread link into
// loops (the first linking, and the second on a quad-sided surface).
constexpr double VS_LINK_GAP_SPREAD_SHARE = 0.0095;
// The second linking's gap otherwise, as a share of the size.
constexpr double VS_LINK_GAP_SIZE_SHARE = 0.005;
// The size is blended with the spread, which a long thin box overstates
// less: size := (this x spread + size) / 2.
constexpr double VS_SIZE_SPREAD_FACTOR = 2.65;
// Heights of the two normal points above a flat fit, in spreads: near
// enough to keep the triangle surface on the plane's side they mark.
constexpr double VS_NORMAL_POINT_NEAR = 0.01;
constexpr double VS_NORMAL_POINT_FAR = 0.06;
// Mesh normals agreeing less than this (the cosine of 40 degrees) raise the
// step scale by the shortfall times VS_AGREEMENT_RAISE.
constexpr double VS_AGREEMENT_GOOD = 0.766;
constexpr double VS_AGREEMENT_RAISE = 0.35;
// Step-scale raises by the mesh's normal class: the rougher the normals,
// the more the adaptive solution must let the parameters move.
constexpr double VS_STEP_RAISE_CLASS3_LEVEL20 = 0.08;
constexpr double VS_STEP_RAISE_CLASS3 = 0.065;
constexpr double VS_STEP_RAISE_CLASS2 = 0.05;
constexpr double VS_STEP_RAISE_CLASS1 = 0.03;
// The normal level at which class 3 takes its larger raise.
constexpr int VS_NORMAL_LEVEL_TOP = 20;
// A successful flattening lets mode 3 run as mode 2: its parameters need
// the lighter schedule.
constexpr std::int32_t VS_MODE_FLATTENED_FROM = 3;
constexpr std::int32_t VS_MODE_FLATTENED_TO = 2;

// Steps 1 to 3: the size from the constraints' box, the working
// tolerances, the curves' sample preparation and the refined samples.
int vs_measure_and_sample(VS_VSURF_INIT_PARA_c* surface, VS_CURVE_SAMPLE_TABLE_s* table) {
  VK_BOX3_s box;
  int status = surface->extend_xyz_box_by_constraints(&box);
  if (status != VK_STATUS_OK) return status;
  status = vk_model_size(box, &surface->size);
  if (status != VK_STATUS_OK) return status;
  surface->update_working_tolerances();
  status = surface->prepare_curve_samples();
  if (status != VK_STATUS_OK) return status;
  return surface->sample_curve_constraints(false, table);
}

// Steps 5 to 10: the first linking over every chain, the size blended with
// the spread, the second linking up to the first interior chain, the loop
// count of the first, the junctions of the second, single_closed_loop and
// the working tolerances the junctions may have loosened.
int vs_link_boundary_loops(VS_VSURF_INIT_PARA_c* surface, VS_CURVE_SAMPLE_TABLE_s* table,
                           VS_LINK_LIST_s* first, VS_LINK_LIST_s* second, int* loops,
                           std::int32_t* closed) {
  int status = surface->link_chains(VS_LINK_GAP_SPREAD_SHARE * surface->spread, false, table, first);
  if (status != VK_STATUS_OK) return status;
  surface->size = 0.5 * (VS_SIZE_SPREAD_FACTOR * surface->spread + surface->size);

  for (std::uint64_t i = 0; i < table->count; ++i) table->entries[i].available = 1;
  const double gap = surface->quad_sided != 0 ? VS_LINK_GAP_SPREAD_SHARE * surface->spread
                                              : VS_LINK_GAP_SIZE_SHARE * surface->size;
  status = surface->link_chains(gap, true, table, second);
  if (status != VK_STATUS_OK) return status;

  *closed = 0;
  *loops = surface->count_boundary_loops(*first, closed);
  if (*loops > 1 && *closed != 0) return VK_STATUS_BOUNDARY_LOOP;
  if (surface->analyse_junctions(false, *second) != VK_STATUS_OK) return VK_STATUS_INCONSISTENT;

  surface->single_closed_loop = *loops == 1 && *closed != 0 ? 1 : 0;
  surface->update_working_tolerances();
  return VK_STATUS_OK;
}

// Empties the sample table when the parameterisation ends, on every path, as
// a table of its own would go with it.
struct VS_TABLE_EMPTYING_s {
  VS_CURVE_SAMPLE_TABLE_s* table;
  ~VS_TABLE_EMPTYING_s() { table->clear(); }
};

}  // namespace

// A parameterisation that failed after switching an interior constraint
// off must not leave it off for good: every run starts with all of them on.
int VS_VSURF_INIT_PARA_c::compute_initial_parameterisation() {
  for (VK_CST_c* cst : csts) cst->active = 1;
  statistics.init_strategy = VK_INIT_STRATEGY_NONE;

  if (!sample_table) sample_table.reset(new (std::nothrow) VS_CURVE_SAMPLE_TABLE_s);
  if (!sample_table) return VK_STATUS_NO_MEMORY;
  VS_CURVE_SAMPLE_TABLE_s& table = *sample_table;
  const VS_TABLE_EMPTYING_s emptying{&table};
  int status = VK_STATUS_OK;
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_sampling_seconds);
    status = vs_measure_and_sample(this, &table);
  }
  if (status != VK_STATUS_OK) return status;

  VS_PLANE_FIT_s fit(this);
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_plane_fit_seconds);
    status = fit.fit(table, &spread);
  }
  if (status != VK_STATUS_OK) return status;
  normal_axis = vk_dominant_axis(fit.axis(0));

  VS_LINK_LIST_s first;
  VS_LINK_LIST_s second;
  int loops = 0;
  std::int32_t closed = 0;
  {
    VK_SCOPED_TIMER_c timer(&statistics.init_linking_seconds);
    status = vs_link_boundary_loops(this, &table, &first, &second, &loops, &closed);
  }
  if (status != VK_STATUS_OK) return status;

  VK_SCOPED_TIMER_c timer(&statistics.init_strategy_seconds);
  status = run_strategy(&table, fit, first, loops, closed);
  if (status == VK_STATUS_OK) set_open_loop_end_conditions(second);
  return status;
}

int VS_VSURF_INIT_PARA_c::run_strategy(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                                       const VS_LINK_LIST_s& first, int loops,
                                       std::int32_t closed) {
  if (quad_sided != 0) {
    statistics.init_strategy = VK_INIT_STRATEGY_FOUR_SIDED;
    return VS_PARA_QUAD_SURF_c(this).run(loops, closed, first);
  }
  const int planarity = fit.planarity();
  if (planarity == VS_FIT_LINEAR) return VK_STATUS_SOLVE_FAILED;
  if (planarity == VS_FIT_CURVED) return run_flattening(table, fit, nullptr, first);

  // A planar boundary whose normals are prescribed and that holds nothing
  // inside may still need a surface that leaves the plane.
  int interior = 0;
  if (find_boundary_normal_curve(&interior) && interior == 0) {
    VK_VEC3_s points[2];
    return run_flattening(table, fit, make_normal_points(fit, points), first);
  }
  statistics.init_strategy = VK_INIT_STRATEGY_PROJECTION;
  const int status = VS_PARA_SIM_PROJ_c(this).run(*table, fit);
  if (status != VK_STATUS_OK) return status;
  return build_boundary_loop(first, true, nullptr);
}

int VS_VSURF_INIT_PARA_c::run_flattening(VS_CURVE_SAMPLE_TABLE_s* table,
                                         const VS_PLANE_FIT_s& fit, const VK_VEC3_s* extra,
                                         const VS_LINK_LIST_s& first) {
  statistics.init_strategy = VK_INIT_STRATEGY_FLATTENING;
  int status = flatten(table, fit, extra, first);
  if (status == VK_STATUS_OK) {
    if (mode == VS_MODE_FLATTENED_FROM) mode = VS_MODE_FLATTENED_TO;
    return VK_STATUS_OK;
  }
  if (projection_fallback == 0) return status;
  statistics.init_strategy = VK_INIT_STRATEGY_FALLBACK;
  status = VS_PARA_SIM_PROJ_c(this).run(*table, fit);
  if (status != VK_STATUS_OK) return status;
  return build_boundary_loop(first, false, nullptr);
}

int VS_VSURF_INIT_PARA_c::flatten(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                                  const VK_VEC3_s* extra, const VS_LINK_LIST_s& first) {
  return VS_PARA_FLATTENING_c(this).run(table, fit, extra, first);
}

const VK_VEC3_s* VS_VSURF_INIT_PARA_c::make_normal_points(const VS_PLANE_FIT_s& fit,
                                                          VK_VEC3_s points[2]) const {
  if (!fit.is_flat()) return nullptr;
  const VK_VEC3_s n = fit.axis(2);
  const VK_VEC3_s c{fit.centroid[0], fit.centroid[1], fit.centroid[2]};
  const double heights[2] = {VS_NORMAL_POINT_NEAR * spread, VS_NORMAL_POINT_FAR * spread};
  for (int k = 0; k < 2; ++k)
    points[k] = VK_VEC3_s{c.x + heights[k] * n.x, c.y + heights[k] * n.y, c.z + heights[k] * n.z};
  return points;
}

void VS_VSURF_INIT_PARA_c::raise_step_scale(int normal_class, int normal_level, double agreement) {
  double& s = tolerances[VK_TOL_STEP_SCALE];
  if (agreement < VS_AGREEMENT_GOOD) s += (VS_AGREEMENT_GOOD - agreement) * VS_AGREEMENT_RAISE;
  if (normal_class == 3)
    s += normal_level == VS_NORMAL_LEVEL_TOP ? VS_STEP_RAISE_CLASS3_LEVEL20 : VS_STEP_RAISE_CLASS3;
  else if (normal_class == 2)
    s += VS_STEP_RAISE_CLASS2;
  else if (normal_class == 1)
    s += VS_STEP_RAISE_CLASS1;
}

int VS_VSURF_INIT_PARA_c::build_boundary_loop(const VS_LINK_LIST_s& first, bool decide_later,
                                              VS_MESH_s* mesh) {
  if (boundary_loop_option == 0) return VK_STATUS_OK;
  return boundary_loop.build(first, decide_later, mesh);
}
