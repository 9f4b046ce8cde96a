// The headless Windows core: windows, the message queue, scroll bars.
#include <gtest/gtest.h>

#include "windows/styles.h"

TEST(WindowsCore, StyleBitsHaveThePublishedValues) {
  EXPECT_EQ(0x40000000L, WS_CHILD);
  EXPECT_EQ(0x00200000L, WS_VSCROLL);
}
