// host::View: one of the host's views, a window of its own (a key-up
// posted to it reaches whoever waits for the user), with a viewport, a
// display mode and a dirty mark; the list of views, and their redraw.
#ifndef PELKOR_HOST_DISPLAY_VIEW_H
#define PELKOR_HOST_DISPLAY_VIEW_H

#include <functional>
#include <string>
#include <vector>

#include "display/display_attributes.h"
#include "display/viewport.h"
#include "toolkit/toolkit.h"

namespace host {

class View : public CWnd {
 public:
  // A view with its window, a child of the host's main window, listed
  // after the views made before it.
  View(const wchar_t* title, geo::view_projection projection,
       DisplayMode mode = DisplayMode::kWireframe);
  ~View() override;

  const std::wstring& Title() const { return title_; }
  Viewport& ActiveViewport() { return viewport_; }
  const Viewport& ActiveViewport() const { return viewport_; }

  DisplayMode GetDisplayMode() const { return mode_; }
  void SetDisplayMode(DisplayMode mode);
  // Null in the no-attributes mode.
  const DisplayPipelineAttributes* DisplayAttributes() const;

  void MarkDirty() { dirty_ = true; }
  bool IsDirty() const { return dirty_; }
  // Draws the view now: every enabled conduit runs for each channel it
  // asks for.  Clears the dirty mark.  Never pumps messages.
  void Redraw();
  int RedrawCount() const { return redraws_; }

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  std::wstring title_;
  Viewport viewport_;
  DisplayMode mode_;
  DisplayPipelineMaterial material_;
  DisplayPipelineAttributes attributes_;
  bool dirty_ = false;
  int redraws_ = 0;
};

// The views, oldest first.
const std::vector<View*>& Views();
void MarkAllViewsDirty();
// Redraws each dirty view in list order; answers how many were drawn.
int RedrawDirtyViews();

// Who hears of a key released over a view's window (the pick waiting for
// the user); answers the handler it replaces.  Null: nobody.
typedef std::function<void(View& view, WPARAM key)> ViewKeyUpHandler;
ViewKeyUpHandler SetViewKeyUpHandler(ViewKeyUpHandler handler);

}  // namespace host

#endif
