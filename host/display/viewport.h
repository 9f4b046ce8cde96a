// host::Viewport: a view's drawing surface, with the projection its
// geo::Viewport gives; it draws surfaces as wires for conduits.
#ifndef PELKOR_HOST_DISPLAY_VIEWPORT_H
#define PELKOR_HOST_DISPLAY_VIEWPORT_H

#include <string>

#include "display/projection.h"

namespace geo {
class Surface;
}

namespace host {

class DisplayPipeline;

class Viewport {
 public:
  Viewport(const std::wstring& view_title, geo::view_projection projection);
  virtual ~Viewport();
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  const geo::Viewport& VP() const { return vp_; }

  // Draws a surface's wires, wire_density isocurves a span, in the object
  // colour of the redraw in progress: logged, nothing rasterised.
  void DrawSurface(const geo::Surface& surface, int wire_density);

 private:
  friend class DisplayPipeline;
  std::wstring view_title_;
  geo::Viewport vp_;
  DisplayPipeline* drawing_ = nullptr;  // the redraw in progress, if any
};

}  // namespace host

#endif
