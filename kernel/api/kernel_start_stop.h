// Kernel start and stop: the process-wide state (kernel object, quadrature
// cache, scratch buffers) is set up by one call and torn down by another.
#ifndef PELKOR_KERNEL_START_STOP_H
#define PELKOR_KERNEL_START_STOP_H

// The kernel's constant version number.
constexpr int VK_KERNEL_VERSION = 2019393;

int vk_kernel_start();
int vk_kernel_stop();

// Checks once that the sparse solver analyses a fixed symmetric indefinite
// matrix and releases it again: 0 or VK_STATUS_INIT_FAILED.
int vk_sparse_solver_warm_up();

// Test seam: the next creation of the kernel object fails.
void vk_kernel_test_fail_next_creation();

#endif
