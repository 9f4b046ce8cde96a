// Release of the process-wide grow-only scratch buffers at kernel stop.
// Each owner registers its release in its slot; the stop frees them in slot
// order, so the kernel's teardown order is fixed here and nowhere else.
#ifndef PELKOR_SCRATCH_REGISTRY_H
#define PELKOR_SCRATCH_REGISTRY_H

enum VK_SCRATCH_SLOT {
  VK_SCRATCH_CURVE_CST = 0,     // curve-constraint assembly and sampling
  VK_SCRATCH_PT_CST_BASIS,      // point-constraint basis tables and index pairs
  VK_SCRATCH_PT_CST_ROWS,       // point-constraint row buffer
  VK_SCRATCH_BSURF_DERIVATIVES, // derivative tables of the surface definition
  VK_SCRATCH_DEVIATION,         // deviation-sampling arrays
  VK_SCRATCH_FIT,               // work arrays of the curve through points
  VK_SCRATCH_ENERGY,            // the surface energy's Gram values
  VK_SCRATCH_BASIS_TABLES,      // B-spline basis tables
  VK_SCRATCH_INITIALISATION,    // the initial parameterisation's walks, point keys and shelf
  VK_SCRATCH_SLOT_COUNT
};

using VK_SCRATCH_RELEASE_FN = void (*)();

// Releases a slot holds: room to spare over the most any slot registers.
constexpr int VK_SCRATCH_RELEASES_PER_SLOT = 16;

// Registers a release; registering the same function twice is harmless.
// False when the slot is full or out of range.
bool vk_register_scratch_release(VK_SCRATCH_SLOT slot, VK_SCRATCH_RELEASE_FN release);

// Runs every registered release in slot order (registration order within a
// slot).  Releases leave their buffers empty, so this may run any number of
// times.
void vk_release_all_scratch();

// Registers at static initialisation: one per scratch owner, beside its
// buffer.  A refused registration ends the process there, with a message.
struct VK_SCRATCH_RELEASE_REGISTRAR {
  VK_SCRATCH_RELEASE_REGISTRAR(VK_SCRATCH_SLOT slot, VK_SCRATCH_RELEASE_FN release);
};

#endif
