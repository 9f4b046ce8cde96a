/* The public header must be usable from C: this file is compiled as C11 and
 * reports what a C compiler makes of the records. */
#include "pelkor/pelkor_kernel.h"

size_t vk_c_record_size(int which) {
  switch (which) {
    case 0: return sizeof(VK_BCURVE_DATA_s);
    case 1: return sizeof(VK_BSURF_DATA_s);
    case 2: return sizeof(VK_CURVE_CST_DATA_s);
    case 3: return sizeof(VK_PT_CST_DATA_s);
    case 4: return sizeof(VK_PT_POSITION_NORMAL_DATA_s);
    default: return 0;
  }
}

int vk_c_calls_version(void) {
  int version = 0;
  return VK_get_version(&version) == VK_STATUS_OK ? version : -1;
}
