// The surfaces the host's surface tests share: S(u, v) = (u, v, p(u, v))
// with p = u^3 - 3uv^2 + 2v, of degrees (3, 2), its control points from
// its blossom computed here and not by the host, and its closed forms.
#ifndef PELKOR_TESTS_HOST_SURFACE_FIXTURES_H
#define PELKOR_TESTS_HOST_SURFACE_FIXTURES_H

#include <cmath>
#include <vector>

#include "geometry/nurbs_surface.h"

namespace surface_fixtures {

// The full knot vectors; the host keeps each without its first and last.
const double kFullKnotsU[] = {0, 0, 0, 0, 0.7, 0.7, 2, 2, 2, 2};
const double kFullKnotsV[] = {-1, -1, -1, 0.25, 1, 1, 1};
constexpr int kOrderU = 4;
constexpr int kOrderV = 3;
constexpr int kCountU = 6;
constexpr int kCountV = 4;

inline double P(double u, double v) { return u * u * u - 3.0 * u * v * v + 2.0 * v; }

// P, Su, Sv, Suu, Suv, Svv at (u, v), slot by slot (stride 3).
inline void ClosedForm(double u, double v, double out[18]) {
  const double values[18] = {u,   v,   P(u, v), 1, 0, 3 * u * u - 3 * v * v, 0, 1, -6 * u * v + 2,
                             0, 0, 6 * u,     0, 0, -6 * v,                0, 0, -6 * u};
  for (int i = 0; i < 18; ++i) out[i] = values[i];
}

// Control point (i, j) is the blossom of S at the u knots i+1..i+3 and
// the v knots j+1..j+2: u^3 -> a1 a2 a3, u -> their mean, v^2 -> b1 b2,
// v -> their mean; packed as the plug-in packs them (v count x 3 apart in
// u, 3 in v).
inline std::vector<double> BlossomedPoints() {
  std::vector<double> cvs;
  for (int i = 0; i < kCountU; ++i)
    for (int j = 0; j < kCountV; ++j) {
      const double a1 = kFullKnotsU[i + 1], a2 = kFullKnotsU[i + 2], a3 = kFullKnotsU[i + 3];
      const double b1 = kFullKnotsV[j + 1], b2 = kFullKnotsV[j + 2];
      const double u_mean = (a1 + a2 + a3) / 3.0;
      const double v_mean = (b1 + b2) / 2.0;
      cvs.push_back(u_mean);
      cvs.push_back(v_mean);
      cvs.push_back(a1 * a2 * a3 - 3.0 * u_mean * b1 * b2 + 2.0 * v_mean);
    }
  return cvs;
}

// The surface, describing arrays this fixture owns.
struct CubicQuadratic {
  std::vector<double> knots_u{kFullKnotsU + 1, kFullKnotsU + 1 + kOrderU + kCountU - 2};
  std::vector<double> knots_v{kFullKnotsV + 1, kFullKnotsV + 1 + kOrderV + kCountV - 2};
  std::vector<double> cvs = BlossomedPoints();
  geo::NurbsSurface surface{3,         false,          kOrderU,        kOrderV,   kCountU, kCountV,
                            3 * kCountV, 3, knots_u.data(), knots_v.data(), cvs.data()};
};

}  // namespace surface_fixtures

#endif
