// Stand-in host geometry for the evaluation callbacks' tests and
// benchmark: NURBS surfaces given by their control points, one-face breps
// the host builds on them, and callback contexts naming a free curve or a
// brep edge's trim as the constraint builder packs them.
#ifndef PELKOR_TESTS_PLUGIN_CALLBACK_FIXTURES_H
#define PELKOR_TESTS_PLUGIN_CALLBACK_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <memory>

#include "address_packing.h"
#include "geometry/brep.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_surface.h"

namespace callback_fixtures {

// An owning surface over [0, 1]^2 of the given orders and control-point
// counts, clamped with evenly spaced inner knots, control point (i, j) at
// point(i, j).
template <typename PointAt>
std::unique_ptr<geo::NurbsSurface> NewUnitSurface(int order_u, int order_v, int count_u, int count_v,
                                                  PointAt point) {
  auto surface = std::make_unique<geo::NurbsSurface>(3, false, order_u, order_v, count_u, count_v);
  const int orders[2] = {order_u, order_v};
  const int counts[2] = {count_u, count_v};
  for (int dir = 0; dir < 2; ++dir) {
    const int degree = orders[dir] - 1;
    const int spans = counts[dir] - degree;
    const int knot_count = orders[dir] + counts[dir] - 2;
    for (int k = 0; k < knot_count; ++k) {
      const int inner = k - (degree - 1);
      const double knot = inner <= 0 ? 0.0 : inner >= spans ? 1.0 : static_cast<double>(inner) / spans;
      surface->SetKnot(dir, k, knot);
    }
  }
  for (int i = 0; i < count_u; ++i)
    for (int j = 0; j < count_v; ++j) surface->SetCV(i, j, point(i, j));
  return surface;
}

// The bilinear surface with corners p00 (u 0, v 0), p10, p01 and p11.
inline std::unique_ptr<geo::NurbsSurface> NewBilinear(const geo::Point3d& p00, const geo::Point3d& p10,
                                                      const geo::Point3d& p01, const geo::Point3d& p11) {
  const geo::Point3d corners[2][2] = {{p00, p01}, {p10, p11}};
  return NewUnitSurface(2, 2, 2, 2, [&](int i, int j) { return corners[i][j]; });
}

// S(u, v) = (u, v, u^2): a parabolic cylinder bending along u, quadratic
// in u (the Bernstein form of u^2 has ordinates 0, 0, 1), linear in v.
inline std::unique_ptr<geo::NurbsSurface> NewParabolicCylinder() {
  return NewUnitSurface(3, 2, 3, 2, [](int i, int j) {
    return geo::Point3d(0.5 * i, static_cast<double>(j), i == 2 ? 1.0 : 0.0);
  });
}

// A bicubic of 5 x 5 spans (8 x 8 control points) over a 70 mm square,
// a field of bumps a few millimetres high.
inline std::unique_ptr<geo::NurbsSurface> NewBumpyBicubic() {
  return NewUnitSurface(4, 4, 8, 8, [](int i, int j) {
    return geo::Point3d(10.0 * i, 10.0 * j, 4.0 * std::sin(0.9 * i) * std::cos(0.7 * j));
  });
}

// The one face the host makes of surface (trims south, east, north, west
// in its loop); null when the host refuses it.
inline std::unique_ptr<geo::Brep> NewOneFaceBrep(std::unique_ptr<geo::NurbsSurface> surface) {
  std::unique_ptr<geo::Brep> brep(geo::Brep::New());
  geo::Surface* given = surface.release();
  if (!brep->Create(given)) {
    delete given;
    return nullptr;
  }
  return brep;
}

// The 10 mm square in z = 0 as the host's one face: trims south, east,
// north, west, the face's normal +z.
inline std::unique_ptr<geo::Brep> NewSquareFace() {
  return NewOneFaceBrep(NewBilinear(geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0), geo::Point3d(0, 10, 0),
                                    geo::Point3d(10, 10, 0)));
}

// A callback's context: n integers and bytes.
struct Context {
  int32_t n = 0;
  int32_t ints[6] = {};
  char bytes[6] = {1, 1, 1, 1, 1, 1};
};

inline Context FreeCurveContext(const geo::Curve& curve) {
  Context context;
  context.n = 2;
  PackAddress(&curve, context.ints);
  return context;
}

// A trim curve on surface, with the edge when it is given (n 6, else 4).
inline Context TrimContext(const geo::Curve& trim_curve, const geo::Surface& surface, const geo::BrepEdge* edge,
                           char direction_byte, char face_byte) {
  Context context;
  context.n = edge != nullptr ? 6 : 4;
  PackAddress(&trim_curve, context.ints);
  PackAddress(&surface, context.ints + 2);
  if (edge != nullptr) PackAddress(edge, context.ints + 4);
  context.bytes[0] = direction_byte;
  context.bytes[1] = face_byte;
  return context;
}

// The edge of brep trim k with its full context.
inline Context EdgeContext(const geo::Brep& brep, int k, char direction_byte, char face_byte) {
  const geo::BrepTrim& trim = *brep.Trim(k);
  return TrimContext(*trim.TrimCurveOf(), *trim.SurfaceOf(), trim.Edge(), direction_byte, face_byte);
}

// The same square split along its diagonal from (0,0) to (10,10) into two
// triangular faces, which share the diagonal's edge; the diagonal's ends
// are vertices of three edges.
struct TwoFaces {
  std::unique_ptr<geo::Brep> brep{geo::Brep::New()};
  int diagonal = -1;

  TwoFaces() {
    auto surface =
        NewBilinear(geo::Point3d(0, 0, 0), geo::Point3d(10, 0, 0), geo::Point3d(0, 10, 0), geo::Point3d(10, 10, 0));
    const geo::Point2d uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const geo::Point2d& p : uv) brep->NewVertex(surface->PointAt(p.x, p.y));
    brep->m_S.Append(surface.release());
    const int sides[5][2] = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}};
    for (const auto& side : sides) {
      const int c3 = brep->m_C3.Append(new geo::LineCurve(brep->m_V[side[0]].Point(), brep->m_V[side[1]].Point()));
      brep->NewEdge(brep->m_V[side[0]], brep->m_V[side[1]], c3);
    }
    diagonal = 2;
    // Each face's loop: its edges, each run from its first corner.
    const int faces[2][3] = {{0, 1, 2}, {2, 3, 4}};
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
      const int face = brep->NewFace(0)->m_face_index;
      const int loop = brep->NewLoop(geo::LoopType::kOuter, brep->m_F[face])->m_loop_index;
      for (int k = 0; k < 3; ++k) {
        const int a = corners[f][k];
        const int b = corners[f][(k + 1) % 3];
        const int c2 = brep->m_C2.Append(new geo::LineCurve(uv[a], uv[b]));
        const int edge = faces[f][k];
        brep->NewTrim(brep->m_E[edge], brep->m_E[edge].m_vi[0] != a, brep->m_L[loop], c2);
      }
    }
  }
};

}  // namespace callback_fixtures

#endif
