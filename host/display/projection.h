// geo::Viewport, the projection of a view: a fixed parallel projection
// from world coordinates through the camera's frame and the clipping box
// to screen pixels (y down, depth 0 at the near plane, 1 at the far).
#ifndef PELKOR_HOST_DISPLAY_PROJECTION_H
#define PELKOR_HOST_DISPLAY_PROJECTION_H

#include "geometry/values.h"
#include "geometry/xform.h"

namespace geo {

// The platform's coordinate-system values, in the order a point passes
// through them on its way to the screen.
enum class coordinate_system : int {
  world_cs = 0,
  camera_cs = 1,
  clip_cs = 2,
  screen_cs = 3,
};

// The fixed directions the host's views look from.
enum class view_projection : int {
  top = 0,         // down the world z axis, world y up the screen
  front = 1,       // along the world y axis, world z up the screen
  right = 2,       // against the world x axis, world z up the screen
  perspective = 3, // from (1, -1, 1) towards the origin, drawn parallel
};

class Viewport {
 public:
  // A view of `projection` over a screen port of width x height pixels.
  explicit Viewport(view_projection projection = view_projection::top, int width = 800,
                    int height = 600);

  view_projection Projection() const { return projection_; }
  int ScreenPortWidth() const { return width_; }
  int ScreenPortHeight() const { return height_; }
  Point3d CameraLocation() const { return location_; }
  // The camera's frame: x to the right of the screen, y up it, z towards
  // the viewer (the camera looks along -z).
  Vector3d CameraX() const { return x_; }
  Vector3d CameraY() const { return y_; }
  Vector3d CameraZ() const { return z_; }

  // The transformation taking coordinates in `from` to coordinates in
  // `to`.  False, xform untouched, for a value naming no coordinate system.
  bool GetXform(coordinate_system from, coordinate_system to, Xform& xform) const;

 private:
  // The step from system i to system i + 1 (0: world to camera, 1: camera
  // to clip, 2: clip to screen).
  Xform Step(int i) const;

  view_projection projection_;
  int width_;
  int height_;
  Point3d location_;
  Vector3d x_, y_, z_;
};

}  // namespace geo

#endif
