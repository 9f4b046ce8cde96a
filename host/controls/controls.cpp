// The controls' state lives beside the window table, keyed by handle, and
// goes with the window at WM_NCDESTROY.
#include "controls/controls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "runtime/crt_shims.h"

namespace {

// One row of a list or combo. The data value is the caller's own and is only stored and handed
// back; a new row has 0 until the set-data message names it.
struct Item {
  std::wstring text;
  LPARAM data = 0;
};

// One record serves every kind of control, and a control leaves the fields of the other kinds at
// their defaults. The selection is either -1 or a valid index into items; each function that
// changes the items or the selection must keep it so.
struct ControlState {
  int check = BST_UNCHECKED;    // buttons
  std::vector<Item> items;      // lists and combos
  int selection = -1;
  int minimum = 0;              // trackbars
  int maximum = 100;
  int position = 0;
};

// Built on first call, so it is ready whichever static initializer reaches it first. Map nodes do
// not move, so a reference to one control's state survives the adding of others, but not the
// erasing of its own window.
std::map<HWND, ControlState>& states() {
  static std::map<HWND, ControlState> table;
  return table;
}

// Looking up a handle with no entry creates one with default values, so callers need no separate
// set-up step.
ControlState& state_of(HWND control) { return states()[control]; }

DWORD style_of(HWND control) { return static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)); }

// The parent hears of a user's action through WM_COMMAND.
void notify(HWND control, WORD code) {
  // The send returns only after the parent's handler has run, and that handler may query or change
  // the control. Callers therefore update the state first and do not touch it afterwards.
  SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
               reinterpret_cast<LPARAM>(control));
}

LRESULT finish(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

DWORD button_type(HWND button) { return style_of(button) & BS_TYPEMASK; }

// A class name longer than the buffer arrives cut to 15 characters, which still cannot equal the
// six-letter name, so the small buffer gives no false match.
bool is_button(HWND window) {
  wchar_t name[16];
  return GetClassNameW(window, name, 16) > 0 && host::FoldedCase(name) == L"button";
}

// The radio buttons of a group: from the nearest sibling at or before the
// button that starts a group (WS_GROUP) to the next that starts another.
std::vector<HWND> radio_group(HWND button) {
  HWND first = button;
  // A button that itself carries WS_GROUP is its own start, and the walk ends at once. With no
  // such style on any earlier sibling, the group begins at the first sibling.
  while ((style_of(first) & WS_GROUP) == 0) {
    const HWND previous = GetWindow(first, GW_HWNDPREV);
    if (previous == nullptr) break;
    first = previous;
  }
  std::vector<HWND> group;
  for (HWND sibling = first; sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    // The first window usually carries WS_GROUP itself and must not end its own group. For
    // siblings A (group), B, C (group), a click on B collects A and B and stops at C.
    if (sibling != first && (style_of(sibling) & WS_GROUP) != 0) break;
    // The class is tested before the type because the low style bits mean something different in
    // each window class. Other controls between the radio buttons are skipped without ending the
    // group.
    if (is_button(sibling) && button_type(sibling) == BS_AUTORADIOBUTTON) group.push_back(sibling);
  }
  return group;
}

// Changes the check first and notifies last, so a parent that asks for BM_GETCHECK inside its
// handler reads the new value. Button types outside the three automatic ones keep their check and
// only notify.
void click_button(HWND button) {
  switch (button_type(button)) {
    case BS_AUTOCHECKBOX:
      state_of(button).check = state_of(button).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked 0, checked 1, indeterminate 2, then back to 0, relying on the numeric
      // values of the BST constants.
      state_of(button).check = (state_of(button).check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      // The group includes the clicked button, so clearing must come before checking; the other
      // way round would leave the whole group unchecked.
      for (HWND member : radio_group(button)) state_of(member).check = BST_UNCHECKED;
      state_of(button).check = BST_CHECKED;
      break;
    default:
      break;
  }
  notify(button, BN_CLICKED);
}

LRESULT button_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case BM_GETCHECK:
      return state_of(window).check;
    // Zero unchecks, 2 gives the indeterminate state and any other value checks, so 5 is stored as
    // BST_CHECKED. The parent is not told.
    case BM_SETCHECK:
      // The platform leaves a radio button's group alone here.
      state_of(window).check = static_cast<int>(wparam) == BST_INDETERMINATE
                                   ? BST_INDETERMINATE
                                   : (wparam != 0 ? BST_CHECKED : BST_UNCHECKED);
      return 0;
    case BM_CLICK:
      // Shares the path of a user's click, so unlike BM_SETCHECK this message does notify the
      // parent.
      if (IsWindowEnabled(window)) click_button(window);
      return 0;
    default:
      return finish(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------
// Lists and combo boxes: one item store, two message sets
// ---------------------------------------------------------------------------

// The place a sorted add takes: after every item that sorts at or before
// the text, case-insensitively.
int sorted_place(const ControlState& state, const std::wstring& text) {
  const std::wstring key = host::FoldedCase(text);
  int place = 0;
  // Stops at the first item that sorts after the text. With apple, Banana and cherry present,
  // adding BANANA passes the first two and gives place 2, so equal texts keep the order in which
  // they were added.
  while (place < static_cast<int>(state.items.size()) && host::FoldedCase(state.items[place].text) <= key)
    ++place;
  return place;
}

// Inserts at `place` (-1: at the end); the selection follows its item.
LRESULT insert_item(ControlState& state, int place, const wchar_t* text) {
  const int count = static_cast<int>(state.items.size());
  // LB_ERR and CB_ERR are both -1, so the helpers here answer for combos too. A place equal to the
  // count is valid and appends.
  if (place < -1 || place > count) return LB_ERR;
  if (place == -1) place = count;
  Item item;
  item.text = text != nullptr ? text : L"";
  state.items.insert(state.items.begin() + place, item);
  // With selection 1, inserting at 1 pushes the selected item to 2, while inserting at 2 leaves it
  // alone. No selection, -1, is below every place and stays -1.
  if (state.selection >= place) ++state.selection;
  return place;
}

// Deletes item `index`; a selection before it moves up, on it goes.
LRESULT delete_item(ControlState& state, int index) {
  const int count = static_cast<int>(state.items.size());
  if (index < 0 || index >= count) return LB_ERR;
  state.items.erase(state.items.begin() + index);
  if (state.selection == index)
    state.selection = -1;
  else if (state.selection > index)
    --state.selection;
  // The count was taken before the erase, so this is the number of items left.
  return count - 1;
}

// The first item after `start` (-1: from the first) whose text begins with
// `prefix` (or equals it, when exact), case-insensitively, wrapping round.
LRESULT find_item(const ControlState& state, int start, const wchar_t* prefix, bool exact) {
  const int count = static_cast<int>(state.items.size());
  if (prefix == nullptr || count == 0) return LB_ERR;
  const std::wstring key = host::FoldedCase(prefix);
  // A start outside the items searches from the first one. The last index gives first equal to
  // count, which the modulo below turns into 0: with 3 items and start 2, the order is 0, 1, 2.
  const int first = start < -1 || start >= count ? 0 : start + 1;
  for (int step = 0; step < count; ++step) {
    const int index = (first + step) % count;
    const std::wstring text = host::FoldedCase(state.items[index].text);
    // Comparing at most the prefix's length from position 0 is valid for shorter texts too, which
    // simply do not match. An empty prefix matches the first item looked at. The start item itself
    // is examined last.
    if (exact ? text == key : text.compare(0, key.size(), key) == 0) return index;
  }
  return LB_ERR;
}

// The caller's buffer must have room for the text and its terminator; the text-length message
// answers the length without the terminator, as the return value here does.
LRESULT item_text(const ControlState& state, int index, wchar_t* buffer) {
  if (index < 0 || index >= static_cast<int>(state.items.size()) || buffer == nullptr) return LB_ERR;
  const std::wstring& text = state.items[index].text;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = L'\0';
  return static_cast<LRESULT>(text.size());
}

// Any index outside the items clears the selection and answers LB_ERR,
// -1 (the way to clear it) included, as the platform answers.
LRESULT set_selection(ControlState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.items.size())) {
    state.selection = -1;
    return LB_ERR;
  }
  state.selection = index;
  return index;
}

// The messages of one item store: the list's or the combo's set.
struct ItemMessages {
  // Lets one function serve both classes. The two tables below are filled by position, so their
  // order must follow this declaration exactly.
  UINT add, insert, remove, reset, set_selection, get_selection, text, text_length, count,
      item_data, set_item_data;
  DWORD sort_style;
};
constexpr ItemMessages kListMessages{LB_ADDSTRING,  LB_INSERTSTRING, LB_DELETESTRING,
                                     LB_RESETCONTENT, LB_SETCURSEL,  LB_GETCURSEL,
                                     LB_GETTEXT,    LB_GETTEXTLEN,   LB_GETCOUNT,
                                     LB_GETITEMDATA, LB_SETITEMDATA, LBS_SORT};
constexpr ItemMessages kComboMessages{CB_ADDSTRING,  CB_INSERTSTRING, CB_DELETESTRING,
                                      CB_RESETCONTENT, CB_SETCURSEL,  CB_GETCURSEL,
                                      CB_GETLBTEXT,  CB_GETLBTEXTLEN, CB_GETCOUNT,
                                      CB_GETITEMDATA, CB_SETITEMDATA, CBS_SORT};

// Answers the message when it is one of the store's, with *handled set.
LRESULT item_message(HWND window, const ItemMessages& m, UINT message, WPARAM wparam,
                     LPARAM lparam, bool* handled) {
  // Runs before the message is recognised, so even a message the store does not handle gives the
  // window an entry.
  ControlState& state = state_of(window);
  // Goes through the signed type so that a -1 passed in the unsigned WPARAM comes out as -1, which
  // insertion reads as the end and selection as none.
  const int index = static_cast<int>(static_cast<std::intptr_t>(wparam));
  const auto* text = reinterpret_cast<const wchar_t*>(lparam);
  const bool valid = index >= 0 && index < static_cast<int>(state.items.size());
  *handled = true;
  // The numbers come from a table and are not constants here, hence comparisons instead of a
  // switch.
  if (message == m.add) {
    const bool sorted = (style_of(window) & m.sort_style) != 0;
    // A null text is placed and stored as an empty one. Without the sort style the item goes to
    // the end.
    return insert_item(state, sorted ? sorted_place(state, text != nullptr ? text : L"") : -1, text);
  }
  // An explicit insert takes the given index even in a sorted control, so the caller is
  // responsible for the order there.
  if (message == m.insert) return insert_item(state, index, text);
  if (message == m.remove) return delete_item(state, index);
  if (message == m.reset) {
    state.items.clear();
    state.selection = -1;
    return 0;
  }
  if (message == m.set_selection) return set_selection(state, index);
  if (message == m.get_selection) return state.selection;
  if (message == m.text) return item_text(state, index, reinterpret_cast<wchar_t*>(lparam));
  if (message == m.text_length)
    return valid ? static_cast<LRESULT>(state.items[index].text.size()) : LB_ERR;
  if (message == m.count) return static_cast<LRESULT>(state.items.size());
  if (message == m.item_data) return valid ? state.items[index].data : LB_ERR;
  if (message == m.set_item_data) {
    if (!valid) return LB_ERR;
    state.items[index].data = lparam;
    return 0;
  }
  *handled = false;
  return 0;
}

// The shared store gets the message first; the two searches are list messages only, and the combo
// procedure has no counterpart for them.
LRESULT list_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  const LRESULT answer = item_message(window, kListMessages, message, wparam, lparam, &handled);
  if (handled) return answer;
  const int start = static_cast<int>(static_cast<std::intptr_t>(wparam));
  const auto* prefix = reinterpret_cast<const wchar_t*>(lparam);
  if (message == LB_FINDSTRING) return find_item(state_of(window), start, prefix, false);
  if (message == LB_FINDSTRINGEXACT) return find_item(state_of(window), start, prefix, true);
  return finish(window, message, wparam, lparam);
}

LRESULT combo_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  const LRESULT answer = item_message(window, kComboMessages, message, wparam, lparam, &handled);
  return handled ? answer : finish(window, message, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Trackbars
// ---------------------------------------------------------------------------

void clamp_position(ControlState& state) {
  // The minimum is applied first, so if the range is ever inverted the maximum wins. In a range of
  // 10 to 20, position 5 becomes 10 and 25 becomes 20.
  state.position = std::min(std::max(state.position, state.minimum), state.maximum);
}

LRESULT trackbar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ControlState& state = state_of(window);
  switch (message) {
    case WM_CREATE:
      // A new trackbar starts from the default range 0 to 100 at position 0, whatever an entry
      // under the same handle held before.
      state = ControlState();
      return DefWindowProcW(window, message, wparam, lparam);
    case TBM_GETPOS: return state.position;
    case TBM_GETRANGEMIN: return state.minimum;
    case TBM_GETRANGEMAX: return state.maximum;
    case TBM_SETPOS:
      state.position = static_cast<int>(lparam);
      clamp_position(state);
      return 0;
    case TBM_SETRANGE:
      // Each bound is a signed 16-bit half of lparam: the cast turns a low word of 0xFFF6 into -10
      // instead of 65526. The separate minimum and maximum messages take a full int.
      state.minimum = static_cast<short>(LOWORD(lparam));
      state.maximum = static_cast<short>(HIWORD(lparam));
      // Every change of range pulls the position back inside it, so TBM_GETPOS needs no check of
      // its own.
      clamp_position(state);
      return 0;
    case TBM_SETRANGEMIN:
      state.minimum = static_cast<int>(lparam);
      clamp_position(state);
      return 0;
    case TBM_SETRANGEMAX:
      state.maximum = static_cast<int>(lparam);
      clamp_position(state);
      return 0;
    // Accepted without storing anything, since no tick marks are kept.
    case TBM_SETTICFREQ: return 0;
    default: return finish(window, message, wparam, lparam);
  }
}

LRESULT static_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return finish(window, message, wparam, lparam);
}

// The class a control window belongs to, folded; empty when it is none.
std::wstring control_class(HWND control) {
  // The buffer holds the longest class name compared here, msctls_trackbar32, with room to spare.
  // The answer is a copy and stays usable after a handler destroys the window.
  wchar_t name[32];
  if (!IsWindow(control) || GetClassNameW(control, name, 32) == 0) return L"";
  return host::FoldedCase(name);
}

// Always answers false, so a driver function can log and fail in one return statement. A null
// handle is logged as 0x0.
bool refuse(const std::string& action, HWND control) {
  char handle[24];
  std::snprintf(handle, sizeof handle, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(control)));
  host::driver::LogLine("cannot " + action + " window " + handle + ": not a live control it applies to");
  return false;
}

struct ControlClasses {
  ControlClasses() {
    host::RegisterControlClasses();
    // Without this a later window given the same handle value would inherit the old items and
    // checks. Erasing a handle that has no entry does nothing.
    host::AddWindowGoneObserver([](HWND window) { states().erase(window); });
  }
} register_at_load;

}  // namespace

namespace host {

// The names are matched elsewhere in folded, lower-case form, so renaming a class here also means
// changing the comparisons in is_button and the driver functions.
void RegisterControlClasses() {
  static const struct {
    const wchar_t* name;
    WNDPROC procedure;
  } classes[] = {{L"Button", button_procedure},
                 {L"ListBox", list_procedure},
                 {L"ComboBox", combo_procedure},
                 {L"msctls_trackbar32", trackbar_procedure},
                 {L"Static", static_procedure}};
  for (const auto& entry : classes) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = entry.procedure;
    window_class.lpszClassName = entry.name;
    RegisterSystemClass(window_class);
  }
}

namespace driver {

// Calls click_button directly and sends no BM_CLICK to the window.
bool Click(HWND control) {
  if (control_class(control) != L"button") return refuse("click", control);
  if (IsWindowEnabled(control)) click_button(control);
  return true;
}

bool SelectItem(HWND control, int index) {
  const std::wstring kind = control_class(control);
  if (kind != L"listbox" && kind != L"combobox") return refuse("select an item of", control);
  ControlState& state = state_of(control);
  // The index is checked before the enabled state, so a bad index is refused even on a disabled
  // control.
  if (index < 0 || index >= static_cast<int>(state.items.size()))
    return refuse("select item " + std::to_string(index) + " of", control);
  if (!IsWindowEnabled(control)) return true;
  // Set before the notification, so the parent's handler reads the new index. Choosing the item
  // already selected notifies again.
  state.selection = index;
  if (kind == L"combobox")
    notify(control, CBN_SELCHANGE);
  else if ((style_of(control) & LBS_NOTIFY) != 0)
    notify(control, LBN_SELCHANGE);
  return true;
}

bool DragSlider(HWND control, int position) {
  if (control_class(control) != L"msctls_trackbar32") return refuse("drag the slider of", control);
  if (!IsWindowEnabled(control)) return true;
  SendMessageW(control, TBM_SETPOS, TRUE, position);
  // Read back because the trackbar clamps: dragging to 150 in the default range reports 100 to the
  // parent.
  const int reached = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
  // Fetched before the first scroll message, so the end-of-tracking message still has its target
  // whatever the handler does to the trackbar.
  const HWND parent = GetParent(control);
  SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, reached),
               reinterpret_cast<LPARAM>(control));
  SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(control));
  return true;
}

// Takes any live window whatever its class. Once the key is posted, the result is whatever the
// message pump answers.
bool KeyUp(HWND control, WPARAM key) {
  if (!IsWindow(control) || !PostMessageW(control, WM_KEYUP, key, 0))
    return refuse("release a key over", control);
  return PumpMessages();
}

}  // namespace driver
}  // namespace host
