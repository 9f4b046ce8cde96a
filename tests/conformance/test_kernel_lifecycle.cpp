// Start, stop and version through the shared library.
#include <gtest/gtest.h>

#include "pelkor/pelkor_kernel.h"

namespace {

// Exercises the start, stop and version calls, whose answers depend on kernel state that outlives
// a single test, so the fixture stops the kernel before and after each one and a case begins
// without a kernel even when the one before it failed midway.
class KernelLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { VK_terminate_kernel(); }
  void TearDown() override { VK_terminate_kernel(); }
};

TEST_F(KernelLifecycle, StartOnceThenAlreadyStarted) {
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_ALREADY_INITIALIZED);
}

TEST_F(KernelLifecycle, StopAlwaysSucceeds) {
  EXPECT_EQ(VK_terminate_kernel(), VK_STATUS_OK);  // never started
  EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  EXPECT_EQ(VK_terminate_kernel(), VK_STATUS_OK);
  EXPECT_EQ(VK_terminate_kernel(), VK_STATUS_OK);
}

TEST_F(KernelLifecycle, RestartAfterStop) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
    EXPECT_EQ(VK_terminate_kernel(), VK_STATUS_OK);
  }
}

TEST_F(KernelLifecycle, VersionWithAndWithoutKernel) {
  int version = 0;
  EXPECT_EQ(VK_get_version(&version), VK_STATUS_OK);
  EXPECT_EQ(version, 2019393);
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  // Cleared so that the second query has to write the number itself; the hexadecimal value below
  // equals the decimal 2019393 above.
  version = 0;
  EXPECT_EQ(VK_get_version(&version), VK_STATUS_OK);
  EXPECT_EQ(version, 0x1ED041);
}

TEST_F(KernelLifecycle, VersionRefusesNullOut) { EXPECT_EQ(VK_get_version(nullptr), VK_STATUS_BAD_SIZE); }

}  // namespace
