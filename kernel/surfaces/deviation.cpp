// The deviation list and its flat copy, the thresholds the curve measuring
// derives from the list, the tolerances of the advanced surface's deviation
// passes and its measuring pass over every constraint.  Also the
// process-wide scratch of the curve recording.
#include "surfaces/deviation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "base/aligned_storage.h"
#include "base/scratch_registry.h"
#include "constraints/curve_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/vsurf_plus.h"

VK_DEVIATION_SCRATCH_s vk_deviation_scratch;
VK_FIT_SCRATCH_s vk_fit_scratch;

namespace {

const VK_SCRATCH_RELEASE_REGISTRAR vk_deviation_registrar(VK_SCRATCH_DEVIATION,
                                                          vk_free_deviation_scratch);

// Closest-point searches work to a fortieth of the tightest tolerance, but
// never looser than this share of the model size.
constexpr double VK_PROJECTION_TOLERANCE_SHARE = 0.025;
constexpr double VK_PROJECTION_SIZE_SHARE = 5e-7;
// Reprojection distances in projection tolerances, by tolerance class: the
// loose classes let the surface drift further before their parameters move.
constexpr double VK_REPROJECT_TIGHT = 5.0;
constexpr double VK_REPROJECT_CLASS2 = 25.0;
constexpr double VK_REPROJECT_CLASS3 = 80.0;

// Tangent samples are accepted within this share of the angle tolerance; in
// stage 4 the stored and the current angle tolerance are averaged.
constexpr double VK_ACCEPT_ANGLE_SHARE = 1.1;
constexpr double VK_ACCEPT_ANGLE_MEAN_SHARE = 0.55;

// A group's threshold never drops below this multiple of its tolerance.
constexpr double VK_THRESHOLD_FLOOR = 1.35;
// Below this multiple of the worst sample the threshold follows the mean.
constexpr double VK_THRESHOLD_MEAN_SHARE = 0.4;
// Group heads this far above their accept tolerance (over the curve weight
// scale) refuse the solve; curvature curves are allowed more.
constexpr double VK_ACCEPT_FACTOR = 1.35;
constexpr double VK_ACCEPT_FACTOR_CURVATURE = 1.5;

// The smoothness factor x of the curve thresholds: tolerances looser than a
// millionth of the size count fully, much tighter ones as 0.75 (the fourth
// root of 0.31640625, so the law is continuous).
constexpr double VK_SMOOTHNESS_SIZE_SHARE = 1e-6;
constexpr double VK_SMOOTHNESS_LOW_Q = 0.31640625;
constexpr double VK_SMOOTHNESS_LOW_X = 0.75;
// Normal curves are measured this much more loosely when the caller asks.
constexpr double VK_NORMAL_THRESHOLD_FACTOR = 1.1;

// The stages whose laws the thresholds and tolerances follow.
constexpr int VK_STAGE_NO_CURVE_INTERVALS = 9;
constexpr int VK_STAGE_FLAT_THRESHOLD = 8;
constexpr int VK_STAGE_ANGLE_MEAN = 4;

// How the worst sample of a group is scaled (c) and the mean raised (X) in
// each stage; later stages trust the worst sample less and the mean more.
void vk_stage_scales(int stage, double x, double* c_factor, double* X) {
  *c_factor = 1.0;
  switch (stage) {
    case 3: *X = 3.6; return;
    case 4: *c_factor = 0.9 * x; *X = 2.7 * x; return;
    case 5: *c_factor = 0.85 * x; *X = 2.5 * x; return;
    case 6: *c_factor = 0.75 * x; *X = 2.1 * x; return;
    case 7: *c_factor = 0.65 * x; *X = 1.8 * x; return;
    default: *X = 2.0; return;
  }
}

// The worst sample's cap in the late stages: it moves towards a multiple of
// the tolerance.
double vk_stage_cap(int stage, double c, double t) {
  switch (stage) {
    case 5: return std::min(c, 0.5 * c + 4.0 * t);
    case 6: return std::min(c, 0.3 * c + 3.5 * t);
    case 7: return std::min(c, 0.12 * c + 1.32 * t);
    default: return c;
  }
}

double vk_smoothness_factor(const VS_VSURF_PLUS_c& surface) {
  const double q =
      surface.tolerances[VK_TOL_POSITION_0] / (surface.size * VK_SMOOTHNESS_SIZE_SHARE);
  if (q >= 1.0) return 1.0;
  if (q <= VK_SMOOTHNESS_LOW_Q) return VK_SMOOTHNESS_LOW_X;
  return std::pow(q, 0.25);
}

}  // namespace

// ---------------------------------------------------------------------------
// Samples, list and array
// ---------------------------------------------------------------------------

VK_DEVIATION_SAMPLE_s vk_make_deviation_sample(double magnitude, int across, int span_u,
                                               int span_v, VK_VEC2_s uv, VK_VEC2_s direction,
                                               int priority, int type) {
  VK_DEVIATION_SAMPLE_s sample;
  sample.magnitude = magnitude;
  sample.across = across;
  sample.span_u = span_u;
  sample.span_v = span_v;
  sample.uv = uv;
  sample.direction = direction;
  sample.priority = priority;
  sample.type = type;
  return sample;
}

bool vk_deviation_sample_before(const VK_DEVIATION_SAMPLE_s& a, const VK_DEVIATION_SAMPLE_s& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (a.type != b.type) return a.type > b.type;
  return a.magnitude > b.magnitude;
}

bool VK_DEVIATION_ARRAY_s::reserve(std::int64_t n) {
  count = 0;
  if (n <= capacity) return true;
  release();
  if (n < 0) return false;
  samples = new (std::nothrow) VK_DEVIATION_SAMPLE_s[static_cast<std::size_t>(n)];
  if (samples == nullptr) return false;
  capacity = n;
  return true;
}

bool VK_DEVIATION_ARRAY_s::append(const VK_DEVIATION_SAMPLE_s& sample) {
  if (count >= capacity) return false;
  samples[count++] = sample;
  return true;
}

void VK_DEVIATION_ARRAY_s::release() {
  delete[] samples;
  samples = nullptr;
  count = 0;
  capacity = 0;
}

bool VK_DEVIATION_LIST_s::reserve(std::int64_t n) {
  samples.clear();
  capacity = 0;
  if (n < 0) return false;
  try {
    samples.reserve(static_cast<std::size_t>(n));
  } catch (const std::exception&) {
    return false;
  }
  capacity = n;
  return true;
}

// The vector holds its reserved room, so the insertion below never
// reallocates: the size never exceeds the capacity reserved.
void VK_DEVIATION_LIST_s::push(const VK_DEVIATION_SAMPLE_s& sample) {
  if (is_full()) {
    if (samples.empty() || !vk_deviation_sample_before(sample, samples.back())) return;
    samples.pop_back();
  }
  const auto at = std::upper_bound(samples.begin(), samples.end(), sample,
                                   vk_deviation_sample_before);
  samples.insert(at, sample);
}

bool VK_DEVIATION_LIST_s::copy_to_array(VK_DEVIATION_ARRAY_s* array) const {
  array->count = 0;
  const auto n = static_cast<std::int64_t>(samples.size());
  if (n > array->capacity) return false;
  if (n > 0) std::memcpy(array->samples, samples.data(), samples.size() * sizeof(samples[0]));
  array->count = n;
  return true;
}

double VK_DEVIATION_LIST_s::group_threshold(const VS_VSURF_PLUS_c& surface, int stage, double x,
                                            int tolerance_class, int type,
                                            std::size_t* cursor) const {
  const double t = surface.class_tolerance(tolerance_class, type);
  const double floor = VK_THRESHOLD_FLOOR * t;
  if (stage == VK_STAGE_FLAT_THRESHOLD) return floor;

  const auto in_group = [&](const VK_DEVIATION_SAMPLE_s& s) {
    return s.priority == tolerance_class && s.type == type;
  };
  const auto before_group = [&](const VK_DEVIATION_SAMPLE_s& s) {
    return s.priority < tolerance_class || (s.priority == tolerance_class && s.type > type);
  };
  while (*cursor < samples.size() && before_group(samples[*cursor])) ++*cursor;
  if (*cursor >= samples.size() || !in_group(samples[*cursor])) return floor;

  double c_factor = 1.0;
  double X = 2.0;
  vk_stage_scales(stage, x, &c_factor, &X);
  double c = samples[*cursor].magnitude * c_factor;
  if (floor > c)
    c = floor;
  else
    c = vk_stage_cap(stage, c, t);

  double sum = 0.0;
  std::size_t n = 0;
  for (; *cursor < samples.size() && in_group(samples[*cursor]); ++*cursor, ++n)
    sum += samples[*cursor].magnitude;
  const double m = sum / static_cast<double>(n) * X;
  if (m > c) return c;
  if (VK_THRESHOLD_MEAN_SHARE * c > m) return std::max(VK_THRESHOLD_MEAN_SHARE * c, floor);
  return m;
}

void VK_DEVIATION_LIST_s::curve_thresholds(const VS_VSURF_PLUS_c& surface, int stage, double x,
                                           double out[4]) const {
  // Asked in list order, so one walk serves all four groups.
  std::size_t cursor = 0;
  out[1] = group_threshold(surface, stage, x, 0, VK_DEVIATION_CURVE_NORMAL, &cursor);
  out[0] = group_threshold(surface, stage, x, 0, VK_DEVIATION_CURVE, &cursor);
  out[3] = group_threshold(surface, stage, x, 1, VK_DEVIATION_CURVE_NORMAL, &cursor);
  out[2] = group_threshold(surface, stage, x, 1, VK_DEVIATION_CURVE, &cursor);
}

bool VK_DEVIATION_LIST_s::make_room_for_tangents(const VS_VSURF_PLUS_c& surface) {
  if (!is_full() || samples.empty()) return true;
  if (samples.back().type <= VK_DEVIATION_TANGENT_MAX) return true;
  // Room is made when every group's worst sample is near enough to
  // acceptance.  Inside only: a NaN magnitude keeps the list as it is.
  const bool curvature = surface.has_curvature_curve();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!vk_deviation_group_head(samples.data(), i)) continue;
    if (!(samples[i].magnitude <= surface.accept_bound(samples[i], curvature))) return false;
  }
  samples.pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// Scratch
// ---------------------------------------------------------------------------

bool vk_deviation_scratch_reserve(std::int64_t n) {
  VK_DEVIATION_SCRATCH_s& s = vk_deviation_scratch;
  s.count = 0;
  if (n <= s.capacity) return true;
  if (n < 0) return false;
  auto* notes = new (std::nothrow) VK_DEVIATION_NOTE_s[static_cast<std::size_t>(n)];
  if (notes == nullptr) return false;
  delete[] s.notes;
  s.notes = notes;
  s.capacity = n;
  return true;
}

bool vk_deviation_scratch_append(const VK_DEVIATION_NOTE_s& note) {
  VK_DEVIATION_SCRATCH_s& s = vk_deviation_scratch;
  if (s.count >= s.capacity) return false;
  s.notes[s.count++] = note;
  return true;
}

bool vk_fit_scratch_reserve(std::int64_t n) {
  VK_FIT_SCRATCH_s& s = vk_fit_scratch;
  if (n <= s.capacity) return true;
  if (n < 0) return false;
  const std::int64_t d = static_cast<std::int64_t>(sizeof(double));
  // Picked knots number at most half the points and five more.
  const std::int64_t knots = n + VK_FIT_EXTRA_KNOTS + 5;
  const std::int64_t sizes[5] = {n * d, 2 * n * d, n * d, 2 * n * d, knots * d};
  void* arrays[5];
  void* block = vk_alloc_aligned_arrays(5, sizes, arrays);
  if (block == nullptr) return false;
  auto* parameters = static_cast<double*>(arrays[0]);
  auto* points = static_cast<double*>(arrays[1]);
  if (s.count > 0) {
    std::memcpy(parameters, s.parameters, static_cast<std::size_t>(s.count) * sizeof(double));
    std::memcpy(points, s.points, 2 * static_cast<std::size_t>(s.count) * sizeof(double));
  }
  vk_aligned_free(s.block);
  s.block = block;
  s.parameters = parameters;
  s.points = points;
  s.spare_parameters = static_cast<double*>(arrays[2]);
  s.spare_points = static_cast<double*>(arrays[3]);
  s.knots = static_cast<double*>(arrays[4]);
  s.capacity = n;
  return true;
}

void vk_free_deviation_scratch() {
  delete[] vk_deviation_scratch.notes;
  vk_deviation_scratch = VK_DEVIATION_SCRATCH_s();
  vk_aligned_free(vk_fit_scratch.block);
  vk_fit_scratch = VK_FIT_SCRATCH_s();
}

// ---------------------------------------------------------------------------
// The advanced surface's tolerances and measuring pass
// ---------------------------------------------------------------------------

double VS_VSURF_PLUS_c::projection_tolerance() const {
  const double tightest = vk_tightest_tolerance(tolerances);
  return std::min(VK_PROJECTION_TOLERANCE_SHARE * tightest, VK_PROJECTION_SIZE_SHARE * size);
}

double VS_VSURF_PLUS_c::reproject_distance(int tolerance_class) const {
  double multiple = VK_REPROJECT_CLASS3;
  if (tolerance_class == 0 || tolerance_class == 1) multiple = VK_REPROJECT_TIGHT;
  if (tolerance_class == 2) multiple = VK_REPROJECT_CLASS2;
  return multiple * projection_tolerance();
}

double VS_VSURF_PLUS_c::accept_bound(const VK_DEVIATION_SAMPLE_s& sample,
                                     bool curvature) const {
  const double bound = curvature ? VK_ACCEPT_FACTOR_CURVATURE : VK_ACCEPT_FACTOR;
  return bound * accept_tolerance(sample) / curve_weight_scale;
}

double VS_VSURF_PLUS_c::class_tolerance(int tolerance_class, int type) const {
  const int k = tolerance_class == 1 ? 1 : 0;
  return type == VK_DEVIATION_CURVE_NORMAL ? tolerances[VK_TOL_NORMAL_CURVE_0 + k]
                                           : tolerances[VK_TOL_POSITION_0 + k];
}

double VS_VSURF_PLUS_c::accept_tolerance(const VK_DEVIATION_SAMPLE_s& sample) const {
  if (sample.priority != 1) return tolerances[VK_TOL_POSITION_0];
  if (sample.type >= VK_DEVIATION_POINT) return tolerances[VK_TOL_POSITION_1];
  if (stage > VK_STAGE_ANGLE_MEAN) return VK_ACCEPT_ANGLE_SHARE * angle_copy;
  if (stage == VK_STAGE_ANGLE_MEAN)
    return VK_ACCEPT_ANGLE_MEAN_SHARE * (angle_copy + tolerances[VK_TOL_ANGLE]);
  return VK_ACCEPT_ANGLE_SHARE * tolerances[VK_TOL_ANGLE];
}

int VS_VSURF_PLUS_c::measure_all_deviations(VK_DEVIATION_LIST_s* list, int flag) {
  // Measuring only fills a list; without one there is nothing to do.
  if (list == nullptr) return VK_STATUS_OK;
  for (VK_CST_c* cst : csts) {
    const int status = cst->measure_deviations(list);
    if (status != VK_STATUS_OK) return status;
  }

  if (stage != VK_STAGE_NO_CURVE_INTERVALS) {
    double th[4];
    list->curve_thresholds(*this, stage, vk_smoothness_factor(*this), th);
    for (VK_CST_c* cst : csts) {
      VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst);
      if (curve == nullptr || (curve->tol_class != 0 && curve->tol_class != 1)) continue;
      const int k = curve->tol_class;
      double threshold = th[2 * k];
      if ((curve->flags & VK_CST_NORMAL) != 0) {
        threshold = th[2 * k + 1];
        if (flag != 0) threshold *= VK_NORMAL_THRESHOLD_FACTOR;
      }
      const int status = curve->measure_intervals(threshold, list);
      if (status != VK_STATUS_OK) return status;
    }
  }

  if (auto_enforce == 0 || !has_angle_tolerance() || !list->make_room_for_tangents(*this))
    return VK_STATUS_OK;
  for (VK_CST_c* cst : csts) {
    int status = VK_STATUS_OK;
    if (VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst)) {
      status = curve->measure_tangents(list);
    } else if (auto* set = dynamic_cast<VK_PT_MULTI_CST_PLUS_c*>(cst)) {
      status = set->measure_tangents(list);
    }
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}
