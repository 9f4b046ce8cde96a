// The preview conduit's state, its label and its notice of the pick's
// count.
#include "preview_conduit.h"

#include "pelkor_dialog.h"
#include "resources/pelkor_resource_ids.h"

CPelkorPreviewConduit::CPelkorPreviewConduit()
    : host::DisplayConduit(pelkor_host::kChannelDrawObject | pelkor_host::kChannelDrawForeground, false) {}

CPelkorPreviewConduit::~CPelkorPreviewConduit() { DiscardPreview(); }

bool CPelkorPreviewConduit::ExecConduit(host::DisplayPipeline&, unsigned int channel, bool&) {
  if (document == nullptr) return true;
  if (channel == pelkor_host::kChannelDrawObject) NoticePickCount();
  return true;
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
