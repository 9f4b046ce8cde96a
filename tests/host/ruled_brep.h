// The brep the history tests and the toy patch rule between two curves:
// one face on a bilinear patch.  Header only, so that a test program and
// a toy module each build their own.
#ifndef PELKOR_TESTS_HOST_RULED_BREP_H
#define PELKOR_TESTS_HOST_RULED_BREP_H

#include <memory>

#include "geometry/brep.h"
#include "geometry/nurbs_surface.h"

namespace ruled_brep {

// The one-face brep of the bilinear patch ruled between curves a and b
// (u along the curves, v from a to b); null when Create refuses it.
inline geo::Brep* NewRuledBrep(const geo::Curve& a, const geo::Curve& b) {
  auto* patch = new geo::NurbsSurface(3, false, 2, 2, 2, 2);
  const geo::Curve* rails[2] = {&a, &b};
  for (int dir = 0; dir < 2; ++dir) {
    patch->SetKnot(dir, 0, 0.0);
    patch->SetKnot(dir, 1, 1.0);
  }
  for (int j = 0; j < 2; ++j) {
    const geo::Interval domain = rails[j]->Domain();
    patch->SetCV(0, j, rails[j]->PointAt(domain.Min()));
    patch->SetCV(1, j, rails[j]->PointAt(domain.Max()));
  }
  geo::Surface* surface = patch;
  std::unique_ptr<geo::Brep> brep(geo::Brep::New());
  if (!brep->Create(surface)) {
    delete surface;
    return nullptr;
  }
  return brep.release();
}

}  // namespace ruled_brep

#endif
