// The session log: entries kept raw (a kernel call by its index, completed
// once the call returns), labelled only when printed, so that labels
// follow the order in which the printed log first shows each thing.
#include "session/session_log.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <utility>

#include "app/command_line.h"
#include "controls/controls.h"
#include "display/view.h"
#include "driver.h"
#include "session/host_session.h"
#include "text/utf8.h"

namespace host {

namespace {

// The session listening to the kernel seam, whose observer is a plain
// function.
SessionLog* listening = nullptr;

// Kept as an array, not a pointer, so that sizeof kRefusedPick - 1 gives its length, 14
// characters, when OnHostLogLine cuts the prefix off: "pick: refused Top" leaves "Top".
const char kRefusedPick[] = "pick: refused ";

std::string utf8(const std::wstring& text) { return geo::Utf8FromWide(text.c_str(), text.size()); }

struct MessageName {
  UINT message;
  const char* name;
};

// Searched from the top by message_name. A message that is absent here still prints, as an offset
// from WM_USER or in hex, so the table only has to grow for readability.
const MessageName kMessageNames[] = {
    {WM_NULL, "WM_NULL"},
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_ENABLE, "WM_ENABLE"},
    {WM_SETTEXT, "WM_SETTEXT"},
    {WM_GETTEXT, "WM_GETTEXT"},
    {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
    {WM_NCCREATE, "WM_NCCREATE"},
    {WM_NCDESTROY, "WM_NCDESTROY"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_INITDIALOG, "WM_INITDIALOG"},
    {WM_COMMAND, "WM_COMMAND"},
    {WM_HSCROLL, "WM_HSCROLL"},
    {WM_VSCROLL, "WM_VSCROLL"},
    {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
    {BM_GETCHECK, "BM_GETCHECK"},
    {BM_SETCHECK, "BM_SETCHECK"},
    {BM_CLICK, "BM_CLICK"},
    {LB_ADDSTRING, "LB_ADDSTRING"},
    {LB_INSERTSTRING, "LB_INSERTSTRING"},
    {LB_DELETESTRING, "LB_DELETESTRING"},
    {LB_RESETCONTENT, "LB_RESETCONTENT"},
    {LB_SETCURSEL, "LB_SETCURSEL"},
    {LB_GETCURSEL, "LB_GETCURSEL"},
    {LB_GETTEXT, "LB_GETTEXT"},
    {LB_GETTEXTLEN, "LB_GETTEXTLEN"},
    {LB_GETCOUNT, "LB_GETCOUNT"},
    {LB_FINDSTRING, "LB_FINDSTRING"},
    {LB_GETITEMDATA, "LB_GETITEMDATA"},
    {LB_SETITEMDATA, "LB_SETITEMDATA"},
    {LB_FINDSTRINGEXACT, "LB_FINDSTRINGEXACT"},
    {CB_ADDSTRING, "CB_ADDSTRING"},
    {CB_DELETESTRING, "CB_DELETESTRING"},
    {CB_GETCOUNT, "CB_GETCOUNT"},
    {CB_GETCURSEL, "CB_GETCURSEL"},
    {CB_GETLBTEXT, "CB_GETLBTEXT"},
    {CB_GETLBTEXTLEN, "CB_GETLBTEXTLEN"},
    {CB_INSERTSTRING, "CB_INSERTSTRING"},
    {CB_RESETCONTENT, "CB_RESETCONTENT"},
    {CB_SETCURSEL, "CB_SETCURSEL"},
    {CB_GETITEMDATA, "CB_GETITEMDATA"},
    {CB_SETITEMDATA, "CB_SETITEMDATA"},
};

// Messages whose lparam is a text, logged as that text.
bool carries_text(UINT message) {
  // OnMessage reads the lparam of these as a zero-terminated wide text, so a message belongs here
  // only if its lparam points at one on arrival. WM_GETTEXT, LB_GETTEXT and CB_GETLBTEXT stay out
  // because theirs is a buffer still to be filled.
  switch (message) {
    case WM_SETTEXT:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case CB_ADDSTRING:
    case CB_INSERTSTRING: return true;
    default: return false;
  }
}

// Messages whose lparam is the window of the control that sent them.
bool carries_control(UINT message) {
  return message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL;
}

std::string message_name(UINT message) {
  for (const MessageName& entry : kMessageNames)
    if (entry.message == message) return entry.name;
  char text[32];
  // The range a window class may use for its own messages, 0x0400 to 0x7fff: 0x0405 prints as
  // "WM_USER+5", while 0x8001 falls past it and prints as "0x8001".
  if (message >= WM_USER && message < WM_USER + 0x7c00)
    std::snprintf(text, sizeof text, "WM_USER+%u", message - WM_USER);
  else
    std::snprintf(text, sizeof text, "0x%04x", message);
  return text;
}

// A parameter beyond 32 bits can only be an address: it is printed as
// such, without its value, which differs from run to run.
std::string parameter(std::uint64_t value) {
  return value > 0xffffffffu ? std::string("ptr") : std::to_string(value);
}

// The session's own windows by name ("main", "panel", "panel#341" for a
// control of the panel, "view:Top"); empty for any other.
std::string WindowName(const HostSession& session, HWND window) {
  if (window == nullptr) return "null";
  if (window == driver::MainWindow()) return "main";
  const HWND panel = session.PanelWindow();
  if (panel != nullptr && window == panel) return "panel";
  // The null test on panel matters: GetParent gives null for a window without a parent, which
  // would otherwise match a panel that does not exist. Only direct children of the panel are named
  // this way.
  if (panel != nullptr && GetParent(window) == panel) return "panel#" + std::to_string(GetDlgCtrlID(window));
  for (const View* view : Views())
    if (view->GetSafeHwnd() == window) return "view:" + utf8(view->Title());
  return std::string();
}

}  // namespace

// Labels in order of first appearance in the printed log.
class SessionLog::Printer {
 public:
  explicit Printer(const HostSession& session) : session_(session) {}

  std::string Window(HWND window) {
    const std::string name = WindowName(session_, window);
    return name.empty() ? Label(windows_, window, "hwnd") : name;
  }

  // Compares the address with the listed views but never reads through it, so the address of an
  // object already gone can still be printed.
  std::string Address(const void* address) {
    if (address == nullptr) return "null";
    for (const View* view : Views())
      if (static_cast<const void*>(view) == address) return "view:" + utf8(view->Title());
    return Label(addresses_, address, "ptr");
  }

  std::string Object(const geo::Uuid& id) {
    if (id == geo::kNilUuid) return "null";
    if (const std::string* name = session_.NameOf(id)) return *name;
    return Label(objects_, id, "obj");
  }

  std::string Print(const Entry& entry) {
    switch (entry.kind) {
      case Entry::line: return entry.text;
      case Entry::window_message: return Message(entry);
      case Entry::kernel_call: {
        const auto& calls = kernel_seam::Calls();
        // The entry holds only an index into the seam's list, so the call is read here, at print
        // time, with what it gained on returning. If the seam has been reset, the index may lie
        // past the end of the list.
        if (entry.call >= calls.size()) return "kernel call lost to a reset of the seam";
        // Passing Address in makes a kernel call and a host event that mention the same pointer
        // show the same label.
        return "kernel " +
               calls[entry.call].Text([this](const void* address) { return Address(address); });
      }
      case Entry::event: return Event(entry.host_event);
      case Entry::replay:
        return "replay " + Object(entry.output) + (entry.replaced ? ": replaced" : ": kept, the answer null");
    }
    return std::string();
  }

 private:
  // The number comes from the size of the map, which never shrinks while printing, so no label is
  // given twice. Each kind counts on its own: the third unnamed window is "hwnd3" even if no "ptr"
  // has appeared yet.
  template <class Key>
  static std::string Label(std::map<Key, std::string>& labels, const Key& key, const char* kind) {
    const auto found = labels.find(key);
    if (found != labels.end()) return found->second;
    std::string label = kind + std::to_string(labels.size() + 1);
    labels.emplace(key, label);
    return label;
  }

  std::string Message(const Entry& entry) {
    // The name taken on arrival wins, since the window may be gone by the time the log is printed.
    // Only a window that had no name then is looked up again and, failing that, labelled.
    const std::string window = entry.window_name.empty() ? Window(entry.window) : entry.window_name;
    std::string text = std::string(entry.posted ? "post " : "send ") + window + " " +
                       message_name(entry.message) + " " + parameter(entry.wparam) + " ";
    // An empty text parameter was stored with its quotes, so it still counts as present here and
    // prints as "". A click on control 341 posted to the panel reads "post panel WM_COMMAND 341
    // panel#341"; with a zero lparam the last word is "null", the name WindowName gave it.
    if (!entry.text.empty())
      text += entry.text;
    else if (!entry.control_name.empty())
      text += entry.control_name;
    else if (carries_control(entry.message) && entry.lparam != 0)
      text += Window(reinterpret_cast<HWND>(entry.lparam));
    else
      text += parameter(static_cast<std::uint64_t>(entry.lparam));
    return text;
  }

  std::string Event(const host::Event& event) {
    std::string text = "event " + event.operation + "(" + event.arguments + ")";
    if (!event.objects.empty()) {
      text += " [";
      for (std::size_t i = 0; i < event.objects.size(); ++i)
        text += (i > 0 ? ", " : "") + Address(event.objects[i]);
      text += "]";
    }
    if (!event.view.empty()) text += " in " + utf8(event.view);
    if (event.drawn) {
      char color[32];
      std::snprintf(color, sizeof color, " colour %d,%d,%d", event.color.Red(), event.color.Green(),
                    event.color.Blue());
      text += color;
    }
    return text;
  }

  const HostSession& session_;
  std::map<HWND, std::string> windows_;
  std::map<const void*, std::string> addresses_;
  std::map<geo::Uuid, std::string> objects_;
};

// Both counters start at the present sizes, so what the host logged before this object existed
// stays out of the log.
SessionLog::SessionLog(const HostSession& session)
    : session_(session),
      events_seen_(EventLog().size()),
      command_line_seen_(TheApp().CommandLineText().size()) {
  previous_observer_ = SetWindowSystemObserver(this);
  // Set before the kernel observer is installed, because OnKernelCall is static and reaches the
  // log only through this pointer.
  listening = this;
  previous_call_observer_ = kernel_seam::SetCallObserver(&SessionLog::OnKernelCall);
  // The hook captures this, so it must not outlive the object; the destructor puts the previous
  // hook back first.
  previous_replay_hook_ = Doc::SetReplayHook(
      [this](const host::Object& output, const host::Object* answer) { OnReplay(output, answer); });
}

SessionLog::~SessionLog() {
  Doc::SetReplayHook(previous_replay_hook_);
  kernel_seam::SetCallObserver(previous_call_observer_);
  listening = nullptr;
  SetWindowSystemObserver(previous_observer_);
}

void SessionLog::Add(Entry entry) {
  // Events and command-line text that came before this entry must go in ahead of it, or the list
  // would lose its order.
  CatchUp();
  entries_.push_back(std::move(entry));
}

void SessionLog::CatchUp() {
  const std::vector<host::Event>& events = EventLog();
  if (events.size() < events_seen_) events_seen_ = 0;  // a test cleared it
  for (; events_seen_ < events.size(); ++events_seen_) {
    Entry entry;
    entry.kind = Entry::event;
    // Copied, because the event log may be cleared before Text prints the entry.
    entry.host_event = events[events_seen_];
    entries_.push_back(std::move(entry));
  }
  const std::wstring& command_line = TheApp().CommandLineText();
  if (command_line.size() < command_line_seen_) command_line_seen_ = 0;
  if (command_line.size() > command_line_seen_) {
    Entry entry;
    // All text added since the last look becomes one entry: with 10 characters seen and 16
    // present, the last 6 are printed together. The kind stays at its default, line.
    entry.text = "print \"" + utf8(command_line.substr(command_line_seen_)) + "\"";
    entries_.push_back(std::move(entry));
    command_line_seen_ = command_line.size();
  }
}

void SessionLog::Note(const std::string& line) {
  Entry entry;
  entry.text = "session " + line;
  Add(std::move(entry));
}

void SessionLog::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) {
  Entry entry;
  entry.kind = Entry::window_message;
  entry.window = window;
  entry.message = message;
  entry.wparam = wparam;
  entry.lparam = lparam;
  entry.posted = posted;
  // Names are resolved while the message is being delivered, when the window and its parent still
  // exist to be asked.
  entry.window_name = WindowName(session_, window);
  if (carries_control(message)) entry.control_name = WindowName(session_, reinterpret_cast<HWND>(lparam));
  if (carries_text(message) && lparam != 0) {
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    // The text is copied now because the sender's buffer need not last beyond the message. A null
    // lparam leaves the entry without text, and it prints as 0.
    entry.text = "\"" + geo::Utf8FromWide(text, std::wcslen(text)) + "\"";
  }
  Add(std::move(entry));
}

void SessionLog::OnHostLogLine(const std::string& line) {
  // rfind with position 0 can match only at the start, so this is a prefix test. The line is also
  // logged in full below.
  if (line.rfind(kRefusedPick, 0) == 0) refused_picks_.push_back(line.substr(sizeof kRefusedPick - 1));
  Entry entry;
  entry.text = "host " + line;
  Add(std::move(entry));
}

void SessionLog::OnKernelCall(std::size_t index) {
  if (listening == nullptr) return;
  Entry entry;
  entry.kind = Entry::kernel_call;
  entry.call = index;
  listening->Add(std::move(entry));
}

void SessionLog::OnReplay(const Object& output, const Object* answer) {
  Entry entry;
  entry.kind = Entry::replay;
  // Only the id is kept, so printing does not depend on the object still being there.
  entry.output = output.Id();
  entry.replaced = answer != nullptr;
  Add(std::move(entry));
}

std::string SessionLog::Text() {
  // Whatever the host logged since the last entry comes last.
  CatchUp();
  // A new Printer for every call starts the labels at 1 again, and the entries are kept, so
  // calling Text twice repeats the earlier lines. They must be printed front to back, since
  // printing is what hands out the labels.
  Printer printer(session_);
  std::string text;
  for (const Entry& entry : entries_) text += printer.Print(entry) + "\n";
  return text;
}

}  // namespace host
