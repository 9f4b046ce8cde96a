// Exported start, stop and version.
#include "api/kernel_start_stop.h"
#include "pelkor/pelkor_kernel.h"

extern "C" {

VK_API int VK_initialize_kernel(void) { return vk_kernel_start(); }

VK_API int VK_terminate_kernel(void) { return vk_kernel_stop(); }

VK_API int VK_get_version(int* out) {
  if (out == nullptr) return VK_STATUS_BAD_SIZE;
  *out = VK_KERNEL_VERSION;
  return VK_STATUS_OK;
}

}  // extern "C"
