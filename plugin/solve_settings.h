// How the panel's options become the settings of the session's kernel
// surface: the start-up settings it is created with, the settings applied
// before each solution (with the enforcement level chosen from the
// kernel's own estimate), and the positional tolerance of a G0 index.
#ifndef PELKOR_PLUGIN_SOLVE_SETTINGS_H
#define PELKOR_PLUGIN_SOLVE_SETTINGS_H

#include <cstdint>

#include "kernel_session.h"

// Creates the session's surface with the start-up settings, or applies
// them to the surface it already has.  False, surface_id left as it was,
// when the kernel refuses.
bool CreateSessionSurface(KernelSession& session);

// Applies the options to the session's surface before a solution,
// creating the surface when the session has none.  precision 0 sends
// level 0 whatever the other options say.  False on the first nonzero
// kernel status.
bool CreateOrResetKernelSurface(KernelSession& session, int32_t precision, int32_t g0_index,
                                int32_t g1_index, int32_t quality, int32_t quad, int32_t flatness,
                                int32_t uv_flow);

// The positional tolerance of a G0 precision index, in document units.
double G0ToleranceFromIndex(const KernelSession& session, int32_t g0_index);

#endif
