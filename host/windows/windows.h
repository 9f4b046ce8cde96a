// The part of the Windows interface the plug-in and the toolkit call, on a
// headless, single-threaded window system: windows with their parents,
// ids, texts, styles and screen rectangles; a FIFO queue of posted
// messages and re-entrant synchronous sends; a window's own scroll bars;
// system metrics.  Nothing is drawn.  A bad call answers the platform's
// failure value and changes nothing.
#ifndef PELKOR_HOST_WINDOWS_H
#define PELKOR_HOST_WINDOWS_H

#include <climits>
#include <cstdint>
#include <string>

#include "runtime/handles.h"
#include "windows/styles.h"

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned short WORD;
typedef unsigned short ATOM;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t LONG_PTR;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  long x;
  long y;
};

struct RECT {
  long left;
  long top;
  long right;
  long bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  void* hbrBackground;
  const wchar_t* lpszMenuName;
  const wchar_t* lpszClassName;
};

struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  long style;
  const wchar_t* lpszName;
  const wchar_t* lpszClass;
  DWORD dwExStyle;
};

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400

#define SIZE_RESTORED 0

// Virtual keys
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// Scroll bars and their requests
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// Window queries and updates
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_CHILD 5
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// System metrics and parameters
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SPI_GETWHEELSCROLLLINES 0x0068
#define WHEEL_DELTA 120
#define WHEEL_PAGESCROLL UINT_MAX

#define MAKELONG(low, high) \
  ((long)(((std::uintptr_t)(low)&0xffff) | (((std::uintptr_t)(high)&0xffff) << 16)))
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)MAKELONG(low, high))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define LOWORD(value) ((WORD)(((std::uintptr_t)(value)) & 0xffff))
#define HIWORD(value) ((WORD)((((std::uintptr_t)(value)) >> 16) & 0xffff))
#define GET_WHEEL_DELTA_WPARAM(wparam) ((short)HIWORD(wparam))
#define MAKEINTRESOURCEW(id) ((const wchar_t*)(std::uintptr_t)(WORD)(id))
#define IS_INTRESOURCE(name) (((std::uintptr_t)(name) >> 16) == 0)

extern "C" {

// Classes and windows
ATOM RegisterClassW(const WNDCLASSW* window_class);
HWND CreateWindowExW(DWORD ex_style, const wchar_t* class_name, const wchar_t* text, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu_or_id,
                     HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
int GetClassNameW(HWND window, wchar_t* buffer, int size);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

int GetWindowTextW(HWND window, wchar_t* buffer, int size);
int GetWindowTextLengthW(HWND window);
BOOL SetWindowTextW(HWND window, const wchar_t* text);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);

BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);

HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);

// Messages
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Scroll bars of a window (SB_HORZ, SB_VERT)
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int GetScrollPos(HWND window, int bar);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);

int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT uparam, void* pvparam, UINT winini);

int MulDiv(int number, int numerator, int denominator);

// An icon of a module's resources, by id (MAKEINTRESOURCEW); null when the
// module has no such icon group.
HICON LoadIconW(HINSTANCE instance, const wchar_t* name);

}  // extern "C"

namespace host {

// What the toolkit puts between the queue and a window: a queued message
// reaches it first, and an answer of true consumes the message.  Answers
// the hook it replaces.
typedef bool (*PreTranslateHook)(MSG* message);
PreTranslateHook SetPreTranslateHook(PreTranslateHook hook);

// A class of the system's own (the controls): registered for good, it
// survives the driver's reset.
ATOM RegisterSystemClass(const WNDCLASSW& window_class);

// Told of every window that goes, after its last message (or, at the
// driver's reset, without one): for tables kept per window.
typedef void (*WindowGoneObserver)(HWND window);
void AddWindowGoneObserver(WindowGoneObserver observer);

// Who watches the window system for a log of what the host did: each
// message as it reaches a window procedure (posted: taken from the queue,
// before the toolkit's pre-translation; else sent), and each line of the
// host log.  None by default, so delivery costs one test.
class WindowSystemObserver {
 public:
  virtual ~WindowSystemObserver();
  virtual void OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) = 0;
  virtual void OnHostLogLine(const std::string& line) = 0;
};
// Answers the observer it replaces; null: nobody.
WindowSystemObserver* SetWindowSystemObserver(WindowSystemObserver* observer);

// Before a module is unmapped: destroys the windows whose procedure lies in
// the module at `module` (its base address) and drops the classes it
// registered, so that nothing calls into unmapped code.
void ForgetModuleWindows(const void* module);

}  // namespace host

#endif
