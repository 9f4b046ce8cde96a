// The toolkit: message maps with their bases and handler arguments,
// pre-translation of queued messages, run-time classes, the module-state
// guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "runtime/modules.h"
#include "toolkit/toolkit.h"
#include "toy_resource_ids.h"

namespace {

// Handlers append one line per call, so the order of entries is the order of dispatch. A test that
// acts in stages clears the list in between.
std::vector<std::string> calls;

class CToyBase : public CDialog {
  DECLARE_DYNAMIC(CToyBase)

 public:
  void OnCancelButton() { calls.push_back("base cancel"); }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(CToyBase, CDialog)

BEGIN_MESSAGE_MAP(CToyBase, CDialog)
ON_BN_CLICKED(2016, &CToyBase::OnCancelButton)
END_MESSAGE_MAP()

class CToyPanel : public CToyBase {
  // Unlike the base's DECLARE_DYNAMIC, this also gives the run-time class a factory, which SetUp
  // needs for CreateObject.
  DECLARE_DYNCREATE(CToyPanel)

 public:
  void OnCreateButton() { calls.push_back("create"); }
  // Answers 1 so that a caller can tell a handled message from an unmatched one, which answers 0.
  LRESULT OnPicksUpdated(WPARAM wparam, LPARAM lparam) {
    calls.push_back("picks " + std::to_string(wparam) + " " + std::to_string(lparam));
    return 1;
  }
  void OnSize(UINT type, int width, int height) {
    calls.push_back("size " + std::to_string(type) + " " + std::to_string(width) + " " +
                    std::to_string(height));
  }
  BOOL OnMouseWheel(UINT, short delta, POINT) {
    calls.push_back("wheel " + std::to_string(delta));
    return TRUE;
  }
  // A null bar means the window's own scroll bar sent the message; a control would be passed as an
  // object.
  void OnVScroll(UINT code, UINT position, CScrollBar* bar) {
    calls.push_back("vscroll " + std::to_string(code) + " " + std::to_string(position) +
                    (bar == nullptr ? " own bar" : " control"));
  }
  // Logs the id of the sending control, or 0 when the window's own bar scrolled, so the entry
  // shows which slider was moved.
  void OnHScroll(UINT code, UINT position, CScrollBar* bar) {
    calls.push_back("hscroll " + std::to_string(code) + " " + std::to_string(position) + " " +
                    std::to_string(bar != nullptr ? bar->GetDlgCtrlID() : 0));
  }
  // Key-ups are logged here before dispatch. TRUE for 13 (Return) consumes the message, so the
  // control never gets it; any other key is logged and goes on. Other messages pass unlogged.
  BOOL PreTranslateMessage(MSG* message) override {
    if (message->message != WM_KEYUP) return FALSE;
    calls.push_back("pre-translate " + std::to_string(message->wParam));
    return message->wParam == 13 ? TRUE : FALSE;
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CToyPanel, CToyBase)

BEGIN_MESSAGE_MAP(CToyPanel, CToyBase)
ON_BN_CLICKED(2015, &CToyPanel::OnCreateButton)
ON_MESSAGE(WM_USER + 10, &CToyPanel::OnPicksUpdated)
ON_WM_SIZE()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// Key-ups that reached a control itself.
std::vector<WPARAM> control_keys;

// Each test starts with a fresh panel holding buttons 2015 and 2016 and a slider 2011. Button 2015
// is mapped in CToyPanel itself, 2016 only in CToyBase, so clicking both exercises the walk from
// the derived map to its base.
class Toolkit : public testing::Test {
 protected:
  void SetUp() override {
    host::driver::ResetWindows();
    calls.clear();
    control_keys.clear();
    // The object comes from the run-time class rather than from new, so the factory is tested as
    // well. CreateObject returns a CObject pointer, hence the cast; the unique_ptr owns the
    // result.
    panel.reset(static_cast<CToyPanel*>(RUNTIME_CLASS(CToyPanel)->CreateObject()));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->CreateEx(0, nullptr, L"panel", WS_OVERLAPPED, RECT{0, 0, 200, 100}, nullptr, 0));
    for (int id : {2015, 2016})
      CreateWindowExW(0, L"Button", L"", WS_CHILD | BS_PUSHBUTTON, 0, 0, 10, 10, panel->m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    slider = CreateWindowExW(0, L"msctls_trackbar32", L"", WS_CHILD, 0, 0, 10, 10, panel->m_hWnd,
                             reinterpret_cast<HMENU>(std::intptr_t{2011}), nullptr, nullptr);
    // The low word is the minimum and the high word the maximum, so the slider runs from 0 to 4
    // and a drag to 3 is in range.
    SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 4));
    // Forgets whatever the handlers logged during creation, so that tests see only their own
    // messages.
    calls.clear();
  }
  void TearDown() override {
    // The object goes first, while the host still knows its window; the reset then clears the
    // rest.
    panel.reset();
    host::driver::ResetWindows();
  }

  std::unique_ptr<CToyPanel> panel;
  HWND slider = nullptr;
};

TEST_F(Toolkit, EachMapEntryRunsForItsOwnControlAndBaseMapsAnswerToo) {
  host::driver::Click(::GetDlgItem(panel->m_hWnd, 2015));
  host::driver::Click(::GetDlgItem(panel->m_hWnd, 2016));
  EXPECT_EQ((std::vector<std::string>{"create", "base cancel"}), calls);
  // The 1 is OnPicksUpdated's own return value, carried back through the message map.
  EXPECT_EQ(1, panel->SendMessage(WM_USER + 10, 7, 9));
  EXPECT_EQ("picks 7 9", calls.back());
  // An unmatched message, or a command of an unmapped control, answers 0.
  calls.clear();
  EXPECT_EQ(0, panel->SendMessage(WM_USER + 11, 0, 0));
  // The low word is the control id and the high word the notification. The notification is one the
  // maps use, but no entry has id 2017.
  EXPECT_EQ(0, panel->SendMessage(WM_COMMAND, MAKEWPARAM(2017, BN_CLICKED), 0));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Toolkit, HandlersGetTheToolkitsArguments) {
  panel->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  panel->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
  SCROLLINFO info{};
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMax = 300;
  info.nPage = 100;
  // With a range of 0 to 300 and a page of 100 the last position is 300 - 100 + 1 = 201, so the
  // drag to 40 below is not cut short.
  panel->SetScrollInfo(SB_VERT, &info);
  // Drops the size and wheel entries from above, along with any size message the new bar caused.
  calls.clear();
  ASSERT_TRUE(host::driver::DragScrollThumb(panel->m_hWnd, SB_VERT, 40));
  host::driver::DragSlider(slider, 3);
  // Code 5 is SB_THUMBTRACK, 4 is SB_THUMBPOSITION and 8 is SB_ENDSCROLL, which carries position
  // 0. The slider's drag reports no tracking step, and its messages reach the panel as horizontal
  // scrolls naming control 2011.
  const std::vector<std::string> expected = {
      "vscroll 5 40 own bar", "vscroll 4 40 own bar", "vscroll 8 0 own bar",
      "hscroll 4 3 2011", "hscroll 8 0 2011"};
  EXPECT_EQ(expected, calls);
}

TEST_F(Toolkit, SizeAndWheelArriveWithTheirValues) {
  panel->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  // The delta travels in the high word and must come back signed: -120, not 65416. The answer 1 is
  // the handler's TRUE.
  EXPECT_EQ(1, panel->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0));
  EXPECT_EQ((std::vector<std::string>{"size 0 400 300", "wheel -120"}), calls);
}

TEST_F(Toolkit, AQueuedKeyUpReachesTheDialogsPreTranslationFirst) {
  WNDCLASSW key_class{};
  key_class.lpszClassName = L"KeyControl";
  // Only a lambda without captures converts to a window procedure, which is why control_keys lives
  // at namespace scope.
  key_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_KEYUP) control_keys.push_back(wparam);
    return DefWindowProcW(window, message, wparam, lparam);
  };
  RegisterClassW(&key_class);
  const HWND control = CreateWindowExW(0, L"KeyControl", L"", WS_CHILD, 0, 0, 5, 5, panel->m_hWnd,
                                       nullptr, nullptr, nullptr);
  ASSERT_TRUE(host::driver::KeyUp(control, VK_RETURN));
  ASSERT_TRUE(host::driver::KeyUp(control, 'A'));
  // The panel saw both keys, but it consumed 13, so only 65 went on to the control's procedure.
  EXPECT_EQ((std::vector<std::string>{"pre-translate 13", "pre-translate 65"}), calls);
  EXPECT_EQ((std::vector<WPARAM>{65}), control_keys);
}

TEST_F(Toolkit, AWindowObjectMadeOnAControlClassIsBoundToIt) {
  CWnd button;
  ASSERT_TRUE(button.CreateEx(0, L"Button", L"Go", WS_CHILD | BS_PUSHBUTTON, RECT{0, 0, 20, 10},
                              panel.get(), 2030));
  ASSERT_NE(nullptr, button.m_hWnd);
  EXPECT_EQ(&button, CWnd::FromHandlePermanent(button.m_hWnd));
  EXPECT_EQ(2030, button.GetDlgCtrlID());
  // Kept aside because DestroyWindow sets m_hWnd to null, and the lookup below still needs the old
  // handle.
  const HWND window = button.m_hWnd;
  ASSERT_TRUE(button.DestroyWindow());
  EXPECT_EQ(nullptr, button.m_hWnd);  // let go with its window
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
}

TEST(ToolkitClasses, ARuntimeClassCreatesItsObjectByName) {
  const CRuntimeClass* runtime_class = RUNTIME_CLASS(CToyPanel);
  EXPECT_STREQ("CToyPanel", runtime_class->m_lpszClassName);
  EXPECT_TRUE(runtime_class->IsDerivedFrom(RUNTIME_CLASS(CDialog)));
  EXPECT_FALSE(runtime_class->IsDerivedFrom(RUNTIME_CLASS(CWinApp)));
  std::unique_ptr<CObject> object(runtime_class->CreateObject());
  ASSERT_TRUE(object);
  // The pointer is a plain CObject, so this passes only if the object reports its own run-time
  // class and the chain from there leads to CWnd.
  EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_EQ(nullptr, RUNTIME_CLASS(CDialog)->CreateObject());  // not creatable
}

TEST(ToolkitModuleState, TheGuardSwitchesTheResourceHandleAndBack) {
  AFX_MODULE_STATE* module = AfxGetStaticModuleState();
  // An arbitrary value that is only compared; nothing is loaded through it.
  const HINSTANCE toy = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5000});
  module->m_hCurrentResourceHandle = toy;
  // Read after the module's handle was changed but before the guard is in force, so it is the
  // value the guard has to bring back.
  const HINSTANCE before = AfxGetResourceHandle();
  {
    // The guard is a local object: it switches the state here and restores it at the closing
    // brace, which is why the block is needed.
    AFX_MANAGE_STATE(module);
    EXPECT_EQ(toy, AfxGetResourceHandle());
  }
  EXPECT_EQ(before, AfxGetResourceHandle());
}

}  // namespace

namespace {

// A panel made from the toy's template: what its creation and its
// initialisation each find.
class CToyTemplatePanel : public CDialog {
 public:
  // Both counts start at -1, so a handler that never ran can be told from one that found no
  // children.
  int children_at_create = -1;
  int children_at_init = -1;
  RECT client_at_init{};

  // Returning 0 lets creation continue; -1 would refuse the window.
  int OnCreate(CREATESTRUCTW*) {
    children_at_create = count_children();
    return 0;
  }
  BOOL OnInitDialog() override {
    children_at_init = count_children();
    GetClientRect(&client_at_init);
    return TRUE;
  }
  int count_children() const {
    int count = 0;
    // Takes the first child and then follows its siblings, so only direct children are counted.
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      ++count;
    return count;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CToyTemplatePanel, CDialog)
ON_WM_CREATE()
END_MESSAGE_MAP()

HMODULE program_module() {
  // The address of a static object stands for the module that contains it, and it is the same on
  // every call.
  static const int anchor = 0;
  return host::RegisterModuleAt(&anchor);
}

TEST(ToolkitDialogs, ATemplateMakesTheWindowThenItsControlsThenInitialises) {
  host::driver::ResetWindows();
  // Declared before the guard, so it is destroyed after it and is still there when the guard
  // restores the previous state.
  AFX_MODULE_STATE toy_state;
  toy_state.m_hCurrentResourceHandle = program_module();
  AFX_MANAGE_STATE(&toy_state);
  CToyTemplatePanel panel;
  ASSERT_TRUE(panel.Create(IDD_TOY_PANEL, CWnd::FromHandle(host::driver::MainWindow())));
  // WM_CREATE arrives before any control is made, and OnInitDialog runs once all 14 exist. Code
  // that looks up controls therefore belongs in OnInitDialog.
  EXPECT_EQ(0, panel.children_at_create);
  EXPECT_EQ(14, panel.children_at_init);
  // Horizontal units scale by 6/4 and vertical ones by 13/8: 142 * 6 / 4 = 213 and 368 * 13 / 8 =
  // 598.
  EXPECT_EQ(213, panel.client_at_init.right);  // 142 x 368 dialog units
  EXPECT_EQ(598, panel.client_at_init.bottom);

  // The controls are the platform's, with their template ids and texts.
  RECT rect, panel_rect;
  ::GetWindowRect(::GetDlgItem(panel.m_hWnd, IDC_TOY_CREATE), &rect);
  ::GetWindowRect(panel.m_hWnd, &panel_rect);
  // Halves round up here: 17 * 6 / 4 = 25.5 gives 26, 351 * 13 / 8 = 570.375 gives 570, and the
  // height 14 * 13 / 8 = 22.75 gives 23.
  EXPECT_EQ(26, rect.left - panel_rect.left);  // (17, 351, 32, 14) du
  EXPECT_EQ(570, rect.top - panel_rect.top);
  EXPECT_EQ(48, rect.right - rect.left);
  EXPECT_EQ(23, rect.bottom - rect.top);
  wchar_t text[16];
  GetWindowTextW(::GetDlgItem(panel.m_hWnd, IDC_TOY_CREATE), text, 16);
  EXPECT_STREQ(L"Create", text);
  EXPECT_EQ(BST_UNCHECKED, panel.IsDlgButtonChecked(IDC_TOY_TANGENT));
  host::driver::Click(::GetDlgItem(panel.m_hWnd, IDC_TOY_TANGENT));
  EXPECT_EQ(BST_CHECKED, panel.IsDlgButtonChecked(IDC_TOY_TANGENT));

  CToyTemplatePanel missing;
  // No template has this id, so Create answers FALSE and the object stays without a window.
  EXPECT_FALSE(missing.Create(9999, CWnd::FromHandle(host::driver::MainWindow())));
  panel.DestroyWindow();
  host::driver::ResetWindows();
}

}  // namespace
