// Releasing a session's kernel objects, and the millimetre scale of its
// document.
#include "kernel_session.h"

#include "callback_tolerance.h"

#include "pelkor/pelkor_kernel.h"

KernelSession::~KernelSession() { ResetKernelSession(*this); }

void ResetKernelSession(KernelSession& session) {
  // The point constraint goes first: it belongs to the surface.
  if (session.multi_point_id != 0) {
    VK_remove_constraint(session.multi_point_id);
    session.multi_point_id = 0;
  }
  if (session.surface_id != 0) {
    VK_free_v_object(session.surface_id);
    session.surface_id = 0;
  }
  session.document = nullptr;
}

double MillimetreScale(const KernelSession& session) { return DocumentMillimetreScale(session.document); }
