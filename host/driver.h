// Test controls of the stand-in host: what a scripted user or a test may do
// to the host and read back from it, beside what the platform's interface
// offers.
#ifndef PELKOR_HOST_DRIVER_H
#define PELKOR_HOST_DRIVER_H

#include <string>
#include <vector>

#include "runtime/handles.h"
#include "text/uuid.h"
#include "windows/windows.h"

namespace host {
namespace driver {

// ---------------------------------------------------------------------------
// Windows and messages
// ---------------------------------------------------------------------------

// Drops every window, queued message, class registration and log, and puts
// the metrics back to their defaults, without sending anything.
void ResetWindows();

// The host's main window, made on first use; the active window until
// another is set.
HWND MainWindow();

// Messages delivered at most by one pump, unless the pump is told otherwise.
constexpr int kDefaultPumpLimit = 10000;

// Delivers queued messages, first in first out, the toolkit's pre-translate
// hook first, until none is left or `limit` were delivered.  False when the
// limit stopped it: a handler that keeps feeding the queue, which the host
// log reports.
bool PumpMessages(int limit = kDefaultPumpLimit);
int QueuedMessageCount();
// Live windows, the main window included once it is made.
int WindowCount();

// The host's own lines: posts to no window (thread messages), a pump
// stopped at its limit, driver input that could not be delivered.
const std::vector<std::string>& HostLog();
void ClearHostLog();
void LogLine(const std::string& line);

// The user drags the thumb of a window's own scroll bar (SB_HORZ, SB_VERT)
// to `position`: WM_HSCROLL or WM_VSCROLL with SB_THUMBTRACK, then
// SB_THUMBPOSITION, both with the position (and SIF_TRACKPOS reading it
// back), then SB_ENDSCROLL.  False, logged, when the bar is not shown.
bool DragScrollThumb(HWND window, int bar, int position);

// Metrics a test may change: the scroll-bar thickness in pixels (17), the
// lines a wheel notch scrolls (3; WHEEL_PAGESCROLL for a page).
void SetScrollBarThickness(int pixels);
void SetWheelScrollLines(UINT lines);

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

// Gives a registered module a new install path in Windows form, e.g.
// L"C:\\Tools\\Toy\\ToyA.so".  False for an unknown handle or an empty path.
bool InstallModuleAs(HMODULE handle, const wchar_t* path);

// Adds an entry installed at path that shares the resources of
// share_resources_of (null: none of its own).  Its new handle, or null for
// an empty path or an unknown module to share with.  Remove it with
// host::UnregisterModule.
HMODULE AddModuleEntry(const wchar_t* path, HMODULE share_resources_of);

// The lines ShellExecuteW has logged, oldest first.
std::vector<std::wstring> ShellExecuteLog();
void ClearShellExecuteLog();

// ---------------------------------------------------------------------------
// Plug-in modules
// ---------------------------------------------------------------------------

// What test modules report of their life (static objects made and
// destroyed, hooks called), in order.
void NoteModuleEvent(const std::string& event);
const std::vector<std::string>& ModuleEvents();
void ClearModuleEvents();
// What a test module's OnLoadPlugIn and its application's InitInstance
// answer (TRUE unless told otherwise).
void SetToyLoadAnswer(int answer);
int ToyLoadAnswer();
void SetToyInitAnswer(int answer);
int ToyInitAnswer();

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// The command line's text, everything printed since the last clear.
std::wstring CommandLineText();
void ClearCommandLine();

// ---------------------------------------------------------------------------
// Dock bar
// ---------------------------------------------------------------------------

// The size, in pixels, a panel is given when its tab opens (250 x 700).
void SetDockAreaSize(int width, int height);
// Whether a panel's first window is made at the next pump rather than
// when its tab is opened (off).
void SetDockBarCreationDeferred(bool deferred);
// The user hides or shows a tab's dock bar; false for an unknown tab.
bool HideDockBarTab(const geo::Uuid& tab_id);
bool ShowDockBarTab(const geo::Uuid& tab_id);
// Destroys and deletes every registered panel, forgets the tabs and puts
// the dock area and the deferral back to their defaults.
void ResetDockBar();

}  // namespace driver
}  // namespace host

#endif
