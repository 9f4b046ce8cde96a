// The kernel objects of one picking run or one history replay: the
// self-parameterising surface, the multi-point constraint of its picked
// points, and the document whose units give every tolerance.
#ifndef PELKOR_PLUGIN_KERNEL_SESSION_H
#define PELKOR_PLUGIN_KERNEL_SESSION_H

#include <cstdint>

#include "host_adapter.h"

struct KernelSession {
  int32_t surface_id = 0;       // the run's surface; 0 when none
  int32_t multi_point_id = 0;   // made by the first picked point; 0 when none
  host::Doc* document = nullptr;  // not owned

  KernelSession() = default;
  ~KernelSession();
  KernelSession(const KernelSession&) = delete;
  KernelSession& operator=(const KernelSession&) = delete;
};

// Removes the multi-point constraint, then frees the surface (and with it
// every constraint still on it), then forgets the document.  An empty
// session makes no kernel call.
void ResetKernelSession(KernelSession& session);

// s: one millimetre in the units of the session's document; 1 without a
// document.
double MillimetreScale(const KernelSession& session);

#endif
