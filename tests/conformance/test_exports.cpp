// What a C caller sees of the interface matches what a C++ caller sees.
#include <gtest/gtest.h>

#include "pelkor/pelkor_kernel.h"

extern "C" size_t vk_c_record_size(int which);
extern "C" int vk_c_calls_version(void);

TEST(PublicHeader, RecordsHaveTheSameSizeInC) {
  EXPECT_EQ(vk_c_record_size(0), sizeof(VK_BCURVE_DATA_s));
  EXPECT_EQ(vk_c_record_size(1), sizeof(VK_BSURF_DATA_s));
  EXPECT_EQ(vk_c_record_size(2), sizeof(VK_CURVE_CST_DATA_s));
  EXPECT_EQ(vk_c_record_size(3), sizeof(VK_PT_CST_DATA_s));
  EXPECT_EQ(vk_c_record_size(4), sizeof(VK_PT_POSITION_NORMAL_DATA_s));
}

TEST(PublicHeader, CallableFromC) { EXPECT_EQ(vk_c_calls_version(), 2019393); }
