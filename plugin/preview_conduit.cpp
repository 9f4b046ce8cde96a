// The preview conduit's drawing, its label and its notice of the pick's
// count.
#include "preview_conduit.h"

#include <climits>
#include <cmath>

#include "pelkor_dialog.h"
#include "resources/pelkor_resource_ids.h"

namespace {

// The run's drawing stands out in red; the preview in yellow, as a
// surface still being edited; the lead line in plain solid black.
const geo::Color kLabelColor(250, 0, 0);
const geo::Color kPreviewColor(255, 255, 0);
const geo::Color kLeadLineColor(0, 0, 0);
constexpr int kLeadLineThickness = 2;
constexpr unsigned int kSolidLine = 0xFFFFFFFF;
// One isocurve a span: enough to see the preview's shape, light to draw.
constexpr int kPreviewWireDensity = 1;
// The lead line runs from the label point to this offset on the screen,
// in pixels (y down), clear of the picked geometry; the text starts
// a little lower.
constexpr double kLeadLineDx = 15.0;
constexpr double kLeadLineDy = 25.0;
constexpr double kTextBelowLeadLine = 6.0;
constexpr int kTextFromLeftEnd = 0;
constexpr int kTextHostHeight = -1;
// Pixel positions are ints; leave room for the offsets and the rounding.
constexpr double kFarthestPixel = static_cast<double>(INT_MAX) - 64.0;

}  // namespace

CPelkorPreviewConduit::CPelkorPreviewConduit()
    : host::DisplayConduit(pelkor_host::kChannelDrawObject | pelkor_host::kChannelDrawForeground, false) {}

CPelkorPreviewConduit::~CPelkorPreviewConduit() { DiscardPreview(); }

bool CPelkorPreviewConduit::ExecConduit(host::DisplayPipeline& pipeline, unsigned int channel, bool&) {
  if (document == nullptr) return true;
  if (channel == pelkor_host::kChannelDrawForeground) {
    DrawForeground(pipeline);
  } else if (channel == pelkor_host::kChannelDrawObject) {
    NoticePickCount();
    DrawPreviewWithObjects(pipeline);
  }
  return true;
}

void CPelkorPreviewConduit::DrawForeground(host::DisplayPipeline& pipeline) const {
  const geo::Color kept = pipeline.SetObjectColor(kLabelColor);
  if (!label_text.IsEmpty()) DrawLabel(pipeline);
  if (ShowsPreview()) {
    pipeline.SetObjectColor(kPreviewColor);
    const geo::Surface* surface = preview_brep->m_S[0];
    host::Viewport* viewport = pipeline.GetVP();
    if (surface != nullptr && viewport != nullptr) viewport->DrawSurface(*surface, kPreviewWireDensity);
  }
  pipeline.SetObjectColor(kept);
}

void CPelkorPreviewConduit::DrawLabel(host::DisplayPipeline& pipeline) const {
  const geo::Viewport& vp = pipeline.VP();
  geo::Xform to_screen, to_world;
  if (!vp.GetXform(geo::coordinate_system::world_cs, geo::coordinate_system::screen_cs, to_screen) ||
      !vp.GetXform(geo::coordinate_system::screen_cs, geo::coordinate_system::world_cs, to_world))
    return;
  geo::Point3d screen = to_screen * label_point;
  // A point far off the screen, or on the eye plane of a perspective view,
  // has no pixel position the text could take.
  if (!(std::fabs(screen.x) < kFarthestPixel && std::fabs(screen.y) < kFarthestPixel)) return;
  screen.x += kLeadLineDx;
  screen.y += kLeadLineDy;
  screen.z = 0.0;
  pipeline.DrawLine(label_point, to_world * screen, kLeadLineColor, kLeadLineThickness, kSolidLine);
  screen.y += kTextBelowLeadLine;
  pipeline.Draw2dText(label_text, static_cast<int>(screen.x + 0.5), static_cast<int>(screen.y + 0.5),
                      kTextFromLeftEnd, kTextHostHeight);
}

void CPelkorPreviewConduit::DrawPreviewWithObjects(host::DisplayPipeline& pipeline) const {
  if (!ShowsPreview()) return;
  const host::DisplayPipelineAttributes* attributes = pipeline.DisplayAttrs();
  if (attributes != nullptr && attributes->m_bShadeSurface && zebra == 0) {
    host::DisplayPipelineMaterial material;
    if (attributes->m_pMaterial != nullptr) material = *attributes->m_pMaterial;
    pipeline.SetupDisplayMaterial(material, document);
    pipeline.DrawShadedBrep(*preview_brep, &material);
  } else if (!preview_brep->IsSurface()) {
    pipeline.DrawBrepWires(*preview_brep, kPreviewColor, kPreviewWireDensity);
  }
}

void CPelkorPreviewConduit::NoticePickCount() {
  if (owner == nullptr || owner->Pick() == nullptr) return;
  if (owner->Pick()->ObjectCount() == owner->LastPickCount()) return;
  const HWND window = owner->GetSafeHwnd();
  if (owner->IsRunning() && window != nullptr && IsWindow(window))
    PostMessageW(window, WM_PICKS_UPDATED, IDD_PELKOR_PANEL, 1);
  owner->SetLastPickCount(owner->Pick()->ObjectCount());
}

void CPelkorPreviewConduit::SetPreviewLabel(const geo::Point3d& point, int continuity, int boundary) {
  label_point = point;
  label_text = continuity == 0 ? L"G0 " : continuity == 1 ? L"G1 " : L"G2 ";
  label_text += RoleText(boundary);
  if (!IsEnabled()) Enable();
  if (document != nullptr) document->Redraw();
}

void CPelkorPreviewConduit::DiscardPreview() {
  delete preview_brep;
  preview_brep = nullptr;
}
