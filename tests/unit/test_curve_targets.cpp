// Targets of curve constraints: what the caller's callbacks receive and in
// which order, where the target at one parameter is written, the projection
// through the closest-parameter callback, and the per-sample caches moved
// along the sample store's change runs instead of being evaluated again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/curve_behaviors.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_constraint_check.h"
#include "constraints/curve_sampling.h"
#include "constraints/curve_targets.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

// Compares unequal to everything including itself, so an output slot still holding it fails an
// equality check. The projection table also uses it as a marker for "not projected".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using pelkor_test::add_curve;
using pelkor_test::counts_of;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::CurveTest;
using pelkor_test::runs_of;
using pelkor_test::SampleRun;

// ---------------------------------------------------------------------------
// A log of every callback call
// ---------------------------------------------------------------------------

enum class Source { OWN, SHARED, CLOSEST };

// One callback invocation as the callback saw it. The context arrays are copied because the log is
// read after the call has returned, while ints_at keeps the raw address for comparison and is not
// read through.
struct Call {
  Source source;
  int n;
  std::vector<std::int32_t> ints;
  std::vector<char> bytes;
  const std::int32_t* ints_at;
  std::array<double, 6> params;
  int request;
  std::array<double, 3> point;  // closest-parameter calls
};

// Serves as both recorder and control panel: tests set the failure, normal and closest-parameter
// fields, and the callbacks obey them. Clearing calls leaves those settings in place, so a loop
// over cases has to set them again itself.
struct CallLog {
  std::vector<Call> calls;
  // With -1 no call fails, because the number of logged calls is never negative. Clearing calls
  // restarts the count.
  int fail_call = -1;  // this call (counted from 0) answers 0
  bool fixed_normal = false;
  std::array<double, 3> normal = {0.0, 0.0, 0.0};  // written for 0x8 when fixed
  int closest_result = 1;
  double closest_answer = 0.0;

  // Returns copies in call order, so the relative order of calls from different sources can be
  // seen in calls alone.
  std::vector<Call> of(Source source) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.source == source) out.push_back(c);
    return out;
  }
};

// The callbacks are plain functions that receive nothing but context arrays and numbers, so they
// reach the running test's log through this pointer. It must be set before a recording callback or
// write_target runs.
CallLog* g_log = nullptr;

// The target a callback writes for one bit at t: distinct per bit, never a
// zero vector, and the curvature's eight values.
void write_target(double t, int bit, double* out) {
  // The one target with eight values instead of three: at t = 2.5 it writes 2.5, 3.5, up to 9.5.
  // The destination needs room for all eight.
  if (bit == VK_CST_CURVATURE) {
    for (int i = 0; i < 8; ++i) out[i] = t + i;
    return;
  }
  // Lets a test choose the normal's length and direction, whatever t is, to exercise normalisation
  // and its failure.
  if (bit == VK_CST_NORMAL && g_log->fixed_normal) {
    for (int c = 0; c < 3; ++c) out[c] = g_log->normal[c];
    return;
  }
  // At t = 2.5, bit 1 gives (3.5, 4.0, 2.5625) and bit 8 gives (10.5, -3.0, 9.5625). The third
  // component is at least the bit itself, which keeps the vector away from zero and lets unit()
  // divide by its length.
  out[0] = t + bit;
  out[1] = 2.0 * t - bit;
  out[2] = bit + 0.25 * t * t;
}

// Packs the requested targets without gaps, lowest bit first, and returns the number of doubles
// written. Request 0x9 puts the position at 0 and the normal at 3, 6 doubles in all; 0x41 puts the
// curvature at 3 and needs 11. The tests' expected offsets rest on this packing.
int write_request(double t, int request, double* out) {
  int written = 0;
  for (int bit = 1; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if (!(request & bit)) continue;
    write_target(t, bit, out + written);
    written += bit == VK_CST_CURVATURE ? 8 : 3;
  }
  return written;
}

// Copies one call into the log and says whether the callback may go on. The same n counts both
// context arrays, so a record must supply as many bytes as integers. A null point leaves the
// logged point at zero.
bool record_call(Source source, std::int32_t n, const std::int32_t* ints, const char* bytes,
                 const double params[6], int request, const double* point) {
  Call c{source,
         n,
         std::vector<std::int32_t>(ints, ints + n),
         std::vector<char>(bytes, bytes + n),
         ints,
         {},
         request,
         {}};
  std::copy(params, params + 6, c.params.begin());
  if (point != nullptr) std::copy(point, point + 3, c.point.begin());
  // Compared before the call is appended, so fail_call = 3 hits the fourth call. The failing call
  // is logged as well, and the log then holds four entries.
  const bool fails = static_cast<int>(g_log->calls.size()) == g_log->fail_call;
  g_log->calls.push_back(c);
  return !fails;
}

// Callback for a term's own source. It answers from params[0] alone, so a projected parameter
// shows up in the target values too. On a forced failure it returns 0 and leaves out untouched.
std::int32_t own_eval(std::int32_t n, const std::int32_t* ints, const char* bytes,
                      const double params[6], std::int32_t request, double* out) {
  if (!record_call(Source::OWN, n, ints, bytes, params, request, nullptr)) return 0;
  write_request(params[0], request, out);
  return 1;
}

// Writes the same targets as own_eval but logs under another source. Which of the two answered can
// therefore be told from the log, not from the values.
std::int32_t shared_eval(std::int32_t n, const std::int32_t* ints, const char* bytes,
                         const double params[6], std::int32_t request, double* out) {
  if (!record_call(Source::SHARED, n, ints, bytes, params, request, nullptr)) return 0;
  write_request(params[0], request, out);
  return 1;
}

// The answer is written even when the result says failure, so a test can offer a plausible
// parameter along with a 0 and check that the 0 decides. These calls also count towards fail_call,
// but their own result comes from closest_result.
std::int32_t closest_eval(std::int32_t n, const std::int32_t* ints, const char* bytes,
                          const double params[6], const double point[3], double* out) {
  record_call(Source::CLOSEST, n, ints, bytes, params, 0, point);
  *out = g_log->closest_answer;
  return g_log->closest_result;
}

// ---------------------------------------------------------------------------
// Constraint records
// ---------------------------------------------------------------------------

// Context every record hands over: signs, the most negative integer and a
// 0 byte among the data.
const std::vector<std::int32_t> kContextInts = {-2, INT32_MIN, 7};
// The leading 0 would cut the data short if it were ever copied as a C string. There are three
// bytes to match the three integers, since both share one count.
const std::vector<char> kContextBytes = {0, 0x7f, static_cast<char>(0xff)};

// A record over [2, 5] on the uv segment (0.1, 0.2) -> (0.9, 0.6) whose
// terms, given as (bit, source), take their targets from the recording
// callbacks: source 1 the shared one, source 2 a term's own.
void describe(CurveRecord& record, const std::vector<std::array<int, 2>>& terms) {
  // With this interval the mirrored parameter is 2 + 5 - t = 7 - t, the sum that several tests
  // check against.
  record.interval(2.0, 5.0).uv_segment({0.1, 0.2}, {0.9, 0.6});
  // Collects the bits of all shared terms, because one callback with one combined mask serves them
  // all.
  int mask = 0;
  for (const auto& t : terms) {
    if (t[1] == VK_TERM_SOURCE_GLOBAL) {
      record.shared_term(t[0], 0.5);
      mask |= t[0];
    } else {
      record.own_callback(t[0], own_eval, kContextInts, kContextBytes, 0.5);
    }
  }
  // Registered after the loop, when the mask is complete. Without a shared term the record gets no
  // shared callback.
  if (mask != 0) record.shared_callback(mask, shared_eval, kContextInts, kContextBytes);
}

// A straight 3-D reference curve over [2, 5]: (t - 2) (1, 2, 3).
struct ReferenceLine {
  // End points of the line: at t = 2.5 it passes through (0.5, 1, 1.5). Its knot range equals the
  // constraint's interval, so both use the same parameter.
  std::array<double, 6> points = {0.0, 0.0, 0.0, 3.0, 6.0, 9.0};
  std::array<double, 2> knots = {2.0, 5.0};
  std::array<std::int32_t, 2> multiplicities = {2, 2};
  VK_BCURVE_DATA_s data{};

  // The record is built from pointers to the member arrays, which live as long as this struct.
  // Tests therefore keep the struct itself in a local variable while they use data.
  ReferenceLine() {
    data = pelkor_test::curve_record(1, 2, 2, knots.data(), multiplicities.data(), 3,
                                     points.data());
  }
};

// Entry k of a cache of m samples (value blocks or direction triples).
std::array<double, 3> entry(const double* cache, std::size_t m, std::size_t k, bool direction) {
  // Directions are stored as consecutive xyz triples, other targets as all x, then all y, then all
  // z. For m = 24 and k = 7 the triple sits at 21, 22, 23 and the block entry at 7, 31, 55.
  // Reading with the wrong flag mixes samples instead of failing.
  if (direction) return {cache[3 * k], cache[3 * k + 1], cache[3 * k + 2]};
  return {cache[k], cache[m + k], cache[2 * m + k]};
}

// For bits with three values; the curvature's eight would run past the array. It goes through
// write_target, so it also follows the log's fixed normal while that is switched on.
std::array<double, 3> target(double t, int bit) {
  std::array<double, 3> v;
  write_target(t, bit, v.data());
  return v;
}

// Divides without a check, so the vector must not be zero.
std::array<double, 3> unit(std::array<double, 3> v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// ---------------------------------------------------------------------------
// Fixture: a plain surface of size 100 over [0, 1]^2
// ---------------------------------------------------------------------------

// A length giving the chain 7, 4, 4, 7 on a plain surface of size 100 with
// curve_weight_scale 1 (budget 20 nodes).
constexpr double kFourIntervalLength = 28.0;

class CurveTargetTest : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    // The log is a member and googletest builds a new fixture object for each test, so calls and
    // settings do not carry over from one test to the next.
    g_log = &log;
    surface = CurveOwners::plain(100.0, 1.0);
    ASSERT_NE(surface, nullptr);
  }
  // The base fixture is torn down first, while the log can still be reached, and the pointer is
  // dropped before the log member goes away with the fixture.
  void TearDown() override {
    CurveTest::TearDown();
    g_log = nullptr;
  }

  // The record stays with the caller, who can go on to change its arrays after the constraint has
  // been made.
  VK_CURVE_CST_c* add(const std::vector<std::array<int, 2>>& terms, CurveRecord& record) {
    describe(record, terms);
    return add_curve(surface, record);
  }

  // Lays the samples out for a known 3-D length and collects them.
  static void sample(VK_CURVE_CST_c* cst, double length = kFourIntervalLength) {
    // Setting the length by hand fixes the interval layout, so tests can rely on exact sample
    // counts. An ASSERT failing in here ends this helper but not the calling test.
    cst->length = length;
    ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  }

  // Splits interval `index` of the chain; the next prepare collects.
  static void split(VK_CURVE_CST_c* cst, std::size_t index) {
    // The interval is split before the invalidation, so the collection that prepare makes already
    // contains the new samples. On the chain 7, 4, 4, 7, index 1 gives 7, 3, 3, 4, 7.
    cst->samples.grow_interval(index);
    cst->invalidate();
    ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
  }

  // Brings the cache of the term's own evaluator up to date and hands out a pointer to it. Own
  // callbacks run here, whereas shared ones already run inside prepare, which decides where a test
  // has to clear the log. The pointer is fetched anew after each change of the samples.
  static int own_targets(VK_CURVE_CST_c* cst, int bit, const double** out) {
    return cst->behavior(bit)->evaluator->get_targets(bit, out);
  }

  CallLog log;
  VK_VSURF_c* surface = nullptr;
};

// ---------------------------------------------------------------------------
// Callbacks: the target at one parameter
// ---------------------------------------------------------------------------

TEST_F(CurveTargetTest, EvaluateTargetSendsParameterAndItsMirror) {
  CurveRecord record;
  VK_CURVE_CST_c* cst = add({{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}}, record);
  ASSERT_NE(cst, nullptr);

  double out[3] = {};
  ASSERT_EQ(cst->evaluate_target(2.5, VK_CST_POSITION, out), VK_STATUS_OK);
  // Exactly one call also means that adding the constraint did not run the callback.
  ASSERT_EQ(log.calls.size(), 1u);
  // The mirror is 2 + 5 - 2.5 = 4.5. The last four entries stay zero for a single parameter,
  // whereas the calls of a refresh carry the uv point there.
  EXPECT_EQ(log.calls[0].params, (std::array<double, 6>{2.5, 4.5, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(log.calls[0].request, VK_CST_POSITION);
  EXPECT_EQ(out[0], target(2.5, VK_CST_POSITION)[0]);
  EXPECT_EQ(out[2], target(2.5, VK_CST_POSITION)[2]);
}

// Which callback answers which part of a request, and where it writes.
struct RequestCase {
  const char* name;
  std::vector<std::array<int, 2>> terms;  // (bit, source)
  int request;
  int status;
  std::vector<std::array<int, 2>> calls;   // (source: 0 own, 1 shared; request)
  std::vector<std::array<int, 2>> blocks;  // (offset in out, bit written there)
};

// The table fixes two separate orders. Calls go to the shared callback first and to a term's own
// callback after it, while the output is packed by ascending bit whoever answers. In the first
// case the normal is therefore asked for first and still lands at offset 3.
TEST_F(CurveTargetTest, EachPartOfARequestGoesToItsCallbackAndOffset) {
  constexpr int G = VK_TERM_SOURCE_GLOBAL, C = VK_TERM_SOURCE_CALLBACK;
  const RequestCase cases[] = {
      {"shared normal behind own position",
       {{0x1, C}, {0x8, G}},
       0x9,
       0,
       {{1, 0x8}, {0, 0x1}},
       {{0, 0x1}, {3, 0x8}}},
      {"own normal behind shared position",
       {{0x1, G}, {0x8, C}},
       0x9,
       0,
       {{1, 0x1}, {0, 0x8}},
       {{0, 0x1}, {3, 0x8}}},
      {"normal alone at out", {{0x1, C}, {0x8, C}}, 0x8, 0, {{0, 0x8}}, {{0, 0x8}}},
      {"curvature behind position",
       {{0x1, C}, {0x8, C}, {0x40, C}},
       0x41,
       0,
       {{0, 0x1}, {0, 0x40}},
       {{0, 0x1}, {3, 0x40}}},
      {"own tangent", {{0x1, C}}, 0x200, 0, {{0, 0x200}}, {{0, 0x200}}},
      {"tangent of a shared position goes alone to the shared callback",
       {{0x1, G}},
       0x200,
       0,
       {{1, 0x200}},
       {{0, 0x200}}},
      {"bit outside the flags", {{0x1, C}}, 0x10, VK_STATUS_BAD_CST_PARAMETER, {}, {}},
      {"bit outside the flags beside a valid one",
       {{0x1, C}, {0x8, G}},
       0x19,
       VK_STATUS_BAD_CST_PARAMETER,
       {},
       {}},
      {"own D1 has no target at one parameter",
       {{0x1, C}, {0x2, C}},
       0x2,
       VK_STATUS_BAD_CST_PARAMETER,
       {},
       {}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRecord record;
    VK_CURVE_CST_c* cst = add(c.terms, record);
    ASSERT_NE(cst, nullptr);
    // The log is shared by all cases of the loop, and the counts below are meant for this case
    // alone.
    log.calls.clear();

    // Room for the largest request in the table, 0x41: three position values and eight curvature
    // values.
    double out[11];
    std::fill(out, out + 11, kNaN);
    // A refused request must have an empty call list: 0x19 contains the valid bits 0x1 and 0x8,
    // yet the unknown 0x10 stops it before either callback runs.
    EXPECT_EQ(cst->evaluate_target(2.5, c.request, out), c.status);
    ASSERT_EQ(log.calls.size(), c.calls.size());
    // The size check above ends the test on a mismatch, so both lists can be indexed together
    // here.
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(log.calls[i].source, c.calls[i][0] == 1 ? Source::SHARED : Source::OWN) << i;
      EXPECT_EQ(log.calls[i].request, c.calls[i][1]) << i;
    }
    for (const auto& block : c.blocks) {
      double expected[8];
      write_target(2.5, block[1], expected);
      const int count = block[1] == VK_CST_CURVATURE ? 8 : 3;
      // Compared exactly, since the same formula with the same t produces both sides. It also
      // shows that a normal comes back here as the callback wrote it, (10.5, -3, 9.5625) for t =
      // 2.5, and not as a unit vector.
      for (int i = 0; i < count; ++i) EXPECT_EQ(out[block[0] + i], expected[i]) << block[1];
    }
  }
}

// Eight curvature values; the fifth belongs to the caller and is not read,
// so whatever it holds cannot fail the call.  The slot written NaN comes
// from the first context integer.
std::int32_t curvature_with_nan(std::int32_t, const std::int32_t* ints, const char*,
                                const double*, std::int32_t, double* out) {
  const double values[8] = {0.0, 0.0, 1.0, -0.5, 0.0, 1.0, 0.0, 0.0};
  std::copy(values, values + 8, out);
  // The callback still reports success, so a failure must come from the check on the values it
  // wrote. The slot must lie within 0 to 7.
  out[ints[0]] = std::numeric_limits<double>::quiet_NaN();
  return 1;
}

TEST_F(CurveTargetTest, CurvatureValueNotReadMayHoldAnything) {
  const struct {
    std::int32_t nan_slot;
    // Slot 4 is the fifth value and may be NaN; slot 3 right before it and slot 7 at the end must
    // fail the call. Together they catch a check that skips too many values or stops too early.
    int expected;
  } cases[] = {{4, VK_STATUS_OK}, {3, VK_STATUS_EVAL_FAILED}, {7, VK_STATUS_EVAL_FAILED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nan_slot);
    CurveRecord record;
    describe(record, {{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK},
                      {VK_CST_NORMAL, VK_TERM_SOURCE_CALLBACK}});
    // One integer needs one byte beside it, because both arrays share one length.
    record.own_callback(VK_CST_CURVATURE, curvature_with_nan, {c.nan_slot}, {0}, 0.5);
    VK_CURVE_CST_c* cst = add_curve(surface, record);
    ASSERT_NE(cst, nullptr);
    double out[8];
    EXPECT_EQ(cst->evaluate_target(2.5, VK_CST_CURVATURE, out), c.expected);
  }
}

// Drives the single evaluation, the shared refresh, the own refresh and the closest-parameter
// call, then checks the context of all logged calls in one loop. Two constraints are needed
// because the projection is exercised on the advanced surface.
TEST_F(CurveTargetTest, ContextReachesEveryCallUnchanged) {
  CurveRecord record;
  describe(record, {{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK},
                    {VK_CST_NORMAL, VK_TERM_SOURCE_GLOBAL},
                    {VK_CST_CURVATURE, VK_TERM_SOURCE_CALLBACK}});
  record.closest_param(closest_eval);
  VK_CURVE_CST_c* plain = add_curve(surface, record);
  VK_CURVE_CST_c* advanced = add_curve(CurveOwners::advanced(), record);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(advanced, nullptr);
  ReferenceLine line;
  ASSERT_EQ(advanced->closest_param->set_reference_curve(line.data), VK_STATUS_OK);
  // The kernel keeps copies: the caller may reuse its arrays at once.
  std::vector<const std::int32_t*> caller_arrays;
  for (CurveRecord::Callback* callback : {&record.shared, &record.term_of(VK_CST_POSITION).callback,
                                          &record.term_of(VK_CST_CURVATURE).callback}) {
    // The address is noted for the comparison at the end. std::fill rewrites the elements in
    // place, so the address stays that of the live array, and any call still reading from it would
    // see 99 and 'x'.
    caller_arrays.push_back(callback->ints.data());
    std::fill(callback->ints.begin(), callback->ints.end(), 99);
    std::fill(callback->bytes.begin(), callback->bytes.end(), 'x');
  }

  double out[11];
  EXPECT_EQ(plain->evaluate_target(2.5, 0x9, out), VK_STATUS_OK);
  EXPECT_EQ(plain->evaluate_target(2.5, VK_CST_CURVATURE, out), VK_STATUS_OK);
  sample(plain);  // the shared refresh
  const double* targets = nullptr;
  EXPECT_EQ(own_targets(plain, VK_CST_POSITION, &targets), VK_STATUS_OK);
  // Lies inside [2, 5], so the projection has a usable answer and the target call follows it.
  log.closest_answer = 3.0;
  EXPECT_EQ(advanced->evaluate_target(2.5, 0x9, out), VK_STATUS_OK);

  // The single evaluations account for three own and two shared calls, so counts above three prove
  // that the refreshes are among the calls checked below.
  ASSERT_GT(log.of(Source::OWN).size(), 3u);
  ASSERT_GT(log.of(Source::SHARED).size(), 3u);
  ASSERT_EQ(log.of(Source::CLOSEST).size(), 1u);
  for (const Call& c : log.calls) {
    EXPECT_EQ(c.n, 3);
    EXPECT_EQ(c.ints, kContextInts);
    EXPECT_EQ(c.bytes, kContextBytes);
    // Equal contents alone would not show that the kernel passes its own copy; a different address
    // does.
    for (const std::int32_t* caller : caller_arrays) EXPECT_NE(c.ints_at, caller);
  }
}

// A caller's object found again from two context integers, low half first.
struct AddressedTarget {
  // Starts at zero before the record is built, so a call made while the constraint is added would
  // be counted as well.
  int calls = 0;
  double value = 0.0;
};

std::int32_t addressed_eval(std::int32_t n, const std::int32_t* ints, const char*, const double*,
                            std::int32_t, double* out) {
  // With any other count the two halves cannot be put together, so the callback reports failure
  // before it forms a pointer.
  if (n != 2) return 0;
  // Each half goes through uint32_t first. A low half of 0x80000000 is negative as an int32_t, and
  // widening it directly would fill the upper 32 bits with ones and ruin the address.
  const std::uint64_t address = static_cast<std::uint32_t>(ints[0]) |
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(ints[1]))
                                    << 32;
  auto* object = reinterpret_cast<AddressedTarget*>(static_cast<std::uintptr_t>(address));
  ++object->calls;
  out[0] = out[1] = out[2] = object->value;
  return 1;
}

TEST_F(CurveTargetTest, AddressInTwoContextIntegersIsRebuiltByTheCallback) {
  AddressedTarget object;
  object.value = 42.5;
  // The object is a local variable and must stay alive for as long as the callback can run.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&object));
  CurveRecord record;
  record.interval(2.0, 5.0).uv_segment({0.1, 0.2}, {0.9, 0.6});
  record.own_callback(VK_CST_POSITION, addressed_eval,
                      {static_cast<std::int32_t>(static_cast<std::uint32_t>(address)),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(address >> 32))},
                      {0, 0}, 0.5);
  VK_CURVE_CST_c* cst = add_curve(surface, record);
  ASSERT_NE(cst, nullptr);

  double out[3] = {};
  ASSERT_EQ(cst->evaluate_target(2.5, VK_CST_POSITION, out), VK_STATUS_OK);
  EXPECT_EQ(object.calls, 1);
  EXPECT_EQ(out[0], 42.5);
}

// ---------------------------------------------------------------------------
// Callbacks: projection through the closest-parameter callback
// ---------------------------------------------------------------------------

struct ProjectionCase {
  // One row of the projection table: the first columns say what happens, projects and expected say
  // what must follow. A row can call the closest-parameter callback and still end unprojected.
  const char* name;
  double t;
  bool reference;
  int closest_result;
  double closest_answer;
  bool projects;    // the closest-parameter callback is called
  double expected;  // params[0] and params[1] of the target call; NaN: unprojected
};

TEST_F(CurveTargetTest, ProjectionReplacesBothParametersAwayFromTheEnds) {
  // The rows at 2e-12 and 5e-13 from t0 bracket the gap of 1e-12, and the one near t1 shows that
  // it applies at both ends. A failing or NaN answer does not fail the evaluation: the target is
  // then taken at the original parameter.
  const ProjectionCase cases[] = {
      {"interior", 2.5, true, 1, 3.25, true, 3.25},
      {"just beyond the gap from t0", 2.0 + 2e-12, true, 1, 3.25, true, 3.25},
      {"at t0", 2.0, true, 1, 3.25, false, kNaN},
      {"at t1", 5.0, true, 1, 3.25, false, kNaN},
      {"within 1e-12 of t0", 2.0 + 5e-13, true, 1, 3.25, false, kNaN},
      {"within 1e-12 of t1", 5.0 - 5e-13, true, 1, 3.25, false, kNaN},
      {"callback fails", 2.5, true, 0, 3.25, true, kNaN},
      {"callback answers NaN", 2.5, true, 1, kNaN, true, kNaN},
      {"no reference curve", 2.5, false, 1, 3.25, false, kNaN},
  };
  VK_VSURF_c* owner = CurveOwners::advanced();
  ASSERT_NE(owner, nullptr);
  ReferenceLine line;
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRecord record;
    describe(record, {{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}});
    record.closest_param(closest_eval);
    VK_CURVE_CST_c* cst = add_curve(owner, record);
    ASSERT_NE(cst, nullptr);
    ASSERT_NE(cst->closest_param, nullptr);
    // Without this call the constraint has a closest-parameter callback but no curve to take a
    // point from, so the callback must not run.
    if (c.reference) {
      ASSERT_EQ(cst->closest_param->set_reference_curve(line.data), VK_STATUS_OK);
    }
    log.calls.clear();
    // Clearing the calls does not reset these two, so each case writes both.
    log.closest_result = c.closest_result;
    log.closest_answer = c.closest_answer;

    double out[3];
    ASSERT_EQ(cst->evaluate_target(c.t, VK_CST_POSITION, out), VK_STATUS_OK);
    const std::vector<Call> closest = log.of(Source::CLOSEST);
    const std::vector<Call> evaluations = log.of(Source::OWN);
    ASSERT_EQ(closest.size(), c.projects ? 1u : 0u);
    // One target call in every case: a projection that fails leads neither to a second call nor to
    // none.
    ASSERT_EQ(evaluations.size(), 1u);
    if (c.projects) {
      // The closest-parameter callback receives the unprojected pair, for t = 2.5 the values 2.5
      // and 4.5, and the point of the reference line at t.
      EXPECT_EQ(closest[0].params, (std::array<double, 6>{c.t, 7.0 - c.t, 0, 0, 0, 0}));
      const double s = c.t - 2.0;
      EXPECT_NEAR(closest[0].point[0], s, 1e-12);
      EXPECT_NEAR(closest[0].point[1], 2.0 * s, 1e-12);
      EXPECT_NEAR(closest[0].point[2], 3.0 * s, 1e-12);
    }
    const std::array<double, 6> params = evaluations[0].params;
    if (std::isnan(c.expected)) {
      EXPECT_EQ(params[0], c.t);
      EXPECT_EQ(params[1], 7.0 - c.t);
    } else {
      // After a projection both entries hold the answer itself. For 3.25 the second one is 3.25
      // and not the mirror 7 - 3.25 = 3.75.
      EXPECT_EQ(params[0], c.expected);
      EXPECT_EQ(params[1], c.expected);
    }
    EXPECT_EQ(out[0], target(params[0], VK_CST_POSITION)[0]);
  }
}

// ---------------------------------------------------------------------------
// Refresh calls
// ---------------------------------------------------------------------------

TEST_F(CurveTargetTest, RefreshCallsCarryTheSampleAndRunLastFirst) {
  struct Case {
    const char* name;
    bool with_d1;  // flags 0x203 (derivative order 1) instead of 0x201
  };
  const Case cases[] = {{"flags 0x201", false}, {"flags 0x203", true}};
  const double t0 = 2.0, t1 = 5.0;
  // Length of the uv segment's direction (0.8, 0.4), about 0.894, which turns it into the unit
  // tangent expected below.
  const double tangent_length = std::sqrt(0.8 * 0.8 + 0.4 * 0.4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRecord record;
    std::vector<std::array<int, 2>> terms = {{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}};
    if (c.with_d1) terms.push_back({VK_CST_D1, VK_TERM_SOURCE_CALLBACK});
    VK_CURVE_CST_c* cst = add(terms, record);
    ASSERT_NE(cst, nullptr);
    sample(cst);
    // Whatever preparation logged is dropped, so the calls below belong to the refresh of the
    // position alone.
    log.calls.clear();
    const double* targets = nullptr;
    ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);

    const std::size_t m = cst->samples.sample_count();
    ASSERT_EQ(log.calls.size(), m);
    // The first call belongs to the last sample, so a refresh walks from the end of the chain to
    // its start.
    EXPECT_EQ(log.calls.front().params[0], cst->samples.parameters()[m - 1]);
    double smallest = log.calls[0].params[0], largest = smallest;
    for (const Call& call : log.calls) {
      const std::array<double, 6>& p = call.params;
      EXPECT_EQ(call.request, VK_CST_POSITION);
      smallest = std::min(smallest, p[0]);
      largest = std::max(largest, p[0]);
      EXPECT_NEAR(p[0] + p[1], t0 + t1, 1e-12);
      // Fraction of the interval covered: t = 3.5 gives 0.5 and the uv point (0.5, 0.4).
      const double s = (p[0] - t0) / (t1 - t0);
      EXPECT_NEAR(p[2], 0.1 + 0.8 * s, 1e-12);
      EXPECT_NEAR(p[3], 0.2 + 0.4 * s, 1e-12);
      // The unit uv tangent is filled in when the constraint also has a D1 term, although the
      // request is still for the position alone. With only a position both entries stay zero.
      if (c.with_d1) {
        EXPECT_NEAR(p[4], 0.8 / tangent_length, 1e-12);
        EXPECT_NEAR(p[5], 0.4 / tangent_length, 1e-12);
      } else {
        EXPECT_EQ(p[4], 0.0);
        EXPECT_EQ(p[5], 0.0);
      }
    }
    // Compared exactly: the ends of the interval are samples themselves and are not rounded away
    // from t0 and t1.
    EXPECT_EQ(smallest, t0);
    EXPECT_EQ(largest, t1);
  }
}

// ---------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------

TEST_F(CurveTargetTest, NormalTargetsAreCachedAsUnitVectors) {
  struct Case {
    std::array<double, 3> written;
    int status;
    std::array<double, 3> cached;
  };
  // The cache holds (0, 3, -4) divided by its length 5. A length of 1e-13 fails like a true zero,
  // so the kernel rejects very short normals before dividing.
  const Case cases[] = {
      {{0.0, 0.0, 2.0}, VK_STATUS_OK, {0.0, 0.0, 1.0}},
      {{0.0, 3.0, -4.0}, VK_STATUS_OK, {0.0, 0.6, -0.8}},
      {{0.0, 0.0, 1e-13}, VK_STATUS_EVAL_FAILED, {}},
      {{0.0, 0.0, 0.0}, VK_STATUS_EVAL_FAILED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written[2]);
    CurveRecord record;
    VK_CURVE_CST_c* cst =
        add({{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}, {VK_CST_NORMAL, VK_TERM_SOURCE_CALLBACK}},
            record);
    ASSERT_NE(cst, nullptr);
    sample(cst);
    // Set after sampling, which does not run own callbacks; the refresh below is the first to ask
    // for the normal.
    log.fixed_normal = true;
    log.normal = c.written;

    const double* normals = nullptr;
    ASSERT_EQ(own_targets(cst, VK_CST_NORMAL, &normals), c.status);
    if (c.status != VK_STATUS_OK) {
      // Serial 0 means that the cache matches no collection, so a failed refresh cannot pass for a
      // current one.
      EXPECT_EQ(cst->behavior(VK_CST_NORMAL)->evaluator->cache_serial, 0u);
      continue;
    }
    for (std::size_t k = 0; k < cst->samples.sample_count(); ++k)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(entry(normals, cst->samples.sample_count(), k, true)[i], c.cached[i], 1e-15);
  }
}

// Both sources must give up at the failing sample and leave the cache marked as matching nothing.
// They differ in where the failure appears: the shared callback fails prepare, the own one fails
// the later request for targets.
TEST_F(CurveTargetTest, OneFailingSampleFailsTheRefresh) {
  struct Case {
    const char* name;
    int source;
  };
  const Case cases[] = {{"own callback", VK_TERM_SOURCE_CALLBACK},
                        {"shared callback", VK_TERM_SOURCE_GLOBAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRecord record;
    VK_CURVE_CST_c* cst = add({{VK_CST_POSITION, c.source}}, record);
    ASSERT_NE(cst, nullptr);
    // Set directly instead of through sample(), which asserts that prepare succeeds; with the
    // shared callback it has to fail here.
    cst->length = kFourIntervalLength;
    log.calls.clear();
    log.fail_call = 3;
    const double* targets = nullptr;
    if (c.source == VK_TERM_SOURCE_GLOBAL) {
      EXPECT_EQ(cst->prepare(), VK_STATUS_EVAL_FAILED);
      EXPECT_EQ(cst->global_eval->cache_serial, 0u);
    } else {
      ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
      EXPECT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_EVAL_FAILED);
      EXPECT_EQ(cst->behavior(VK_CST_POSITION)->evaluator->cache_serial, 0u);
    }
    // Call 3 is the fourth, and no sample is evaluated after it.
    EXPECT_EQ(log.calls.size(), 4u);

    // Matching nothing, the next refresh evaluates every sample, also when
    // the samples themselves are current.
    log.fail_call = -1;
    // Also restarts the count that fail_call is compared with.
    log.calls.clear();
    if (c.source == VK_TERM_SOURCE_GLOBAL)
      EXPECT_EQ(cst->prepare(), VK_STATUS_OK);
    else
      EXPECT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);
    EXPECT_EQ(log.calls.size(), cst->samples.sample_count());
  }
}

// A combined request saves calls: position and D1 together cost m calls, not 2m. What each call
// returns must then end up in the separate array of each bit.
TEST_F(CurveTargetTest, SharedRefreshMakesOneCallPerSampleAndSplitsItsOutput) {
  struct Case {
    const char* name;
    std::vector<int> bits;  // terms of source 1
    int request;            // the combined request of every call; 0: none
  };
  const Case cases[] = {
      {"position and D1", {0x1, 0x2}, 0x3},
      {"curvature stays out", {0x1, 0x8, 0x40}, 0x9},
      {"curvature alone makes no call", {0x40}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveRecord record;
    std::vector<std::array<int, 2>> terms;
    // Curvature needs the normal; a position of its own when not shared.
    if (std::find(c.bits.begin(), c.bits.end(), 0x1) == c.bits.end())
      terms = {{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK},
               {VK_CST_NORMAL, VK_TERM_SOURCE_CALLBACK}};
    for (int bit : c.bits) terms.push_back({bit, VK_TERM_SOURCE_GLOBAL});
    VK_CURVE_CST_c* cst = add(terms, record);
    ASSERT_NE(cst, nullptr);
    // Cleared before sampling, because the shared callback runs within prepare.
    log.calls.clear();
    sample(cst);

    const std::size_t m = cst->samples.sample_count();
    const std::vector<Call> shared = log.of(Source::SHARED);
    ASSERT_EQ(shared.size(), c.request == 0 ? 0u : m);
    for (const Call& call : shared) EXPECT_EQ(call.request, c.request);
    for (int bit : c.bits) {
      // The curvature is not part of the combined request, so there is no shared array to compare
      // for it.
      if (!(c.request & bit)) continue;
      SCOPED_TRACE(bit);
      const double* array = nullptr;
      ASSERT_EQ(cst->targets_for_bit(bit, &array), VK_STATUS_OK);
      // Selects both the layout and the expectation: directions are cached as unit triples and
      // compared within 1e-15, other targets are cached as written and must match exactly.
      const bool direction = vk_is_direction_target(bit);
      for (std::size_t k = 0; k < m; ++k) {
        const double t = cst->samples.parameters()[k];
        const std::array<double, 3> expected = direction ? unit(target(t, bit)) : target(t, bit);
        const std::array<double, 3> cached = entry(array, m, k, direction);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(cached[i], expected[i], direction ? 1e-15 : 0.0);
      }
    }
    if (c.request & VK_CST_POSITION) {
      const double* position = nullptr;
      const double* shared_position = nullptr;
      ASSERT_EQ(cst->position_targets(&position), VK_STATUS_OK);
      ASSERT_EQ(cst->targets_for_bit(VK_CST_POSITION, &shared_position), VK_STATUS_OK);
      // Compares addresses, not values: the position is read straight from the shared cache
      // without a second copy.
      EXPECT_EQ(position, shared_position);
    }
  }
}

// Position targets of a constraint through its own cache or the shared one.
struct CachePath {
  const char* name;
  int source;

  // The own path refreshes and reads in one step, the shared path refreshes first and then reads.
  // A failed refresh returns before out is set.
  int refresh(VK_CURVE_CST_c* cst, const double** out) const {
    if (source == VK_TERM_SOURCE_CALLBACK)
      return cst->behavior(VK_CST_POSITION)->evaluator->get_targets(VK_CST_POSITION, out);
    const int status = cst->global_eval->refresh();
    if (status != VK_STATUS_OK) return status;
    return cst->targets_for_bit(VK_CST_POSITION, out);
  }
  // Forgets which collection the cache matches.
  void forget(VK_CURVE_CST_c* cst) const {
    if (source == VK_TERM_SOURCE_CALLBACK)
      cst->behavior(VK_CST_POSITION)->evaluator->cache_serial = 0;
    else
      cst->global_eval->cache_serial = 0;
  }
};
const CachePath kCachePaths[] = {{"own cache", VK_TERM_SOURCE_CALLBACK},
                                 {"shared cache", VK_TERM_SOURCE_GLOBAL}};

// The split changes the sample count from 22 to 24. Of the kept samples, old 11 to 21 become 13 to
// 23, and with three blocks of m values the y and z blocks shift as well. Entries moved to a wrong
// place would show in the comparison with the targets at each parameter.
TEST_F(CurveTargetTest, SplitEvaluatesOnlyTheNewSamplesAndMovesTheRest) {
  for (const CachePath& path : kCachePaths) {
    SCOPED_TRACE(path.name);
    CurveRecord record;
    VK_CURVE_CST_c* cst = add({{VK_CST_POSITION, path.source}}, record);
    ASSERT_NE(cst, nullptr);
    sample(cst);
    ASSERT_EQ(counts_of(cst->samples), (std::vector<int>{7, 4, 4, 7}));
    const double* targets = nullptr;
    ASSERT_EQ(path.refresh(cst, &targets), VK_STATUS_OK);

    // Must come before the split: on the shared path the new samples are already evaluated by the
    // prepare inside it.
    log.calls.clear();
    split(cst, 1);
    ASSERT_EQ(counts_of(cst->samples), (std::vector<int>{7, 3, 3, 4, 7}));
    // Read in order, the runs describe the step from the old samples to the new ones: kept and new
    // runs add up to the 24 new samples, kept and removed runs to the 22 old ones.
    ASSERT_EQ(runs_of(cst->samples), (std::vector<SampleRun>{{VK_RUN_KEPT, 7},
                                                              {VK_RUN_REMOVED, 4},
                                                              {VK_RUN_NEW, 3},
                                                              {VK_RUN_NEW, 3},
                                                              {VK_RUN_KEPT, 4},
                                                              {VK_RUN_KEPT, 7}}));
    ASSERT_EQ(path.refresh(cst, &targets), VK_STATUS_OK);

    // The new samples are 7..12, evaluated last first.
    const double* t = cst->samples.parameters();
    ASSERT_EQ(log.calls.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(log.calls[i].params[0], t[12 - i]) << i;
    const std::size_t m = cst->samples.sample_count();
    ASSERT_EQ(m, 24u);
    // Copied because the full refresh further down writes into the cache again.
    const std::vector<double> moved(targets, targets + 3 * m);
    for (std::size_t k = 0; k < m; ++k)
      EXPECT_EQ(entry(moved.data(), m, k, false), target(t[k], VK_CST_POSITION)) << k;

    log.calls.clear();
    // Forces a full evaluation over the same samples. It must reproduce the moved cache bit for
    // bit.
    path.forget(cst);
    ASSERT_EQ(path.refresh(cst, &targets), VK_STATUS_OK);
    EXPECT_EQ(log.calls.size(), m);
    EXPECT_EQ(std::vector<double>(targets, targets + 3 * m), moved);
  }
}

// Invalidating makes prepare collect again, but with no interval split the outcome is the same
// samples. Both cache paths must then keep their contents, and the callbacks must stay silent.
TEST_F(CurveTargetTest, InvalidateThenPrepareKeepsEveryEntryWithoutACall) {
  for (const CachePath& path : kCachePaths) {
    SCOPED_TRACE(path.name);
    CurveRecord record;
    VK_CURVE_CST_c* cst = add({{VK_CST_POSITION, path.source}}, record);
    ASSERT_NE(cst, nullptr);
    sample(cst);
    const double* targets = nullptr;
    ASSERT_EQ(path.refresh(cst, &targets), VK_STATUS_OK);
    const std::size_t m = cst->samples.sample_count();
    const std::vector<double> before(targets, targets + 3 * m);

    // Cleared before prepare so that a shared refresh inside it would be noticed.
    log.calls.clear();
    cst->invalidate();
    ASSERT_EQ(cst->prepare(), VK_STATUS_OK);
    for (const SampleRun& run : runs_of(cst->samples)) EXPECT_EQ(run.first, VK_RUN_KEPT);
    EXPECT_EQ(cst->samples.growth(), 0);
    ASSERT_EQ(path.refresh(cst, &targets), VK_STATUS_OK);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(std::vector<double>(targets, targets + 3 * m), before);
  }
}

// A cache can be moved along one step of the samples, but the normal's cache is two steps behind
// after the splits. It has to be evaluated in full, while the position's cache, refreshed after
// each split, shows that one cache's progress does not count for another.
TEST_F(CurveTargetTest, CacheSkippedForTwoCollectionsEqualsAFullEvaluation) {
  CurveRecord record;
  VK_CURVE_CST_c* cst =
      add({{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}, {VK_CST_NORMAL, VK_TERM_SOURCE_CALLBACK}},
          record);
  ASSERT_NE(cst, nullptr);
  sample(cst);
  const double* targets = nullptr;
  ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);
  ASSERT_EQ(own_targets(cst, VK_CST_NORMAL, &targets), VK_STATUS_OK);

  // The normal cache sits out two collections that the position follows.
  split(cst, 1);
  ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);
  split(cst, 3);
  ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);

  log.calls.clear();
  ASSERT_EQ(own_targets(cst, VK_CST_NORMAL, &targets), VK_STATUS_OK);
  const std::size_t m = cst->samples.sample_count();
  const double* t = cst->samples.parameters();
  // All m samples are asked for, not just the new ones of the last split.
  ASSERT_EQ(log.calls.size(), m);
  for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(log.calls[i].params[0], t[m - 1 - i]) << i;
  for (std::size_t k = 0; k < m; ++k) {
    const std::array<double, 3> expected = unit(target(t[k], VK_CST_NORMAL));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(entry(targets, m, k, true)[i], expected[i], 1e-15);
  }
}

TEST_F(CurveTargetTest, CacheThatCannotGrowKeepsItsContentsAndMatchesNothing) {
  CurveRecord record;
  VK_CURVE_CST_c* cst = add({{VK_CST_POSITION, VK_TERM_SOURCE_CALLBACK}}, record);
  ASSERT_NE(cst, nullptr);
  sample(cst);
  const double* targets = nullptr;
  ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);
  // Borrowed from the behavior, which keeps ownership; it is needed to look at the cache itself
  // after a refresh that failed.
  VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c* evaluator = cst->behavior(VK_CST_POSITION)->evaluator.get();
  // Taken before the split, because the contents that survive are still laid out for the old
  // number of samples.
  const std::size_t old_m = cst->samples.sample_count();
  const std::vector<double> before(targets, targets + 3 * old_m);

  split(cst, 1);
  log.calls.clear();
  // Armed after the split, so the failure falls on the growing cache and not on the collection of
  // the samples. It is switched off again right after the one request it is meant for.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  // The memory is obtained before the first sample is evaluated, so a failure costs no callback
  // call.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(evaluator->cache_serial, 0u);
  EXPECT_EQ(std::vector<double>(evaluator->values, evaluator->values + 3 * old_m), before);

  ASSERT_EQ(own_targets(cst, VK_CST_POSITION, &targets), VK_STATUS_OK);
  // The old entries are still there, but with serial 0 nothing links them to a collection, so the
  // retry evaluates all samples instead of moving any.
  EXPECT_EQ(log.calls.size(), cst->samples.sample_count());
}

}  // namespace
