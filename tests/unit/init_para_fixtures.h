// Self-parameterising surfaces in the unit tests: K3, a kind-3 surface
// built in-process from first-form settings (the records it carries are in
// init_para_records.h).  The kernel must be started (CurveTest does it); surfaces
// made here are deleted, with their constraints, when it stops.
#ifndef PELKOR_TESTS_INIT_PARA_FIXTURES_H
#define PELKOR_TESTS_INIT_PARA_FIXTURES_H

#include <gtest/gtest.h>

#include <new>

#include "curve_fixtures.h"
#include "curve_records.h"
#include "init_para_records.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

// A registered kind-3 surface from these settings; null, with a test
// failure, when it cannot be made.
inline VS_VSURF_INIT_PARA_c* make_k3(const VK_VSURF_SETTINGS_s& settings = k3_settings()) {
  auto* surface = new (std::nothrow) VS_VSURF_INIT_PARA_c(&settings);
  EXPECT_NE(surface, nullptr);
  return surface;
}

}  // namespace pelkor_test

#endif
