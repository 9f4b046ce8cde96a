// The advanced surface: its settings records and what it keeps of them, its
// resets, stage weights, tolerance classes, outcome and tolerance flavour.
#include "surfaces/vsurf_plus.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/owned_list.h"
#include "bspline/boxes.h"
#include "constraints/constraint.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/temporary_points.h"

namespace {

// No positional tolerance below this is met by the solver's arithmetic.
constexpr double VK_SETTINGS_TOLERANCE_MIN = 3e-8;
// Angle tolerances, in degrees, are 0 (none) or inside this range.
constexpr double VK_SETTINGS_ANGLE_MIN = 0.1;
constexpr double VK_SETTINGS_ANGLE_MAX = 30.0;
// Per-direction budget of control points while knots are inserted.
constexpr std::int32_t VK_SETTINGS_CONTROL_POINTS_MIN = 9;
constexpr std::int32_t VK_SETTINGS_CONTROL_POINTS_MAX = 40000;

// Degrees to radians, as the angle tolerance has always been converted.
constexpr double VK_DEGREE = 0.0174532925199433;
constexpr double VK_RIGHT_ANGLE = 90.0;

// Before the first scored pass nothing is known of the deviations: a large
// count and a huge worst value keep the first comparison from looking like
// progress.
constexpr std::int64_t VK_INITIAL_LAST_COUNT = 250;
constexpr double VK_INITIAL_LAST_WORST = 1e10;

// The first stages lay out the shape with a fixed fairness mix, stiffer
// when the caller's mix leans on the third derivative.
constexpr double VK_EARLY_THIRD_SPLIT = 0.5;
constexpr VK_ENERGY_FACTORS_s VK_EARLY_WEIGHTS_LIGHT = {1.0, 0.0, 0.7, 0.3};
constexpr VK_ENERGY_FACTORS_s VK_EARLY_WEIGHTS_HEAVY = {1.0, 0.0, 0.5, 0.5};
constexpr VK_ENERGY_FACTORS_s VK_PLAIN_ENERGY_WEIGHTS = {1.0, 0.0, 1.0, 0.0};

// An angle tolerance this small counts as none: it must not cap the
// working tolerances of curves with tangent conditions to 0.
constexpr double VK_ANGLE_COSINE_ZERO = 1e-12;
// Along a curve with tangent conditions, 0.1 degrees of angle tolerance
// allows a positional deviation of this share of the model size; the
// divisor is sin(0.1 degrees).
constexpr double VK_TANGENT_POSITION_SHARE = 6e-5;
constexpr double VK_SIN_TENTH_DEGREE = 0.0017453283659;
// The stored angle and the current one are blended: the self-parameterising
// surface tightens the current one while it runs.
constexpr double VK_ANGLE_COPY_SHARE = 0.3;
constexpr double VK_ANGLE_CURRENT_SHARE = 0.7;

// The flavour measure: the tolerance relative to this share of the size.
constexpr double VK_FLAVOR_SIZE_SHARE = 1.2e-5;
constexpr double VK_FLAVOR_R_LOW = 0.05;
constexpr double VK_FLAVOR_R_HIGH = 1.05;
constexpr double VK_FLAVOR_X_LOW = 0.1;
constexpr double VK_FLAVOR_X_HIGH = 0.3;
// The rise over the measure's range, as the plug-in's level table was
// built; the rounding matters for the exact 1 at x = 0.3.
constexpr double VK_FLAVOR_X_SLOPE = VK_FLAVOR_X_HIGH - VK_FLAVOR_X_LOW;
constexpr double VK_FLAVOR_JOINT_HIGH = 0.23;
constexpr double VK_FLAVOR_JOINT_LOW = 0.16;
constexpr double VK_FLAVOR_STEP_HIGH = VK_FLAVOR_X_HIGH - VK_FLAVOR_JOINT_HIGH;
constexpr double VK_FLAVOR_STEP_MID = 0.07;
constexpr double VK_FLAVOR_STEP_LOW = 0.06;

// Inside only: NaN and infinities fail.
bool vk_tolerance_ok(double t) {
  return std::isfinite(t) && t >= VK_SETTINGS_TOLERANCE_MIN;
}

bool vk_angle_ok(double angle) {
  return angle == 0.0 || (angle >= VK_SETTINGS_ANGLE_MIN && angle <= VK_SETTINGS_ANGLE_MAX);
}

// Steps shared by both forms after their tolerances and angles.
template <typename SETTINGS>
int vk_check_settings_switches(const SETTINGS& s) {
  if (s.level != 0 && s.angle_enabled == 0 && s.angle != 0.0) return VK_STATUS_BAD_SETTINGS;
  if (s.max_control_points < VK_SETTINGS_CONTROL_POINTS_MIN ||
      s.max_control_points > VK_SETTINGS_CONTROL_POINTS_MAX) {
    return VK_STATUS_BAD_SIZE;
  }
  if (s.mode == 0 && s.level == 0 && s.quad_sided == 0) return VK_STATUS_BAD_SETTINGS;
  return vk_check_energy_weights(s.weights);
}

double vk_angle_cosine(double angle) {
  return angle != 0.0 ? std::cos((VK_RIGHT_ANGLE - angle) * VK_DEGREE) : 0.0;
}

// A constraint's tolerance class as it reports it; -1 when it reports
// neither of the two classes the working tolerances know.
int vk_cst_class01(const VK_CST_c& cst) {
  int class0 = 0;
  int class1 = 0;
  cst.note_tolerance_classes(&class0, &class1);
  if (class0 != 0) return 0;
  if (class1 != 0) return 1;
  return -1;
}

}  // namespace

int vk_check_vsurf_settings(const VK_VSURF_SETTINGS_s* settings) {
  if (settings == nullptr) return VK_STATUS_BAD_SETTINGS;
  const VK_VSURF_SETTINGS_s& s = *settings;
  if (!vk_tolerance_ok(s.tolerance)) return VK_STATUS_BAD_SETTINGS;
  if (!vk_angle_ok(s.angle)) return VK_STATUS_BAD_SETTINGS;
  return vk_check_settings_switches(s);
}

int vk_check_vsurf_settings2(const VK_VSURF_SETTINGS2_s* settings) {
  if (settings == nullptr) return VK_STATUS_BAD_SETTINGS;
  const VK_VSURF_SETTINGS2_s& s = *settings;
  if (!vk_tolerance_ok(s.tolerance_min) || !vk_tolerance_ok(s.tolerance_max) ||
      !(s.tolerance_min <= s.tolerance_max)) {
    return VK_STATUS_BAD_SETTINGS;
  }
  if (!vk_angle_ok(s.angle) || !vk_tolerance_ok(s.tolerance_third)) return VK_STATUS_BAD_SETTINGS;
  return vk_check_settings_switches(s);
}

double vk_tol_flavor_x(const double* tolerances, double size) {
  const double m = vk_tightest_tolerance(tolerances);
  const double r = size * VK_FLAVOR_SIZE_SHARE / m;
  if (r >= VK_FLAVOR_R_HIGH) return VK_FLAVOR_X_HIGH;
  if (r <= VK_FLAVOR_R_LOW) return VK_FLAVOR_X_LOW;
  return VK_FLAVOR_X_LOW + VK_FLAVOR_X_SLOPE * std::sqrt(r - VK_FLAVOR_R_LOW);
}

double vk_tol_flavor_from_x(double x) {
  if (x > VK_FLAVOR_JOINT_HIGH) return 2.0 - (x - VK_FLAVOR_JOINT_HIGH) / VK_FLAVOR_STEP_HIGH;
  if (x > VK_FLAVOR_JOINT_LOW) return 3.0 - (x - VK_FLAVOR_JOINT_LOW) / VK_FLAVOR_STEP_MID;
  return 4.0 - (x - VK_FLAVOR_X_LOW) / VK_FLAVOR_STEP_LOW;
}

// ---------------------------------------------------------------------------
// Construction and settings
// ---------------------------------------------------------------------------

VS_VSURF_PLUS_c::VS_VSURF_PLUS_c(const VK_VSURF_SETTINGS_s* settings, int surface_kind)
    : VK_VSURF_c(surface_kind, settings->weights) {
  store_settings(*settings);
}

VS_VSURF_PLUS_c::VS_VSURF_PLUS_c(const VK_VSURF_SETTINGS2_s* settings, int surface_kind)
    : VK_VSURF_c(surface_kind, settings->weights) {
  store_settings(*settings);
}

VS_VSURF_PLUS_c::~VS_VSURF_PLUS_c() = default;

void VS_VSURF_PLUS_c::store_common(std::int32_t max_points, std::int32_t settings_mode,
                                   std::int32_t settings_level,
                                   std::int32_t settings_angle_enabled,
                                   std::int32_t settings_keep_refined,
                                   std::int32_t settings_strict, double angle) {
  max_control_points = max_points;
  mode = settings_mode;
  level = settings_level;
  angle_enabled = settings_angle_enabled;
  keep_refined = settings_keep_refined;
  strict = settings_strict;
  // The self-parameterising surface sets these from its own options after
  // storing; a reset must not keep what a previous solution derived.
  quad_sided = 0;
  single_closed_loop = 0;
  uv_flow = 0;
  temp_points = nullptr;
  reset_solution_state();
  stage = 0;
  for (int i = VK_TOL_CLASS_RATIO; i <= VK_TOL_STEP_SCALE; ++i) tolerances[i] = 1.0;
  tolerances[VK_TOL_ANGLE] = vk_angle_cosine(angle);
  angle_copy = tolerances[VK_TOL_ANGLE];
}

void VS_VSURF_PLUS_c::reset_solution_state() {
  last_count = VK_INITIAL_LAST_COUNT;
  last_class = 0;
  last_worst = VK_INITIAL_LAST_WORST;
  outcome_flag = 0;
  plain_energy = 0;
  early_mix = 0;
  stage = 1;
}

void VS_VSURF_PLUS_c::store_settings(const VK_VSURF_SETTINGS_s& s) {
  store_common(s.max_control_points, s.mode, s.level, s.angle_enabled, s.keep_refined, s.strict,
               s.angle);
  tolerances[VK_TOL_POSITION_0] = s.tolerance;
  tolerances[VK_TOL_POSITION_1] = s.tolerance;
  tolerances[VK_TOL_THIRD] = s.tolerance;
}

void VS_VSURF_PLUS_c::store_settings(const VK_VSURF_SETTINGS2_s& s) {
  store_common(s.max_control_points, s.mode, s.level, s.angle_enabled, s.keep_refined, s.strict,
               s.angle);
  tolerances[VK_TOL_POSITION_0] = s.tolerance_min;
  tolerances[VK_TOL_POSITION_1] = s.tolerance_max;
  tolerances[VK_TOL_THIRD] = s.tolerance_third;
}

void VS_VSURF_PLUS_c::reset_advanced2(const VK_VSURF_SETTINGS2_s* settings) {
  reset_curve_constraints();
  set_energy_weights(settings->weights);
  store_settings(*settings);
}

void VS_VSURF_PLUS_c::reset_advanced(const VK_VSURF_SETTINGS_s* settings) {
  reset_curve_constraints();
  set_energy_weights(settings->weights);
  store_settings(*settings);
}

// New settings mean new tolerances: every curve constraint becomes active
// again and samples afresh.
void VS_VSURF_PLUS_c::reset_curve_constraints() {
  for (VK_CST_c* cst : csts)
    if (VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst)) curve->reset();
}

// ---------------------------------------------------------------------------
// Solution
// ---------------------------------------------------------------------------

VK_ENERGY_FACTORS_s VS_VSURF_PLUS_c::get_energy_weights() const {
  if (stage == 1 || stage == 2 || early_mix != 0)
    return weights[2] < VK_EARLY_THIRD_SPLIT ? VK_EARLY_WEIGHTS_LIGHT : VK_EARLY_WEIGHTS_HEAVY;
  if (plain_energy != 0) return VK_PLAIN_ENERGY_WEIGHTS;
  return VK_VSURF_c::get_energy_weights();
}

VK_CURVE_OWNER_VIEW_s VS_VSURF_PLUS_c::curve_owner_view() const {
  VK_CURVE_OWNER_VIEW_s view;
  view.advanced = true;
  view.stage = stage;
  view.quad_sided = quad_sided != 0;
  view.single_closed_loop = single_closed_loop != 0;
  view.tolerances = tolerances;
  return view;
}

// The self-parameterising kind brings its own constraint classes; its
// stand-in creates none.
int VS_VSURF_PLUS_c::create_point_constraint(const VK_PT_CST_DATA_s& data, VK_PT_CST_c** out) {
  *out = nullptr;
  if (places_constraints_itself()) return VK_STATUS_NO_MEMORY;
  *out = vk_new_registered<VK_PT_CST_PLUS_c>(this, &data);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

int VS_VSURF_PLUS_c::create_curve_constraint(const VK_CURVE_CST_DATA_s& data,
                                             VK_CURVE_CST_c** out) {
  *out = nullptr;
  if (places_constraints_itself()) return VK_STATUS_NO_MEMORY;
  VS_CURVE_CST_PLUS_c* cst = nullptr;
  const int status = VS_CURVE_CST_PLUS_c::create(this, data, &cst);
  *out = cst;
  return status;
}

int VS_VSURF_PLUS_c::create_point_set(VK_PT_MULTI_CST_c** out) {
  *out = nullptr;
  if (places_constraints_itself()) return VK_STATUS_NO_MEMORY;
  *out = vk_new_registered<VK_PT_MULTI_CST_PLUS_c>(this);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

namespace {

// Room of the temporary point set beyond one point per curve constraint.
constexpr int VK_TEMP_POINTS_SPARE = 20;
// Temporary points are loose interior points.
constexpr std::int32_t VK_TEMP_POINT_CLASS = 3;

}  // namespace

// The set is made whole (room reserved, a place in the list) before it is
// kept, so a failure leaves the surface as it was.
int VS_VSURF_PLUS_c::add_temporary_point(std::uint64_t word, const VK_PT_POSITION_s& point) {
  if (temp_points == nullptr) {
    int status = vk_check_id_available();
    if (status != VK_STATUS_OK) return status;
    if (!vk_room_for_one(&csts, 1)) return VK_STATUS_NO_MEMORY;
    auto* set = vk_new_registered<VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c>(this);
    if (set == nullptr) return VK_STATUS_NO_MEMORY;
    status = set->reserve_points(count_curve_constraints() + VK_TEMP_POINTS_SPARE);
    if (status != VK_STATUS_OK) {
      delete set;
      return status;
    }
    csts.push_back(set);
    temp_points = set;
  }
  VK_PT_POSITION_s held = point;
  held.tolerance_class = VK_TEMP_POINT_CLASS;
  held.interior = 1;
  return temp_points->add_point(word, held);
}

int VS_VSURF_PLUS_c::check_tolerance_classes() {
  int has_class0 = 0;
  int has_class1 = 0;
  for (const VK_CST_c* cst : csts) {
    cst->note_tolerance_classes(&has_class0, &has_class1);
    if (has_class0 != 0 && has_class1 != 0) break;
  }
  if (has_class1 == 0) {
    tolerances[VK_TOL_CLASS_RATIO] = 1.0;
    return 1;
  }
  // Class 1 is the looser class: it needs class 0 beside it and a looser
  // tolerance than class 0's.
  if (has_class0 == 0) return 0;
  if (tolerances[VK_TOL_POSITION_0] >= tolerances[VK_TOL_POSITION_1]) return 0;
  tolerances[VK_TOL_CLASS_RATIO] =
      std::cbrt(tolerances[VK_TOL_POSITION_0] / tolerances[VK_TOL_POSITION_1]);
  return tolerances[VK_TOL_CLASS_RATIO] > 0.0 && tolerances[VK_TOL_CLASS_RATIO] < 1.0 ? 1 : 0;
}

int VS_VSURF_PLUS_c::get_outcome_status(bool* exceeded, double* value) const {
  if (state != VK_STATE_SOLVED) return VK_STATUS_NO_SOLUTION;
  *exceeded = outcome_flag == 1;
  *value = outcome_flag != 0 ? last_worst : tolerances[VK_TOL_POSITION_0];
  return VK_STATUS_OK;
}

void VS_VSURF_PLUS_c::get_curve_normal_flags(int* normal, int* curvature) const {
  *normal = 0;
  *curvature = 0;
  for (const VK_CST_c* cst : csts) {
    if (cst->kind() != VK_KIND_CURVE_CST) continue;
    if ((cst->flags & VK_CST_CURVATURE) != 0) {
      *normal = 1;
      *curvature = 1;
      return;
    }
    if ((cst->flags & VK_CST_NORMAL) != 0) *normal = 1;
  }
}

bool VS_VSURF_PLUS_c::has_curvature_curve() const {
  int normal = 0;
  int curvature = 0;
  get_curve_normal_flags(&normal, &curvature);
  return curvature != 0;
}

void VS_VSURF_PLUS_c::update_working_tolerances() {
  tolerances[VK_TOL_NORMAL_CURVE_0] = tolerances[VK_TOL_POSITION_0];
  tolerances[VK_TOL_NORMAL_CURVE_1] = tolerances[VK_TOL_POSITION_1];
  bool normal0 = false;
  bool normal1 = false;
  for (const VK_CST_c* cst : csts) {
    if (cst->kind() != VK_KIND_CURVE_CST || (cst->flags & VK_CST_NORMAL) == 0) continue;
    const int tolerance_class = vk_cst_class01(*cst);
    if (tolerance_class == 0) normal0 = true;
    if (tolerance_class == 1) normal1 = true;
    if (normal0 && normal1) break;
  }
  if (!normal0 && !normal1) return;
  // Without an angle tolerance the tangent conditions allow no positional
  // slack to derive; a cap of 0 would zero the class tolerances.
  if (!has_angle_tolerance()) return;
  const double e = blended_angle() * (size * VK_TANGENT_POSITION_SHARE) / VK_SIN_TENTH_DEGREE;
  if (normal0 && tolerances[VK_TOL_POSITION_0] > e) tolerances[VK_TOL_NORMAL_CURVE_0] = e;
  if (normal1 && tolerances[VK_TOL_POSITION_1] > e) tolerances[VK_TOL_NORMAL_CURVE_1] = e;
}

bool VS_VSURF_PLUS_c::has_angle_tolerance() const {
  return tolerances[VK_TOL_ANGLE] > VK_ANGLE_COSINE_ZERO;
}

double VS_VSURF_PLUS_c::blended_angle() const {
  return VK_ANGLE_COPY_SHARE * angle_copy + VK_ANGLE_CURRENT_SHARE * tolerances[VK_TOL_ANGLE];
}

void VS_VSURF_PLUS_c::compute_auto_enforce_tol_flavor(double* out) {
  update_working_tolerances();
  *out = vk_tol_flavor_from_x(vk_tol_flavor_x(tolerances, size));
}

int VS_VSURF_PLUS_c::get_auto_enforce_tol_flavor(double* out) {
  if (state != VK_STATE_SOLVED) {
    VK_BOX3_s box;
    int status = extend_xyz_box_by_constraints(&box);
    if (status == VK_STATUS_OK) status = vk_model_size(box, &size);
    if (status != VK_STATUS_OK) return status;
  }
  compute_auto_enforce_tol_flavor(out);
  return VK_STATUS_OK;
}
