// Curve-constraint records at the interface: the record, term and callback
// checks in their decision order, and the kernel's callback copies, which
// must survive the caller freeing everything it handed over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "constraints/curve_constraint_check.h"
#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// NaN compares false with everything, so a range test written as "refuse if below or above" would
// let it through. The NaN rows below hold the checks to refusing it explicitly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Two different codes, so a result also tells which group of rules refused: the uv curve and the
// interval answer with kBadCurve, while flags, mask, terms and callbacks answer with kBad.
constexpr int kBad = VK_STATUS_BAD_CST_PARAMETER;
constexpr int kBadCurve = VK_STATUS_BAD_BSPLINE;
// The same variation can end differently by kind. A null uv curve is refused for kPlain and
// kAdvanced but accepted for kSelfPara, and a tolerance class of 4 is accepted for kPlain but
// refused for the other two.
constexpr int kPlain = VK_KIND_VSURF;
constexpr int kAdvanced = VK_KIND_VSURF_PLUS;
constexpr int kSelfPara = VK_KIND_VSURF_INIT_PARA;

// Serves as a non-null function pointer. It leaves its output untouched, so it suits tests that
// look at the record and not at evaluated values.
std::int32_t evaluate_nothing(std::int32_t, const std::int32_t*, const char*, const double*,
                              std::int32_t, double*) {
  return 1;
}

// Differs from evaluate_nothing in its fifth parameter, a pointer to doubles instead of an
// integer, so the two cannot stand in for one another.
std::int32_t project_nothing(std::int32_t, const std::int32_t*, const char*, const double*,
                             const double*, double*) {
  return 1;
}

// The base record: a straight uv segment (0, 0) -> (1, 0) of degree 1 over
// [0, 1], interval [0, 1], position and tangent flags, a position term of
// weight 0.1 fed by its own callback (n = 2).  Every array is sized to what
// the record promises, so a check reading past it shows under the address
// sanitizer.  Besides, the record holds the parts the variations switch to:
// a shared callback, a normal, a curvature and a 3-D target curve.  The
// record points into itself: neither copied nor moved.
struct Record {
  std::vector<double> uv_knots{0.0, 1.0};
  // The multiplicities must add up to point count + degree + 1, here 2 + 1 + 1 = 4. The curve
  // record points at this vector, so a variation that edits an element changes what the check
  // reads.
  std::vector<std::int32_t> uv_mult{2, 2};
  std::vector<double> uv_points{0.0, 0.0, 1.0, 0.0};
  VK_BCURVE_DATA_s uv{};

  std::vector<double> target_knots{0.0, 1.0};
  std::vector<std::int32_t> target_mult{2, 2};
  // Two points of three coordinates, six values. Index 5 is the z of the last point, which makes
  // it the last value a check has to look at.
  std::vector<double> target_points{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  VK_BCURVE_DATA_s target{};

  std::vector<std::int32_t> own_ints{11, 12};
  std::vector<char> own_bytes{'a', 'b'};
  VK_EXTERNAL_EVAL_s own_eval{};

  // The parenthesised form gives ten elements of value 5; braces would give a vector of the two
  // elements 10 and 5.
  std::vector<std::int32_t> shared_ints = std::vector<std::int32_t>(10, 5);
  std::vector<char> shared_bytes = std::vector<char>(10, 'x');
  VK_EXTERNAL_EVAL_s shared_eval{};

  VK_CURVE_CST_TERM_s position{};
  VK_CURVE_CST_TERM_s normal{};
  VK_CURVE_CST_TERM_s curvature{};
  VK_CURVE_CST_DATA_s data{};

  Record() {
    uv = pelkor_test::curve_record(1, 2, 2, uv_knots.data(), uv_mult.data(), 2, uv_points.data());
    target = pelkor_test::curve_record(1, 2, 2, target_knots.data(), target_mult.data(), 3,
                                       target_points.data());

    // Must equal the length of own_ints and own_bytes, since n promises that many readable entries
    // in both.
    own_eval.n = 2;
    own_eval.ctx_ints = own_ints.data();
    own_eval.ctx_bytes = own_bytes.data();
    own_eval.fn = evaluate_nothing;

    shared_eval.n = 10;
    shared_eval.ctx_ints = shared_ints.data();
    shared_eval.ctx_bytes = shared_bytes.data();
    shared_eval.fn = evaluate_nothing;

    position.weight = 0.1;
    position.source = VK_TERM_SOURCE_CALLBACK;
    position.eval = &own_eval;
    // Copied only now, once position is complete; earlier the copies would hold zeros. The three
    // terms share own_eval by pointer but have their own weight and source, so one can be varied
    // alone.
    normal = position;
    curvature = position;

    data.uv_curve = &uv;
    data.t0 = 0.0;
    data.t1 = 1.0;
    // Gives 0x201. Bit k of the flags goes with terms[k], so only the position bit needs an entry
    // here; the tangent bit is accepted without one.
    data.flags = VK_CST_POSITION | VK_CST_TANGENT;
    data.terms[0] = &position;
  }
  // A copy's pointers would still lead into the source record. Declaring these two also suppresses
  // the implicit moves.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // The position term takes its targets from the 3-D curve.
  void position_from_curve() {
    // Leaves data.global_mask alone. A curve source together with a set mask bit is a fault of its
    // own, and a variation adds that bit itself when it wants it.
    position.source = VK_TERM_SOURCE_CURVE;
    position.eval = nullptr;
    position.curve = &target;
  }
  // The position term takes its targets from the shared callback.
  void position_shared(int n) {
    // Source, mask bit and shared callback have to change together, because a shared source is
    // accepted only with its mask bit set. The arrays stay ten long whatever n says, so for n = 11
    // the check has to refuse on the number alone, before touching the entries.
    position.source = VK_TERM_SOURCE_GLOBAL;
    position.eval = nullptr;
    shared_eval.n = n;
    data.global_mask = VK_CST_POSITION;
    data.global_eval = &shared_eval;
  }
  // Normal and curvature terms (0x249), the curvature term of the source
  // given.
  void with_curvature(int source) {
    // 0x201 | 0x008 | 0x040 = 0x249. The bits 1 << 3 and 1 << 6 select terms[3] and terms[6].
    data.flags |= VK_CST_NORMAL | VK_CST_CURVATURE;
    data.terms[3] = &normal;
    data.terms[6] = &curvature;
    // For a shared source the caller still has to set the mask and the shared callback. The term
    // then keeps its pointer to own_eval, and the row that does this expects 0, so a leftover
    // callback is no fault.
    curvature.source = source;
    // The target is the same valid curve that a position term may use. The refusal expected for
    // curvature source 3 therefore comes from the source itself and not from the curve.
    if (source == VK_TERM_SOURCE_CURVE) {
      curvature.eval = nullptr;
      curvature.curve = &target;
    }
  }
};

struct RecordCase {
  const char* what;
  int kind;
  // A plain function pointer, so the lambdas in the tables cannot capture anything and reach the
  // parts they change through the Record argument.
  void (*vary)(Record&);
  int expected;
};

// Builds a new record for each row, so no variation leaks into the next. EXPECT lets the remaining
// rows run after a failure, and the trace adds the kind because several rows share a text.
void check_cases(const RecordCase* begin, const RecordCase* end) {
  for (const RecordCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(testing::Message() << c->what << ", kind " << c->kind);
    Record r;
    c->vary(r);
    EXPECT_EQ(vk_check_curve_cst_data(&r.data, c->kind), c->expected);
  }
}

// Variations of the base record, one rule at a time. Non-finite
// values are refused (uv curve and interval with 12, everything else with
// 7), and advanced surfaces refuse a tolerance class they cannot index.
TEST(CurveConstraintCheck, BaseRecordVariations) {
  // The interval rows pin the smallest width: with t0 = 0 a width of 1e-12 passes and 1e-13 is
  // refused. The weight rows do the same for the closed range from 1e-4 to 1.0.
  const RecordCase cases[] = {
      {"base", kPlain, [](Record&) {}, 0},
      {"base", kAdvanced, [](Record&) {}, 0},
      {"base", kSelfPara, [](Record&) {}, 0},
      {"flags 0x001", kPlain, [](Record& r) { r.data.flags = VK_CST_POSITION; }, kBad},
      {"flags 0x200", kPlain, [](Record& r) { r.data.flags = VK_CST_TANGENT; }, kBad},
      {"t1 = t0 + 1e-13", kPlain, [](Record& r) { r.data.t1 = r.data.t0 + 1e-13; }, kBadCurve},
      {"t1 = t0 + 1e-12", kPlain, [](Record& r) { r.data.t1 = r.data.t0 + 1e-12; }, 0},
      {"t1 = t0, flags 0x001", kPlain,
       [](Record& r) {
         // Two faults at once, an empty interval and flags without the tangent bit. Expecting the
         // curve code pins the interval check before the flags check.
         r.data.t1 = r.data.t0;
         r.data.flags = VK_CST_POSITION;
       },
       kBadCurve},
      {"t1 < t0", kSelfPara, [](Record& r) { r.data.t1 = -1.0; }, kBadCurve},
      {"NaN t0", kPlain, [](Record& r) { r.data.t0 = kNaN; }, kBadCurve},
      {"NaN t1", kSelfPara, [](Record& r) { r.data.t1 = kNaN; }, kBadCurve},
      {"infinite t1", kPlain, [](Record& r) { r.data.t1 = kInf; }, kBadCurve},
      {"-infinite t0", kPlain, [](Record& r) { r.data.t0 = -kInf; }, kBadCurve},
      {"width overflows", kPlain,
       [](Record& r) {
         // Both ends are finite, but the width is 3e308, beyond the largest double of about
         // 1.8e308, and becomes infinite. Testing the ends alone would not catch it.
         r.data.t0 = -1.5e308;
         r.data.t1 = 1.5e308;
       },
       kBadCurve},
      {"uv dimension 3", kPlain, [](Record& r) { r.uv.dimension = 3; }, kBadCurve},
      {"uv dimension 3", kAdvanced, [](Record& r) { r.uv.dimension = 3; }, kBadCurve},
      {"uv dimension 3", kSelfPara, [](Record& r) { r.uv.dimension = 3; }, 0},
      {"uv null", kPlain, [](Record& r) { r.data.uv_curve = nullptr; }, kBadCurve},
      {"uv null", kAdvanced, [](Record& r) { r.data.uv_curve = nullptr; }, kBadCurve},
      {"uv null", kSelfPara, [](Record& r) { r.data.uv_curve = nullptr; }, 0},
      {"uv multiplicities {2, 1}", kPlain, [](Record& r) { r.uv_mult[1] = 1; }, kBadCurve},
      {"uv multiplicities {5, -1}", kPlain, [](Record& r) {
         // 5 + (-1) = 4 is the same sum as the valid {2, 2}, so a check of the sum alone would
         // accept this. The entries themselves have to be looked at.
         r.uv_mult[0] = 5;
         r.uv_mult[1] = -1;
       }, kBadCurve},
      {"uv multiplicities {2, 1}", kSelfPara, [](Record& r) { r.uv_mult[1] = 1; }, 0},
      {"uv control points null", kPlain, [](Record& r) { r.uv.control_points = nullptr; },
       kBadCurve},
      {"uv NaN control point", kPlain, [](Record& r) { r.uv_points[3] = kNaN; }, kBadCurve},
      {"uv NaN control point", kAdvanced, [](Record& r) { r.uv_points[0] = kNaN; }, kBadCurve},
      {"uv infinite control point", kPlain, [](Record& r) { r.uv_points[2] = kInf; },
       kBadCurve},
      {"uv NaN control point", kSelfPara, [](Record& r) { r.uv_points[3] = kNaN; }, 0},
      {"mask 0x8", kPlain, [](Record& r) { r.data.global_mask = VK_CST_NORMAL; }, kBad},
      {"source 1 without its mask bit", kPlain,
       [](Record& r) { r.position.source = VK_TERM_SOURCE_GLOBAL; }, kBad},
      {"source 2 with mask 0x1 and a valid shared eval", kPlain,
       [](Record& r) {
         // The position term still names its own callback while the mask claims it for the shared
         // one. The shared callback is valid, so only this contradiction can cause the refusal.
         r.data.global_mask = VK_CST_POSITION;
         r.data.global_eval = &r.shared_eval;
       },
       kBad},
      {"mask 0x1, source 1, n 10", kPlain, [](Record& r) { r.position_shared(10); }, 0},
      {"mask 0x1, source 1, n 1", kPlain, [](Record& r) { r.position_shared(1); }, 0},
      {"mask 0x1, source 1, n 11", kPlain, [](Record& r) { r.position_shared(11); }, kBad},
      {"mask 0x1, source 1, n 0", kPlain, [](Record& r) { r.position_shared(0); }, kBad},
      {"mask 0x1, source 1, shared eval null", kPlain,
       [](Record& r) {
         // The helper comes first because it sets global_eval itself; the other way round it would
         // undo the fault.
         r.position_shared(10);
         r.data.global_eval = nullptr;
       },
       kBad},
      {"mask 0x1, source 1, shared fn null", kPlain,
       [](Record& r) {
         r.position_shared(10);
         r.shared_eval.fn = nullptr;
       },
       kBad},
      {"own ctx_bytes null", kPlain, [](Record& r) { r.own_eval.ctx_bytes = nullptr; }, kBad},
      {"own ctx_ints null", kPlain, [](Record& r) { r.own_eval.ctx_ints = nullptr; }, kBad},
      {"own fn null", kPlain, [](Record& r) { r.own_eval.fn = nullptr; }, kBad},
      {"own eval null", kPlain, [](Record& r) { r.position.eval = nullptr; }, kBad},
      {"position term null", kPlain, [](Record& r) { r.data.terms[0] = nullptr; }, kBad},
      {"weight 0.00009", kPlain, [](Record& r) { r.position.weight = 0.00009; }, kBad},
      {"weight 1e-4", kPlain, [](Record& r) { r.position.weight = 1e-4; }, 0},
      {"weight 1.0", kPlain, [](Record& r) { r.position.weight = 1.0; }, 0},
      {"weight 1.0000001", kPlain, [](Record& r) { r.position.weight = 1.0000001; }, kBad},
      {"weight NaN", kPlain, [](Record& r) { r.position.weight = kNaN; }, kBad},
      {"weight infinite", kPlain, [](Record& r) { r.position.weight = kInf; }, kBad},
      {"source 4", kPlain, [](Record& r) { r.position.source = 4; }, kBad},
      {"source 0", kPlain, [](Record& r) { r.position.source = 0; }, kBad},
      {"source 3, valid curve", kPlain, [](Record& r) { r.position_from_curve(); }, 0},
      {"source 3, curve null", kPlain,
       [](Record& r) {
         r.position_from_curve();
         r.position.curve = nullptr;
       },
       kBad},
      {"source 3, curve of dimension 2", kPlain,
       [](Record& r) {
         r.position_from_curve();
         // Six values remain behind the pointer and two points of dimension 2 need only four, so
         // the dimension is the fault here. A bad target curve answers with the term code, unlike
         // a bad uv curve.
         r.target.dimension = 2;
       },
       kBad},
      {"source 3, curve without control points", kPlain,
       [](Record& r) {
         r.position_from_curve();
         r.target.control_points = nullptr;
       },
       kBad},
      {"source 3, NaN control point", kPlain,
       [](Record& r) {
         r.position_from_curve();
         r.target_points[5] = kNaN;
       },
       kBad},
      {"source 3, infinite control point", kAdvanced,
       [](Record& r) {
         r.position_from_curve();
         r.target_points[0] = -kInf;
       },
       kBad},
      {"source 3, multiplicity sum one short", kPlain,
       [](Record& r) {
         r.position_from_curve();
         // 2 + 1 = 3 where the degree and the point count require 4.
         r.target_mult[1] = 1;
       },
       kBad},
      {"source 3 with its bit in the mask", kPlain,
       [](Record& r) {
         r.position_from_curve();
         r.data.global_mask = VK_CST_POSITION;
         r.data.global_eval = &r.shared_eval;
       },
       kBad},
      {"flags 0x241", kPlain,
       [](Record& r) {
         // 0x201 | 0x040 = 0x241, curvature without normal. The curvature term is supplied and
         // valid, so the refusal is about the combination of flags.
         r.data.flags |= VK_CST_CURVATURE;
         r.data.terms[6] = &r.curvature;
       },
       kBad},
      {"0x249, curvature source 3", kPlain,
       [](Record& r) { r.with_curvature(VK_TERM_SOURCE_CURVE); }, kBad},
      {"0x249, curvature source 2", kPlain,
       [](Record& r) { r.with_curvature(VK_TERM_SOURCE_CALLBACK); }, 0},
      {"0x249, curvature source 2", kAdvanced,
       [](Record& r) { r.with_curvature(VK_TERM_SOURCE_CALLBACK); }, 0},
      {"0x249, curvature term null", kPlain,
       [](Record& r) {
         r.with_curvature(VK_TERM_SOURCE_CALLBACK);
         r.data.terms[6] = nullptr;
       },
       kBad},
      {"0x249, curvature source 1 in the mask", kPlain,
       [](Record& r) {
         r.with_curvature(VK_TERM_SOURCE_GLOBAL);
         r.data.global_mask = VK_CST_CURVATURE;
         r.data.global_eval = &r.shared_eval;
       },
       0},
      {"0x249, curvature weight NaN", kPlain,
       [](Record& r) {
         // The position and normal terms are fine, so the checks must go on to the last requested
         // term to find this.
         r.with_curvature(VK_TERM_SOURCE_CALLBACK);
         r.curvature.weight = kNaN;
       },
       kBad},
      {"0x209, normal term null", kPlain, [](Record& r) { r.data.flags |= VK_CST_NORMAL; },
       kBad},
      {"0x209, valid normal term", kPlain,
       [](Record& r) {
         // 0x201 | 0x008 = 0x209. Normal may be requested without curvature, though curvature
         // without normal is refused.
         r.data.flags |= VK_CST_NORMAL;
         r.data.terms[3] = &r.normal;
       },
       0},
      {"closest_param, position source 3", kPlain,
       [](Record& r) {
         // The same variation appears three times, once per kind. A closest-parameter callback
         // together with a position term fed by a curve is accepted for kPlain and refused for the
         // two others.
         r.position_from_curve();
         r.data.closest_param = project_nothing;
       },
       0},
      {"closest_param, position source 3", kAdvanced,
       [](Record& r) {
         r.position_from_curve();
         r.data.closest_param = project_nothing;
       },
       kBad},
      {"closest_param, position source 3", kSelfPara,
       [](Record& r) {
         r.position_from_curve();
         r.data.closest_param = project_nothing;
       },
       kBad},
      {"closest_param, position source 2", kAdvanced,
       [](Record& r) { r.data.closest_param = project_nothing; }, 0},
      {"closest_param, position term null", kAdvanced,
       [](Record& r) {
         // The rule on closest_param depends on the source of the position term. With no term
         // there, the check has to answer with the code and must not read through the null
         // pointer.
         r.data.closest_param = project_nothing;
         r.data.terms[0] = nullptr;
       },
       kBad},
      {"tol_class 3", kAdvanced, [](Record& r) { r.data.tol_class = 3; }, 0},
      {"tol_class 4", kAdvanced, [](Record& r) { r.data.tol_class = 4; }, kBad},
      {"tol_class -1", kAdvanced, [](Record& r) { r.data.tol_class = -1; }, kBad},
      {"tol_class 4", kSelfPara, [](Record& r) { r.data.tol_class = 4; }, kBad},
      {"tol_class -1", kSelfPara, [](Record& r) { r.data.tol_class = -1; }, kBad},
      {"tol_class 4", kPlain, [](Record& r) { r.data.tol_class = 4; }, 0},
      {"tol_class -1", kPlain, [](Record& r) { r.data.tol_class = -1; }, 0},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// Faults of both kinds in one record: the earlier rule decides, and entries
// whose bits are not set are never read.
TEST(CurveConstraintCheck, FirstFailureDecides) {
  // Where the two faults of a row have different codes, the result shows which rule ran first.
  // Moving a check in the kernel can break these rows even if every single rule still holds.
  const RecordCase cases[] = {
      {"uv null before flags 0x001", kPlain,
       [](Record& r) {
         r.data.uv_curve = nullptr;
         r.data.flags = VK_CST_POSITION;
       },
       kBadCurve},
      {"uv null before closest_param with source 3", kAdvanced,
       [](Record& r) {
         r.data.uv_curve = nullptr;
         r.position_from_curve();
         r.data.closest_param = project_nothing;
       },
       kBadCurve},
      {"short interval before mask 0x8", kSelfPara,
       [](Record& r) {
         // The kind that ignores the uv curve still checks the interval, and does so before the
         // mask. The width 1e-13 lies below the limit of 1e-12.
         r.data.t1 = 1e-13;
         r.data.global_mask = VK_CST_NORMAL;
       },
       kBadCurve},
      {"short interval before tol_class 4", kAdvanced,
       [](Record& r) {
         r.data.t1 = 1e-13;
         r.data.tol_class = 4;
       },
       kBadCurve},
      {"unset bits' entries are not read", kPlain,
       [](Record& r) {
         // Static because the check runs after this lambda has returned, when a local would be
         // gone. Weight and source are both invalid, so reading any of these entries would turn
         // the expected 0 into a refusal.
         static const VK_CURVE_CST_TERM_s bogus = {kNaN, 99, nullptr, nullptr};
         for (int k = 1; k < 9; ++k) r.data.terms[k] = &bogus;
       },
       0},
      {"shared eval not read without a mask", kPlain,
       [](Record& r) {
         // n = 0 would be refused if the shared callback were examined. With an empty mask no term
         // uses it, so the record passes.
         r.shared_eval.n = 0;
         r.data.global_eval = &r.shared_eval;
       },
       0},
      {"closest_param with position term unset", kAdvanced,
       [](Record& r) {
         r.position_from_curve();
         r.data.closest_param = project_nothing;
         // The position term is still in place, but its bit is no longer set. Flags of 0x200 alone
         // are refused in the base table too, with the same code.
         r.data.flags = VK_CST_TANGENT;
       },
       kBad},
  };
  check_cases(std::begin(cases), std::end(cases));
}

TEST(CurveConstraintCheck, NullRecordIsRefused) {
  // Nothing can be read from a null record, so the answer is the parameter code for the three
  // kinds, not the curve code, even though a null uv curve inside a record gives the latter.
  EXPECT_EQ(vk_check_curve_cst_data(nullptr, kPlain), kBad);
  EXPECT_EQ(vk_check_curve_cst_data(nullptr, kAdvanced), kBad);
  EXPECT_EQ(vk_check_curve_cst_data(nullptr, kSelfPara), kBad);
}

TEST(CurveConstraintCheck, TermChecks) {
  Record r;
  struct Case {
    const char* what;
    const VK_CURVE_CST_TERM_s* term;
    // bit is the single flag the term belongs to; flags and mask are the full sets of the record
    // around it. The function gets these values directly, so no record is needed.
    int bit, flags, mask;
    int expected;
  };
  // Carries neither callback nor curve: a shared source takes its data from the record, so for
  // this check the mask bit alone decides whether the term is usable.
  const VK_CURVE_CST_TERM_s shared = {0.5, VK_TERM_SOURCE_GLOBAL, nullptr, nullptr};
  // The first two rows ask for a bit missing from 0x201, so they expect 0 whatever the term is,
  // null included. In the last two the bit is in 0x281 and only the mask differs, 0x80 against
  // 0x1, which turns acceptance into refusal.
  const Case cases[] = {
      {"bit not in flags, null term", nullptr, VK_CST_D2, 0x201, 0, 0},
      {"bit not in flags, bad term", &shared, VK_CST_D2, 0x201, 0, 0},
      {"null term", nullptr, VK_CST_POSITION, 0x201, 0, kBad},
      {"own callback", &r.position, VK_CST_POSITION, 0x201, 0, 0},
      {"own callback, bit in the mask", &r.position, VK_CST_POSITION, 0x201, 0x1, kBad},
      {"shared, bit in the mask", &shared, VK_CST_D3, 0x281, 0x80, 0},
      {"shared, bit not in the mask", &shared, VK_CST_D3, 0x281, 0x1, kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These rules do not depend on the kind, so one expected value serves the three.
    for (int kind : {kPlain, kAdvanced, kSelfPara})
      EXPECT_EQ(vk_check_curve_cst_term(c.term, c.bit, c.flags, c.mask, kind), c.expected);
  }
}

TEST(CurveConstraintCheck, CallbackRecordChecks) {
  std::int32_t ints[10] = {};
  char bytes[10] = {};
  struct Case {
    const char* what;
    int n;
    // These only say whether the pointer is set. Below, c.ints is this switch and the plain ints
    // is the array of ten.
    bool ints, bytes, fn;
    int expected;
  };
  const Case cases[] = {
      {"n 1", 1, true, true, true, 0},         {"n 10", 10, true, true, true, 0},
      {"n 0", 0, true, true, true, kBad},      {"n 11", 11, true, true, true, kBad},
      {"n -1", -1, true, true, true, kBad},    {"ints null", 3, false, true, true, kBad},
      {"bytes null", 3, true, false, true, kBad}, {"fn null", 3, true, true, false, kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VK_EXTERNAL_EVAL_s eval{};
    eval.n = c.n;
    eval.ctx_ints = c.ints ? ints : nullptr;
    eval.ctx_bytes = c.bytes ? bytes : nullptr;
    eval.fn = c.fn ? evaluate_nothing : nullptr;
    EXPECT_EQ(vk_check_external_eval(&eval), c.expected);
  }
  // Kept out of the table because its rows always describe an existing record.
  EXPECT_EQ(vk_check_external_eval(nullptr), kBad);
}

TEST(CurveConstraintCheck, ControlPointsPresentAndFinite) {
  struct Case {
    const char* what;
    int count, dimension;
    std::vector<double> points;  // empty: null pointer
    bool expected;
  };
  // The smallest positive double and -1e300 are extreme but finite, and the rows holding them
  // expect true: only NaN and infinities count as bad values.
  const double denormal = std::numeric_limits<double>::denorm_min();
  // Valid rows hold count * dimension values, for example 2 * 3 = 6. The rows with a zero count or
  // dimension still supply values, so their refusal comes from the size and not from a null
  // pointer.
  const Case cases[] = {
      {"plane points", 2, 2, {0, 0, 1, -1e300}, true},
      {"space points", 2, 3, {0, 0, 0, 1, 2, denormal}, true},
      {"null", 2, 2, {}, false},
      {"NaN last value", 2, 3, {0, 0, 0, 1, 2, kNaN}, false},
      {"infinite first value", 2, 2, {kInf, 0, 1, 0}, false},
      {"count 0", 0, 2, {0, 0}, false},
      {"dimension 0", 2, 0, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly the promised values on the heap: an over-read is reported.
    std::unique_ptr<double[]> values;
    if (!c.points.empty()) {
      values.reset(new double[c.points.size()]);
      std::memcpy(values.get(), c.points.data(), c.points.size() * sizeof(double));
    }
    VK_BCURVE_DATA_s data{};
    // Degree, knots and multiplicities stay zero. The function is expected to judge from these
    // three fields alone.
    data.count = c.count;
    data.dimension = c.dimension;
    data.control_points = values.get();
    EXPECT_EQ(vk_bcurve_points_finite(data), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Callback copies
// ---------------------------------------------------------------------------

static_assert(std::is_trivially_copyable<VK_EXTERNAL_EVAL_COPY_s>::value,
              "holders assign callback copies by value");
// The tests below also rely on this when they fill the copies with memset and compare them as raw
// bytes.
static_assert(std::is_trivially_copyable<VK_CLOSEST_PARAM_COPY_s>::value,
              "holders assign callback copies by value");

// What the last callback saw.
struct Seen {
  std::int32_t n = 0;
  // The two pointers are kept for comparing addresses only. The contents are copied into the
  // arrays below during the call, so later checks need not read through them.
  const std::int32_t* ints = nullptr;
  const char* bytes = nullptr;
  std::int32_t int_values[10] = {};
  char byte_values[10] = {};
};
// A global because the callbacks are plain function pointers, and their context holds the caller's
// values under test, leaving no place for a pointer to the test's own state.
Seen g_seen;

void remember(std::int32_t n, const std::int32_t* ints, const char* bytes) {
  // Resets first, so nothing from an earlier call can satisfy a later comparison. n must lie
  // between 0 and 10, the size of the value arrays; the tests here call with 3.
  g_seen = Seen{};
  g_seen.n = n;
  g_seen.ints = ints;
  g_seen.bytes = bytes;
  std::memcpy(g_seen.int_values, ints, sizeof(std::int32_t) * static_cast<std::size_t>(n));
  std::memcpy(g_seen.byte_values, bytes, static_cast<std::size_t>(n));
}

std::int32_t evaluate_and_remember(std::int32_t n, const std::int32_t* ints, const char* bytes,
                                   const double*, std::int32_t, double*) {
  remember(n, ints, bytes);
  return 1;
}

std::int32_t project_and_remember(std::int32_t n, const std::int32_t* ints, const char* bytes,
                                  const double*, const double*, double*) {
  remember(n, ints, bytes);
  return 1;
}

// A negative value and the smallest integer show up any change of sign or width on the way.
constexpr std::int32_t kInts[3] = {-2, std::numeric_limits<std::int32_t>::min(), 7};
// The leading zero would stop a copy that treats the bytes as a string. They are unsigned because
// 0xff does not fit a signed char in a braced initializer.
constexpr unsigned char kBytes[3] = {0x00, 0x7f, 0xff};

// The caller's record and arrays on the heap, so that freeing them before
// the copy is used lets the address sanitizer catch any reference kept.
struct CallerRecord {
  std::unique_ptr<std::int32_t[]> ints{new std::int32_t[3]};
  std::unique_ptr<char[]> bytes{new char[3]};
  std::unique_ptr<VK_EXTERNAL_EVAL_s> eval{new VK_EXTERNAL_EVAL_s{}};

  CallerRecord() {
    std::memcpy(ints.get(), kInts, sizeof kInts);
    std::memcpy(bytes.get(), kBytes, sizeof kBytes);
    eval->n = 3;
    eval->ctx_ints = ints.get();
    eval->ctx_bytes = bytes.get();
    eval->fn = evaluate_and_remember;
  }
  // Scribbled over, then freed.
  void discard() {
    // The pattern differs from kInts and kBytes, so a kept pointer would tend to show wrong values
    // even without the sanitizer. Call this once, after the copy is made: afterwards the pointers
    // are null.
    std::memset(ints.get(), 0x5a, 3 * sizeof(std::int32_t));
    std::memset(bytes.get(), 0x5a, 3);
    std::memset(eval.get(), 0x5a, sizeof(VK_EXTERNAL_EVAL_s));
    ints.reset();
    bytes.reset();
    eval.reset();
  }
};

// A template because the evaluation copy and the closest-parameter copy differ only in their
// function type; Fn is deduced from the argument.
template <typename Fn>
void expect_exact_copy(const VK_CALLBACK_COPY_s<Fn>& copy) {
  EXPECT_EQ(copy.n, 3);
  EXPECT_EQ(std::memcmp(copy.ctx_ints, kInts, sizeof kInts), 0);
  EXPECT_EQ(std::memcmp(copy.ctx_bytes, kBytes, sizeof kBytes), 0);
  // The tests fill the copy with 0x33 beforehand, so a slot past n reads zero only if the copying
  // function cleared it.
  for (int k = 3; k < VK_EXTERNAL_EVAL_MAX_CONTEXT; ++k) {
    EXPECT_EQ(copy.ctx_ints[k], 0) << k;
    EXPECT_EQ(copy.ctx_bytes[k], 0) << k;
  }
}

// The callback must be handed pointers into the copy itself, with the
// caller's values bit for bit.
template <typename Fn>
void expect_handed_the_copy(const VK_CALLBACK_COPY_s<Fn>& copy) {
  EXPECT_EQ(g_seen.n, 3);
  // Compares addresses, which works only because the copy comes in by reference. Passed by value
  // it would have arrays of its own, and the comparison would fail.
  EXPECT_EQ(g_seen.ints, copy.ctx_ints);
  EXPECT_EQ(g_seen.bytes, copy.ctx_bytes);
  EXPECT_EQ(std::memcmp(g_seen.int_values, kInts, sizeof kInts), 0);
  EXPECT_EQ(std::memcmp(g_seen.byte_values, kBytes, sizeof kBytes), 0);
}

TEST(CurveConstraintCheck, EvaluationCopyOutlivesTheCallersRecord) {
  CallerRecord caller;
  VK_EXTERNAL_EVAL_COPY_s copy;
  std::memset(static_cast<void*>(&copy), 0x33, sizeof copy);  // stale slots must not survive
  // ASSERT rather than EXPECT: after a failed copy there is no function to call further down.
  ASSERT_EQ(vk_copy_external_eval(*caller.eval, &copy), 0);
  // Must come before the first use of the copy, otherwise a pointer kept into the caller's memory
  // would still read good values.
  caller.discard();

  expect_exact_copy(copy);
  EXPECT_EQ(copy.fn, &evaluate_and_remember);
  const double params[6] = {};
  double out[3];
  ASSERT_EQ(copy.fn(copy.n, copy.ctx_ints, copy.ctx_bytes, params, VK_CST_POSITION, out), 1);
  expect_handed_the_copy(copy);

  // A holder's own copy of the copy keeps everything as well.
  const VK_EXTERNAL_EVAL_COPY_s again = copy;
  expect_exact_copy(again);
}

TEST(CurveConstraintCheck, ClosestParameterCopyTakesTheEvaluationContext) {
  CallerRecord caller;
  VK_CLOSEST_PARAM_COPY_s copy;
  std::memset(static_cast<void*>(&copy), 0x33, sizeof copy);
  // The function comes from the first argument and only n and the context from the record. The
  // record carries evaluate_and_remember, which must not end up in this copy.
  ASSERT_EQ(vk_copy_closest_param(project_and_remember, *caller.eval, &copy), 0);
  caller.discard();

  expect_exact_copy(copy);
  EXPECT_EQ(copy.fn, &project_and_remember);
  const double params[6] = {};
  const double point[3] = {};
  double out[1];
  ASSERT_EQ(copy.fn(copy.n, copy.ctx_ints, copy.ctx_bytes, params, point, out), 1);
  expect_handed_the_copy(copy);
}

TEST(CurveConstraintCheck, CopyReadsOnlyTheFirstN) {
  // Ten values on offer, one promised: only the first is copied.
  std::int32_t ints[10];
  char bytes[10];
  for (int k = 0; k < 10; ++k) {
    ints[k] = 100 + k;
    bytes[k] = static_cast<char>(k + 1);
  }
  VK_EXTERNAL_EVAL_s eval{1, ints, bytes, evaluate_nothing};
  // Left uninitialized on purpose of the checks below: the zeros they expect in slot 1 have to be
  // written by the copying function.
  VK_EXTERNAL_EVAL_COPY_s copy;
  ASSERT_EQ(vk_copy_external_eval(eval, &copy), 0);
  EXPECT_EQ(copy.n, 1);
  EXPECT_EQ(copy.ctx_ints[0], 100);
  EXPECT_EQ(copy.ctx_bytes[0], 1);
  // The caller has 101 and 2 waiting in the second slots. Finding zeros shows that n, not the size
  // of the arrays, limits what is read.
  EXPECT_EQ(copy.ctx_ints[1], 0);
  EXPECT_EQ(copy.ctx_bytes[1], 0);

  // Ten is the largest n accepted, so the context is filled to its last slot. The same destination
  // is reused, and the earlier short copy must not limit the new one.
  eval.n = 10;
  ASSERT_EQ(vk_copy_external_eval(eval, &copy), 0);
  EXPECT_EQ(std::memcmp(copy.ctx_ints, ints, sizeof ints), 0);
  EXPECT_EQ(std::memcmp(copy.ctx_bytes, bytes, sizeof bytes), 0);
}

TEST(CurveConstraintCheck, UnusableRecordLeavesAnEmptyCopy) {
  std::int32_t ints[10] = {1};
  char bytes[10] = {1};
  struct Case {
    const char* what;
    VK_EXTERNAL_EVAL_s eval;
    VK_CLOSEST_PARAM_FN project;
  };
  // The projection function is valid in each row, so in the second loop the refusal has to come
  // from the record. The last row shows that a missing evaluation function spoils the
  // closest-parameter copy too, though that copy does not use it.
  const Case cases[] = {
      {"n 11", {11, ints, bytes, evaluate_nothing}, project_nothing},
      {"n 0", {0, ints, bytes, evaluate_nothing}, project_nothing},
      {"bytes null", {3, ints, nullptr, evaluate_nothing}, project_nothing},
      {"fn null", {3, ints, bytes, nullptr}, project_nothing},
  };
  // Padding included: a refused copy holds no byte of its past.
  static_assert(sizeof(VK_EXTERNAL_EVAL_COPY_s) == sizeof(VK_CLOSEST_PARAM_COPY_s), "");
  // One array of zeros serves both copy types, which is why their sizes are asserted equal above.
  const unsigned char zeros[sizeof(VK_EXTERNAL_EVAL_COPY_s)] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VK_EXTERNAL_EVAL_COPY_s copy;
    std::memset(static_cast<void*>(&copy), 0x33, sizeof copy);
    EXPECT_EQ(vk_copy_external_eval(c.eval, &copy), kBad);
    // Starting from 0x33 throughout, the comparison passes only if the refused call cleared the
    // whole object, function pointer and unused slots included.
    EXPECT_EQ(std::memcmp(&copy, zeros, sizeof copy), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VK_CLOSEST_PARAM_COPY_s copy;
    std::memset(static_cast<void*>(&copy), 0x33, sizeof copy);
    EXPECT_EQ(vk_copy_closest_param(c.project, c.eval, &copy), kBad);
    EXPECT_EQ(std::memcmp(&copy, zeros, sizeof copy), 0);
  }
  // A usable context without a projection function is no finder either.
  VK_CLOSEST_PARAM_COPY_s copy;
  std::memset(static_cast<void*>(&copy), 0x33, sizeof copy);
  // Only the projection function is missing here; the record would be accepted on its own. The
  // destination still has to end up cleared.
  EXPECT_EQ(vk_copy_closest_param(nullptr, {3, ints, bytes, evaluate_nothing}, &copy), kBad);
  EXPECT_EQ(std::memcmp(&copy, zeros, sizeof copy), 0);
}

}  // namespace
