// References resolve through the document's serial number rather than a
// pointer, so a reference that outlives its document answers null instead
// of reaching freed memory.
#include "document/obj_ref.h"

#include "document/doc.h"

namespace host {

ObjRef::ObjRef() = default;

ObjRef::ObjRef(const host::Object* object, const geo::ComponentIndex& component) {
  if (object == nullptr || object->Document() == nullptr) return;
  document_serial_ = object->Document()->RuntimeSerialNumber();
  object_id_ = object->Id();
  component_ = component;
}

Doc* ObjRef::Document() const { return Doc::FromRuntimeSerialNumber(document_serial_); }

const Object* ObjRef::Object() const {
  const Doc* document = Document();
  return document != nullptr ? document->LookupObject(object_id_) : nullptr;
}

const geo::Geometry* ObjRef::Geometry() const {
  const host::Object* object = Object();
  if (object == nullptr) return nullptr;
  return component_.IsNone() ? object->Geometry() : object->ComponentGeometry(component_);
}

const geo::Curve* ObjRef::Curve() const { return geo::Curve::Cast(Geometry()); }

const geo::Point* ObjRef::Point() const { return geo::Point::Cast(Geometry()); }

const geo::Brep* ObjRef::Brep() const {
  const host::Object* object = Object();
  return object != nullptr && !component_.IsNone() && object->ComponentGeometry(component_) != nullptr
             ? object->ComponentOwner()
             : nullptr;
}

}  // namespace host
