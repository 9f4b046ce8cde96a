// The knot buffers of the result conversion.  They are constant-initialised,
// so they are empty before any code of the module runs.
#include "knot_buffer.h"

#include <new>

KnotBuffer g_u_knot_buffer;
KnotBuffer g_v_knot_buffer;

KnotBuffer::~KnotBuffer() { Free(); }

bool KnotBuffer::Reserve(std::size_t needed) {
  if (needed <= capacity) return true;
  Free();
  values = new (std::nothrow) double[needed];
  if (values == nullptr) return false;
  capacity = needed;
  return true;
}

void KnotBuffer::Free() {
  delete[] values;
  values = nullptr;
  count = 0;
  capacity = 0;
}
