// The plug-in's adapter header stands alone and names the host's values as
// the plug-in reads them.
#include "plugin/host_adapter.h"

#include <gtest/gtest.h>

TEST(HostAdapter, NamesTheValuesThePlugInKnowsAsNumbers) {
  EXPECT_EQ(0, pelkor_host::kCommandSuccess);
  EXPECT_EQ(1, pelkor_host::kCommandCancel);
  EXPECT_EQ(13, VK_RETURN);
  EXPECT_EQ(32, VK_SPACE);
  EXPECT_EQ(27, VK_ESCAPE);
  EXPECT_EQ(0x040A, WM_USER + 10);
}
