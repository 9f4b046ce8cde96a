// The dock bar's registry: one entry per registered tab, holding the one
// panel object.  Each opened tab gets a dock-bar window of the host's own
// class, a child of the main window, that holds the panel's window and
// takes the message that makes a deferred panel.  A module's panels go at
// its unload, windows first, with the module's state current.
#include "ui/tabbed_dock_bar.h"

#include <algorithm>
#include <iterator>

#include "app/event_log.h"
#include "driver.h"
#include "plugins/plugins.h"
#include "runtime/modules.h"

namespace host {

namespace {

// Posted to a dock-bar window: make the panel of the tab whose serial is
// wparam.
constexpr UINT kCreatePanelMessage = WM_USER + 0x300;
const wchar_t kDockBarClass[] = L"PelkorDockBar";
// The dock area a panel is sized to unless a test says otherwise.
constexpr int kDefaultDockWidth = 250;
constexpr int kDefaultDockHeight = 700;

struct DockBar {
  // A list: a panel's own handlers may register another panel while the
  // host holds its tab.
  std::list<DockBarTab> tabs;
  int next_serial = 1;
  int width = kDefaultDockWidth;
  int height = kDefaultDockHeight;
  bool deferred = false;
};

DockBar& dock_bar() {
  static DockBar state;
  return state;
}

DockBarTab* find_tab(const geo::Uuid& tab_id) {
  for (DockBarTab& tab : dock_bar().tabs)
    if (tab.tab_id == tab_id) return &tab;
  return nullptr;
}

DockBarTab* find_serial(int serial) {
  for (DockBarTab& tab : dock_bar().tabs)
    if (tab.serial == serial) return &tab;
  return nullptr;
}

void log_event(const std::string& operation, const std::string& arguments, const void* object) {
  Event event;
  event.operation = operation;
  event.arguments = arguments;
  event.objects = {object};
  LogEvent(event);
}

bool has_window(const DockBarTab& tab) { return tab.panel->GetSafeHwnd() != nullptr; }

bool create_panel(DockBarTab& tab);

LRESULT dock_bar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kCreatePanelMessage) return DefWindowProcW(window, message, wparam, lparam);
  DockBarTab* tab = find_serial(static_cast<int>(wparam));
  if (tab != nullptr && tab->creation_pending) create_panel(*tab);
  return 0;
}

// Takes the tabs `which` chooses out of the registry, then destroys each
// panel's window (WM_DESTROY) and deletes the panel, with its module's
// state current.
template <class Which>
void drop_tabs(Which which) {
  std::list<DockBarTab>& tabs = dock_bar().tabs;
  std::list<DockBarTab> doomed;
  for (auto it = tabs.begin(); it != tabs.end();) {
    const auto next = std::next(it);
    if (which(*it)) doomed.splice(doomed.end(), tabs, it);
    it = next;
  }
  for (DockBarTab& tab : doomed) {
    AFX_MANAGE_STATE(tab.module_state);
    tab.panel->DestroyWindow();
    delete tab.panel;
    DestroyWindow(tab.dock_bar);
  }
}

struct Setup {
  Setup() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = dock_bar_procedure;
    window_class.lpszClassName = kDockBarClass;
    RegisterSystemClass(window_class);
    AddUnloadHook([](HMODULE module) {
      drop_tabs([module](const DockBarTab& tab) { return tab.module == module; });
    });
  }
} setup_at_load;

// The window the tab's panel lives in, made when missing.
HWND dock_bar_window(DockBarTab& tab) {
  if (!IsWindow(tab.dock_bar))
    tab.dock_bar = CreateWindowExW(0, kDockBarClass, tab.caption.c_str(), WS_CHILD, 0, 0,
                                   dock_bar().width, dock_bar().height, driver::MainWindow(),
                                   nullptr, nullptr, nullptr);
  return tab.dock_bar;
}

void notify_show(DockBarTab& tab, bool show) {
  tab.visible = show;
  ShowWindow(tab.dock_bar, show ? SW_SHOW : SW_HIDE);
  tab.panel->ShowWindow(show ? SW_SHOW : SW_HIDE);
  log_event("OnShowDockBar", show ? "true" : "false", tab.panel);
  AFX_MANAGE_STATE(tab.module_state);
  tab.panel->OnShowDockBar(show);
}

// The panel's window from its resource, sized to the dock area (WM_SIZE
// even when the size does not change), then shown.
bool create_panel(DockBarTab& tab) {
  tab.creation_pending = false;
  const HWND holder = dock_bar_window(tab);
  TabbedDockBarDialog* panel = tab.panel;
  {
    AFX_MANAGE_STATE(tab.module_state);
    if (holder == nullptr || !panel->Create(tab.dialog_id, CWnd::FromHandle(holder))) {
      driver::LogLine("the panel " + tab.class_name + " of dialog " + std::to_string(tab.dialog_id) +
                      " cannot be made");
      return false;
    }
    RECT before{};
    panel->GetWindowRect(&before);
    const int width = dock_bar().width;
    const int height = dock_bar().height;
    panel->MoveWindow(0, 0, width, height);
    if (before.right - before.left == width && before.bottom - before.top == height) {
      RECT client{};
      panel->GetClientRect(&client);
      panel->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
  }
  notify_show(tab, true);
  return true;
}

}  // namespace

TabbedDockBarEventWatcher::~TabbedDockBarEventWatcher() = default;

void TabbedDockBarEventWatcher::OnShowDockBar(bool) {}

IMPLEMENT_DYNAMIC(TabbedDockBarDialog, Dialog)

TabbedDockBarDialog::TabbedDockBarDialog() = default;

TabbedDockBarDialog::~TabbedDockBarDialog() = default;

HICON TabbedDockBarDialog::Icon() const { return nullptr; }

BOOL TabbedDockBarDialog::OnInitDialog() { return Dialog::OnInitDialog(); }

BOOL TabbedDockBarDialog::PreTranslateMessage(MSG* message) {
  std::string arguments = "null message";
  if (message != nullptr)
    arguments = "message " + std::to_string(message->message) + ", wparam " +
                std::to_string(message->wParam) + ": FALSE";
  log_event("TabbedDockBarDialog::PreTranslateMessage", arguments, this);
  return FALSE;
}

bool TabbedDockBarDialog::Register(const CRuntimeClass* runtime_class, UINT dialog_id,
                                   AFX_MODULE_STATE* module_state) {
  const std::string name = runtime_class != nullptr ? runtime_class->m_lpszClassName : "null";
  const auto refuse = [&name](const std::string& reason) {
    driver::LogLine("dock bar: " + name + " is not registered: " + reason);
    return false;
  };
  if (runtime_class == nullptr || !runtime_class->IsDerivedFrom(RUNTIME_CLASS(TabbedDockBarDialog)))
    return refuse("it is no tabbed dock-bar dialog");
  if (module_state == nullptr) module_state = AfxGetModuleState();
  DockBarTab tab;
  {
    AFX_MANAGE_STATE(module_state);
    tab.panel = dynamic_cast<TabbedDockBarDialog*>(runtime_class->CreateObject());
    if (tab.panel == nullptr) return refuse("it cannot be created");
    tab.caption = tab.panel->Caption() != nullptr ? tab.panel->Caption() : L"";
    tab.tab_id = tab.panel->TabId();
    tab.plug_in_id = tab.panel->PlugInId();
    tab.icon = tab.panel->Icon();
  }
  if (find_tab(tab.tab_id) != nullptr) {
    delete tab.panel;
    return refuse("its tab id is taken");
  }
  tab.class_name = name;
  tab.dialog_id = dialog_id;
  tab.module_state = module_state;
  tab.module = module_state->m_hCurrentInstanceHandle != nullptr
                   ? module_state->m_hCurrentInstanceHandle
                   : ModuleHolding(runtime_class);
  tab.serial = dock_bar().next_serial++;
  log_event("RegisterTab", name + ", dialog " + std::to_string(dialog_id), tab.panel);
  dock_bar().tabs.push_back(tab);
  return true;
}

bool TabbedDockBarDialog::OpenDockbarTab(const geo::Uuid& tab_id) {
  DockBarTab* tab = find_tab(tab_id);
  if (tab == nullptr) return false;
  if (has_window(*tab)) {
    if (!tab->visible) notify_show(*tab, true);
    return true;
  }
  // A pending creation whose dock bar went (and its message with it) is
  // asked for again.
  if (tab->creation_pending && IsWindow(tab->dock_bar)) return true;
  if (!dock_bar().deferred) return create_panel(*tab);
  tab->creation_pending = true;
  return PostMessageW(dock_bar_window(*tab), kCreatePanelMessage,
                      static_cast<WPARAM>(tab->serial), 0) != FALSE;
}

bool TabbedDockBarDialog::IsTabVisible(const geo::Uuid& tab_id, bool) {
  const DockBarTab* tab = find_tab(tab_id);
  return tab != nullptr && has_window(*tab) && tab->visible;
}

bool TabbedDockBarDialog::ShowDockbarTab(const geo::Uuid& tab_id, bool show) {
  DockBarTab* tab = find_tab(tab_id);
  if (tab == nullptr) return false;
  if (show) return OpenDockbarTab(tab_id);
  if (has_window(*tab) && tab->visible) notify_show(*tab, false);
  return true;
}

TabbedDockBarDialog* TabbedDockBarDialog::PanelOf(const geo::Uuid& tab_id) {
  const DockBarTab* tab = find_tab(tab_id);
  return tab != nullptr ? tab->panel : nullptr;
}

const std::list<DockBarTab>& DockBarTabs() { return dock_bar().tabs; }

namespace driver {

void SetDockAreaSize(int width, int height) {
  dock_bar().width = std::max(width, 0);
  dock_bar().height = std::max(height, 0);
}

void SetDockBarCreationDeferred(bool deferred) { dock_bar().deferred = deferred; }

bool HideDockBarTab(const geo::Uuid& tab_id) { return TabbedDockBarDialog::ShowDockbarTab(tab_id, false); }

bool ShowDockBarTab(const geo::Uuid& tab_id) { return TabbedDockBarDialog::ShowDockbarTab(tab_id, true); }

void ResetDockBar() {
  drop_tabs([](const DockBarTab&) { return true; });
  DockBar& state = dock_bar();
  state.width = kDefaultDockWidth;
  state.height = kDefaultDockHeight;
  state.deferred = false;
}

}  // namespace driver
}  // namespace host
