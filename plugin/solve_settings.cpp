// The settings records sent to the self-parameterising surface of a
// session.  Records are zeroed, then filled, and live on the stack for the
// one call that reads them.
#include "solve_settings.h"

#include <cmath>

#include "pelkor/pelkor_kernel.h"

namespace {

// Millimetres of the G0 indices 0, 1, 2; any other index takes the last.
constexpr double kG0Millimetres[] = {0.001, 0.01, 0.1, 0.5};
// Degrees of the G1 indices 0, 1; any other index takes the last.
constexpr double kG1Degrees[] = {0.1, 1.0, 5.0};

// Second- and third-derivative weights of the flatness indices 0 to 4;
// any other index takes the last.
struct FlatnessWeights {
  double second;
  double third;
};
constexpr FlatnessWeights kFlatnessWeights[] = {
    {1.0, 0.0}, {0.5, 0.5}, {0.05, 0.95}, {0.03, 0.97}, {0.0, 1.0}, {0.6, 0.4}};

template <class T, int N>
const T& by_index(const T (&table)[N], int32_t index) {
  return index >= 0 && index < N - 1 ? table[index] : table[N - 1];
}

constexpr int32_t kMaxControlPoints = 4000;
// Preset schedule 2 of the adaptive solution.
constexpr int32_t kMode = 2;
constexpr double kStartUpMillimetres = 0.001;
constexpr double kStartUpAngle = 0.1;
// A quality estimate above this keeps the finest level.
constexpr double kEasyEstimate = 2.0;
// Rounds the estimate to the level it asks for.
constexpr double kEstimateOffset = 2.3;

// The fields both settings share; weights point at the given record.
VK_VSURF_SETTINGS_s common_settings(const VK_ENERGY_WEIGHTS_s* weights) {
  VK_VSURF_SETTINGS_s settings{};
  settings.weights = weights;
  settings.max_control_points = kMaxControlPoints;
  settings.mode = kMode;
  settings.angle_enabled = 1;
  settings.strict = 0;
  settings.boundary_loop = 1;
  settings.projection_fallback = 1;
  return settings;
}

int32_t uv_flow_setting(int32_t uv_flow) { return uv_flow == 0 || uv_flow == 2 ? uv_flow : 1; }

// The level the kernel's estimate f asks for.  k is truncated in double,
// so that no estimate, however far out, overflows an integer.
int32_t level_from_estimate(double f) {
  const double k = std::trunc(f + kEstimateOffset);
  if (k >= 4.0) return 4;
  if (k == 3.0) return 3;
  return 2;
}

// The level and keep_refined of an existing surface.
// False on a kernel refusal.
bool choose_level(const KernelSession& session, int32_t precision, int32_t quality,
                  VK_VSURF_SETTINGS_s& settings) {
  settings.level = 5;
  if (quality != 0) {
    if (VK_reset_vsurf_advanced(session.surface_id, &settings) != VK_STATUS_OK) return false;
    double f = 1.0;
    if (VK_get_auto_enforce_tol_flavor(session.surface_id, &f) != VK_STATUS_OK) return false;
    if (f > kEasyEstimate && quality == 1) {
      settings.keep_refined = 1;
    } else {
      settings.level = level_from_estimate(f);
      settings.keep_refined = quality == 2 ? 1 : 0;
    }
  }
  if (precision == 0) settings.level = 0;
  return true;
}

// Creates the session's surface from the settings, or resets the one it has.
bool apply_settings(KernelSession& session, const VK_VSURF_SETTINGS_s& settings) {
  if (session.surface_id == 0)
    return VK_create_vsurf_without_init_para(&settings, &session.surface_id) == VK_STATUS_OK;
  return VK_reset_vsurf_advanced(session.surface_id, &settings) == VK_STATUS_OK;
}

}  // namespace

bool CreateSessionSurface(KernelSession& session) {
  VK_ENERGY_WEIGHTS_s weights{};
  weights.first = 0.0;
  weights.second = 0.5;
  weights.third = 0.5;
  VK_VSURF_SETTINGS_s settings = common_settings(&weights);
  settings.quad_sided = 0;
  settings.level = 0;
  settings.keep_refined = 0;
  settings.uv_flow = 1;
  settings.tolerance = MillimetreScale(session) * kStartUpMillimetres;
  settings.angle = kStartUpAngle;
  return apply_settings(session, settings);
}

bool CreateOrResetKernelSurface(KernelSession& session, int32_t precision, int32_t g0_index,
                                int32_t g1_index, int32_t quality, int32_t quad, int32_t flatness,
                                int32_t uv_flow) {
  const FlatnessWeights& flat = by_index(kFlatnessWeights, flatness);
  VK_ENERGY_WEIGHTS_s weights{};
  weights.first = 0.0;
  weights.second = flat.second;
  weights.third = flat.third;
  VK_VSURF_SETTINGS_s settings = common_settings(&weights);
  settings.quad_sided = quad;
  settings.level = 1;
  settings.keep_refined = 0;
  settings.uv_flow = uv_flow_setting(uv_flow);
  settings.tolerance = G0ToleranceFromIndex(session, g0_index);
  settings.angle = by_index(kG1Degrees, g1_index);
  if (session.surface_id == 0) {
    settings.level = precision != 0 ? 1 : 0;
  } else if (!choose_level(session, precision, quality, settings)) {
    return false;
  }
  return apply_settings(session, settings);
}

double G0ToleranceFromIndex(const KernelSession& session, int32_t g0_index) {
  return MillimetreScale(session) * by_index(kG0Millimetres, g0_index);
}
