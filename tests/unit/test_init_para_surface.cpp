// The self-parameterising surface: its options and the constraint classes
// it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "init_para_fixtures.h"
#include "initialisation/curve_samples.h"

namespace pelkor_test {
namespace {

using InitParaSurface = CurveTest;

// Each way of adding a constraint must make the surface's own PARA class. The checks read
// csts.back(), so they also rely on a new constraint going to the end of the list.
TEST_F(InitParaSurface, CreatesItsOwnConstraintClasses) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->kind(), VK_KIND_VSURF_INIT_PARA);

  CurveRecord record;
  line(record, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back()), nullptr);

  PointTerms terms;
  terms.position.weight = 1.0;
  terms.position.enabled = 1;
  terms.position.target[0] = 1.0;
  terms.position.target[1] = 2.0;
  terms.position.target[2] = 3.0;
  VK_PT_CST_DATA_s point{};
  // The flag names the one term filled in above, the position; point_into then carries the terms
  // into the record that add_pt_cst takes.
  point.flags = VK_CST_POSITION;
  terms.point_into(point);
  ASSERT_EQ(surface->add_pt_cst(&point, &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts.back()), nullptr);

  ASSERT_EQ(surface->create_multi_pt_cst(4, 0, &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back()), nullptr);
}

struct ModeCase {
  int quad_sided;
  int mode;
  int expected;
};

// A quad-sided surface gets mode 0 whatever was asked, so {1, 5} gives 0. Otherwise the mode is
// held to 1..3: 0 rises to 1, 4 and 5 drop to 3, and 2 stays.
TEST_F(InitParaSurface, OptionsMapTheMode) {
  const ModeCase cases[] = {
      {1, 3, 0}, {0, 0, 1}, {0, 4, 3}, {0, 5, 3}, {0, 2, 2}, {1, 5, 0},
  };
  for (const ModeCase& c : cases) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.quad_sided = c.quad_sided;
    settings.mode = c.mode;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->mode, c.expected) << c.quad_sided << " " << c.mode;
    EXPECT_EQ(surface->normal_axis, 0);
    EXPECT_EQ(surface->spread, 1.0);
  }
}

}  // namespace
}  // namespace pelkor_test

namespace pelkor_test {
namespace {

TEST_F(InitParaSurface, SamplesALineAtAccumulatedParameters) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  CurveRecord record;
  line(record, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, 2.0, 5.0);
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back());
  ASSERT_NE(cst, nullptr);

  VS_CURVE_SAMPLE_LIST_s chain;
  ASSERT_EQ(cst->sample_points(false, 0.75, &chain), VK_STATUS_OK);
  // The line is 10 long, and 10 / 0.75 = 13.3 rounds up to 14 intervals, hence 15 samples.
  ASSERT_EQ(chain.count, 15);
  double t = 2.0;
  int k = 0;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next, ++k) {
    // The last sample must be exactly the end parameter, since fourteen rounded additions of 3/14
    // to 2.0 need not land on 5.0.
    if (s->next == nullptr) {
      EXPECT_EQ(s->t, 5.0);
    } else {
      EXPECT_EQ(s->t, t) << k;
    }
    EXPECT_NEAR(s->point.x, 10.0 * (s->t - 2.0) / 3.0, 1e-12);
    EXPECT_NEAR(s->point.y, 0.0, 1e-12);
    EXPECT_NEAR(s->point.z, 0.0, 1e-12);
    EXPECT_EQ(s->link, nullptr);
    // Adding the step again each time, rather than computing 2 + k * 3/14, repeats the same
    // rounding, which lets the check above ask for exact equality.
    t += 3.0 / 14.0;
  }

  VS_CURVE_SAMPLE_LIST_s ends;
  // With true the same spacing is passed but only the two ends come back.
  ASSERT_EQ(cst->sample_points(true, 0.75, &ends), VK_STATUS_OK);
  ASSERT_EQ(ends.count, 2);
  EXPECT_EQ(ends.first->t, 2.0);
  EXPECT_EQ(ends.last->t, 5.0);
}

// Every fill samples its curves anew: the samples a cleared list gives back
// serve the next list, so sampling as many again takes no new blocks.
TEST(CurveSampleList, ClearedSamplesServeTheNextSampling) {
  std::vector<const VK_CURVE_SAMPLE_s*> first;
  {
    // The inner scope ends this list before the next one starts, so its samples are free to be
    // reused. Their addresses are kept only for comparison.
    VS_CURVE_SAMPLE_LIST_s chain;
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(chain.append(0.05 * i, VK_VEC3_s{1.0 * i, 0.0, 0.0}), VK_STATUS_OK);
    for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next) first.push_back(s);
  }
  VS_CURVE_SAMPLE_LIST_s again;
  ASSERT_EQ(again.append(0.0, VK_VEC3_s{0.0, 0.0, 0.0}), VK_STATUS_OK);
  ASSERT_EQ(again.append(1.0, VK_VEC3_s{1.0, 0.0, 0.0}), VK_STATUS_OK);
  // Two appends and 18 inserts make 20 samples, as many as before, so both ways of taking a sample
  // are covered.
  for (int i = 1; i < 19; ++i)
    ASSERT_EQ(again.insert_after(again.first, 0.05 * i, VK_VEC3_s{0.0, 1.0, 0.0}), VK_STATUS_OK);
  std::vector<const VK_CURVE_SAMPLE_s*> second;
  for (const VK_CURVE_SAMPLE_s* s = again.first; s != nullptr; s = s->next) {
    second.push_back(s);
    EXPECT_EQ(s->link, nullptr);
  }
  // The order in which samples are reused does not matter, so both address lists are sorted; a
  // single newly allocated sample would make them differ.
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace pelkor_test
