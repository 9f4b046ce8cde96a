// The document the document and history tests share: the sides L1 to L4
// of a 10 mm square (L1 and L3 running the same way) in millimetres, a
// point P and a brep B made by Create from the square's plane patch.
#ifndef PELKOR_TESTS_HOST_SQUARE_DOCUMENT_H
#define PELKOR_TESTS_HOST_SQUARE_DOCUMENT_H

#include <gtest/gtest.h>

#include <memory>

#include "document/brep_object.h"
#include "document/doc.h"
#include "geometry/line_curve.h"
#include "ruled_brep.h"

namespace square_document {

using ruled_brep::NewRuledBrep;

class SquareDocument : public ::testing::Test {
 protected:
  SquareDocument() {
    const geo::Point3d a(0, 0, 0), b(10, 0, 0), c(10, 10, 0), d(0, 10, 0);
    const geo::Point3d ends[4][2] = {{a, b}, {b, c}, {d, c}, {a, d}};
    for (int i = 0; i < 4; ++i) L[i] = doc.AddCurveObject(geo::LineCurve(ends[i][0], ends[i][1]));
    P = doc.AddPointObject(geo::Point3d(5, 5, 0));
    const std::unique_ptr<geo::Brep> square(
        NewRuledBrep(*geo::Curve::Cast(L[0]->Geometry()), *geo::Curve::Cast(L[2]->Geometry())));
    B = doc.AddBrepObject(*square);
  }

  host::Doc doc{geo::unit_system::millimeters};
  const host::Object* L[4] = {};
  const host::Object* P = nullptr;
  const host::BrepObject* B = nullptr;
};

}  // namespace square_document

#endif
