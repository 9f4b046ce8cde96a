// The exported derivative calculators: directional derivatives and the
// curvature across a curve for the plug-in's evaluation callbacks.  They need
// no kernel object; each checks, forwards to vector_math and writes on success.
#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Turns raw double arrays into kernel vectors, evaluates a derivative or curvature along a
// direction, and copies the answer back out. Each export takes the same path: refuse null
// pointers, load the inputs, let the vector routine fill locals, then store. Because of those
// locals, a refused direction or a degenerate point leaves the caller's output arrays untouched.
VK_VEC2_s load2(const double a[2]) { return {a[0], a[1]}; }

VK_VEC3_s load3(const double a[3]) { return {a[0], a[1], a[2]}; }

void store3(const VK_VEC3_s& a, double out[3]) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

void store_curvature(const VK_VEC3_s& normal, double curvature,
                     const VK_VEC3_s& across, double normal_out[3],
                     double* curvature_out, double across_out[3]) {
  // The inputs were copied into vectors before these writes, so an output may share an array with
  // an input; the outputs must not overlap one another, or a later store overwrites an earlier
  // one.
  store3(normal, normal_out);
  *curvature_out = curvature;
  store3(across, across_out);
}

// The calculators serve callbacks that pass their own arrays; a missing one
// is refused like any bad size rather than dereferenced.
template <typename... Pointers>
bool any_null(Pointers... pointers) {
  // The fold joins one null test per argument with ||, so const and non-const pointers mix freely
  // and the first null ends the test.
  return ((pointers == nullptr) || ...);
}

}  // namespace

extern "C" VK_API int VK_Calc_C1_dd(const double d[2], const double S_u[3],
                                    const double S_v[3], double out[3]) {
  if (any_null(d, S_u, S_v, out)) return VK_STATUS_BAD_SIZE;
  VK_VEC3_s result;
  // No length test is made here: the helper judges the direction, and its refusal becomes
  // VK_STATUS_NOT_UNIT.
  if (!vk_directional_derivative(load2(d), load3(S_u), load3(S_v), &result)) {
    return VK_STATUS_NOT_UNIT;
  }
  store3(result, out);
  return VK_STATUS_OK;
}

extern "C" VK_API int VK_Calc_C2_dd(const double d[2], const double S_uu[3],
                                    const double S_uv[3], const double S_vv[3],
                                    double out[3]) {
  if (any_null(d, S_uu, S_uv, S_vv, out)) return VK_STATUS_BAD_SIZE;
  VK_VEC3_s result;
  // Only one mixed partial is asked for, because S_uv and S_vu agree on a smooth surface.
  if (!vk_second_directional_derivative(load2(d), load3(S_uu), load3(S_uv),
                                        load3(S_vv), &result)) {
    return VK_STATUS_NOT_UNIT;
  }
  store3(result, out);
  return VK_STATUS_OK;
}

extern "C" VK_API int VK_Calc_C3_dd(const double d[2], const double S_uuu[3],
                                    const double S_uuv[3],
                                    const double S_uvv[3],
                                    const double S_vvv[3], double out[3]) {
  if (any_null(d, S_uuu, S_uuv, S_uvv, S_vvv, out)) return VK_STATUS_BAD_SIZE;
  VK_VEC3_s result;
  // The four partials share one type, so exchanging two of them would compile and give a wrong
  // result; keep the order uuu, uuv, uvv, vvv.
  if (!vk_third_directional_derivative(load2(d), load3(S_uuu), load3(S_uuv),
                                       load3(S_uvv), load3(S_vvv), &result)) {
    return VK_STATUS_NOT_UNIT;
  }
  store3(result, out);
  return VK_STATUS_OK;
}

extern "C" VK_API int VK_Calc_perpendicular_curvature(
    const double d[2], const double S_u[3], const double S_v[3],
    const double S_uu[3], const double S_uv[3], const double S_vv[3],
    double normal_out[3], double* curvature_out, double across_out[3]) {
  if (any_null(d, S_u, S_v, S_uu, S_uv, S_vv, normal_out, curvature_out, across_out))
    return VK_STATUS_BAD_SIZE;
  VK_VEC3_s normal;
  VK_VEC3_s across;
  double curvature;
  // The direction has two components, in the parameter plane. A refusal by this helper is reported
  // as degenerate, not as a direction that is not unit.
  if (!vk_perpendicular_curvature_uv(
          load2(d), load3(S_u), load3(S_v), load3(S_uu), load3(S_uv),
          load3(S_vv), &normal, &curvature, &across)) {
    return VK_STATUS_DEGENERATE;
  }
  store_curvature(normal, curvature, across, normal_out, curvature_out,
                  across_out);
  return VK_STATUS_OK;
}

extern "C" VK_API int VK_Calc_perpendicular_curvature2(
    const double T[3], const double S_u[3], const double S_v[3],
    const double S_uu[3], const double S_uv[3], const double S_vv[3],
    double normal_out[3], double* curvature_out, double across_out[3]) {
  if (any_null(T, S_u, S_v, S_uu, S_uv, S_vv, normal_out, curvature_out, across_out))
    return VK_STATUS_BAD_SIZE;
  VK_VEC3_s normal;
  VK_VEC3_s across;
  double curvature;
  // Here the direction has three components and goes to a different helper; the other inputs, the
  // outputs and the failure status match the export above.
  if (!vk_perpendicular_curvature(
          load3(T), load3(S_u), load3(S_v), load3(S_uu), load3(S_uv),
          load3(S_vv), &normal, &curvature, &across)) {
    return VK_STATUS_DEGENERATE;
  }
  store_curvature(normal, curvature, across, normal_out, curvature_out,
                  across_out);
  return VK_STATUS_OK;
}
