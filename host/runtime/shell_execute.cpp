// The logged, inert ShellExecuteW.
#include "runtime/shell_execute.h"

#include <cstdint>

#include "driver.h"

namespace host {
namespace {

// What the stand-in answers for a call it took: any value above 32 means
// success on the platform.
constexpr std::uintptr_t kExecuted = 42;

// Never deleted, so a call made while the process exits still has a log to write to.
std::vector<std::wstring>& shell_log() {
  static std::vector<std::wstring>* log = new std::vector<std::wstring>;
  return *log;
}

// Null is written without quotes, which tells it apart from an empty text, written as "". Quotes
// inside the text are not escaped.
std::wstring quoted(const wchar_t* text) {
  return text != nullptr ? L"\"" + std::wstring(text) + L"\"" : L"null";
}

}  // namespace

namespace driver {

// Answers a copy, which later calls and clearing leave unchanged.
std::vector<std::wstring> ShellExecuteLog() { return shell_log(); }
void ClearShellExecuteLog() { shell_log().clear(); }

}  // namespace driver
}  // namespace host

extern "C" HINSTANCE ShellExecuteW(HWND, const wchar_t* verb,
                                   const wchar_t* file,
                                   const wchar_t* parameters,
                                   const wchar_t* directory, int show) {
  using host::quoted;
  // Logged before the file is checked, so a call answered with SE_ERR_FNF appears in the log too.
  host::shell_log().push_back(L"ShellExecuteW(" + quoted(verb) + L", " +
                              quoted(file) + L", " + quoted(parameters) +
                              L", " + quoted(directory) + L", " +
                              std::to_wstring(show) + L")");
  const bool has_file = file != nullptr && *file != 0;
  // The platform returns a number in the form of a handle: 42 is above 32 and reads as success, 2
  // as failure. Neither may be used as a module.
  return reinterpret_cast<HINSTANCE>(has_file ? host::kExecuted
                                              : std::uintptr_t{SE_ERR_FNF});
}
