// The controls as the Windows controls they wrap: buttons and radio
// groups, lists and combo boxes, trackbars; what a program's messages do
// and what a user's actions notify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "driver.h"
#include "windows/windows.h"

namespace {

// One message as the parent received it. The window handle is left out because the fixture creates
// a single parent.
struct Notification {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// Lives at file level because the window procedure is a free function with no way to reach the
// fixture. Tests clear it midway when they need to tell a user's action from a program's message.
std::vector<Notification> notifications;

// Only the two messages by which these controls notify are kept, so messages from creating or
// sizing windows can't upset the counts. Every message then goes on to the default handling,
// recorded or not.
LRESULT parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND || message == WM_HSCROLL) notifications.push_back({message, wparam, lparam});
  return DefWindowProcW(window, message, wparam, lparam);
}

class Controls : public testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the registration, since each test registers the same class name again
    // and asserts that this succeeds.
    host::driver::ResetWindows();
    // Cleared after the reset, so nothing sent while old windows were going away counts for the
    // new test.
    notifications.clear();
    WNDCLASSW parent_class{};
    parent_class.lpfnWndProc = parent_procedure;
    parent_class.lpszClassName = L"TestParent";
    ASSERT_NE(0, RegisterClassW(&parent_class));
    parent = CreateWindowExW(0, L"TestParent", L"", WS_OVERLAPPED, 0, 0, 300, 600, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
  }
  void TearDown() override { host::driver::ResetWindows(); }

  // Makes a child of the recording parent, so its notifications reach parent_procedure. For a
  // child window the menu argument carries the control's id, which comes back in the low word of
  // WM_COMMAND's wparam. The id is widened to pointer size before the cast, which also keeps -1
  // intact for labels.
  HWND make(const wchar_t* class_name, DWORD style, int id, const wchar_t* text = L"") {
    return CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 10,
                           parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                           nullptr, nullptr);
  }
  static int check(HWND button) { return static_cast<int>(SendMessageW(button, BM_GETCHECK, 0, 0)); }

  HWND parent = nullptr;
};

TEST_F(Controls, APushButtonNotifiesOnceAndNotWhenDisabled) {
  const HWND button = make(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 2015, L"Create");
  ASSERT_NE(nullptr, button);  // class names in any case
  ASSERT_TRUE(host::driver::Click(button));
  ASSERT_EQ(1u, notifications.size());
  // The id is in the low word and the notification code in the high word. BN_CLICKED is 0, so the
  // whole value is just 2015.
  EXPECT_EQ(MAKEWPARAM(2015, BN_CLICKED), notifications[0].wparam);
  EXPECT_EQ(reinterpret_cast<LPARAM>(button), notifications[0].lparam);
  EnableWindow(button, FALSE);
  // The result says that the control could be acted on, not that the click had an effect: it is
  // true for the disabled button, while the count stays at 1.
  EXPECT_TRUE(host::driver::Click(button));
  EXPECT_EQ(1u, notifications.size());
  // No such control: the action is refused and logged.
  EXPECT_FALSE(host::driver::Click(parent));
  EXPECT_FALSE(host::driver::KeyUp(nullptr, VK_RETURN));
  EXPECT_FALSE(host::driver::HostLog().empty());
}

TEST_F(Controls, CheckBoxesToggleOnAClickButNotOnAProgramsCheck) {
  const HWND box = make(L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 2005);
  host::driver::Click(box);
  EXPECT_EQ(BST_CHECKED, check(box));
  host::driver::Click(box);
  EXPECT_EQ(BST_UNCHECKED, check(box));
  // The two clicks may have left notifications. They are dropped so that the empty list below
  // speaks for BM_SETCHECK alone.
  notifications.clear();
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(BST_CHECKED, check(box));
  EXPECT_TRUE(notifications.empty());
}

TEST_F(Controls, RadioButtonsShareTheirCheckWithinTheirGroupOnly) {
  // WS_GROUP opens a group that runs, in creation order, up to the next control with that style.
  // The three buttons from 2002 to 2004 therefore form one group, closed by the "Topology:" label,
  // and 2030 starts another. Creating them in a different order would change the groups.
  make(L"Static", SS_LEFT | WS_GROUP, -1, L"Continuity:");
  const HWND contact = make(L"Button", BS_AUTORADIOBUTTON | WS_GROUP, 2002);
  const HWND tangent = make(L"Button", BS_AUTORADIOBUTTON, 2003);
  const HWND curvature = make(L"Button", BS_AUTORADIOBUTTON, 2004);
  make(L"Static", SS_LEFT | WS_GROUP, -1, L"Topology:");
  const HWND other = make(L"Button", BS_AUTORADIOBUTTON | WS_GROUP, 2030);
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);

  host::driver::Click(tangent);
  EXPECT_EQ((std::vector<int>{0, 1, 0}), (std::vector<int>{check(contact), check(tangent), check(curvature)}));
  EXPECT_EQ(BST_CHECKED, check(other));  // the next group is untouched
  // A program's check leaves the group alone.
  notifications.clear();
  // BM_SETCHECK changes the addressed button only, so contact joins tangent and two buttons are
  // checked at once. The next click clears both.
  SendMessageW(contact, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ((std::vector<int>{1, 1, 0}), (std::vector<int>{check(contact), check(tangent), check(curvature)}));
  EXPECT_TRUE(notifications.empty());
  host::driver::Click(curvature);
  EXPECT_EQ((std::vector<int>{0, 0, 1}), (std::vector<int>{check(contact), check(tangent), check(curvature)}));
}

TEST_F(Controls, AListKeepsInsertionOrderFindsPrefixesAndCarriesItemData) {
  // The list has the sort style, yet LB_INSERTSTRING at index -1 appends. Sorting without regard
  // to case would have put "curve1" before "Point0", so the expected order shows that no sorting
  // took place.
  const HWND list = make(L"ListBox", LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, 2001);
  for (const wchar_t* text : {L"Curve0", L"Point0", L"curve1"})
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  ASSERT_EQ(3, SendMessageW(list, LB_GETCOUNT, 0, 0));
  // LB_GETTEXT isn't told the buffer's size, so the buffer must hold the longest text: six
  // characters and the terminator.
  wchar_t text[16];
  const wchar_t* expected[] = {L"Curve0", L"Point0", L"curve1"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(6, SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text)));
    EXPECT_STREQ(expected[i], text);
  }
  struct Find {
    int start;
    const wchar_t* prefix;
    LRESULT found;
  };
  // The search starts at the item after the given one, ignores case and wraps around. From 0 it
  // tries "Point0" and then finds "curve1" at 2; from 2 it wraps to "Curve0" at 0. A start of -1
  // begins at the top.
  const Find finds[] = {{-1, L"CURVE", 0}, {0, L"curve", 2}, {2, L"curve", 0}, {-1, L"Edge", LB_ERR}};
  for (const Find& f : finds)
    EXPECT_EQ(f.found, SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(f.start),
                                    reinterpret_cast<LPARAM>(f.prefix)))
        << "from " << f.start;

  // Wider than 32 bits, so a list that cut item data down to an int would fail here.
  const LPARAM data = 0x7f1234567890;
  ASSERT_EQ(0, SendMessageW(list, LB_SETITEMDATA, 1, data));
  EXPECT_EQ(data, SendMessageW(list, LB_GETITEMDATA, 1, 0));
  // Index 3 is one past the last of the three items.
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_SETITEMDATA, 3, data));

  // A sorted add does sort (after "Curve0", before "Point0"); the inserts
  // above did not.
  EXPECT_EQ(1, SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Edge0")));
  ASSERT_EQ(5, SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)));
  EXPECT_STREQ(L"Edge0", text);
}

TEST_F(Controls, ListSelectionFollowsItsItemAndOnlyAUserSelectionNotifies) {
  const HWND list = make(L"ListBox", LBS_NOTIFY, 2001);
  for (const wchar_t* text : {L"a", L"b", L"c"})
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(1, SendMessageW(list, LB_SETCURSEL, 1, 0));
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(0, SendMessageW(list, LB_GETCURSEL, 0, 0));  // "b" moved up
  SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"z"));
  EXPECT_EQ(1, SendMessageW(list, LB_GETCURSEL, 0, 0));
  // After the insert the list is "z", "b", "c", so index 1 is the selected "b". Its removal leaves
  // no selection; it doesn't pass to a neighbour.
  SendMessageW(list, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_GETCURSEL, 0, 0));  // the selected item went
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_SETCURSEL, 5, 0));
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_GETCURSEL, 0, 0));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // LB_ERR is also the answer to a successful clear, so a caller can't tell the two apart by the
  // result.
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0));  // clears
  EXPECT_EQ(LB_ERR, SendMessageW(list, LB_GETCURSEL, 0, 0));
  EXPECT_TRUE(notifications.empty());

  // The list now holds "z" and "c", so 1 is the last valid index and 9 below is refused.
  ASSERT_TRUE(host::driver::SelectItem(list, 1));
  ASSERT_EQ(1u, notifications.size());
  EXPECT_EQ(MAKEWPARAM(2001, LBN_SELCHANGE), notifications[0].wparam);
  EXPECT_EQ(1, SendMessageW(list, LB_GETCURSEL, 0, 0));
  EXPECT_FALSE(host::driver::SelectItem(list, 9));

  // Without the notify style a user's selection is silent.
  const HWND quiet = make(L"ListBox", 0, 2002);
  SendMessageW(quiet, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"a"));
  notifications.clear();
  ASSERT_TRUE(host::driver::SelectItem(quiet, 0));
  EXPECT_TRUE(notifications.empty());
}

TEST_F(Controls, AComboNotifiesAUsersSelection) {
  const HWND combo = make(L"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 2026);
  for (const wchar_t* text : {L"Natural", L"Normal to Curve", L"Align to Adjacent Curve"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // Adding items selects none of them.
  EXPECT_EQ(CB_ERR, SendMessageW(combo, CB_GETCURSEL, 0, 0));
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  EXPECT_TRUE(notifications.empty());
  ASSERT_TRUE(host::driver::SelectItem(combo, 2));
  ASSERT_EQ(1u, notifications.size());
  EXPECT_EQ(MAKEWPARAM(2026, CBN_SELCHANGE), notifications[0].wparam);
  EXPECT_EQ(2, SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

TEST_F(Controls, ATrackbarClampsAndADragReportsItsPositionThenItsEnd) {
  const HWND slider = make(L"msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 2011);
  // The range is packed as minimum in the low word and maximum in the high word, here 0 to 4.
  // Position 7 then becomes 4, and -1 becomes 0.
  SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 4));
  SendMessageW(slider, TBM_SETPOS, TRUE, 7);
  EXPECT_EQ(4, SendMessageW(slider, TBM_GETPOS, 0, 0));
  SendMessageW(slider, TBM_SETPOS, TRUE, -1);
  EXPECT_EQ(0, SendMessageW(slider, TBM_GETPOS, 0, 0));
  EXPECT_TRUE(notifications.empty());

  ASSERT_TRUE(host::driver::DragSlider(slider, 3));
  ASSERT_EQ(2u, notifications.size());
  EXPECT_EQ(static_cast<UINT>(WM_HSCROLL), notifications[0].message);
  // The position travels in the high word beside the code, so a handler can read 3 without asking
  // the trackbar. The end message is checked for its code only.
  EXPECT_EQ(MAKEWPARAM(TB_THUMBPOSITION, 3), notifications[0].wparam);
  EXPECT_EQ(TB_ENDTRACK, LOWORD(notifications[1].wparam));
  EXPECT_EQ(reinterpret_cast<LPARAM>(slider), notifications[0].lparam);
  EXPECT_EQ(reinterpret_cast<LPARAM>(slider), notifications[1].lparam);
  EXPECT_EQ(3, SendMessageW(slider, TBM_GETPOS, 0, 0));

  EnableWindow(slider, FALSE);
  notifications.clear();
  // As with the button, the drag is accepted on a disabled trackbar but moves and reports nothing:
  // the position remains 3.
  EXPECT_TRUE(host::driver::DragSlider(slider, 1));
  EXPECT_TRUE(notifications.empty());
  EXPECT_EQ(3, SendMessageW(slider, TBM_GETPOS, 0, 0));
}

}  // namespace
