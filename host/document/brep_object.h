// host::BrepObject, a document object holding a brep, whose edges and
// vertices a reference may name.
#ifndef PELKOR_HOST_DOCUMENT_BREP_OBJECT_H
#define PELKOR_HOST_DOCUMENT_BREP_OBJECT_H

#include "document/doc_object.h"
#include "geometry/brep.h"

namespace host {

class BrepObject : public Object {
 public:
  BrepObject();
  ~BrepObject() override;
  geo::object_type ObjectType() const override;
  BrepObject* Duplicate() const override;
  // Edge or vertex index of the brep; null for an index out of range.
  const geo::Geometry* ComponentGeometry(const geo::ComponentIndex& component) const override;
  const geo::Brep* ComponentOwner() const override;

  // Takes ownership of brep (null leaves the object without geometry).
  void SetBrep(geo::Brep* brep);
  const geo::Brep* Brep() const;

  static const BrepObject* Cast(const Object* object);
};

}  // namespace host

#endif
