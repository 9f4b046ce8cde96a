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
#include "preview_conduit.h"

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

// The panel's options as its controls show them now.
struct PanelOptions {
  int32_t continuity = 0;  // 0 Contact, 1 Tangent, 2 Curvature
  int32_t boundary = 0;
  int32_t precision = 0;
  int32_t quad = 0;
  int32_t trim = 0;
  int32_t uv_flow = 1;  // a selection outside 0..2 counts as 1
  int32_t g0 = 0;
  int32_t g1 = 0;
  int32_t quality = 0;
  int32_t flatness = 0;
};

// "Boundary" for a nonzero boundary, else "Internal".
const geo::WString& RoleText(int32_t boundary);

// A list item's text made from text: text up to its first blank, then
// "   G<continuity>   " (anything above 1 as G2) and the role.
void ComposeListText(int32_t continuity, int32_t boundary, geo::WString& text);

// The highest continuity a pick can be held to: 2 for a naked edge, 1 for a
// vertex at the corner of one face between two naked edges of brep, 0
// otherwise.
int32_t MaxContinuityOfPick(const geo::Geometry* geometry, const geo::Brep* brep, int32_t kind);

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
  CPelkorPreviewConduit& Conduit() { return conduit_; }
  const KernelSession& Session() const { return kernel_; }
  // The running command's pick; null outside a run.
  host::GetObject* Pick() const { return pick_; }
  // The running command's history record; null outside a run or when the
  // command records none.
  host::History* History() const { return history_; }
  // The record of a picked geometry; null when it has none.
  const PickRecord* PickOf(const geo::Geometry* geometry) const;
  // The pick's count when the conduit last looked.
  int LastPickCount() const { return last_pick_count_; }
  void SetLastPickCount(int count) { last_pick_count_ = count; }

  // Starts a picking run of the main command on doc: every control but
  // "Zebra Preview" enabled (the precision sliders only with "Satisfy
  // Precision Requirements"), "Boundary Constraint" ticked, "Show Preview"
  // unticked, the options snapshot read, the conduit enabled and the run's
  // kernel surface created.  A leftover session is reset first.
  void StartPickingRun(host::Doc* doc, host::GetObject* pick, host::History* history);
  // Ends the run: records, list and preview gone, every control disabled,
  // the conduit disabled, the kernel session reset.
  void StopPickingRun();

  // The controls' options, one reading for every caller.
  PanelOptions ReadOptions();

  // Sends the constraint of every picked object whose record is active and
  // has none, in pick order; false at the first refusal.
  bool AddPendingConstraints();

  // The run's result into the document, for Create and for the main
  // command after a finished pick: the preview itself when no pick was
  // edited since it was computed, else a new solve of the picks with the
  // options shown.  Prints the kernel's warnings after a new solve; on
  // failure the warnings and the failure text, keeping the run, its picks
  // and the document as they were (a failed solve also drops the
  // preview).  Each caller ends the run in its own way.
  bool SolveAndAddResult();

  // The solved surface's warnings on the command line: the positional one,
  // then the tangential one.
  void PrintKernelWarnings();

  // During a run, key-ups of Enter and Space are Create and Escape is
  // Cancel; everything else is the base's.
  BOOL PreTranslateMessage(MSG* message) override;
  void DoDataExchange(CDataExchange* exchange) override;

  // The dock bar hidden during a run while the main window is active ends
  // the run and the command's pick.
  void OnShowDockBar(bool show) override;

  // Message handlers.
  void OnContinuityRadio();
  void OnBoundaryCheck();
  void OnApplyToAllCheck();
  void OnTrimCheck();
  void OnQuadCheck();
  // Shows the selected record's options on the radios and the boundary
  // check and anchors its label.
  void OnConstraintListSelect();
  // wParam 2000, lParam 1 during a run: the list follows the pick.
  LRESULT OnPicksUpdated(WPARAM wparam, LPARAM lparam);
  int OnCreate(CREATESTRUCTW* create);
  void OnDestroy();
  // Create: nothing picked ends the run as Cancel does; a result added
  // ends it through the command's pick; a failure keeps picking.
  void OnCreateButton();
  // Ends the command's pick, and with it the run.
  void OnCancelButton();
  void OnHelpButton();
  void OnShowPreviewCheck();
  void OnPrecisionCheck();
  // A slider moved off its snapshot: the preview follows Quality and
  // Flatness always, G0 and G1 only while precision is asked for.
  void OnHScroll(UINT code, UINT position, CScrollBar* scroll_bar);
  void OnSize(UINT type, int width, int height);
  void OnVScroll(UINT code, UINT position, CScrollBar* scroll_bar);
  BOOL OnMouseWheel(UINT flags, short delta, POINT point);
  void OnZebraCheck();
  // Another UV flow recomputes the preview only where the kernel finds it
  // makes a difference to the open boundary.
  void OnUvFlowSelect();

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The list follows the pick: records made or re-activated for new
  // picks, appended to the list.
  void RebuildPickList();
  // Records whose objects left the pick lose their item and kernel
  // constraint; the last item is selected.
  void DropDeselectedPicks();
  // "Curve<n>" or "Point<n>", raising the counter used.
  geo::WString ComposePickName(int32_t kind);
  // A record's continuity from the radios (capped by what the pick
  // allows) and its boundary from the check, or its own with
  // keep_boundary.
  void OptionsForPick(const geo::Geometry* geometry, const PickRecord& pick, bool keep_boundary,
                      int32_t& continuity, int32_t& boundary);
  // The record's text at index (-1: last), with the geometry's address
  // as the item's data.
  void InsertListItem(int index, const geo::Geometry* geometry, const PickRecord& pick);
  // Deletes the first item beginning with the record's text; its index,
  // or LB_ERR when there is none.
  int DeleteListItem(const PickRecord& pick);
  void EnableControl(int id, bool enable);
  // Withdraws the record's kernel constraint, if any; the record keeps no
  // id whatever the kernel answers.
  void WithdrawKernelConstraint(const geo::Geometry* geometry, PickRecord& pick);
  // Gives the record the options shown (its own boundary with
  // keep_boundary), setting changed when they differ: its item is
  // replaced in place and its kernel constraint sent again when it has
  // one.  An inactive record is left alone.  False when the kernel
  // refuses it.
  bool ApplyOptionsToPick(const geo::Geometry* geometry, bool keep_boundary, PickRecord& pick, bool& changed);
  bool ApplyOptionsToAllPicks(bool& changed);
  bool ApplyOptionsToSelectedPick(bool& changed);
  // The preview is dropped and, while shown, computed again; a failure
  // is reported.
  void RefreshPreview();
  // A new preview from the picks and the options shown, replacing the
  // one held; on failure the held one is dropped.
  bool GenerateSurface();
  // The picks' constraints sent, the surface set to the options shown and
  // solved: its brep, which the caller owns, or null.
  geo::Brep* SolveResultBrep();
  // While the conduit holds a document: the preview deleted and the
  // document regenerated without it.
  void DropPreviewFromDocument();
  // The warnings, then the failure text once.
  void ReportFailedSolve();
  void EnableContinuityRadios(int32_t max_continuity);
  // The record of a picked geometry; null when it has none.
  PickRecord* FindPick(const geo::Geometry* geometry);

  int running_ = 0;
  // One record per object picked during the run, also after it was
  // deselected, keyed by the picked geometry's address.
  std::map<std::uintptr_t, PickRecord> picks_;
  int curve_counter_ = 0;
  int point_counter_ = 0;
  host::Doc* document_ = nullptr;
  CPelkorPreviewConduit conduit_;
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

// The live panel while its tab is visible and its window exists; null
// otherwise.
CPelkorDialog* GetLiveDialog();

// Posts the Escape key-up to the active view's window, as a thread
// message when there is no active view: the command's pick ends.
void PostEscapeToActiveView();

#endif
