// The panel: its identity on the dock bar, its layout and initial state,
// and the scrolling of its content.
#include "pelkor_dialog.h"

#include "plugin_shell.h"
#include "resources/pelkor_resource_ids.h"

// The run-time class macros paste the base's name: it must be unqualified.
using host::TabbedDockBarDialog;

namespace {

CPelkorDialog* live_panel = nullptr;

// The controls that follow the panel's width.
constexpr int kWidthFollowingControls[] = {IDC_CONSTRAINT_LIST, IDC_CONSTRAINTS_LINE,
                                           IDC_OPTIONS_LINE,    IDC_UV_FLOW,
                                           IDC_G0_SLIDER,       IDC_G1_SLIDER,
                                           IDC_QUALITY_SLIDER,  IDC_FLATNESS_SLIDER};

constexpr int kInitiallyChecked[] = {IDC_CONTACT, IDC_BOUNDARY, IDC_SATISFY_PRECISION, IDC_TRIM};

constexpr int kUvFlowTexts[] = {IDS_UV_FLOW_NATURAL, IDS_UV_FLOW_NORMAL, IDS_UV_FLOW_ADJACENT};

}  // namespace

CPelkorDialog* LivePanelPointer() { return live_panel; }

IMPLEMENT_DYNCREATE(CPelkorDialog, TabbedDockBarDialog)

BEGIN_MESSAGE_MAP(CPelkorDialog, host::Dialog)
// The option handlers (continuity radios, boundary, apply to all, trim,
// quad), the list's selection and the picks-updated notice come first.
ON_WM_CREATE()
ON_WM_DESTROY()
// Create, Cancel, Help, Show Preview, precision and the sliders'
// WM_HSCROLL come here.
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
// Zebra and the UV-flow selection come last.
END_MESSAGE_MAP()

CPelkorDialog::CPelkorDialog() : scroller_(std::make_unique<PanelScroller>(this)) {
  // The panel hears of no document event; the watcher is kept only
  // registered and disabled.
  host::EventWatcher::Register();
  Enable(false);
}

CPelkorDialog::~CPelkorDialog() {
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

geo::Uuid CPelkorDialog::TabId() const { return geo::UuidFromString(kPelkorTabIdText); }

geo::Uuid CPelkorDialog::PlugInId() const { return PelkorPlugInId(); }

HICON CPelkorDialog::Icon() const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PELKOR_TAB));
}

BOOL CPelkorDialog::OnInitDialog() {
  if (scroller_) {
    RECT client{};
    GetClientRect(&client);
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
  options_ = PanelOptionsSnapshot();
  const Slider sliders[] = {{IDC_G0_SLIDER, 0, 3, &options_.g0},
                            {IDC_G1_SLIDER, 0, 2, &options_.g1},
                            {IDC_QUALITY_SLIDER, 0, 2, &options_.quality},
                            {IDC_FLATNESS_SLIDER, 0, 4, &options_.flatness}};
  for (const Slider& slider : sliders) {
    SendDlgItemMessage(slider.id, TBM_SETRANGE, FALSE, MAKELPARAM(slider.low, slider.high));
    SendDlgItemMessage(slider.id, TBM_SETPOS, TRUE, *slider.snapshot);
  }

  {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    for (int id : kUvFlowTexts) {
      geo::WString text;
      text.LoadResourceString(AfxGetResourceHandle(), id);
      SendDlgItemMessage(IDC_UV_FLOW, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Array()));
    }
  }
  SendDlgItemMessage(IDC_UV_FLOW, CB_SETCURSEL, options_.uv_flow);

  TabbedDockBarDialog::OnInitDialog();

  pick_ = nullptr;
  document_ = nullptr;
  Enable(false);
  EnableAllDlgControls(false);
  return TRUE;
}

int CPelkorDialog::OnCreate(CREATESTRUCTW* create) {
  live_panel = this;
  return host::UiDialog::OnCreate(create);
}

void CPelkorDialog::OnDestroy() {
  if (live_panel == this) live_panel = nullptr;
  host::Dialog::OnDestroy();
}

void CPelkorDialog::OnSize(UINT type, int width, int height) {
  host::UiDialog::OnSize(type, width, height);
  if (scroller_) scroller_->Layout();
}

void CPelkorDialog::OnVScroll(UINT code, UINT, CScrollBar* scroll_bar) {
  if (scroller_) scroller_->VerticalScroll(code, scroll_bar);
}

BOOL CPelkorDialog::OnMouseWheel(UINT, short delta, POINT) {
  return scroller_ ? scroller_->MouseWheel(delta) : FALSE;
}
