// The panel: its identity on the dock bar, its layout and initial state,
// the start and end of a picking run, the constraint list that follows the
// pick, the options' handlers and live preview, Create, Cancel and Help,
// and the scrolling of its content.
#include "pelkor_dialog.h"

#include <algorithm>
#include <iterator>

#include "help_file.h"
#include "plugin_shell.h"
#include "resources/pelkor_resource_ids.h"
#include "result_brep.h"
#include "result_document.h"
#include "solve_settings.h"

// The run-time class macros paste the base's name: it must be unqualified.
using host::TabbedDockBarDialog;

namespace {

// Set in OnCreate and cleared in OnDestroy or the destructor, each time only by the panel it
// points to, so the end of an older panel does not wipe out a newer one.
CPelkorDialog* live_panel = nullptr;

// The controls that follow the panel's width.
constexpr int kWidthFollowingControls[] = {IDC_CONSTRAINT_LIST, IDC_CONSTRAINTS_LINE,
                                           IDC_OPTIONS_LINE,    IDC_UV_FLOW,
                                           IDC_G0_SLIDER,       IDC_G1_SLIDER,
                                           IDC_QUALITY_SLIDER,  IDC_FLATNESS_SLIDER};

constexpr int kInitiallyChecked[] = {IDC_CONTACT, IDC_BOUNDARY, IDC_SATISFY_PRECISION, IDC_TRIM};

// The position in this array is the combo's index and becomes uv_flow (0, 1 or 2), which goes to
// the kernel and into saved history records. Another order would change what stored surfaces mean.
constexpr int kUvFlowTexts[] = {IDS_UV_FLOW_NATURAL, IDS_UV_FLOW_NORMAL, IDS_UV_FLOW_ADJACENT};

// The radio of a continuity; anything above 1 is curvature.
int ContinuityRadio(int32_t continuity) {
  return continuity == 0 ? IDC_CONTACT : continuity == 1 ? IDC_TANGENT : IDC_CURVATURE;
}

// A pick is known by the address of its geometry, used both as the key in picks_ and as the list
// item's data. A record is found again only while the host hands out the same pointer for the
// object.
std::uintptr_t PickKey(const geo::Geometry* geometry) { return reinterpret_cast<std::uintptr_t>(geometry); }

const geo::Geometry* PickGeometry(std::uintptr_t key) { return reinterpret_cast<const geo::Geometry*>(key); }

}  // namespace

CPelkorDialog* LivePanelPointer() { return live_panel; }

// Stricter than LivePanelPointer: the tab must be visible and the window must still exist,
// otherwise the answer is null even though a panel object may be alive.
CPelkorDialog* GetLiveDialog() {
  if (!host::TabbedDockBarDialog::IsTabVisible(geo::UuidFromString(kPelkorTabIdText), false)) return nullptr;
  if (live_panel == nullptr || !IsWindow(live_panel->GetSafeHwnd())) return nullptr;
  return live_panel;
}

// The key is queued, not sent, so this returns before the command's pick has seen it. Without an
// active view the window is null, and the message goes to the calling thread's own queue.
void PostEscapeToActiveView() {
  const host::View* view = host::TheApp().ActiveView();
  PostMessageW(view != nullptr ? view->GetSafeHwnd() : nullptr, WM_KEYUP, VK_ESCAPE, 0);
}

// Both texts are loaded from the resources once, on the first call, so the returned reference
// stays valid afterwards.
const geo::WString& RoleText(int32_t boundary) {
  static const geo::WString boundary_text = PlugInString(IDS_BOUNDARY);
  static const geo::WString internal_text = PlugInString(IDS_INTERNAL);
  return boundary != 0 ? boundary_text : internal_text;
}

// Rebuilds an item's text around its name, which is everything before the first space. "X3   G0
// " and a role becomes "X3   G1   " and the new role for continuity 1. A text without a space is
// taken whole as the name, so a fresh name works too, but no name may itself contain a space.
void ComposeListText(int32_t continuity, int32_t boundary, geo::WString& text) {
  const std::wstring& whole = text.Std();
  geo::WString composed(whole.substr(0, whole.find(L' ')));
  composed += continuity == 0 ? L"   G0   " : continuity == 1 ? L"   G1   " : L"   G2   ";
  composed += RoleText(boundary);
  text = composed;
}

// The highest continuity a pick can be held to: 2 for an edge with exactly one trim, 1 for a
// vertex with two edges on a single face, 0 for everything else. An edge shared by two faces has
// two trims and so gives 0, as does a curve that is no brep edge.
int32_t MaxContinuityOfPick(const geo::Geometry* geometry, const geo::Brep* brep, int32_t kind) {
  if (kind == PICK_KIND_EDGE) {
    const geo::BrepEdge* edge = geo::BrepEdge::Cast(geometry);
    return edge != nullptr && edge->TrimCount() == 1 ? 2 : 0;
  }
  if (kind == PICK_KIND_POINT) {
    const geo::BrepVertex* vertex = geo::BrepVertex::Cast(geometry);
    const geo::BrepFace* face = nullptr;
    return vertex != nullptr && vertex->EdgeCount() == 2 && SingleFaceOfVertex(vertex, brep, &face) ? 1 : 0;
  }
  return 0;
}

IMPLEMENT_DYNCREATE(CPelkorDialog, TabbedDockBarDialog)

BEGIN_MESSAGE_MAP(CPelkorDialog, host::Dialog)
ON_BN_CLICKED(IDC_TANGENT, &CPelkorDialog::OnContinuityRadio)
ON_BN_CLICKED(IDC_CONTACT, &CPelkorDialog::OnContinuityRadio)
ON_BN_CLICKED(IDC_CURVATURE, &CPelkorDialog::OnContinuityRadio)
ON_BN_CLICKED(IDC_BOUNDARY, &CPelkorDialog::OnBoundaryCheck)
ON_BN_CLICKED(IDC_APPLY_TO_ALL, &CPelkorDialog::OnApplyToAllCheck)
ON_BN_CLICKED(IDC_TRIM, &CPelkorDialog::OnTrimCheck)
ON_BN_CLICKED(IDC_QUAD_SIDED, &CPelkorDialog::OnQuadCheck)
ON_LBN_SELCHANGE(IDC_CONSTRAINT_LIST, &CPelkorDialog::OnConstraintListSelect)
ON_MESSAGE(WM_PICKS_UPDATED, &CPelkorDialog::OnPicksUpdated)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_CREATE, &CPelkorDialog::OnCreateButton)
ON_BN_CLICKED(IDC_CANCEL, &CPelkorDialog::OnCancelButton)
ON_BN_CLICKED(IDC_HELP_BUTTON, &CPelkorDialog::OnHelpButton)
ON_BN_CLICKED(IDC_SHOW_PREVIEW, &CPelkorDialog::OnShowPreviewCheck)
ON_BN_CLICKED(IDC_SATISFY_PRECISION, &CPelkorDialog::OnPrecisionCheck)
ON_WM_HSCROLL()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_BN_CLICKED(IDC_ZEBRA_PREVIEW, &CPelkorDialog::OnZebraCheck)
ON_CBN_SELCHANGE(IDC_UV_FLOW, &CPelkorDialog::OnUvFlowSelect)
END_MESSAGE_MAP()

CPelkorDialog::CPelkorDialog() : scroller_(std::make_unique<PanelScroller>(this)) {
  // The panel hears of no document event; the watcher is kept only
  // registered and disabled.
  host::EventWatcher::Register();
  Enable(false);
}

CPelkorDialog::~CPelkorDialog() {
  // The document, pick and history are only borrowed from the command, so their pointers are
  // dropped here and nothing is deleted through them.
  running_ = 0;
  document_ = nullptr;
  pick_ = nullptr;
  dirty_ = 0;
  history_ = nullptr;
  Enable(false);
  host::EventWatcher::UnRegister();
  if (live_panel == this) live_panel = nullptr;
}

const wchar_t* CPelkorDialog::Caption() const { return L"Pelkor"; }

// GetLiveDialog asks the dock bar about a tab with this same id text; the two must agree or the
// panel would never count as visible.
geo::Uuid CPelkorDialog::TabId() const { return geo::UuidFromString(kPelkorTabIdText); }

geo::Uuid CPelkorDialog::PlugInId() const { return PelkorPlugInId(); }

HICON CPelkorDialog::Icon() const {
  // Switches to the plug-in's own module state, so that the resource handle below is the plug-in's
  // and not the host's. It must come before the handle is asked for.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PELKOR_TAB));
}

BOOL CPelkorDialog::OnInitDialog() {
  if (scroller_) {
    RECT client{};
    GetClientRect(&client);
    // The client area still has the template's size here, and that size is kept as the size of the
    // whole content. A WM_SIZE that came earlier found 0 in both fields, so Layout took everything
    // to fit and showed no bar.
    scroller_->content_width = client.right - client.left;
    scroller_->content_height = client.bottom - client.top;
    if (scroller_->owner != nullptr && scroller_->owner->GetSafeHwnd() != nullptr)
      scroller_->Layout();
  }
  for (int id : kWidthFollowingControls) m_Resize.Add(id, pelkor_host::kResizeWithPanel);
  for (int id : kInitiallyChecked) SendDlgItemMessage(id, BM_SETCHECK, BST_CHECKED);

  struct Slider {
    int id, low, high;
    int* snapshot;
  };
  // The snapshot holds the values last acted upon. Starting it from the defaults and setting the
  // controls from it keeps the two equal, so the change tests in OnHScroll and OnUvFlowSelect
  // begin from a true state.
  options_ = PanelOptionsSnapshot();
  // The history writes each option as a single digit, so no range here may reach beyond 9 without
  // a change to the record's layout.
  const Slider sliders[] = {{IDC_G0_SLIDER, 0, 3, &options_.g0},
                            {IDC_G1_SLIDER, 0, 2, &options_.g1},
                            {IDC_QUALITY_SLIDER, 0, 2, &options_.quality},
                            {IDC_FLATNESS_SLIDER, 0, 4, &options_.flatness}};
  for (const Slider& slider : sliders) {
    // The range is set without a redraw, because setting the position right after it redraws the
    // slider.
    SendDlgItemMessage(slider.id, TBM_SETRANGE, FALSE, MAKELPARAM(slider.low, slider.high));
    SendDlgItemMessage(slider.id, TBM_SETPOS, TRUE, *slider.snapshot);
  }

  for (int id : kUvFlowTexts) {
    const geo::WString text = PlugInString(id);
    SendDlgItemMessage(IDC_UV_FLOW, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Array()));
  }
  SendDlgItemMessage(IDC_UV_FLOW, CB_SETCURSEL, options_.uv_flow);

  TabbedDockBarDialog::OnInitDialog();

  pick_ = nullptr;
  document_ = nullptr;
  Enable(false);
  // Outside a run the controls stay disabled; StartPickingRun enables them and StopPickingRun
  // disables them again.
  EnableAllDlgControls(false);
  return TRUE;
}

// Reads the controls afresh at every call, so a solve, a new pick and the history record get what
// the panel shows at that moment, not what the snapshot remembers.
PanelOptions CPelkorDialog::ReadOptions() {
  const auto ticked = [this](int id) -> int32_t { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
  const auto position = [this](int id) { return static_cast<int32_t>(SendDlgItemMessage(id, TBM_GETPOS)); };
  PanelOptions options;
  // Contact is asked first, and curvature is what remains when neither contact nor tangent is
  // ticked, so its own radio is never read.
  options.continuity = ticked(IDC_CONTACT) ? 0 : ticked(IDC_TANGENT) ? 1 : 2;
  options.boundary = ticked(IDC_BOUNDARY);
  options.precision = ticked(IDC_SATISFY_PRECISION);
  options.quad = ticked(IDC_QUAD_SIDED);
  options.trim = ticked(IDC_TRIM);
  const LRESULT uv_flow = SendDlgItemMessage(IDC_UV_FLOW, CB_GETCURSEL);
  // With nothing selected the combo answers -1, which becomes 1, the middle entry.
  options.uv_flow = uv_flow >= 0 && uv_flow <= 2 ? static_cast<int32_t>(uv_flow) : 1;
  options.g0 = position(IDC_G0_SLIDER);
  options.g1 = position(IDC_G1_SLIDER);
  options.quality = position(IDC_QUALITY_SLIDER);
  options.flatness = position(IDC_FLATNESS_SLIDER);
  return options;
}

void CPelkorDialog::EnableControl(int id, bool enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable ? TRUE : FALSE);
}

// Readies the controls, then the run's fields, the snapshot, the preview conduit and last the
// kernel surface. The pick and history objects stay the command's and are used until
// StopPickingRun clears them.
void CPelkorDialog::StartPickingRun(host::Doc* doc, host::GetObject* pick, host::History* history) {
  // A run whose command ended without stopping it is stopped now: none of
  // its records, items, preview or kernel objects may carry into this one.
  if (running_ != 0 || !picks_.empty()) StopPickingRun();
  // Everything is enabled first; the exceptions, such as the G0 and G1 sliders without precision,
  // are disabled one by one further down and would be undone by a later call of this.
  EnableAllDlgControls(true);
  CheckDlgButton(IDC_BOUNDARY, BST_CHECKED);
  CheckDlgButton(IDC_SHOW_PREVIEW, BST_UNCHECKED);

  running_ = 1;
  pick_ = pick;
  history_ = history;
  dirty_ = 0;
  // Names count from 0 in every run, separately for curves and points.
  curve_counter_ = 0;
  point_counter_ = 0;
  document_ = doc;

  const PanelOptions options = ReadOptions();
  options_.uv_flow = options.uv_flow;
  options_.g0 = options.g0;
  options_.g1 = options.g1;
  options_.quality = options.quality;
  options_.flatness = options.flatness;

  EnableControl(IDC_G0_SLIDER, options.precision != 0);
  EnableControl(IDC_G1_SLIDER, options.precision != 0);
  last_pick_count_ = 0;
  EnableControl(IDC_ZEBRA_PREVIEW, false);

  conduit_.owner = this;
  // A non-null conduit document marks a run with something to draw into: the preview, precision
  // and zebra handlers store their state in the conduit only while it is set.
  conduit_.document = doc;
  conduit_.DiscardPreview();
  conduit_.show_preview = 0;
  conduit_.precision = options.precision;
  conduit_.zebra = 0;
  conduit_.Enable();

  // A session left over from a run that never stopped would leak its
  // surface if its ids were simply overwritten.
  if (kernel_.surface_id != 0 || kernel_.multi_point_id != 0) ResetKernelSession(kernel_);
  // Set after the reset above, which clears the document, and before the surface is made, since
  // the session's tolerances are scaled by the document's units.
  kernel_.document = doc;
  // A refused surface is not reported: the run goes on without one and
  // every constraint is refused.
  CreateSessionSurface(kernel_);
}

// Puts the panel back to its idle state. The picks are dropped without withdrawing their
// constraints one by one, because the session's reset at the end frees the surface and the
// constraints with it.
void CPelkorDialog::StopPickingRun() {
  Enable(false);
  picks_.clear();
  SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_RESETCONTENT);
  EnableAllDlgControls(false);

  running_ = 0;
  document_ = nullptr;
  pick_ = nullptr;
  history_ = nullptr;
  dirty_ = 0;
  curve_counter_ = 0;
  point_counter_ = 0;
  last_pick_count_ = 0;

  conduit_.Disable();
  conduit_.owner = nullptr;
  conduit_.DiscardPreview();
  if (conduit_.document != nullptr) {
    // By now the conduit is disabled and its brep discarded, so this redraw wipes the preview from
    // the views. The document pointer is cleared only after its last use.
    conduit_.document->Redraw();
    conduit_.document = nullptr;
  }
  conduit_.show_preview = 0;
  conduit_.label_text.Empty();

  ResetKernelSession(kernel_);
}

void CPelkorDialog::OnShowDockBar(bool show) {
  // Hiding the panel ends a run only while the host's main window is the active one; with any
  // other window active the run goes on.
  if (show || running_ == 0 || host::TheApp().MainWnd() != GetActiveWindow()) return;
  StopPickingRun();
  PostEscapeToActiveView();
}

// Null when the object has no record, which includes null geometry, since RebuildPickList stores
// no record for it.
const PickRecord* CPelkorDialog::PickOf(const geo::Geometry* geometry) const {
  const auto found = picks_.find(PickKey(geometry));
  return found != picks_.end() ? &found->second : nullptr;
}

PickRecord* CPelkorDialog::FindPick(const geo::Geometry* geometry) {
  return const_cast<PickRecord*>(PickOf(geometry));
}

// Works out what a pick would get from the panel now, without changing its record. With curvature
// shown, a vertex limited to 1 gets 1 and an edge between two faces gets 0. keep_boundary leaves
// the pick its own role and is set when options go to all picks.
void CPelkorDialog::OptionsForPick(const geo::Geometry* geometry, const PickRecord& pick, bool keep_boundary,
                                   int32_t& continuity, int32_t& boundary) {
  const PanelOptions options = ReadOptions();
  continuity = options.continuity;
  if (continuity > 0) continuity = std::min(continuity, MaxContinuityOfPick(geometry, pick.brep, pick.kind));
  boundary = keep_boundary ? pick.boundary : options.boundary;
}

// Each call uses up a number, so a name is not given twice in a run. DeleteListItem relies on that
// to tell items apart.
geo::WString CPelkorDialog::ComposePickName(int32_t kind) {
  static const geo::WString point_name = PlugInString(IDS_POINT);
  static const geo::WString curve_name = PlugInString(IDS_CURVE);
  geo::WString name;
  if (kind == PICK_KIND_POINT)
    name.Format(L"%ls%d", point_name.Array(), point_counter_++);
  else
    name.Format(L"%ls%d", curve_name.Array(), curve_counter_++);
  return name;
}

// Index -1 appends at the end; any other index puts the item at that place. Item data is set only
// when the insertion worked, and it leads from a selected item back to its record.
void CPelkorDialog::InsertListItem(int index, const geo::Geometry* geometry, const PickRecord& pick) {
  const LRESULT item = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_INSERTSTRING, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(pick.list_text.Array()));
  if (item >= 0)
    SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_SETITEMDATA, static_cast<WPARAM>(item),
                       static_cast<LPARAM>(PickKey(geometry)));
}

// Finds the item by the record's current text, so it must run before that text is changed. The
// search matches beginnings, but the spaces after the number keep "X1   G0" from matching "X10
// G0". The answer is the item's former index, or LB_ERR when it was not listed.
int CPelkorDialog::DeleteListItem(const PickRecord& pick) {
  const LRESULT item = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(pick.list_text.Array()));
  if (item == LB_ERR) return LB_ERR;
  SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_DELETESTRING, static_cast<WPARAM>(item));
  return static_cast<int>(item);
}

void CPelkorDialog::RebuildPickList() {
  // Every record is first marked stale, then those still in the host's pick are marked seen or
  // new. Whatever is left stale has been deselected, and DropDeselectedPicks deals with it.
  for (auto& entry : picks_) entry.second.pick_state = PICK_STATE_STALE;
  if (pick_ == nullptr) return;
  for (int i = 0; i < pick_->ObjectCount(); ++i) {
    const host::ObjRef& ref = pick_->Object(i);
    const geo::Geometry* geometry = ref.Geometry();
    if (geometry == nullptr) continue;
    if (PickRecord* known = FindPick(geometry)) {
      // A pick already listed keeps its own options whatever the panel shows now. This also keeps
      // an object that occurs twice in the pick from being listed twice.
      if (known->active != 0) {
        known->pick_state = PICK_STATE_SEEN;
        continue;
      }
      // A re-pick keeps its name and takes the options shown now.
      known->pick_state = PICK_STATE_NEW;
      known->active = 1;
      OptionsForPick(geometry, *known, false, known->continuity, known->boundary);
      ComposeListText(known->continuity, known->boundary, known->list_text);
      InsertListItem(-1, geometry, *known);
      continue;
    }
    PickRecord pick;
    pick.kind = PickKindOf(geometry);
    if (pick.kind == PICK_KIND_NONE) continue;
    pick.brep = ref.Brep();
    OptionsForPick(geometry, pick, false, pick.continuity, pick.boundary);
    // The bare name must be in the text before ComposeListText runs, which takes the name from
    // there.
    pick.list_text = ComposePickName(pick.kind);
    ComposeListText(pick.continuity, pick.boundary, pick.list_text);
    pick.pick_state = PICK_STATE_NEW;
    pick.active = 1;
    // Id 0 means no constraint yet; AddPendingConstraints makes it at the next solve, so listing a
    // pick makes no kernel call by itself.
    pick.kernel_id = 0;
    InsertListItem(-1, geometry, picks_.emplace(PickKey(geometry), pick).first->second);
  }
}

// All points share the one multi-point constraint, so a point is taken out of it by its
// coordinates; removing the constraint itself would take the other points along. A curve has a
// constraint of its own. Clearing the id makes a later solve add the pick again if it is active.
void CPelkorDialog::WithdrawKernelConstraint(const geo::Geometry* geometry, PickRecord& pick) {
  if (pick.kernel_id == 0) return;
  if (pick.kind == PICK_KIND_POINT) {
    // The kernel finds the point by where it is.
    if (const geo::Point* point = geo::Point::Cast(geometry)) {
      const double xyz[3] = {point->point.x, point->point.y, point->point.z};
      VK_remove_pt_from_multi_pt_cst(pick.kernel_id, xyz);
    }
  } else {
    VK_remove_constraint(pick.kernel_id);
  }
  pick.kernel_id = 0;
}

void CPelkorDialog::DropDeselectedPicks() {
  for (auto& [key, pick] : picks_) {
    if (pick.pick_state != PICK_STATE_STALE || pick.active == 0) continue;
    // The record stays in picks_, only inactive, so that picking the object again finds its old
    // name.
    pick.active = 0;
    WithdrawKernelConstraint(PickGeometry(key), pick);
    DeleteListItem(pick);
  }
  const LRESULT count = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETCOUNT);
  if (count <= 0) return;
  // Selecting by message raises no selection notice, so the handler is called directly to bring
  // the radios, check box and label in line with the last item.
  SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_SETCURSEL, static_cast<WPARAM>(count - 1));
  OnConstraintListSelect();
}

LRESULT CPelkorDialog::OnPicksUpdated(WPARAM wparam, LPARAM lparam) {
  // Only a notice with exactly these two values, during a run, is acted upon; the answer is 1 in
  // either case. The list must be rebuilt before dropping, as the stale marks come from there, and
  // the preview follows once the picks are settled.
  if (wparam == IDD_PELKOR_PANEL && lparam == 1 && running_ != 0) {
    RebuildPickList();
    DropDeselectedPicks();
    RefreshPreview();
  }
  return 1;
}

// Gives a constraint to each active pick that has none. It stops at the first one refused; those
// added before it keep their ids and are skipped at the next try.
bool CPelkorDialog::AddPendingConstraints() {
  if (pick_ == nullptr) return true;
  for (int i = 0; i < pick_->ObjectCount(); ++i) {
    const geo::Geometry* geometry = pick_->Object(i).Geometry();
    PickRecord* pick = FindPick(geometry);
    if (pick == nullptr || pick->active == 0 || pick->kernel_id != 0) continue;
    if (!AddKernelConstraint(kernel_, geometry, *pick)) return false;
  }
  return true;
}

// Brings one record, its list item and its constraint in line with the panel. False means the
// kernel refused; changed is set as soon as the record differs, also when the kernel then refuses,
// so callers can still refresh.
bool CPelkorDialog::ApplyOptionsToPick(const geo::Geometry* geometry, bool keep_boundary, PickRecord& pick,
                                       bool& changed) {
  // An object picked again whose notice is still queued has an inactive
  // record and no item: the notice's rebuild lists it, once.
  if (pick.active == 0) return true;
  int32_t continuity = 0, boundary = 0;
  OptionsForPick(geometry, pick, keep_boundary, continuity, boundary);
  // The comparison uses the limited continuity: a vertex already at 1 does not change when
  // curvature is chosen, because 2 is cut to 1 again.
  if (continuity == pick.continuity && boundary == pick.boundary) return true;
  pick.continuity = continuity;
  pick.boundary = boundary;
  changed = true;

  // The item keeps its place and, when it had it, the selection.
  const LRESULT selected = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETCURSEL);
  // The old text is still needed to find the item, so deletion precedes the new text. If no item
  // was found, the answer is -1 and the insertion below appends at the end.
  const int found = DeleteListItem(pick);
  ComposeListText(continuity, boundary, pick.list_text);
  InsertListItem(found, geometry, pick);
  if (found != LB_ERR && found == selected)
    SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_SETCURSEL, static_cast<WPARAM>(found));

  // Without a constraint yet, the next solve makes it with these options.
  if (pick.kernel_id == 0) return true;
  // Here the record still carries its constraint's id, unlike the picks AddPendingConstraints
  // passes on.
  if (pick.kind != PICK_KIND_POINT) return AddKernelConstraint(kernel_, geometry, pick);
  // A point cannot be edited in place: it is withdrawn and added again,
  // and every point goes again before the next solve.
  WithdrawKernelConstraint(geometry, pick);
  if (!AddKernelConstraint(kernel_, geometry, pick)) return false;
  // Tells SolveAndAddResult not to take the preview as the result and to send all points again.
  dirty_ = 1;
  return true;
}

bool CPelkorDialog::ApplyOptionsToAllPicks(bool& changed) {
  if (pick_ == nullptr) return true;
  bool all = true;
  for (int i = 0; i < pick_->ObjectCount(); ++i) {
    const geo::Geometry* geometry = pick_->Object(i).Geometry();
    // The call stands left of the && so that every pick is tried even after one has failed.
    if (PickRecord* pick = FindPick(geometry)) all = ApplyOptionsToPick(geometry, true, *pick, changed) && all;
  }
  return all;
}

bool CPelkorDialog::ApplyOptionsToSelectedPick(bool& changed) {
  const LRESULT selected = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETCURSEL);
  // With nothing selected there is nothing to do: that counts as success and leaves changed as it
  // was.
  if (selected == LB_ERR) return true;
  const auto key = static_cast<std::uintptr_t>(
      SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETITEMDATA, static_cast<WPARAM>(selected)));
  PickRecord* pick = FindPick(PickGeometry(key));
  return pick == nullptr || ApplyOptionsToPick(PickGeometry(key), false, *pick, changed);
}

void CPelkorDialog::PrintKernelWarnings() {
  int32_t bits = 0;
  if (VK_get_warning_message(kernel_.surface_id, &bits) != VK_STATUS_OK) return;
  // The two bits are independent, so both messages may be printed for one solution.
  if ((bits & VK_WARNING_POSITION) != 0) host::TheApp().Print(L"%ls", PlugInString(IDS_POSITION_WARNING).Array());
  if ((bits & VK_WARNING_TANGENT) != 0) host::TheApp().Print(L"%ls", PlugInString(IDS_TANGENT_WARNING).Array());
}

void CPelkorDialog::ReportFailedSolve() {
  PrintKernelWarnings();
  host::TheApp().Print(L"%ls", PlugInString(IDS_SOLVE_FAILED).Array());
}

void CPelkorDialog::DropPreviewFromDocument() {
  if (conduit_.document == nullptr) return;
  conduit_.DiscardPreview();
  conduit_.document->Regen();
}

// Adds missing constraints, sets up the surface, solves and converts; null at the first step that
// fails, otherwise a brep the caller owns. RebuildFromHistory takes the same steps with stored
// values, so a change to one must be made in the other or a replay gives a different surface.
geo::Brep* CPelkorDialog::SolveResultBrep() {
  if (!AddPendingConstraints()) return nullptr;
  const PanelOptions options = ReadOptions();
  // Without precision the kernel is asked for no positional or tangential
  // level at all.
  const int32_t precision = conduit_.precision != 0 ? 1 : 0;
  if (!CreateOrResetKernelSurface(kernel_, precision, precision != 0 ? options.g0 : 0,
                                  precision != 0 ? options.g1 : 0, options.quality, options.quad,
                                  options.flatness, options.uv_flow))
    return nullptr;
  if (VK_generate_solution(kernel_.surface_id) != VK_STATUS_OK) return nullptr;
  // The join tolerance follows the G0 slider even when precision is off.
  return BuildResultBrep(kernel_, options.trim != 0, options.quad != 0, G0ToleranceFromIndex(kernel_, options.g0));
}

bool CPelkorDialog::GenerateSurface() {
  geo::Brep* brep = SolveResultBrep();
  if (brep == nullptr) {
    DropPreviewFromDocument();
    return false;
  }
  if (conduit_.document != nullptr) {
    // The former preview is discarded before the pointer is overwritten; from then on the conduit
    // holds the new brep.
    conduit_.DiscardPreview();
    conduit_.preview_brep = brep;
    conduit_.document->Regen();
  } else {
    // Outside a run nobody would ever draw or free it.
    delete brep;
  }
  PrintKernelWarnings();
  return true;
}

void CPelkorDialog::RefreshPreview() {
  // Discarded even while the preview is hidden, so an outdated brep can neither be shown again by
  // OnShowPreviewCheck nor be taken as the result by SolveAndAddResult.
  conduit_.DiscardPreview();
  if (conduit_.show_preview != 0 && !GenerateSurface()) ReportFailedSolve();
}

// Create's work, by one of two ways: the existing preview is handed over as it is, or the surface
// is solved anew. False after a failure has been reported, and the run then stays open.
bool CPelkorDialog::SolveAndAddResult() {
  // The preview of picks unchanged since it was computed is the result.
  if (dirty_ == 0 && conduit_.preview_brep != nullptr) {
    geo::Brep* preview = conduit_.preview_brep;
    // The conduit lets go of the brep before it is handed over, so that it does not draw or
    // discard something it no longer owns. Its warnings were printed when GenerateSurface made it.
    conduit_.preview_brep = nullptr;
    if (AddResultToDocument(*this, preview)) return true;
    ReportFailedSolve();
    return false;
  }
  if (dirty_ != 0) {
    // A point edited since the last solve left the multi-point constraint
    // out of step with the records: every point goes again.
    if (kernel_.multi_point_id != 0) VK_remove_all_from_multi_pt_cst(kernel_.multi_point_id);
    // Only points carry the shared id, so curves keep their constraints. The cleared points are
    // added again by SolveResultBrep through AddPendingConstraints. Without a multi-point
    // constraint both ids are 0 and the loop changes nothing.
    for (auto& entry : picks_)
      if (entry.second.kernel_id == kernel_.multi_point_id) entry.second.kernel_id = 0;
    dirty_ = 0;
  }
  geo::Brep* brep = SolveResultBrep();
  if (brep == nullptr) {
    DropPreviewFromDocument();
    ReportFailedSolve();
    return false;
  }
  if (!AddResultToDocument(*this, brep)) {
    ReportFailedSolve();
    return false;
  }
  PrintKernelWarnings();
  return true;
}

void CPelkorDialog::OnContinuityRadio() {
  bool changed = false;
  if (IsDlgButtonChecked(IDC_APPLY_TO_ALL) == BST_CHECKED)
    ApplyOptionsToAllPicks(changed);
  else
    ApplyOptionsToSelectedPick(changed);
  if (!changed) return;
  RefreshPreview();
  // Shows what the pick really got: if curvature was clicked for a vertex at contact, its record
  // becomes 1 and the radio moves to tangent.
  OnConstraintListSelect();
}

void CPelkorDialog::OnBoundaryCheck() {
  // The boundary is the selected pick's own, also when continuity goes to
  // all.
  bool changed = false;
  ApplyOptionsToSelectedPick(changed);
  if (!changed) return;
  RefreshPreview();
  OnConstraintListSelect();
}

void CPelkorDialog::OnApplyToAllCheck() {
  // Unticking changes no pick; ticking gives the shown continuity to all of them at once, each
  // within its own limit and keeping its own role.
  if (IsDlgButtonChecked(IDC_APPLY_TO_ALL) != BST_CHECKED) return;
  bool changed = false;
  ApplyOptionsToAllPicks(changed);
  if (changed) RefreshPreview();
}

void CPelkorDialog::OnTrimCheck() {
  // A surface optimised for four sides is never trimmed.
  if (IsDlgButtonChecked(IDC_QUAD_SIDED) != BST_CHECKED) RefreshPreview();
}

void CPelkorDialog::OnQuadCheck() { RefreshPreview(); }

void CPelkorDialog::OnShowPreviewCheck() {
  const bool ticked = IsDlgButtonChecked(IDC_SHOW_PREVIEW) == BST_CHECKED;
  if (conduit_.document != nullptr) {
    conduit_.show_preview = ticked ? 1 : 0;
    if (ticked && !conduit_.IsEnabled()) conduit_.Enable();
  }
  // A preview kept while hidden is shown again without a new solve.
  if (conduit_.show_preview != 0 && conduit_.preview_brep == nullptr)
    RefreshPreview();
  else if (document_ != nullptr)
    document_->Regen();
}

void CPelkorDialog::OnPrecisionCheck() {
  const bool ticked = IsDlgButtonChecked(IDC_SATISFY_PRECISION) == BST_CHECKED;
  // SolveResultBrep takes precision from the conduit, not from the check box, so this must be
  // stored before the refresh.
  if (conduit_.document != nullptr) conduit_.precision = ticked ? 1 : 0;
  EnableControl(IDC_G0_SLIDER, ticked);
  EnableControl(IDC_G1_SLIDER, ticked);
  RefreshPreview();
}

void CPelkorDialog::OnHScroll(UINT, UINT, CScrollBar* scroll_bar) {
  // Only the sliders count, not a scroll bar of the panel itself.
  if (scroll_bar == nullptr) return;
  // Ties a slider to its remembered value and to its field in the options, so that one handler
  // serves all four.
  struct Slider {
    int id;
    int PanelOptionsSnapshot::*snapshot;
    int32_t PanelOptions::*position;
    bool refreshes_without_precision;
  };
  static constexpr Slider kSliders[] = {
      {IDC_G0_SLIDER, &PanelOptionsSnapshot::g0, &PanelOptions::g0, false},
      {IDC_G1_SLIDER, &PanelOptionsSnapshot::g1, &PanelOptions::g1, false},
      {IDC_QUALITY_SLIDER, &PanelOptionsSnapshot::quality, &PanelOptions::quality, true},
      {IDC_FLATNESS_SLIDER, &PanelOptionsSnapshot::flatness, &PanelOptions::flatness, true}};
  const int id = scroll_bar->GetDlgCtrlID();
  const auto slider = std::find_if(std::begin(kSliders), std::end(kSliders),
                                   [id](const Slider& candidate) { return candidate.id == id; });
  if (slider == std::end(kSliders)) return;
  const int32_t position = ReadOptions().*(slider->position);
  // One drag sends several scroll messages, some with an unchanged position; only a real move is
  // worth a new solve.
  if (position == options_.*(slider->snapshot)) return;
  options_.*(slider->snapshot) = position;
  if (conduit_.precision != 0 || slider->refreshes_without_precision) RefreshPreview();
}

void CPelkorDialog::OnZebraCheck() {
  if (conduit_.document != nullptr) conduit_.zebra = IsDlgButtonChecked(IDC_ZEBRA_PREVIEW) == BST_CHECKED ? 1 : 0;
  // Stripes are a matter of drawing only, so the existing preview is drawn again without a solve.
  if (conduit_.show_preview != 0 && document_ != nullptr) document_->Regen();
}

void CPelkorDialog::OnUvFlowSelect() {
  const int32_t uv_flow = ReadOptions().uv_flow;
  if (uv_flow == options_.uv_flow) return;
  options_.uv_flow = uv_flow;
  // A new choice leads to a solve only if the kernel answers that it makes a difference for this
  // surface.
  char difference = 0;
  if (VK_check_open_boundary_difference(kernel_.surface_id, &difference) == VK_STATUS_OK && difference != 0)
    RefreshPreview();
}

void CPelkorDialog::OnCreateButton() {
  // With nothing picked, Create acts like Cancel and just lets the command's pick end.
  if (pick_ == nullptr || pick_->ObjectCount() == 0) {
    PostEscapeToActiveView();
    return;
  }
  // The command ends the run once its pick returns on the Escape.
  if (SolveAndAddResult()) PostEscapeToActiveView();
}

// Does not stop the run itself: the Escape ends the command's pick, and the command then ends the
// run.
void CPelkorDialog::OnCancelButton() { PostEscapeToActiveView(); }

void CPelkorDialog::OnHelpButton() { OpenHelpFileBeside(kPanelHelpModuleName); }

BOOL CPelkorDialog::PreTranslateMessage(MSG* message) {
  // Outside a run the keys keep their normal effect. Within one, TRUE keeps the key's release from
  // the focused control, so Space does not also toggle a check box.
  if (running_ != 0 && message != nullptr && message->message == WM_KEYUP) {
    // Space is Create also on a focused check box.
    if (message->wParam == VK_RETURN || message->wParam == VK_SPACE) {
      OnCreateButton();
      return TRUE;
    }
    if (message->wParam == VK_ESCAPE) {
      OnCancelButton();
      return TRUE;
    }
  }
  return TabbedDockBarDialog::PreTranslateMessage(message);
}

void CPelkorDialog::DoDataExchange(CDataExchange* exchange) { host::Dialog::DoDataExchange(exchange); }

void CPelkorDialog::EnableContinuityRadios(int32_t max_continuity) {
  EnableControl(IDC_TANGENT, max_continuity >= 1);
  EnableControl(IDC_CURVATURE, max_continuity >= 2);
}

// Makes the panel show the selected pick's own options and moves the preview's label to it. It is
// also called directly after changes to the list or to a record.
void CPelkorDialog::OnConstraintListSelect() {
  const LRESULT selected = SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETCURSEL);
  if (selected == LB_ERR) return;
  const geo::Geometry* geometry = PickGeometry(static_cast<std::uintptr_t>(
      SendDlgItemMessage(IDC_CONSTRAINT_LIST, LB_GETITEMDATA, static_cast<WPARAM>(selected))));
  const PickRecord* pick = FindPick(geometry);
  if (pick == nullptr) return;

  const int32_t max_continuity = MaxContinuityOfPick(geometry, pick->brep, pick->kind);
  const PanelOptions shown = ReadOptions();
  if (shown.continuity == pick->continuity && shown.boundary == (pick->boundary != 0 ? 1 : 0)) {
    EnableContinuityRadios(max_continuity);
  } else {
    // Checking one radio by message does not clear the others, so all three are set. No click
    // notice follows, so the option handlers are not run again.
    for (int radio : {IDC_CONTACT, IDC_TANGENT, IDC_CURVATURE})
      CheckDlgButton(radio, radio == ContinuityRadio(pick->continuity) ? BST_CHECKED : BST_UNCHECKED);
    // A record held to curvature keeps both higher radios available.
    EnableContinuityRadios(pick->continuity >= 2 ? 2 : max_continuity);
    CheckDlgButton(IDC_BOUNDARY, pick->boundary != 0 ? BST_CHECKED : BST_UNCHECKED);
  }

  double point[3];
  if (PickLabelPoint(geometry, point) && conduit_.document != nullptr)
    conduit_.SetPreviewLabel(geo::Point3d(point[0], point[1], point[2]), pick->continuity, pick->boundary);
}

int CPelkorDialog::OnCreate(CREATESTRUCTW* create) {
  live_panel = this;
  return host::UiDialog::OnCreate(create);
}

void CPelkorDialog::OnDestroy() {
  // Cleared before the base class takes the window down, so LivePanelPointer no longer gives out
  // this panel from here on.
  if (live_panel == this) live_panel = nullptr;
  host::Dialog::OnDestroy();
}

void CPelkorDialog::OnSize(UINT type, int width, int height) {
  host::UiDialog::OnSize(type, width, height);
  // Runs after the base class has dealt with the new size, so the bars are fitted to the final
  // client area.
  if (scroller_) scroller_->Layout();
}

void CPelkorDialog::OnVScroll(UINT code, UINT, CScrollBar* scroll_bar) {
  if (scroller_) scroller_->VerticalScroll(code, scroll_bar);
}

BOOL CPelkorDialog::OnMouseWheel(UINT, short delta, POINT) {
  return scroller_ ? scroller_->MouseWheel(delta) : FALSE;
}
