// Start checks the solver, sets up the linear-algebra libraries and the heap
// so that the first solution pays no one-time cost of theirs, builds the
// quadrature cache and creates the kernel object; stop releases everything,
// models the caller never freed included, in an order fixed by the scratch
// registry.
#include "api/kernel_start_stop.h"

#include <new>

#include "base/heap_warm_up.h"
#include "base/kernel_object.h"
#include "base/scratch_registry.h"
#include "bspline/quadrature.h"
#include "kit/linear_algebra_kit.h"

namespace {

bool vk_fail_next_kernel_creation = false;

// A real symmetric indefinite 8 x 8 matrix, upper triangle, 1-based rows.
constexpr int VK_WARM_UP_N = 8;
constexpr int VK_WARM_UP_ROW_STARTS[VK_WARM_UP_N + 1] = {1, 5, 8, 10, 12, 15, 17, 18, 19};
constexpr int VK_WARM_UP_COLUMNS[18] = {1, 3, 6, 7, 2, 3, 5, 3, 8, 4, 7, 5, 6, 7, 6, 8, 7, 8};
constexpr double VK_WARM_UP_VALUES[18] = {7, 1, 2, 7, -4, 8, 2, 1, 5, 7, 9, 5, 1, 5, -1, 5, 11, 5};

VK_KERNEL_c* vk_create_kernel_object() {
  if (vk_fail_next_kernel_creation) {
    vk_fail_next_kernel_creation = false;
    return nullptr;
  }
  return new (std::nothrow) VK_KERNEL_c;
}

}  // namespace

int vk_sparse_solver_warm_up() {
  VK_KIT_CSR_s matrix;
  matrix.n = VK_WARM_UP_N;
  matrix.row_starts = VK_WARM_UP_ROW_STARTS;
  matrix.columns = VK_WARM_UP_COLUMNS;
  matrix.values = VK_WARM_UP_VALUES;
  VK_KIT_SPARSE_s handle;
  const int analysis = vk_kit_sparse_analyse(&handle, VK_KIT_SYMMETRIC_INDEFINITE, matrix);
  // The release runs even after a failed analysis, or its memory is lost.
  const int release = vk_kit_sparse_release(&handle);
  return analysis == VK_KIT_OK && release == VK_KIT_OK ? VK_STATUS_OK : VK_STATUS_INIT_FAILED;
}

int vk_kernel_start() {
  if (vk_kernel != nullptr) return VK_STATUS_ALREADY_INITIALIZED;
  const int warm_up = vk_sparse_solver_warm_up();
  if (warm_up != VK_STATUS_OK) return warm_up;
  const int dense = vk_kit_dense_warm_up();
  if (dense == VK_KIT_ERROR_MEMORY) return VK_STATUS_NO_MEMORY;
  if (dense != VK_KIT_OK) return VK_STATUS_INIT_FAILED;
  vk_heap_warm_up(VK_HEAP_WARM_UP_BYTES);
  const int cache = vk_quadrature_cache_create();
  if (cache != VK_STATUS_OK) return cache;
  vk_kernel = vk_create_kernel_object();
  return vk_kernel != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

int vk_kernel_stop() {
  vk_kit_free_buffers();
  vk_quadrature_cache_destroy();
  if (vk_kernel != nullptr) {
    vk_kernel->delete_all_models();
    delete vk_kernel;
    vk_kernel = nullptr;
  }
  vk_release_all_scratch();
  return VK_STATUS_OK;
}

void vk_kernel_test_fail_next_creation() { vk_fail_next_kernel_creation = true; }
