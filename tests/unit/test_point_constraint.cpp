// Point constraints against references built here: record validation on
// plain, advanced and self-parameterising surfaces, the term weights, the
// basis state, and the uncoupled and coupled assembly compared with dense
// matrices from an independent recursive B-spline basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "constraint_source.h"
#include "constraints/point_constraint.h"
#include "dense_reference.h"
#include "pelkor/pelkor_kernel.h"
#include "reference_basis.h"
#include "solver/sparse_solver.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"

namespace {

using pelkor_test::Dense;
using pelkor_test::Entries;
using pelkor_test::expect_dense_near;
using pelkor_test::ReferenceBasis;
using pelkor_test::zero_dense;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Assembled matrices are sums of a few dozen products of basis values; they
// agree with the dense references to rounding relative to their largest
// entry.
constexpr double kAssemblyTolerance = 1e-12;

// ---------------------------------------------------------------------------
// The test surface: degree 3 in u, degree 2 in v (so a u/v mix-up shows),
// domain [0, 1] x [0, 1] with interior knots.
// ---------------------------------------------------------------------------

const double kUKnots[] = {0.0, 0.3, 0.55, 1.0};
// Repeating each knot by its multiplicity gives 0, 0, 0, 0, 0.3, 0.55, 1, 1, 1, 1 in u and 0, 0,
// 0, 0.4, 1, 1, 1 in v. The span numbers in the basis tests are indices into these lists. An end
// multiplicity of degree + 1 leaves a single function that is not zero at each end.
const std::int32_t kUMultiplicities[] = {4, 1, 1, 4};
const double kVKnots[] = {0.0, 0.4, 1.0};
const std::int32_t kVMultiplicities[] = {3, 1, 3};
constexpr int kUDegree = 3;
constexpr int kVDegree = 2;
constexpr int kUCount = 6;  // 10 knots - 3 - 1
constexpr int kVCount = 4;  // 7 knots - 2 - 1
// The unknowns of one coordinate: 24. Coupled matrices have three times as many rows, and
// right-hand sides hold three runs of this length.
constexpr int kUnknowns = kUCount * kVCount;

VK_BSURF_DATA_s test_surface_record() {
  // The record only points to the knot arrays above, which live as long as the program. The counts
  // have to agree with the lengths of those arrays and with the degrees, so a change to the knots
  // must be carried through to them.
  VK_BSURF_DATA_s data = {};
  data.u_degree = kUDegree;
  data.u_count = kUCount;
  data.u_distinct_count = 4;
  data.u_knots = kUKnots;
  data.u_multiplicities = kUMultiplicities;
  data.v_degree = kVDegree;
  data.v_count = kVCount;
  data.v_distinct_count = 3;
  data.v_knots = kVKnots;
  data.v_multiplicities = kVMultiplicities;
  data.dimension = 3;
  return data;
}

const ReferenceBasis& u_reference() {
  static const ReferenceBasis basis(kUKnots, kUMultiplicities, 4, kUDegree, kUCount);
  return basis;
}
const ReferenceBasis& v_reference() {
  static const ReferenceBasis basis(kVKnots, kVMultiplicities, 3, kVDegree, kVCount);
  return basis;
}

// One coefficient per unknown k = i n_v + j: the d_u-th u derivative times
// the d_v-th v derivative of the tensor function (i, j) at (u, v).
std::vector<double> tensor_row(double u, double v, int d_u, int d_v) {
  std::vector<double> row(kUnknowns);
  for (int i = 0; i < kUCount; ++i)
    for (int j = 0; j < kVCount; ++j)
      row[i * kVCount + j] =
          u_reference().derivative(i, d_u, u) * v_reference().derivative(j, d_v, v);
  return row;
}

// The derivative of order r along the uv direction (a, b).
std::vector<double> directional_row(double u, double v, int order, double a, double b) {
  // Expands (a d/du + b d/dv)^r. For order 2 along (0.6, 0.8) the factors are 0.36, 0.96 and 0.64.
  // The table stops at order 3. For order 0 pow(0, 0) is 1, so a position with the direction (0,
  // 0) still gets the plain basis values.
  const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  std::vector<double> row(kUnknowns, 0.0);
  for (int s = 0; s <= order; ++s) {
    const std::vector<double> part = tensor_row(u, v, order - s, s);
    const double coefficient =
        binomial[order][s] * std::pow(a, order - s) * std::pow(b, s);
    for (int k = 0; k < kUnknowns; ++k) row[k] += coefficient * part[k];
  }
  return row;
}

// The order of differentiation behind a term. A normal counts as first order because it is set
// against the u and v tangents. Both third-derivative types fall into the default, and so would an
// unknown type.
int row_order(int type) {
  switch (type) {
    case VK_CST_POSITION: return 0;
    case VK_CST_D1:
    case VK_CST_D1_DIRECTION:
    case VK_CST_NORMAL: return 1;
    case VK_CST_D2:
    case VK_CST_D2_DIRECTION: return 2;
    default: return 3;
  }
}

// Assembly weight of a term by its type, from the literal table of weights
// per unit of effective weight.
double expected_c(int type, double record_weight, double weight_scale) {
  // Takes the weight as written in the record and cubes it here. The weight stored in a
  // constraint's term is already cubed and must not be passed in. For a position of weight 0.5 at
  // scale 1 this gives 5e8 x 0.125 x 0.039 = 2437500.
  double per_unit = 5e8;
  if (row_order(type) == 1) per_unit = 5e6;
  if (row_order(type) == 2) per_unit = 15000;
  if (row_order(type) == 3) per_unit = 75;
  return per_unit * record_weight * record_weight * record_weight * 0.039 * weight_scale;
}

// ---------------------------------------------------------------------------
// Dense matrices
// ---------------------------------------------------------------------------

// The uncoupled band of the test surface as a symmetric n x n matrix.
Dense expand_uncoupled_band(const std::vector<double>& band) {
  return pelkor_test::expand_band(band, kUDegree, kVDegree, kUCount, kVCount, Entries::kAll);
}

// A compressed upper triangle (1-based rows and columns) as a symmetric
// matrix; columns must ascend strictly within each row and never fall below
// the diagonal.
Dense expand_compressed(const int* row_starts, const int* columns, const double* values,
                        int size) {
  Dense dense = zero_dense(size);
  for (int r = 0; r < size; ++r) {
    // Real columns start at 1, so beginning at 0 also makes a leftover zero column fail the
    // ascending check.
    int previous = 0;
    for (int e = row_starts[r] - 1; e < row_starts[r + 1] - 1; ++e) {
      const int c = columns[e] - 1;
      EXPECT_GT(columns[e], previous) << "row " << r;
      EXPECT_GE(c, r) << "row " << r;
      EXPECT_LT(c, size) << "row " << r;
      previous = columns[e];
      // An EXPECT only records a failure, so bad columns are skipped here to avoid writing outside
      // the matrix.
      if (c < r || c >= size) continue;
      dense[r][c] += values[e];
      // Off-diagonal entries are mirrored into the lower half. A diagonal entry must be added only
      // once, or it would count double.
      if (c != r) dense[c][r] += values[e];
    }
  }
  return dense;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

VK_CST_TERM_s make_term(double weight, double a, double b, double x, double y, double z) {
  VK_CST_TERM_s term = {};
  term.weight = weight;
  term.uv_direction[0] = a;
  term.uv_direction[1] = b;
  term.enabled = 1;
  term.target[0] = x;
  term.target[1] = y;
  term.target[2] = z;
  return term;
}

// A record whose eight terms are all valid; a case switches bits on and
// spoils what it tests.
struct Record : pelkor_test::PointTerms {
  VK_PT_CST_DATA_s data = {};

  // The data record points to the terms held here, so a term changed after construction is seen by
  // the check. The terms are picked to show which fields matter: the normal has the uv direction
  // (5, 5), which is not read, and the second derivative has a target that is not of unit length,
  // which only normals and directions require.
  Record(int flags, double u, double v) {
    position = make_term(1.0, 0.0, 0.0, 1.0, 2.0, 3.0);
    d1 = make_term(0.5, 0.6, 0.8, 0.0, 0.0, 1.0);
    d1_direction = make_term(0.5, 1.0, 0.0, 0.0, 0.0, 1.0);
    normal = make_term(0.5, 5.0, 5.0, 0.0, 0.0, 1.0);
    d2 = make_term(0.5, 0.0, 1.0, 1.0, 1.0, 1.0);
    d2_direction = make_term(0.5, 0.6, -0.8, 0.0, 1.0, 0.0);
    d3 = make_term(0.5, 1.0, 0.0, 0.0, 0.0, 0.0);
    d3_direction = make_term(0.5, 0.0, -1.0, 1.0, 0.0, 0.0);
    data.u = u;
    data.v = v;
    data.flags = flags;
    point_into(data);
  }
};

// Stands in for cases that leave the record as it is, so the loops can call the function pointer
// without a null test.
void no_change(Record*) {}

// ---------------------------------------------------------------------------
// Fixture: a started kernel and the plain test surface
// ---------------------------------------------------------------------------

class PointConstraintTest : public testing::Test {
 protected:
  void SetUp() override {
    // The kernel is started before a surface is made. If an ASSERT fails here the test body is
    // skipped, but TearDown still runs and can cope with a surface that is still null.
    ASSERT_EQ(VK_STATUS_OK, vk_kernel_start());
    surface = new VK_VSURF_c(VK_KIND_VSURF, nullptr);
    ASSERT_EQ(VK_STATUS_OK, surface->init_definition(test_surface_record()));
    surface->weight_scale = 1.0;
  }
  void TearDown() override {
    // A test that stopped early may have left a failing allocation armed, so that is cleared
    // first. Constraints refer to their surface through owner and are deleted before the surfaces,
    // and the kernel is stopped last.
    vk_aligned_test_fail_allocation(0);
    for (VK_PT_CST_c* cst : constraints) delete cst;
    for (VK_VSURF_c* other : other_surfaces) delete other;
    delete surface;
    vk_kernel_stop();
  }

  // Owned by the fixture, not appended to the surface's list.
  VK_PT_CST_c* make_constraint(const Record& record, VK_VSURF_c* owner = nullptr) {
    // Callers often pass a temporary record, which is gone by the time the constraint is used, so
    // the constraint has to copy what it needs while it is built. Without an owner argument it
    // belongs to the fixture's plain surface.
    constraints.push_back(new VK_PT_CST_c(owner != nullptr ? owner : surface, &record.data));
    return constraints.back();
  }

  VK_VSURF_c* make_surface(int kind, bool with_definition) {
    // The new surface is stored in the fixture's list before its definition is set, so it is
    // released even if that step fails. Without a definition it has no knots, which switches the
    // domain check off.
    auto* other = new VK_VSURF_c(kind, nullptr);
    other_surfaces.push_back(other);
    if (with_definition) {
      EXPECT_EQ(VK_STATUS_OK, other->init_definition(test_surface_record()));
    }
    return other;
  }

  VK_VSURF_c* surface = nullptr;
  std::vector<VK_PT_CST_c*> constraints;
  std::vector<VK_VSURF_c*> other_surfaces;
};

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

struct ValidationCase {
  const char* what;
  int flags;
  double u;
  double v;
  // Changes the valid record before it is checked. A plain function pointer is enough because the
  // lambdas below capture nothing.
  void (*spoil)(Record*);
  int status;
};

using PointConstraintValidation = PointConstraintTest;

TEST_F(PointConstraintValidation, PlainSurfaceRecordsAnswerTheFirstFailure) {
  // Each case starts from a record whose terms pass on their own, so the status comes from the one
  // thing that was changed. The flag value 0x1BF sets the eight terms and leaves out the curvature
  // bit 0x40, which is refused as not applicable even when the terms are valid. In the case with a
  // position weight of 2 the position fails first, so its status is the one returned.
  const ValidationCase cases[] = {
      {"position on the last knots", 0x1, 1.0, 1.0, no_change, VK_STATUS_OK},
      {"position on the first knots", 0x1, 0.0, 0.0, no_change, VK_STATUS_OK},
      {"u past the last knot by 1e-9", 0x1, 1.0 + 1e-9, 0.5, no_change, VK_STATUS_BAD_CST_DATA},
      {"v below the first knot by 1e-9", 0x1, 0.5, -1e-9, no_change, VK_STATUS_BAD_CST_DATA},
      {"first derivative without its term", 0x3, 0.5, 0.5,
       [](Record* r) { r->data.d1 = nullptr; }, VK_STATUS_BAD_CST_DATA},
      {"first derivative along (0.6, 0.8)", 0x3, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"first derivative along (0.6, 0.81)", 0x3, 0.5, 0.5,
       [](Record* r) { r->d1.uv_direction[1] = 0.81; }, VK_STATUS_NOT_UNIT},
      {"normal ignores its uv direction (5, 5)", 0x8, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"normal of length 1.1", 0x8, 0.5, 0.5,
       [](Record* r) { r->normal.target[2] = 1.1; }, VK_STATUS_NOT_UNIT},
      {"direction target of length 2", 0x4, 0.5, 0.5,
       [](Record* r) { r->d1_direction.target[2] = 2.0; }, VK_STATUS_NOT_UNIT},
      {"unit direction target", 0x4, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"curvature with valid terms", 0x41, 0.5, 0.5, no_change, VK_STATUS_NOT_APPLICABLE},
      {"curvature after a position weight of 2", 0x41, 0.5, 0.5,
       [](Record* r) { r->position.weight = 2.0; }, VK_STATUS_BAD_CST_DATA},
      {"weight 1e-4", 0x1, 0.5, 0.5, [](Record* r) { r->position.weight = 1e-4; }, VK_STATUS_OK},
      {"weight 9.9e-5", 0x1, 0.5, 0.5, [](Record* r) { r->position.weight = 9.9e-5; },
       VK_STATUS_BAD_CST_DATA},
      {"weight 1", 0x1, 0.5, 0.5, [](Record* r) { r->position.weight = 1.0; }, VK_STATUS_OK},
      {"weight just above 1", 0x1, 0.5, 0.5,
       [](Record* r) { r->position.weight = 1.0 + 1e-12; }, VK_STATUS_BAD_CST_DATA},
      {"disabled term", 0x1, 0.5, 0.5, [](Record* r) { r->position.enabled = 0; },
       VK_STATUS_BAD_CST_DATA},
      {"flag bits above the last term are ignored", 0x201, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"first derivative alone", 0x2, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"every term", 0x1BF, 0.5, 0.5, no_change, VK_STATUS_OK},
      {"unset bits leave their pointers unread", 0x1, 0.5, 0.5,
       [](Record* r) {
         // The three terms dropped here belong to bits that are not set. The same null in d1 is
         // bad data once its bit is set, as the case with flags 0x3 shows.
         r->data.d1 = nullptr;
         r->data.normal = nullptr;
         r->data.d3_direction = nullptr;
       },
       VK_STATUS_OK},
      {"second derivative is checked before the normal", 0x18, 0.5, 0.5,
       [](Record* r) {
         // Both terms are wrong in different ways, so the status tells which was looked at first.
         // The direction (0.1, 1) is not of unit length, while the missing normal would be bad
         // data. The second derivative therefore comes before the normal although its bit is the
         // higher one.
         r->d2.uv_direction[0] = 0.1;
         r->data.normal = nullptr;
       },
       VK_STATUS_NOT_UNIT},
      {"position is checked before the normal", 0x9, 0.5, 0.5,
       [](Record* r) {
         // The missing position is bad data, and the normal (1, 0, 1) would be reported as not
         // unit. Getting bad data shows that the position is checked first.
         r->data.position = nullptr;
         r->normal.target[0] = 1.0;
       },
       VK_STATUS_BAD_CST_DATA},
      {"second-derivative direction target not unit", 0x20, 0.5, 0.5,
       [](Record* r) { r->d2_direction.target[1] = 0.5; }, VK_STATUS_NOT_UNIT},
      {"third-derivative uv direction not unit", 0x80, 0.5, 0.5,
       [](Record* r) { r->d3.uv_direction[0] = 0.0; }, VK_STATUS_NOT_UNIT},
      // Values that are not numbers are refused as bad data, never passed on.
      {"NaN u", 0x1, kNaN, 0.5, no_change, VK_STATUS_BAD_CST_DATA},
      {"NaN v", 0x1, 0.5, kNaN, no_change, VK_STATUS_BAD_CST_DATA},
      {"infinite u", 0x1, kInf, 0.5, no_change, VK_STATUS_BAD_CST_DATA},
      {"NaN weight", 0x1, 0.5, 0.5, [](Record* r) { r->position.weight = kNaN; },
       VK_STATUS_BAD_CST_DATA},
      {"NaN target component", 0x1, 0.5, 0.5, [](Record* r) { r->position.target[1] = kNaN; },
       VK_STATUS_BAD_CST_DATA},
      {"infinite derivative target", 0x2, 0.5, 0.5,
       [](Record* r) { r->d1.target[0] = kInf; }, VK_STATUS_BAD_CST_DATA},
      {"NaN normal component", 0x8, 0.5, 0.5, [](Record* r) { r->normal.target[0] = kNaN; },
       VK_STATUS_BAD_CST_DATA},
      {"NaN uv direction", 0x4, 0.5, 0.5,
       [](Record* r) { r->d1_direction.uv_direction[1] = kNaN; }, VK_STATUS_BAD_CST_DATA},
      {"NaN uv direction of a normal is not read", 0x8, 0.5, 0.5,
       [](Record* r) { r->normal.uv_direction[0] = kNaN; }, VK_STATUS_OK},
      {"tolerance class is not read on a plain surface", 0x1, 0.5, 0.5,
       [](Record* r) { r->data.tolerance_class = 9; }, VK_STATUS_OK},
  };
  for (const ValidationCase& c : cases) {
    Record record(c.flags, c.u, c.v);
    c.spoil(&record);
    EXPECT_EQ(c.status, vk_check_pt_cst_data(surface, &record.data)) << c.what;
  }
}

TEST_F(PointConstraintValidation, NullRecordIsBadData) {
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, vk_check_pt_cst_data(surface, nullptr));
}

TEST_F(PointConstraintValidation, TermCheckReadsNothingForAnUnsetBit) {
  // The last two arguments are the term's own bit and the flags of the record. If the bit is not
  // among the flags the null term is accepted, otherwise it is bad data.
  EXPECT_EQ(VK_STATUS_OK, vk_check_cst_term(nullptr, VK_CST_D2, VK_CST_POSITION));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, vk_check_cst_term(nullptr, VK_CST_D2, VK_CST_D2));
}

struct KindCase {
  const char* what;
  int kind;
  // The mode is handed to the check as an argument and is not stored in the surface.
  int mode;
  bool with_definition;
  int flags;
  double u;
  void (*spoil)(Record*);
  int status;
};

TEST_F(PointConstraintValidation, SurfaceKindAndModeDecideDomainAndPositionRules) {
  // On an advanced surface, mode 0 checks the domain and mode 1 drops that check but demands a
  // position. A self-parameterising surface demands a position, has no domain check and accepts 0
  // or 1 as interior. Both kinds take tolerance classes 0 to 3. A surface without a definition has
  // no domain to test, but NaN and infinite parameters are refused even when the domain is not
  // checked.
  const KindCase cases[] = {
      {"advanced, mode 0, inside", VK_KIND_VSURF_PLUS, 0, true, 0x1, 0.5, no_change,
       VK_STATUS_OK},
      {"advanced, mode 0, outside", VK_KIND_VSURF_PLUS, 0, true, 0x1, 1.5, no_change,
       VK_STATUS_BAD_CST_DATA},
      {"advanced, mode 1, outside", VK_KIND_VSURF_PLUS, 1, true, 0x1, 1.5, no_change,
       VK_STATUS_OK},
      {"advanced, mode 1, no position", VK_KIND_VSURF_PLUS, 1, true, 0x2, 0.5, no_change,
       VK_STATUS_BAD_CST_DATA},
      {"advanced, mode 0, no position", VK_KIND_VSURF_PLUS, 0, true, 0x2, 0.5, no_change,
       VK_STATUS_OK},
      {"advanced, class -1", VK_KIND_VSURF_PLUS, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.tolerance_class = -1; }, VK_STATUS_BAD_CST_DATA},
      {"advanced, class 3", VK_KIND_VSURF_PLUS, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.tolerance_class = 3; }, VK_STATUS_OK},
      {"advanced, class 4", VK_KIND_VSURF_PLUS, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.tolerance_class = 4; }, VK_STATUS_BAD_CST_DATA},
      {"advanced, interior flag not read", VK_KIND_VSURF_PLUS, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.interior = 7; }, VK_STATUS_OK},
      {"advanced before its definition", VK_KIND_VSURF_PLUS, 0, false, 0x1, 1.5, no_change,
       VK_STATUS_OK},
      {"advanced before its definition, NaN u", VK_KIND_VSURF_PLUS, 0, false, 0x1, kNaN,
       no_change, VK_STATUS_BAD_CST_DATA},
      {"advanced, mode 1, infinite u", VK_KIND_VSURF_PLUS, 1, true, 0x1, kInf, no_change,
       VK_STATUS_BAD_CST_DATA},
      {"self-parameterising, outside", VK_KIND_VSURF_INIT_PARA, 0, true, 0x1, 7.0, no_change,
       VK_STATUS_OK},
      {"self-parameterising, no position", VK_KIND_VSURF_INIT_PARA, 0, true, 0x8, 0.5,
       no_change, VK_STATUS_BAD_CST_DATA},
      {"self-parameterising, interior 1", VK_KIND_VSURF_INIT_PARA, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.interior = 1; }, VK_STATUS_OK},
      {"self-parameterising, interior 2", VK_KIND_VSURF_INIT_PARA, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.interior = 2; }, VK_STATUS_BAD_CST_DATA},
      {"self-parameterising, class 5", VK_KIND_VSURF_INIT_PARA, 0, true, 0x1, 0.5,
       [](Record* r) { r->data.tolerance_class = 5; }, VK_STATUS_BAD_CST_DATA},
      {"plain before its definition", VK_KIND_VSURF, 0, false, 0x1, 3.0, no_change,
       VK_STATUS_OK},
      {"plain, mode not read", VK_KIND_VSURF, 1, true, 0x1, 1.5, no_change,
       VK_STATUS_BAD_CST_DATA},
  };
  for (const KindCase& c : cases) {
    VK_VSURF_c* owner = make_surface(c.kind, c.with_definition);
    // Only u varies between the cases; v stays inside the knots, so a domain failure always comes
    // from u.
    Record record(c.flags, c.u, 0.5);
    c.spoil(&record);
    EXPECT_EQ(c.status, vk_check_pt_cst_record(owner, c.mode, &record.data)) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The constraint object
// ---------------------------------------------------------------------------

using PointConstraintObject = PointConstraintTest;

TEST_F(PointConstraintObject, ConstructionCopiesParametersAndCubesTermWeights) {
  Record record(0x1BF, 0.25, 0.75);
  const VK_PT_CST_c* cst = make_constraint(record);
  EXPECT_EQ(VK_KIND_PT_CST, cst->kind());
  EXPECT_NE(0u, cst->id());
  EXPECT_EQ(surface, cst->owner);
  EXPECT_EQ(1, cst->active);
  EXPECT_EQ(0x1BF, cst->flags);
  EXPECT_EQ(0.25, cst->u);
  EXPECT_EQ(0.75, cst->v);
  // A record weight of 0.5 is stored as 0.125, its cube, and 1 stays 1. Code that reads a stored
  // weight must not cube it again.
  EXPECT_EQ(1.0, cst->terms[VK_PT_TERM_POSITION].term.weight);
  EXPECT_EQ(0.125, cst->terms[VK_PT_TERM_D1].term.weight);
  for (int index = 0; index < VK_PT_TERM_COUNT; ++index) {
    EXPECT_TRUE(cst->has_term[index]) << index;
    EXPECT_EQ(cst, cst->terms[index].term.owner) << index;
    EXPECT_EQ(1, cst->terms[index].enabled) << index;
  }
  EXPECT_EQ(0.6, cst->terms[VK_PT_TERM_D1].uv_direction.u);
  EXPECT_EQ(0.8, cst->terms[VK_PT_TERM_D1].uv_direction.v);
  EXPECT_EQ(-1.0, cst->terms[VK_PT_TERM_D3_DIRECTION].uv_direction.v);
  EXPECT_EQ(0.0, cst->terms[VK_PT_TERM_D2_DIRECTION].target.x);
  EXPECT_EQ(1.0, cst->terms[VK_PT_TERM_D2_DIRECTION].target.y);
  // The third-derivative terms set the order to 3, and the normal and direction terms make the
  // constraint couple x, y and z.
  EXPECT_EQ(3, cst->derivative_order());
  EXPECT_TRUE(cst->couples_coordinates());
}

TEST_F(PointConstraintObject, OnlyTheSetBitsGetTerms) {
  // The flags 0x9 are position and normal. The order is 1 although no derivative term is set,
  // because the normal needs the first derivatives of the basis.
  const VK_PT_CST_c* cst = make_constraint(Record(0x9, 0.5, 0.5));
  for (int index = 0; index < VK_PT_TERM_COUNT; ++index)
    EXPECT_EQ(index == VK_PT_TERM_POSITION || index == VK_PT_TERM_NORMAL, cst->has_term[index])
        << index;
  EXPECT_EQ(1, cst->derivative_order());
  EXPECT_TRUE(cst->couples_coordinates());
}

TEST_F(PointConstraintObject, PositionTargetOnlyWithAPositionTerm) {
  const VK_PT_CST_c* with = make_constraint(Record(0x1, 0.5, 0.5));
  const VK_PT_CST_c* without = make_constraint(Record(0x2, 0.5, 0.5));
  ASSERT_NE(nullptr, with->position_target());
  EXPECT_EQ(2.0, with->position_target()->y);
  EXPECT_EQ(nullptr, without->position_target());
}

TEST_F(PointConstraintObject, WeightSumIsThePositionWeightCubed) {
  Record half(0x3, 0.5, 0.5);
  half.position.weight = 0.5;
  const VK_PT_CST_c* with = make_constraint(half);
  const VK_PT_CST_c* without = make_constraint(Record(0x2 | 0x8, 0.5, 0.5));
  // The start value -1 proves that the output is written even when there is no position term. The
  // derivative and normal weights do not count: the second constraint has both and still answers
  // 0.
  double largest = -1.0;
  EXPECT_EQ(0.125, with->get_weight_sum(&largest));
  EXPECT_EQ(0.125, largest);
  largest = -1.0;
  EXPECT_EQ(0.0, without->get_weight_sum(&largest));
  EXPECT_EQ(0.0, largest);
}

TEST_F(PointConstraintObject, ScaleParametersStretchesTheStoredPoint) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.25, 0.75));
  // The factors multiply the stored values: 0.25 x 4 = 1 and 0.75 x 0.5 = 0.375. They are powers
  // of two, so scaling back restores the old values exactly and the comparisons need no tolerance.
  cst->scale_parameters(4.0, 0.5);
  EXPECT_EQ(1.0, cst->u);
  EXPECT_EQ(0.375, cst->v);
  cst->scale_parameters(0.25, 2.0);
  EXPECT_EQ(0.25, cst->u);
  EXPECT_EQ(0.75, cst->v);
}

TEST_F(PointConstraintObject, XyzBoxTakesThePositionTargetOnly) {
  VK_PT_CST_c* with = make_constraint(Record(0x9, 0.5, 0.5));
  VK_PT_CST_c* without = make_constraint(Record(0x2 | 0x8, 0.5, 0.5));
  VK_BOX3_s box;
  // The constraint without a position goes first, while the box is still empty, so a normal or
  // derivative target that leaked into the box would show.
  EXPECT_EQ(VK_STATUS_OK, without->extend_xyz_box(&box));
  EXPECT_EQ(1, box.empty);
  EXPECT_EQ(VK_STATUS_OK, with->extend_xyz_box(&box));
  EXPECT_EQ(0, box.empty);
  EXPECT_EQ(1.0, box.min.x);
  EXPECT_EQ(2.0, box.max.y);
  EXPECT_EQ(3.0, box.max.z);
}

TEST_F(PointConstraintObject, UnusedOperationsAnswerZero) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5));
  VK_UV_BOX_s uv_box;
  EXPECT_EQ(VK_STATUS_OK, cst->extend_uv_box(&uv_box));
  EXPECT_EQ(1, uv_box.empty);
  // Null arguments are accepted here because this kind of constraint does nothing in these two
  // calls.
  EXPECT_EQ(VK_STATUS_OK, cst->record_deviations(1, nullptr));
  EXPECT_EQ(VK_STATUS_OK, cst->measure_deviations(nullptr));
  int class0 = 0;
  int class1 = 0;
  cst->note_tolerance_classes(&class0, &class1);
  EXPECT_EQ(0, class0);
  EXPECT_EQ(0, class1);
}

// ---------------------------------------------------------------------------
// Term weights
// ---------------------------------------------------------------------------

struct WeightCase {
  VK_PT_TERM_INDEX index;
  int bit;
  // Written out as numbers and not taken from the kernel's own constants, so a change of a
  // constant there shows up as a failure here.
  double per_unit;  // literal weight per unit of effective weight
};

TEST_F(PointConstraintTest, TermWeightIsOrderWeightTimesScaleAndSurfaceWeight) {
  const WeightCase cases[] = {
      {VK_PT_TERM_POSITION, VK_CST_POSITION, 5e8},
      {VK_PT_TERM_D1, VK_CST_D1, 5e6},
      {VK_PT_TERM_D1_DIRECTION, VK_CST_D1_DIRECTION, 5e6},
      {VK_PT_TERM_NORMAL, VK_CST_NORMAL, 5e6},
      {VK_PT_TERM_D2, VK_CST_D2, 15000},
      {VK_PT_TERM_D2_DIRECTION, VK_CST_D2_DIRECTION, 15000},
      {VK_PT_TERM_D3, VK_CST_D3, 75},
      {VK_PT_TERM_D3_DIRECTION, VK_CST_D3_DIRECTION, 75},
  };
  Record record(0x1BF, 0.5, 0.5);
  // The other terms already have a weight of 0.5 in the record, so one effective weight, 0.125,
  // serves each case. At scale 1 a third-derivative term gets 75 x 0.125 x 0.039 = 0.365625.
  record.position.weight = 0.5;
  const VK_PT_CST_c* cst = make_constraint(record);
  for (const double scale : {1.0, 2.5, 1e-3}) {
    // The scale is changed while the constraint already exists, so it has to be read from the
    // surface at each call and not kept from construction.
    surface->weight_scale = scale;
    for (const WeightCase& c : cases) {
      const double expected = c.per_unit * 0.125 * 0.039 * scale;
      EXPECT_NEAR(expected, vk_pt_term_weight(&cst->terms[c.index].term, c.bit),
                  1e-14 * expected)
          << "bit " << c.bit << " scale " << scale;
    }
  }
}

TEST_F(PointConstraintTest, TermInitStoresTheCubeAndTheOwner) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5));
  VK_PT_TERM_s term;
  vk_pt_term_init(&term, cst, 0.1);
  EXPECT_NEAR(1e-3, term.weight, 1e-18);
  EXPECT_EQ(cst, term.owner);
}

// ---------------------------------------------------------------------------
// Basis state
// ---------------------------------------------------------------------------

using PointConstraintToolkit = PointConstraintTest;

TEST_F(PointConstraintToolkit, BasisTablesHoldValuesAndDerivativesOfTheSpan) {
  const double u = 0.37;
  const double v = 0.71;
  // The flags 0x81 are position and third derivative, so the tables need four rows: the values and
  // three orders of derivatives.
  VK_PT_CST_c* cst = make_constraint(Record(0x81, u, v));
  ASSERT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(u, v, false));
  const VK_PT_BASIS_STATE_s& s = vk_pt_basis_state();
  EXPECT_EQ(kUDegree, s.p_u);
  EXPECT_EQ(kVDegree, s.p_v);
  EXPECT_EQ(kVCount, s.n_v);
  EXPECT_EQ(3, s.order);
  EXPECT_EQ(4, s.span_u);  // knots[4] = 0.3 <= u < knots[5] = 0.55
  EXPECT_EQ(3, s.span_v);  // knots[3] = 0.4 <= v < knots[4] = 1
  for (int r = 0; r <= 3; ++r) {
    // Row r starts at r (p + 1), and column a belongs to the function span - p + a. With span 4 in
    // u these are functions 1 to 4, and with span 3 in v functions 1 to 3. The third row of
    // derivatives in v has to be zero because the degree there is 2.
    for (int a = 0; a <= kUDegree; ++a)
      EXPECT_NEAR(u_reference().derivative(s.span_u - kUDegree + a, r, u),
                  s.u_table[r * (kUDegree + 1) + a], 1e-10)
          << "u row " << r << " function " << a;
    for (int b = 0; b <= kVDegree; ++b)
      EXPECT_NEAR(v_reference().derivative(s.span_v - kVDegree + b, r, v),
                  s.v_table[r * (kVDegree + 1) + b], 1e-10)
          << "v row " << r << " function " << b;
  }
}

TEST_F(PointConstraintToolkit, IndexPairsRunUOuterVInnerOverTheNonZeroFunctions) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.37, 0.71));
  ASSERT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.37, 0.71, true));
  const VK_PT_BASIS_STATE_s& s = vk_pt_basis_state();
  EXPECT_EQ(0, s.order);
  ASSERT_EQ((kUDegree + 1) * (kVDegree + 1), s.pair_count);
  int q = 0;
  // Spans 4 and 3 less the degrees 3 and 2 make both indices start at 1. The v index runs fastest:
  // (1, 1), (1, 2), (1, 3), then (2, 1) at q = 3, twelve pairs in all.
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j, ++q) {
      EXPECT_EQ(i, s.pairs[2 * q]) << q;
      EXPECT_EQ(j, s.pairs[2 * q + 1]) << q;
    }
  }
}

TEST_F(PointConstraintToolkit, EvaluationOutsideTheKnotsIsABadParameter) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5));
  ASSERT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  struct Case {
    double u, v;
    int status;
  };
  // A parameter 1e-13 past an end knot is taken as rounding and accepted, and 1e-9 is refused. NaN
  // needs its own cases because it compares false with each bound, so a test such as u > last
  // would let it through.
  const Case cases[] = {
      {1.5, 0.5, VK_STATUS_BAD_CST_PARAMETER},  {0.5, -0.2, VK_STATUS_BAD_CST_PARAMETER},
      {1.0 + 1e-9, 0.5, VK_STATUS_BAD_CST_PARAMETER}, {kNaN, 0.5, VK_STATUS_BAD_CST_PARAMETER},
      {0.5, kNaN, VK_STATUS_BAD_CST_PARAMETER}, {1.0 + 1e-13, 0.5, VK_STATUS_OK},
      {1.0, 1.0, VK_STATUS_OK},                  {0.0, -1e-13, VK_STATUS_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.status, cst->evaluate_basis(c.u, c.v, true)) << c.u << ", " << c.v;
}

TEST_F(PointConstraintToolkit, SurfaceWithoutDefinitionHasNoBasis) {
  VK_VSURF_c* empty = make_surface(VK_KIND_VSURF, false);
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5), empty);
  // Reserving scratch succeeds without a definition; the missing basis is reported only when it is
  // evaluated.
  EXPECT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, cst->evaluate_basis(0.5, 0.5, true));
}

TEST_F(PointConstraintToolkit, ScratchGrowthFailureIsNoMemory) {
  VK_PT_CST_c* cst = make_constraint(Record(0x81, 0.5, 0.5));
  // Each of the three basis buffers in turn.
  for (int countdown = 1; countdown <= 3; ++countdown) {
    // The buffers are freed before each round, since buffers kept from an earlier round would not
    // be allocated again and the countdown would hit nothing.
    vk_pt_cst_free_basis_scratch();
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_EQ(VK_STATUS_NO_MEMORY, cst->reserve_basis_scratch()) << countdown;
    vk_aligned_test_fail_allocation(0);
  }
  // Evaluation without a reservation grows the buffers itself.
  vk_pt_cst_free_basis_scratch();
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, cst->evaluate_basis(0.5, 0.5, false));
  vk_aligned_test_fail_allocation(0);
  // This evaluation has to succeed before the row tests below, because a row is built from the
  // basis state it leaves behind. The row has its own scratch buffer, so that one is freed and
  // made to fail separately.
  EXPECT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.5, 0.5, false));

  vk_pt_cst_free_row_scratch();
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, vk_pt_term_row(&cst->terms[0].term, VK_CST_POSITION, nullptr));
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(VK_STATUS_OK, vk_pt_term_row(&cst->terms[0].term, VK_CST_POSITION, nullptr));
}

TEST_F(PointConstraintToolkit, GrownScratchAllocatesNothingMore) {
  VK_PT_CST_c* cst = make_constraint(Record(0x81, 0.5, 0.5));
  // The first calls use order 3, the highest there is, so the buffers reach their full size. The
  // calls after the switch need no more than that, also at another point and for a plain position
  // row.
  ASSERT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.5, 0.5, false));
  ASSERT_EQ(VK_STATUS_OK, vk_pt_term_row(&cst->terms[0].term, VK_CST_D3, &cst->terms[6].uv_direction));
  // Every allocation from here on would fail.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  EXPECT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.2, 0.9, false));
  EXPECT_EQ(VK_STATUS_OK, vk_pt_term_row(&cst->terms[0].term, VK_CST_POSITION, nullptr));
  vk_aligned_test_fail_allocation(0);
}

TEST_F(PointConstraintToolkit, RowsBeyondTheEvaluatedOrderOrWithoutTypeAreRefused) {
  VK_PT_CST_c* cst = make_constraint(Record(0x3, 0.5, 0.5));
  const VK_PT_TERM_s* term = &cst->terms[VK_PT_TERM_D1].term;
  const VK_VEC2_s along = {0.6, 0.8};
  // With true as the last argument only values are evaluated, although the flags 0x3 include a
  // first derivative, so the derivative row is refused. With false the order follows the flags and
  // is 1: the first-derivative row works and the second is still refused.
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.5, 0.5, true));
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE, vk_pt_term_row(term, VK_CST_D1, &along));
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.5, 0.5, false));
  EXPECT_EQ(VK_STATUS_OK, vk_pt_term_row(term, VK_CST_D1, &along));
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE, vk_pt_term_row(term, VK_CST_D2, &along));
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE, vk_pt_term_row(term, VK_CST_D1, nullptr));
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE, vk_pt_term_row(term, VK_CST_CURVATURE, &along));
}

TEST_F(PointConstraintToolkit, CoupledBlockOnlyForCouplingTypesWithColumns) {
  VK_PT_CST_c* cst = make_constraint(Record(0x9, 0.5, 0.5));
  ASSERT_EQ(VK_STATUS_OK, cst->evaluate_basis(0.5, 0.5, false));
  ASSERT_EQ(VK_STATUS_OK, vk_pt_term_row(&cst->terms[0].term, VK_CST_POSITION, nullptr));
  const double block[6] = {1, 0, 0, 1, 0, 1};
  // The arrays have a single element each, so a refusal has to come before anything is written.
  // The checks at the end confirm that the values and columns are unchanged.
  int row_starts[1] = {0};
  int columns[1] = {0};
  double values[1] = {0.0};
  for (const int type : {VK_CST_POSITION, VK_CST_D1, VK_CST_D2, VK_CST_D3, VK_CST_CURVATURE})
    EXPECT_EQ(VK_STATUS_NOT_APPLICABLE,
              vk_pt_add_coupled_block(&cst->terms[0].term, kUnknowns, values, row_starts,
                                      columns, block, type))
        << type;
  EXPECT_EQ(VK_STATUS_NOT_APPLICABLE,
            vk_pt_add_coupled_block(&cst->terms[0].term, kUnknowns, values, row_starts, nullptr,
                                    block, VK_CST_NORMAL));
  EXPECT_EQ(0.0, values[0]);
  EXPECT_EQ(0, columns[0]);
}

// ---------------------------------------------------------------------------
// Uncoupled assembly
// ---------------------------------------------------------------------------

// The uncoupled solver's storage: n band rows of B slots, rhs at stride n.
struct UncoupledSystem {
  // Declared first because the sizes of the vectors below are computed from it, and members are
  // initialised in the order of their declaration.
  VK_BAND_LAYOUT_s layout = vk_band_layout(kUDegree, kVDegree);
  std::vector<double> values = std::vector<double>(kUnknowns * layout.band, 0.0);
  std::vector<double> rhs = std::vector<double>(3 * kUnknowns, 0.0);
  std::vector<int> row_starts = std::vector<int>(kUnknowns + 1, 0);

  UncoupledSystem() {
    // Each row gets the same number of slots, so the starts are simple multiples and count from 0.
    // The compressed rows read by expand_compressed count from 1.
    for (int k = 0; k <= kUnknowns; ++k) row_starts[k] = k * layout.band;
  }
  int assemble(VK_PT_CST_c* cst, bool coupling_pass) {
    // No column array is passed, since the place of a slot in the band already fixes its column.
    // The coupling pass needs real columns and is called directly where it is tested.
    return cst->assemble(coupling_pass, kUnknowns, values.data(), rhs.data(), row_starts.data(),
                         nullptr);
  }
  bool untouched() const {
    return std::all_of(values.begin(), values.end(), [](double x) { return x == 0.0; }) &&
           std::all_of(rhs.begin(), rhs.end(), [](double x) { return x == 0.0; });
  }
};

struct ValueCase {
  const char* what;
  int type;
  double u, v;
  double a, b;  // uv direction of a derivative term
};

Record value_record(const ValueCase& c, const VK_VEC3_s& target, double weight) {
  // The type serves as the flags too, so exactly one term is active. The pointer then picks that
  // term and replaces its weight, direction and target.
  Record record(c.type, c.u, c.v);
  VK_CST_TERM_s* term = &record.position;
  if (c.type == VK_CST_D1) term = &record.d1;
  if (c.type == VK_CST_D2) term = &record.d2;
  if (c.type == VK_CST_D3) term = &record.d3;
  *term = make_term(weight, c.a, c.b, target.x, target.y, target.z);
  return record;
}

using PointConstraintAssembly = PointConstraintTest;

TEST_F(PointConstraintAssembly, ValueTermsAddWeightedRowProductsAndLoads) {
  const ValueCase cases[] = {
      {"position inside", VK_CST_POSITION, 0.37, 0.71, 0.0, 0.0},
      {"position at the far corner", VK_CST_POSITION, 1.0, 1.0, 0.0, 0.0},
      {"position on interior knots", VK_CST_POSITION, 0.3, 0.4, 0.0, 0.0},
      {"first derivative", VK_CST_D1, 0.37, 0.71, 0.6, 0.8},
      {"first derivative at the origin", VK_CST_D1, 0.0, 0.0, -0.8, 0.6},
      {"second derivative", VK_CST_D2, 0.12, 0.23, 0.28, 0.96},
      {"third derivative", VK_CST_D3, 0.61, 0.33, -0.6, 0.8},
  };
  const VK_VEC3_s target = {0.7, -1.3, 2.9};
  const double weight = 0.8;
  // Set before the assembly, which reads the scale. For a position this makes the weight 5e8 x
  // 0.8^3 x 0.039 x 1.7 = 16972800.
  surface->weight_scale = 1.7;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    VK_PT_CST_c* cst = make_constraint(value_record(c, target, weight));
    UncoupledSystem system;
    ASSERT_EQ(VK_STATUS_OK, system.assemble(cst, false));

    const std::vector<double> R = directional_row(c.u, c.v, row_order(c.type), c.a, c.b);
    const double weight_c = expected_c(c.type, weight, 1.7);
    Dense expected = zero_dense(kUnknowns);
    // A term with row R adds c R R^T to the matrix and c R times the target to each right-hand
    // side. At the far corner only the last function is not zero and it equals 1, so the whole
    // expected matrix is c at row and column 23.
    for (int k = 0; k < kUnknowns; ++k)
      for (int k2 = 0; k2 < kUnknowns; ++k2) expected[k][k2] = weight_c * R[k] * R[k2];
    expect_dense_near(expected, expand_uncoupled_band(system.values), kAssemblyTolerance);

    double rhs_scale = 0.0;
    // The tolerance is taken from the largest possible load, with 2.9 as the largest target
    // component, so zero entries are also compared on that scale. The loads of x, y and z lie one
    // after the other, 24 numbers each.
    for (int k = 0; k < kUnknowns; ++k) rhs_scale = std::max(rhs_scale, std::fabs(weight_c * R[k]) * 2.9);
    for (int k = 0; k < kUnknowns; ++k) {
      EXPECT_NEAR(weight_c * R[k] * target.x, system.rhs[k], kAssemblyTolerance * rhs_scale);
      EXPECT_NEAR(weight_c * R[k] * target.y, system.rhs[kUnknowns + k],
                  kAssemblyTolerance * rhs_scale);
      EXPECT_NEAR(weight_c * R[k] * target.z, system.rhs[2 * kUnknowns + k],
                  kAssemblyTolerance * rhs_scale);
    }
  }
}

TEST_F(PointConstraintAssembly, ValueTermsOfOneConstraintAddUp) {
  // The flags 0x93 are position and the first, second and third derivatives: the terms that act on
  // each coordinate alone. Their contributions have to add up, with no term overwriting another.
  Record record(0x93, 0.37, 0.71);
  const VK_VEC2_s d1 = {record.d1.uv_direction[0], record.d1.uv_direction[1]};
  const VK_VEC2_s d2 = {record.d2.uv_direction[0], record.d2.uv_direction[1]};
  const VK_VEC2_s d3 = {record.d3.uv_direction[0], record.d3.uv_direction[1]};
  VK_PT_CST_c* cst = make_constraint(record);
  UncoupledSystem system;
  ASSERT_EQ(VK_STATUS_OK, system.assemble(cst, false));

  Dense expected = zero_dense(kUnknowns);
  struct Part {
    int type;
    double weight;
    VK_VEC2_s d;
  };
  const Part parts[] = {{VK_CST_POSITION, 1.0, {0, 0}},
                        {VK_CST_D1, 0.5, d1},
                        {VK_CST_D2, 0.5, d2},
                        {VK_CST_D3, 0.5, d3}};
  for (const Part& part : parts) {
    const std::vector<double> R = directional_row(0.37, 0.71, row_order(part.type), part.d.u, part.d.v);
    const double weight_c = expected_c(part.type, part.weight, 1.0);
    for (int k = 0; k < kUnknowns; ++k)
      for (int k2 = 0; k2 < kUnknowns; ++k2) expected[k][k2] += weight_c * R[k] * R[k2];
  }
  expect_dense_near(expected, expand_uncoupled_band(system.values), kAssemblyTolerance);
}

TEST_F(PointConstraintAssembly, EachPassReturnsEarlyWithoutItsTerms) {
  // Placed outside the knots: a pass that evaluated the basis would fail.
  VK_PT_CST_c* coupling_only = make_constraint(Record(0x8 | 0x4 | 0x20 | 0x100, 0.5, 0.5));
  VK_PT_CST_c* values_only = make_constraint(Record(0x1 | 0x2 | 0x10 | 0x80, 0.5, 0.5));
  // Both constraints start at u = 0.5 and move to 1.5, past the last knot at 1. Scaling does not
  // check the domain, so the bad value shows only if a pass evaluates the basis.
  coupling_only->scale_parameters(3.0, 1.0);
  values_only->scale_parameters(3.0, 1.0);
  UncoupledSystem system;
  EXPECT_EQ(VK_STATUS_OK, system.assemble(coupling_only, false));
  std::vector<int> columns(kUnknowns * 200, 0);
  EXPECT_EQ(VK_STATUS_OK, values_only->assemble(true, kUnknowns, system.values.data(),
                                                system.rhs.data(), system.row_starts.data(),
                                                columns.data()));
  EXPECT_TRUE(system.untouched());
  // The counter-check: in the pass that does have terms to add, the same constraint fails. So the
  // parameter is really out of range, and the successes above come from the early return.
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, system.assemble(values_only, false));
}

TEST_F(PointConstraintAssembly, ParametersScaledOutOfTheKnotsFailAtAssembly) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5));
  // v becomes 0.5 x 2.5 = 1.25 and lies outside. Scaling by 0.4 brings it back to 0.5, and the
  // next assembly succeeds, so a failure leaves no lasting mark on the constraint.
  cst->scale_parameters(1.0, 2.5);
  UncoupledSystem system;
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, system.assemble(cst, false));
  cst->scale_parameters(1.0, 0.4);
  EXPECT_EQ(VK_STATUS_OK, system.assemble(cst, false));
}

TEST_F(PointConstraintAssembly, AssemblyPassesOnScratchFailure) {
  VK_PT_CST_c* cst = make_constraint(Record(0x1, 0.5, 0.5));
  UncoupledSystem system;
  vk_pt_cst_free_basis_scratch();
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, system.assemble(cst, false));
  vk_aligned_test_fail_allocation(0);
  vk_pt_cst_free_row_scratch();
  // With the basis buffers already in place, the first allocation of the assembly is the row
  // buffer, so this failure comes from the second scratch area and not from the first again.
  ASSERT_EQ(VK_STATUS_OK, cst->reserve_basis_scratch());
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(VK_STATUS_NO_MEMORY, system.assemble(cst, false));
  vk_aligned_test_fail_allocation(0);
}

// ---------------------------------------------------------------------------
// Coupled assembly through the coupled solver's own layout and compression
// ---------------------------------------------------------------------------

using pelkor_test::ConstraintSource;

// The coupled matrix of a constraint list: energy, pass 0, the copy of the x
// bands, pass 1, compression, expanded to dense 3n.
Dense coupled_matrix(VK_VSURF_c* surface, std::vector<VK_CST_c*> csts) {
  // The solver keeps the address of the source, so the source is declared first and outlives it.
  ConstraintSource source(surface, std::move(csts));
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  EXPECT_EQ(VK_STATUS_OK, solver.allocate_band());
  VK_ENERGY_TERMS_s energy;
  energy.e1 = 0.1;
  energy.e2 = 1.0;
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_energy_terms(energy));
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_constraints(false));
  // The copy has to sit between the two passes. Pass 0 fills only the x band, which holds equally
  // for y and z. Once the coupling pass has added terms that differ by coordinate, copying the x
  // band would spread them to y and z.
  solver.copy_x_band();
  EXPECT_EQ(VK_STATUS_OK, solver.assemble_constraints(true));
  solver.compress();
  return expand_compressed(solver.row_starts.get(), solver.columns.get(), solver.values.get(),
                           3 * kUnknowns);
}

Dense difference(const Dense& a, const Dense& b) {
  Dense d = a;
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t c = 0; c < a.size(); ++c) d[r][c] -= b[r][c];
  return d;
}

// E (x) B: entry (a n + k, b n + k') = E[k][k'] B[a][b].
Dense coordinate_product(const Dense& E, const double B[3][3]) {
  Dense dense = zero_dense(3 * kUnknowns);
  // Unknowns are ordered by coordinate first: with n = 24, the y-z entry for k and k' is at row 24
  // + k and column 48 + k'.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < kUnknowns; ++k)
        for (int k2 = 0; k2 < kUnknowns; ++k2)
          dense[a * kUnknowns + k][b * kUnknowns + k2] = E[k][k2] * B[a][b];
  return dense;
}

Dense outer(const std::vector<double>& R, double c) {
  Dense E = zero_dense(kUnknowns);
  for (int k = 0; k < kUnknowns; ++k)
    for (int k2 = 0; k2 < kUnknowns; ++k2) E[k][k2] = c * R[k] * R[k2];
  return E;
}

struct CouplingCase {
  const char* what;
  int type;
  double u, v;
  double a, b;        // uv direction (not read for the normal)
  VK_VEC3_s vector;   // unit normal or unit direction
};

Record coupling_record(const CouplingCase& c, double weight) {
  // The position term is always on, with its default weight of 1. The constraint it is compared
  // with has the same position, so that part cancels in the difference.
  Record record(VK_CST_POSITION | c.type, c.u, c.v);
  VK_CST_TERM_s* term = &record.normal;
  if (c.type == VK_CST_D1_DIRECTION) term = &record.d1_direction;
  if (c.type == VK_CST_D2_DIRECTION) term = &record.d2_direction;
  if (c.type == VK_CST_D3_DIRECTION) term = &record.d3_direction;
  *term = make_term(weight, c.a, c.b, c.vector.x, c.vector.y, c.vector.z);
  return record;
}

TEST_F(PointConstraintAssembly, CouplingTermsAddTheirBlockToTheCoupledMatrix) {
  const double s = 1.0 / std::sqrt(3.0);
  const CouplingCase cases[] = {
      {"normal", VK_CST_NORMAL, 0.37, 0.71, 0.0, 0.0, {0.48, 0.6, 0.64}},
      {"normal along z at a corner", VK_CST_NORMAL, 0.0, 1.0, 0.0, 0.0, {0.0, 0.0, 1.0}},
      {"normal on interior knots", VK_CST_NORMAL, 0.55, 0.4, 0.0, 0.0, {s, -s, s}},
      {"first-derivative direction", VK_CST_D1_DIRECTION, 0.37, 0.71, 0.6, 0.8, {0.0, 0.6, 0.8}},
      {"first-derivative direction along x", VK_CST_D1_DIRECTION, 0.2, 0.9, 1.0, 0.0,
       {1.0, 0.0, 0.0}},
      {"second-derivative direction", VK_CST_D2_DIRECTION, 0.12, 0.23, 0.28, 0.96, {s, s, s}},
      {"third-derivative direction", VK_CST_D3_DIRECTION, 0.61, 0.33, -0.6, 0.8,
       {0.8, 0.0, -0.6}},
  };
  const double weight = 0.8;
  surface->weight_scale = 1.3;
  for (const CouplingCase& c : cases) {
    SCOPED_TRACE(c.what);
    VK_PT_CST_c* with = make_constraint(coupling_record(c, weight));
    VK_PT_CST_c* without = make_constraint(Record(VK_CST_POSITION, c.u, c.v));
    // Both matrices contain the same energy and position parts. Subtracting them leaves only what
    // the coupling term added.
    const Dense added =
        difference(coupled_matrix(surface, {with}), coupled_matrix(surface, {without}));

    const double weight_c = expected_c(c.type, weight, 1.3);
    const double m[3] = {c.vector.x, c.vector.y, c.vector.z};
    Dense expected;
    if (c.type == VK_CST_NORMAL) {
      // A normal m penalises the parts of the u and v tangents along m, which gives c (R_u R_u^T +
      // R_v R_v^T) combined with m m^T. The sum over both tangents is built first because the
      // coordinate factor is the same for both.
      Dense E = outer(tensor_row(c.u, c.v, 1, 0), weight_c);
      const Dense E_v = outer(tensor_row(c.u, c.v, 0, 1), weight_c);
      for (int k = 0; k < kUnknowns; ++k)
        for (int k2 = 0; k2 < kUnknowns; ++k2) E[k][k2] += E_v[k][k2];
      double B[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) B[a][b] = m[a] * m[b];
      expected = coordinate_product(E, B);
    } else {
      // A direction m penalises the part of the derivative across m, so the coordinate factor is I
      // - m m^T. For m = (1, 0, 0) it is diag(0, 1, 1): x stays free, and y and z are drawn to
      // zero. This needs m to have unit length.
      const Dense E = outer(directional_row(c.u, c.v, row_order(c.type), c.a, c.b), weight_c);
      double B[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) B[a][b] = (a == b ? 1.0 : 0.0) - m[a] * m[b];
      expected = coordinate_product(E, B);
    }
    expect_dense_near(expected, added, kAssemblyTolerance);
  }
}

TEST_F(PointConstraintAssembly, PositionAndNormalSplitAcrossThePasses) {
  // 0x9: the position rows land in all three coordinates through the copy of
  // the x bands; the normal adds nothing before the coupling pass.
  Record record(0x9, 0.37, 0.71);
  VK_PT_CST_c* cst = make_constraint(record);
  UncoupledSystem system;
  // In the uncoupled pass only the position may appear, although the normal bit is set as well.
  ASSERT_EQ(VK_STATUS_OK, system.assemble(cst, false));
  const std::vector<double> N = tensor_row(0.37, 0.71, 0, 0);
  expect_dense_near(outer(N, expected_c(VK_CST_POSITION, 1.0, 1.0)),
                    expand_uncoupled_band(system.values), kAssemblyTolerance);

  // An empty constraint list gives the bare energy matrix, which is subtracted so that the
  // position can be seen alone.
  const Dense energy_only = coupled_matrix(surface, {});
  const Dense position_only =
      difference(coupled_matrix(surface, {make_constraint(Record(0x1, 0.37, 0.71))}), energy_only);
  // The identity states that a position acts on x, y and z alike and adds nothing between
  // coordinates.
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  expect_dense_near(coordinate_product(outer(N, expected_c(VK_CST_POSITION, 1.0, 1.0)), I),
                    position_only, kAssemblyTolerance);
}

TEST_F(PointConstraintAssembly, NormalAndDirectionsOfOneConstraintAddUp) {
  Record record(0x1 | 0x8 | 0x4 | 0x20 | 0x100, 0.37, 0.71);
  VK_PT_CST_c* all = make_constraint(record);
  VK_PT_CST_c* position = make_constraint(Record(0x1, 0.37, 0.71));
  const Dense added =
      difference(coupled_matrix(surface, {all}), coupled_matrix(surface, {position}));

  Dense expected = zero_dense(3 * kUnknowns);
  auto accumulate = [&expected](const Dense& part) {
    for (std::size_t r = 0; r < part.size(); ++r)
      for (std::size_t c = 0; c < part.size(); ++c) expected[r][c] += part[r][c];
  };
  const VK_CST_TERM_s& nt = record.normal;
  // The weight comes from the record, 0.5, and is cubed inside expected_c. The constraint's own
  // term already holds 0.125 and would give a wrong reference.
  const double c_n = expected_c(VK_CST_NORMAL, nt.weight, 1.0);
  Dense E = outer(tensor_row(0.37, 0.71, 1, 0), c_n);
  const Dense E_v = outer(tensor_row(0.37, 0.71, 0, 1), c_n);
  for (int k = 0; k < kUnknowns; ++k)
    for (int k2 = 0; k2 < kUnknowns; ++k2) E[k][k2] += E_v[k][k2];
  double B[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) B[a][b] = nt.target[a] * nt.target[b];
  accumulate(coordinate_product(E, B));
  const struct {
    int type;
    const VK_CST_TERM_s* term;
  } directions[] = {{VK_CST_D1_DIRECTION, &record.d1_direction},
                    {VK_CST_D2_DIRECTION, &record.d2_direction},
                    {VK_CST_D3_DIRECTION, &record.d3_direction}};
  // Each direction term has its own derivative order, uv direction and target, so its product is
  // formed separately and then added. B is filled anew in each turn.
  for (const auto& d : directions) {
    const Dense Ed = outer(directional_row(0.37, 0.71, row_order(d.type), d.term->uv_direction[0],
                                           d.term->uv_direction[1]),
                           expected_c(d.type, d.term->weight, 1.0));
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        B[a][b] = (a == b ? 1.0 : 0.0) - d.term->target[a] * d.term->target[b];
    accumulate(coordinate_product(Ed, B));
  }
  expect_dense_near(expected, added, kAssemblyTolerance);
}

TEST_F(PointConstraintAssembly, CoupledBlockLeavesZeroProductsUnnamed) {
  // A normal along z has no cross-coordinate products: no block slot may
  // carry a column afterwards, so the compressed rows keep no block entry.
  VK_PT_CST_c* cst = make_constraint(Record(0x8, 0.37, 0.71));
  ConstraintSource source(surface, {cst});
  VK_SOLVER_SPARSE_MIX_c solver(&source);
  ASSERT_EQ(VK_STATUS_OK, solver.allocate_band());
  ASSERT_EQ(VK_STATUS_OK, solver.assemble_constraints(false));
  solver.copy_x_band();
  ASSERT_EQ(VK_STATUS_OK, solver.assemble_constraints(true));
  // The checks read the solver's storage before compression, while each row still has its fixed
  // slots and a column of 0 marks a slot without an entry.
  const VK_BAND_LAYOUT_s& layout = solver.layout;
  for (int k = 0; k < kUnknowns; ++k) {
    // An x row holds its own band first and then two blocks, for y and z. A y row has only the
    // block for z, since just the upper triangle is stored.
    for (int slot = 0; slot < 2 * layout.block; ++slot)
      EXPECT_EQ(0, solver.columns[solver.row_starts[k] + layout.band + slot]) << "x row " << k;
    for (int slot = 0; slot < layout.block; ++slot)
      EXPECT_EQ(0, solver.columns[solver.row_starts[kUnknowns + k] + layout.band + slot])
          << "y row " << k;
    // Only the z-z band received the normal's products.
    for (int slot = 0; slot < layout.band; ++slot) {
      // No energy was assembled and the constraint has no position, so the x and y bands were zero
      // before the coupling pass. With the normal (0, 0, 1) the products for x-x and y-y are zero
      // too, and the bands have to stay exactly at zero.
      EXPECT_EQ(0.0, solver.values[solver.row_starts[k] + slot]);
      EXPECT_EQ(0.0, solver.values[solver.row_starts[kUnknowns + k] + slot]);
    }
  }
}

}  // namespace
