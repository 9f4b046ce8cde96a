// A dialog template's controls as a test expects them, and the check of a
// template read back from a module's resources against that list.
#ifndef PELKOR_TESTS_HOST_EXPECTED_CONTROLS_H
#define PELKOR_TESTS_HOST_EXPECTED_CONTROLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resources/resources.h"

struct ExpectedControl {
  int id;
  const wchar_t* class_name;
  const wchar_t* text;
  int x, y, cx, cy;
  std::uint32_t style;
  std::uint32_t ex_style;
};

// Every control of dialog in template order, exactly as expected, with no
// help id or creation data.
template <std::size_t N>
void ExpectTemplateControls(const host::DialogTemplate& dialog, const ExpectedControl (&expected)[N]) {
  ASSERT_EQ(dialog.controls.size(), N);
  for (std::size_t i = 0; i < N; ++i) {
    const host::DialogControl& c = dialog.controls[i];
    const ExpectedControl& e = expected[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.ClassName(), e.class_name);
    EXPECT_FALSE(c.title.is_ordinal);
    EXPECT_EQ(c.title.name, e.text);
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy}));
    EXPECT_EQ(c.style, e.style);
    EXPECT_EQ(c.ex_style, e.ex_style);
    EXPECT_EQ(c.help_id, 0u);
    EXPECT_TRUE(c.creation_data.empty());
  }
}

#endif
