// Names the export this fuzz target is built for.
#include "fuzz_target.h"

#define PELKOR_FUZZ_NAME(name) PELKOR_FUZZ_NAME2(name)
#define PELKOR_FUZZ_NAME2(name) #name

extern "C" const char* const pelkor_fuzz_target_name = PELKOR_FUZZ_NAME(PELKOR_FUZZ_TARGET);
