// What constraints and forces see of the surface that owns them: its
// definition, size and weight scales, its kind, solve state and stage, the
// adaptive settings curve constraints read, and, on the advanced surface,
// the tolerances its constraint variants measure against.  The surfaces
// implement it, so this layer never names a surface class.
#ifndef PELKOR_CONSTRAINT_OWNER_H
#define PELKOR_CONSTRAINT_OWNER_H

#include <cstdint>

#include "bspline/bsurf.h"
#include "constraints/working_tolerances.h"
#include "pelkor/pelkor_kernel.h"

class VK_CST_c;
class VS_FORCE_BASE_c;

// Overall factor and the first-, second- and third-derivative weights.
struct VK_ENERGY_FACTORS_s {
  double factor = 1.0;
  double first = 0.0;
  double second = 0.0;
  double third = 0.0;
};

// The smallest of the advanced kinds' class-0 tolerance and curve working
// tolerances: the tightest a constraint is held to.
inline double vk_tightest_tolerance(const double* tolerances) {
  const double p = tolerances[VK_TOL_POSITION_0];
  const double n0 = tolerances[VK_TOL_NORMAL_CURVE_0];
  const double n1 = tolerances[VK_TOL_NORMAL_CURVE_1];
  const double m = p < n0 ? p : n0;
  return m < n1 ? m : n1;
}

// What curve constraints read of their surface's adaptive settings.  A plain
// surface is in no stage, never quad-sided, has no tolerances.
struct VK_CURVE_OWNER_VIEW_s {
  bool advanced = false;  // kinds 1 and 3
  int stage = 0;
  bool quad_sided = false;
  bool single_closed_loop = false;
  const double* tolerances = nullptr;  // VK_TOL_* slots on the advanced kinds

  // Only for advanced owners, whose tolerances are never null.
  double tightest_tolerance() const { return vk_tightest_tolerance(tolerances); }
  // Stages 1 and 2 of an advanced owner solve coarsely.
  bool coarse_stage() const { return advanced && (stage == 1 || stage == 2); }
};

// What the advanced constraint variants measure their deviations against.
class VK_ADVANCED_CST_OWNER_c {
 public:
  // The mode point records are checked with (vk_check_pt_cst_record).
  virtual int point_check_mode() const = 0;
  // The working tolerances, by their VK_TOL_* slots.
  virtual const double* working_tolerances() const = 0;
  // The tolerance of every closest-point search after a solve.
  virtual double projection_tolerance() const = 0;
  // How far the closest point may lie from the current surface point before
  // a constraint's parameters move.
  virtual double reproject_distance(int tolerance_class) const = 0;
  // The positional tolerance of a class for samples of a deviation type.
  virtual double class_tolerance(int tolerance_class, int type) const = 0;
  // Raises the solution mode to at least mode (a loose initial uv fit asks
  // for more scheduled passes).
  virtual void raise_mode(int mode) = 0;
  // Appends a point to the surface's temporary point set.
  virtual int add_temporary_point(std::uint64_t word, const VK_PT_POSITION_s& point) = 0;

 protected:
  ~VK_ADVANCED_CST_OWNER_c() = default;
};

// The owner of a surface's constraints and forces.  The definition, the
// size and the weight scales are plain data, since the assembly reads them
// per sample; so is the kind, fixed at construction.
class VK_CST_OWNER_c {
 public:
  explicit VK_CST_OWNER_c(int surface_kind) : surface_kind_(surface_kind) {}
  VK_CST_OWNER_c(const VK_CST_OWNER_c&) = delete;
  VK_CST_OWNER_c& operator=(const VK_CST_OWNER_c&) = delete;

  // The surface kind the record checks are made for.
  int surface_kind() const { return surface_kind_; }
  // The plain surface (kind 0) keeps the coupled conditions and the plain
  // weight laws.
  bool is_plain() const { return surface_kind_ == VK_KIND_VSURF; }

  virtual int solve_state() const = 0;
  // Whether the surface places its constraints only when it solves, so that
  // their parameters mean nothing before.
  virtual bool places_constraints_itself() const = 0;
  // Raises the state to VK_STATE_NEEDS_SOLVE.
  virtual void mark_needs_solve() = 0;
  // Stage of the adaptive solution; a plain surface has none.
  virtual int solution_stage() const = 0;
  virtual VK_CURVE_OWNER_VIEW_s curve_owner_view() const = 0;
  virtual VK_ENERGY_FACTORS_s get_energy_weights() const = 0;
  // The advanced surface's tolerances, or null on any other.
  virtual const VK_ADVANCED_CST_OWNER_c* advanced_owner() const = 0;
  virtual VK_ADVANCED_CST_OWNER_c* advanced_owner() = 0;

  // Removal, for the exported functions that reach the surface through one
  // of its constraints or forces.
  virtual void remove_constraint(VK_CST_c* cst, bool set_state) = 0;
  virtual void remove_force(VS_FORCE_BASE_c* force) = 0;
  // Undoes what a solution did to the constraint set before an edit; only
  // a surface that places its constraints itself has anything to undo.
  virtual void revert_initial_parameterisation() {}

  VK_BSURF_s bsurf;
  double weight_scale = 0.0;
  double curve_weight_scale = 0.0;
  double size = 1.0;

 protected:
  ~VK_CST_OWNER_c() = default;

 private:
  int surface_kind_;
};

#endif
