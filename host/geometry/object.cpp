// Key functions and checked downcasts of the object tree's base classes.
#include "geometry/object.h"

namespace geo {

// Anchors the destructors of the base classes here and gives the point object its behaviour, where
// validity, mapping and the box all work on its single stored coordinate triple.
Object::~Object() = default;
Geometry::~Geometry() = default;

Geometry* Geometry::Cast(Object* object) { return dynamic_cast<Geometry*>(object); }
const Geometry* Geometry::Cast(const Object* object) { return dynamic_cast<const Geometry*>(object); }

Point::~Point() = default;

Point* Point::Duplicate() const { return new Point(*this); }

bool Point::IsValid(TextLog* text_log) const {
  return point.IsValid() || ReportBrokenRule(text_log, L"point", -1, L"coordinate unset or not finite");
}

int Point::Dimension() const { return 3; }

bool Point::Transform(const Xform& xform) {
  if (!xform.IsValid()) return false;
  // The image is tested before it is stored, so a map that sends the point to a non-finite place
  // leaves it unchanged.
  const Point3d image = xform * point;
  if (!image.IsValid()) return false;
  point = image;
  return true;
}

BoundingBox Point::GetBoundingBox() const {
  BoundingBox box;
  // The box has no extent: both corners are the point.
  box.Set(point);
  return box;
}

Point* Point::Cast(Object* object) { return dynamic_cast<Point*>(object); }
const Point* Point::Cast(const Object* object) { return dynamic_cast<const Point*>(object); }

}  // namespace geo
