// The document: adds that take the object only when they answer true,
// references that follow an object through edits, edits that keep every
// old version readable, undo, and the redraw requests.
#include <gtest/gtest.h>

#include <memory>

#include "document/doc.h"
#include "document/obj_ref.h"
#include "geometry/line_curve.h"

namespace {

// A millimetre document holding the sides of a 10 mm square, L1 and L3
// running the same way, and a point P.
class SquareDocument : public ::testing::Test {
 protected:
  SquareDocument() : doc(geo::unit_system::millimeters) {
    const geo::Point3d a(0, 0, 0), b(10, 0, 0), c(10, 10, 0), d(0, 10, 0);
    const geo::Point3d ends[4][2] = {{a, b}, {b, c}, {d, c}, {a, d}};
    for (int i = 0; i < 4; ++i) L[i] = doc.AddCurveObject(geo::LineCurve(ends[i][0], ends[i][1]));
    P = doc.AddPointObject(geo::Point3d(5, 5, 0));
  }

  host::Doc doc;
  const host::Object* L[4] = {};
  const host::Object* P = nullptr;
};

TEST_F(SquareDocument, HoldsItsObjectsInMillimetresWithDistinctIds) {
  EXPECT_EQ(geo::unit_system::millimeters, doc.Properties().UnitsAndTolerances().m_unit_system);
  ASSERT_EQ(5, doc.ObjectCount());
  for (const host::Object* object : doc.Objects()) {
    EXPECT_EQ(&doc, object->Document());
    EXPECT_EQ(object, doc.LookupObject(object->Id()));
  }
  EXPECT_NE(L[0]->Id(), L[1]->Id());
  EXPECT_EQ(geo::curve_object, L[0]->ObjectType());
  EXPECT_EQ(geo::point_object, P->ObjectType());
}

TEST(Document, UnitSystemIsSettable) {
  host::Doc doc(geo::unit_system::inches);
  EXPECT_DOUBLE_EQ(1.0 / 25.4, doc.Properties().UnitsAndTolerances().Scale(geo::unit_system::millimeters));
  doc.Properties().UnitsAndTolerances().m_unit_system = geo::unit_system::meters;
  EXPECT_DOUBLE_EQ(0.001, doc.Properties().UnitsAndTolerances().Scale(geo::unit_system::millimeters));
}

TEST_F(SquareDocument, TransformedCurveIsANewObjectAndTheOldStaysReadable) {
  const geo::Geometry* old_geometry = L[2]->Geometry();
  const host::ObjRef ref(L[2]);
  const host::Object* moved = doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1}));
  ASSERT_NE(nullptr, moved);
  ASSERT_NE(nullptr, ref.Curve());
  EXPECT_NE(old_geometry, ref.Geometry());
  EXPECT_EQ(moved, ref.Object());
  EXPECT_EQ(L[2]->Id(), moved->Id());
  EXPECT_EQ(1.0, ref.Curve()->PointAt(0).z);
  EXPECT_EQ(0.0, geo::Curve::Cast(old_geometry)->PointAt(0).z);
  EXPECT_EQ(5, doc.ObjectCount());
}

TEST_F(SquareDocument, DeletedPointHasNoGeometryAndNoBrep) {
  const host::ObjRef ref(P);
  EXPECT_EQ(nullptr, ref.Brep());
  ASSERT_NE(nullptr, ref.Point());
  ASSERT_TRUE(doc.DeleteObject(P));
  EXPECT_EQ(nullptr, ref.Geometry());
  EXPECT_EQ(nullptr, ref.Object());
  EXPECT_EQ(4, doc.ObjectCount());
  EXPECT_FALSE(doc.DeleteObject(P));
  EXPECT_EQ(5.0, geo::Point::Cast(P->Geometry())->point.x);  // still readable
}

TEST_F(SquareDocument, UndoPutsTheEditedVersionBack) {
  const host::ObjRef ref(L[2]);
  ASSERT_NE(nullptr, doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1})));
  ASSERT_TRUE(doc.DeleteObject(P));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(P, doc.LookupObject(P->Id()));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(L[2], ref.Object());
  EXPECT_FALSE(doc.Undo());
}

TEST_F(SquareDocument, ReplacementTakesThePlaceAndIdOnlyWhenAccepted) {
  auto* replacement = new host::PointObject(geo::Point3d(1, 2, 3));
  const geo::Uuid id = P->Id();
  ASSERT_TRUE(doc.ReplaceObject(P, replacement));
  EXPECT_EQ(id, replacement->Id());
  EXPECT_EQ(replacement, doc.Objects().back());
  auto refused = std::make_unique<host::PointObject>();
  EXPECT_FALSE(doc.ReplaceObject(P, refused.get()));  // P is no longer live
  EXPECT_EQ(nullptr, refused->Document());
}

TEST_F(SquareDocument, TransformRefusedByTheGeometryChangesNothing) {
  double singular[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_EQ(nullptr, doc.TransformObject(P, geo::Xform(singular)));
  EXPECT_EQ(P, doc.LookupObject(P->Id()));
  EXPECT_EQ(nullptr, doc.TransformObject(nullptr, geo::Xform()));
  EXPECT_FALSE(doc.Undo());
}

// AddObject takes the object only when it answers true; otherwise the
// caller still owns it.
TEST(Document, AddObjectTakesTheObjectOnlyWhenAnsweringTrue) {
  host::Doc doc;
  host::Doc other;
  auto in_other = new host::PointObject();
  ASSERT_TRUE(other.AddObject(in_other));
  struct Case {
    const char* what;
    bool refuse;
    host::Object* object;
  };
  auto no_geometry = std::make_unique<host::CurveObject>();
  auto refused = std::make_unique<host::PointObject>();
  const Case cases[] = {{"null", false, nullptr},
                        {"no geometry", false, no_geometry.get()},
                        {"already in a document", false, in_other},
                        {"document refusing", true, refused.get()}};
  for (const Case& c : cases) {
    doc.SetRefuseAdds(c.refuse);
    EXPECT_FALSE(doc.AddObject(c.object)) << c.what;
    EXPECT_EQ(0, doc.ObjectCount()) << c.what;
  }
  EXPECT_EQ(&other, in_other->Document());
  EXPECT_EQ(nullptr, doc.AddPointObject(geo::Point3d(1, 1, 1)));  // still refusing
  doc.SetRefuseAdds(false);
  host::PointObject* taken = refused.release();
  ASSERT_TRUE(doc.AddObject(taken, true));
  EXPECT_TRUE(taken->IsReference());
  EXPECT_EQ(1, doc.ObjectCount());
}

TEST(Document, RegenAndRedrawCountAndCallTheHook) {
  host::Doc doc;
  int marks = 0;
  host::Doc::SetRedrawHook([&marks] { ++marks; });
  doc.Regen();
  doc.Redraw();
  doc.Redraw();
  host::Doc::SetRedrawHook(nullptr);
  doc.Redraw();
  EXPECT_EQ(1, doc.RegenCount());
  EXPECT_EQ(3, doc.RedrawCount());
  EXPECT_EQ(3, marks);
}

TEST(ObjRef, OutlivingItsDocumentFindsNothing) {
  host::ObjRef ref;
  {
    host::Doc doc;
    ref = host::ObjRef(doc.AddPointObject(geo::Point3d(1, 2, 3)));
    const host::ObjRef copy = ref;
    ASSERT_NE(nullptr, copy.Point());
    EXPECT_EQ(&doc, copy.Document());
  }
  EXPECT_EQ(nullptr, ref.Document());
  EXPECT_EQ(nullptr, ref.Geometry());
  EXPECT_EQ(nullptr, host::ObjRef().Geometry());
}

TEST_F(SquareDocument, ComponentsOfANonBrepResolveToNothing) {
  const host::ObjRef edge(L[0], geo::ComponentIndex(geo::ComponentIndex::brep_edge, 0));
  EXPECT_EQ(nullptr, edge.Geometry());
  EXPECT_EQ(nullptr, edge.Brep());
  EXPECT_EQ(L[0], edge.Object());
}

TEST(ObjRefArray, AppendsAndEmpties) {
  host::Doc doc;
  host::ObjRefArray refs;
  EXPECT_EQ(nullptr, refs.Array());
  refs.Append(host::ObjRef(doc.AddPointObject(geo::Point3d(1, 0, 0))));
  refs.Append(host::ObjRef(doc.AddPointObject(geo::Point3d(2, 0, 0))));
  ASSERT_EQ(2, refs.Count());
  EXPECT_EQ(2.0, refs[1].Point()->point.x);
  refs.Empty();
  EXPECT_EQ(0, refs.Count());
}

}  // namespace
