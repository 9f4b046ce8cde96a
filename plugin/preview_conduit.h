// The panel's feedback in the host's views during a picking run: the
// preview surface and the label of the selected constraint.  Its redraw of
// the objects is also where the panel learns that the user picked or
// deselected something.
#ifndef PELKOR_PLUGIN_PREVIEW_CONDUIT_H
#define PELKOR_PLUGIN_PREVIEW_CONDUIT_H

#include "host_adapter.h"

class CPelkorDialog;

class CPelkorPreviewConduit : public host::DisplayConduit {
 public:
  // Drawn with the objects and over everything; enabled by the run.
  CPelkorPreviewConduit();
  ~CPelkorPreviewConduit() override;

  // Nothing without a document.  With the objects: tells the owner when
  // its pick's count changed since the last redraw, then draws the
  // preview shaded, or as wires when it is trimmed.  Over everything: the
  // label with its lead line, and the preview's surface as wires.  Always
  // true; never terminates.
  bool ExecConduit(host::DisplayPipeline& pipeline, unsigned int channel, bool& terminate) override;

  // Anchors the label "G<continuity> Boundary" (or "Internal") at point,
  // enables the conduit and redraws the document.
  void SetPreviewLabel(const geo::Point3d& point, int continuity, int boundary);

  // Deletes the preview brep, if any.
  void DiscardPreview();

  int show_preview = 0;
  int precision = 0;
  int zebra = 0;
  CPelkorDialog* owner = nullptr;  // the panel during a run; not owned
  host::Doc* document = nullptr;   // the run's; not owned
  geo::Brep* preview_brep = nullptr;  // owned
  geo::Point3d label_point = geo::kUnsetPoint;
  geo::WString label_text;

 private:
  // Posts WM_PICKS_UPDATED to the live owner when its pick's count moved.
  void NoticePickCount();
  // The preview with the objects: shaded in a shaded view without zebra,
  // else its wires unless its surface's own wires already show it.
  void DrawPreviewWithObjects(host::DisplayPipeline& pipeline) const;
  // The label, its lead line and the preview's surface, in their colours;
  // the pipeline's object colour is left as it was.
  void DrawForeground(host::DisplayPipeline& pipeline) const;
  void DrawLabel(host::DisplayPipeline& pipeline) const;
  bool ShowsPreview() const { return show_preview != 0 && preview_brep != nullptr; }
};

#endif
