// The test hooks of the toy kernel user: functions of the loaded module,
// found by name, each making one kernel call from inside the module, so
// that the call goes wherever the module's imports were bound.
#ifndef PELKOR_TOY_KERNEL_USER_H
#define PELKOR_TOY_KERNEL_USER_H

#include <cstdint>

#include <pelkor/pelkor_kernel.h>

// What the toy's callback record carried: six context integers (the
// toy's geometry address in the first two, low half first), six bytes, a
// 0 among them, and its evaluation function.
struct ToyCallbackContext {
  std::int32_t ints[6];
  char bytes[6];
  VK_EXTERNAL_EVAL_FN fn;
};

extern "C" {
using ToyKernelStartHook = int (*)();
using ToyKernelStopHook = int (*)();
using ToyKernelCreateSurfaceHook = int (*)(const VK_VSURF_SETTINGS_s* settings, int* out_id);
// A position curve constraint on a self-parameterising surface whose term
// takes its targets from the toy's callback; the toy's record is gone
// when the hook returns, its context reported in *used.
using ToyKernelAddCallbackCurveHook = int (*)(int surf_id, int* out_id, ToyCallbackContext* used);
using ToyKernelFreeHook = void (*)(int id);
using ToyKernelFlavorHook = int (*)(int surf_id, double* out);
using ToyKernelGetBsurfHook = int (*)(int surf_id, VK_BSURF_DATA_s* out);
using ToyKernelBoundaryLoopHook = int (*)(int surf_id, int orientation, int* out_count,
                                          VK_BOUNDARY_PIECE_s** out_pieces);
using ToyKernelUvCurveHook = int (*)(int cst_id, VK_BCURVE_DATA_s* out);
}

#endif
