// The panel's content is taller than most dock areas: PanelScroller keeps
// the panel's own scroll bars over the content it had when it was laid
// out from its template, and moves the content when they move.
#ifndef PELKOR_PLUGIN_PANEL_SCROLLER_H
#define PELKOR_PLUGIN_PANEL_SCROLLER_H

#include "host_adapter.h"

class PanelScroller {
 public:
  explicit PanelScroller(CWnd* owner_window) : owner(owner_window) {}

  // Fits both bars to the owner's client area, from its WM_SIZE and once
  // its template has been laid out.
  void Layout();
  // A WM_VSCROLL request; scroll_bar is the control that sent it, null for
  // the owner's own bar.
  void VerticalScroll(UINT code, CScrollBar* scroll_bar);
  // A WM_MOUSEWHEEL of delta (multiples of WHEEL_DELTA, up positive);
  // FALSE when there is nothing to scroll.
  BOOL MouseWheel(short delta);

  CWnd* owner;
  int page_width = 0;  // pixels; 0 while the whole content fits
  int page_height = 0;
  int content_width = 0;  // the client size when the template was laid out
  int content_height = 0;
  int horizontal_position = 0;
  int vertical_position = 0;

 private:
  // Sets one bar for usable size u over content size c; answers how far
  // the content must move to follow it.
  int UpdateBar(int bar, int usable, int content, int* page, int* position);
};

#endif
