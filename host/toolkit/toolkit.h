// The UI toolkit the plug-in is written against, as far as it uses it: run-
// time classes with dynamic creation, message maps in standard C++ (each
// entry a typed thunk, so a handler is called with the toolkit's
// arguments), windows bound to their handles, dialogs with pre-translation
// of queued messages, the application object and the module state that
// says whose resources are current.
#ifndef PELKOR_HOST_TOOLKIT_H
#define PELKOR_HOST_TOOLKIT_H

#include "controls/controls.h"
#include "windows/windows.h"

class CObject;
class CCmdTarget;
class CWnd;
class CScrollBar;
class CWinApp;

// ---------------------------------------------------------------------------
// Run-time classes
// ---------------------------------------------------------------------------

struct CRuntimeClass {
  const char* m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;
  CObject* (*m_pfnCreateObject)();  // null when the class is not creatable

  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                   \
 public:                                              \
  static const CRuntimeClass class##class_name;       \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS(class_name, base_name, create)                               \
  const CRuntimeClass class_name::class##class_name = {#class_name, RUNTIME_CLASS(base_name), \
                                                       create};                             \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)              \
  CObject* class_name::CreateObject() { return new class_name; } \
  IMPLEMENT_RUNTIMECLASS(class_name, base_name, class_name::CreateObject)

class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual ~CObject();
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* runtime_class) const;
};

// ---------------------------------------------------------------------------
// Message maps
// ---------------------------------------------------------------------------

// An entry's thunk calls the handler with the arguments its kind takes.
typedef LRESULT (*AFX_THUNK)(CCmdTarget* target, WPARAM wparam, LPARAM lparam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;  // the notification of a WM_COMMAND entry
  UINT nID;    // the control of a WM_COMMAND entry
  AFX_THUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace host {
namespace toolkit {

template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
using OwnerOf = typename MemberOf<decltype(F)>::type;

// The scroll bar or trackbar a scroll message names; null for the window's
// own bar.
CScrollBar* ScrollBarFromLParam(LPARAM lparam);

// A handler without arguments: commands, WM_DESTROY.
template <auto F>
LRESULT Command(CCmdTarget* target, WPARAM, LPARAM) {
  (static_cast<OwnerOf<F>*>(target)->*F)();
  return 0;
}
template <auto F>
LRESULT Message(CCmdTarget* target, WPARAM wparam, LPARAM lparam) {
  return (static_cast<OwnerOf<F>*>(target)->*F)(wparam, lparam);
}
template <auto F>
LRESULT Create(CCmdTarget* target, WPARAM, LPARAM lparam) {
  return (static_cast<OwnerOf<F>*>(target)->*F)(reinterpret_cast<CREATESTRUCTW*>(lparam));
}
template <auto F>
LRESULT Size(CCmdTarget* target, WPARAM wparam, LPARAM lparam) {
  (static_cast<OwnerOf<F>*>(target)->*F)(static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam));
  return 0;
}
template <auto F>
LRESULT Scroll(CCmdTarget* target, WPARAM wparam, LPARAM lparam) {
  (static_cast<OwnerOf<F>*>(target)->*F)(LOWORD(wparam), HIWORD(wparam),
                                         ScrollBarFromLParam(lparam));
  return 0;
}
template <auto F>
LRESULT Wheel(CCmdTarget* target, WPARAM wparam, LPARAM lparam) {
  const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  return (static_cast<OwnerOf<F>*>(target)->*F)(LOWORD(wparam), GET_WHEEL_DELTA_WPARAM(wparam),
                                                point);
}

}  // namespace toolkit
}  // namespace host

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(the_class, base_class)                                   \
  const AFX_MSGMAP* the_class::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* the_class::GetThisMessageMap() {                               \
    typedef the_class ThisClass;                                                   \
    typedef base_class TheBaseClass;                                               \
    static_cast<void>(static_cast<ThisClass*>(nullptr));                          \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                       \
  {0, 0, 0, nullptr}                                                            \
  }                                                                             \
  ;                                                                             \
  static const AFX_MSGMAP message_map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &message_map;                                                          \
  }

#define ON_COMMAND_CODE(code, id, member) \
  {WM_COMMAND, (UINT)(code), (UINT)(id), &host::toolkit::Command<member>},
#define ON_BN_CLICKED(id, member) ON_COMMAND_CODE(BN_CLICKED, id, member)
#define ON_LBN_SELCHANGE(id, member) ON_COMMAND_CODE(LBN_SELCHANGE, id, member)
#define ON_CBN_SELCHANGE(id, member) ON_COMMAND_CODE(CBN_SELCHANGE, id, member)
#define ON_MESSAGE(message, member) {(UINT)(message), 0, 0, &host::toolkit::Message<member>},
#define ON_WM_CREATE() {WM_CREATE, 0, 0, &host::toolkit::Create<&ThisClass::OnCreate>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, &host::toolkit::Command<&ThisClass::OnDestroy>},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, &host::toolkit::Size<&ThisClass::OnSize>},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, &host::toolkit::Scroll<&ThisClass::OnHScroll>},
#define ON_WM_VSCROLL() {WM_VSCROLL, 0, 0, &host::toolkit::Scroll<&ThisClass::OnVScroll>},
#define ON_WM_MOUSEWHEEL() {WM_MOUSEWHEEL, 0, 0, &host::toolkit::Wheel<&ThisClass::OnMouseWheel>},

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  ~CCmdTarget() override;
  // The first entry of this class's map, then its bases', that takes the
  // message answers it; *handled is false when none does.
  LRESULT DispatchMessageMap(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The window object of a handle: the one bound to it, else a temporary
  // one the toolkit keeps until the window is destroyed; null for none.
  static CWnd* FromHandle(HWND window);
  static CWnd* FromHandlePermanent(HWND window);
  BOOL Attach(HWND window);
  HWND Detach();

  BOOL CreateEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* text, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL DestroyWindow();

  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  UINT IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, UINT check);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void SetWindowText(const wchar_t* text);
  void ScrollWindow(int dx, int dy);
  BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL);
  int GetScrollPos(int bar) const;
  int SetScrollPos(int bar, int position, BOOL redraw = TRUE);

  // Messages reach here from the window procedure; the map first, then
  // DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // A queued message for this window or one inside it, before delivery;
  // TRUE consumes it.
  virtual BOOL PreTranslateMessage(MSG* message);
  // After WM_NCDESTROY, with the handle already detached.
  virtual void PostNcDestroy();

 protected:
  DECLARE_MESSAGE_MAP()
};

// The window class whose procedure routes every message to the window
// object bound to the handle.
extern const wchar_t kToolkitWindowClass[];

class CScrollBar : public CWnd {
 public:
  ~CScrollBar() override;
};

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog();
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;
  // A modeless dialog from the template of the current module's resources:
  // the window at the template's size (WM_CREATE finds no control), its
  // controls in template order, then WM_INITDIALOG.  FALSE when the
  // template is not found or a window cannot be made.
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------
// Application and module state
// ---------------------------------------------------------------------------

struct AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  CWinApp* m_pCurrentWinApp = nullptr;
};

// The state whose resources are current: the host's own until a guard
// switches to a module's.
AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
CWinApp* AfxGetApp();

// Switches the current module state for a scope and back.
class AFX_MAINTAIN_STATE {
 public:
  explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE();
  AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
  AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE afx_manage_state_guard(state)

// The module's own state: each module (built with hidden visibility and
// without unique globals) has its own copy of this function and its state.
inline AFX_MODULE_STATE* AfxGetStaticModuleState() {
  static AFX_MODULE_STATE state;
  return &state;
}

namespace host {

// A module's own state reaches the host from its static initialisers: its
// instance and resource handles become the handle of the module holding it.
void RegisterModuleState(AFX_MODULE_STATE* state);
// The state a module registered, the application object it holds; null
// when none.
AFX_MODULE_STATE* ModuleStateOf(HMODULE module);
CWinApp* ApplicationOf(HMODULE module);
// Forgets the state of a module about to be unmapped.
void ForgetModuleState(HMODULE module);

}  // namespace host

namespace {
struct AfxModuleStateRegistration {
  AfxModuleStateRegistration() { host::RegisterModuleState(AfxGetStaticModuleState()); }
} afx_module_state_registration;
}  // namespace

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(const wchar_t* app_name = nullptr);
  ~CWinApp() override;
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  const wchar_t* m_pszAppName = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

#endif
