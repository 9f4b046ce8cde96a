// The brep object and the document's add of a brep copy.
#include "document/brep_object.h"

#include "document/doc.h"

namespace host {

// Gives a document object its brep: SetBrep hands the geometry to the base class, and Brep casts
// it back on each call, so component lookups and ComponentOwner read whatever is held now.
BrepObject::BrepObject() = default;

BrepObject::~BrepObject() = default;

geo::object_type BrepObject::ObjectType() const { return geo::brep_object; }

BrepObject* BrepObject::Duplicate() const { return new BrepObject(*this); }

const geo::Geometry* BrepObject::ComponentGeometry(const geo::ComponentIndex& component) const {
  const geo::Brep* brep = Brep();
  // An object may exist before SetBrep, or after SetBrep(nullptr), so there may be no brep to ask.
  if (brep == nullptr) return nullptr;
  switch (component.m_type) {
    case geo::ComponentIndex::brep_edge:
      return brep->Edge(component.m_index);
    case geo::ComponentIndex::brep_vertex:
      return brep->Vertex(component.m_index);
    default:
      return nullptr;
  }
}

const geo::Brep* BrepObject::ComponentOwner() const { return Brep(); }

void BrepObject::SetBrep(geo::Brep* brep) { SetGeometry(brep); }

const geo::Brep* BrepObject::Brep() const { return geo::Brep::Cast(Geometry()); }

const BrepObject* BrepObject::Cast(const Object* object) {
  return dynamic_cast<const BrepObject*>(object);
}

BrepObject* Doc::AddBrepObject(const geo::Brep& brep, const geo::ObjectAttributes* attributes,
                               History* history, bool reference) {
  auto* object = new BrepObject();
  // The object owns this duplicate; the caller keeps its own brep. If the add is refused, AddMade
  // deletes both object and duplicate.
  object->SetBrep(brep.Duplicate());
  return static_cast<BrepObject*>(AddMade(object, attributes, history, reference));
}

}  // namespace host
