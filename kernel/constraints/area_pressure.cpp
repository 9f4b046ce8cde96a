// Directional area pressure: a load spread over a part of the parameter
// domain through the integrals of the basis functions, so the control
// points under the pressed region carry its share of the push.
#include "constraints/area_pressure.h"

#include <algorithm>
#include <cmath>

#include "bspline/knot_vector.h"

namespace {

// The strongest push, as a share of the model size per unit of magnitude.
constexpr double VK_PRESSURE_GAIN = 120.0 * 0.01;
// A rectangle smaller than this share of the domain carries the load of
// one this large, so a small pressed region still bulges visibly.
constexpr double VK_PRESSURE_MIN_SHARE = 0.05;

// The early adaptive stages, which damp the pressure.
constexpr int VK_PRESSURE_DAMPED_STAGE_LAST = 2;
// Below this stage weight the pressure sits the early stages out; above it
// acts with this share of its magnitude, capped.
constexpr double VK_PRESSURE_STAGE_WEIGHT_MIN = 0.005;
constexpr double VK_PRESSURE_DAMPING = 0.8;
constexpr double VK_PRESSURE_DAMPED_CAP = 0.65;

// NaN fails every range test: only values inside pass.
bool vk_in_unit_interval(double x) { return x > 0.0 && x <= 1.0; }

bool vk_finite_vec3(const VK_VEC3_s& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

VK_VEC3_s vk_vec3_from(const double d[3]) { return VK_VEC3_s{d[0], d[1], d[2]}; }

// Containment where a definition exists to hold the rectangle against.
bool vk_rect_ends_acceptable(const VK_AREA_PRESSURE_DATA_s& data,
                             const VK_BSURF_s& definition) {
  if (!std::isfinite(data.u_min) || !std::isfinite(data.u_max) || !std::isfinite(data.v_min) ||
      !std::isfinite(data.v_max)) {
    return false;
  }
  if (!vk_bsurf_has_definition(definition)) return true;
  return vk_knot_contains(definition.u_knots, data.u_min) &&
         vk_knot_contains(definition.u_knots, data.u_max) &&
         vk_knot_contains(definition.v_knots, data.v_min) &&
         vk_knot_contains(definition.v_knots, data.v_max);
}

double vk_rect_area(const VK_UV_BOX_s& rect) {
  return (rect.u_max - rect.u_min) * (rect.v_max - rect.v_min);
}

}  // namespace

int vk_check_area_pressure_data(const VK_AREA_PRESSURE_DATA_s* data,
                                const VK_BSURF_s& definition) {
  if (data == nullptr) return VK_STATUS_BAD_FORCE;
  if (!vk_in_unit_interval(data->magnitude)) return VK_STATUS_BAD_FORCE;
  const VK_VEC3_s direction = vk_vec3_from(data->direction);
  if (!vk_finite_vec3(direction) || !vk_is_unit3(direction)) return VK_STATUS_NOT_UNIT;
  if (data->mode != VK_PRESSURE_RECTANGLE)
    return vk_in_unit_interval(data->fraction) ? VK_STATUS_OK : VK_STATUS_BAD_FORCE;
  if (!vk_rect_ends_acceptable(*data, definition)) return VK_STATUS_BAD_FORCE;
  if (data->u_min > data->u_max || data->v_min > data->v_max) return VK_STATUS_BAD_FORCE;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------

VS_FORCE_BASE_c::VS_FORCE_BASE_c(VK_CST_OWNER_c* force_owner, double magnitude)
    : VK_ID_BASE_c(VK_KIND_FORCE, 1),
      owner(force_owner),
      nominal(magnitude),
      effective(magnitude) {}

void VS_FORCE_BASE_c::scale_parameters(double, double) {}

void VS_FORCE_BASE_c::set_stage_weight(double a) {
  const int stage = owner->solution_stage();
  if (stage >= 1 && stage <= VK_PRESSURE_DAMPED_STAGE_LAST) {
    effective = a < VK_PRESSURE_STAGE_WEIGHT_MIN
                    ? 0.0
                    : std::min(VK_PRESSURE_DAMPING * nominal, VK_PRESSURE_DAMPED_CAP);
  } else {
    effective = nominal;
  }
}

// ---------------------------------------------------------------------------

VS_AREA_DIRECTION_PRESSURE_c::VS_AREA_DIRECTION_PRESSURE_c(VK_CST_OWNER_c* force_owner,
                                                           const VK_AREA_PRESSURE_DATA_s* data)
    : VS_FORCE_BASE_c(force_owner, data->magnitude),
      direction(vk_vec3_from(data->direction)),
      mode(data->mode),
      fraction(0.0) {
  if (mode == VK_PRESSURE_RECTANGLE) {
    rect.u_min = data->u_min;
    rect.v_min = data->v_min;
    rect.u_max = data->u_max;
    rect.v_max = data->v_max;
    rect.empty = 0;
  } else {
    fraction = data->fraction;
  }
}

// The caller's rectangle is in the units of the unstretched domain; it has
// to stretch with the knots or the load would land elsewhere, or off the
// domain, during a solve.
void VS_AREA_DIRECTION_PRESSURE_c::scale_parameters(double a, double b) {
  if (mode != VK_PRESSURE_RECTANGLE) return;
  rect.u_min *= a;
  rect.u_max *= a;
  rect.v_min *= b;
  rect.v_max *= b;
}

void VS_AREA_DIRECTION_PRESSURE_c::centre_rectangle() {
  vk_bsurf_domain(owner->bsurf, &rect);
  const double inset = (1.0 - fraction) / 2.0;
  const double du = inset * (rect.u_max - rect.u_min);
  const double dv = inset * (rect.v_max - rect.v_min);
  rect.u_min += du;
  rect.u_max -= du;
  rect.v_min += dv;
  rect.v_max -= dv;
}

// The total push is the pressure times the pressed area: the whole domain
// carries magnitude x 1.2 L, and no region less than a twentieth of that.
void VS_AREA_DIRECTION_PRESSURE_c::load_vector(double L, VK_VEC3_s* out) const {
  VK_UV_BOX_s domain;
  vk_bsurf_domain(owner->bsurf, &domain);
  const double D = vk_rect_area(domain);
  const double A = vk_rect_area(rect);
  const double factor = A > VK_PRESSURE_MIN_SHARE * D ? 1.0 / D : VK_PRESSURE_MIN_SHARE / A;
  const double p = effective * VK_PRESSURE_GAIN * factor * L;
  out->x = p * direction.x;
  out->y = p * direction.y;
  out->z = p * direction.z;
}

// The integrals come first, so a rectangle that a definition-less surface
// accepted but its later domain does not hold still answers 28.  A
// degenerate rectangle presses nothing: its per-area factor has no value.
int VS_AREA_DIRECTION_PRESSURE_c::add_load(double L, int n, VK_KNOT_GRAM_s* u_gram,
                                           VK_KNOT_GRAM_s* v_gram, double* rhs) {
  if (effective == 0.0) return VK_STATUS_OK;
  if (mode != VK_PRESSURE_RECTANGLE) centre_rectangle();

  const double* u_values = nullptr;
  const int* u_indices = nullptr;
  int u_count = 0;
  int status = vk_knot_gram_basis_integrals(u_gram, rect.u_min, rect.u_max, &u_values,
                                            &u_indices, &u_count);
  if (status != VK_STATUS_OK) return status;
  const double* v_values = nullptr;
  const int* v_indices = nullptr;
  int v_count = 0;
  status = vk_knot_gram_basis_integrals(v_gram, rect.v_min, rect.v_max, &v_values, &v_indices,
                                        &v_count);
  if (status != VK_STATUS_OK) return status;

  if (!(vk_rect_area(rect) > 0.0)) return VK_STATUS_OK;
  VK_VEC3_s F;
  load_vector(L, &F);
  if (!vk_finite_vec3(F)) return VK_STATUS_OK;

  const long long n_v = v_gram->knots->count;
  const long long stride = n;
  for (int a = 0; a < u_count; ++a) {
    for (int b = 0; b < v_count; ++b) {
      const double w = u_values[a] * v_values[b];
      const long long k = u_indices[a] * n_v + v_indices[b];
      rhs[k] += F.x * w;
      rhs[k + stride] += F.y * w;
      rhs[k + 2 * stride] += F.z * w;
    }
  }
  return VK_STATUS_OK;
}
