// The plug-in's panel on a tab of the host's dock bar, registered at load
// from its run-time class under the name "CPelkorDialog": the list of a
// picking run's constraints, the options of the selected one and the
// solve options.  Between runs every control is disabled, so the panel
// can only be read.
#ifndef PELKOR_PLUGIN_PELKOR_DIALOG_H
#define PELKOR_PLUGIN_PELKOR_DIALOG_H

#include <cstdint>
#include <map>
#include <memory>

#include "host_adapter.h"
#include "kernel_session.h"
#include "panel_scroller.h"
#include "pick_constraints.h"

// The panel's tab, as the commands open and test it.
constexpr const wchar_t* kPelkorTabIdText = L"5A9D4A2D-D43A-4FF0-8AF9-2855972E081E";

// Posted by the preview conduit when the pick's count changed (wParam
// 2000, lParam 1).
constexpr UINT WM_PICKS_UPDATED = WM_USER + 10;

// The options a run starts from until the panel has read its controls:
// UV flow "Normal to Curve", G0 at 1, G1 and Quality at 0, Flatness at 2.
struct PanelOptionsSnapshot {
  int uv_flow = 1;
  int g0 = 1;
  int g1 = 0;
  int quality = 0;
  int flatness = 2;
};

class CPelkorDialog : public host::TabbedDockBarDialog, public host::EventWatcher {
  DECLARE_DYNCREATE(CPelkorDialog)

 public:
  CPelkorDialog();
  ~CPelkorDialog() override;

  const wchar_t* Caption() const override;
  geo::Uuid TabId() const override;
  geo::Uuid PlugInId() const override;
  HICON Icon() const override;

  // Resizer rules, the initial checks, slider ranges and positions and UV
  // flows, then every control disabled until a run starts.
  BOOL OnInitDialog() override;

  // The document of the run or of the history record being replayed; the
  // evaluation callbacks measure their searches in its units.  Not owned.
  host::Doc* Document() const { return document_; }
  void SetDocument(host::Doc* doc) { document_ = doc; }

  bool IsRunning() const { return running_ != 0; }
  const PanelOptionsSnapshot& OptionsSnapshot() const { return options_; }
  PanelScroller* Scroller() const { return scroller_.get(); }

  // Message handlers.
  int OnCreate(CREATESTRUCTW* create);
  void OnDestroy();
  void OnSize(UINT type, int width, int height);
  void OnVScroll(UINT code, UINT position, CScrollBar* scroll_bar);
  BOOL OnMouseWheel(UINT flags, short delta, POINT point);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  int running_ = 0;
  // One record per object picked during the run, also after it was
  // deselected, keyed by the picked geometry's address.
  std::map<std::uintptr_t, PickRecord> picks_;
  int curve_counter_ = 0;
  int point_counter_ = 0;
  host::Doc* document_ = nullptr;
  // The preview conduit goes here, owned by the panel.
  KernelSession kernel_;
  host::GetObject* pick_ = nullptr;  // the running command's pick; not owned
  int dirty_ = 0;
  PanelOptionsSnapshot options_;
  std::unique_ptr<PanelScroller> scroller_;
  host::History* history_ = nullptr;  // the running command's; not owned
  int last_pick_count_ = 0;
};

// The panel whose window exists, set when its window is created and
// cleared when it is destroyed; null otherwise.  The commands and the
// evaluation callbacks reach the panel only through it.
CPelkorDialog* LivePanelPointer();

#endif
