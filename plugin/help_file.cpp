// The help file beside the plug-in's file.
#include "help_file.h"

#include <cwchar>

#include "host_adapter.h"

namespace {

constexpr DWORD kPathCapacity = 512;

}  // namespace

void OpenHelpFileBeside(const wchar_t* module_name) {
  wchar_t path[kPathCapacity] = {};
  const HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) return;
  // A path cut short at the buffer's end names no file beside which to look.
  const DWORD length = GetModuleFileNameW(module, path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return;
  // The plug-in's file name has one capital P, its first letter, so the
  // last P of the path starts it: before it lies the folder and separator.
  wchar_t* file_name = std::wcsrchr(path, L'P');
  if (file_name == nullptr) return;
  *file_name = L'\0';
  if (wcscat_s(path, L"PelkorHelp.chm") != 0) return;
  ShellExecuteW(nullptr, L"open", path, nullptr, nullptr, 1);
}
