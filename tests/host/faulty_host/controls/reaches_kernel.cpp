// A host source outside the session that includes the kernel's public header.
#include <pelkor/pelkor_kernel.h>
