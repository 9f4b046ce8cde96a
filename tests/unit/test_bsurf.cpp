// Surface definition: record checks, lifecycle and moves, evaluation against
// polynomial surfaces whose control nets come from blossoming, the knot
// edits, and the closest-point iteration against closed-form geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/bsurf.h"

namespace {

// Builds surfaces from small knot layouts, fills their control nets with polynomials whose
// derivatives are known in closed form, and compares evaluation, knot edits and the closest-point
// search with those formulas. A KnotLayout goes into a Record, whose raw pointers feed the build
// call; a Surface owns the built definition and releases it at the end of its scope. Where a fast
// and a general path both exist, their results are compared bit by bit. Out-of-memory behaviour is
// tested by arming a countdown that makes a chosen aligned allocation fail, and the countdown is
// disarmed before the test goes on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Knot layouts and records
// ---------------------------------------------------------------------------

struct KnotLayout {
  int degree;
  // Distinct knot values in ascending order; multiplicities runs parallel to this list and says
  // how often each one is repeated.
  std::vector<double> knots;
  std::vector<int> multiplicities;
};

int multiplicity_sum(const KnotLayout& layout) {
  int sum = 0;
  for (int m : layout.multiplicities) sum += m;
  return sum;
}

// A B-spline with n control points of degree p has n + p + 1 knots with repeats, so n is the sum
// less p + 1. Multiplicities 4, 1, 2, 4 at degree 3 give 11 - 4 = 7. The result can be negative
// for a deliberately bad layout, which the record checks make use of.
int count_of(const KnotLayout& layout) { return multiplicity_sum(layout) - layout.degree - 1; }

// Writes out each knot as often as its multiplicity says: knots 0 and 1 with multiplicities 3 and
// 3 become 0 0 0 1 1 1. Blossoming needs this form because it takes its arguments by index from
// the full knot list.
std::vector<double> expanded(const KnotLayout& layout) {
  std::vector<double> out;
  for (std::size_t i = 0; i < layout.knots.size(); ++i)
    out.insert(out.end(), layout.multiplicities[i], layout.knots[i]);
  return out;
}

// Clamped, interior knots simple and evenly spaced on [lo, hi].
KnotLayout clamped(int degree, int count, double lo = 0.0, double hi = 1.0) {
  KnotLayout layout{degree, {lo}, {degree + 1}};
  // Each simple interior knot adds one control point to the degree + 1 that a single span has.
  // Degree 3 with 5 points gets one interior knot at the middle, and count = degree + 1 gets none.
  const int interior = count - degree - 1;
  for (int k = 1; k <= interior; ++k) {
    layout.knots.push_back(lo + (hi - lo) * k / (interior + 1));
    layout.multiplicities.push_back(1);
  }
  layout.knots.push_back(hi);
  layout.multiplicities.push_back(degree + 1);
  return layout;
}

// The kernel's own degree-5 layout: 6 at the ends, 3 inside.
KnotLayout kernel_layout(std::vector<double> knots) {
  // Each interior knot brings 3 control points, so {0, 0.5, 1} has 6 + 3 + 6 - 6 = 9 of them. The
  // knot list must not be empty, as its first and last entries are set below.
  std::vector<int> multiplicities(knots.size(), 3);
  multiplicities.front() = 6;
  multiplicities.back() = 6;
  return {5, std::move(knots), std::move(multiplicities)};
}

// A record pointing into its own copies of two layouts.
struct Record {
  KnotLayout u;
  KnotLayout v;
  // Holds pointers into the vectors of u and v above, so it is usable only while this Record lives
  // and those vectors are not resized.
  VK_BSURF_DATA_s data{};

  Record(KnotLayout u_layout, KnotLayout v_layout) : u(std::move(u_layout)), v(std::move(v_layout)) {
    data.u_degree = u.degree;
    data.u_count = count_of(u);
    data.u_distinct_count = static_cast<int>(u.knots.size());
    data.u_knots = u.knots.data();
    data.u_multiplicities = u.multiplicities.data();
    data.v_degree = v.degree;
    data.v_count = count_of(v);
    data.v_distinct_count = static_cast<int>(v.knots.size());
    data.v_knots = v.knots.data();
    data.v_multiplicities = v.multiplicities.data();
    data.rational = 0;
    data.dimension = 3;
    data.control_points = nullptr;
  }
  // A copy would carry data pointers into the vectors of the record it was copied from.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
};

// Owns one definition for the length of a test.
struct Surface {
  VK_BSURF_s s;
  // Puts the definition into the empty state first, so the destructor has something valid to
  // release even when a test builds nothing or its build fails.
  Surface() { vk_bsurf_init_empty(&s); }
  ~Surface() { vk_bsurf_release(&s); }
  // VK_BSURF_s holds raw owning pointers; two Surface objects with the same ones would release the
  // same blocks twice.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

double& net_at(VK_BSURF_s& s, int i, int j, int c) {
  // Points are stored with v running fastest, three coordinates each. With 9 points in v,
  // coordinate c of point (1, 2) is at (1 * 9 + 2) * 3 + c = 33 + c. The cast keeps the product in
  // 64 bits.
  return s.control_net[(static_cast<std::int64_t>(i) * s.v_knots.count + j) * 3 + c];
}

// ---------------------------------------------------------------------------
// Polynomial surfaces: closed-form derivatives and control nets by blossoming
// ---------------------------------------------------------------------------

struct Monomial {
  double coefficient;
  int a;  // power of u
  int b;  // power of v
};

struct PolySurface {
  // One sum of monomials per coordinate x, y, z; an empty list makes that coordinate zero
  // everywhere.
  std::array<std::vector<Monomial>, 3> coordinates;
};

double falling(int n, int k) {
  // The product n (n - 1) ... of k factors, which is what k derivatives of x^n bring down:
  // falling(3, 2) = 3 * 2 = 6. With k = 0 it is 1.
  double f = 1.0;
  for (int i = 0; i < k; ++i) f *= n - i;
  return f;
}

// d^(l+k) S / du^l dv^k of the polynomial.
VK_VEC3_s poly_derivative(const PolySurface& poly, double u, double v, int l, int k) {
  double out[3] = {0.0, 0.0, 0.0};
  for (int c = 0; c < 3; ++c) {
    for (const Monomial& m : poly.coordinates[c]) {
      // A monomial differentiated more often than its power vanishes. It has to be skipped rather
      // than multiplied by its zero factor, because at u = 0 a negative power gives infinity, and
      // zero times infinity is NaN.
      if (l > m.a || k > m.b) continue;
      out[c] += m.coefficient * falling(m.a, l) * falling(m.b, k) * std::pow(u, m.a - l) *
                std::pow(v, m.b - k);
    }
  }
  return {out[0], out[1], out[2]};
}

// falling(k, k) is k factorial, so binomial(5, 2) = 20 / 2 = 10.
double binomial(int n, int k) { return falling(n, k) / falling(k, k); }

// Elementary symmetric polynomial e_k of values.
double elementary_symmetric(const std::vector<double>& values, int k) {
  std::vector<double> e(k + 1, 0.0);
  e[0] = 1.0;
  // Adds one value at a time, with j running down so that e[j - 1] does not yet contain x; running
  // up would let x enter a product twice. For 2 then 3: e1 = 2 and e2 = 0, then e2 = 3 * 2 = 6 and
  // e1 = 5.
  for (double x : values)
    for (int j = k; j >= 1; --j) e[j] += x * e[j - 1];
  return e[k];
}

// The polar form of u^a on degree-p arguments: e_a(t) / C(p, a).
double monomial_blossom(const std::vector<double>& args, int power) {
  // With all arguments equal to u this returns u^a: for three arguments and a = 2, e_2 = 3u^2 and
  // C(3, 2) = 3. The power must not exceed the number of arguments, as the binomial would then be
  // zero; so a layout's degree must reach the highest power of its polynomial.
  return elementary_symmetric(args, power) / binomial(static_cast<int>(args.size()), power);
}

// Control point (i, j) is the blossom at u knots t[i+1 .. i+p_u] and
// v knots s[j+1 .. j+p_v] (de Boor-Fix / Ramshaw).
void fill_net_by_blossoming(VK_BSURF_s& s, const KnotLayout& u, const KnotLayout& v,
                            const PolySurface& poly) {
  const std::vector<double> t = expanded(u);
  const std::vector<double> w = expanded(v);
  for (int i = 0; i < count_of(u); ++i) {
    // The degree-many knots that follow knot i. At a clamped start they are all the first knot, so
    // control point (0, 0) comes out as the surface's corner value.
    const std::vector<double> u_args(t.begin() + i + 1, t.begin() + i + 1 + u.degree);
    for (int j = 0; j < count_of(v); ++j) {
      const std::vector<double> v_args(w.begin() + j + 1, w.begin() + j + 1 + v.degree);
      for (int c = 0; c < 3; ++c) {
        double value = 0.0;
        for (const Monomial& m : poly.coordinates[c]) {
          // The polar form of u^a v^b is the product of one form per direction, so a monomial
          // contributes its coefficient times two one-dimensional blossoms, and the monomials
          // simply add up.
          value += m.coefficient * monomial_blossom(u_args, m.a) * monomial_blossom(v_args, m.b);
        }
        net_at(s, i, j, c) = value;
      }
    }
  }
}

// S = (u^3 - 2uv, u^2 v, v^3).
const PolySurface kCubic = {{{{{1.0, 3, 0}, {-2.0, 1, 1}}, {{1.0, 2, 1}}, {{1.0, 0, 3}}}}};
// S = (u, v, 0).
const PolySurface kPlane = {{{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {}}}};
// S = (u, v, u^2 + v^2).
const PolySurface kParaboloid = {{{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{1.0, 2, 0}, {1.0, 0, 2}}}}};
// A saddle-like graph with a cubic term.
const PolySurface kPatch = {
    {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{0.4, 2, 0}, {-0.3, 0, 2}, {0.25, 1, 1}, {0.1, 3, 0}}}}};
// S = (u + v, u + v, 0): Su = Sv everywhere.
const PolySurface kFolded = {{{{{1.0, 1, 0}, {1.0, 0, 1}}, {{1.0, 1, 0}, {1.0, 0, 1}}, {}}}};

// Degrees 3 x 4 with uneven interior knots on [-1, 1]^2.
const KnotLayout kUneven3 = {3, {-1.0, -0.2, 0.35, 1.0}, {4, 1, 2, 4}};
// The multiplicities sum to 14, giving 14 - 5 = 9 points. The double knot lowers the continuity at
// 0.1, which the single polynomial behind the net must not show.
const KnotLayout kUneven4 = {4, {-1.0, -0.4, 0.1, 0.6, 1.0}, {5, 1, 2, 1, 5}};

void build_poly(Surface* surface, const KnotLayout& u, const KnotLayout& v,
                const PolySurface& poly) {
  Record record(u, v);
  // The definition copies the knots, so the local record may go out of scope afterwards. A failed
  // assertion leaves only this helper, not the test that called it.
  ASSERT_EQ(vk_bsurf_init(&surface->s, record.data), VK_STATUS_OK);
  fill_net_by_blossoming(surface->s, u, v, poly);
}

double dot(const VK_VEC3_s& a, const VK_VEC3_s& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const VK_VEC3_s& a) { return std::sqrt(dot(a, a)); }
VK_VEC3_s sub(const VK_VEC3_s& a, const VK_VEC3_s& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VK_VEC3_s cross(const VK_VEC3_s& a, const VK_VEC3_s& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void expect_vec_near(const VK_VEC3_s& actual, const VK_VEC3_s& expected, double tol,
                     const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// Stricter than comparing with ==: 0.0 and -0.0 differ here, while NaNs with equal bits are the
// same.
bool same_bits(const VK_VEC3_s& a, const VK_VEC3_s& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------
// Record checks
// ---------------------------------------------------------------------------

enum class Edit {
  kNone,
  kBadUBlockDimension2,  // u multiplicities one short, dimension 2
  kBadVBlockRational,    // v multiplicities one short, rational set
  kUReservedSet,
  kVReservedSet,
  kRational,
  kDimension2,
  kDimension4,
  kControlPointsGiven,
};

struct RecordCase {
  const char* name;
  KnotLayout u;
  KnotLayout v;
  Edit edit;
  int expected;
};

void apply(Edit edit, VK_BSURF_DATA_s* data, const double* points) {
  switch (edit) {
    case Edit::kNone: break;
    // Used on 5 points of degree 3, whose multiplicities sum to 9. Claiming 6 points asks for 10
    // knots, so the knot block no longer adds up; dimension 2 is a second fault that must not be
    // the one reported.
    case Edit::kBadUBlockDimension2: data->u_count += 1; data->dimension = 2; break;
    // Claiming 4 points asks for 8 knots while the multiplicities still sum to 9. The rational
    // flag is the later fault.
    case Edit::kBadVBlockRational: data->v_count -= 1; data->rational = 1; break;
    case Edit::kUReservedSet: data->u_reserved[0] = 1; break;
    case Edit::kVReservedSet: data->v_reserved[1] = 1; break;
    case Edit::kRational: data->rational = 1; break;
    case Edit::kDimension2: data->dimension = 2; break;
    case Edit::kDimension4: data->dimension = 4; break;
    case Edit::kControlPointsGiven: data->control_points = points; break;
  }
}

TEST(BSurfRecordCheck, AnswersTheFirstFailingStep) {
  const double points[3] = {0.0, 0.0, 0.0};
  // Records with two faults pin the order of the steps: the knot blocks come before rational,
  // dimension and control points, and those come before the degree limits of 2 to 7. The product
  // limit lies at 200 x 200 = 40000 points, so 201 x 200 fails. In the last row the multiplicities
  // 2 and 3 at degree 7 give 5 - 8 = -3 points.
  const std::vector<RecordCase> cases = {
      {"degrees 2 and 7, 3 x 8 points", clamped(2, 3), clamped(7, 8), Edit::kNone, 0},
      {"smallest net 3 x 3", clamped(2, 3), clamped(2, 3), Edit::kNone, 0},
      {"200 x 200 points", clamped(3, 200), clamped(3, 200), Edit::kNone, 0},
      {"201 x 200 points", clamped(3, 201), clamped(3, 200), Edit::kNone, VK_STATUS_BAD_SIZE},
      {"bad u knot block before dimension 2", clamped(3, 5), clamped(3, 5),
       Edit::kBadUBlockDimension2, VK_STATUS_BAD_BSPLINE},
      {"bad v knot block before rational", clamped(3, 5), clamped(3, 5), Edit::kBadVBlockRational,
       VK_STATUS_BAD_BSPLINE},
      {"u reserved byte set", clamped(3, 5), clamped(3, 5), Edit::kUReservedSet,
       VK_STATUS_BAD_BSPLINE},
      {"v reserved byte set", clamped(3, 5), clamped(3, 5), Edit::kVReservedSet,
       VK_STATUS_BAD_BSPLINE},
      {"rational", clamped(3, 5), clamped(3, 5), Edit::kRational, VK_STATUS_NOT_APPLICABLE},
      {"dimension 2", clamped(3, 5), clamped(3, 5), Edit::kDimension2, VK_STATUS_NOT_APPLICABLE},
      {"dimension 4", clamped(3, 5), clamped(3, 5), Edit::kDimension4, VK_STATUS_NOT_APPLICABLE},
      {"control points given", clamped(3, 5), clamped(3, 5), Edit::kControlPointsGiven,
       VK_STATUS_NOT_APPLICABLE},
      {"rational before degree 9", clamped(9, 10), clamped(3, 5), Edit::kRational,
       VK_STATUS_NOT_APPLICABLE},
      {"u degree 8", clamped(8, 9), clamped(3, 5), Edit::kNone, VK_STATUS_BAD_SIZE},
      {"v degree 8", clamped(3, 5), clamped(8, 9), Edit::kNone, VK_STATUS_BAD_SIZE},
      {"u degree 1", clamped(1, 4), clamped(3, 5), Edit::kNone, VK_STATUS_BAD_SIZE},
      // Too few points for the degree is a size fault, not a knot fault.
      {"u degree 7 with 3 points", KnotLayout{7, {0.0, 1.0}, {8, 3}}, clamped(2, 5), Edit::kNone,
       VK_STATUS_BAD_SIZE},
      {"-3 x -3 points", KnotLayout{7, {0.0, 1.0}, {2, 3}}, KnotLayout{7, {0.0, 1.0}, {2, 3}},
       Edit::kNone, VK_STATUS_BAD_SIZE},
  };
  for (const RecordCase& c : cases) {
    // Built anew for each case, because apply writes into the record.
    Record record(c.u, c.v);
    apply(c.edit, &record.data, points);
    EXPECT_EQ(vk_check_bsurf_data(record.data), c.expected) << c.name;
  }
}

TEST(BSurfRecordCheck, CountsNeedAFullSpanPerDirectionAndA64BitProduct) {
  struct Case {
    int p_u, n_u, p_v, n_v;
    int expected;
  };
  // Each direction needs at least degree + 1 points, tested by itself before the product means
  // anything: degree 7 with 7 points fails although the product of 70 is small. The last row needs
  // a 64-bit product, 4294977296, which is 10000 more than 2^32.
  const std::vector<Case> cases = {
      {2, 3, 2, 3, 0},
      {7, 8, 2, 3, 0},
      {3, 200, 3, 200, 0},
      {3, 201, 3, 200, VK_STATUS_BAD_SIZE},
      {7, 3, 2, 10, VK_STATUS_BAD_SIZE},   // product 30 fits, u lacks a span
      {2, 10, 7, 7, VK_STATUS_BAD_SIZE},   // v one short
      {2, -3, 2, -3, VK_STATUS_BAD_SIZE},  // product 9 would pass
      {2, 3, 2, 2, VK_STATUS_BAD_SIZE},
      // 16 x 268436081 wraps to 10000 in 32 bits.
      {2, 16, 2, 268436081, VK_STATUS_BAD_SIZE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vk_check_bsurf_counts(c.p_u, c.n_u, c.p_v, c.n_v), c.expected)
        << c.p_u << " " << c.n_u << " " << c.p_v << " " << c.n_v;
  }
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

TEST(BSurfLifecycle, EmptyDefinitionHoldsNothingAndEvaluatesNowhere) {
  Surface surface;
  EXPECT_EQ(surface.s.control_net, nullptr);
  EXPECT_EQ(surface.s.u_knots.distinct_knots, nullptr);
  EXPECT_EQ(surface.s.v_knots.distinct_knots, nullptr);
  EXPECT_EQ(surface.s.rational, 0);
  EXPECT_EQ(surface.s.dimension, 0);
  VK_VEC3_s out[1];
  // An empty definition has no domain, so no parameter can lie in it and even (0, 0) is refused.
  EXPECT_EQ(vk_bsurf_evaluate(surface.s, {0.0, 0.0}, 0, 0, out), VK_STATUS_BAD_CST_PARAMETER);
  VK_UV_BOX_s box;
  vk_bsurf_domain(surface.s, &box);
  EXPECT_NE(box.empty, 0);
  // Released twice here and once more by the destructor: a release has to leave a state that can
  // be released again.
  vk_bsurf_release(&surface.s);
  vk_bsurf_release(&surface.s);
}

TEST(BSurfLifecycle, GetDataHandsBackTheBuiltRecord) {
  Record record(kUneven3, kUneven4);
  record.data.u_reserved[1] = 7;  // never interpreted, handed back
  // The build stores this flag and still succeeds; refusing rational surfaces is left to the
  // record check.
  record.data.rational = 1;
  Surface surface;
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);

  VK_BSURF_DATA_s out;
  vk_bsurf_get_data(surface.s, &out);
  EXPECT_EQ(out.u_degree, 3);
  EXPECT_EQ(out.u_count, 7);
  EXPECT_EQ(out.u_distinct_count, 4);
  EXPECT_EQ(out.v_degree, 4);
  EXPECT_EQ(out.v_count, 9);
  EXPECT_EQ(out.v_distinct_count, 5);
  EXPECT_EQ(out.u_reserved[0], 0);
  EXPECT_EQ(out.u_reserved[1], 7);
  EXPECT_EQ(out.rational, 1);
  EXPECT_EQ(out.dimension, 3);
  EXPECT_NE(out.u_knots, record.data.u_knots);  // copied, not borrowed
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out.u_knots[k], kUneven3.knots[k]);
    EXPECT_EQ(out.u_multiplicities[k], kUneven3.multiplicities[k]);
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(out.v_knots[k], kUneven4.knots[k]);
    EXPECT_EQ(out.v_multiplicities[k], kUneven4.multiplicities[k]);
  }
  // The net is handed out by pointer, not copied, so the returned record must not be used after
  // the surface is released or its net replaced.
  EXPECT_EQ(out.control_points, surface.s.control_net);

  VK_UV_BOX_s box;
  vk_bsurf_domain(surface.s, &box);
  EXPECT_EQ(box.empty, 0);
  EXPECT_EQ(box.u_min, -1.0);
  EXPECT_EQ(box.u_max, 1.0);
  EXPECT_EQ(box.v_min, -1.0);
  EXPECT_EQ(box.v_max, 1.0);
}

TEST(BSurfLifecycle, MovedDefinitionHasOneOwner) {
  Surface source;
  build_poly(&source, kUneven3, kUneven4, kCubic);
  Surface target;
  // A plain struct assignment copies the pointers, so for a moment both definitions name the same
  // blocks. The target was empty, so nothing it owned is lost.
  target.s = source.s;
  // Clears the source's pointers without freeing what they name. Without this call both
  // destructors would release the same net and knot blocks.
  vk_bsurf_forget(&source.s);
  EXPECT_EQ(source.s.control_net, nullptr);
  EXPECT_EQ(source.s.u_knots.distinct_knots, nullptr);
  EXPECT_EQ(source.s.v_knots.knots, nullptr);

  VK_VEC3_s out[1];
  ASSERT_EQ(vk_bsurf_evaluate(target.s, {0.3, -0.4}, 0, 0, out), VK_STATUS_OK);
  expect_vec_near(out[0], poly_derivative(kCubic, 0.3, -0.4, 0, 0), 1e-12, "moved");
}

TEST(BSurfLifecycle, ResetReplacesTheDefinition) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kCubic);
  // Degrees, counts and domains all differ from the first definition, so any value left over from
  // it would show in the checks below.
  Record other(clamped(2, 3, 0.0, 2.0), clamped(5, 11, -1.0, 0.0));
  ASSERT_EQ(vk_bsurf_reset(&surface.s, other.data), VK_STATUS_OK);
  EXPECT_EQ(surface.s.u_knots.degree, 2);
  EXPECT_EQ(surface.s.u_knots.count, 3);
  EXPECT_EQ(surface.s.v_knots.degree, 5);
  EXPECT_EQ(surface.s.v_knots.count, 11);
  VK_UV_BOX_s box;
  vk_bsurf_domain(surface.s, &box);
  EXPECT_EQ(box.u_max, 2.0);
  EXPECT_EQ(box.v_min, -1.0);
}

TEST(BSurfLifecycle, FailedBuildReportsNoMemoryAndReleasesCleanly) {
  Record record(clamped(7, 20), clamped(6, 30));
  bool saw_failure = false;
  for (int countdown = 1; countdown <= 8; ++countdown) {
    // Declared inside the loop, so the destructor releases whatever a partly finished build left
    // behind, once for each point of failure.
    Surface surface;
    // A countdown of n lets n - 1 aligned allocations pass and fails the next one. The loop thus
    // moves the failure through the build; a countdown beyond its last allocation lets it succeed,
    // which is why both statuses are accepted.
    vk_aligned_test_fail_allocation(countdown);
    const int status = vk_bsurf_init(&surface.s, record.data);
    // Disarms a countdown that was not used up, or it would hit an allocation of the next round or
    // another test.
    vk_aligned_test_fail_allocation(0);
    EXPECT_TRUE(status == VK_STATUS_OK || status == VK_STATUS_NO_MEMORY) << countdown;
    if (countdown == 1) {
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY);
    }
    saw_failure = saw_failure || status != VK_STATUS_OK;
  }
  EXPECT_TRUE(saw_failure);
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

struct OrderCase {
  int order;
  std::vector<std::array<int, 2>> derivatives;  // (u order, v order) in output order
};

TEST(BSurfEvaluate, MatchesPolynomialDerivativesInTriangularOrder) {
  // The u order runs fastest and the sum of both orders stays within the limit, so order n fills
  // (n + 1)(n + 2) / 2 entries: 10 for order 3, 6 for order 2.
  const std::vector<OrderCase> orders = {
      {3,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}}},
      {2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}},  // S Su Suu Sv Suv Svv
      {1, {{0, 0}, {1, 0}, {0, 1}}},                          // S Su Sv
      {0, {{0, 0}}},
  };
  struct LayoutCase {
    KnotLayout u;
    KnotLayout v;
  };
  const std::vector<LayoutCase> layouts = {
      {{3, {0.0, 0.3, 1.0}, {4, 1, 4}}, {4, {0.0, 0.25, 0.7, 1.0}, {5, 1, 2, 5}}},
      {kUneven3, kUneven4},
  };
  for (const LayoutCase& layout : layouts) {
    Surface surface;
    build_poly(&surface, layout.u, layout.v, kCubic);
    // Every distinct knot (domain corners included) and points between.
    std::vector<double> us = layout.u.knots;
    std::vector<double> vs = layout.v.knots;
    // Read before the loop below appends to us and vs, as back() would then no longer be the end
    // of the domain.
    const double u0 = us.front(), u1 = us.back(), v0 = vs.front(), v1 = vs.back();
    for (double f : {0.07, 0.31, 0.5, 0.77, 0.999}) {
      us.push_back(u0 + f * (u1 - u0));
      vs.push_back(v0 + f * (v1 - v0));
    }
    for (const OrderCase& order : orders) {
      for (double u : us) {
        for (double v : vs) {
          VK_VEC3_s out[10];
          ASSERT_EQ(vk_bsurf_evaluate(surface.s, {u, v}, order.order, order.order, out),
                    VK_STATUS_OK);
          for (std::size_t k = 0; k < order.derivatives.size(); ++k) {
            // l counts derivatives in u and m in v, the argument order poly_derivative takes.
            const auto [l, m] = order.derivatives[k];
            expect_vec_near(out[k], poly_derivative(kCubic, u, v, l, m), 1e-12,
                            "order " + std::to_string(order.order) + " entry " +
                                std::to_string(k) + " at (" + std::to_string(u) + ", " +
                                std::to_string(v) + ")");
          }
        }
      }
    }
  }
}

// Degree 5 in three dimensions combines unrolled; it must give the general
// combination's values to the bit, at every order, on nets with no pattern
// (the polynomial nets above would hide a swapped index behind symmetry).
TEST(BSurfEvaluate, UnrolledDegreeFiveEqualsTheGeneralPathBitForBit) {
  const std::vector<std::pair<KnotLayout, KnotLayout>> layouts = {
      {kernel_layout({0.0, 1.0}), kernel_layout({0.0, 1.0})},
      {kernel_layout({0.0, 0.2, 0.55, 1.0}), kernel_layout({-2.0, -1.0, 3.0})},
      {clamped(5, 11, -1.0, 2.0), kernel_layout({0.0, 0.5, 1.0})},
      {kUneven3, kernel_layout({0.0, 0.5, 1.0})},  // mixed degrees: general in both
  };
  // A fixed start value makes the nets the same on each run, so a difference in bits can be
  // reproduced.
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    // A linear congruential step; the unsigned product wraps modulo 2^64 by the rules of the
    // language. The top 53 bits divided by 2^53 give a double in [0, 1), which is then spread over
    // [-10, 10).
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0 * 20.0 - 10.0;
  };
  for (const auto& [u_layout, v_layout] : layouts) {
    Surface surface;
    Record record(u_layout, v_layout);
    ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
    const std::int64_t values = 3LL * surface.s.u_knots.count * surface.s.v_knots.count;
    for (std::int64_t i = 0; i < values; ++i) surface.s.control_net[i] = next();
    std::vector<double> us = u_layout.knots;
    std::vector<double> vs = v_layout.knots;
    const double u0 = us.front(), u1 = us.back(), v0 = vs.front(), v1 = vs.back();
    for (double f : {0.013, 0.31, 0.5, 0.77, 0.999}) {
      us.push_back(u0 + f * (u1 - u0));
      vs.push_back(v0 + f * (v1 - v0));
    }
    for (const auto& [order_u, order_v] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 0}, {1, 2}, {6, 6}})
      for (double u : us)
        for (double v : vs) {
          // Order 6 in both directions is the largest case and fills 7 * 8 / 2 = 28 entries.
          VK_VEC3_s fast[28];
          VK_VEC3_s general[28];
          // Both arrays start with the same bytes, so entries that neither path writes compare
          // equal. Comparing the whole arrays then also catches one path writing an entry that the
          // other leaves alone.
          std::memset(fast, 0xa5, sizeof fast);
          std::memset(general, 0xa5, sizeof general);
          ASSERT_EQ(vk_bsurf_evaluate(surface.s, {u, v}, order_u, order_v, fast), VK_STATUS_OK);
          ASSERT_EQ(vk_bsurf_evaluate_general(surface.s, {u, v}, order_u, order_v, general),
                    VK_STATUS_OK);
          EXPECT_EQ(std::memcmp(fast, general, sizeof fast), 0)
              << "orders " << order_u << "," << order_v << " at (" << u << ", " << v << ")";
        }
  }
}

TEST(BSurfEvaluate, DomainCornersGiveCornerControlPoints) {
  Surface surface;
  Record record(kUneven3, kUneven4);
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  const int n_u = surface.s.u_knots.count;
  const int n_v = surface.s.v_knots.count;
  for (int i = 0; i < n_u; ++i)
    for (int j = 0; j < n_v; ++j) {
      // The three formulas give each of the four corner points its own values: x is 0, 9, -2 and 7
      // at (0, 0), (6, 0), (0, 8) and (6, 8). A mixed-up corner or swapped direction therefore
      // shows.
      net_at(surface.s, i, j, 0) = 1.5 * i - 0.25 * j;
      net_at(surface.s, i, j, 1) = std::sin(1.0 + i * j);
      net_at(surface.s, i, j, 2) = j * j - 3.0 * i;
    }
  struct Corner {
    double u, v;
    int i, j;
  };
  const std::vector<Corner> corners = {
      {1.0, 1.0, n_u - 1, n_v - 1}, {-1.0, -1.0, 0, 0}, {-1.0, 1.0, 0, n_v - 1},
      {1.0, -1.0, n_u - 1, 0}};
  for (const Corner& c : corners) {
    VK_VEC3_s out[1];
    ASSERT_EQ(vk_bsurf_evaluate(surface.s, {c.u, c.v}, 0, 0, out), VK_STATUS_OK);
    // The clamped end basis is 1 up to the rounding of one division.
    const VK_VEC3_s expected = {net_at(surface.s, c.i, c.j, 0), net_at(surface.s, c.i, c.j, 1),
                                net_at(surface.s, c.i, c.j, 2)};
    expect_vec_near(out[0], expected, 1e-13, "corner");
  }
}

TEST(BSurfEvaluate, OutsideTheDomainAnswersBadParameterAndWritesNothing) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kCubic);
  // Overshoots of 1e-6 must be refused, unlike those of about 1e-12, which the next test expects
  // to be snapped. NaN compares false with both bounds, so it has to be refused by a test that
  // does not rely on being below or above.
  const std::vector<VK_VEC2_s> outside = {
      {1.0 + 1e-6, 0.0}, {-1.0 - 1e-6, 0.0}, {0.0, 1.0 + 1e-6}, {0.0, -1.0 - 1e-6},
      {1.0 + 1e-6, 1.0 + 1e-6}, {kNaN, 0.0}, {0.0, kNaN}, {kInf, 0.0}, {0.0, -kInf}};
  for (const VK_VEC2_s& uv : outside) {
    VK_VEC3_s out[6];
    // Sentinel values for all 6 entries of an order-2 evaluation; finding them unchanged shows
    // that the parameters are checked before anything is written.
    for (VK_VEC3_s& o : out) o = {123.0, 456.0, 789.0};
    EXPECT_EQ(vk_bsurf_evaluate(surface.s, uv, 2, 2, out), VK_STATUS_BAD_CST_PARAMETER)
        << uv.u << " " << uv.v;
    for (const VK_VEC3_s& o : out) {
      EXPECT_EQ(o.x, 123.0);
      EXPECT_EQ(o.y, 456.0);
      EXPECT_EQ(o.z, 789.0);
    }
  }
}

TEST(BSurfEvaluate, SnapsWithinRoundoffOnACopyOfTheParameters) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kCubic);
  // Half of 1e-12 outside in both directions: near enough to be moved onto the corner (1, -1),
  // where the expected point is taken.
  const VK_VEC2_s uv = {1.0 + 0.5e-12, -1.0 - 0.5e-12};
  const VK_VEC2_s before = uv;
  VK_VEC3_s out[1];
  ASSERT_EQ(vk_bsurf_evaluate(surface.s, uv, 0, 0, out), VK_STATUS_OK);
  EXPECT_EQ(std::memcmp(&uv, &before, sizeof uv), 0);
  expect_vec_near(out[0], poly_derivative(kCubic, 1.0, -1.0, 0, 0), 1e-12, "snapped");
}

TEST(BSurfEvaluate, CombinePicksControlPointsOfTheSpans) {
  Surface surface;
  Record record(kUneven3, kUneven4);
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  const int n_v = surface.s.v_knots.count;
  for (int i = 0; i < surface.s.u_knots.count; ++i)
    for (int j = 0; j < n_v; ++j) {
      // Each control point carries its own indices, so the combined point tells directly which one
      // was picked.
      net_at(surface.s, i, j, 0) = i;
      net_at(surface.s, i, j, 1) = j;
      net_at(surface.s, i, j, 2) = 100.0 * i + j;
    }
  struct Case {
    int span_u, r, span_v, s;
  };
  // Spans are expanded-knot indices: u spans 3..6, v spans 4..8.
  const std::vector<Case> cases = {{3, 0, 4, 0}, {3, 3, 4, 4}, {6, 2, 8, 1}, {5, 1, 6, 3}};
  for (const Case& c : cases) {
    // With a single 1 in each basis array the weighted sum reduces to one control point. The
    // lengths 4 and 5 are degree + 1 in u and in v.
    double basis_u[4] = {0.0, 0.0, 0.0, 0.0};
    double basis_v[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    basis_u[c.r] = 1.0;
    basis_v[c.s] = 1.0;
    VK_VEC3_s out;
    vk_bsurf_combine(surface.s, c.span_u, basis_u, c.span_v, basis_v, &out);
    // The points acting on span k are k - degree up to k. For spans 5 and 6 with r = 1 and s = 3
    // this gives i = 5 - 3 + 1 = 3 and j = 6 - 4 + 3 = 5, so z = 305.
    const int i = c.span_u - 3 + c.r;
    const int j = c.span_v - 4 + c.s;
    EXPECT_EQ(out.x, i);
    EXPECT_EQ(out.y, j);
    EXPECT_EQ(out.z, 100.0 * i + j);
  }
}

TEST(BSurfEvaluate, AllocatesNothingOnceTheScratchHasGrown) {
  Surface surface;
  build_poly(&surface, clamped(7, 12, -1.0, 1.0), clamped(7, 10, -1.0, 1.0), kPatch);
  // Armed after the build and before any evaluation, so the scratch must already be large enough
  // for degree 7 when the first evaluation runs.
  vk_aligned_test_fail_allocation(1);
  // Results are collected and checked after disarming. A fatal assertion in the loop would leave
  // the test with the failure still armed for those that follow.
  bool all_ok = true;
  for (double u : {-1.0, -0.3, 0.2, 1.0})
    for (double v : {-1.0, 0.1, 0.9, 1.0}) {
      VK_VEC3_s out[6];
      all_ok = all_ok && vk_bsurf_evaluate(surface.s, {u, v}, 2, 2, out) == VK_STATUS_OK;
    }
  // The armed failure is still pending: no evaluation allocated.
  void* probe = vk_aligned_alloc(8);
  vk_aligned_test_fail_allocation(0);
  EXPECT_TRUE(all_ok);
  EXPECT_EQ(probe, nullptr);
  vk_aligned_free(probe);
}

TEST(BSurfEvaluate, ScratchFreedAtStopGrowsAgain) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kCubic);
  // The next evaluation finds no scratch and must allocate it again. It asks for second
  // derivatives, whose last entry, out[5], is Svv.
  vk_bsurf_free_scratch();
  VK_VEC3_s out[6];
  ASSERT_EQ(vk_bsurf_evaluate(surface.s, {0.4, 0.6}, 2, 2, out), VK_STATUS_OK);
  expect_vec_near(out[5], poly_derivative(kCubic, 0.4, 0.6, 0, 2), 1e-12, "Svv");
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------

void expect_layout(const VK_KNOT_VECTOR_s& kv, const std::vector<double>& knots,
                   const std::vector<int>& multiplicities, const char* what) {
  // Fatal on purpose: the loop below reads one entry per expected knot, which would run past the
  // arrays if the counts differed.
  ASSERT_EQ(kv.distinct_count, static_cast<int>(knots.size())) << what;
  int sum = 0;
  for (std::size_t k = 0; k < knots.size(); ++k) {
    EXPECT_EQ(kv.distinct_knots[k], knots[k]) << what << " knot " << k;
    EXPECT_EQ(kv.multiplicities[k], multiplicities[k]) << what << " multiplicity " << k;
    sum += multiplicities[k];
  }
  EXPECT_EQ(kv.count, sum - kv.degree - 1) << what;
}

// Fills every control point through the solution layout (the sanitizers
// see any write beyond the net).  With clamped ends of multiplicity
// degree + 1 the four corners read back by evaluation.
void expect_net_fits_counts(VK_BSURF_s* s, bool clamped_ends = true) {
  const int n_u = s->u_knots.count;
  const int n_v = s->v_knots.count;
  const std::int64_t points = static_cast<std::int64_t>(n_u) * n_v;
  // Three blocks of equal length hold all x, then all y, then all z, while the net stores the
  // three coordinates of a point together. The values k, 0.5k and -k let a point name its own
  // index.
  std::vector<double> solution(3 * points);
  for (std::int64_t k = 0; k < points; ++k) {
    solution[k] = static_cast<double>(k);
    solution[points + k] = 0.5 * k;
    solution[2 * points + k] = -1.0 * k;
  }
  // Overwrites the whole net, so a test must look at the net's former contents before it calls
  // this helper.
  vk_bsurf_store_solution(s, solution.data(), points);
  EXPECT_EQ(s->control_net[3 * (points - 1) + 2], -static_cast<double>(points - 1));
  if (!clamped_ends) return;
  VK_UV_BOX_s box;
  vk_bsurf_domain(*s, &box);
  const std::int64_t last = points - 1;
  struct Corner {
    double u, v;
    std::int64_t k;
  };
  // Point k is i * n_v + j. On a 9 x 9 net the corners are therefore 0, 80, 8 for (0, 8) and 80 -
  // 8 = 72 for (8, 0).
  for (const Corner& c : {Corner{box.u_min, box.v_min, 0}, Corner{box.u_max, box.v_max, last},
                          Corner{box.u_min, box.v_max, n_v - 1},
                          Corner{box.u_max, box.v_min, last - (n_v - 1)}}) {
    VK_VEC3_s out[1];
    ASSERT_EQ(vk_bsurf_evaluate(*s, {c.u, c.v}, 0, 0, out), VK_STATUS_OK);
    const double k = static_cast<double>(c.k);
    expect_vec_near(out[0], {k, 0.5 * k, -k}, 1e-9, "corner after edit");
  }
}

TEST(BSurfEdit, StoreSolutionReadsCoordinateBlocksAtTheStride) {
  Surface surface;
  Record record(clamped(2, 3), clamped(2, 4));
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  constexpr int kPoints = 12;
  constexpr int kStride = 13;  // one padding value after each block
  // The padding between blocks stays NaN, which equals nothing, so a reader that assumes a stride
  // of 12 instead of 13 fails the comparisons.
  std::vector<double> solution(3 * kStride, kNaN);
  for (int k = 0; k < kPoints; ++k) {
    solution[k] = k;
    solution[kStride + k] = 100 + k;
    solution[2 * kStride + k] = 200 + k;
  }
  vk_bsurf_store_solution(&surface.s, solution.data(), kStride);
  for (int k = 0; k < kPoints; ++k) {
    EXPECT_EQ(surface.s.control_net[3 * k], k);
    EXPECT_EQ(surface.s.control_net[3 * k + 1], 100 + k);
    EXPECT_EQ(surface.s.control_net[3 * k + 2], 200 + k);
  }
  // Point k = i n_v + j: (1, 2) is point 6.
  EXPECT_EQ(net_at(surface.s, 1, 2, 1), 106.0);
}

TEST(BSurfEdit, ScaleMultipliesBothKnotVectors) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kCubic);
  vk_bsurf_scale(&surface.s, 2.0, 0.5);
  VK_UV_BOX_s box;
  vk_bsurf_domain(surface.s, &box);
  EXPECT_EQ(box.u_min, -2.0);
  EXPECT_EQ(box.u_max, 2.0);
  EXPECT_EQ(box.v_min, -0.5);
  EXPECT_EQ(box.v_max, 0.5);
  // Factors of 2 and 0.5 change only the exponent, so scaled knots can be compared exactly: -0.2
  // becomes -0.4 and 0.1 becomes 0.05.
  EXPECT_EQ(surface.s.u_knots.distinct_knots[1], -0.4);
  EXPECT_EQ(surface.s.v_knots.distinct_knots[2], 0.05);
}

TEST(BSurfEdit, RestrictMovesBothKnotRanges) {
  Surface surface;
  Record record(kernel_layout({0.0, 0.25, 0.5, 0.75, 1.0}),
                kernel_layout({0.0, 0.25, 0.5, 0.75, 1.0}));
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  VK_UV_BOX_s box;
  box.u_min = 0.2;
  box.u_max = 0.8;
  box.v_min = 0.2;
  // In v the new end falls only 0.01 beyond the knot 0.75, and the expected layout drops that
  // knot. In u the end 0.8 is 0.05 away and 0.75 stays. The two directions thus end with 15 and 12
  // points.
  box.v_max = 0.76;
  box.empty = 0;
  ASSERT_EQ(vk_bsurf_restrict(&surface.s, box), VK_STATUS_OK);
  expect_layout(surface.s.u_knots, {0.2, 0.25, 0.5, 0.75, 0.8}, {6, 3, 3, 3, 6}, "u");
  expect_layout(surface.s.v_knots, {0.2, 0.25, 0.5, 0.76}, {6, 3, 3, 6}, "v");
  VK_UV_BOX_s domain;
  vk_bsurf_domain(surface.s, &domain);
  EXPECT_EQ(domain.u_min, 0.2);
  EXPECT_EQ(domain.u_max, 0.8);
  EXPECT_EQ(domain.v_min, 0.2);
  EXPECT_EQ(domain.v_max, 0.76);
  expect_net_fits_counts(&surface.s);
}

TEST(BSurfEdit, RestrictMissingADirectionFails) {
  struct Case {
    const char* name;
    VK_UV_BOX_s box;
    double u_max_after;  // the u edit stays done when only v misses
  };
  // Boxes are written u_min, v_min, u_max, v_max, empty, so the first row asks for v in [2, 3],
  // outside the domain [0, 1]. The u direction is handled first: when u itself misses, neither
  // direction changes.
  const std::vector<Case> cases = {
      {"v misses", {0.2, 2.0, 0.8, 3.0, 0}, 0.8},
      {"u misses", {2.0, 0.2, 3.0, 0.8, 0}, 1.0},
  };
  for (const Case& c : cases) {
    Surface surface;
    Record record(kernel_layout({0.0, 0.5, 1.0}), kernel_layout({0.0, 0.5, 1.0}));
    ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
    EXPECT_EQ(vk_bsurf_restrict(&surface.s, c.box), VK_STATUS_GEOMETRY_FAILED) << c.name;
    VK_UV_BOX_s domain;
    vk_bsurf_domain(surface.s, &domain);
    EXPECT_EQ(domain.u_max, c.u_max_after) << c.name;
    EXPECT_EQ(domain.v_min, 0.0) << c.name;
    EXPECT_EQ(domain.v_max, 1.0) << c.name;
  }
}

TEST(BSurfEdit, RestrictOfALowEndMultiplicityLayoutKeepsTheNetLargeEnough) {
  // Degree 3 with end multiplicity 4, below the kernel layout's 6: the net
  // must hold whatever counts the restricted knot vectors end with.
  Surface surface;
  Record record({3, {0.0, 0.3, 0.6, 1.0}, {4, 1, 1, 4}}, clamped(3, 5));
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  VK_UV_BOX_s box{0.1, 0.0, 1.0, 1.0, 0};
  ASSERT_EQ(vk_bsurf_restrict(&surface.s, box), VK_STATUS_OK);
  VK_UV_BOX_s domain;
  vk_bsurf_domain(surface.s, &domain);
  EXPECT_EQ(domain.u_min, 0.1);
  EXPECT_EQ(domain.u_max, 1.0);
  // The expected multiplicities are not spelled out for this layout; what must hold is that each
  // count agrees with its own knot vector, since the net is sized and indexed by these counts.
  for (const VK_KNOT_VECTOR_s* kv : {&surface.s.u_knots, &surface.s.v_knots}) {
    int sum = 0;
    for (int k = 0; k < kv->distinct_count; ++k) sum += kv->multiplicities[k];
    EXPECT_EQ(kv->count, sum - kv->degree - 1);
  }
  // The corners are not read back, because the restricted ends are not assumed to have
  // multiplicity degree + 1, and only then is a corner of the surface a control point.
  expect_net_fits_counts(&surface.s, false);
}

TEST(BSurfEdit, InsertKnotsResizesTheNet) {
  Surface surface;
  Record record(kernel_layout({0.0, 0.5, 1.0}), kernel_layout({0.0, 0.5, 1.0}));
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  ASSERT_EQ(surface.s.u_knots.count, 9);
  const double new_u[2] = {0.25, 0.75};
  const double new_v[1] = {0.6};
  // Takes the number of new knots and their values, first for u and then for v. Each new knot
  // enters with multiplicity 3 and so adds 3 control points in its direction, growing the net from
  // 9 x 9 to 15 x 12.
  ASSERT_EQ(vk_bsurf_insert_knots(&surface.s, 2, new_u, 1, new_v), VK_STATUS_OK);
  expect_layout(surface.s.u_knots, {0.0, 0.25, 0.5, 0.75, 1.0}, {6, 3, 3, 3, 6}, "u");
  expect_layout(surface.s.v_knots, {0.0, 0.5, 0.6, 1.0}, {6, 3, 3, 6}, "v");
  EXPECT_EQ(surface.s.u_knots.count, 9 + 3 * 2);
  EXPECT_EQ(surface.s.v_knots.count, 9 + 3 * 1);
  expect_net_fits_counts(&surface.s);
}

// A surface redefined and refined on every solution: rebuilt to its first
// sizes and refined again, it keeps its net and knot blocks, with a zeroed
// net and the same knots as a fresh definition refined the same way.
TEST(BSurfEdit, RebuildAndInsertionKeepTheBlocksThatHaveRoom) {
  Surface surface;
  Record record(kernel_layout({0.0, 0.5, 1.0}), kernel_layout({0.0, 0.5, 1.0}));
  ASSERT_EQ(vk_bsurf_rebuild(&surface.s, record.data), VK_STATUS_OK);
  const double new_u[2] = {0.25, 0.75};
  const double new_v[1] = {0.6};
  ASSERT_EQ(vk_bsurf_insert_knots(&surface.s, 2, new_u, 1, new_v), VK_STATUS_OK);
  // Noted after the insertion, when the blocks have reached the largest size this test needs. From
  // here on neither a rebuild nor an insertion has a reason to allocate.
  const double* net = surface.s.control_net;
  const double* u_block = surface.s.u_knots.distinct_knots;
  const double* v_block = surface.s.v_knots.distinct_knots;
  for (int round = 0; round < 2; ++round) {
    // Dirties a kept block, so the zero found after the rebuild proves that the net was cleared
    // and not just reused. The same is done again before the insertion.
    surface.s.control_net[3] = 7.0;
    ASSERT_EQ(vk_bsurf_rebuild(&surface.s, record.data), VK_STATUS_OK);
    EXPECT_EQ(surface.s.control_net, net);
    EXPECT_EQ(surface.s.control_net[3], 0.0);
    EXPECT_EQ(surface.s.u_knots.count, 9);
    surface.s.control_net[3] = 7.0;
    ASSERT_EQ(vk_bsurf_insert_knots(&surface.s, 2, new_u, 1, new_v), VK_STATUS_OK);
    EXPECT_EQ(surface.s.control_net, net);
    EXPECT_EQ(surface.s.control_net[3], 0.0);
    EXPECT_EQ(surface.s.u_knots.distinct_knots, u_block);
    EXPECT_EQ(surface.s.v_knots.distinct_knots, v_block);
    expect_layout(surface.s.u_knots, {0.0, 0.25, 0.5, 0.75, 1.0}, {6, 3, 3, 3, 6}, "u");
    expect_layout(surface.s.v_knots, {0.0, 0.5, 0.6, 1.0}, {6, 3, 3, 6}, "v");
    expect_net_fits_counts(&surface.s);
  }
}

TEST(BSurfEdit, InsertKnotsOutOfMemoryLeavesTheDefinitionUnchanged) {
  // 1: the new net cannot be made; 2: the u knot block cannot.
  for (int countdown : {1, 2}) {
    Surface surface;
    Record record(kernel_layout({0.0, 0.5, 1.0}), kernel_layout({0.0, 0.5, 1.0}));
    ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
    surface.s.control_net[5] = 42.0;
    // A shallow copy kept only to compare pointers. It owns nothing and must not be released.
    const VK_BSURF_s before = surface.s;
    const double new_u[1] = {0.3};
    const double new_v[1] = {0.6};
    // Armed after the build, so the countdown counts only the allocations of the insertion. With 2
    // the new net already exists when the knot block fails, and the old net must still be the one
    // in place.
    vk_aligned_test_fail_allocation(countdown);
    const int status = vk_bsurf_insert_knots(&surface.s, 1, new_u, 1, new_v);
    vk_aligned_test_fail_allocation(0);
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
    // Pointers, counts and the marker value are all compared: an insertion that swapped in the new
    // net before it had the knot blocks would leave a net and knot counts that do not match.
    EXPECT_EQ(surface.s.control_net, before.control_net) << countdown;
    EXPECT_EQ(surface.s.u_knots.distinct_knots, before.u_knots.distinct_knots) << countdown;
    EXPECT_EQ(surface.s.u_knots.knots, before.u_knots.knots) << countdown;
    EXPECT_EQ(surface.s.v_knots.distinct_knots, before.v_knots.distinct_knots) << countdown;
    EXPECT_EQ(surface.s.u_knots.distinct_count, 3) << countdown;
    EXPECT_EQ(surface.s.v_knots.distinct_count, 3) << countdown;
    EXPECT_EQ(surface.s.control_net[5], 42.0) << countdown;
    EXPECT_EQ(surface.s.u_knots.count, 9) << countdown;
    EXPECT_EQ(surface.s.v_knots.count, 9) << countdown;
  }
}

// ---------------------------------------------------------------------------
// Closest point
// ---------------------------------------------------------------------------

// Degree 5 in three dimensions evaluates a search's second derivatives only
// for its Newton steps; every search must end where the general one ends,
// to the bit, whether it converges at once, steps, or fails.
TEST(BSurfClosestPoint, TwoStepSearchEqualsTheGeneralOneBitForBit) {
  Surface surface;
  Record record(kernel_layout({0.0, 0.3, 0.65, 1.0}), kernel_layout({0.0, 0.5, 1.0}));
  ASSERT_EQ(vk_bsurf_init(&surface.s, record.data), VK_STATUS_OK);
  for (int i = 0; i < surface.s.u_knots.count; ++i)
    for (int j = 0; j < surface.s.v_knots.count; ++j) {
      // A regular grid with small waves in all three coordinates, so the tangents stay independent
      // in general and the surface curves enough to make the second derivatives matter.
      net_at(surface.s, i, j, 0) = i + 0.1 * std::sin(3.0 * j);
      net_at(surface.s, i, j, 1) = j + 0.2 * std::cos(2.0 * i);
      net_at(surface.s, i, j, 2) = 0.5 * std::sin(0.7 * i) * std::cos(0.9 * j);
    }
  const std::vector<VK_VEC2_s> starts = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 0.37}, {0.31, 0.999}};
  // Targets near the net, high above it, beside it and beyond its far corner, so that runs differ
  // in how many steps they take and in how they end.
  const std::vector<VK_VEC3_s> targets = {
      {4.0, 3.0, 0.2}, {0.0, 0.0, 5.0}, {-3.0, 2.0, 0.0}, {12.0, 12.0, -1.0}, {5.5, 1.1, 0.3}};
  for (const VK_VEC2_s& start : starts)
    for (const VK_VEC3_s& target : targets)
      for (double tol : {1e-3, 1e-9}) {
        // Zeroed in both sets, so an output that neither search writes on failure still compares
        // equal.
        VK_VEC3_s start_a{}, start_b{}, point_a{}, point_b{};
        VK_VEC2_s uv_a{}, uv_b{};
        const int a =
            vk_bsurf_closest_point(surface.s, start, target, tol, &start_a, &uv_a, &point_a);
        const int b = vk_bsurf_closest_point_general(surface.s, start, target, tol, &start_b, &uv_b,
                                                     &point_b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::memcmp(&uv_a, &uv_b, sizeof uv_a), 0);
        EXPECT_EQ(std::memcmp(&point_a, &point_b, sizeof point_a), 0);
        EXPECT_EQ(std::memcmp(&start_a, &start_b, sizeof start_a), 0);
      }
}

TEST(BSurfClosestPoint, ConvergenceAndTinyStepTests) {
  struct ConvergedCase {
    const char* name;
    VK_VEC3_s d;
    VK_VEC3_s Su;
    VK_VEC3_s Sv;
    double tol;
    bool expected;
  };
  // Either a distance within tol or an offset perpendicular to both tangents counts as converged.
  // The cosine is divided by the tangent's length: with d.x = 0.9e-7 and Su = (2, 0, 0) the dot
  // product is 1.8e-7 but the cosine only 0.9e-7. A zero tangent has no direction to be
  // perpendicular to, so that row must not pass.
  const std::vector<ConvergedCase> converged = {
      {"within tolerance", {1e-4, 2e-4, 0.0}, {1, 0, 0}, {0, 1, 0}, 1e-3, true},
      {"perpendicular offset", {0.0, 0.0, 5.0}, {1, 0, 0}, {0, 1, 0}, 1e-9, true},
      {"cosine just below 1e-7", {0.9e-7, 0.0, 1.0}, {2, 0, 0}, {0, 3, 0}, 1e-9, true},
      {"cosine above 1e-7 in u", {2e-7, 0.0, 1.0}, {1, 0, 0}, {0, 1, 0}, 1e-9, false},
      {"cosine above 1e-7 in v", {0.0, 2e-7, 1.0}, {1, 0, 0}, {0, 1, 0}, 1e-9, false},
      {"zero tangent", {0.0, 0.0, 1.0}, {0, 0, 0}, {0, 1, 0}, 1e-9, false},
      {"not a number", {kNaN, 0.0, 1.0}, {1, 0, 0}, {0, 1, 0}, 1e-9, false},
  };
  for (const ConvergedCase& c : converged) {
    EXPECT_EQ(vk_closest_point_converged(c.d, norm(c.d), c.Su, c.Sv, c.tol), c.expected) << c.name;
  }
  struct TinyCase {
    VK_VEC2_s step;
    bool expected;
  };
  // |du Su + dv Sv|^2 against 1e-19, with Su = (2, 0, 0), Sv = (0, 1, 1).
  const std::vector<TinyCase> tiny = {
      {{1e-10, 0.0}, true},       // 4e-20
      {{0.0, 2e-10}, true},       // 8e-20
      {{3e-10, 0.0}, false},      // 3.6e-19
      {{1e-10, 2e-10}, false},    // 1.2e-19
      {{kNaN, 0.0}, false},
  };
  // The limit applies to the combined movement in space, not to du and dv singly: in the fourth
  // row the two parts give 4e-20 and 8e-20, each below 1e-19, but their sum of 1.2e-19 is above
  // it. NaN must count as not tiny.
  for (const TinyCase& c : tiny) {
    EXPECT_EQ(vk_closest_point_step_tiny(c.step, {2, 0, 0}, {0, 1, 1}), c.expected)
        << c.step.u << " " << c.step.v;
  }
}

TEST(BSurfClosestPoint, PointOnTheSurfaceReturnsTheStartUnstepped) {
  for (const PolySurface* poly : {&kCubic, &kPatch}) {
    Surface surface;
    build_poly(&surface, kUneven3, kUneven4, *poly);
    const VK_VEC2_s start = {0.3, -0.2};
    // The target is the surface point at the start, so the distance is within tolerance at the
    // first test and uv must come back exactly, not just nearly.
    const VK_VEC3_s target = poly_derivative(*poly, start.u, start.v, 0, 0);
    VK_VEC3_s start_point, point;
    VK_VEC2_s uv;
    ASSERT_EQ(vk_bsurf_closest_point(surface.s, start, target, 1e-9, &start_point, &uv, &point),
              VK_STATUS_OK);
    EXPECT_EQ(uv.u, start.u);
    EXPECT_EQ(uv.v, start.v);
    expect_vec_near(start_point, target, 1e-12, "start point");
    // With no step taken, the end point is the start point, down to the bit.
    EXPECT_TRUE(same_bits(point, start_point));
  }
}

TEST(BSurfClosestPoint, TargetOnTheNormalLineReturnsTheStartHoweverFar) {
  struct Case {
    const PolySurface* poly;
    VK_VEC2_s start;
    double height;
  };
  // Heights up to 1e6 leave the distance far above the tolerance, so only the perpendicular test
  // can accept them. At (0, 0) with height 25 a Newton step would be misled by the curvature, so
  // convergence has to be tested before any step is computed.
  const std::vector<Case> cases = {
      {&kParaboloid, {0.3, -0.2}, 0.5},   {&kParaboloid, {0.3, -0.2}, 1e3},
      {&kParaboloid, {-0.7, 0.4}, 1e6},   {&kParaboloid, {0.0, 0.0}, 25.0},
      {&kPatch, {0.45, 0.6}, -3.0},       {&kPatch, {-0.9, -0.1}, 1e5},
  };
  for (const Case& c : cases) {
    Surface surface;
    build_poly(&surface, kUneven3, kUneven4, *c.poly);
    const VK_VEC3_s S = poly_derivative(*c.poly, c.start.u, c.start.v, 0, 0);
    VK_VEC3_s n = cross(poly_derivative(*c.poly, c.start.u, c.start.v, 1, 0),
                        poly_derivative(*c.poly, c.start.u, c.start.v, 0, 1));
    const double length = norm(n);
    // Moves from S along the unit normal, so the offset is perpendicular to Su and Sv up to
    // rounding.
    const VK_VEC3_s target = {S.x + c.height * n.x / length, S.y + c.height * n.y / length,
                              S.z + c.height * n.z / length};
    VK_VEC3_s point;
    VK_VEC2_s uv;
    // The start point is an optional output; null is passed when the caller has no use for it.
    ASSERT_EQ(vk_bsurf_closest_point(surface.s, c.start, target, 1e-9, nullptr, &uv, &point),
              VK_STATUS_OK)
        << c.height;
    EXPECT_EQ(uv.u, c.start.u) << c.height;
    EXPECT_EQ(uv.v, c.start.v) << c.height;
    expect_vec_near(point, S, 1e-12, "surface point");
  }
}

TEST(BSurfClosestPoint, TargetBeyondAnEdgeEndsClampedOnIt) {
  struct Case {
    const char* name;
    VK_VEC3_s target;
    VK_VEC2_s expected;
  };
  // On the plane S = (u, v, 0) over [-1, 1]^2 the closest point in the
  // domain is the target's (x, y) clamped into it.
  const std::vector<Case> cases = {
      {"beyond u max", {1.5, 0.4, 0.3}, {1.0, 0.4}},
      {"beyond u min", {-1.8, -0.3, -0.2}, {-1.0, -0.3}},
      {"beyond v max", {0.25, 1.6, 0.1}, {0.25, 1.0}},
      {"beyond v min", {0.6, -2.0, 0.0}, {0.6, -1.0}},
      {"beyond a corner", {1.4, 1.3, 0.2}, {1.0, 1.0}},
  };
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kPlane);
  for (const Case& c : cases) {
    VK_VEC3_s point;
    VK_VEC2_s uv;
    ASSERT_EQ(vk_bsurf_closest_point(surface.s, {0.1, 0.2}, c.target, 1e-9, nullptr, &uv, &point),
              VK_STATUS_OK)
        << c.name;
    EXPECT_NEAR(uv.u, c.expected.u, 1e-12) << c.name;
    EXPECT_NEAR(uv.v, c.expected.v, 1e-12) << c.name;
    EXPECT_TRUE(uv.u >= -1.0 && uv.u <= 1.0 && uv.v >= -1.0 && uv.v <= 1.0) << c.name;
    // A coordinate that ends on the boundary must equal the bound exactly, as clamping assigns it;
    // a value merely near 1 would mean that the iteration stopped beside the edge.
    if (std::abs(c.expected.u) == 1.0) {
      EXPECT_EQ(uv.u, c.expected.u) << c.name;
    }
    if (std::abs(c.expected.v) == 1.0) {
      EXPECT_EQ(uv.v, c.expected.v) << c.name;
    }
    expect_vec_near(point, {c.expected.u, c.expected.v, 0.0}, 1e-12, c.name);
  }
}

TEST(BSurfClosestPoint, OffsetAboveACurvedPatchEndsPerpendicular) {
  struct Case {
    VK_VEC2_s foot;
    double height;
    VK_VEC2_s start;
  };
  // Targets are made from a known foot point by going along the normal there, while each search
  // starts about 0.15 to 0.3 away in each parameter. The right answer is thus known in advance,
  // and the search needs real steps to reach it.
  const std::vector<Case> cases = {
      {{0.2, 0.1}, 0.05, {0.35, -0.05}},
      {{-0.6, 0.5}, -0.1, {-0.4, 0.3}},
      {{0.7, -0.7}, 0.2, {0.5, -0.5}},
      {{0.0, 0.0}, 0.3, {0.2, 0.2}},
      {{-0.3, -0.8}, 0.15, {0.0, -0.5}},
  };
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kPatch);
  for (const Case& c : cases) {
    const VK_VEC3_s foot = poly_derivative(kPatch, c.foot.u, c.foot.v, 0, 0);
    VK_VEC3_s n = cross(poly_derivative(kPatch, c.foot.u, c.foot.v, 1, 0),
                        poly_derivative(kPatch, c.foot.u, c.foot.v, 0, 1));
    const double length = norm(n);
    const VK_VEC3_s target = {foot.x + c.height * n.x / length, foot.y + c.height * n.y / length,
                              foot.z + c.height * n.z / length};
    VK_VEC3_s start_point, point;
    VK_VEC2_s uv;
    ASSERT_EQ(
        vk_bsurf_closest_point(surface.s, c.start, target, 1e-10, &start_point, &uv, &point),
        VK_STATUS_OK);
    expect_vec_near(start_point, poly_derivative(kPatch, c.start.u, c.start.v, 0, 0), 1e-12,
                    "start point");
    // Taken from the polynomial at the returned parameters, so the perpendicularity check below
    // does not depend on the surface evaluation used by the search.
    const VK_VEC3_s S = poly_derivative(kPatch, uv.u, uv.v, 0, 0);
    const VK_VEC3_s Su = poly_derivative(kPatch, uv.u, uv.v, 1, 0);
    const VK_VEC3_s Sv = poly_derivative(kPatch, uv.u, uv.v, 0, 1);
    expect_vec_near(point, S, 1e-12, "surface point");
    const VK_VEC3_s d = sub(S, target);
    EXPECT_LT(std::abs(dot(Su, d)) / (norm(Su) * norm(d)), 1e-7);
    EXPECT_LT(std::abs(dot(Sv, d)) / (norm(Sv) * norm(d)), 1e-7);
    // Looser than the point comparison, because the search may stop as soon as the cosines fall
    // below 1e-7, slightly short of the exact foot.
    EXPECT_NEAR(uv.u, c.foot.u, 1e-6);
    EXPECT_NEAR(uv.v, c.foot.v, 1e-6);
  }
}

TEST(BSurfClosestPoint, GrowingDistanceFailsAtTheLastIterate) {
  // Above the paraboloid's focus the start is a maximum of the distance
  // along u; the full Hessian there is -19 I and the step moves away.
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kParaboloid);
  VK_VEC2_s uv = {7.0, 7.0};
  VK_VEC3_s point = {9.0, 9.0, 9.0};
  EXPECT_EQ(vk_bsurf_closest_point(surface.s, {0.0, 0.0}, {0.1, 0.0, 10.0}, 1e-9, nullptr, &uv,
                                   &point),
            VK_STATUS_GEOMETRY_FAILED);
  // At the start d = (-0.1, 0, -10), so the gradient in u is -0.1 and the Hessian entry 1 + 2 *
  // (-10) = -19. The Newton step is -0.1 / 19, away from the target at x = 0.1. The distance
  // grows, and uv reports the iterate where that was found.
  EXPECT_NEAR(uv.u, -0.1 / 19.0, 1e-12);
  EXPECT_NEAR(uv.v, 0.0, 1e-12);
}

TEST(BSurfClosestPoint, SingularNewtonSystemFails) {
  // Su = Sv: the Hessian has rank one and the offset is not perpendicular.
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kFolded);
  VK_VEC2_s uv;
  VK_VEC3_s point;
  // At the start S = (0.5, 0.5, 0) and d = (-1.5, 0.5, 0), so Su . d = -1 and the offset is not
  // perpendicular. All second derivatives vanish, which leaves a Hessian with four entries of 2
  // and determinant 0.
  EXPECT_EQ(vk_bsurf_closest_point(surface.s, {0.3, 0.2}, {2.0, 0.0, 0.0}, 1e-9, nullptr, &uv,
                                   &point),
            VK_STATUS_GEOMETRY_FAILED);
  // No step could be solved for, so the reported parameters are still those of the start.
  EXPECT_EQ(uv.u, 0.3);
  EXPECT_EQ(uv.v, 0.2);
}

TEST(BSurfClosestPoint, NonFiniteTargetsFailAndBadStartsAreRejected) {
  Surface surface;
  build_poly(&surface, kUneven3, kUneven4, kPatch);
  struct Case {
    const char* name;
    VK_VEC2_s start;
    VK_VEC3_s target;
    int expected;
  };
  // Both kinds of failure are told apart: a start outside the domain is refused as a bad parameter
  // before the search, while a target that is not finite makes the search itself fail.
  const std::vector<Case> cases = {
      {"NaN target", {0.1, 0.1}, {kNaN, 0.0, 0.0}, VK_STATUS_GEOMETRY_FAILED},
      {"infinite target", {0.1, 0.1}, {0.0, kInf, 0.0}, VK_STATUS_GEOMETRY_FAILED},
      {"start beyond u max", {1.5, 0.0}, {0.0, 0.0, 1.0}, VK_STATUS_BAD_CST_PARAMETER},
      {"NaN start", {kNaN, 0.0}, {0.0, 0.0, 1.0}, VK_STATUS_BAD_CST_PARAMETER},
  };
  for (const Case& c : cases) {
    VK_VEC2_s uv = {5.0, 5.0};
    VK_VEC3_s point = {5.0, 5.0, 5.0};
    EXPECT_EQ(vk_bsurf_closest_point(surface.s, c.start, c.target, 1e-9, nullptr, &uv, &point),
              c.expected)
        << c.name;
    EXPECT_EQ(point.x, 5.0) << c.name;  // no surface point is reported on failure
  }
}

}  // namespace
