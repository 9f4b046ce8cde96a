// Views are listed in the order they were made; a redraw runs the
// conduits through a pipeline on the view and never pumps, so whatever a
// conduit posts is delivered after the redraw.
#include "display/view.h"

#include <algorithm>

#include "app/command_line.h"
#include "app/event_log.h"
#include "display/display_conduit.h"
#include "display/display_pipeline.h"
#include "driver.h"

namespace host {

namespace {

// Keeps the process-wide list of views and the one key-up handler, both built on first use. A view
// lists itself when constructed and leaves the list when destroyed. Drawing takes two steps: views
// are marked dirty, then RedrawDirtyViews draws those still listed and marked, each through a
// pipeline that lives for just that redraw.
std::vector<View*>& view_list() {
  static std::vector<View*> views;
  return views;
}

ViewKeyUpHandler& key_up_handler() {
  static ViewKeyUpHandler handler;
  return handler;
}

bool listed(const View* view) {
  const auto& views = view_list();
  return std::find(views.begin(), views.end(), view) != views.end();
}

}  // namespace

View::View(const wchar_t* title, geo::view_projection projection, DisplayMode mode)
    : title_(title != nullptr ? title : L""), viewport_(title_, projection), mode_(mode) {
  // Points at the view's own member, so the material lives as long as the attributes that refer to
  // it.
  attributes_.m_pMaterial = &material_;
  SetDisplayMode(mode);
  const geo::Viewport& vp = viewport_.VP();
  const RECT rect{0, 0, vp.ScreenPortWidth(), vp.ScreenPortHeight()};
  CreateEx(0, nullptr, title_.c_str(), WS_CHILD | WS_VISIBLE, rect,
           CWnd::FromHandle(driver::MainWindow()), 0);
  view_list().push_back(this);
}

View::~View() {
  auto& views = view_list();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  // Otherwise the application would go on holding a pointer to a destroyed view.
  if (TheApp().ActiveView() == this) TheApp().SetActiveView(nullptr);
}

void View::SetDisplayMode(DisplayMode mode) {
  mode_ = mode;
  attributes_.m_bShadeSurface = mode == DisplayMode::kShaded;
}

const DisplayPipelineAttributes* View::DisplayAttributes() const {
  return mode_ == DisplayMode::kNoAttributes ? nullptr : &attributes_;
}

void View::Redraw() {
  // Cleared before the conduits run, so a conduit that marks this view dirty while drawing gets
  // another redraw instead of losing the mark.
  dirty_ = false;
  ++redraws_;
  DisplayPipeline pipeline(*this);
  RunConduits(pipeline);
}

LRESULT View::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_KEYUP) return CWnd::WindowProc(message, wparam, lparam);
  Event event;
  event.operation = "ViewKeyUp";
  event.arguments = "key " + std::to_string(wparam);
  event.objects = {this};
  event.view = title_;
  LogEvent(event);
  const ViewKeyUpHandler handler = key_up_handler();  // a copy: the handler may replace itself
  if (handler) handler(*this, wparam);
  return 0;
}

const std::vector<View*>& Views() { return view_list(); }

void MarkAllViewsDirty() {
  for (View* view : view_list()) view->MarkDirty();
}

int RedrawDirtyViews() {
  const std::vector<View*> views = view_list();  // a conduit may make or drop views
  int drawn = 0;
  for (View* view : views) {
    // The copied list may hold views destroyed since, so listed, which only compares pointers,
    // must come before IsDirty reads the view. Views made during the loop wait for the next call.
    if (!listed(view) || !view->IsDirty()) continue;
    view->Redraw();
    ++drawn;
  }
  return drawn;
}

ViewKeyUpHandler SetViewKeyUpHandler(ViewKeyUpHandler handler) {
  ViewKeyUpHandler previous = std::move(key_up_handler());
  key_up_handler() = std::move(handler);
  return previous;
}

}  // namespace host
