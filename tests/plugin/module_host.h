// The host as the plug-in module's tests take it: no windows, tabs,
// command-line text or kernel left by a test before, the seam spying with
// an empty log; and the same state restored after the module unloads.
#ifndef PELKOR_TESTS_PLUGIN_MODULE_HOST_H
#define PELKOR_TESTS_PLUGIN_MODULE_HOST_H

#include "driver.h"
#include "pelkor/pelkor_kernel.h"
#include "plugins/plugins.h"
#include "session/kernel_seam.h"

namespace module_host {

// Before the module loads, which starts the kernel again.
inline void CleanHost() {
  host::kernel_seam::Reset();
  host::driver::ResetWindows();
  host::driver::ResetDockBar();
  host::driver::ClearCommandLine();
  VK_terminate_kernel();
}

// Unloads module unless it is null, then cleans up after it.
inline void ReleaseModule(HMODULE& module) {
  if (module != nullptr) host::UnloadPlugInModule(module);
  module = nullptr;
  host::driver::ResetDockBar();
  host::driver::ResetWindows();
  VK_terminate_kernel();
  host::kernel_seam::Reset();
}

}  // namespace module_host

#endif
