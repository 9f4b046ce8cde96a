// host::TabbedDockBarDialog: a plug-in's panel on a tab of the host's
// dock bar.  The plug-in registers the panel's run-time class; the host
// makes one panel object at once, its window when the tab is first
// opened, and tells the panel when its dock bar is shown or hidden.
#ifndef PELKOR_HOST_TABBED_DOCK_BAR_H
#define PELKOR_HOST_TABBED_DOCK_BAR_H

#include <list>
#include <string>

#include "text/uuid.h"
#include "ui/ui_dialog.h"

namespace host {

class TabbedDockBarEventWatcher {
 public:
  virtual ~TabbedDockBarEventWatcher();
  // The dock bar holding the tab was shown (true) or hidden (false); the
  // tab's visibility already tells the new state.  The base does nothing.
  virtual void OnShowDockBar(bool show);
};

class TabbedDockBarDialog : public Dialog, public TabbedDockBarEventWatcher {
  DECLARE_DYNAMIC(TabbedDockBarDialog)

 public:
  TabbedDockBarDialog();
  ~TabbedDockBarDialog() override;

  // What the dock bar shows and finds the tab by.
  virtual const wchar_t* Caption() const = 0;
  virtual geo::Uuid TabId() const = 0;
  virtual geo::Uuid PlugInId() const = 0;
  // The tab's icon; the base has none.
  virtual HICON Icon() const;

  BOOL OnInitDialog() override;
  // Logged; consumes nothing.
  BOOL PreTranslateMessage(MSG* message) override;

  // Makes one object of runtime_class (a creatable class derived from
  // this one) with module_state current (null: the current state), reads
  // its overrides into the registry and keeps it, without a window, until
  // its module unloads.  False, nothing kept, for a class that is not
  // such, or a tab id already registered.
  static bool Register(const CRuntimeClass* runtime_class, UINT dialog_id,
                       AFX_MODULE_STATE* module_state);
  // Opens the tab: the first time, the panel's window from its dialog
  // resource (WM_CREATE, its controls, OnInitDialog), then sized to the
  // dock area (WM_SIZE); shown, with the show notice, when it was hidden.
  // With creation deferred (driver), the window is made at the next pump.
  // False for an unknown tab or a window that cannot be made.
  static bool OpenDockbarTab(const geo::Uuid& tab_id);
  // Whether the tab's panel has a window and its dock bar is shown.  Each
  // open tab is the selected one of its dock bar, so selected_tab changes
  // nothing.
  static bool IsTabVisible(const geo::Uuid& tab_id, bool selected_tab = false);
  // Shows (opening it when it has no window) or hides the tab's dock bar,
  // with one show notice when that changes its state.  False for an
  // unknown tab.
  static bool ShowDockbarTab(const geo::Uuid& tab_id, bool show);
  // The registered panel of a tab; null when none.
  static TabbedDockBarDialog* PanelOf(const geo::Uuid& tab_id);
};

// A registered tab, as Register read it.
struct DockBarTab {
  std::string class_name;
  UINT dialog_id = 0;
  AFX_MODULE_STATE* module_state = nullptr;
  HMODULE module = nullptr;
  std::wstring caption;
  geo::Uuid tab_id = geo::kNilUuid;
  geo::Uuid plug_in_id = geo::kNilUuid;
  HICON icon = nullptr;
  TabbedDockBarDialog* panel = nullptr;
  HWND dock_bar = nullptr;  // the window holding the panel, once opened
  bool visible = false;
  bool creation_pending = false;
  int serial = 0;
};

// The registered tabs, oldest first.
const std::list<DockBarTab>& DockBarTabs();

}  // namespace host

#endif
