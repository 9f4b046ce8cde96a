// The kernel seam between a loaded module and the kernel: a spy that logs
// what the module's calls carried when made and forwards them, a fake that
// answers from a script without reaching the kernel, and the ledger of the
// ids the calls made and ended.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "plugins/plugins.h"
#include "session/callback_clock.h"
#include "session/kernel_records.h"
#include "session/kernel_seam.h"
#include "toy_kernel_user.h"

namespace {

using host::FakeAnswer;
using host::KernelFunction;
using host::LoggedValue;
namespace seam = host::kernel_seam;

const std::string kToyKernelUser = std::string(PELKOR_TOY_DIR) + "/ToyKernelUser.so";

// The kernel's own definition, around the seam.
template <class Definition>
Definition next(KernelFunction function, Definition) {
  // The second argument is there for its type alone: passing the function's address lets the
  // compiler deduce the pointer type for the cast. Both arguments must name the same kernel
  // function, or the result would be called with the wrong signature.
  return reinterpret_cast<Definition>(seam::NextDefinition(function));
}

std::vector<KernelFunction> functions_called() {
  std::vector<KernelFunction> functions;
  for (const host::KernelCall& call : seam::Calls()) functions.push_back(call.function);
  return functions;
}

// The ids without their owners, in the ledger's order, for comparing with a plain list.
std::vector<int> live_ids() {
  std::vector<int> ids;
  for (const host::LiveKernelId& live : seam::LiveIds()) ids.push_back(live.id);
  return ids;
}

// Loads the toy module behind the seam and calls its exported hooks, so that the kernel calls come
// from a module as they do in use. Tests that want the fake switch to it after SetUp; the others
// have their calls forwarded.
class KernelSeam : public testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test logged or scripted before the module can make its first call.
    seam::Reset();
    // The toy's answers while loading are settable and shared, so they are set to success before
    // the load.
    host::driver::SetToyLoadAnswer(TRUE);
    host::driver::SetToyInitAnswer(TRUE);
    module_ = host::LoadPlugInModule(kToyKernelUser);
    ASSERT_NE(nullptr, module_);
    // A second handle to the library already mapped, for looking up the hooks with dlsym.
    // RTLD_NOLOAD makes this fail if the library is not there, instead of loading it.
    library_ = dlopen(kToyKernelUser.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library_);
  }

  void TearDown() override {
    // googletest calls TearDown also after a failed SetUp, so either handle may still be null. The
    // extra reference goes first, since it would keep the library mapped after the unload.
    if (library_ != nullptr) dlclose(library_);
    if (module_ != nullptr) host::UnloadPlugInModule(module_);
    // Comes after the unload, so that calls made while unloading do not stay in the log for the
    // next test.
    seam::Reset();
    // Whatever a test left running in the kernel ends here, unlogged.
    next(KernelFunction::VK_terminate_kernel, &VK_terminate_kernel)();
  }

  template <class Hook>
  Hook hook(const char* name) {
    // The type given by the caller must match the exported function, as dlsym knows names and no
    // types. A missing hook is reported by name, but the null is still returned.
    Hook found = reinterpret_cast<Hook>(dlsym(library_, name));
    EXPECT_NE(nullptr, found) << name;
    return found;
  }

  HMODULE module_ = nullptr;
  // This fixture's own reference to the library, separate from the one the host holds through
  // module_.
  void* library_ = nullptr;
};

TEST_F(KernelSeam, SpyLogsWhatTheModulesCallsCarriedAndForwardsThemToTheKernel) {
  VK_ENERGY_WEIGHTS_s weights = {0.1, 0.6, 0.3, 0};
  VK_VSURF_SETTINGS_s settings = {&weights, 400, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01, 0.0};
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelStartHook>("ToyKernelStart")());
  int surface = -1;
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelCreateSurfaceHook>("ToyKernelCreateSurface")(&settings, &surface));
  // The caller reuses its records at once.
  weights = {1.0, 0.0, 0.0, 7};
  settings = {nullptr, 9, 1, 5, 5, 1, 1, 1, 0, 1, 2, 1.0, 30.0};

  // The kernel's first id after a start, and the kernel knows it as a
  // self-parameterising surface.
  EXPECT_EQ(1, surface);
  // Goes to the kernel directly, so the question is neither logged nor counted among the toy's
  // calls below.
  int32_t warnings = -1;
  EXPECT_EQ(VK_STATUS_OK, next(KernelFunction::VK_get_warning_message, &VK_get_warning_message)(surface, &warnings));

  int constraint = -1;
  // The toy fills this with the context it passed, so the log can be compared with it later.
  ToyCallbackContext used{};
  ASSERT_EQ(VK_STATUS_OK,
            hook<ToyKernelAddCallbackCurveHook>("ToyKernelAddCallbackCurve")(surface, &constraint, &used));
  ASSERT_EQ(2u, seam::LiveIds().size());
  // A surface has no parent and is listed with owner 0, while the constraint names its surface as
  // owner.
  EXPECT_EQ(0, seam::LiveIds()[0].owner);
  EXPECT_EQ(surface, seam::LiveIds()[1].owner);
  EXPECT_EQ(constraint, seam::LiveIds()[1].id);

  hook<ToyKernelFreeHook>("ToyKernelFree")(surface);
  // No call removed the constraint: freeing the surface takes the constraint out of the ledger
  // with it.
  EXPECT_TRUE(seam::LiveIds().empty());
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelStopHook>("ToyKernelStop")());

  // One entry per call of the toy; the test's own look-up went round.
  EXPECT_EQ((std::vector<KernelFunction>{KernelFunction::VK_initialize_kernel,
                                         KernelFunction::VK_create_vsurf_without_init_para,
                                         KernelFunction::VK_add_curve_cst, KernelFunction::VK_free_v_object,
                                         KernelFunction::VK_terminate_kernel}),
            functions_called());
  EXPECT_TRUE(seam::UnscriptedCalls().empty());

  // Entry 0 is the start of the kernel, so the creation is entry 1.
  const host::KernelCall& create = seam::Calls()[1];
  // The records were overwritten after the call. The log must still show 400 and 0.01, not the
  // later 9 and 1.0, which needs a copy of the settings and of the weights they point to.
  const LoggedValue& logged = create.arguments["settings"];
  // Exact comparison is right here, because the values are copied and never calculated.
  EXPECT_EQ(0.1, logged["weights"]["first"].real());
  EXPECT_EQ(0.6, logged["weights"]["second"].real());
  EXPECT_EQ(0.3, logged["weights"]["third"].real());
  EXPECT_EQ(0, logged["weights"]["reserved"].integer());
  EXPECT_EQ(400, logged["max_control_points"].integer());
  EXPECT_EQ(0, logged["quad_sided"].integer());
  EXPECT_EQ(1, logged["mode"].integer());
  EXPECT_EQ(1, logged["boundary_loop"].integer());
  EXPECT_EQ(0.01, logged["tolerance"].real());
  EXPECT_EQ(0.0, logged["angle"].real());
  EXPECT_EQ(surface, create.outputs["out_id"].integer());
  // The text gives the arguments, then the status after the equals sign, then the outputs after
  // the arrow. A whole double such as the angle 0.0 prints as 0.
  EXPECT_EQ(
      "VK_create_vsurf_without_init_para(settings={weights={first=0.1, second=0.6, third=0.3, reserved=0}, "
      "max_control_points=400, quad_sided=0, mode=1, level=0, angle_enabled=0, keep_refined=0, strict=0, "
      "boundary_loop=1, projection_fallback=0, uv_flow=0, tolerance=0.01, angle=0}) = 0 -> {out_id=1}",
      create.Text());

  const host::KernelCall& add = seam::Calls()[2];
  EXPECT_EQ(surface, add.arguments["surf_id"].integer());
  EXPECT_EQ(constraint, add.outputs["out_id"].integer());
  const LoggedValue& terms = add.arguments["data"]["terms"];
  // There is a slot for each of the nine terms, set or not, so the position of an entry tells its
  // bit. The toy gave the first term alone.
  ASSERT_EQ(9u, terms.size());
  for (std::size_t bit = 1; bit < 9; ++bit) EXPECT_TRUE(terms[bit].IsNone()) << bit;
  const LoggedValue& eval = terms[0]["eval"];
  EXPECT_EQ(6, eval["n"].integer());
  ASSERT_EQ(6u, eval["ctx_ints"].size());
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(used.ints[i], eval["ctx_ints"][i].integer()) << i;
  // The length is passed because the third byte is zero: without it the string would end after
  // "li", and the remaining bytes would go unchecked.
  EXPECT_EQ(std::string(used.bytes, 6), eval["ctx_bytes"].bytes());
  EXPECT_EQ("\"li\\x00ne!\"", eval["ctx_bytes"].Text());
  // The log must hold the address the module passed, even if the kernel is given another function
  // to call.
  EXPECT_EQ(reinterpret_cast<const void*>(used.fn), eval["fn"].address());
}

// A degree-1 surface over the 10 x 10 square, v running fastest.
const double kKnots[2] = {0.0, 1.0};
// Multiplicity 2 at both ends gives the full knot vector 0, 0, 1, 1, whose 4 knots are degree 1 +
// count 2 + 1.
const int32_t kEnds[2] = {2, 2};
const double kCorners[12] = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 10, 0};

// Stores the pointers as given and copies nothing, so the three arrays must outlive the returned
// record. Both directions share the same knots and multiplicities.
VK_BSURF_DATA_s square(const double* knots, const int32_t* multiplicities, const double* corners) {
  VK_BSURF_DATA_s surface{};
  surface.u_degree = surface.v_degree = 1;
  surface.u_count = surface.v_count = 2;
  surface.u_distinct_count = surface.v_distinct_count = 2;
  surface.u_knots = surface.v_knots = knots;
  surface.u_multiplicities = surface.v_multiplicities = multiplicities;
  surface.dimension = 3;
  surface.control_points = corners;
  return surface;
}

// The last four numbers of a piece are its two ends. They run from 0,0 over 1,0 and 1,1 to 0,1 and
// back, each piece starting where the one before it ended.
const VK_BOUNDARY_PIECE_s kLoop[4] = {{0, 1, 0, 0, 1, 0}, {0, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 0, 1}, {0, 1, 0, 1, 0, 0}};

TEST_F(KernelSeam, FakeHandsOutTheScriptExactlyAndKeepsItsArraysUntilReset) {
  seam::SetMode(seam::Mode::fake);
  FakeAnswer flavor;
  flavor.number = 2.5;
  ASSERT_TRUE(seam::Script(KernelFunction::VK_get_auto_enforce_tol_flavor, flavor));
  // The script's records are the test's, reused once scripted.
  double knots[2] = {0.0, 1.0};
  int32_t multiplicities[2] = {2, 2};
  double corners[12];
  // Works on a copy of the constant corners, so that it can be wiped after scripting while
  // kCorners stays as the expected value.
  std::memcpy(corners, kCorners, sizeof corners);
  const VK_BSURF_DATA_s scripted = square(knots, multiplicities, corners);
  FakeAnswer surface;
  surface.bsurf = &scripted;
  ASSERT_TRUE(seam::Script(KernelFunction::VK_get_bsurf, surface));
  FakeAnswer loop;
  loop.boundary_loop.assign(kLoop, kLoop + 4);
  ASSERT_TRUE(seam::Script(KernelFunction::VK_get_outer_boundary_loop, loop));
  FakeAnswer no_uv_curve;
  no_uv_curve.status = VK_STATUS_NOT_AVAILABLE;
  ASSERT_TRUE(seam::Script(KernelFunction::VK_get_uv_bcurve_from_curve_cst, no_uv_curve));
  // If the seam had kept the pointers instead of copying the arrays when scripted, the toy would
  // now be handed zeros.
  std::memset(knots, 0, sizeof knots);
  std::memset(multiplicities, 0, sizeof multiplicities);
  std::memset(corners, 0, sizeof corners);

  double quality = 0.0;
  EXPECT_EQ(VK_STATUS_OK, hook<ToyKernelFlavorHook>("ToyKernelFlavor")(1, &quality));
  EXPECT_EQ(2.5, quality);

  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelGetBsurfHook>("ToyKernelGetBsurf")(1, &out));
  int count = -1;
  VK_BOUNDARY_PIECE_s* pieces = nullptr;
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelBoundaryLoopHook>("ToyKernelBoundaryLoop")(1, 1, &count, &pieces));
  VK_BCURVE_DATA_s curve;
  // Filled with a pattern that is not zero, so that even a write of zeros into the record would
  // show in the comparison.
  std::memset(&curve, 0x7e, sizeof curve);
  const VK_BCURVE_DATA_s untouched_curve = curve;
  // The status was scripted without a record, so the toy gets the status and its curve stays as it
  // was.
  EXPECT_EQ(VK_STATUS_NOT_AVAILABLE, hook<ToyKernelUvCurveHook>("ToyKernelUvCurve")(2, &curve));
  EXPECT_EQ(0, std::memcmp(&untouched_curve, &curve, sizeof curve));

  // Unscripted: the unsolved answer, nothing written, flagged.
  VK_BSURF_DATA_s unscripted;
  std::memset(&unscripted, 0x7e, sizeof unscripted);
  const VK_BSURF_DATA_s untouched = unscripted;
  // The one scripted surface was used up by the first call; a scripted answer serves a single
  // call. The second call therefore falls back to the fake's default.
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, hook<ToyKernelGetBsurfHook>("ToyKernelGetBsurf")(1, &unscripted));
  EXPECT_EQ(0, std::memcmp(&untouched, &unscripted, sizeof unscripted));
  ASSERT_EQ(1u, seam::UnscriptedCalls().size());
  EXPECT_EQ(KernelFunction::VK_get_bsurf, seam::UnscriptedCalls()[0]->function);
  // An unscripted call is marked in its text and shows no outputs, since none were written.
  EXPECT_EQ("VK_get_bsurf(surf_id=1) = 20 [unscripted]", seam::UnscriptedCalls()[0]->Text());
  // All four scripted answers were taken: flavor, surface, loop and curve.
  EXPECT_EQ(0, seam::UnusedScriptedAnswers());

  // Read after the later calls: the seam still holds what it handed out.
  EXPECT_EQ(1, out.u_degree);
  EXPECT_EQ(1, out.v_degree);
  EXPECT_EQ(2, out.u_count);
  EXPECT_EQ(2, out.v_count);
  EXPECT_EQ(3, out.dimension);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kKnots[i], out.u_knots[i]);
    EXPECT_EQ(kKnots[i], out.v_knots[i]);
    EXPECT_EQ(kEnds[i], out.u_multiplicities[i]);
    EXPECT_EQ(kEnds[i], out.v_multiplicities[i]);
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(kCorners[i], out.control_points[i]) << i;
  // Must hold before the comparison below, which reads four pieces from the pointer.
  ASSERT_EQ(4, count);
  EXPECT_EQ(0, std::memcmp(kLoop, pieces, sizeof kLoop));
  // What the log copied agrees with what was handed out.
  EXPECT_EQ(host::kernel_records::Bsurf(&out), seam::Calls()[1].outputs["out"]);
  // Index 10 is the y of the fourth corner, 10,10,0: three points of three numbers come before it,
  // and y is one further.
  EXPECT_EQ(10.0, seam::Calls()[1].outputs["out"]["control_points"][10].real());

  // The kernel itself was never reached: it was never started.
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, next(KernelFunction::VK_generate_solution, &VK_generate_solution)(1));
}

TEST_F(KernelSeam, UnscriptedFakeCallsAnswerTheirDefaultsAndAreFlagged) {
  seam::SetMode(seam::Mode::fake);
  // The starting values of -1 differ from the defaults expected below, so an output the fake
  // forgets to write is noticed.
  int first = -1, second = -1, set = -1;
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf_without_init_para(nullptr, &first));
  EXPECT_EQ(VK_STATUS_OK, VK_add_curve_cst(first, nullptr, &second));
  EXPECT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(first, 1, 0, &set));
  // The ids come from one counter shared by surfaces, curve constraints and point sets, starting
  // at 1.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), (std::vector<int>{first, second, set}));
  double quality = -1.0;
  EXPECT_EQ(VK_STATUS_OK, VK_get_auto_enforce_tol_flavor(first, &quality));
  EXPECT_EQ(0.0, quality);
  int32_t bits = -1;
  EXPECT_EQ(VK_STATUS_OK, VK_get_warning_message(first, &bits));
  EXPECT_EQ(0, bits);
  int count = -1;
  // Starts as a pointer that is not null, so the null found afterwards must have been written.
  // Unlike the surface call, the loop call clears its outputs when it has no solution.
  VK_BOUNDARY_PIECE_s* pieces = reinterpret_cast<VK_BOUNDARY_PIECE_s*>(&count);
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_outer_boundary_loop(first, 1, &count, &pieces));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, pieces);
  VK_BCURVE_DATA_s curve{};
  EXPECT_EQ(VK_STATUS_NOT_AVAILABLE, VK_get_uv_bcurve_from_curve_cst(second, &curve));
  const double d[2] = {1, 0}, s[3] = {1, 0, 0};
  double normal[3] = {9, 9, 9}, across[3] = {9, 9, 9}, curvature = 9;
  EXPECT_EQ(VK_STATUS_OK, VK_Calc_perpendicular_curvature(d, s, s, s, s, s, normal, &curvature, across));
  // All three terms started at 9, so a sum of zero shows that each output array and the curvature
  // were written.
  EXPECT_EQ(0.0, normal[2] + across[2] + curvature);
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(first));
  // No answer was scripted, so every call in the log must also be flagged.
  EXPECT_EQ(seam::Calls().size(), seam::UnscriptedCalls().size());
}

TEST_F(KernelSeam, LedgerFollowsCreationsRemovalsAndFreesWithTheirSurface) {
  seam::SetMode(seam::Mode::fake);
  FakeAnswer refused;
  refused.status = VK_STATUS_BAD_SETTINGS;
  FakeAnswer chosen;
  chosen.id = 40;
  // Two answers for the same function wait in line: the first creation is refused, the second gets
  // id 40, and the third finds no script and takes the default.
  seam::Script(KernelFunction::VK_create_vsurf_without_init_para, refused);
  seam::Script(KernelFunction::VK_create_vsurf_without_init_para, chosen);
  int failed = -1, surface = 0, other = 0, curve = 0, set = 0;
  EXPECT_EQ(VK_STATUS_BAD_SETTINGS, VK_create_vsurf_without_init_para(nullptr, &failed));
  // The variable held -1 before, so a failed creation writes 0 and does not leave the output
  // alone. No id enters the ledger.
  EXPECT_EQ(0, failed);  // the out-id rule
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf_without_init_para(nullptr, &surface));
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf_without_init_para(nullptr, &other));
  VK_add_curve_cst(surface, nullptr, &curve);
  VK_create_multi_pt_cst(surface, 1, 0, &set);
  // The scripted 40 moves the counter on, and the ids given by default continue from there at 41.
  EXPECT_EQ((std::vector<int>{40, 41, 42, 43}), (std::vector<int>{surface, other, curve, set}));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(curve));
  EXPECT_EQ((std::vector<int>{40, 41, 43}), live_ids());
  VK_free_v_object(set);  // not a surface: ignored
  EXPECT_EQ((std::vector<int>{40, 41, 43}), live_ids());
  VK_free_v_object(surface);
  // Surface 40 takes its point set 43 along; the other surface, 41, stays.
  EXPECT_EQ((std::vector<int>{41}), live_ids());
  EXPECT_EQ(VK_STATUS_OK, VK_terminate_kernel());
  EXPECT_TRUE(seam::LiveIds().empty());
  // Stopping the kernel ends surface 41, which nobody freed. It is kept in a list of its own, so
  // it can still be told from an id that was freed.
  ASSERT_EQ(1u, seam::IdsEndedByStop().size());
  EXPECT_EQ(41, seam::IdsEndedByStop()[0].id);
  // This function returns no status and creates nothing, so there is no answer to script.
  EXPECT_FALSE(seam::Script(KernelFunction::VK_free_v_object, chosen));
  // The count is one past the last function, so as a function it is out of range and must be
  // refused too.
  EXPECT_FALSE(seam::Script(static_cast<KernelFunction>(host::kKernelFunctionCount), chosen));
}

// The seam reads a record as the kernel does: pointers of unset bits, of
// other sources and of contexts the kernel refuses are never followed.
TEST_F(KernelSeam, CopiesFollowOnlyThePointersTheKernelReads) {
  seam::SetMode(seam::Mode::fake);
  // Following address 16 would crash the test, so reaching the end is part of the proof that these
  // pointers are never read.
  const auto* dangling_term = reinterpret_cast<const VK_CURVE_CST_TERM_s*>(std::uintptr_t{16});
  const auto* dangling_curve = reinterpret_cast<const VK_BCURVE_DATA_s*>(std::uintptr_t{16});
  const auto* dangling_ints = reinterpret_cast<const int32_t*>(std::uintptr_t{16});
  // Its length of 11 is beyond what the kernel takes. The log keeps the number, but the integers
  // behind the dangling pointer must not be read.
  const VK_EXTERNAL_EVAL_s too_long = {11, dangling_ints, "x", nullptr};
  // The source is the callback, so the curve pointer beside it does not count and may dangle.
  const VK_CURVE_CST_TERM_s position = {1.0, VK_TERM_SOURCE_CALLBACK, dangling_curve, &too_long};
  VK_CURVE_CST_DATA_s data{};
  // Position has its record in slot 0. The tangent flag makes the copy follow none of the other
  // slots, which all dangle.
  data.flags = VK_CST_POSITION | VK_CST_TANGENT;
  data.global_eval = &too_long;  // global_mask 0: not read
  data.terms[0] = &position;
  for (int bit = 1; bit < 9; ++bit) data.terms[bit] = dangling_term;
  int id = 0;
  VK_add_curve_cst(1, &data, &id);
  const LoggedValue& logged = seam::Calls()[0].arguments["data"];
  EXPECT_TRUE(logged["global_eval"].IsNone());
  EXPECT_TRUE(logged["terms"][0]["curve"].IsNone());
  EXPECT_EQ(11, logged["terms"][0]["eval"]["n"].integer());
  EXPECT_TRUE(logged["terms"][0]["eval"]["ctx_ints"].IsNone());
  EXPECT_TRUE(logged["terms"][8].IsNone());

  // Multiplicities summing short of degree + count + 1: no knot is read.
  const int32_t short_sum[2] = {1, 1};
  const VK_BCURVE_DATA_s uv = {2, 3, 2, reinterpret_cast<const double*>(std::uintptr_t{16}), short_sum,
                               {0, 0}, 0, 2, reinterpret_cast<const double*>(std::uintptr_t{16})};
  data.uv_curve = &uv;
  VK_modify_curve_cst(id, &data);
  const LoggedValue& curve = seam::Calls()[1].arguments["data"]["uv_curve"];
  EXPECT_EQ(2u, curve["multiplicities"].size());
  EXPECT_TRUE(curve["knots"].IsNone());
  EXPECT_TRUE(curve["control_points"].IsNone());
}

// What the clock's tests' callbacks were handed, and their answers.
struct Heard {
  int calls = 0;
  int32_t n = 0;
  double first_param = 0.0;
};
// The callbacks are plain functions and can capture nothing, so they report here. Each evaluator
// has its own entry, which shows whether a wrapper called the right one.
Heard heard[2];

// Counts the call and keeps the arguments of the latest one. The three callbacks answer 7, 8 and
// 9, so the answer alone tells which one ran.
int32_t evaluate_first(int32_t n, const int32_t*, const char*, const double params[6], int32_t, double*) {
  heard[0] = {heard[0].calls + 1, n, params[0]};
  return 7;
}
int32_t evaluate_second(int32_t n, const int32_t*, const char*, const double params[6], int32_t, double*) {
  heard[1] = {heard[1].calls + 1, n, params[0]};
  return 8;
}
// Its output depends on both a parameter and n, to show that the arguments arrive: 0.25 with n 2
// gives 2.25.
int32_t project(int32_t n, const int32_t*, const char*, const double params[6], const double*, double* out) {
  *out = params[0] + n;
  return 9;
}

TEST_F(KernelSeam, TheCallbackClockWrapsOnlyWhatTheKernelReadsAndEachWrapperCallsItsOwnCallback) {
  const int32_t ints[2] = {0, 0};
  const VK_EXTERNAL_EVAL_s first = {2, ints, "ab", &evaluate_first};
  const VK_EXTERNAL_EVAL_s second = {3, ints, "abc", &evaluate_second};
  const VK_CURVE_CST_TERM_s position = {1.0, VK_TERM_SOURCE_CALLBACK, nullptr, &first};
  const VK_CURVE_CST_TERM_s tangent = {1.0, VK_TERM_SOURCE_CALLBACK, nullptr, &second};
  // Takes its values from a curve but carries a callback as well. The kernel does not read that
  // callback for this source, so it must not be wrapped.
  const VK_CURVE_CST_TERM_s curve_term = {1.0, VK_TERM_SOURCE_CURVE, nullptr, &first};
  const auto* dangling = reinterpret_cast<const VK_CURVE_CST_TERM_s*>(std::uintptr_t{16});
  VK_CURVE_CST_DATA_s data{};
  // The three flags stand for slots 0, 1 and 2. The slots from 3 on are unset and hold dangling
  // pointers, except the last, which is null to cover that case too.
  data.flags = VK_CST_POSITION | VK_CST_D1 | VK_CST_D1_DIRECTION;
  data.closest_param = &project;
  // A mask other than 0 makes the global callback one that is read, so it must be wrapped. It
  // shares its function with the second term.
  data.global_mask = VK_CST_D1_DIRECTION;
  data.global_eval = &second;
  data.terms[0] = &position;
  data.terms[1] = &tangent;
  data.terms[2] = &curve_term;
  for (int bit = 3; bit < 9; ++bit) data.terms[bit] = dangling;
  data.terms[8] = nullptr;

  seam::SetCallbackClock(false);
  // With the clock off there is no copy: the kernel would get the caller's own record, and null
  // stays null.
  EXPECT_EQ(&data, seam::ClockedCurveCst(&data).Data());
  EXPECT_EQ(nullptr, seam::ClockedCurveCst(nullptr).Data());

  seam::SetCallbackClock(true);
  // The clock's state counts when the object is made. Turning it off afterwards does not unwrap
  // the copy, which belongs to clocked and must not be used after it.
  const seam::ClockedCurveCst clocked(&data);
  seam::SetCallbackClock(false);
  const VK_CURVE_CST_DATA_s& copy = *clocked.Data();
  ASSERT_NE(&data, &copy);
  // Unread terms and non-callback sources pass as they are.
  for (int bit = 3; bit < 9; ++bit) EXPECT_EQ(data.terms[bit], copy.terms[bit]) << bit;
  EXPECT_EQ(&first, copy.terms[2]->eval);
  // The totals run on through the whole program, so the test compares against where they stood.
  const seam::CallbackTotals before = seam::CallbackTotalsSoFar();
  const double params[6] = {0.25, 0, 0, 0, 0, 0};
  double out = 0.0;
  heard[0] = heard[1] = Heard{};
  EXPECT_EQ(7, copy.terms[0]->eval->fn(2, ints, "ab", params, VK_CST_POSITION, &out));
  EXPECT_EQ(8, copy.terms[1]->eval->fn(3, ints, "abc", params, VK_CST_TANGENT, &out));
  // The third evaluator call leads to evaluate_second again, so that entry ends with 2 calls and
  // the latest n, 4.
  EXPECT_EQ(8, copy.global_eval->fn(4, ints, "abcd", params, VK_CST_CURVATURE, &out));
  EXPECT_EQ(9, copy.closest_param(2, ints, "ab", params, nullptr, &out));
  EXPECT_EQ(2.25, out);
  EXPECT_EQ(1, heard[0].calls);
  EXPECT_EQ(2, heard[0].n);
  EXPECT_EQ(0.25, heard[0].first_param);
  EXPECT_EQ(2, heard[1].calls);
  EXPECT_EQ(4, heard[1].n);
  // Wrapped, the same function by the same wrapper.
  EXPECT_NE(&evaluate_first, copy.terms[0]->eval->fn);
  EXPECT_NE(copy.terms[0]->eval->fn, copy.terms[1]->eval->fn);
  // Two records with the same function get the same wrapper, while a different function gets a
  // different one, as the line above checks.
  EXPECT_EQ(copy.terms[1]->eval->fn, copy.global_eval->fn);
  // Four calls went through wrappers: two terms, the global one and the projection.
  EXPECT_EQ(before.count + 4, seam::CallbackTotalsSoFar().count);
  // Not strictly less, because callbacks this short may add no measurable time.
  EXPECT_LE(before.seconds, seam::CallbackTotalsSoFar().seconds);
  // The caller's record is left alone.
  EXPECT_EQ(&evaluate_first, data.terms[0]->eval->fn);
}

TEST_F(KernelSeam, ForwardedCallsKeepTheirTimeWithTheCallbacksApart) {
  // Turned on before the module adds its constraint, since callbacks are wrapped when a record is
  // passed on.
  seam::SetCallbackClock(true);
  VK_ENERGY_WEIGHTS_s weights = {0.1, 0.6, 0.3, 0};
  VK_VSURF_SETTINGS_s settings = {&weights, 400, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01, 0.0};
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelStartHook>("ToyKernelStart")());
  int surface = -1;
  ASSERT_EQ(VK_STATUS_OK, hook<ToyKernelCreateSurfaceHook>("ToyKernelCreateSurface")(&settings, &surface));
  int constraint = -1;
  ToyCallbackContext used{};
  ASSERT_EQ(VK_STATUS_OK,
            hook<ToyKernelAddCallbackCurveHook>("ToyKernelAddCallbackCurve")(surface, &constraint, &used));
  // The status is left unchecked, because the test is about the time and the callbacks, whether or
  // not a solution is found.
  VK_generate_solution(surface);
  seam::SetCallbackClock(false);
  long callbacks = 0;
  for (const host::KernelCall& call : seam::Calls()) {
    EXPECT_GT(call.seconds, 0.0) << call.Text();
    // Time spent in callbacks is a part of the time of the call that made them, so it can never be
    // the larger.
    EXPECT_LE(call.callback_seconds, call.seconds) << call.Text();
    callbacks += call.callbacks;
  }
  // Proves that the comparison above had something to measure: without callbacks, 0 seconds would
  // pass for each call.
  EXPECT_GT(callbacks, 0);
  // Frees the surface through the module; the kernel itself is still running and is terminated by
  // TearDown.
  hook<ToyKernelFreeHook>("ToyKernelFree")(surface);
}

}  // namespace
