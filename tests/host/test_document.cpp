// The document: adds that take the object only when they answer true,
// references that follow an object through edits, edits that keep every
// old version readable, undo, and the redraw requests.
#include <gtest/gtest.h>

#include <memory>

#include "document/obj_ref.h"
#include "square_document.h"

namespace {

using square_document::SquareDocument;

// The round trip checked here is object to document and id back to the same object.
TEST_F(SquareDocument, HoldsItsObjectsInMillimetresWithDistinctIds) {
  EXPECT_EQ(geo::unit_system::millimeters, doc.Properties().UnitsAndTolerances().m_unit_system);
  ASSERT_EQ(6, doc.ObjectCount());
  for (const host::Object* object : doc.Objects()) {
    EXPECT_EQ(&doc, object->Document());
    EXPECT_EQ(object, doc.LookupObject(object->Id()));
  }
  EXPECT_NE(L[0]->Id(), L[1]->Id());
  EXPECT_EQ(geo::curve_object, L[0]->ObjectType());
  EXPECT_EQ(geo::point_object, P->ObjectType());
  EXPECT_EQ(geo::brep_object, B->ObjectType());
}

// The document's checks in the order a user meets them: L3 moved, an edge
// of B picked, P deleted.
TEST_F(SquareDocument, RefsFollowEditsAndFindBrepComponents) {
  const host::ObjRef l3(L[2]);
  // Held raw across the transform. The ref must then give a different geometry while this one
  // still reads z = 0, since the edit makes a new version instead of changing the old one in
  // place.
  const geo::Geometry* old_l3 = l3.Geometry();
  ASSERT_NE(nullptr, doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1})));
  ASSERT_NE(nullptr, l3.Curve());
  EXPECT_EQ(1.0, l3.Curve()->PointAt(l3.Curve()->Domain().Min()).z);
  EXPECT_NE(old_l3, l3.Geometry());
  EXPECT_EQ(0.0, geo::Curve::Cast(old_l3)->PointAt(0).z);

  const host::ObjRef edge(B, geo::ComponentIndex(geo::ComponentIndex::brep_edge, 2));
  ASSERT_NE(nullptr, geo::BrepEdge::Cast(edge.Geometry()));
  // Pointer equality: the ref resolves to the brep's own edge, not to a copy.
  EXPECT_EQ(B->Brep()->Edge(2), edge.Geometry());
  EXPECT_EQ(B->Brep(), edge.Brep());

  const host::ObjRef p(P);
  EXPECT_EQ(nullptr, p.Brep());
  ASSERT_TRUE(doc.DeleteObject(P));
  EXPECT_EQ(nullptr, p.Geometry());
}

// Resolves one brep through components of both kinds. Edge 3 is found and edge 4 is one past the
// end, and index -1 is refused the same way. A component without a kind stands for the whole
// object and gives the brep itself.
TEST_F(SquareDocument, BrepComponentRefsResolveByKindAndIndex) {
  using CI = geo::ComponentIndex;
  struct Case {
    CI component;
    const geo::Geometry* geometry;
  };
  const geo::Brep* brep = B->Brep();
  const Case cases[] = {{CI(CI::brep_edge, 0), brep->Edge(0)},
                        {CI(CI::brep_edge, 3), brep->Edge(3)},
                        {CI(CI::brep_vertex, 0), brep->Vertex(0)},
                        {CI(CI::brep_edge, 4), nullptr},
                        {CI(CI::brep_vertex, -1), nullptr},
                        {CI(CI::invalid_type, 0), brep}};
  for (const Case& c : cases) {
    const host::ObjRef ref(B, c.component);
    EXPECT_EQ(c.geometry, ref.Geometry()) << c.component.m_type << " " << c.component.m_index;
    // An unresolved component gives neither geometry nor brep. A component that is none expects no
    // brep either, even where Geometry() answers.
    const bool owned = c.geometry != nullptr && !c.component.IsNone();
    EXPECT_EQ(owned ? brep : nullptr, ref.Brep()) << c.component.m_type << " " << c.component.m_index;
  }
  // A vertex is itself a point, so a ref to one answers Point() too.
  EXPECT_NE(nullptr, geo::BrepVertex::Cast(host::ObjRef(B, CI(CI::brep_vertex, 0)).Point()));
}

TEST_F(SquareDocument, EdgeRefFollowsTheTransformedBrep) {
  const host::ObjRef edge(B, geo::ComponentIndex(geo::ComponentIndex::brep_edge, 2));
  // This edge belongs to the old brep. After the move the ref finds edge 2 in the new brep, while
  // this pointer must stay readable at z = 0.
  const geo::Geometry* old_edge = edge.Geometry();
  const host::Object* moved = doc.TransformObject(B, geo::Xform::Translation({0, 0, 1}));
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(old_edge, edge.Geometry());
  EXPECT_EQ(host::BrepObject::Cast(moved)->Brep(), edge.Brep());
  EXPECT_EQ(1.0, edge.Curve()->PointAt(edge.Curve()->Domain().Min()).z);
  EXPECT_EQ(0.0, geo::Curve::Cast(old_edge)->PointAt(geo::Curve::Cast(old_edge)->Domain().Min()).z);
}

TEST(BrepObject, SetBrepTakesTheBrep) {
  host::Doc doc;
  // A raw pointer, because a successful add hands the object to the document. The first add is
  // refused and leaves it with the test, so the same object can be filled and added again.
  auto* object = new host::BrepObject();
  EXPECT_FALSE(doc.AddObject(object));  // no brep yet
  const std::unique_ptr<geo::Brep> brep(square_document::NewRuledBrep(
      geo::LineCurve({0, 0, 0}, {1, 0, 0}), geo::LineCurve({0, 1, 0}, {1, 1, 0})));
  // SetBrep keeps the very pointer it is given, so it gets a duplicate; the original stays with
  // its unique_ptr and is not deleted twice.
  geo::Brep* given = brep->Duplicate();
  object->SetBrep(given);
  EXPECT_EQ(given, object->Brep());
  ASSERT_TRUE(doc.AddObject(object));
  // An edge index the brep does not have gives null, not a neighbouring edge.
  EXPECT_EQ(nullptr, host::BrepObject::Cast(doc.Objects()[0])->ComponentGeometry(
                         geo::ComponentIndex(geo::ComponentIndex::brep_edge, 9)));
}

TEST(Document, UnitSystemIsSettable) {
  host::Doc doc(geo::unit_system::inches);
  // Scale gives the document's units per given unit: one millimetre is 1 / 25.4 inch here, and
  // 0.001 once the document is in metres. Writing the field is enough; the next call uses it.
  EXPECT_DOUBLE_EQ(1.0 / 25.4, doc.Properties().UnitsAndTolerances().Scale(geo::unit_system::millimeters));
  doc.Properties().UnitsAndTolerances().m_unit_system = geo::unit_system::meters;
  EXPECT_DOUBLE_EQ(0.001, doc.Properties().UnitsAndTolerances().Scale(geo::unit_system::millimeters));
}

TEST_F(SquareDocument, DeletedPointStaysReadableButRefsFindNothing) {
  const host::ObjRef ref(P);
  EXPECT_EQ(nullptr, ref.Brep());
  ASSERT_NE(nullptr, ref.Point());
  ASSERT_TRUE(doc.DeleteObject(P));
  EXPECT_EQ(nullptr, ref.Geometry());
  EXPECT_EQ(nullptr, ref.Object());
  EXPECT_EQ(5, doc.ObjectCount());
  // A second delete of the same object fails because it is no longer live.
  EXPECT_FALSE(doc.DeleteObject(P));
  EXPECT_EQ(5.0, geo::Point::Cast(P->Geometry())->point.x);  // still readable
}

TEST_F(SquareDocument, UndoPutsTheEditedVersionBack) {
  const host::ObjRef ref(L[2]);
  ASSERT_NE(nullptr, doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1})));
  ASSERT_TRUE(doc.DeleteObject(P));
  // Undo runs backwards: first the deletion of P, then the move of L[2]. The third call finds
  // nothing, so the adds that filled the fixture are not steps to undo.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(P, doc.LookupObject(P->Id()));
  ASSERT_TRUE(doc.Undo());
  // The same object comes back, not an equal copy, and a ref made before the edit finds it again.
  EXPECT_EQ(L[2], ref.Object());
  EXPECT_FALSE(doc.Undo());
}

TEST_F(SquareDocument, ReplacementTakesThePlaceAndIdOnlyWhenAccepted) {
  auto* replacement = new host::PointObject(geo::Point3d(1, 2, 3));
  const geo::Uuid id = P->Id();
  ASSERT_TRUE(doc.ReplaceObject(P, replacement));
  EXPECT_EQ(id, replacement->Id());
  // The replacement stands at index 4, where P stood, instead of at the end.
  EXPECT_EQ(replacement, doc.Objects()[4]);
  // Held by a unique_ptr because a refused replacement stays the caller's; its null document shows
  // that it was not attached.
  auto refused = std::make_unique<host::PointObject>();
  EXPECT_FALSE(doc.ReplaceObject(P, refused.get()));  // P is no longer live
  EXPECT_EQ(nullptr, refused->Document());
}

TEST_F(SquareDocument, TransformRefusedByTheGeometryChangesNothing) {
  double singular[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // The zero matrix is refused before anything is recorded: P stays live under its id, and Undo
  // below has no step to take back.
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
  // The refused objects stay owned here by unique_ptr, so a refusal neither leaks nor deletes
  // them.
  auto no_geometry = std::make_unique<host::CurveObject>();
  auto refused = std::make_unique<host::PointObject>();
  const Case cases[] = {{"null", false, nullptr},
                        {"no geometry", false, no_geometry.get()},
                        {"already in a document", false, in_other},
                        {"document refusing", true, refused.get()}};
  for (const Case& c : cases) {
    // Set anew for each case. The last case leaves the document refusing, which the AddPointObject
    // check after the loop relies on.
    doc.SetRefuseAdds(c.refuse);
    EXPECT_FALSE(doc.AddObject(c.object)) << c.what;
    EXPECT_EQ(0, doc.ObjectCount()) << c.what;
  }
  EXPECT_EQ(&other, in_other->Document());
  EXPECT_EQ(nullptr, doc.AddPointObject(geo::Point3d(1, 1, 1)));  // still refusing
  doc.SetRefuseAdds(false);
  // Released just before the add, since the document owns the object once the add answers true.
  host::PointObject* taken = refused.release();
  ASSERT_TRUE(doc.AddObject(taken, true));
  EXPECT_TRUE(taken->IsReference());
  EXPECT_EQ(1, doc.ObjectCount());
}

TEST(Document, RegenAndRedrawCountAndCallTheHook) {
  host::Doc doc;
  int marks = 0;
  // The hook is shared by all documents. Setting one returns the one before, which is kept and put
  // back at the end so that other users of the hook are not cut off.
  std::function<void()> views = host::Doc::SetRedrawHook([&marks] { ++marks; });
  doc.Regen();
  doc.Redraw();
  doc.Redraw();
  host::Doc::SetRedrawHook(nullptr);
  doc.Redraw();
  host::Doc::SetRedrawHook(std::move(views));
  EXPECT_EQ(1, doc.RegenCount());
  // Redraw was called three times, once without a hook, and Regen is not counted here. The hook
  // ran three times as well, but for Regen and the first two redraws.
  EXPECT_EQ(3, doc.RedrawCount());
  EXPECT_EQ(3, marks);
}

TEST(ObjRef, OutlivingItsDocumentFindsNothing) {
  // Declared outside the block so that it lives on after the document is destroyed.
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
  // The component does not fall back to the whole curve: geometry is null though the object is
  // still found.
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
