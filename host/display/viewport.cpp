// A viewport draws only while its view is being redrawn; a call outside a
// redraw is still logged, in black.
#include "display/viewport.h"

#include "display/display_pipeline.h"

namespace host {

Viewport::Viewport(const std::wstring& view_title, geo::view_projection projection)
    : view_title_(view_title), vp_(projection) {}

Viewport::~Viewport() = default;

void Viewport::DrawSurface(const geo::Surface& surface, int wire_density) {
  LogDrawing(view_title_, drawing_ != nullptr ? drawing_->ObjectColor() : geo::Color(), "DrawSurface",
             "wire density " + std::to_string(wire_density), {&surface});
}

}  // namespace host
