// What a view's display mode hands the pipeline: whether surfaces are
// shaded, and the material they are shaded with.
#ifndef PELKOR_HOST_DISPLAY_ATTRIBUTES_H
#define PELKOR_HOST_DISPLAY_ATTRIBUTES_H

#include "geometry/values.h"

namespace host {

class Doc;

// A material as the pipeline shades with it; plain data, copied freely.
class DisplayPipelineMaterial {
 public:
  geo::Color m_diffuse{200, 200, 200};
  double m_transparency = 0.0;
  // The document SetupDisplayMaterial prepared it for; null until then.
  const Doc* m_document = nullptr;
};

struct DisplayPipelineAttributes {
  bool m_bShadeSurface = false;
  DisplayPipelineMaterial* m_pMaterial = nullptr;
};

enum class DisplayMode : int {
  kWireframe = 0,
  kShaded = 1,
  kNoAttributes = 2,  // the pipeline answers no display attributes
};

}  // namespace host

#endif
