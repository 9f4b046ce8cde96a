// The host's object tree: geo::Object, geo::Geometry under it, and the
// point object.  Plug-in modules hold these across the module boundary, so
// each class keeps its key function (the destructor) out of line.
#ifndef PELKOR_HOST_GEOMETRY_OBJECT_H
#define PELKOR_HOST_GEOMETRY_OBJECT_H

#include "geometry/text_log.h"
#include "geometry/values.h"
#include "geometry/xform.h"

namespace geo {

class Object {
 public:
  virtual ~Object();
  // A deep copy the caller owns (delete it).
  virtual Object* Duplicate() const = 0;
  // True when every rule of the kind holds; otherwise false, with the
  // first rule broken reported in text_log when it is not null.
  virtual bool IsValid(TextLog* text_log = nullptr) const = 0;

  static Object* Cast(Object* object) { return object; }
  static const Object* Cast(const Object* object) { return object; }

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
};

class Geometry : public Object {
 public:
  ~Geometry() override;
  Geometry* Duplicate() const override = 0;
  // How many coordinates a point of it has.
  virtual int Dimension() const = 0;
  // Applies xform; false, unchanged, when it cannot (a non-finite or
  // projective transformation it cannot represent).
  virtual bool Transform(const Xform& xform) = 0;
  // A box holding the object (a 2-D object's z is 0); empty when it
  // cannot be evaluated.  Not always the tightest: a B-spline's is the box
  // of its control points.
  virtual BoundingBox GetBoundingBox() const = 0;

  // The object as a geo::Geometry, or null when it is not one.
  static Geometry* Cast(Object* object);
  static const Geometry* Cast(const Object* object);

 protected:
  Geometry() = default;
  Geometry(const Geometry&) = default;
  Geometry& operator=(const Geometry&) = default;
};

// A point in space.
class Point : public Geometry {
 public:
  Point() = default;
  explicit Point(const Point3d& p) : point(p) {}
  ~Point() override;
  Point* Duplicate() const override;
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  bool Transform(const Xform& xform) override;
  BoundingBox GetBoundingBox() const override;

  static Point* Cast(Object* object);
  static const Point* Cast(const Object* object);

  Point3d point;
};

}  // namespace geo

#endif
