// Knot vectors of the kernel's B-splines: distinct knots with multiplicities
// and the expanded sequence in one aligned block, span search, Cox-de Boor
// basis values and derivatives, and the edits the adaptive solution makes.
#ifndef PELKOR_KNOT_VECTOR_H
#define PELKOR_KNOT_VECTOR_H

#include <cstdint>

// Parameters this close outside the domain snap onto it; knot differences
// below it count as empty spans.
constexpr double VK_KNOT_TOLERANCE = 1e-12;
// The layout of the degree-5 knot vectors the kernel builds for itself.
constexpr int VK_KNOT_END_MULTIPLICITY = 6;
constexpr int VK_KNOT_INTERIOR_MULTIPLICITY = 3;
// The basis tables never hold less than this degree once grown.
constexpr int VK_BASIS_TABLES_MIN_DEGREE = 5;

struct VK_KNOT_VECTOR_s {
  int degree = 0;          // p
  int count = 0;           // n control points in this direction
  int knot_total = 0;      // n + p + 1
  double* knots = nullptr; // expanded sequence, knot_total values
  std::uint8_t reserved[2] = {0, 0};  // copied from the record, handed back
  int distinct_count = 0;  // m
  double* distinct_knots = nullptr;   // owns the block
  int* multiplicities = nullptr;
  int* row_offsets = nullptr;  // max(p + 1, 4) entries: row k of a derivative table starts at k(p + 1)
  // Room of the block for vk_knot_vector_rebuild; zero when only a vector
  // of the present sizes fits.
  int room_distinct = 0;
  int room_knots = 0;
  int room_rows = 0;
};

// Copies what it is given; null multiplicities give the kernel's own layout
// (6 at the ends, 3 inside); null reserved bytes are taken as zeros.  The
// knots are not validated (callers pass checked records or vectors they
// built), but the expanded sequence is always exactly count + degree + 1
// long: a short multiplicity sum is padded with the last knot, a long one
// cut, a negative multiplicity skipped.  Also reserves the basis tables.
// On success a block the vector already held is freed and replaced; on
// failure the vector is unchanged.  0, VK_STATUS_NO_MEMORY, or
// VK_STATUS_BAD_BSPLINE for sizes no vector can have (degree below 1,
// count or distinct count below 1, null distinct knots).
int vk_knot_vector_build(VK_KNOT_VECTOR_s* kv, int degree, int count, int distinct_count,
                         const double* distinct_knots, const int* multiplicities,
                         const std::uint8_t reserved[2]);
// As vk_knot_vector_build, but a block that has room for the new sizes is
// rewritten in place, and a new one is given room to spare: a vector built
// again and again, as a refitted curve's is, stops allocating once it has
// held its largest sizes.  On failure the vector is unchanged.
int vk_knot_vector_rebuild(VK_KNOT_VECTOR_s* kv, int degree, int count, int distinct_count,
                           const double* distinct_knots, const int* multiplicities,
                           const std::uint8_t reserved[2]);
// Frees the block and empties every field; safe on an empty vector.
void vk_knot_vector_release(VK_KNOT_VECTOR_s* kv);

// Span i with knots[i] <= t < knots[i + 1] (n - 1 at the end of the domain,
// or the last non-empty span before it when knots[n - 1] = knots[n]).
// A t within 1e-12 outside the domain is snapped onto it and written back.
// 0 means outside (NaN included): a real span is never below the degree.
int vk_knot_find_span(const VK_KNOT_VECTOR_s& kv, double* t);

// The p + 1 non-zero basis values at t in span i (functions i - p .. i).
void vk_knot_basis(const VK_KNOT_VECTOR_s& kv, int span, double t, double* values);

// Basis values and derivatives up to order d: (d + 1) rows of p + 1 values,
// row k at k(p + 1).  Rows above the degree are zero.  Degrees other than
// 3 and 5 work in the basis tables; when they were freed it grows them
// again, and should that fail every value is NaN.
void vk_knot_basis_derivatives(const VK_KNOT_VECTOR_s& kv, int span, double t, int order,
                               double* table);

// Both of the above on the shared tables whatever the degree.  Degrees 3
// and 5 run apart, unrolled; the tests hold them to these bit for bit.
void vk_knot_basis_general(const VK_KNOT_VECTOR_s& kv, int span, double t, double* values);
void vk_knot_basis_derivatives_general(const VK_KNOT_VECTOR_s& kv, int span, double t, int order,
                                       double* table);

// Cuts or widens the domain to [a, b] for the kernel's own layouts (ends 6,
// interior knots of one multiplicity): an inner distinct knot closer than a
// tenth of the mean knot spacing to a or b is moved onto it, the knots
// outside are dropped.  The new last knot takes the old last
// one's multiplicity; the rest keep theirs by position.  At least the two
// knots a and b remain.  0, or VK_STATUS_GEOMETRY_FAILED with the vector
// unchanged when [a, b] misses the domain, b - a <= 1e-12, or the result
// would have fewer than degree + 1 control points.
int vk_knot_restrict_range(VK_KNOT_VECTOR_s* kv, double a, double b);
// Inserts k new distinct knots of multiplicity 3 into the kernel's
// degree-5 layout, merged in order; the old knots keep their
// multiplicities, so every old spline lies in the new space.  The count
// grows by 3k.  The new knots must ascend strictly, lie strictly inside the
// domain and differ from every knot.  0 (also for k = 0),
// VK_STATUS_GEOMETRY_FAILED when they do not, VK_STATUS_NO_MEMORY; the
// vector is unchanged on failure.
int vk_knot_insert(VK_KNOT_VECTOR_s* kv, int k, const double* new_knots);
// Non-empty spans between expanded indices a and b (swapped when b < a).
int vk_knot_count_spans(const VK_KNOT_VECTOR_s& kv, int a, int b);
bool vk_knot_contains(const VK_KNOT_VECTOR_s& kv, double t);
void vk_knot_scale(VK_KNOT_VECTOR_s* kv, double factor);

// Domain [knots[p], knots[n]].
inline double vk_knot_domain_min(const VK_KNOT_VECTOR_s& kv) { return kv.knots[kv.degree]; }
inline double vk_knot_domain_max(const VK_KNOT_VECTOR_s& kv) { return kv.knots[kv.count]; }

// The knot block of a record: 0 or VK_STATUS_BAD_BSPLINE when a reserved
// byte is set (null reserved bytes count as zeros), the multiplicities do
// not sum to degree + count + 1 (in 64 bits), a multiplicity lies outside
// 1..degree + 1, there are fewer than 2 distinct knots or they are null,
// the distinct knots are not finite and strictly ascending, or the domain
// [knots[p], knots[n]] is empty.
int vk_check_knot_block(int degree, int count, int distinct_count, const double* distinct_knots,
                        const int* multiplicities, const std::uint8_t reserved[2]);

// The same for records whose own check tests the counts after the knots
// (a surface definition): a count below degree + 1 passes here, so that
// the record's size step answers it, and the domain is then not looked at.
int vk_check_knot_block_sizes_later(int degree, int count, int distinct_count,
                                    const double* distinct_knots, const int* multiplicities,
                                    const std::uint8_t reserved[2]);

// Process-wide basis tables, grown for degree p by every build, never
// below VK_BASIS_TABLES_MIN_DEGREE.  A failed growth keeps the tables as
// they were.  0 or VK_STATUS_NO_MEMORY.
int vk_basis_tables_reserve(int degree);
// Frees the tables; registered for release at kernel stop.
void vk_basis_tables_free();
// The degree the tables hold, or -1 while they are empty.
int vk_basis_tables_capacity();

#endif
