// host::DisplayPipeline: what a conduit draws with during one redraw of
// one view.  Headless: each drawing call is logged, with its arguments and
// the object colour at the time, to the host's event log.
#ifndef PELKOR_HOST_DISPLAY_PIPELINE_H
#define PELKOR_HOST_DISPLAY_PIPELINE_H

#include <string>
#include <vector>

#include "display/display_attributes.h"
#include "display/projection.h"

namespace geo {
class Brep;
}

namespace host {

class Object;
class View;
class Viewport;

class DisplayPipeline {
 public:
  // Drawing into view until destroyed; the object colour starts black.
  explicit DisplayPipeline(View& view);
  ~DisplayPipeline();
  DisplayPipeline(const DisplayPipeline&) = delete;
  DisplayPipeline& operator=(const DisplayPipeline&) = delete;

  // Answers the colour it replaces.
  geo::Color SetObjectColor(const geo::Color& color);
  geo::Color ObjectColor() const { return color_; }

  const geo::Viewport& VP() const;
  Viewport* GetVP();
  View& GetView() { return view_; }
  // Null when the view's mode has no display attributes.
  const DisplayPipelineAttributes* DisplayAttrs() const;

  // Prepares material for document (and object, with its attributes,
  // when given).  False for a null document.
  bool SetupDisplayMaterial(DisplayPipelineMaterial& material, const Doc* document,
                            const Object* object = nullptr, const void* attributes = nullptr);

  void DrawLine(const geo::Point3d& from, const geo::Point3d& to, const geo::Color& color,
                int thickness = 1, unsigned int pattern = 0xFFFFFFFF);
  // Text at the screen pixel (x, y), in the object colour: justification
  // 0 from its left end, 1 centred; height in pixels, -1 the host's own.
  void Draw2dText(const wchar_t* text, int x, int y, int justification = 0, int height = -1);
  void DrawShadedBrep(const geo::Brep& brep, const DisplayPipelineMaterial* material);
  void DrawBrepWires(const geo::Brep& brep, const geo::Color& color, int wire_density = 1);


 private:
  void Log(const std::string& operation, const std::string& arguments,
           const std::vector<const void*>& objects) const;

  View& view_;
  geo::Color color_;
};

// "(r, g, b)", as drawing calls log colours.
std::string ColorText(const geo::Color& color);

// Logs one drawing call into view (its title) in the object colour color.
void LogDrawing(const std::wstring& view, const geo::Color& color, const std::string& operation,
                const std::string& arguments, const std::vector<const void*>& objects);

}  // namespace host

#endif
