// The application's command line.
#include "app/command_line.h"

#include <cstdarg>

#include "text/wide_format.h"
#include "driver.h"

namespace host {

App::App() = default;

App::~App() = default;

void App::Print(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  command_line_ += geo::FormatWideV(format, arguments);
  va_end(arguments);
}

App& TheApp() {
  // Never destroyed: modules unmapped at exit may still print.
  static App* app = new App;
  return *app;
}

namespace driver {

std::wstring CommandLineText() { return TheApp().CommandLineText(); }
void ClearCommandLine() { TheApp().ClearCommandLine(); }

}  // namespace driver
HWND App::MainWnd() const { return driver::MainWindow(); }

}  // namespace host
