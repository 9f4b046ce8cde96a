// The headless window system: one table of live windows keyed by handle
// (handles are never reused, so a stale one is simply unknown), a FIFO
// queue of posted messages, and window procedures called directly for
// sends.  Procedures may create, destroy and send re-entrantly, so no
// reference into the table is held across a call out.
#include "windows/windows.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "resources/resources.h"
#include "runtime/crt_shims.h"
#include "runtime/modules.h"

namespace {

// min and max are both inclusive, and page counts units of the same scale. track holds a dragged
// thumb's position and has meaning only while tracking is true.
struct ScrollBar {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int track = 0;
  bool tracking = false;
};

// The tree is held from both ends: parent here, and this handle in the parent's children.
// CreateWindowExW and destroy_tree change the two together; siblings stay in creation order, which
// GetWindow and GetDlgItem depend on.
struct Window {
  HWND parent = nullptr;
  std::vector<HWND> children;
  std::wstring class_name;
  std::wstring text;
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;
  RECT screen{0, 0, 0, 0};  // the whole window; the client area starts at its corner
  // Copied from the class at creation, so replacing it through SetWindowLongPtrW affects this
  // window alone.
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR user_data = 0;
  ScrollBar bars[2];  // SB_HORZ, SB_VERT
  bool destroying = false;  // its destruction has begun: no second one
};

// Name keeps the spelling used at registration and is what GetClassNameW answers; the table's key
// is the folded form.
struct WindowClass {
  std::wstring name;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
};

constexpr int kDefaultScrollBarThickness = 17;
constexpr UINT kDefaultWheelLines = 3;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
const wchar_t kMainWindowClass[] = L"PelkorHostMainWindow";

// Classes registered for good: the reset keeps them.
std::vector<WNDCLASSW>& system_classes() {
  static std::vector<WNDCLASSW> classes;
  return classes;
}

// All the state that ResetWindows throws away by assigning a fresh object. What must outlive a
// reset is kept in the separate function statics around it.
struct WindowSystem {
  std::map<std::uintptr_t, Window> windows;
  std::map<std::wstring, WindowClass> classes;  // by case-folded name
  std::deque<MSG> queue;
  HWND main_window = nullptr;
  HWND active = nullptr;
  // Tells "never set" from "set to null": until SetActiveWindow succeeds once, the main window
  // counts as active; after that a null active is a real answer.
  bool active_set = false;
  int scroll_bar_thickness = kDefaultScrollBarThickness;
  UINT wheel_lines = kDefaultWheelLines;
  std::vector<std::string> log;
};

// Built at first use, so a global constructor in another source file can register a class before
// this file's own globals would be ready.
WindowSystem& system_state() {
  static WindowSystem state;
  return state;
}

// The toolkit's hook is the system's, kept through the driver's reset.
host::PreTranslateHook& pre_translate_hook() {
  static host::PreTranslateHook hook = nullptr;
  return hook;
}

// Who keeps something per window and must hear when one goes.
std::vector<host::WindowGoneObserver>& window_gone_observers() {
  static std::vector<host::WindowGoneObserver> observers;
  return observers;
}

// Outlives the driver's reset: no handle is ever given twice in a process.
std::uintptr_t& next_handle() {
  static std::uintptr_t next = 0x10000;
  return next;
}

// The pointer stays good while other windows are added or removed, as map nodes do not move, but
// dies with its own window. After any send it has to be fetched again. A null handle finds
// nothing, since handles start at 0x10000.
Window* find(HWND handle) {
  auto& windows = system_state().windows;
  const auto it = windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == windows.end() ? nullptr : &it->second;
}

// Survives the driver's reset: the observer outlives the windows it hears of.
host::WindowSystemObserver*& observer() {
  static host::WindowSystemObserver* watching = nullptr;
  return watching;
}

// The line is stored before the observer hears it, so an observer that reads the log finds it
// there.
void log_line(const std::string& line) {
  system_state().log.push_back(line);
  if (observer() != nullptr) observer()->OnHostLogLine(line);
}

// Calls the window's procedure; 0 for a window without one.
LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const Window* self = find(window);
  if (self == nullptr || self->procedure == nullptr) return 0;
  // Copied out first, because the procedure may destroy the window and with it the entry self
  // points to.
  const WNDPROC procedure = self->procedure;
  return procedure(window, message, wparam, lparam);
}

std::string hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

// Copies text into a caller's buffer of `size` characters, truncating, and
// answers the characters copied.
int copy_text(const std::wstring& text, wchar_t* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One place is kept for the terminator: "Button" into a buffer of 4 copies "But" and answers 3.
  const int count = std::min(static_cast<int>(text.size()), size - 1);
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = L'\0';
  return count;
}

bool bar_shown(const Window& window, int bar) {
  // The style bit is the one record of a bar being shown; SetScrollInfo sets and clears it.
  return (window.style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

// The client size: the window less the thickness of each shown bar.
void client_size(const Window& window, long* width, long* height) {
  // A window 200 by 100 with a vertical bar 17 thick has a client area 183 by 100. A window
  // thinner than its bar gets 0, not a negative size.
  const int thickness = system_state().scroll_bar_thickness;
  *width = window.screen.right - window.screen.left - (bar_shown(window, SB_VERT) ? thickness : 0);
  *height = window.screen.bottom - window.screen.top - (bar_shown(window, SB_HORZ) ? thickness : 0);
  *width = std::max(*width, 0L);
  *height = std::max(*height, 0L);
}

// Takes a handle and looks the window up anew, so it can be called after a send; a window that has
// gone gives 0. The width goes in the low word and the height in the high one, 16 bits each.
LPARAM size_lparam(HWND handle) {
  const Window* window = find(handle);
  if (window == nullptr) return 0;
  long width = 0, height = 0;
  client_size(*window, &width, &height);
  return MAKELPARAM(width, height);
}

// Moves a window and everything in it by (dx, dy) on the screen.
void offset_tree(HWND handle, long dx, long dy) {
  Window* window = find(handle);
  if (window == nullptr) return;
  // Rectangles are absolute screen coordinates, so every descendant needs the same shift to keep
  // its place inside its parent. No messages are sent from here.
  window->screen.left += dx;
  window->screen.right += dx;
  window->screen.top += dy;
  window->screen.bottom += dy;
  const std::vector<HWND> children = window->children;
  for (HWND child : children) offset_tree(child, dx, dy);
}

// Made on first need, and made again if it has been destroyed: main_window is not cleared at
// destruction, so the handle is checked with IsWindow before it is used.
HWND main_window() {
  WindowSystem& state = system_state();
  if (state.main_window != nullptr && IsWindow(state.main_window)) return state.main_window;
  WNDCLASSW main_class{};
  main_class.lpfnWndProc = DefWindowProcW;
  main_class.lpszClassName = kMainWindowClass;
  // On a second making the class is already there and this answers 0, which is harmless because
  // the earlier registration still serves.
  RegisterClassW(&main_class);
  state.main_window = CreateWindowExW(0, kMainWindowClass, L"", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                      1280, 800, nullptr, nullptr, nullptr, nullptr);
  return state.main_window;
}

// Removes a window and its descendants from the table and the queue, after
// WM_DESTROY has reached each, parents before children, and WM_NCDESTROY,
// children before parents.
void destroy_tree(HWND handle) {
  Window* window = find(handle);
  if (window == nullptr || window->destroying) return;
  // Set before the first message, so a WM_DESTROY handler that destroys its own window again gets
  // FALSE instead of starting a second teardown.
  window->destroying = true;
  SendMessageW(handle, WM_DESTROY, 0, 0);
  // Handlers have just run and may have altered the table, so the old pointer is dropped and the
  // window looked up again.
  window = find(handle);
  if (window == nullptr) return;
  // Each child unlinks itself from this window's list as it goes, so the loop runs over a copy. It
  // is taken after WM_DESTROY, and so includes children that handler created and omits those it
  // destroyed.
  const std::vector<HWND> children = window->children;
  for (HWND child : children) destroy_tree(child);
  SendMessageW(handle, WM_NCDESTROY, 0, 0);
  window = find(handle);
  if (window == nullptr) return;
  WindowSystem& state = system_state();
  // The parent is still in the table even when it is being destroyed itself, because its own entry
  // goes after those of its children.
  if (Window* parent = find(window->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
  }
  state.windows.erase(reinterpret_cast<std::uintptr_t>(handle));
  // Messages still queued for the window would otherwise be popped by PumpMessages and count
  // against its limit.
  state.queue.erase(std::remove_if(state.queue.begin(), state.queue.end(),
                                   [handle](const MSG& m) { return m.hwnd == handle; }),
                    state.queue.end());
  // active_set stays true, so GetActiveWindow now answers null and does not fall back to the main
  // window.
  if (state.active == handle) state.active = nullptr;
  // Called after the entry is erased: inside an observer, IsWindow is already false and the handle
  // serves only as a key to what the observer keeps.
  for (host::WindowGoneObserver observer : window_gone_observers()) observer(handle);
}

// The bar number is the index into bars, SB_HORZ 0 and SB_VERT 1; any other value is refused,
// which keeps the access inside the array of two.
ScrollBar* scroll_bar(HWND handle, int bar) {
  Window* window = find(handle);
  if (window == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &window->bars[bar];
}

// The highest position at which a full page still fits. Range 0 to 99 with page 10 gives 90; page
// 0 acts like page 1 and gives 99; a page larger than the range gives min.
int last_position(const ScrollBar& bar) {
  // The page is unsigned; capping it first keeps the conversion to int from turning negative.
  const int page = static_cast<int>(std::min<UINT>(bar.page, static_cast<UINT>(INT32_MAX)));
  return std::max(bar.min, bar.max - std::max(page - 1, 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Classes and windows
// ---------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  // A class needs a nonempty name and a procedure; 0 is the answer for every refusal.
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      window_class->lpfnWndProc == nullptr || window_class->lpszClassName[0] == L'\0')
    return 0;
  WindowSystem& state = system_state();
  // Names match without regard to case, so "Panel" and "PANEL" are one class. A second
  // registration is refused and the first stays as it was.
  const std::wstring key = host::FoldedCase(window_class->lpszClassName);
  if (state.classes.count(key) != 0) return 0;
  WindowClass entry;
  entry.name = window_class->lpszClassName;
  entry.procedure = window_class->lpfnWndProc;
  entry.instance = window_class->hInstance;
  state.classes[key] = entry;
  // Computed after the insertion, so the first class gets 0xC001.
  return static_cast<ATOM>(0xC000 + state.classes.size());
}

// The window enters the table and its parent's list before WM_CREATE is sent, so its procedure can
// already use the handle, reach its parent and create children. Null comes back for an unknown
// class or parent, for a child without a parent, and when the procedure answers -1.
HWND CreateWindowExW(DWORD ex_style, const wchar_t* class_name, const wchar_t* text, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu_or_id,
                     HINSTANCE instance, void* param) {
  if (class_name == nullptr) return nullptr;
  WindowSystem& state = system_state();
  const auto found = state.classes.find(host::FoldedCase(class_name));
  if (found == state.classes.end()) return nullptr;
  Window* parent_window = nullptr;
  if (parent != nullptr) {
    parent_window = find(parent);
    if (parent_window == nullptr) return nullptr;
  } else if ((style & WS_CHILD) != 0) {
    return nullptr;  // a child needs a parent
  }

  Window window;
  window.parent = parent;
  window.class_name = found->second.name;
  window.text = text != nullptr ? text : L"";
  // Only SetScrollInfo decides whether a bar is shown; a bit left in from the request would take
  // the bar's thickness off the client area with no range behind it.
  window.style = style & ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL);  // shown by need
  window.ex_style = ex_style;
  // The argument has two meanings: for a child it is the control id that GetDlgItem searches by,
  // for other windows a menu, which is not kept, and the id is 0.
  window.id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu_or_id)) : 0;
  window.procedure = found->second.procedure;
  window.instance = instance;
  // The caller's x and y count from the parent's corner: with the parent's left at 100, an x of 20
  // is stored as 120.
  const long left = (parent_window != nullptr ? parent_window->screen.left : 0) + x;
  const long top = (parent_window != nullptr ? parent_window->screen.top : 0) + y;
  window.screen = RECT{left, top, left + std::max(width, 0), top + std::max(height, 0)};

  const auto key = next_handle();
  // Advanced before any message goes out, so a window created inside the WM_CREATE handler gets a
  // handle of its own. The first is 0x10000, the next 0x10004.
  next_handle() += 4;
  HWND handle = reinterpret_cast<HWND>(key);
  // The table holds a copy; from here on the local window is no longer the live one.
  state.windows[key] = window;
  if (parent_window != nullptr) find(parent)->children.push_back(handle);

  // The procedure sees the request as it was made: the style with its scroll bits and the sizes
  // before they are raised to 0.
  CREATESTRUCTW create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu_or_id;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<long>(style);
  create.lpszName = text;
  create.lpszClass = class_name;
  create.dwExStyle = ex_style;
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    // The procedure may have destroyed its window itself before answering -1.
    if (IsWindow(handle)) destroy_tree(handle);
    return nullptr;
  }
  // A handler can destroy the window and still answer success, so the handle is given out only if
  // it is still known.
  return IsWindow(handle) ? handle : nullptr;
}

// FALSE for an unknown window and for one whose destruction is under way. A child not yet being
// destroyed can still be destroyed from its parent's WM_DESTROY handler.
BOOL DestroyWindow(HWND window) {
  const Window* self = find(window);
  if (self == nullptr || self->destroying) return FALSE;
  destroy_tree(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return find(window) != nullptr ? TRUE : FALSE; }

// Default answers for windows whose procedure does not handle a message itself. The stored text is
// written here after creation, so a procedure that handles WM_SETTEXT and WM_GETTEXT on its own
// replaces this storage.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* self = find(window);
  if (self == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT:
      self->text = lparam != 0 ? reinterpret_cast<const wchar_t*>(lparam) : L"";
      return TRUE;
    case WM_GETTEXT:
      // wparam is the buffer size with the terminator counted; the answer is the number of
      // characters copied without it.
      return copy_text(self->text, reinterpret_cast<wchar_t*>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(self->text.size());
    // Destruction is only the default: a procedure that handles WM_CLOSE without passing it on
    // keeps its window open.
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_MOUSEWHEEL:
      // A child that does not scroll hands the wheel to its parent.
      if ((self->style & WS_CHILD) != 0 && self->parent != nullptr)
        return SendMessageW(self->parent, message, wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

HWND GetParent(HWND window) {
  const Window* self = find(window);
  return self != nullptr ? self->parent : nullptr;
}

// Supports first child, next and previous sibling; other relations give null. A window without a
// parent has no siblings here, as no list of top-level windows is kept.
HWND GetWindow(HWND window, UINT relation) {
  const Window* self = find(window);
  if (self == nullptr) return nullptr;
  if (relation == GW_CHILD) return self->children.empty() ? nullptr : self->children.front();
  if (relation != GW_HWNDNEXT && relation != GW_HWNDPREV) return nullptr;
  const Window* parent = find(self->parent);
  if (parent == nullptr) return nullptr;
  const auto& siblings = parent->children;
  // A live window is in its parent's list, so the search succeeds, and only the two ends of the
  // list need a check.
  const auto at = std::find(siblings.begin(), siblings.end(), window);
  if (relation == GW_HWNDNEXT) return at + 1 < siblings.end() ? *(at + 1) : nullptr;
  return at > siblings.begin() ? *(at - 1) : nullptr;
}

// Searches direct children only, and with duplicate ids the one created first wins. The lookup of
// each child is not tested because destroy_tree unlinks a window from its parent before erasing
// it.
HWND GetDlgItem(HWND dialog, int id) {
  const Window* self = find(dialog);
  if (self == nullptr) return nullptr;
  for (HWND child : self->children)
    if (find(child)->id == id) return child;
  return nullptr;
}

int GetDlgCtrlID(HWND window) {
  const Window* self = find(window);
  return self != nullptr ? self->id : 0;
}

int GetClassNameW(HWND window, wchar_t* buffer, int size) {
  const Window* self = find(window);
  return self != nullptr ? copy_text(self->class_name, buffer, size) : 0;
}

// 0 may be the stored value or mean an unknown window or index; the caller cannot tell these apart
// from the answer.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  const Window* self = find(window);
  if (self == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(self->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(self->ex_style);
    case GWLP_ID: return self->id;
    case GWLP_USERDATA: return self->user_data;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(self->procedure);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(self->parent);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(self->instance);
    default: return 0;
  }
}

// Writes the value and answers the old one, sending no message. Code that replaces a procedure
// keeps the answer, so it can pass on the messages it does not handle. The parent and the instance
// can be read but not written here.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  Window* self = find(window);
  if (self == nullptr) return 0;
  const LONG_PTR previous = GetWindowLongPtrW(window, index);
  switch (index) {
    case GWL_STYLE: self->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: self->ex_style = static_cast<DWORD>(value); break;
    case GWLP_ID: self->id = static_cast<int>(value); break;
    case GWLP_USERDATA: self->user_data = value; break;
    case GWLP_WNDPROC:
      // A null procedure is refused, as deliver would then answer 0 to every message for this
      // window.
      if (value == 0) return 0;
      self->procedure = reinterpret_cast<WNDPROC>(value);
      break;
    default: return 0;
  }
  return previous;
}

// Goes through WM_GETTEXT instead of reading the table, so a procedure that keeps its own text is
// the one that answers.
int GetWindowTextW(HWND window, wchar_t* buffer, int size) {
  if (find(window) == nullptr || buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(
      SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
  return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// A null text reaches DefWindowProcW as lparam 0 and becomes an empty string. The result depends
// on the procedure: one that answers 0 to WM_SETTEXT makes this FALSE.
BOOL SetWindowTextW(HWND window, const wchar_t* text) {
  if (find(window) == nullptr) return FALSE;
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

// Answers whether the window was disabled before the call, not whether the call succeeded.
BOOL EnableWindow(HWND window, BOOL enable) {
  Window* self = find(window);
  if (self == nullptr) return FALSE;
  const bool was_disabled = (self->style & WS_DISABLED) != 0;
  if (enable)
    self->style &= ~static_cast<DWORD>(WS_DISABLED);
  else
    self->style |= WS_DISABLED;
  // Sent only on a real change: disabled and enable TRUE compare equal and send, while enabled and
  // enable TRUE differ and stay silent.
  if (was_disabled == (enable != 0)) SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

// Reads the window's own style bit; a disabled parent does not change the answer.
BOOL IsWindowEnabled(HWND window) {
  const Window* self = find(window);
  return self != nullptr && (self->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

// Every command except SW_HIDE counts as showing. The answer is the visibility before the call,
// and WM_SHOWWINDOW goes out only when it changes.
BOOL ShowWindow(HWND window, int command) {
  Window* self = find(window);
  if (self == nullptr) return FALSE;
  const bool was_visible = (self->style & WS_VISIBLE) != 0;
  const bool show = command != SW_HIDE;
  if (show)
    self->style |= WS_VISIBLE;
  else
    self->style &= ~static_cast<DWORD>(WS_VISIBLE);
  if (was_visible != show) SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  return was_visible ? TRUE : FALSE;
}

// Reads the window's own bit, so a child inside a hidden parent can still answer TRUE.
BOOL IsWindowVisible(HWND window) {
  const Window* self = find(window);
  return self != nullptr && (self->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  const Window* self = find(window);
  if (self == nullptr || rect == nullptr) return FALSE;
  *rect = self->screen;
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  const Window* self = find(window);
  if (self == nullptr || rect == nullptr) return FALSE;
  long width = 0, height = 0;
  client_size(*self, &width, &height);
  *rect = RECT{0, 0, width, height};
  return TRUE;
}

// Shifts the whole subtree to the new corner, then sets this window's size; children keep theirs.
// WM_MOVE precedes WM_SIZE, and each is sent only if its part changed, which is why the dock bar's
// create_panel sends WM_SIZE itself when the size stays the same.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  Window* self = find(window);
  if (self == nullptr) return FALSE;
  const Window* parent = find(self->parent);
  const long left = (parent != nullptr ? parent->screen.left : 0) + x;
  const long top = (parent != nullptr ? parent->screen.top : 0) + y;
  // Taken before the rectangle is changed, for the comparison that decides on WM_SIZE.
  const long old_width = self->screen.right - self->screen.left;
  const long old_height = self->screen.bottom - self->screen.top;
  const bool moved = left != self->screen.left || top != self->screen.top;
  offset_tree(window, left - self->screen.left, top - self->screen.top);
  self = find(window);
  self->screen.right = self->screen.left + std::max(width, 0);
  self->screen.bottom = self->screen.top + std::max(height, 0);
  // The message carries the coordinates relative to the parent, as passed in, not the stored
  // screen ones.
  if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(x, y));
  if (old_width != width || old_height != height)
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, size_lparam(window));
  return TRUE;
}

// The client area starts at the window's corner, so only that corner is subtracted: screen point
// (130, 50) in a window at (100, 20) becomes (30, 30).
BOOL ScreenToClient(HWND window, POINT* point) {
  const Window* self = find(window);
  if (self == nullptr || point == nullptr) return FALSE;
  point->x -= self->screen.left;
  point->y -= self->screen.top;
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  const Window* self = find(window);
  if (self == nullptr || point == nullptr) return FALSE;
  point->x += self->screen.left;
  point->y += self->screen.top;
  return TRUE;
}

// Before any activation this may create the main window, with the WM_CREATE that goes with it.
HWND GetActiveWindow() {
  WindowSystem& state = system_state();
  if (!state.active_set) return main_window();
  return state.active;
}

// Null is accepted and means no active window; an unknown handle is refused with nothing changed.
// The first successful call answers the main window as the previous one.
HWND SetActiveWindow(HWND window) {
  if (window != nullptr && find(window) == nullptr) return nullptr;
  const HWND previous = GetActiveWindow();
  WindowSystem& state = system_state();
  state.active = window;
  state.active_set = true;
  return previous;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr) {
    // Nobody pumps thread messages here: the post is only recorded.
    log_line("thread message " + hex(message) + " (wparam " + std::to_string(wparam) +
             ", lparam " + std::to_string(lparam) + ")");
    return TRUE;
  }
  // Refusing unknown windows here, together with the purge in destroy_tree, keeps messages for
  // dead windows out of the queue.
  if (find(window) == nullptr) return FALSE;
  system_state().queue.push_back(MSG{window, message, wparam, lparam});
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The observer hears a message before the window does, with false for "sent"; PumpMessages
  // passes true for posted ones. Sends do not go through the pre-translate hook.
  if (observer() != nullptr && find(window) != nullptr)
    observer()->OnMessage(window, message, wparam, lparam, false);
  return deliver(window, message, wparam, lparam);
}

namespace host {

// Answers the hook it replaces, so the caller can put it back; null turns hooking off.
PreTranslateHook SetPreTranslateHook(PreTranslateHook hook) {
  const PreTranslateHook previous = pre_translate_hook();
  pre_translate_hook() = hook;
  return previous;
}

// Observers are called in the order they were added and stay for the life of the process; one
// added twice is called twice.
void AddWindowGoneObserver(WindowGoneObserver observer) {
  window_gone_observers().push_back(observer);
}

WindowSystemObserver::~WindowSystemObserver() = default;

// The observer is not owned: whoever sets it must replace it or set null before it is deleted.
// Answers the one watching before.
WindowSystemObserver* SetWindowSystemObserver(WindowSystemObserver* watching) {
  WindowSystemObserver* const previous = observer();
  observer() = watching;
  return previous;
}

// A window belongs to the module if its present procedure lies in it, so a window whose procedure
// was replaced by module code goes too. This has to run while the module is still loaded, because
// destruction calls those procedures.
void ForgetModuleWindows(const void* module) {
  const auto in_module = [module](const void* code) {
    return code != nullptr && ModuleHolding(code) == module;
  };
  // Handles are collected first, since destroying changes the table being walked and may take
  // other listed windows along as children; for those DestroyWindow just answers FALSE.
  std::vector<HWND> doomed;
  for (const auto& entry : system_state().windows)
    if (in_module(reinterpret_cast<const void*>(entry.second.procedure)))
      doomed.push_back(reinterpret_cast<HWND>(entry.first));
  for (HWND window : doomed) DestroyWindow(window);
  // Classes go after the windows, so one that a handler registers during destruction is removed as
  // well.
  auto& classes = system_state().classes;
  for (auto it = classes.begin(); it != classes.end();)
    it = in_module(reinterpret_cast<const void*>(it->second.procedure)) ? classes.erase(it)
                                                                          : std::next(it);
}

// Remembers the class so that ResetWindows can register it again. The structure is copied but its
// name is only a pointer, so the name must last as long as the process, as a static array does.
ATOM RegisterSystemClass(const WNDCLASSW& window_class) {
  const ATOM atom = RegisterClassW(&window_class);
  if (atom != 0) system_classes().push_back(window_class);
  return atom;
}

}  // namespace host

// ---------------------------------------------------------------------------
// Scroll bars
// ---------------------------------------------------------------------------

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
  // Range, page and position are applied in that order because each is limited by the one before:
  // with range 0 to 99 and page 10, a requested position of 95 becomes 90.
  ScrollBar* scroll = scroll_bar(window, bar);
  if (scroll == nullptr || info == nullptr) return 0;
  // A reversed range is ignored and the old one stays; min equal to max is accepted.
  if ((info->fMask & SIF_RANGE) != 0 && info->nMin <= info->nMax) {
    scroll->min = info->nMin;
    scroll->max = info->nMax;
  }
  if ((info->fMask & SIF_PAGE) != 0) scroll->page = info->nPage;
  // The page never exceeds the range, the position never passes the last page.
  const auto range = static_cast<long long>(scroll->max) - scroll->min + 1;
  // Range 0 to 99 holds 100 units, so a page of 150 is cut to 100. The wider type keeps the
  // subtraction from overflowing at extreme ranges.
  if (static_cast<long long>(scroll->page) > range) scroll->page = static_cast<UINT>(range);
  if ((info->fMask & SIF_POS) != 0) scroll->pos = info->nPos;
  // Done even when no position was passed: at position 90, a page growing from 10 to 30 pulls it
  // back to 70.
  scroll->pos = std::min(std::max(scroll->pos, scroll->min), last_position(*scroll));
  // Saved before WM_SIZE goes out, as its handler may set the bar again or destroy the window.
  const int position = scroll->pos;

  // A bar shows while the range exceeds the page; its thickness comes off
  // the client area, which the window hears of.
  const bool needed = scroll->max > scroll->min &&
                      static_cast<long long>(scroll->page) <= scroll->max - scroll->min;
  // With range 0 to 99, page 99 shows the bar and page 100 hides it. SIF_DISABLENOSCROLL keeps it
  // shown when there is nothing to scroll.
  const bool show = needed || (info->fMask & SIF_DISABLENOSCROLL) != 0;
  Window* self = find(window);
  const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  if (((self->style & bit) != 0) != show) {
    if (show)
      self->style |= bit;
    else
      self->style &= ~bit;
    // The bit is changed before the send, so a WM_SIZE handler that sets the same values again
    // finds no change and the recursion ends.
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, size_lparam(window));
  }
  return position;
}

// Fills only the fields that fMask asks for and leaves the others as the caller had them.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  const ScrollBar* scroll = scroll_bar(window, bar);
  if (scroll == nullptr || info == nullptr) return FALSE;
  if ((info->fMask & SIF_RANGE) != 0) {
    info->nMin = scroll->min;
    info->nMax = scroll->max;
  }
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = scroll->page;
  if ((info->fMask & SIF_POS) != 0) info->nPos = scroll->pos;
  // While DragScrollThumb is at work this is the dragged position, which pos does not follow until
  // the window sets it; otherwise the two are the same.
  if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = scroll->tracking ? scroll->track : scroll->pos;
  return TRUE;
}

int GetScrollPos(HWND window, int bar) {
  const ScrollBar* scroll = scroll_bar(window, bar);
  return scroll != nullptr ? scroll->pos : 0;
}

// Goes through SetScrollInfo for its limits and answers the position from before the call.
int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
  const ScrollBar* scroll = scroll_bar(window, bar);
  if (scroll == nullptr) return 0;
  const int previous = scroll->pos;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(window, bar, &info, redraw);
  return previous;
}

// Moves the direct children with their subtrees; the window itself and its scroll position stay,
// and no messages are sent. The two rectangles are ignored.
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT*, const RECT*) {
  const Window* self = find(window);
  if (self == nullptr) return FALSE;
  const std::vector<HWND> children = self->children;
  for (HWND child : children) offset_tree(child, dx, dy);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Metrics and arithmetic
// ---------------------------------------------------------------------------

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXVSCROLL:
    // Both directions share one thickness, the same value client_size subtracts.
    case SM_CYHSCROLL: return system_state().scroll_bar_thickness;
    default: return 0;
  }
}

// Answers the wheel line count and nothing else; other actions fail and leave the caller's memory
// untouched.
BOOL SystemParametersInfoW(UINT action, UINT, void* pvparam, UINT) {
  if (action != SPI_GETWHEELSCROLLLINES || pvparam == nullptr) return FALSE;
  *static_cast<UINT*>(pvparam) = system_state().wheel_lines;
  return TRUE;
}

int MulDiv(int number, int numerator, int denominator) {
  return host::MulDiv(number, numerator, denominator);
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

namespace host {
namespace driver {

// No procedure runs, so code that frees its data in WM_DESTROY or WM_NCDESTROY is not called; the
// observers are the one notice given.
void ResetWindows() {
  // Nothing is sent, but whoever keeps something per window hears of each.
  for (const auto& entry : system_state().windows)
    for (host::WindowGoneObserver observer : window_gone_observers())
      observer(reinterpret_cast<HWND>(entry.first));
  // Empties windows, classes, queue and log at once. The handle counter, the hook and the
  // observers live outside this object and carry on.
  system_state() = WindowSystem();
  // RegisterClassW is called directly, as RegisterSystemClass would append to the list being
  // walked.
  for (const WNDCLASSW& window_class : system_classes()) RegisterClassW(&window_class);
}

HWND MainWindow() { return main_window(); }

// Runs until the queue is empty, including messages that handlers post meanwhile. With a limit of
// 3, three messages give true; a fourth stays queued, is logged and gives false.
bool PumpMessages(int limit) {
  WindowSystem& state = system_state();
  int delivered = 0;
  while (!state.queue.empty()) {
    if (delivered >= limit) {
      log_line("message pump stopped after " + std::to_string(limit) + " messages with " +
               std::to_string(state.queue.size()) +
               " still queued: a handler keeps feeding the queue");
      return false;
    }
    // Copied and popped before anything is called, because a handler may post more, destroy
    // windows or reset the whole system.
    MSG message = state.queue.front();
    state.queue.pop_front();
    ++delivered;
    if (observer() != nullptr && find(message.hwnd) != nullptr)
      observer()->OnMessage(message.hwnd, message.message, message.wParam, message.lParam, true);
    // Fetched anew for each message, so a handler can change the hook in the middle of a pump. The
    // hook gets a pointer, and delivery uses the message as the hook left it; true means it is
    // consumed.
    const host::PreTranslateHook hook = pre_translate_hook();
    if (hook != nullptr && hook(&message)) continue;
    deliver(message.hwnd, message.message, message.wParam, message.lParam);
  }
  return true;
}

int QueuedMessageCount() { return static_cast<int>(system_state().queue.size()); }

int WindowCount() { return static_cast<int>(system_state().windows.size()); }

// A reference to the live log: later lines appear in it, and ClearHostLog or ResetWindows empties
// it.
const std::vector<std::string>& HostLog() { return system_state().log; }

void ClearHostLog() { system_state().log.clear(); }

void LogLine(const std::string& line) { log_line(line); }

// Plays a whole thumb drag: track, position, end of scroll. It does not move pos itself; the
// window's handler has to do that with SetScrollInfo or SetScrollPos. False, with a log line, if
// the bar is not shown.
bool DragScrollThumb(HWND window, int bar, int position) {
  Window* self = find(window);
  if (self == nullptr || (bar != SB_HORZ && bar != SB_VERT) || !bar_shown(*self, bar)) {
    log_line("cannot drag the thumb of scroll bar " + std::to_string(bar) + " of window " +
             hex(reinterpret_cast<std::uintptr_t>(window)) + ": no such bar is shown");
    return false;
  }
  ScrollBar& scroll = self->bars[bar];
  // Held to the same limits as pos: on range 0 to 99 with page 10, dragging to 200 tracks at 90.
  scroll.track = std::min(std::max(position, scroll.min), last_position(scroll));
  scroll.tracking = true;
  const int track = scroll.track;
  const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  // The message has room for 16 bits of position, so 70000 arrives as 4464; a handler gets the
  // full value from GetScrollInfo with SIF_TRACKPOS.
  SendMessageW(window, message, MAKEWPARAM(SB_THUMBTRACK, track), 0);
  SendMessageW(window, message, MAKEWPARAM(SB_THUMBPOSITION, track), 0);
  // Tracking ends before SB_ENDSCROLL, so a handler of that message reads the settled position.
  // The bar is looked up again because the earlier handlers may have destroyed the window.
  if (ScrollBar* after = scroll_bar(window, bar)) after->tracking = false;
  SendMessageW(window, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  return true;
}

// Client sizes are computed on demand, so windows that already show a bar have the new size at the
// next query, but get no WM_SIZE for it.
void SetScrollBarThickness(int pixels) { system_state().scroll_bar_thickness = std::max(pixels, 0); }

void SetWheelScrollLines(UINT lines) { system_state().wheel_lines = lines; }

}  // namespace driver
}  // namespace host
