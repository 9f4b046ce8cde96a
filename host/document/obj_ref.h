// host::ObjRef, a reference to a document object or to an edge or vertex
// of a brep object, by the object's id: it is resolved at each call, so it
// follows the object through edits and finds nothing once the object (or
// its document) is gone.  And the array of references the host hands out.
#ifndef PELKOR_HOST_DOCUMENT_OBJ_REF_H
#define PELKOR_HOST_DOCUMENT_OBJ_REF_H

#include <vector>

#include "document/doc_object.h"

namespace host {

class ObjRef {
 public:
  // Refers to nothing.
  ObjRef();
  // The whole object, or one of its components; a null object or one in
  // no document gives a reference to nothing.
  explicit ObjRef(const Object* object, const geo::ComponentIndex& component = geo::ComponentIndex());

  // The object's current version in its document; null once deleted, when
  // its document is gone, or for a reference to nothing.
  const host::Object* Object() const;
  // The referred geometry: the object's, or its edge's or vertex's; null
  // when the object is gone or has no such component.
  const geo::Geometry* Geometry() const;
  const geo::Curve* Curve() const;
  const geo::Point* Point() const;
  // The brep an edge or vertex belongs to; null for a whole object.
  const geo::Brep* Brep() const;

  Doc* Document() const;
  const geo::Uuid& ObjectId() const { return object_id_; }
  const geo::ComponentIndex& GeometryComponentIndex() const { return component_; }

 private:
  unsigned int document_serial_ = 0;  // 0: no document
  geo::Uuid object_id_ = geo::kNilUuid;
  geo::ComponentIndex component_;
};

// The host's growable array of references.
class ObjRefArray {
 public:
  int Count() const { return static_cast<int>(refs_.size()); }
  // The reference at index; the caller keeps index in [0, Count()).
  const ObjRef& operator[](int index) const { return refs_[static_cast<std::size_t>(index)]; }
  ObjRef& operator[](int index) { return refs_[static_cast<std::size_t>(index)]; }
  // The first of Count() references; null when empty.
  const ObjRef* Array() const { return refs_.empty() ? nullptr : refs_.data(); }
  void Append(const ObjRef& ref) { refs_.push_back(ref); }
  void Empty() { refs_.clear(); }

 private:
  std::vector<ObjRef> refs_;
};

}  // namespace host

#endif
