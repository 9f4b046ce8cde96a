// Drives PelkorKernel through its public C interface: an advanced surface is
// asked to meet four boundary curves and one interior point of a four-sided
// patch (four_sided_scene.h) and chooses its own knots until it meets them
// within its tolerance.  The example then checks the returned surface on
// its own: it evaluates the solved B-spline with de Boor's algorithm where
// each constraint lies and prints the largest distance to its target.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#ifndef PELKOR_EXAMPLE_PUBLIC_ONLY
#include "surfaces/solution_statistics.h"
#endif

namespace {

// Positional tolerance of the example: the scene converges at it in a few
// passes.
constexpr double kTolerance = 1e-3;

// Parameters sampled along each curve, both ends included.
constexpr int kCurveSamples = 401;

// Where the edges lie in the caller's parameter plane, in the scene's order.
const char* const kEdgeNames[4] = {"edge v = 0", "edge u = 1", "edge v = 1", "edge u = 0"};

// A B-spline knot vector spelled out from distinct knots and multiplicities.
std::vector<double> expand_knots(int distinct_count, const double* knots,
                                 const int32_t* multiplicities) {
  std::vector<double> full;
  for (int i = 0; i < distinct_count; ++i) full.insert(full.end(), multiplicities[i], knots[i]);
  return full;
}

// The span k with knots[k] <= t < knots[k + 1] among p .. count - 1, the last
// span taking the domain's end, or -1 when t lies outside the domain
// [knots[p], knots[count]]; t within rounding of an end is moved onto it.
int find_span(const std::vector<double>& knots, int p, int count, double* t) {
  const double slack = 1e-12 * std::max({1.0, std::fabs(knots[p]), std::fabs(knots[count])});
  if (!(*t >= knots[p] - slack && *t <= knots[count] + slack)) return -1;
  *t = std::clamp(*t, knots[p], knots[count]);
  int span = p;
  while (span < count - 1 && knots[span + 1] <= *t) ++span;
  return span;
}

// De Boor's algorithm on the p + 1 points of one span: points holds them
// (dimension values each, first the point of index span - p) and is
// overwritten; the curve point ends in its last p + 1'th entry.
void de_boor(const std::vector<double>& knots, int p, int span, double t, int dimension,
             double* points, double* out) {
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const int i = span - p + j;
      const double alpha = (t - knots[i]) / (knots[i + p - r + 1] - knots[i]);
      for (int d = 0; d < dimension; ++d)
        points[j * dimension + d] =
            (1.0 - alpha) * points[(j - 1) * dimension + d] + alpha * points[j * dimension + d];
    }
  }
  for (int d = 0; d < dimension; ++d) out[d] = points[p * dimension + d];
}

// A curve record evaluated at t.
class Curve {
 public:
  explicit Curve(const VK_BCURVE_DATA_s& data)
      : data_(data),
        knots_(expand_knots(data.distinct_count, data.knots, data.multiplicities)),
        points_((data.degree + 1) * data.dimension) {}

  // False when t lies outside the curve's domain.
  bool evaluate(double t, double* out) {
    const int p = data_.degree;
    const int span = find_span(knots_, p, data_.count, &t);
    if (span < 0) return false;
    const double* first = data_.control_points + (span - p) * data_.dimension;
    std::copy(first, first + (p + 1) * data_.dimension, points_.begin());
    de_boor(knots_, p, span, t, data_.dimension, points_.data(), out);
    return true;
  }

 private:
  VK_BCURVE_DATA_s data_;
  std::vector<double> knots_;
  std::vector<double> points_;
};

// A surface record evaluated at (u, v): de Boor along v in each of the
// p_u + 1 rows of the u span, then along u through the row points.
class Surface {
 public:
  explicit Surface(const VK_BSURF_DATA_s& data)
      : data_(data),
        u_knots_(expand_knots(data.u_distinct_count, data.u_knots, data.u_multiplicities)),
        v_knots_(expand_knots(data.v_distinct_count, data.v_knots, data.v_multiplicities)),
        row_(3 * (data.v_degree + 1)),
        column_(3 * (data.u_degree + 1)) {}

  // False when (u, v) lies outside the surface's domain.
  bool evaluate(double u, double v, double out[3]) {
    const int p_u = data_.u_degree, p_v = data_.v_degree;
    const int span_u = find_span(u_knots_, p_u, data_.u_count, &u);
    const int span_v = find_span(v_knots_, p_v, data_.v_count, &v);
    if (span_u < 0 || span_v < 0) return false;
    for (int r = 0; r <= p_u; ++r) {
      const int i = span_u - p_u + r;
      const double* first = data_.control_points + 3 * (i * data_.v_count + span_v - p_v);
      std::copy(first, first + 3 * (p_v + 1), row_.begin());
      de_boor(v_knots_, p_v, span_v, v, 3, row_.data(), &column_[3 * r]);
    }
    de_boor(u_knots_, p_u, span_u, u, 3, column_.data(), out);
    return true;
  }

 private:
  VK_BSURF_DATA_s data_;
  std::vector<double> u_knots_;
  std::vector<double> v_knots_;
  std::vector<double> row_;
  std::vector<double> column_;
};

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

void print_deviation(const char* name, double deviation) {
  std::printf("  %-22s %.2e   (tolerance %.0e)\n", name, deviation, kTolerance);
}

// The largest distance from the surface to edge e's target over its uv
// curve, or -1 with the reason printed when the curve cannot be read or
// leaves the surface's domain.
double curve_deviation(Surface* surface, int cst_id, int e) {
  VK_BCURVE_DATA_s uv_data;
  double interval[2];
  int status = VK_get_uv_bcurve_from_curve_cst(cst_id, &uv_data);
  if (status == VK_STATUS_OK) status = VK_get_interval_from_curve_cst(cst_id, interval);
  if (status != VK_STATUS_OK) {
    std::printf("  %-22s not readable: status %d\n", kEdgeNames[e], status);
    return -1.0;
  }
  Curve uv_curve(uv_data);
  double largest = 0.0;
  for (int k = 0; k < kCurveSamples; ++k) {
    const double t =
        k + 1 == kCurveSamples
            ? interval[1]
            : interval[0] + (interval[1] - interval[0]) * k / (kCurveSamples - 1);
    double uv[2], point[3], target[3];
    if (!uv_curve.evaluate(t, uv) || !surface->evaluate(uv[0], uv[1], point)) {
      std::printf("  %-22s leaves the surface's domain at t = %g\n", kEdgeNames[e], t);
      return -1.0;
    }
    pelkor_scene_edge_point(e, t, target);
    largest = std::max(largest, distance(point, target));
  }
  return largest;
}

// Prints what the solved surface is and how far it lies from each target.
void report(int surface_id, const int ids[5]) {
  VK_BSURF_DATA_s solved;
  int status = VK_get_bsurf(surface_id, &solved);
  if (status != VK_STATUS_OK) {
    std::printf("no surface to read: status %d\n", status);
    return;
  }
  std::printf("surface: %d x %d control points, degree %d x %d", solved.u_count, solved.v_count,
              solved.u_degree, solved.v_degree);
#ifndef PELKOR_EXAMPLE_PUBLIC_ONLY
  const VK_SOLUTION_STATISTICS_s* statistics = vk_solution_statistics(surface_id);
  std::printf(", after %d solves", statistics ? statistics->solve_count() : 0);
#endif
  std::printf("\n");

  uint8_t exceeded = 0;
  double value = 0.0;
  status = VK_get_outcome_status(surface_id, &exceeded, &value);
  if (status != VK_STATUS_OK)
    std::printf("outcome: not readable, status %d\n", status);
  else if (exceeded)
    std::printf("outcome: tolerance exceeded, largest deviation %.2e\n", value);
  else
    std::printf("outcome: within tolerance (%.0e)\n", value);

  std::printf("largest deviation from each target, measured on the returned surface:\n");
  Surface surface(solved);
  for (int e = 0; e < 4; ++e) {
    const double deviation = curve_deviation(&surface, ids[e], e);
    if (deviation >= 0.0) print_deviation(kEdgeNames[e], deviation);
  }
  double uv[2];
  status = VK_get_uv_from_point_cst(ids[4], uv);
  if (status != VK_STATUS_OK) {
    std::printf("  %-22s not readable: status %d\n", "point (0.5, 0.5)", status);
    return;
  }
  double point[3], target[3];
  if (!surface.evaluate(uv[0], uv[1], point)) {
    std::printf("  %-22s lies outside the surface's domain\n", "point (0.5, 0.5)");
    return;
  }
  pelkor_scene_target(0.5, 0.5, target);
  print_deviation("point (0.5, 0.5)", distance(point, target));
}

}  // namespace

int main() {
  int status = VK_initialize_kernel();
  if (status != VK_STATUS_OK) {
    std::printf("kernel start failed: status %d\n", status);
    return 1;
  }

  const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(kTolerance);
  std::printf(
      "four-sided surface: 4 cubic boundary curves and 1 interior point\n"
      "settings: mode %d, level %d, at most %d control points, tolerance %.0e\n",
      settings.mode, settings.level, settings.max_control_points, settings.tolerance);
  int surface = 0;
  int ids[5] = {0, 0, 0, 0, 0};
  status = VK_create_vsurf_advanced(&settings, &surface);
  if (status != VK_STATUS_OK) std::printf("surface not created: status %d\n", status);
  if (status == VK_STATUS_OK) {
    status = pelkor_scene_build(surface, 0, ids);
    if (status != VK_STATUS_OK) std::printf("constraints refused: status %d\n", status);
  }
  if (status == VK_STATUS_OK) {
    status = VK_generate_solution(surface);
    std::printf("solution: status %d%s\n", status, status == VK_STATUS_OK ? " (solved)" : "");
    report(surface, ids);
  }

  VK_terminate_kernel();  // frees the surface and its constraints
  return status == VK_STATUS_OK ? 0 : 1;
}
