// Exported start, stop and version.
#include "api/export_guard.h"
#include "api/kernel_start_stop.h"
#include "pelkor/pelkor_kernel.h"

extern "C" {

// A start cut short by a throwing allocation leaves nothing behind: with
// no kernel object the stop releases only what the start had built.
VK_API int VK_initialize_kernel(void) try {
  return vk_kernel_start();
} catch (const std::bad_alloc&) {
  if (vk_kernel == nullptr) vk_kernel_stop();
  return VK_STATUS_NO_MEMORY;
}

VK_API int VK_terminate_kernel(void) try {
  if (vk_called_from_callback()) return VK_STATUS_NOT_AVAILABLE;
  return vk_kernel_stop();
}
VK_EXPORT_CATCH

VK_API int VK_get_version(int* out) {
  if (out == nullptr) return VK_STATUS_BAD_SIZE;
  *out = VK_KERNEL_VERSION;
  return VK_STATUS_OK;
}

}  // extern "C"
