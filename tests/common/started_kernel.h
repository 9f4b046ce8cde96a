// The fixture of tests that drive the interface on a started kernel: each
// test starts from a fresh kernel, whatever the one before left, and stops
// it at its end.
#ifndef PELKOR_TESTS_STARTED_KERNEL_H
#define PELKOR_TESTS_STARTED_KERNEL_H

#include <gtest/gtest.h>

#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

class StartedKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  }
  void TearDown() override { VK_terminate_kernel(); }
};

}  // namespace pelkor_test

#endif
