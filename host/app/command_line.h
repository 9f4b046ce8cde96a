// The application object modules reach through host::TheApp(), and its
// command line: headless, Print appends to a log that tests read.
#ifndef PELKOR_HOST_COMMAND_LINE_H
#define PELKOR_HOST_COMMAND_LINE_H

#include <string>

#include "runtime/handles.h"

namespace host {

class View;

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Writes printf-style text (%ls for wide texts) to the command line,
  // exactly as formatted: no newline or separator is added, so two calls
  // leave their texts concatenated.  A null or failing format writes
  // nothing.
  void Print(const wchar_t* format, ...);

  // The host's main window: the active window unless another was made
  // active.
  HWND MainWnd() const;

  // The view the user works in; null when there is none.  Setting a view
  // that later goes leaves none active.
  View* ActiveView() const { return active_view_; }
  void SetActiveView(View* view) { active_view_ = view; }

  // Everything printed so far.
  const std::wstring& CommandLineText() const { return command_line_; }
  void ClearCommandLine() { command_line_.clear(); }

 private:
  std::wstring command_line_;
  View* active_view_ = nullptr;
};

// The one application of the host, made on first use.
App& TheApp();

}  // namespace host

#endif
