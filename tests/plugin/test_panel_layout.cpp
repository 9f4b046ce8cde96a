// The panel as the host makes it when its tab opens: the template's
// controls and texts, the initial checks, slider ranges and UV flows, all
// disabled, the resizer rules, the caption and icon; the scrolling of its
// content in a short dock area; and the callbacks' base length following
// the live panel's document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callback_tolerance.h"
#include "driver.h"
#include "host_adapter.h"
#include "module_host.h"
#include "pelkor/pelkor_kernel.h"
#include "panel_strings.h"
#include "pelkor_dialog.h"
#include "resources/pelkor_resource_ids.h"
#include "resources/rc_defines.h"
#include "resources/resources.h"
#include "tests/host/expected_controls.h"
#include "session/kernel_seam.h"
#include "text/utf8.h"

namespace {

// The same string loads the module in SetUp and finds its resource set in the template and icon
// tests, so both lookups name one module.
const std::string kAddon = PELKOR_ADDON_MODULE;
const geo::Uuid kTab = geo::UuidFromString(kPelkorTabIdText);

constexpr std::uint32_t kChildVisible = WS_CHILD | WS_VISIBLE;
// Each label carries WS_GROUP, which ends the group before it. That closes the radio group: 2002
// opens it with its own WS_GROUP, 2003 and 2004 join it, and the "Topology:" label starts the next
// one.
constexpr std::uint32_t kLeftText = kChildVisible | SS_LEFT | WS_GROUP;
constexpr std::uint32_t kPush = kChildVisible | BS_PUSHBUTTON | WS_TABSTOP;
constexpr std::uint32_t kCheck = kChildVisible | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr std::uint32_t kSlider = kChildVisible | TBS_AUTOTICKS | WS_TABSTOP;
constexpr std::uint32_t kLine = kChildVisible | SS_ETCHEDFRAME;

// Dialog 2000's controls in template (tab) order.
const ExpectedControl kPanelControls[] = {
    {2015, L"Button", L"Create", 17, 351, 32, 14, kPush, 0},
    {2016, L"Button", L"Cancel", 51, 351, 32, 14, kPush, 0},
    {2001, L"ListBox", L"", 8, 18, 125, 84,
     kChildVisible | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER |
         WS_TABSTOP,
     0},
    {-1, L"Static", L"Continuity:", 8, 108, 42, 8, kLeftText, 0},
    {2002, L"Button", L"Contact", 15, 120, 41, 10, kChildVisible | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {2003, L"Button", L"Tangent", 15, 132, 43, 10, kChildVisible | BS_AUTORADIOBUTTON, 0},
    {2004, L"Button", L"Curvature", 15, 144, 49, 10, kChildVisible | BS_AUTORADIOBUTTON, 0},
    {-1, L"Static", L"Topology:", 8, 156, 36, 8, kLeftText, 0},
    {2005, L"Button", L"Boundary Constraint", 15, 168, 82, 10, kCheck, 0},
    {2006, L"Button", L"Apply Continuity to All Constraints", 15, 234, 123, 8, kCheck, 0},
    {2007, L"Button", L"Optimize for Quad-Sided Surface", 15, 248, 123, 8, kCheck, 0},
    {2008, L"Button", L"Trim the Generated Surface", 15, 262, 105, 8, kCheck, 0},
    {-1, L"Static", L"G0 Precision:", 8, 291, 42, 8, kLeftText, 0},
    {2009, L"msctls_trackbar32", L"", 65, 291, 73, 12, kSlider, 0},
    {-1, L"Static", L"Quality Control:", 8, 321, 52, 8, kLeftText, 0},
    {2010, L"msctls_trackbar32", L"", 65, 321, 73, 12, kSlider, 0},
    {-1, L"Static", L"Flatness Control:", 8, 336, 56, 8, kLeftText, 0},
    {2011, L"msctls_trackbar32", L"", 65, 336, 73, 12, kSlider, 0},
    {-1, L"Static", L"Constraints:", 2, 5, 39, 8, kLeftText, 0},
    {2020, L"Static", L"", 49, 9, 89, 1, kLine, WS_EX_STATICEDGE},
    {-1, L"Static", L"Options:", 2, 183, 28, 8, kLeftText, 0},
    {2021, L"Static", L"", 39, 187, 99, 1, kLine, WS_EX_STATICEDGE},
    {2019, L"Button", L"Help", 85, 351, 32, 14, kPush, 0},
    {2022, L"Button", L"Show Preview", 15, 194, 61, 8, kCheck, 0},
    {2023, L"Button", L"Satisfy Precision Requirements", 15, 207, 120, 8, kCheck, 0},
    {2024, L"Button", L"Zebra Preview", 15, 220, 62, 8, kCheck, 0},
    {-1, L"Static", L"G1 Precision:", 8, 306, 42, 8, kLeftText, 0},
    {2025, L"msctls_trackbar32", L"", 65, 306, 73, 12, kSlider, 0},
    {2026, L"ComboBox", L"", 46, 275, 88, 30,
     kChildVisible | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
    {-1, L"Static", L"UV Flow:", 8, 277, 33, 8, kLeftText, 0},
};

// Serves both GetClassNameW and GetWindowTextW, which share one signature. The zeroed buffer turns
// a failed call into an empty string, and text beyond 255 characters is cut.
std::wstring WindowText(HWND window, int (*get)(HWND, wchar_t*, int)) {
  wchar_t text[256] = {};
  get(window, text, 256);
  return text;
}

// CB_GETLBTEXT takes no buffer size, so an entry must fit in 255 characters and its terminator. An
// index out of range copies nothing and gives an empty string.
std::wstring ComboEntry(HWND combo, int index) {
  wchar_t text[256] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

// Turned into UTF-8 because SetUp streams it into a narrow gtest message when the module fails to
// load.
std::string CommandLine() {
  const std::wstring text = host::driver::CommandLineText();
  return geo::Utf8FromWide(text.c_str(), text.size());
}

class PanelLayout : public testing::Test {
 protected:
  // A failed assertion here skips the test body, but gtest still runs TearDown, so ReleaseModule
  // can then be handed a null module.
  void SetUp() override {
    module_host::CleanHost();
    module_ = host::LoadPlugInModule(kAddon);
    ASSERT_NE(nullptr, module_) << CommandLine();
  }

  void TearDown() override { module_host::ReleaseModule(module_); }

  // The module's panel, its window made by opening its tab.
  host::TabbedDockBarDialog* OpenPanel() {
    // The tab is opened first because that is what makes the window. A null answer means that the
    // tab did not open or has no panel, so callers assert on it before use.
    if (!host::TabbedDockBarDialog::OpenDockbarTab(kTab)) return nullptr;
    return host::TabbedDockBarDialog::PanelOf(kTab);
  }

  // Besides being released in TearDown, the handle gives the icon test value and the module state
  // under which a panel finds its dialog template.
  HMODULE module_ = nullptr;
};

// Reads the resources straight from the module without opening the tab, so a failure here points
// at the template and not at the panel's own start-up code.
TEST_F(PanelLayout, TemplateHoldsTheThirtyControlsAndTheStrings) {
  const host::ResourceSet* resources = host::ResourcesOfModule(kAddon);
  ASSERT_NE(nullptr, resources);
  const host::DialogTemplate* panel = resources->Dialog(IDD_PELKOR_PANEL);
  ASSERT_NE(nullptr, panel);
  // The style is compared whole, so an added bit such as WS_VISIBLE or WS_CAPTION fails as surely
  // as a missing one.
  EXPECT_EQ(panel->style, static_cast<std::uint32_t>(DS_SETFONT | DS_FIXEDSYS | WS_CHILD | WS_SYSMENU));
  // Position and size are in dialog units, not pixels. Comparing them as one vector prints all
  // four numbers when any of them differs.
  EXPECT_EQ((std::vector<int>{panel->x, panel->y, panel->cx, panel->cy}),
            (std::vector<int>{0, 0, 142, 368}));
  EXPECT_EQ(panel->title, L"");
  EXPECT_EQ(panel->font.face, L"MS Shell Dlg");
  EXPECT_EQ(panel->font.point_size, 8);
  EXPECT_EQ(panel->font.weight, 400);
  EXPECT_FALSE(panel->font.italic);
  EXPECT_EQ(panel->font.charset, 0);
  ExpectTemplateControls(*panel, kPanelControls);
  // Walks the expected table, so each listed id must exist with its exact text; a string in the
  // module that the table lacks goes unnoticed.
  for (const auto& [id, expected] : panel_strings::kPanelStrings) {
    std::wstring text;
    EXPECT_TRUE(resources->String(id, &text)) << id;
    EXPECT_EQ(expected, text) << id;
  }
}

TEST_F(PanelLayout, TheIconHasFourImagesOnlyTheLargestAsPng) {
  const host::ResourceSet* resources = host::ResourcesOfModule(kAddon);
  ASSERT_NE(nullptr, resources);
  const host::IconGroup* icon = resources->Icon(IDI_PELKOR_TAB);
  ASSERT_NE(nullptr, icon);
  std::vector<std::vector<int>> images;
  // Each image becomes {width, height, bits per pixel, PNG flag}, and the order within the group
  // counts too: the 256-pixel PNG comes first and the 16-pixel image last.
  for (const host::IconImage& image : icon->images)
    images.push_back({image.width, image.height, image.bit_count, image.is_png ? 1 : 0});
  EXPECT_EQ(images, (std::vector<std::vector<int>>{
                        {256, 256, 32, 1}, {48, 48, 32, 0}, {32, 32, 32, 0}, {16, 16, 32, 0}}));
}

TEST_F(PanelLayout, TheOpenedTabShowsTheTemplateDisabledWithItsInitialOptions) {
  host::TabbedDockBarDialog* panel = OpenPanel();
  ASSERT_NE(nullptr, panel);
  const HWND window = panel->GetSafeHwnd();
  ASSERT_NE(nullptr, window);

  // The controls as windows, in template order, every one disabled.
  std::size_t index = 0;
  // GW_CHILD and GW_HWNDNEXT walk the children in z-order, which for a dialog's controls is the
  // order of their creation from the template.
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT), ++index) {
    // Stops the test at a child too many, before the table is read past its end; the count after
    // the loop catches a child too few.
    ASSERT_LT(index, std::size(kPanelControls));
    const ExpectedControl& expected = kPanelControls[index];
    SCOPED_TRACE(testing::Message() << "control " << index << ", id " << expected.id);
    // Template ids are 16 bits wide, so the labels' -1 may come back as 65535. The cast to short
    // turns that into -1 again and leaves ids such as 2015 as they are.
    EXPECT_EQ(expected.id, static_cast<short>(GetDlgCtrlID(child)));
    EXPECT_EQ(expected.class_name, WindowText(child, GetClassNameW));
    EXPECT_EQ(expected.text, WindowText(child, GetWindowTextW));
    EXPECT_FALSE(IsWindowEnabled(child));
  }
  EXPECT_EQ(30u, index);

  // The three radio buttons and seven check boxes. Exactly one radio button, 2002, may start
  // checked, along with boxes 2005, 2008 and 2023.
  for (int id : {2002, 2003, 2004, 2005, 2006, 2007, 2008, 2022, 2023, 2024}) {
    const bool checked = id == 2002 || id == 2005 || id == 2023 || id == 2008;
    EXPECT_EQ(checked ? BST_CHECKED : BST_UNCHECKED,
              SendMessageW(GetDlgItem(window, id), BM_GETCHECK, 0, 0))
        << id;
  }

  struct Slider {
    int id, low, high, position;
  };
  // Each entry is id, lowest, highest and starting position: 2009 has the four stops 0 to 3 and
  // starts at 1, while 2011 has five and starts in the middle at 2.
  for (const Slider& slider : {Slider{2009, 0, 3, 1}, Slider{2025, 0, 2, 0},
                               Slider{2010, 0, 2, 0}, Slider{2011, 0, 4, 2}}) {
    const HWND control = GetDlgItem(window, slider.id);
    EXPECT_EQ((std::vector<LRESULT>{slider.low, slider.high, slider.position}),
              (std::vector<LRESULT>{SendMessageW(control, TBM_GETRANGEMIN, 0, 0),
                                    SendMessageW(control, TBM_GETRANGEMAX, 0, 0),
                                    SendMessageW(control, TBM_GETPOS, 0, 0)}))
        << slider.id;
  }

  const HWND combo = GetDlgItem(window, 2026);
  // Fatal, since the entries read below exist only if the count is right.
  ASSERT_EQ(3, SendMessageW(combo, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(L"Natural", ComboEntry(combo, 0));
  EXPECT_EQ(L"Normal to Curve", ComboEntry(combo, 1));
  EXPECT_EQ(L"Align to Adjacent Curve", ComboEntry(combo, 2));
  // The selection starts on the second entry, "Normal to Curve", and not on the first.
  EXPECT_EQ(1, SendMessageW(combo, CB_GETCURSEL, 0, 0));

  const std::vector<int> following = {2001, 2020, 2021, 2026, 2009, 2025, 2010, 2011};
  // The count together with the loop pins the rules from both sides: a listed control without its
  // rule fails the loop, and a rule for a further control raises the count above eight.
  EXPECT_EQ(following.size(), panel->m_Resize.Count());
  for (int id : following) EXPECT_EQ(3, panel->m_Resize.ModeOf(id)) << id;

  const host::DockBarTab& tab = host::DockBarTabs().front();
  EXPECT_EQ(L"Pelkor", tab.caption);
  EXPECT_STREQ(L"Pelkor", panel->Caption());
  EXPECT_NE(nullptr, tab.icon);
  // LoadIconW answers the same shared handle for the same module and resource, so comparing
  // handles is enough to show that the tab uses this icon.
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(100)), tab.icon);
}

// The panel's own vertical bar.
SCROLLINFO VerticalBar(HWND window) {
  SCROLLINFO info{};
  // GetScrollInfo needs cbSize and fMask set beforehand. If the call fails, the range, page and
  // position stay zero.
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window, SB_VERT, &info);
  return info;
}

// The wheel delta travels in the high word of wParam. The cast to WORD keeps its bits, so -120 is
// sent as 0xFF88 and read back as a negative short. One notch is 120, and a negative delta scrolls
// down.
void Wheel(HWND window, short delta) {
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
}

TEST_F(PanelLayout, AShortDockAreaScrollsTheContentByWheelAndThumb) {
  // Set before the tab opens, so that the panel's window is short from the start.
  host::driver::SetDockAreaSize(250, 300);
  host::TabbedDockBarDialog* panel = OpenPanel();
  ASSERT_NE(nullptr, panel);
  const HWND window = panel->GetSafeHwnd();
  const HWND list = GetDlgItem(window, IDC_CONSTRAINT_LIST);
  // The list box stands in for the whole content: its screen position at rest is the reference
  // from which every later scroll offset is measured.
  RECT list_at_rest{};
  GetWindowRect(list, &list_at_rest);

  SCROLLINFO bar = VerticalBar(window);
  EXPECT_EQ(0, bar.nMin);
  // Only a lower bound, because the pixel height of the 368-unit template depends on the dialog
  // font.
  EXPECT_GT(bar.nMax, 300);
  EXPECT_EQ(300u, bar.nPage);
  EXPECT_EQ(0, bar.nPos);
  EXPECT_NE(0, GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL);
  // The template is narrower than the dock area: no horizontal bar.
  EXPECT_EQ(0, GetWindowLongPtrW(window, GWL_STYLE) & WS_HSCROLL);

  host::driver::SetWheelScrollLines(3);
  Wheel(window, -120);
  // One notch at three lines moves 60 pixels, so a line is 20 pixels.
  EXPECT_EQ(60, VerticalBar(window).nPos);
  RECT list_moved{};
  GetWindowRect(list, &list_moved);
  EXPECT_EQ(list_at_rest.top - 60, list_moved.top);
  // Two notches up would move 120 pixels, but only 60 are left above, so the position stops at 0.
  Wheel(window, 240);
  EXPECT_EQ(0, VerticalBar(window).nPos);
  GetWindowRect(list, &list_moved);
  EXPECT_EQ(list_at_rest.top, list_moved.top);

  ASSERT_TRUE(host::driver::DragScrollThumb(window, SB_VERT, 120));
  EXPECT_EQ(120, VerticalBar(window).nPos);
  GetWindowRect(list, &list_moved);
  EXPECT_EQ(list_at_rest.top - 120, list_moved.top);
  // Back to the top, so that the page scrolling below starts from position 0.
  ASSERT_TRUE(host::driver::DragScrollThumb(window, SB_VERT, 0));

  // A shorter area: a page of 200 pixels, which a page-scrolling wheel
  // moves by, up to the content's last page.
  const int content = bar.nMax + 1;
  panel->MoveWindow(0, 0, 250, 200);
  EXPECT_EQ(200u, VerticalBar(window).nPage);
  host::driver::SetWheelScrollLines(WHEEL_PAGESCROLL);
  Wheel(window, -120);
  EXPECT_EQ(200, VerticalBar(window).nPos);
  // A whole page would lead to 400, but the last position is the content height less one page.
  // With content of 560 pixels the positions run 0, 200, 360 and, after the notch up, 160.
  Wheel(window, -120);
  EXPECT_EQ(content - 200, VerticalBar(window).nPos);
  Wheel(window, 120);
  EXPECT_EQ(content - 400, VerticalBar(window).nPos);
  GetWindowRect(list, &list_moved);
  EXPECT_EQ(list_at_rest.top - (content - 400), list_moved.top);
}

TEST_F(PanelLayout, ATallDockAreaNeedsNoBarAndTheWheelDoesNothing) {
  // No dock size is set here, so the host's default area has to be large enough for the whole
  // template.
  host::TabbedDockBarDialog* panel = OpenPanel();
  ASSERT_NE(nullptr, panel);
  const HWND window = panel->GetSafeHwnd();
  EXPECT_EQ(0, GetWindowLongPtrW(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL));
  EXPECT_EQ(0, SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0));
  // Even a stray line request leaves content that fits where it is.
  const HWND list = GetDlgItem(window, IDC_CONSTRAINT_LIST);
  RECT before{}, after{};
  GetWindowRect(list, &before);
  SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  GetWindowRect(list, &after);
  EXPECT_EQ(before.top, after.top);
  EXPECT_EQ(0, VerticalBar(window).nPos);
}

TEST_F(PanelLayout, TheCallbacksMeasureInTheLivePanelsDocument) {
  // This program's own panel, its window made from the module's template.
  CPelkorDialog panel;
  EXPECT_EQ(nullptr, LivePanelPointer());
  EXPECT_EQ(0.00001, CallbackBaseLength());
  {
    // Switches MFC to the module's state so that Create finds the dialog template there; leaving
    // the braces restores this program's own state.
    AFX_MANAGE_STATE(host::ModuleStateOf(module_));
    ASSERT_TRUE(panel.Create(IDD_PELKOR_PANEL, CWnd::FromHandle(host::driver::MainWindow())));
  }
  EXPECT_EQ(&panel, LivePanelPointer());
  // A live panel without a document measures in millimetres.
  EXPECT_EQ(0.00001, CallbackBaseLength());
  struct Case {
    geo::unit_system units;
    double expected;
  };
  // The base length is 1e-5 mm expressed in the document's unit: a metre is 1000 mm, giving 1e-8,
  // and an inch is 25.4 mm.
  const Case cases[] = {
      {geo::unit_system::millimeters, 1e-5},
      {geo::unit_system::meters, 1e-8},
      {geo::unit_system::inches, 1e-5 / 25.4},
  };
  for (const Case& c : cases) {
    host::Doc doc(c.units);
    panel.SetDocument(&doc);
    EXPECT_EQ(&doc, CurrentPanelDocument());
    // The tolerance scales with the expected value; a fixed one loose enough for 1e-5 could hide
    // an error at 1e-8.
    EXPECT_NEAR(CallbackBaseLength(), c.expected, c.expected * 1e-12);
    // The document dies at the end of each pass, so the panel must let go of its pointer first.
    panel.SetDocument(nullptr);
  }
  // A picking run measures in its document until it stops.
  host::Doc metres(geo::unit_system::meters);
  host::GetObject pick;
  panel.StartPickingRun(&metres, &pick, nullptr);
  EXPECT_EQ(&metres, CurrentPanelDocument());
  EXPECT_NEAR(CallbackBaseLength(), 1e-8, 1e-8 * 1e-12);
  panel.StopPickingRun();
  // The loop left the panel without a document, so stopping the run falls back to none and to the
  // millimetre length.
  EXPECT_EQ(nullptr, CurrentPanelDocument());
  EXPECT_EQ(0.00001, CallbackBaseLength());
  panel.SetDocument(&metres);
  panel.DestroyWindow();
  EXPECT_EQ(nullptr, LivePanelPointer());
  // The panel was given the metre document just before, yet the answer is not 1e-8: once the
  // window is gone there is no live panel to take a document from.
  EXPECT_EQ(0.00001, CallbackBaseLength());
}

}  // namespace
