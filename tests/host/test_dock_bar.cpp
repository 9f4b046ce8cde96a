// The dock bar: a toy module registers its panel at load, the host makes
// the panel's window when the tab first opens (at once or at the next
// pump), tells it of hides and shows, and takes it away at unload before
// the module is unmapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "driver.h"
#include "plugins/plugins.h"
#include "toy_panel.h"
#include "toy_resource_ids.h"
#include "ui/event_watcher.h"
#include "ui/tabbed_dock_bar.h"

using host::TabbedDockBarDialog;

// A panel class of the test program itself, for the registrations the
// host refuses.
class CTestPanel : public host::TabbedDockBarDialog {
  // Gives the class a runtime class that can construct an object, which registration needs to make
  // the panel. CAbstractPanel below declares only the type information and so can't be created.
  DECLARE_DYNCREATE(CTestPanel)

 public:
  const wchar_t* Caption() const override { return L"Test"; }
  // A fixed id, so registering the class a second time asks for a tab that is already taken.
  geo::Uuid TabId() const override { return geo::UuidFromString("{5a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d}"); }
  geo::Uuid PlugInId() const override { return geo::kNilUuid; }
};
IMPLEMENT_DYNCREATE(CTestPanel, TabbedDockBarDialog)

class CAbstractPanel : public host::TabbedDockBarDialog {
  DECLARE_DYNAMIC(CAbstractPanel)
};
IMPLEMENT_DYNAMIC(CAbstractPanel, TabbedDockBarDialog)

namespace {

const geo::Uuid kTab = geo::UuidFromString(TOY_PANEL_TAB_ID);

// What the toy panel reported, without the module's name.
std::vector<std::string> panel_events() {
  std::vector<std::string> events;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The prefix has nine characters including its space: "ToyPanel WM_CREATE" becomes "WM_CREATE".
  for (const std::string& event : host::driver::ModuleEvents())
    if (event.rfind("ToyPanel ", 0) == 0) events.push_back(event.substr(9));
  return events;
}

// An event that is missing gets the position events.size(), behind all real ones. A comparison of
// two positions therefore proves nothing unless the later one is known to be present.
std::ptrdiff_t position_of(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) - events.begin();
}

class DockBar : public testing::Test {
 protected:
  void SetUp() override {
    host::driver::ResetWindows();
    host::driver::ResetDockBar();
    host::driver::ClearModuleEvents();
    host::ClearEventLog();
    // Loading makes the module register its panel, so it has to come after the resets, which would
    // otherwise take the tab away again.
    module = host::LoadPlugInModule(std::string(PELKOR_TOY_DIR) + "/ToyPanel.so");
    ASSERT_NE(nullptr, module);
    // The load's events are set aside and the record cleared, so that a test sees only what its
    // own actions cause.
    load_events = host::driver::ModuleEvents();
    host::driver::ClearModuleEvents();
  }
  void TearDown() override {
    // Null when a test has already unloaded the module itself. The unload comes before the resets,
    // so the panel is taken down while its dock bar and windows still exist.
    if (module != nullptr) host::UnloadPlugInModule(module);
    host::driver::ResetDockBar();
    host::driver::ResetWindows();
  }
  host::TabbedDockBarDialog* panel() const { return host::TabbedDockBarDialog::PanelOf(kTab); }

  HMODULE module = nullptr;
  std::vector<std::string> load_events;
};

TEST_F(DockBar, LoadingRegistersOnePanelWithoutAWindowAndReadsItsOverrides) {
  ASSERT_EQ(1u, host::DockBarTabs().size());
  // The panel object is built once during the load, although its window doesn't exist until the
  // tab is opened.
  EXPECT_EQ(1, std::count(load_events.begin(), load_events.end(), std::string("ToyPanel construct panel")));
  const host::DockBarTab& tab = host::DockBarTabs().front();
  EXPECT_EQ("CToyPanel", tab.class_name);
  EXPECT_EQ(static_cast<UINT>(IDD_TOY_PANEL), tab.dialog_id);
  EXPECT_EQ(module, tab.module);
  ASSERT_NE(nullptr, tab.panel);
  EXPECT_EQ(nullptr, tab.panel->GetSafeHwnd());
  EXPECT_EQ(tab.panel, panel());
  EXPECT_STREQ(TOY_PANEL_CAPTION, tab.caption.c_str());
  // The tab keeps copies of what the panel's overrides return; they are compared with the panel's
  // own answers and with the id known beforehand.
  EXPECT_EQ(tab.panel->TabId(), tab.tab_id);
  EXPECT_EQ(kTab, tab.tab_id);
  EXPECT_EQ(tab.panel->PlugInId(), tab.plug_in_id);
  EXPECT_NE(nullptr, tab.icon);
  // Loading the same icon from the same module again yields the same handle, which shows that the
  // tab's icon came from the module's resources.
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(IDI_TOY_ICON)), tab.icon);
  EXPECT_FALSE(host::TabbedDockBarDialog::IsTabVisible(kTab));
}

TEST_F(DockBar, OpeningCreatesInitialisesAndSizesOnceThenShows) {
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  // The order matters to a panel: its controls are ready after OnInitDialog, before the first size
  // arrives, and it is told of being shown last. 250 by 700 is the dock area's size when no test
  // sets another.
  const std::vector<std::string> expected = {"WM_CREATE", "OnInitDialog", "WM_SIZE 250 700",
                                             "show true"};
  EXPECT_EQ(expected, panel_events());
  EXPECT_TRUE(host::TabbedDockBarDialog::IsTabVisible(kTab, false));
  EXPECT_TRUE(IsWindowVisible(panel()->GetSafeHwnd()));

  // Counted before the second opening. That call must succeed while creating no window and telling
  // the panel nothing.
  const int windows = host::driver::WindowCount();
  host::driver::ClearModuleEvents();
  EXPECT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  EXPECT_TRUE(panel_events().empty());
  EXPECT_EQ(windows, host::driver::WindowCount());
}

TEST_F(DockBar, TheDockAreaIsTheSizeThePanelGets) {
  host::driver::SetDockAreaSize(300, 400);
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  // The size is the third event, after WM_CREATE and OnInitDialog. Using at() makes a shorter list
  // fail the test instead of reading past its end.
  EXPECT_EQ("WM_SIZE 300 400", panel_events().at(2));
}

TEST_F(DockBar, DeferredCreationWaitsForTheNextPump) {
  host::driver::SetDockBarCreationDeferred(true);
  // Success here means that the request was accepted: the panel has no window yet and the tab
  // doesn't count as visible.
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));  // still one creation
  EXPECT_EQ(nullptr, panel()->GetSafeHwnd());
  EXPECT_FALSE(host::TabbedDockBarDialog::IsTabVisible(kTab));
  EXPECT_TRUE(panel_events().empty());
  ASSERT_TRUE(host::driver::PumpMessages());
  EXPECT_NE(nullptr, panel()->GetSafeHwnd());
  EXPECT_TRUE(host::TabbedDockBarDialog::IsTabVisible(kTab));
  // Two openings but only the four events of a single creation, the same number as when the window
  // is made at once.
  EXPECT_EQ(4u, panel_events().size());
  EXPECT_EQ("WM_CREATE", panel_events().front());
}

TEST_F(DockBar, ADeferredCreationLostWithItsDockBarIsAskedForAgain) {
  host::driver::SetDockBarCreationDeferred(true);
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  host::driver::ResetWindows();  // the dock bar and the queued request go
  // The registration outlives the windows, so the tab can be opened again. A note that a creation
  // is already pending must not stop this second request, or the pump would find nothing to do.
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  ASSERT_TRUE(host::driver::PumpMessages());
  EXPECT_TRUE(host::TabbedDockBarDialog::IsTabVisible(kTab));
}

TEST_F(DockBar, HidingAndShowingTheTabNotifyThePanelOnceEach) {
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  host::driver::ClearModuleEvents();
  ASSERT_TRUE(host::driver::HideDockBarTab(kTab));
  EXPECT_EQ(std::vector<std::string>{"show false"}, panel_events());
  EXPECT_FALSE(host::TabbedDockBarDialog::IsTabVisible(kTab));
  // Hiding a hidden tab still succeeds, as the tab is known; only an unknown id, as in the last
  // check, gives false.
  ASSERT_TRUE(host::driver::HideDockBarTab(kTab));  // already hidden: no notice
  EXPECT_EQ(1u, panel_events().size());

  host::driver::ClearModuleEvents();
  ASSERT_TRUE(host::driver::ShowDockBarTab(kTab));
  EXPECT_TRUE(host::TabbedDockBarDialog::IsTabVisible(kTab));
  EXPECT_EQ(std::vector<std::string>{"show true"}, panel_events());
  EXPECT_FALSE(host::driver::HideDockBarTab(geo::UuidFromString("{00000000-0000-0000-0000-000000000001}")));
}

TEST_F(DockBar, EnableAllDlgControlsSwitchesEveryChild) {
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  const HWND window = panel()->GetSafeHwnd();
  // Walks the direct children and returns -1 as soon as one is in the wrong state, otherwise their
  // number. Returning the count means that an empty window can't pass as one whose children all
  // agree.
  const auto children_enabled = [window](BOOL enabled) {
    int count = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowEnabled(child) != enabled) return -1;
      ++count;
    }
    return count;
  };
  panel()->EnableAllDlgControls(false);
  EXPECT_EQ(14, children_enabled(FALSE));
  panel()->EnableAllDlgControls(true);
  EXPECT_EQ(14, children_enabled(TRUE));
}

TEST_F(DockBar, TheBasePreTranslationIsLoggedAndConsumesNothing) {
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  // The key goes to a list inside the panel, yet the panel's pre-translation sees it before the
  // list does. Message 257 is WM_KEYUP and 13 is VK_RETURN; the logged FALSE means that the
  // message goes on to its target.
  ASSERT_TRUE(host::driver::KeyUp(GetDlgItem(panel()->GetSafeHwnd(), IDC_TOY_LIST), VK_RETURN));
  const std::vector<host::Event> seen = host::EventsNamed("TabbedDockBarDialog::PreTranslateMessage");
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("message 257, wparam 13: FALSE", seen[0].arguments);
  EXPECT_EQ(panel(), seen[0].objects.at(0));
}

TEST_F(DockBar, UnloadDestroysAndDeletesThePanelBeforeTheModulesDestructors) {
  ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
  host::driver::ClearModuleEvents();
  ASSERT_TRUE(host::UnloadPlugInModule(module));
  // Keeps TearDown from unloading the module a second time.
  module = nullptr;
  const std::vector<std::string> events = panel_events();
  const auto on_unload = position_of(events, "OnUnloadPlugIn");
  const auto destroyed = position_of(events, "WM_DESTROY");
  const auto deleted = position_of(events, "destroy panel");
  const auto exit = position_of(events, "ExitInstance");
  const auto first_static = position_of(events, "destroy app");
  // Proves that the last event in the chain is present. The strict comparisons below then place
  // each of the others before it, so none of them can be missing either.
  ASSERT_LT(first_static, static_cast<std::ptrdiff_t>(events.size()));
  EXPECT_LT(on_unload, destroyed);
  // Nothing from the panel may come between losing its window and being deleted.
  EXPECT_EQ(destroyed + 1, deleted);
  EXPECT_LT(deleted, exit);
  EXPECT_LT(exit, first_static);
  // The module's own conduit was disabled before it went.
  EXPECT_LT(position_of(events, "destroy conduit disabled"), static_cast<std::ptrdiff_t>(events.size()));
  EXPECT_TRUE(host::DockBarTabs().empty());
  EXPECT_FALSE(host::TabbedDockBarDialog::IsTabVisible(kTab));
}

TEST_F(DockBar, RegistrationRefusesWhatIsNoCreatablePanelAndATakenTab) {
  struct Case {
    const char* what;
    const CRuntimeClass* runtime_class;
    bool registered;
  };
  // The rows run in order and depend on it: the fourth takes the tab that makes the fifth fail.
  // The first three fail for different reasons: no class at all, a class that isn't a panel, and a
  // panel without a way to construct it.
  const Case cases[] = {{"no class", nullptr, false},
                        {"no panel", RUNTIME_CLASS(CWnd), false},
                        {"not creatable", RUNTIME_CLASS(CAbstractPanel), false},
                        {"a panel", RUNTIME_CLASS(CTestPanel), true},
                        {"its tab again", RUNTIME_CLASS(CTestPanel), false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.registered, host::TabbedDockBarDialog::Register(c.runtime_class, 1, nullptr)) << c.what;
  // The toy panel from SetUp and the one accepted case; refused registrations leave no tab behind.
  EXPECT_EQ(2u, host::DockBarTabs().size());
  EXPECT_FALSE(host::TabbedDockBarDialog::OpenDockbarTab(geo::kNilUuid));
}

TEST(EventWatcher, KeepsItsRegisteredAndEnabledFlags) {
  host::EventWatcher watcher;
  EXPECT_FALSE(watcher.IsRegistered());
  EXPECT_TRUE(watcher.Register());
  // Registering twice and unregistering twice both report false the second time, so the result
  // tells whether the state changed.
  EXPECT_FALSE(watcher.Register());
  watcher.Enable(false);
  EXPECT_FALSE(watcher.IsEnabled());
  EXPECT_TRUE(watcher.UnRegister());
  EXPECT_FALSE(watcher.UnRegister());
}

TEST(UiDialogItemResizer, KeepsTheRuleOfAnExistingItemAndLogsEachAdd) {
  // This test doesn't use the fixture, so it clears the windows and the log itself.
  host::driver::ResetWindows();
  host::ClearEventLog();
  host::Dialog dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, L"", WS_OVERLAPPED, RECT{0, 0, 100, 100}, nullptr, 0));
  // The child's id, 7, is passed as its menu handle. The dialog's window must exist first, as it
  // is the parent.
  CreateWindowExW(0, L"ListBox", L"", WS_CHILD, 0, 0, 10, 10, dialog.m_hWnd,
                  reinterpret_cast<HMENU>(std::intptr_t{7}), nullptr, nullptr);
  EXPECT_TRUE(dialog.m_Resize.Add(7, 3));
  // The dialog has no item 8, so no rule is stored and ModeOf gives -1 for it, but the attempt is
  // logged with its reason.
  EXPECT_FALSE(dialog.m_Resize.Add(8, 3));
  EXPECT_EQ(3, dialog.m_Resize.ModeOf(7));
  EXPECT_EQ(-1, dialog.m_Resize.ModeOf(8));
  const std::vector<host::Event> adds = host::EventsNamed("UiDialogItemResizer::Add");
  ASSERT_EQ(2u, adds.size());
  EXPECT_EQ("id 7, mode 3", adds[0].arguments);
  EXPECT_EQ("id 8, mode 3: no such item", adds[1].arguments);
  // The window is destroyed while its dialog object is still alive, before the reset removes
  // whatever is left.
  dialog.DestroyWindow();
  host::driver::ResetWindows();
}

}  // namespace
