// The session's kernel surface: the start-up settings and the millimetre
// scale over the real kernel (spied), the settings before each solution
// and their choice of level over the fake kernel, and the release of a
// session's kernel objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"
#include "session/kernel_seam.h"
#include "solve_settings.h"

namespace {

using host::FakeAnswer;
using host::KernelFunction;
using host::LoggedValue;
namespace seam = host::kernel_seam;

// Keeps just the function of each logged call, in call order, so a test can compare the whole
// sequence at once: a missing, extra or swapped call fails the comparison.
std::vector<KernelFunction> functions_called() {
  std::vector<KernelFunction> functions;
  for (const host::KernelCall& call : seam::Calls()) functions.push_back(call.function);
  return functions;
}

// The settings record a call carried.
const LoggedValue& settings_of(const host::KernelCall& call) { return call.arguments["settings"]; }

// Runs against the real kernel. Each test gets a kernel started anew and a call log that holds
// nothing from before its body.
class SolveSettings : public testing::Test {
 protected:
  void SetUp() override {
    // Stops whatever an earlier test may have left running; the answer is ignored because there
    // may be nothing to stop.
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    // Comes after the kernel start so that Calls()[0] in a test is the first call the test itself
    // caused.
    seam::Reset();
    host::driver::ClearCommandLine();
  }

  void TearDown() override {
    seam::Reset();
    VK_terminate_kernel();
    // The second Reset drops anything that stopping the kernel may have logged, so the next test
    // does not inherit it.
    seam::Reset();
  }

};

TEST_F(SolveSettings, SessionSurfaceStartsWithTheStartUpSettings) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  ASSERT_TRUE(CreateSessionSurface(session));

  // An ASSERT, because the lines below read Calls()[0] and would index past the end of an empty
  // log.
  ASSERT_EQ(std::vector<KernelFunction>{KernelFunction::VK_create_vsurf_without_init_para}, functions_called());
  const host::KernelCall& create = seam::Calls()[0];
  const LoggedValue& settings = settings_of(create);
  EXPECT_EQ(0.0, settings["weights"]["first"].real());
  EXPECT_EQ(0.5, settings["weights"]["second"].real());
  EXPECT_EQ(0.5, settings["weights"]["third"].real());
  EXPECT_EQ(0, settings["weights"]["reserved"].integer());
  const std::pair<const char*, int> integers[] = {
      {"max_control_points", 4000}, {"quad_sided", 0},  {"mode", 2},
      {"level", 0},                 {"angle_enabled", 1}, {"keep_refined", 0},
      {"strict", 0},                {"boundary_loop", 1}, {"projection_fallback", 1},
      {"uv_flow", 1}};
  for (const auto& field : integers) EXPECT_EQ(field.second, settings[field.first].integer()) << field.first;
  EXPECT_EQ(0.001, settings["tolerance"].real());
  EXPECT_EQ(0.1, settings["angle"].real());
  EXPECT_EQ(VK_STATUS_OK, create.status);
  EXPECT_NE(0, session.surface_id);
  EXPECT_EQ(session.surface_id, create.outputs["out_id"].integer());
}

// One document unit with the tolerance that must be sent and the kernel's answer to it. The
// function's result and whether a surface id is stored both follow from status.
struct UnitsCase {
  geo::unit_system units;
  double tolerance;
  int status;
};

// The length stays 0.001 mm and its number changes with the unit: 1e-6 in metres, 1e-9 in
// kilometres. The refused value is still sent unchanged, not raised to the kernel's limit; the
// caller sees false and a surface id of 0.
TEST_F(SolveSettings, StartUpToleranceIsAThousandthOfAMillimetreInDocumentUnits) {
  const UnitsCase cases[] = {
      {geo::unit_system::millimeters, 0.001, VK_STATUS_OK},
      {geo::unit_system::meters, 1e-6, VK_STATUS_OK},
      // Below the kernel's least tolerance: refused, silently.
      {geo::unit_system::kilometers, 1e-9, VK_STATUS_BAD_SETTINGS},
  };
  for (const UnitsCase& c : cases) {
    // The session of the previous pass frees its surface when it goes out of scope, which adds a
    // call to the log. Resetting here drops that call, so the size of 1 below counts this case
    // alone.
    seam::Reset();
    host::Doc document(c.units);
    KernelSession session;
    session.document = &document;
    EXPECT_EQ(c.status == VK_STATUS_OK, CreateSessionSurface(session));
    ASSERT_EQ(1u, seam::Calls().size());
    EXPECT_EQ(c.tolerance, settings_of(seam::Calls()[0])["tolerance"].real()) << c.tolerance;
    EXPECT_EQ(c.status, seam::Calls()[0].status);
    EXPECT_EQ(c.status == VK_STATUS_OK, session.surface_id != 0);
  }
  // Checked after all the units, so it also covers the refused one: failure is told by the return
  // value and nothing is printed.
  EXPECT_TRUE(host::driver::CommandLineText().empty());
}

// A nonzero surface_id turns the second call into a reset of that same surface. The id must
// survive, and the two settings records are compared whole, so a field that differs between
// creation and reset fails here.
TEST_F(SolveSettings, SessionWithASurfaceResetsItToTheStartUpSettings) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  ASSERT_TRUE(CreateSessionSurface(session));
  const int surface = session.surface_id;
  ASSERT_TRUE(CreateSessionSurface(session));
  ASSERT_EQ(2u, seam::Calls().size());
  const host::KernelCall& reset = seam::Calls()[1];
  EXPECT_EQ(KernelFunction::VK_reset_vsurf_advanced, reset.function);
  EXPECT_EQ(surface, reset.arguments["surf_id"].integer());
  EXPECT_EQ(settings_of(seam::Calls()[0]), settings_of(reset));
  EXPECT_EQ(surface, session.surface_id);
}

// Indices 0, 1 and 2 give 0.001, 0.01 and 0.1 mm; 3 and the out-of-range 9 and -1 all give 0.5.
TEST_F(SolveSettings, G0ToleranceOfEachIndex) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  const std::pair<int, double> cases[] = {{0, 0.001}, {1, 0.01}, {2, 0.1}, {3, 0.5}, {9, 0.5}, {-1, 0.5}};
  for (const auto& c : cases) EXPECT_EQ(c.second, G0ToleranceFromIndex(session, c.first)) << c.first;
  // The unit changes under a live session, so the tolerance has to be worked out from the document
  // at the time of the call: index 2 is 0.1 mm, which is 1e-4 m.
  document.Properties().UnitsAndTolerances().m_unit_system = geo::unit_system::meters;
  EXPECT_EQ(1e-4, G0ToleranceFromIndex(session, 2));
}

// The constraint belongs to the surface, so it has to go while the surface still exists. The test
// puts a constraint made directly through the kernel into the session, to give the reset both
// objects to release.
TEST_F(SolveSettings, ResetRemovesThePointConstraintBeforeFreeingTheSurface) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  ASSERT_TRUE(CreateSessionSurface(session));
  ASSERT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(session.surface_id, 200, 200, &session.multi_point_id));
  // Both ids are copied because the reset sets the session's own fields to 0.
  const int surface = session.surface_id;
  const int multi_point = session.multi_point_id;
  seam::Reset();

  ResetKernelSession(session);
  ASSERT_EQ((std::vector<KernelFunction>{KernelFunction::VK_remove_constraint, KernelFunction::VK_free_v_object}),
            functions_called());
  EXPECT_EQ(multi_point, seam::Calls()[0].arguments["cst_id"].integer());
  EXPECT_EQ(VK_STATUS_OK, seam::Calls()[0].status);
  EXPECT_EQ(surface, seam::Calls()[1].arguments["id"].integer());
  EXPECT_EQ(0, session.surface_id);
  EXPECT_EQ(0, session.multi_point_id);
  EXPECT_EQ(nullptr, session.document);
  VK_BSURF_DATA_s data{};
  // Asks the kernel itself: an unknown id shows that the surface is gone, and not merely that the
  // session forgot it.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(surface, &data));
}

// Ids of 0 mean there is nothing to release, so no kernel call may be made for them.
TEST_F(SolveSettings, ResetOfAnEmptySessionOnlyForgetsTheDocument) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  ResetKernelSession(session);
  EXPECT_TRUE(seam::Calls().empty());
  EXPECT_EQ(nullptr, session.document);
}

// The inner block ends the session without a call to ResetKernelSession, so its destructor must do
// the release. The id is copied out first to compare with the one freed.
TEST_F(SolveSettings, SessionReleasesItsKernelObjectsWhenItEnds) {
  host::Doc document(geo::unit_system::millimeters);
  int surface = 0;
  {
    KernelSession session;
    session.document = &document;
    ASSERT_TRUE(CreateSessionSurface(session));
    surface = session.surface_id;
  }
  ASSERT_EQ(2u, seam::Calls().size());
  EXPECT_EQ(KernelFunction::VK_free_v_object, seam::Calls()[1].function);
  EXPECT_EQ(surface, seam::Calls()[1].arguments["id"].integer());
  EXPECT_TRUE(seam::LiveIds().empty());
}

// ---------------------------------------------------------------------------
// Settings before a solution, over the fake kernel
// ---------------------------------------------------------------------------

constexpr int kFakeSurface = 41;
// Must differ from the estimates the cases really script, since it is compared with them by value;
// -3 and -1e300 are genuine estimates.
constexpr int kNoEstimate = -1000;  // the case asks for no estimate

// The expected level and keep_refined are those of the last call, the settings in force when the
// function returns.
struct LevelCase {
  const char* name;
  bool has_surface;
  int precision;
  int quality;
  double estimate;  // kNoEstimate: none scripted
  std::vector<KernelFunction> calls;
  int level;
  int keep_refined;
};

const KernelFunction kCreate = KernelFunction::VK_create_vsurf_without_init_para;
const KernelFunction kReset = KernelFunction::VK_reset_vsurf_advanced;
const KernelFunction kEstimate = KernelFunction::VK_get_auto_enforce_tol_flavor;

// Drives the same session code with scripted kernel answers, so an exact estimate or a refusal can
// be produced at will.
class FakeSolveSettings : public testing::Test {
 protected:
  void SetUp() override {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    session_.document = &document_;
  }
  void TearDown() override {
    // The tests store an id that was never created. Clearing both ids keeps the session's
    // destructor, which runs after TearDown, from trying to free it.
    session_.surface_id = 0;
    session_.multi_point_id = 0;
    seam::Reset();
  }

  // Declared before session_, so it is destroyed after it and the session's document pointer stays
  // valid to the end.
  host::Doc document_{geo::unit_system::millimeters};
  KernelSession session_;
};

// A new surface gets level 1, or 0 with precision off. On an existing one, quality 0 resets once,
// to level 5; quality 1 or 2 resets, asks for the estimate and resets again. At quality 1,
// estimate 2.5 gives level 5 and keeps refinement, 1.7 gives 4, 1.6 gives 3, and 0.5 or lower
// stays at 2. Quality 2 gives 4 for 2.5 and always keeps refinement. Precision off forces the
// final level to 0 but leaves keep_refined to quality.
TEST_F(FakeSolveSettings, LevelFollowsPrecisionQualityAndTheKernelsEstimate) {
  const LevelCase cases[] = {
      {"new surface, precision on", false, 1, 2, kNoEstimate, {kCreate}, 1, 0},
      {"new surface, precision off", false, 0, 1, kNoEstimate, {kCreate}, 0, 0},
      {"quality 0 asks nothing", true, 1, 0, kNoEstimate, {kReset}, 5, 0},
      {"quality 1, easy set", true, 1, 1, 2.5, {kReset, kEstimate, kReset}, 5, 1},
      {"quality 1, estimate 2 is not easy", true, 1, 1, 2.0, {kReset, kEstimate, kReset}, 4, 0},
      {"quality 1, estimate 1.8", true, 1, 1, 1.8, {kReset, kEstimate, kReset}, 4, 0},
      {"quality 1, estimate 1.7", true, 1, 1, 1.7, {kReset, kEstimate, kReset}, 4, 0},
      {"quality 1, estimate 1.6", true, 1, 1, 1.6, {kReset, kEstimate, kReset}, 3, 0},
      {"quality 1, estimate 0.9", true, 1, 1, 0.9, {kReset, kEstimate, kReset}, 3, 0},
      {"quality 1, estimate 0.5", true, 1, 1, 0.5, {kReset, kEstimate, kReset}, 2, 0},
      {"quality 1, estimate -3", true, 1, 1, -3.0, {kReset, kEstimate, kReset}, 2, 0},
      {"quality 1, estimate -1e300", true, 1, 1, -1e300, {kReset, kEstimate, kReset}, 2, 0},
      {"quality 2, easy set", true, 1, 2, 2.5, {kReset, kEstimate, kReset}, 4, 1},
      {"quality 2, estimate 0.9", true, 1, 2, 0.9, {kReset, kEstimate, kReset}, 3, 1},
      {"quality 2, estimate 0.2", true, 1, 2, 0.2, {kReset, kEstimate, kReset}, 2, 1},
      {"precision off, quality 1, easy set", true, 0, 1, 2.5, {kReset, kEstimate, kReset}, 0, 1},
      {"precision off, quality 2", true, 0, 2, 1.8, {kReset, kEstimate, kReset}, 0, 1},
      {"precision off, quality 0", true, 0, 0, kNoEstimate, {kReset}, 0, 0},
  };
  for (const LevelCase& c : cases) {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    session_.surface_id = c.has_surface ? kFakeSurface : 0;
    // An answer is scripted just for cases that ask, so the check below for unused answers also
    // proves the estimate was really requested.
    if (c.estimate != kNoEstimate) {
      FakeAnswer answer;
      answer.number = c.estimate;
      ASSERT_TRUE(seam::Script(kEstimate, answer));
    }
    EXPECT_TRUE(CreateOrResetKernelSurface(session_, c.precision, 1, 1, c.quality, 0, 2, 1)) << c.name;
    ASSERT_EQ(c.calls, functions_called()) << c.name;
    EXPECT_EQ(0, seam::UnusedScriptedAnswers()) << c.name;
    const LoggedValue& last = settings_of(seam::Calls().back());
    EXPECT_EQ(c.level, last["level"].integer()) << c.name;
    EXPECT_EQ(c.keep_refined, last["keep_refined"].integer()) << c.name;
    if (c.calls.size() == 3) {
      // The estimate is asked of the surface reset to level 5, nothing kept.
      const LoggedValue& first = settings_of(seam::Calls()[0]);
      EXPECT_EQ(5, first["level"].integer()) << c.name;
      EXPECT_EQ(0, first["keep_refined"].integer()) << c.name;
      EXPECT_EQ(kFakeSurface, seam::Calls()[1].arguments["surf_id"].integer()) << c.name;
    }
    if (c.has_surface) {
      EXPECT_EQ(kFakeSurface, seam::Calls().back().arguments["surf_id"].integer()) << c.name;
    } else {
      EXPECT_EQ(session_.surface_id, seam::Calls().back().outputs["out_id"].integer()) << c.name;
      EXPECT_NE(0, session_.surface_id) << c.name;
    }
  }
}

// The first five fields are the option indices passed in; the rest are the values expected in the
// record.
struct OptionCase {
  int g0;
  int g1;
  int quad;
  int flatness;
  int uv_flow;
  double tolerance;
  double angle;
  double second;
  double third;
  int uv_flow_sent;
};

// Indices outside the known ones fall back: g1 of 2, 7 or -1 gives angle 5, and uv_flow of 7, -1
// or 3 is sent as 1. Flatness moves weight from second to third, 0.05 and 0.95 for index 2, with a
// sum of 1 in each case.
TEST_F(FakeSolveSettings, OptionsBecomeTheSettingsRecord) {
  const OptionCase cases[] = {
      {0, 0, 0, 0, 0, 0.001, 0.1, 1.0, 0.0, 0},  {1, 1, 1, 1, 1, 0.01, 1.0, 0.5, 0.5, 1},
      {2, 2, 0, 2, 2, 0.1, 5.0, 0.05, 0.95, 2},  {3, 7, 0, 3, 7, 0.5, 5.0, 0.03, 0.97, 1},
      {9, -1, 1, 4, -1, 0.5, 5.0, 0.0, 1.0, 1},  {-2, 0, 0, 7, 3, 0.5, 0.1, 0.6, 0.4, 1},
  };
  for (const OptionCase& c : cases) {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    session_.surface_id = kFakeSurface;
    // Quality 0 keeps this to a single reset, so the one logged record is the final one.
    ASSERT_TRUE(CreateOrResetKernelSurface(session_, 1, c.g0, c.g1, 0, c.quad, c.flatness, c.uv_flow));
    ASSERT_EQ(1u, seam::Calls().size());
    const LoggedValue& s = settings_of(seam::Calls()[0]);
    EXPECT_EQ(0.0, s["weights"]["first"].real());
    EXPECT_EQ(c.second, s["weights"]["second"].real()) << c.flatness;
    EXPECT_EQ(c.third, s["weights"]["third"].real()) << c.flatness;
    EXPECT_EQ(0, s["weights"]["reserved"].integer());
    EXPECT_EQ(4000, s["max_control_points"].integer());
    EXPECT_EQ(c.quad, s["quad_sided"].integer());
    EXPECT_EQ(2, s["mode"].integer());
    EXPECT_EQ(1, s["angle_enabled"].integer());
    EXPECT_EQ(0, s["strict"].integer());
    EXPECT_EQ(1, s["boundary_loop"].integer());
    EXPECT_EQ(1, s["projection_fallback"].integer());
    EXPECT_EQ(c.uv_flow_sent, s["uv_flow"].integer()) << c.uv_flow;
    EXPECT_EQ(c.tolerance, s["tolerance"].real()) << c.g0;
    EXPECT_EQ(c.angle, s["angle"].real()) << c.g1;
  }
}

// Quality 0 would give level 5 with precision on. Only the level is overridden: tolerance and
// angle still follow their indices, both 0 here.
TEST_F(FakeSolveSettings, PrecisionOffSendsLevelZeroWhateverTheSlidersShow) {
  session_.surface_id = kFakeSurface;
  ASSERT_TRUE(CreateOrResetKernelSurface(session_, 0, 0, 0, 0, 0, 2, 1));
  const LoggedValue& s = settings_of(seam::Calls().back());
  EXPECT_EQ(0, s["level"].integer());
  EXPECT_EQ(0.001, s["tolerance"].real());
  EXPECT_EQ(0.1, s["angle"].real());
}

// The expected calls end with the one that is refused.
struct RefusalCase {
  const char* name;
  bool has_surface;
  KernelFunction refusing;
  int refusal_index;  // which call of that function refuses
  std::vector<KernelFunction> calls;
};

// After a refusal no further kernel call may follow, and surface_id must stay as it was: 0 after a
// failed creation, the old id after a failed reset or estimate.
TEST_F(FakeSolveSettings, FirstRefusalAnswersFalseAndStops) {
  const RefusalCase cases[] = {
      {"creation", false, kCreate, 0, {kCreate}},
      {"first reset", true, kReset, 0, {kReset}},
      {"estimate", true, kEstimate, 0, {kReset, kEstimate}},
      {"final reset", true, kReset, 1, {kReset, kEstimate, kReset}},
  };
  for (const RefusalCase& c : cases) {
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    session_.surface_id = c.has_surface ? kFakeSurface : 0;
    // Scripts an answer for each call of the function up to the refused one. For the final reset,
    // index 1, the first reset is answered OK and the second refused.
    for (int i = 0; i <= c.refusal_index; ++i) {
      FakeAnswer answer;
      answer.number = 1.0;
      answer.status = i == c.refusal_index ? VK_STATUS_BAD_SETTINGS : VK_STATUS_OK;
      ASSERT_TRUE(seam::Script(c.refusing, answer));
    }
    // Reaching the second reset means passing the estimate, which therefore needs a good answer of
    // its own.
    if (c.refusing == kReset && c.refusal_index == 1) {
      FakeAnswer estimate;
      estimate.number = 1.0;
      ASSERT_TRUE(seam::Script(kEstimate, estimate));
    }
    EXPECT_FALSE(CreateOrResetKernelSurface(session_, 1, 1, 1, 1, 0, 2, 1)) << c.name;
    EXPECT_EQ(c.calls, functions_called()) << c.name;
    EXPECT_EQ(c.has_surface ? kFakeSurface : 0, session_.surface_id) << c.name;
  }
}

}  // namespace
