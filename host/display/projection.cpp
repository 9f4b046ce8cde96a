// The three steps are affine and invertible: a rigid change to the
// camera's frame, the scaling of the view box onto [-1, 1]^3, and the
// scaling of that cube onto the screen's pixels and depth.
#include "display/projection.h"

#include <algorithm>

namespace geo {

namespace {

// Half the width of the world a view shows; the height follows the
// screen's aspect.
constexpr double kHalfWidth = 50.0;
// The camera stands this far from the origin; near and far planes bound
// the depth the views show.
constexpr double kCameraDistance = 100.0;
constexpr double kNear = 1.0;
constexpr double kFar = 1000.0;

Vector3d unit(Vector3d v) {
  v.Unitize();
  return v;
}

Xform from_rows(const double rows[4][4]) { return Xform(rows); }

}  // namespace

Viewport::Viewport(view_projection projection, int width, int height)
    : projection_(projection), width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {
  switch (projection) {
    case view_projection::front:
      x_ = Vector3d(1, 0, 0), y_ = Vector3d(0, 0, 1), z_ = Vector3d(0, -1, 0);
      break;
    case view_projection::right:
      x_ = Vector3d(0, 1, 0), y_ = Vector3d(0, 0, 1), z_ = Vector3d(1, 0, 0);
      break;
    case view_projection::perspective:
      z_ = unit(Vector3d(1, -1, 1));
      x_ = unit(CrossProduct(Vector3d(0, 0, 1), z_));
      y_ = CrossProduct(z_, x_);
      break;
    default:
      projection_ = view_projection::top;
      x_ = Vector3d(1, 0, 0), y_ = Vector3d(0, 1, 0), z_ = Vector3d(0, 0, 1);
      break;
  }
  location_ = Point3d(0, 0, 0) + kCameraDistance * z_;
}

Xform Viewport::Step(int i) const {
  if (i == 0) {
    const Vector3d c(location_.x, location_.y, location_.z);
    const double rows[4][4] = {{x_.x, x_.y, x_.z, -DotProduct(x_, c)},
                               {y_.x, y_.y, y_.z, -DotProduct(y_, c)},
                               {z_.x, z_.y, z_.z, -DotProduct(z_, c)},
                               {0, 0, 0, 1}};
    return from_rows(rows);
  }
  if (i == 1) {
    // The camera looks along -z: depth -kNear maps to -1, -kFar to 1.
    const double half_height = kHalfWidth * height_ / width_;
    const double depth = kFar - kNear;
    const double rows[4][4] = {{1 / kHalfWidth, 0, 0, 0},
                               {0, 1 / half_height, 0, 0},
                               {0, 0, -2 / depth, -(kFar + kNear) / depth},
                               {0, 0, 0, 1}};
    return from_rows(rows);
  }
  // Clip x -1..1 to pixels 0..width, y 1..-1 to 0..height (y down), z
  // -1..1 to depth 0..1.
  const double rows[4][4] = {{width_ / 2.0, 0, 0, width_ / 2.0},
                             {0, -height_ / 2.0, 0, height_ / 2.0},
                             {0, 0, 0.5, 0.5},
                             {0, 0, 0, 1}};
  return from_rows(rows);
}

bool Viewport::GetXform(coordinate_system from, coordinate_system to, Xform& xform) const {
  const int a = static_cast<int>(from);
  const int b = static_cast<int>(to);
  if (a < 0 || a > 3 || b < 0 || b > 3) return false;
  Xform result;
  for (int i = std::min(a, b); i < std::max(a, b); ++i) result = Step(i) * result;
  if (a > b && !result.Invert()) return false;
  xform = result;
  return true;
}

}  // namespace geo
