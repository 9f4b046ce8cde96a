// The toy kernel user: a plug-in module (the toy plug-in's parts) linked
// to the kernel, whose hooks make the kernel calls a test asks for.
#include "toy_kernel_user.h"

#include "plugins/plugins.h"

namespace {

// The geometry the callback context points at.
struct ToyLine {
  double start[3];
  double end[3];
};

const ToyLine kLine = {{0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}};

// Positions along the toy's line; the context's first two integers
// carry its address.
std::int32_t evaluate_line(std::int32_t n, const std::int32_t* ctx_ints, const char*,
                           const double params[6], std::int32_t request, double* out) {
  if (n < 2 || request != VK_CST_POSITION) return 0;
  const std::uint64_t address = static_cast<std::uint32_t>(ctx_ints[0]) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(ctx_ints[1])) << 32;
  const auto* line = reinterpret_cast<const ToyLine*>(static_cast<std::uintptr_t>(address));
  for (int i = 0; i < 3; ++i) out[i] = line->start[i] + params[0] * (line->end[i] - line->start[i]);
  return 1;
}

}  // namespace

PELKOR_PLUGIN_EXPORT int ToyKernelStart() { return VK_initialize_kernel(); }
PELKOR_PLUGIN_EXPORT int ToyKernelStop() { return VK_terminate_kernel(); }

PELKOR_PLUGIN_EXPORT int ToyKernelCreateSurface(const VK_VSURF_SETTINGS_s* settings, int* out_id) {
  return VK_create_vsurf_without_init_para(settings, out_id);
}

PELKOR_PLUGIN_EXPORT int ToyKernelAddCallbackCurve(int surf_id, int* out_id, ToyCallbackContext* used) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&kLine));
  ToyCallbackContext context = {
      {static_cast<std::int32_t>(address & 0xffffffffu), static_cast<std::int32_t>(address >> 32), 3, -4,
       5, 6},
      {'l', 'i', '\0', 'n', 'e', '!'},
      &evaluate_line};
  *used = context;
  VK_EXTERNAL_EVAL_s eval = {6, context.ints, context.bytes, context.fn};
  VK_CURVE_CST_TERM_s position = {1.0, VK_TERM_SOURCE_CALLBACK, nullptr, &eval};
  VK_CURVE_CST_DATA_s data{};
  data.t0 = 0.0;
  data.t1 = 1.0;
  data.flags = VK_CST_POSITION | VK_CST_TANGENT;
  data.terms[0] = &position;
  // The record lives on this frame: gone once the hook returns.
  return VK_add_curve_cst(surf_id, &data, out_id);
}

PELKOR_PLUGIN_EXPORT void ToyKernelFree(int id) { VK_free_v_object(id); }

PELKOR_PLUGIN_EXPORT int ToyKernelFlavor(int surf_id, double* out) {
  return VK_get_auto_enforce_tol_flavor(surf_id, out);
}

PELKOR_PLUGIN_EXPORT int ToyKernelGetBsurf(int surf_id, VK_BSURF_DATA_s* out) {
  return VK_get_bsurf(surf_id, out);
}

PELKOR_PLUGIN_EXPORT int ToyKernelBoundaryLoop(int surf_id, int orientation, int* out_count,
                                              VK_BOUNDARY_PIECE_s** out_pieces) {
  return VK_get_outer_boundary_loop(surf_id, orientation, out_count, out_pieces);
}

PELKOR_PLUGIN_EXPORT int ToyKernelUvCurve(int cst_id, VK_BCURVE_DATA_s* out) {
  return VK_get_uv_bcurve_from_curve_cst(cst_id, out);
}
