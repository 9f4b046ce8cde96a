// The grow-only knot buffers the result conversion expands the kernel's
// knot vectors into: one for u knots and trim curves, one for v knots,
// alive while the module is mapped and freed when the plug-in unloads.
#ifndef PELKOR_PLUGIN_KNOT_BUFFER_H
#define PELKOR_PLUGIN_KNOT_BUFFER_H

#include <cstddef>

// Doubles that only grow: a larger capacity frees the old storage before
// allocating the new one, so nothing in it survives a growth.
struct KnotBuffer {
  double* values = nullptr;
  std::size_t count = 0;     // doubles in use; set to 0 before every use
  std::size_t capacity = 0;  // doubles allocated

  constexpr KnotBuffer() = default;
  ~KnotBuffer();
  KnotBuffer(const KnotBuffer&) = delete;
  KnotBuffer& operator=(const KnotBuffer&) = delete;

  // Makes room for at least `needed` doubles; false, the buffer then
  // empty, when the allocation fails.
  bool Reserve(std::size_t needed);
  // Frees the storage; values null and both counts 0.  Harmless on an
  // empty buffer.
  void Free();
};

// Least capacities: a 40 x 40 cubic surface fits without growing.
constexpr std::size_t kUKnotBufferLeast = 380;
constexpr std::size_t kVKnotBufferLeast = 80;

// The u buffer (surface u knots and every trim curve) and the v buffer.
extern KnotBuffer g_u_knot_buffer;
extern KnotBuffer g_v_knot_buffer;

#endif
