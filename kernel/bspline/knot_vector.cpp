// Knot vectors: one aligned block per vector, the span search, the Cox-de
// Boor basis, the derivative triangle of the NURBS Book's A2.3 (on the
// stack for the common degrees, else on the process-wide basis tables),
// and the range and insertion edits.
#include "bspline/knot_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/aligned_storage.h"
#include "base/scratch_registry.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Larger degrees would overflow the sizes of the basis tables; no B-spline
// of the kernel comes near it.
constexpr int VK_BASIS_TABLES_MAX_DEGREE = 1 << 12;

// The triangles of A2.3 kept apart: basis values of degree k in row k of
// one, the reciprocal knot differences of level j in row j - 1 of the
// other, plus the two rows of the derivative coefficients.
struct VK_BASIS_TABLES_s {
  int capacity = -1;  // degree P, -1 while empty
  void* block = nullptr;
  double* basis = nullptr;          // (P + 1)(P + 2)/2: degree k at k(k + 1)/2
  int* basis_rows = nullptr;        // P + 1
  double* reciprocals = nullptr;    // P(P + 1)/2: level j at (j - 1)j/2
  int* reciprocal_rows = nullptr;   // P
  double* work[2] = {nullptr, nullptr};  // P + 1 each
};

VK_BASIS_TABLES_s vk_basis_tables;

const VK_SCRATCH_RELEASE_REGISTRAR vk_basis_tables_registrar(VK_SCRATCH_BASIS_TABLES,
                                                             vk_basis_tables_free);

std::int64_t vk_row_offset_count(int degree) { return std::max(degree + 1, 4); }

// Each distinct knot repeated by its multiplicity, cut or padded (with the
// last knot) to exactly total values so that no input overruns the array.
void vk_expand_knots(const double* distinct, const int* multiplicities, int m, double* knots,
                     int total) {
  int written = 0;
  for (int i = 0; i < m && written < total; ++i)
    for (int r = 0; r < multiplicities[i] && written < total; ++r) knots[written++] = distinct[i];
  const double last = m > 0 ? distinct[m - 1] : 0.0;
  while (written < total) knots[written++] = last;
}

void vk_fill_row_offsets(int degree, int* row_offsets) {
  const std::int64_t rows = vk_row_offset_count(degree);
  for (std::int64_t k = 0; k < rows; ++k) row_offsets[k] = static_cast<int>(k * (degree + 1));
}

// The four arrays of a vector in one block: distinct knots, multiplicities,
// expanded knots, row offsets.  Null when the block cannot be made.
struct VK_KNOT_BLOCK_s {
  double* distinct_knots = nullptr;
  int* multiplicities = nullptr;
  double* knots = nullptr;
  int* row_offsets = nullptr;
};

VK_KNOT_BLOCK_s vk_alloc_knot_block(int degree, std::int64_t distinct_count,
                                    std::int64_t knot_total) {
  const std::int64_t sizes[4] = {distinct_count * static_cast<std::int64_t>(sizeof(double)),
                                 distinct_count * static_cast<std::int64_t>(sizeof(int)),
                                 knot_total * static_cast<std::int64_t>(sizeof(double)),
                                 vk_row_offset_count(degree) *
                                     static_cast<std::int64_t>(sizeof(int))};
  void* pointers[4];
  VK_KNOT_BLOCK_s block;
  if (vk_alloc_aligned_arrays(4, sizes, pointers) == nullptr) return block;
  block.distinct_knots = static_cast<double*>(pointers[0]);
  block.multiplicities = static_cast<int*>(pointers[1]);
  block.knots = static_cast<double*>(pointers[2]);
  block.row_offsets = static_cast<int*>(pointers[3]);
  return block;
}

// Hands a new block to the vector, freeing the one it held.
// The room of a rebuilt vector is set after; any other block has none.
void vk_adopt_knot_block(VK_KNOT_VECTOR_s* kv, const VK_KNOT_BLOCK_s& block) {
  vk_aligned_free(kv->distinct_knots);
  kv->distinct_knots = block.distinct_knots;
  kv->multiplicities = block.multiplicities;
  kv->knots = block.knots;
  kv->row_offsets = block.row_offsets;
  kv->room_distinct = 0;
  kv->room_knots = 0;
  kv->room_rows = 0;
}

// At the end of the domain the span is the last non-empty one: with a
// clamped end that is n - 1.
int vk_last_span(const VK_KNOT_VECTOR_s& kv) {
  const double end = kv.knots[kv.count];
  int span = kv.count - 1;
  while (span > kv.degree && !(kv.knots[span] < end)) --span;
  return span;
}

// Bisection on [knots[p], knots[n]) keeping knots[lo] <= t < knots[hi].
int vk_bisect_span(const VK_KNOT_VECTOR_s& kv, double t) {
  int lo = kv.degree;
  int hi = kv.count;
  for (;;) {
    const int mid = lo + (hi - lo) / 2;
    if (t < kv.knots[mid])
      hi = mid;
    else if (t < kv.knots[mid + 1])
      return mid;
    else
      lo = mid + 1;
  }
}

// The span that holds t when it lies a few spans from the hinted one,
// else -1: fits and sweeps step along, often across the empty spans of
// repeated knots, where a bisection would cost more than the steps.
int vk_span_near(const VK_KNOT_VECTOR_s& kv, int span, double t) {
  constexpr int kReach = 8;
  if (span < kv.degree || span >= kv.count) return -1;
  const double* knots = kv.knots;
  if (t < knots[span]) {
    // t < knots[span + 1] holds after every step back.
    for (int step = 0; step < kReach && span > kv.degree; ++step)
      if (knots[--span] <= t) return span;
    return -1;
  }
  for (int step = 0; step < kReach && span < kv.count; ++step, ++span)
    if (t < knots[span + 1]) return span;
  return -1;
}

// The span last found in each of the few knot arrays searched most
// recently: searches and fits step within one span most of the time.
struct VK_SPAN_HINTS_s {
  static constexpr int kEntries = 4;
  const double* knots[kEntries] = {};
  int spans[kEntries] = {};
  int next = 0;
};

VK_SPAN_HINTS_s vk_span_hints;

double vk_reciprocal_difference(double right, double left) {
  const double difference = right - left;
  return difference < VK_KNOT_TOLERANCE ? 0.0 : 1.0 / difference;
}

template <int P>
using VK_DEGREE = std::integral_constant<int, P>;

// Where the triangles of A2.3 live: the shared tables for any degree, or
// the stack for the degrees the kernel evaluates in its inner loops, whose
// loops then unroll.  Both run the same operations in the same order, so
// their values are identical.
struct VK_SHARED_TRIANGLES_s {
  const VK_BASIS_TABLES_s& tables;
  int p;
  int degree() const { return p; }
  double* basis_row(int k) const { return tables.basis + tables.basis_rows[k]; }
  // The reciprocals of level j + 1.
  const double* reciprocal_row(int j) const {
    return tables.reciprocals + tables.reciprocal_rows[j];
  }
  double* work(int i) const { return tables.work[i]; }
};

template <int P>
struct VK_FIXED_TRIANGLES_s {
  static constexpr int degree() { return P; }
  double* basis_row(int k) { return basis + k * (k + 1) / 2; }
  const double* reciprocal_row(int j) const { return reciprocals + j * (j + 1) / 2; }
  double* work(int i) { return works[i]; }
  double basis[(P + 1) * (P + 2) / 2];
  const double* reciprocals = nullptr;
  double works[2][P + 1];
};

// The reciprocal knot differences of the span's levels 1..p, level k at
// (k - 1)k/2 of out: the layout of both kinds of triangles.
template <class Degree>
void vk_fill_reciprocals(Degree degree, const double* knots, int span, double* out) {
  const int p = degree;
#pragma GCC unroll 6
  for (int k = 1; k <= p; ++k) {
    double* reciprocal = out + (k - 1) * k / 2;
#pragma GCC unroll 6
    for (int j = 0; j < k; ++j)
      reciprocal[j] = vk_reciprocal_difference(knots[span + 1 + j], knots[span + 1 + j - k]);
  }
}

// The reciprocal knot differences of the spans evaluated lately: searches
// and fits evaluate span after span of the same few knot vectors, and the
// divisions are most of the basis triangle's cost.  Direct-mapped by the
// knot array and span, so a lookup is one probe, not a scan whose branch
// the processor cannot predict.  An entry is checked against the 2P knots
// it came from, bit for bit, since the array may have changed since; a hit
// gives the very values a division would, so nothing downstream changes.
template <int P>
struct VK_RECIPROCAL_CACHE_s {
  static constexpr int kEntryBits = 6;
  static constexpr int kEntries = 1 << kEntryBits;
  static constexpr int kWindow = 2 * P;  // knots[span + 1 - P .. span + P]
  const double* sources[kEntries] = {};  // the knot array of each entry; null while empty
  int spans[kEntries] = {};
  double windows[kEntries][kWindow];
  double reciprocals[kEntries][P * (P + 1) / 2];

  // Neighbouring spans of one array take neighbouring entries; arrays
  // spread by a multiplicative hash of their address.
  static int slot(const double* knots, int span) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(knots) >> 3;
    const std::uint64_t mixed = address * 0x9E3779B97F4A7C15ull;
    return static_cast<int>((mixed >> (64 - kEntryBits)) + static_cast<unsigned>(span)) &
           (kEntries - 1);
  }
  // Unrolled rather than memcmp: a call costs as much as the comparison.
  static bool same_bits(const double* a, const double* b) {
    std::uint64_t difference = 0;
#pragma GCC unroll 10
    for (int i = 0; i < kWindow; ++i) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + i, sizeof x);
      std::memcpy(&y, b + i, sizeof y);
      difference |= x ^ y;
    }
    return difference == 0;
  }
};

template <int P>
VK_RECIPROCAL_CACHE_s<P> vk_reciprocal_cache;

// The span's reciprocals, from the cache or computed into it; valid until
// the next call.
template <int P>
const double* vk_span_reciprocals(const VK_KNOT_VECTOR_s& kv, int span) {
  using Cache = VK_RECIPROCAL_CACHE_s<P>;
  const double* window = kv.knots + span + 1 - P;
  Cache& cache = vk_reciprocal_cache<P>;
  const int entry = Cache::slot(kv.knots, span);
  if (cache.sources[entry] != kv.knots || cache.spans[entry] != span ||
      !Cache::same_bits(cache.windows[entry], window)) {
    cache.sources[entry] = kv.knots;
    cache.spans[entry] = span;
    std::memcpy(cache.windows[entry], window, sizeof cache.windows[entry]);
    vk_fill_reciprocals(VK_DEGREE<P>{}, kv.knots, span, cache.reciprocals[entry]);
  }
  return cache.reciprocals[entry];
}

// Step 1 of A2.3: basis values of degrees 0..p at t, from the reciprocals
// of each level's knot differences.
template <class Triangles>
void vk_fill_basis_triangle(const VK_KNOT_VECTOR_s& kv, int span, double t, Triangles& triangles) {
  const double* knots = kv.knots;
  triangles.basis_row(0)[0] = 1.0;
  const int degree = triangles.degree();
#pragma GCC unroll 6
  for (int k = 1; k <= degree; ++k) {
    const double* lower = triangles.basis_row(k - 1);
    double* row = triangles.basis_row(k);
    const double* reciprocal = triangles.reciprocal_row(k - 1);
    double carry = 0.0;
#pragma GCC unroll 6
    for (int j = 0; j < k; ++j) {
      const double right = knots[span + 1 + j];
      const double left = knots[span + 1 + j - k];
      const double q = lower[j] * reciprocal[j];
      row[j] = carry + (right - t) * q;
      carry = (t - left) * q;
    }
    row[k] = carry;
  }
}

// Step 2 of A2.3 for basis function r: the coefficients a(k, j) of the k-th
// derivative as differences of the previous level, combined with the
// degree p - k values; the factor p!/(p - k)! is applied afterwards.
template <class Triangles, class Order>
void vk_derivative_column(int r, Order order, Triangles& triangles, double* table) {
  const int degree = triangles.degree();
  const int last = order;
  double* previous = triangles.work(0);
  double* current = triangles.work(1);
  previous[0] = 1.0;
#pragma GCC unroll 6
  for (int k = 1; k <= last; ++k) {
    const int rk = r - k;
    const int pk = degree - k;
    const double* reciprocal = triangles.reciprocal_row(pk);  // level pk + 1
    const double* lower = triangles.basis_row(pk);
    double derivative = 0.0;
    if (r >= k) {
      current[0] = previous[0] * reciprocal[rk];
      derivative = current[0] * lower[rk];
    }
    const int j1 = rk >= -1 ? 1 : -rk;
    const int j2 = r - 1 <= pk ? k - 1 : degree - r;
#pragma GCC unroll 6
    for (int j = j1; j <= j2; ++j) {
      current[j] = (previous[j] - previous[j - 1]) * reciprocal[rk + j];
      derivative += current[j] * lower[rk + j];
    }
    if (r <= pk) {
      current[k] = -previous[k - 1] * reciprocal[r];
      derivative += current[k] * lower[r];
    }
    table[k * (degree + 1) + r] = derivative;
    std::swap(previous, current);
  }
}

// The whole of A2.3: rows 0..rows - 1 of the table, those above the degree
// zero.  highest is min(rows - 1, p).
template <class Triangles, class Highest>
void vk_basis_derivatives_on(Triangles& triangles, const VK_KNOT_VECTOR_s& kv, int span, double t,
                             int rows, Highest highest, double* table) {
  const int p = triangles.degree();
  vk_fill_basis_triangle(kv, span, t, triangles);
  const double* top = triangles.basis_row(p);
  std::copy(top, top + p + 1, table);

#pragma GCC unroll 6
  for (int r = 0; r <= p; ++r) vk_derivative_column(r, highest, triangles, table);

  const int last = highest;
  double factor = p;
#pragma GCC unroll 6
  for (int k = 1; k <= last; ++k) {
    double* row = table + k * (p + 1);
#pragma GCC unroll 6
    for (int j = 0; j <= p; ++j) row[j] *= factor;
    factor *= p - k;
  }
  std::fill(table + (last + 1) * (p + 1), table + rows * (p + 1), 0.0);
}

// Degree P with the derivative orders the kernel asks for known to the
// compiler too.
template <int P>
void vk_basis_derivatives_fixed(const VK_KNOT_VECTOR_s& kv, int span, double t, int rows,
                                double* table) {
  VK_FIXED_TRIANGLES_s<P> triangles;
  triangles.reciprocals = vk_span_reciprocals<P>(kv, span);
  switch (std::min(rows - 1, P)) {
    case 0:
      return vk_basis_derivatives_on(triangles, kv, span, t, rows, VK_DEGREE<0>{}, table);
    case 1:
      return vk_basis_derivatives_on(triangles, kv, span, t, rows, VK_DEGREE<1>{}, table);
    case 2:
      return vk_basis_derivatives_on(triangles, kv, span, t, rows, VK_DEGREE<2>{}, table);
    default:
      return vk_basis_derivatives_on(triangles, kv, span, t, rows, std::min(rows - 1, P), table);
  }
}

// Cox-de Boor, one degree at a time in place (the NURBS Book's A2.2), with
// 0/0 read as 0 across repeated knots.
// reciprocals, when given, hold the span's reciprocal knot differences,
// level k at (k - 1)k/2.
template <class Degree>
void vk_basis_of_degree(Degree degree, const double* knots, int span, double t, double* values,
                        const double* reciprocals = nullptr) {
  values[0] = 1.0;
  const int p = degree;
#pragma GCC unroll 6
  for (int k = 1; k <= p; ++k) {
    double carry = 0.0;
#pragma GCC unroll 6
    for (int j = 0; j < k; ++j) {
      const double right = knots[span + 1 + j];
      const double left = knots[span + 1 + j - k];
      const double reciprocal = reciprocals != nullptr ? reciprocals[(k - 1) * k / 2 + j]
                                                       : vk_reciprocal_difference(right, left);
      const double q = values[j] * reciprocal;
      values[j] = carry + (right - t) * q;
      carry = (t - left) * q;
    }
    values[k] = carry;
  }
}

template <int P>
void vk_basis_fixed(const VK_KNOT_VECTOR_s& kv, int span, double t, double* values) {
  vk_basis_of_degree(VK_DEGREE<P>{}, kv.knots, span, t, values, vk_span_reciprocals<P>(kv, span));
}

// Knot-insertion preconditions: finite, strictly ascending, strictly inside
// the domain and different from every distinct knot.
// The insertion of k new knots (which vk_new_knots_fit accepted) into the
// vector's own block, which has room: merged from the back, so that no
// entry is overwritten before it moved, into the same order a forward merge
// gives (no new knot equals an old one).
void vk_insert_in_place(VK_KNOT_VECTOR_s* kv, int k, const double* new_knots, int knot_total) {
  double* D = kv->distinct_knots;
  int* M = kv->multiplicities;
  int old_index = kv->distinct_count - 1;
  int new_index = k - 1;
  for (int out = kv->distinct_count + k - 1; out >= 0; --out) {
    if (new_index >= 0 && (old_index < 0 || new_knots[new_index] > D[old_index])) {
      D[out] = new_knots[new_index--];
      M[out] = VK_KNOT_INTERIOR_MULTIPLICITY;
    } else {
      D[out] = D[old_index];
      M[out] = M[old_index--];
    }
  }
  kv->distinct_count += k;
  kv->knot_total = knot_total;
  vk_expand_knots(D, M, kv->distinct_count, kv->knots, knot_total);
}

bool vk_new_knots_fit(const VK_KNOT_VECTOR_s& kv, int k, const double* new_knots) {
  const double lo = vk_knot_domain_min(kv);
  const double hi = vk_knot_domain_max(kv);
  int existing = 0;
  for (int j = 0; j < k; ++j) {
    const double t = new_knots[j];
    if (!(lo < t && t < hi)) return false;
    if (j > 0 && !(new_knots[j - 1] < t)) return false;
    while (existing < kv.distinct_count && kv.distinct_knots[existing] < t) ++existing;
    if (existing < kv.distinct_count && kv.distinct_knots[existing] == t) return false;
  }
  return true;
}

}  // namespace

int vk_basis_tables_reserve(int degree) {
  const int target = std::max(degree, VK_BASIS_TABLES_MIN_DEGREE);
  if (vk_basis_tables.block != nullptr && vk_basis_tables.capacity >= target) return 0;
  if (target > VK_BASIS_TABLES_MAX_DEGREE) return VK_STATUS_NO_MEMORY;
  const std::int64_t P = target;
  const std::int64_t real = sizeof(double);
  const std::int64_t whole = sizeof(int);
  const std::int64_t sizes[6] = {(P + 1) * (P + 2) / 2 * real, (P + 1) * whole,
                                 P * (P + 1) / 2 * real,       P * whole,
                                 (P + 1) * real,               (P + 1) * real};
  void* pointers[6];
  void* block = vk_alloc_aligned_arrays(6, sizes, pointers);
  if (block == nullptr) return VK_STATUS_NO_MEMORY;
  vk_aligned_free(vk_basis_tables.block);
  VK_BASIS_TABLES_s& tables = vk_basis_tables;
  tables.block = block;
  tables.basis = static_cast<double*>(pointers[0]);
  tables.basis_rows = static_cast<int*>(pointers[1]);
  tables.reciprocals = static_cast<double*>(pointers[2]);
  tables.reciprocal_rows = static_cast<int*>(pointers[3]);
  tables.work[0] = static_cast<double*>(pointers[4]);
  tables.work[1] = static_cast<double*>(pointers[5]);
  for (int k = 0; k <= target; ++k) tables.basis_rows[k] = k * (k + 1) / 2;
  for (int j = 1; j <= target; ++j) tables.reciprocal_rows[j - 1] = (j - 1) * j / 2;
  tables.capacity = target;
  return 0;
}

void vk_basis_tables_free() {
  vk_aligned_free(vk_basis_tables.block);
  vk_basis_tables = VK_BASIS_TABLES_s{};
}

int vk_basis_tables_capacity() {
  return vk_basis_tables.block != nullptr ? vk_basis_tables.capacity : -1;
}

namespace {

// The arrays of a block from the record's knots, in the kernel's own
// layout when no multiplicities are given.
void vk_fill_knot_block(const VK_KNOT_BLOCK_s& block, int degree, int distinct_count,
                        const double* distinct_knots, const int* multiplicities, int knot_total) {
  std::memmove(block.distinct_knots, distinct_knots, sizeof(double) * distinct_count);
  if (multiplicities != nullptr) {
    std::memmove(block.multiplicities, multiplicities, sizeof(int) * distinct_count);
  } else {
    for (int i = 0; i < distinct_count; ++i) block.multiplicities[i] = VK_KNOT_INTERIOR_MULTIPLICITY;
    block.multiplicities[0] = VK_KNOT_END_MULTIPLICITY;
    block.multiplicities[distinct_count - 1] = VK_KNOT_END_MULTIPLICITY;
  }
  vk_expand_knots(block.distinct_knots, block.multiplicities, distinct_count, block.knots,
                  knot_total);
  vk_fill_row_offsets(degree, block.row_offsets);
}

void vk_set_knot_sizes(VK_KNOT_VECTOR_s* kv, int degree, int count, int distinct_count,
                       int knot_total, const std::uint8_t reserved[2]) {
  kv->degree = degree;
  kv->count = count;
  kv->knot_total = knot_total;
  kv->distinct_count = distinct_count;
  kv->reserved[0] = reserved != nullptr ? reserved[0] : 0;
  kv->reserved[1] = reserved != nullptr ? reserved[1] : 0;
}

// The sizes every build checks: 0 with the total, or VK_STATUS_BAD_BSPLINE.
int vk_check_knot_sizes(int degree, int count, int distinct_count, const double* distinct_knots,
                        std::int64_t* knot_total) {
  if (degree < 1 || count < 1 || distinct_count < 1 || distinct_knots == nullptr)
    return VK_STATUS_BAD_BSPLINE;
  *knot_total = static_cast<std::int64_t>(count) + degree + 1;
  if (*knot_total > std::numeric_limits<int>::max()) return VK_STATUS_BAD_BSPLINE;
  return 0;
}

// A rebuilt vector's new block is made this much larger than asked, so
// that refits a little longer than the last one still fit.
constexpr int VK_KNOT_ROOM_SPARE = 16;

}  // namespace

namespace {

// Both builds: a fresh block of the exact sizes, or with keep_room the
// vector's own block when it has room and else one with room to spare.
int vk_build_knot_vector(VK_KNOT_VECTOR_s* kv, bool keep_room, int degree, int count,
                         int distinct_count, const double* distinct_knots,
                         const int* multiplicities, const std::uint8_t reserved[2]) {
  std::int64_t knot_total = 0;
  int status = vk_check_knot_sizes(degree, count, distinct_count, distinct_knots, &knot_total);
  if (status == 0) status = vk_basis_tables_reserve(degree);
  if (status != 0) return status;
  const std::int64_t rows = vk_row_offset_count(degree);
  VK_KNOT_BLOCK_s block{kv->distinct_knots, kv->multiplicities, kv->knots, kv->row_offsets};
  const bool room = keep_room && block.distinct_knots != nullptr &&
                    distinct_count <= kv->room_distinct && knot_total <= kv->room_knots &&
                    rows <= kv->room_rows;
  const int spare = keep_room ? VK_KNOT_ROOM_SPARE : 0;
  const std::int64_t room_distinct = static_cast<std::int64_t>(distinct_count) + spare;
  const std::int64_t room_knots = knot_total + spare;
  if (!room) {
    if (room_knots > std::numeric_limits<int>::max()) return VK_STATUS_BAD_BSPLINE;
    block = vk_alloc_knot_block(degree, room_distinct, room_knots);
    if (block.distinct_knots == nullptr) return VK_STATUS_NO_MEMORY;
  }
  // Filled before the old block goes, so a record that points into this
  // vector's own arrays is read while it is still there.
  vk_fill_knot_block(block, degree, distinct_count, distinct_knots, multiplicities,
                     static_cast<int>(knot_total));
  if (!room) {
    vk_adopt_knot_block(kv, block);
    if (keep_room) {
      kv->room_distinct = static_cast<int>(room_distinct);
      kv->room_knots = static_cast<int>(room_knots);
      kv->room_rows = static_cast<int>(rows);
    }
  }
  vk_set_knot_sizes(kv, degree, count, distinct_count, static_cast<int>(knot_total), reserved);
  return 0;
}

}  // namespace

int vk_knot_vector_build(VK_KNOT_VECTOR_s* kv, int degree, int count, int distinct_count,
                         const double* distinct_knots, const int* multiplicities,
                         const std::uint8_t reserved[2]) {
  return vk_build_knot_vector(kv, false, degree, count, distinct_count, distinct_knots,
                              multiplicities, reserved);
}

int vk_knot_vector_rebuild(VK_KNOT_VECTOR_s* kv, int degree, int count, int distinct_count,
                           const double* distinct_knots, const int* multiplicities,
                           const std::uint8_t reserved[2]) {
  return vk_build_knot_vector(kv, true, degree, count, distinct_count, distinct_knots,
                              multiplicities, reserved);
}

void vk_knot_vector_release(VK_KNOT_VECTOR_s* kv) {
  vk_aligned_free(kv->distinct_knots);
  *kv = VK_KNOT_VECTOR_s{};
}

int vk_knot_find_span(const VK_KNOT_VECTOR_s& kv, double* t) {
  if (kv.knots == nullptr || kv.count <= kv.degree) return 0;
  const double lo = vk_knot_domain_min(kv);
  const double hi = vk_knot_domain_max(kv);
  double u = *t;
  if (u > hi && u - hi < VK_KNOT_TOLERANCE)
    u = hi;
  else if (u < lo && lo - u < VK_KNOT_TOLERANCE)
    u = lo;
  if (!(lo <= u && u <= hi)) return 0;
  *t = u;
  if (u == hi) return vk_last_span(kv);
  // Only one span of [knots[p], knots[n]) holds u, so a span near the
  // remembered one that holds it is the answer, whatever changed since.
  VK_SPAN_HINTS_s& hints = vk_span_hints;
  int slot = 0;
  while (slot < VK_SPAN_HINTS_s::kEntries && hints.knots[slot] != kv.knots) ++slot;
  if (slot < VK_SPAN_HINTS_s::kEntries) {
    const int span = vk_span_near(kv, hints.spans[slot], u);
    if (span >= 0) return hints.spans[slot] = span;
  } else {
    slot = hints.next;
    hints.next = (hints.next + 1) % VK_SPAN_HINTS_s::kEntries;
    hints.knots[slot] = kv.knots;
  }
  hints.spans[slot] = vk_bisect_span(kv, u);
  return hints.spans[slot];
}

// The kernel's surfaces are of degree 5 and its curves often cubic: those
// degrees run with the degree known to the compiler.
void vk_knot_basis(const VK_KNOT_VECTOR_s& kv, int span, double t, double* values) {
  switch (kv.degree) {
    case 3: return vk_basis_fixed<3>(kv, span, t, values);
    case 5: return vk_basis_fixed<5>(kv, span, t, values);
    default: return vk_knot_basis_general(kv, span, t, values);
  }
}

void vk_knot_basis_general(const VK_KNOT_VECTOR_s& kv, int span, double t, double* values) {
  vk_basis_of_degree(kv.degree, kv.knots, span, t, values);
}

// The NURBS Book's A2.3: degrees 3 and 5 keep its triangles on the stack,
// any other degree in the shared basis tables.
void vk_knot_basis_derivatives(const VK_KNOT_VECTOR_s& kv, int span, double t, int order,
                               double* table) {
  const int rows = std::max(order, 0) + 1;
  if (kv.degree == 3) return vk_basis_derivatives_fixed<3>(kv, span, t, rows, table);
  if (kv.degree == 5) return vk_basis_derivatives_fixed<5>(kv, span, t, rows, table);
  vk_knot_basis_derivatives_general(kv, span, t, order, table);
}

void vk_knot_basis_derivatives_general(const VK_KNOT_VECTOR_s& kv, int span, double t, int order,
                                       double* table) {
  const int p = kv.degree;
  const int rows = std::max(order, 0) + 1;
  if (vk_basis_tables_reserve(p) != 0) {
    std::fill(table, table + static_cast<std::int64_t>(rows) * (p + 1),
              std::numeric_limits<double>::quiet_NaN());
    return;
  }
  VK_SHARED_TRIANGLES_s triangles{vk_basis_tables, p};
  vk_fill_reciprocals(p, kv.knots, span, vk_basis_tables.reciprocals);
  vk_basis_derivatives_on(triangles, kv, span, t, rows, std::min(rows - 1, p), table);
}

int vk_knot_restrict_range(VK_KNOT_VECTOR_s* kv, double a, double b) {
  const int m = kv->distinct_count;
  if (kv->knots == nullptr || m < 2) return VK_STATUS_GEOMETRY_FAILED;
  const double lo = vk_knot_domain_min(*kv);
  const double hi = vk_knot_domain_max(*kv);
  if (!(a < hi) || !(lo < b) || !(b - a > VK_KNOT_TOLERANCE)) return VK_STATUS_GEOMETRY_FAILED;
  double* D = kv->distinct_knots;
  int* M = kv->multiplicities;
  // Knots this close to a new end merge into it rather than leave a sliver.
  const double tol = 0.1 * (hi - lo) / (m - 1);

  int e = m - 1;
  if (D[m - 1] > b) {
    e = static_cast<int>(std::upper_bound(D, D + m, b) - D) - 1;
    if (e < 0) return VK_STATUS_GEOMETRY_FAILED;
    if (!(b - D[e] < tol && e != 0)) ++e;
  }
  int s = 0;
  if (a > D[0]) {
    s = static_cast<int>(std::lower_bound(D, D + m, a) - D);
    if (s >= m) return VK_STATUS_GEOMETRY_FAILED;
    if (!(D[s] - a < tol && s != e)) --s;
  }
  // Both ends snapped onto the same knot: keep just a and b.
  if (s >= e) s = e - 1;

  const int new_m = e - s + 1;
  const int last_multiplicity = M[m - 1];
  std::int64_t total = last_multiplicity;
  for (int i = 0; i + 1 < new_m; ++i) total += M[i];
  const std::int64_t new_count = total - kv->degree - 1;
  if (new_count < kv->degree + 1 || total > kv->knot_total) return VK_STATUS_GEOMETRY_FAILED;

  D[e] = b;
  D[0] = a;
  for (int j = s + 1; j <= e; ++j) D[j - s] = D[j];
  M[new_m - 1] = last_multiplicity;
  kv->distinct_count = new_m;
  kv->knot_total = static_cast<int>(total);
  kv->count = static_cast<int>(new_count);
  vk_expand_knots(D, M, new_m, kv->knots, kv->knot_total);
  return 0;
}

int vk_knot_insert(VK_KNOT_VECTOR_s* kv, int k, const double* new_knots) {
  if (k == 0) return 0;
  if (k < 0 || new_knots == nullptr || kv->knots == nullptr) return VK_STATUS_GEOMETRY_FAILED;
  if (!vk_new_knots_fit(*kv, k, new_knots)) return VK_STATUS_GEOMETRY_FAILED;
  const std::int64_t added = static_cast<std::int64_t>(VK_KNOT_INTERIOR_MULTIPLICITY) * k;
  const std::int64_t knot_total = kv->knot_total + added;
  if (kv->count + added > std::numeric_limits<int>::max() - kv->degree - 1)
    return VK_STATUS_GEOMETRY_FAILED;
  const int m = kv->distinct_count;
  if (m + k <= kv->room_distinct && knot_total <= kv->room_knots) {
    vk_insert_in_place(kv, k, new_knots, static_cast<int>(knot_total));
    kv->count += static_cast<int>(added);
    return 0;
  }
  // A new block has room to spare, as a rebuilt vector's has, so that the
  // next insertion into a vector built again to these sizes fits.
  const std::int64_t room_distinct = static_cast<std::int64_t>(m) + k + VK_KNOT_ROOM_SPARE;
  const std::int64_t room_knots = knot_total + VK_KNOT_ROOM_SPARE;
  if (room_knots > std::numeric_limits<int>::max()) return VK_STATUS_GEOMETRY_FAILED;
  const VK_KNOT_BLOCK_s block = vk_alloc_knot_block(kv->degree, room_distinct, room_knots);
  if (block.distinct_knots == nullptr) return VK_STATUS_NO_MEMORY;

  int old_index = 0;
  int new_index = 0;
  for (int out = 0; out < m + k; ++out) {
    if (new_index < k && (old_index == m || new_knots[new_index] < kv->distinct_knots[old_index])) {
      block.distinct_knots[out] = new_knots[new_index++];
      block.multiplicities[out] = VK_KNOT_INTERIOR_MULTIPLICITY;
    } else {
      block.distinct_knots[out] = kv->distinct_knots[old_index];
      block.multiplicities[out] = kv->multiplicities[old_index++];
    }
  }
  vk_expand_knots(block.distinct_knots, block.multiplicities, m + k, block.knots,
                  static_cast<int>(knot_total));
  std::memcpy(block.row_offsets, kv->row_offsets,
              sizeof(int) * static_cast<std::size_t>(vk_row_offset_count(kv->degree)));

  vk_adopt_knot_block(kv, block);
  kv->room_distinct = static_cast<int>(room_distinct);
  kv->room_knots = static_cast<int>(room_knots);
  kv->room_rows = static_cast<int>(vk_row_offset_count(kv->degree));
  kv->knot_total = static_cast<int>(knot_total);
  kv->count += static_cast<int>(added);
  kv->distinct_count = m + k;
  return 0;
}

int vk_knot_count_spans(const VK_KNOT_VECTOR_s& kv, int a, int b) {
  if (b < a) std::swap(a, b);
  a = std::max(a, 0);
  b = std::min(b, kv.knot_total - 1);
  int spans = 0;
  for (int j = a + 1; j <= b; ++j)
    if (kv.knots[j] != kv.knots[j - 1]) ++spans;
  return spans;
}

bool vk_knot_contains(const VK_KNOT_VECTOR_s& kv, double t) {
  return vk_knot_domain_min(kv) <= t && t <= vk_knot_domain_max(kv);
}

void vk_knot_scale(VK_KNOT_VECTOR_s* kv, double factor) {
  for (int i = 0; i < kv->knot_total; ++i) kv->knots[i] *= factor;
  for (int i = 0; i < kv->distinct_count; ++i) kv->distinct_knots[i] *= factor;
}

namespace {

int vk_check_knots(int degree, int count, int distinct_count, const double* distinct_knots,
                   const int* multiplicities, const std::uint8_t reserved[2],
                   bool sizes_checked_later) {
  if (reserved != nullptr && (reserved[0] != 0 || reserved[1] != 0)) return VK_STATUS_BAD_BSPLINE;
  if (distinct_count < 2 || distinct_knots == nullptr || multiplicities == nullptr)
    return VK_STATUS_BAD_BSPLINE;
  const std::int64_t highest_multiplicity = static_cast<std::int64_t>(degree) + 1;
  // Every multiplicity is at least 1, so more distinct knots than the whole
  // sequence holds is wrong before any is read, and reading them could run
  // past the caller's arrays.
  if (distinct_count > static_cast<std::int64_t>(degree) + count + 1) return VK_STATUS_BAD_BSPLINE;
  std::int64_t sum = 0;
  for (int i = 0; i < distinct_count; ++i) {
    if (multiplicities[i] < 1 || multiplicities[i] > highest_multiplicity)
      return VK_STATUS_BAD_BSPLINE;
    sum += multiplicities[i];
  }
  if (sum != static_cast<std::int64_t>(degree) + count + 1) return VK_STATUS_BAD_BSPLINE;
  for (int i = 0; i < distinct_count; ++i) {
    if (!std::isfinite(distinct_knots[i])) return VK_STATUS_BAD_BSPLINE;
    if (i > 0 && !(distinct_knots[i - 1] < distinct_knots[i])) return VK_STATUS_BAD_BSPLINE;
  }
  // knots[p] and knots[n] of the expanded sequence must be different
  // distinct knots, the first covering index p and the second index n.
  if (count <= degree) return sizes_checked_later ? VK_STATUS_OK : VK_STATUS_BAD_BSPLINE;
  int first = -1;
  int last = -1;
  std::int64_t covered = 0;
  for (int i = 0; i < distinct_count; ++i) {
    covered += multiplicities[i];
    if (first < 0 && covered > degree) first = i;
    if (last < 0 && covered > count) last = i;
  }
  if (first >= last) return VK_STATUS_BAD_BSPLINE;
  return 0;
}

}  // namespace

int vk_check_knot_block(int degree, int count, int distinct_count, const double* distinct_knots,
                        const int* multiplicities, const std::uint8_t reserved[2]) {
  return vk_check_knots(degree, count, distinct_count, distinct_knots, multiplicities, reserved,
                        false);
}

int vk_check_knot_block_sizes_later(int degree, int count, int distinct_count,
                                    const double* distinct_knots, const int* multiplicities,
                                    const std::uint8_t reserved[2]) {
  return vk_check_knots(degree, count, distinct_count, distinct_knots, multiplicities, reserved,
                        true);
}
