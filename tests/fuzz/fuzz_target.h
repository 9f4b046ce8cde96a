// Which export a fuzz target calls last: each target links the harness with
// its own fuzz_target.cpp, compiled with PELKOR_FUZZ_TARGET set to the
// export's name.
#ifndef PELKOR_FUZZ_TARGET_H
#define PELKOR_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

extern "C" {
extern const char* const pelkor_fuzz_target_name;
// libFuzzer's entry point, which the replay program calls as well.
int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
}

#endif
