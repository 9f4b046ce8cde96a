// The document's objects: host::Object, which carries one geometry, its
// attributes and the history record it was made with, and the point and
// curve objects.  An object belongs to one document once added; the
// document gives it its id and keeps it alive until the document dies.
#ifndef PELKOR_HOST_DOCUMENT_DOC_OBJECT_H
#define PELKOR_HOST_DOCUMENT_DOC_OBJECT_H

#include <memory>

#include "geometry/curve.h"
#include "geometry/object.h"
#include "text/uuid.h"
#include "text/wide_string.h"

namespace geo {

class Brep;

// The platform's object-type bits, as a geometry filter combines them.
enum object_type : unsigned int {
  unknown_object_type = 0,
  point_object = 1,
  curve_object = 4,
  surface_object = 8,
  brep_object = 0x10,
};

// The part of a brep an object reference names: none (the whole object),
// an edge or a vertex, by its index in the brep's arrays.
struct ComponentIndex {
  enum TYPE : int { invalid_type = 0, brep_vertex = 1, brep_edge = 2 };

  ComponentIndex() = default;
  ComponentIndex(TYPE type, int index) : m_type(type), m_index(index) {}

  // The whole object: no component.
  bool IsNone() const { return m_type == invalid_type; }

  TYPE m_type = invalid_type;
  int m_index = -1;
};

// What a document object carries beside its geometry.
struct ObjectAttributes {
  WString m_name;
  int m_layer_index = 0;
};

}  // namespace geo

namespace host {

class Doc;
class HistoryRecord;

class Object {
 public:
  virtual ~Object();
  Object& operator=(const Object&) = delete;

  virtual geo::object_type ObjectType() const = 0;
  // A copy of the same kind with a deep copy of the geometry and the
  // attributes, in no document, without a record.  The caller owns it.
  virtual Object* Duplicate() const = 0;
  // The geometry of a component of the object; null when the object has
  // no such component (only a brep has edges and vertices).
  virtual const geo::Geometry* ComponentGeometry(const geo::ComponentIndex& component) const;
  // The brep an edge or vertex of the object belongs to; null unless the
  // object is a brep.
  virtual const geo::Brep* ComponentOwner() const;

  // The object's id in its document, nil until added.  An object that
  // replaces another (an edit, a replay) takes its id, so references to the
  // old one find the new one.
  const geo::Uuid& Id() const { return id_; }
  // Unique per stored object in its document, never reused; 0 until added.
  unsigned int RuntimeSerialNumber() const { return serial_; }
  Doc* Document() const { return document_; }
  const geo::Geometry* Geometry() const { return geometry_.get(); }
  const geo::ObjectAttributes& Attributes() const { return attributes_; }
  void SetAttributes(const geo::ObjectAttributes& attributes) { attributes_ = attributes; }
  // The record the object was made with and is replayed from; null when
  // it has none, or once another object took it over.
  const host::HistoryRecord* HistoryRecord() const { return record_; }
  bool IsReference() const { return reference_; }
  bool IsInstanceDefinitionObject() const { return in_instance_definition_; }

 protected:
  Object();
  // Copies the attributes and a duplicate of the geometry, nothing of the
  // document's.
  Object(const Object& other);
  void SetGeometry(geo::Geometry* geometry) { geometry_.reset(geometry); }

 private:
  friend class Doc;

  std::unique_ptr<geo::Geometry> geometry_;
  geo::ObjectAttributes attributes_;
  geo::Uuid id_ = geo::kNilUuid;
  unsigned int serial_ = 0;
  Doc* document_ = nullptr;
  host::HistoryRecord* record_ = nullptr;  // the document owns it
  bool reference_ = false;
  bool in_instance_definition_ = false;
};

class PointObject : public Object {
 public:
  PointObject();
  explicit PointObject(const geo::Point3d& point);
  ~PointObject() override;
  geo::object_type ObjectType() const override;
  PointObject* Duplicate() const override;

  void SetPoint(const geo::Point& point);
  const geo::Point& Point() const;

  static const PointObject* Cast(const Object* object);
};

class CurveObject : public Object {
 public:
  CurveObject();
  ~CurveObject() override;
  geo::object_type ObjectType() const override;
  CurveObject* Duplicate() const override;

  // Takes ownership of curve (null leaves the object without geometry).
  void SetCurve(geo::Curve* curve);
  const geo::Curve* Curve() const;

  static const CurveObject* Cast(const Object* object);
};

}  // namespace host

#endif
