// A session source that includes a header of the kernel's own, and the public one as it should.
#include <pelkor/pelkor_kernel.h>
#include "api/kernel_internal.h"
