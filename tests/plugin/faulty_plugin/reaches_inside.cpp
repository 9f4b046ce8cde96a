// A plug-in source that reaches past the kernel's public header, for the
// check that must name it.
#include "api/kernel_start_stop.h"
#include "pelkor/pelkor_kernel.h"
