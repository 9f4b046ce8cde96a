// Window objects are bound to their handles in one table; the toolkit's
// window procedure looks the object up and hands it the message.  A
// window being created is bound before its first message (WM_CREATE)
// arrives.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "resources/resources.h"
#include "runtime/modules.h"

namespace {

// Holds each object Attach has bound, under its handle, without owning it. While an entry stands,
// its object's m_hWnd equals the key. Like the other tables here it is a function-local static,
// built on first use, so constructors that run at load can use it in any order.
std::map<HWND, CWnd*>& permanent() {
  static std::map<HWND, CWnd*> table;
  return table;
}

// Window objects made for handles nobody bound, kept until the window goes.
std::map<HWND, std::unique_ptr<CWnd>>& temporary() {
  // Owned by the table: erasing an entry deletes the object, so a pointer got from FromHandle dies
  // with the window, or earlier if another object is attached to it.
  static std::map<HWND, std::unique_ptr<CWnd>> table;
  return table;
}

// Scroll-bar objects for the controls a scroll message names.
std::map<HWND, std::unique_ptr<CScrollBar>>& temporary_scroll_bars() {
  static std::map<HWND, std::unique_ptr<CScrollBar>> table;
  return table;
}

// The object whose CreateEx is still waiting for its window's first message. There is one slot, so
// it must be emptied before anything can create another toolkit window.
CWnd*& window_in_creation() {
  static CWnd* creating = nullptr;
  return creating;
}

// Looks up the bound object, or binds the one waiting in the creation slot on the window's first
// message, then lets its WindowProc answer. Messages for a handle with neither get the platform's
// default.
LRESULT toolkit_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  if (object == nullptr && window_in_creation() != nullptr) {
    object = window_in_creation();
    // Emptied before the message is delivered: a WM_CREATE handler may create further toolkit
    // windows, and they must not find this object in the slot.
    window_in_creation() = nullptr;
    object->Attach(window);
  }
  if (object == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  const LRESULT answer = object->WindowProc(message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The table is asked again because a handler may have detached or rebound the window.
    // Detaching comes before PostNcDestroy so that an override may delete the object: its
    // destructor then sees a null handle, and nothing below touches the object.
    if (CWnd::FromHandlePermanent(window) == object) {
      object->Detach();
      object->PostNcDestroy();
    }
  }
  return answer;
}

// A queued message goes to the pre-translation of its window's object and
// then of each parent's, the first TRUE consuming it.
bool pre_translate(MSG* message) {
  // Only bound objects are asked, so the walk creates no temporary ones. A message without a
  // window skips the loop and is left to normal delivery.
  for (HWND window = message->hwnd; window != nullptr; window = GetParent(window)) {
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object != nullptr && object->PreTranslateMessage(message)) return true;
  }
  return false;
}

// Its one instance is constructed at load and connects the toolkit to the host: the window class,
// the pre-translation hook and the clean-up when a window goes.
struct ToolkitSetup {
  ToolkitSetup() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = toolkit_procedure;
    window_class.lpszClassName = kToolkitWindowClass;
    host::RegisterSystemClass(window_class);
    host::SetPreTranslateHook(pre_translate);
    // Window objects made for handles go with their windows, whatever class
    // the window is; a bound object is only let go (its owner deletes it).
    host::AddWindowGoneObserver([](HWND window) {
      // Deleting a temporary object does not destroy the window again, since ~CWnd acts only for
      // the object bound in the permanent table.
      temporary().erase(window);
      temporary_scroll_bars().erase(window);
      // A window of another class never passes through toolkit_procedure, so its binding ends
      // here, without a call to PostNcDestroy.
      if (CWnd* bound = CWnd::FromHandlePermanent(window)) bound->Detach();
    });
  }
} setup_at_load;

// Holds pointers to states that live inside their modules, so an entry must be forgotten before
// its module is unmapped.
std::map<HMODULE, AFX_MODULE_STATE*>& module_states() {
  static std::map<HMODULE, AFX_MODULE_STATE*> table;
  return table;
}

// The live application objects in order of construction; the CWinApp constructor adds to it and
// the destructor removes.
std::vector<CWinApp*>& applications() {
  static std::vector<CWinApp*> list;
  return list;
}

// Returns a reference so that AFX_MAINTAIN_STATE can switch the pointer. There is a single pointer
// for all threads, and it starts at the host's own state.
AFX_MODULE_STATE*& current_module_state() {
  static AFX_MODULE_STATE host_state;
  static AFX_MODULE_STATE* current = &host_state;
  return current;
}

}  // namespace

// Constant data, in place before any constructor runs at load; ToolkitSetup above relies on that.
const wchar_t kToolkitWindowClass[] = L"PelkorToolkitWindow";

// ---------------------------------------------------------------------------
// Run-time classes
// ---------------------------------------------------------------------------

CObject* CRuntimeClass::CreateObject() const {
  // The object comes from new in IMPLEMENT_DYNCREATE and belongs to the caller.
  return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

// Follows the base pointers and compares addresses, not names. A class counts as derived from
// itself: for CDialog the walk visits CDialog, CWnd, CCmdTarget and CObject.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

// The root of every chain: its null base ends the walk in IsDerivedFrom.
const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};

CObject::~CObject() = default;

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Uses the virtual GetRuntimeClass, so a class that declares none answers as its nearest base that
// does; a CScrollBar reports CWnd.
BOOL CObject::IsKindOf(const CRuntimeClass* runtime_class) const {
  return GetRuntimeClass()->IsDerivedFrom(runtime_class);
}

// ---------------------------------------------------------------------------
// Message maps
// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::~CCmdTarget() = default;

// The last map of every chain: no entries but the terminator, and a null base function that stops
// DispatchMessageMap.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP message_map = {nullptr, entries};
  return &message_map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Starts at the most derived map, through the virtual GetMessageMap, and moves to the base map
// when a table's null pfn is reached. A derived entry therefore hides a base entry for the same
// message.
LRESULT CCmdTarget::DispatchMessageMap(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      if (entry->nMessage != message) continue;
      // A command must match in both halves of wparam. With wparam 0x000103E9 the code is 1 and
      // the id 1001, so only an entry with nCode 1 and nID 1001 takes it. Other messages ignore
      // both fields.
      if (message == WM_COMMAND &&
          (entry->nCode != HIWORD(wparam) || entry->nID != LOWORD(wparam)))
        continue;
      *handled = true;
      // The flag is set before the call and the target is not used after it, so the answer may be
      // 0 and still count as handled.
      return entry->pfn(this, wparam, lparam);
    }
  }
  *handled = false;
  return 0;
}

namespace host {
namespace toolkit {

CScrollBar* ScrollBarFromLParam(LPARAM lparam) {
  const HWND control = reinterpret_cast<HWND>(lparam);
  if (control == nullptr || !IsWindow(control)) return nullptr;
  // The cast also fails for a control bound to an object of another class; that control gets a
  // separate CScrollBar below, so the handler always receives the type it expects.
  if (auto* bound = dynamic_cast<CScrollBar*>(CWnd::FromHandlePermanent(control))) return bound;
  std::unique_ptr<CScrollBar>& made = temporary_scroll_bars()[control];
  if (!made) {
    made.reset(new CScrollBar);
    // Set directly rather than by Attach, which keeps the object out of the permanent table, so
    // deleting it leaves the control alone.
    made->m_hWnd = control;
  }
  return made.get();
}

}  // namespace toolkit
}  // namespace host

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Destroys the window only when this object is the one bound to it; temporary objects carry a
// handle too but fail the test.
CWnd::~CWnd() {
  if (m_hWnd != nullptr && permanent().count(m_hWnd) != 0 && permanent()[m_hWnd] == this) {
    const HWND window = m_hWnd;
    // Detached first, so messages sent during destruction no longer reach an object whose derived
    // parts are already gone.
    Detach();
    ::DestroyWindow(window);
  }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  const auto found = permanent().find(window);
  return found != permanent().end() ? found->second : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) {
  // Dead handles are refused because their clean-up has already run, and a temporary object made
  // now would stay in the table.
  if (window == nullptr || !IsWindow(window)) return nullptr;
  if (CWnd* bound = FromHandlePermanent(window)) return bound;
  std::unique_ptr<CWnd>& made = temporary()[window];
  if (!made) {
    made.reset(new CWnd);
    made->m_hWnd = window;
  }
  return made.get();
}

// Keeps the binding one to one: it refuses a null handle, an object that already has a window and
// a handle that already has an object. A temporary object for the handle is deleted.
BOOL CWnd::Attach(HWND window) {
  if (window == nullptr || m_hWnd != nullptr || FromHandlePermanent(window) != nullptr) return FALSE;
  m_hWnd = window;
  permanent()[window] = this;
  temporary().erase(window);
  return TRUE;
}

// Ends the binding and hands back the handle; the window itself lives on. Without a window it
// returns null.
HWND CWnd::Detach() {
  const HWND window = m_hWnd;
  if (window != nullptr) permanent().erase(window);
  m_hWnd = nullptr;
  return window;
}

BOOL CWnd::CreateEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* text, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
  if (m_hWnd != nullptr) return FALSE;
  // CreateWindowExW delivers the first messages before it returns, so the procedure must be able
  // to find the object during the call.
  window_in_creation() = this;
  // The platform wants a size, not corners: a rect of 10, 20, 110, 70 gives a window of 100 by 50.
  HWND window = CreateWindowExW(
      ex_style, class_name != nullptr ? class_name : kToolkitWindowClass, text, style, rect.left,
      rect.top, rect.right - rect.left, rect.bottom - rect.top,
      parent != nullptr ? parent->m_hWnd : nullptr,
      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), AfxGetInstanceHandle(), param);
  // Still set when creation failed early or the class has another procedure; left there, it would
  // bind this object to the next unrelated toolkit window.
  window_in_creation() = nullptr;
  // A window of another class's procedure never met the toolkit's: bind
  // the object to it here, as a subclassed window would be.
  if (window != nullptr && m_hWnd == nullptr && !Attach(window)) {
    ::DestroyWindow(window);
    window = nullptr;
  }
  return window != nullptr ? TRUE : FALSE;
}

// m_hWnd is not cleared here; that happens when the binding is let go during destruction.
BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return PostMessageW(m_hWnd, message, wparam, lparam);
}

// May return a temporary object, so callers should not keep the pointer beyond the window's life.
// A missing control gives null.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(::GetDlgItem(m_hWnd, id), message, wparam, lparam);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  return static_cast<UINT>(SendMessageW(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0));
}

void CWnd::CheckDlgButton(int id, UINT check) {
  SendMessageW(::GetDlgItem(m_hWnd, id), BM_SETCHECK, check, 0);
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::SetWindowText(const wchar_t* text) { SetWindowTextW(m_hWnd, text); }

void CWnd::ScrollWindow(int dx, int dy) { ::ScrollWindow(m_hWnd, dx, dy, nullptr, nullptr); }

// Fills in cbSize but leaves fMask to the caller, unlike GetScrollInfo. TRUE means the call was
// made; the position the platform returns is dropped.
BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw) {
  if (info == nullptr || !IsWindow(m_hWnd)) return FALSE;
  info->cbSize = sizeof(SCROLLINFO);
  ::SetScrollInfo(m_hWnd, bar, info, redraw);
  return TRUE;
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) {
  if (info == nullptr) return FALSE;
  info->cbSize = sizeof(SCROLLINFO);
  info->fMask = mask;
  return ::GetScrollInfo(m_hWnd, bar, info);
}

int CWnd::GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }

// Returns the previous position, not the new one.
int CWnd::SetScrollPos(int bar, int position, BOOL redraw) {
  return ::SetScrollPos(m_hWnd, bar, position, redraw);
}

// The flag decides, not the answer, since 0 is a valid reply from a handler. The fallback is
// virtual, which is how CDialog gets WM_INITDIALOG.
LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  const LRESULT answer = DispatchMessageMap(message, wparam, lparam, &handled);
  return handled ? answer : DefWindowProc(message, wparam, lparam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// An object that owns itself can delete itself in an override, as toolkit_procedure does not use
// it afterwards.
void CWnd::PostNcDestroy() {}

CScrollBar::~CScrollBar() = default;

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// Only records its arguments. Create replaces both, the parent even when its own parent argument
// is left at null.
CDialog::CDialog(UINT template_id, CWnd* parent) : m_nIDTemplate(template_id), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  // Follows the current module state, so a module must have its state switched in, as with
  // AFX_MANAGE_STATE, before calling Create.
  const auto* resources =
      static_cast<const host::ResourceSet*>(host::ResourcesOfHandle(AfxGetResourceHandle()));
  const host::DialogTemplate* dialog =
      resources != nullptr ? resources->Dialog(static_cast<int>(template_id)) : nullptr;
  // Checked before any member changes, so a refused call leaves the dialog as it was.
  if (dialog == nullptr || m_hWnd != nullptr) return FALSE;
  m_nIDTemplate = template_id;
  m_pParentWnd = parent;
  const auto px = [](int du) { return host::DialogUnitsToPixelsX(du); };
  const auto py = [](int du) { return host::DialogUnitsToPixelsY(du); };
  // Position and size are converted separately and then added, so the subtraction in CreateEx
  // gives back exactly the converted size: 15 plus 300 makes 315, and the width is 300 again.
  // Converting the sum could round differently.
  const RECT rect{px(dialog->x), py(dialog->y), px(dialog->x) + px(dialog->cx),
                  py(dialog->y) + py(dialog->cy)};
  if (!CreateEx(dialog->ex_style, nullptr, dialog->title.c_str(), dialog->style, rect, parent, 0))
    return FALSE;
  for (const host::DialogControl& control : dialog->controls) {
    const std::wstring class_name = control.ClassName();
    // An ordinal title is a resource number, not text, so the control starts with empty text.
    const std::wstring text = control.title.is_ordinal ? std::wstring() : control.title.name;
    const HWND made = CreateWindowExW(
        control.ex_style, class_name.c_str(), text.c_str(), control.style | WS_CHILD, px(control.x),
        py(control.y), px(control.cx), py(control.cy), m_hWnd,
        reinterpret_cast<HMENU>(static_cast<std::intptr_t>(control.id)), AfxGetInstanceHandle(),
        nullptr);
    // Destroying the dialog takes the controls made so far with it, so no half-built dialog
    // remains.
    if (made == nullptr) {
      DestroyWindow();
      return FALSE;
    }
  }
  // Sent only once every control exists, so OnInitDialog can reach them. It arrives through the
  // message map and then DefWindowProc; its answer does not affect the result of Create.
  SendMessage(WM_INITDIALOG, 0, 0);
  return TRUE;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

// A dialog answers what its map does not handle with 0, as the platform's
// dialog procedure does, but still keeps its text and its wheel behaviour.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::DefWindowProc(message, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Application and module state
// ---------------------------------------------------------------------------

AFX_MODULE_STATE* AfxGetModuleState() { return current_module_state(); }

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

// A null state leaves the current one in place. The previous state is saved either way, so the
// destructor can restore it unconditionally. Nested guards must end in reverse order, as scopes
// do.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : previous_(current_module_state()) {
  if (state != nullptr) current_module_state() = state;
}

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() { current_module_state() = previous_; }

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const wchar_t* app_name) : m_pszAppName(app_name) {
  // The name is kept as a pointer, so the text must outlive the object.
  applications().push_back(this);
}

CWinApp::~CWinApp() {
  auto& list = applications();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Clears the pointer in each registered state, or AfxGetApp would return a deleted object.
  for (auto& entry : module_states())
    if (entry.second->m_pCurrentWinApp == this) entry.second->m_pCurrentWinApp = nullptr;
}

namespace host {

// The registration object in toolkit.h exists once per source file, so one module may call this
// several times with the same state; storing through the index simply writes the same pointer
// again. An address that belongs to no module registers nothing.
void RegisterModuleState(AFX_MODULE_STATE* state) {
  const HMODULE module = RegisterModuleAt(state);
  if (module == nullptr) return;
  state->m_hCurrentInstanceHandle = module;
  state->m_hCurrentResourceHandle = module;
  module_states()[module] = state;
}

AFX_MODULE_STATE* ModuleStateOf(HMODULE module) {
  const auto found = module_states().find(module);
  return found != module_states().end() ? found->second : nullptr;
}

// Only the table entry goes. No guard should still have this state current when its module is
// unmapped.
void ForgetModuleState(HMODULE module) { module_states().erase(module); }

// Finds the application by which module holds the object's address; if a module has several, the
// first constructed wins.
CWinApp* ApplicationOf(HMODULE module) {
  for (CWinApp* app : applications())
    if (ModuleHolding(app) == module) return app;
  return nullptr;
}

}  // namespace host

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }
