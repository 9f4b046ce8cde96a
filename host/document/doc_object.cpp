// Key functions of the document objects and the point and curve kinds.
#include "document/doc_object.h"

namespace host {

// Builds, copies and casts the objects a document holds. Each Duplicate runs the copy constructor,
// so an edit such as Doc::TransformObject can change the copy's geometry while the stored version
// stays as it was for undo.
Object::Object() = default;

// Members left out start at their header defaults. Sharing record_ would let two live objects
// match one record when Doc::Replay looks for its output.
Object::Object(const Object& other)
    : geometry_(other.geometry_ != nullptr ? other.geometry_->Duplicate() : nullptr),
      attributes_(other.attributes_) {}

Object::~Object() = default;

const geo::Geometry* Object::ComponentGeometry(const geo::ComponentIndex&) const { return nullptr; }

const geo::Brep* Object::ComponentOwner() const { return nullptr; }

PointObject::PointObject() { SetGeometry(new geo::Point()); }

PointObject::PointObject(const geo::Point3d& point) { SetGeometry(new geo::Point(point)); }

PointObject::~PointObject() = default;

geo::object_type PointObject::ObjectType() const { return geo::point_object; }

PointObject* PointObject::Duplicate() const { return new PointObject(*this); }

// The duplicate is made before the old geometry is freed, so passing this object's own Point()
// works.
void PointObject::SetPoint(const geo::Point& point) { SetGeometry(point.Duplicate()); }

// The constructor always gives a point, and SetPoint keeps one.
const geo::Point& PointObject::Point() const { return *geo::Point::Cast(Geometry()); }

const PointObject* PointObject::Cast(const Object* object) {
  return dynamic_cast<const PointObject*>(object);
}

CurveObject::CurveObject() = default;

CurveObject::~CurveObject() = default;

geo::object_type CurveObject::ObjectType() const { return geo::curve_object; }

CurveObject* CurveObject::Duplicate() const { return new CurveObject(*this); }

// The previous curve is freed here, so pointers obtained earlier from Curve() dangle.
void CurveObject::SetCurve(geo::Curve* curve) { SetGeometry(curve); }

const geo::Curve* CurveObject::Curve() const { return geo::Curve::Cast(Geometry()); }

const CurveObject* CurveObject::Cast(const Object* object) {
  return dynamic_cast<const CurveObject*>(object);
}

}  // namespace host
