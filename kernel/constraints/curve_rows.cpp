// Rows of curve constraints: the pair pattern of a chunk of samples, the
// rows of one order code at those samples, and their least-squares products
// added into the band of the value pass or the coupled layout.  All working
// arrays are process-wide and only grow, so a chunk allocates nothing once
// the largest one has been seen.
#include "constraints/curve_rows.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/aligned_storage.h"
#include "constraints/constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"

namespace {

// ---------------------------------------------------------------------------
// Process-wide scratch
// ---------------------------------------------------------------------------

VK_SCRATCH_BUFFER_s vk_row_span_pairs;  // (span_u, span_v) already entered
VK_SCRATCH_BUFFER_s vk_row_pattern;     // unknowns of the pattern, ascending
VK_SCRATCH_BUFFER_s vk_row_local;       // pattern index of each point of the pattern's box, or -1
VK_SCRATCH_BUFFER_s vk_row_points;      // i, j and band end of each pattern point
VK_SCRATCH_BUFFER_s vk_row_table;       // row values, one table row per sample
VK_SCRATCH_BUFFER_s vk_row_samples;     // the samples where each pattern point's row is nonzero
VK_SCRATCH_BUFFER_s vk_row_weighted;    // one point's weighted row values, times each direction
                                        // product and alone, per sample
VK_SCRATCH_BUFFER_s vk_row_products;    // six direction products per sample

// The six products xx, xy, xz, yy, yz, zz of a direction, then the plain
// product and a spare, so that one pair's sums fill four lane pairs.
constexpr int VK_PRODUCTS = 6;
constexpr int VK_DIRECTION_SUMS = 8;
constexpr int VK_PLAIN_SUM = 6;
// Later points whose sums a value row takes at once; table rows carry as
// many zeros past the pattern, so a group may run over its end.
constexpr int VK_VALUE_GROUP = 8;

// A chunk's pattern and rows: the unknowns w = i n_v + j of every control
// point whose tensor function is nonzero on a span some sample lies in,
// ascending (so by i, then j), and each sample's row value at each of them.
struct VK_CHUNK_ROWS_s {
  int count = 0;   // pattern points
  int stride = 0;  // doubles per table row
  int kept = 0;    // points whose row is nonzero (or NaN) at some sample
  const std::int32_t* pattern = nullptr;
  const std::int32_t* i = nullptr;  // control point (i, j) of each pattern point
  const std::int32_t* j = nullptr;
  const std::int32_t* band_end = nullptr;  // one past the last point within p_u rows of each
  const double* table = nullptr;  // table[k stride + q]: sample k, point q
  // Bit k: the point's row is nonzero (or NaN) at sample k.  A pair's
  // product runs over the samples both rows share: at the others it adds
  // exact zeros, which leave a sum as it is.
  const std::uint64_t* samples = nullptr;
};

// Span pairs and candidate unknowns for a chunk: each sample enters at most
// one new span pair and its (p_u + 1)(p_v + 1) control points.
bool vk_pattern_reserve(int samples, int p_u, int p_v) {
  const std::uint64_t s = static_cast<std::uint64_t>(samples);
  const std::uint64_t per_span =
      static_cast<std::uint64_t>(p_u + 1) * static_cast<std::uint64_t>(p_v + 1);
  return vk_scratch_reserve(&vk_row_span_pairs, 2 * s * sizeof(std::int32_t)) &&
         vk_scratch_reserve(&vk_row_pattern, s * per_span * sizeof(std::int32_t));
}

// The pattern, ascending; answers its size.
int vk_collect_pattern(const VK_CURVE_ROW_CHUNK_s& chunk) {
  auto* spans = static_cast<std::int32_t*>(vk_row_span_pairs.data);
  auto* pattern = static_cast<std::int32_t*>(vk_row_pattern.data);
  int span_count = 0;
  int count = 0;
  for (int k = 0; k < chunk.samples; ++k) {
    const std::int32_t span_u = chunk.basis[k].u_span;
    const std::int32_t span_v = chunk.basis[k].v_span;
    bool seen = false;
    for (int s = 0; s < span_count && !seen; ++s)
      seen = spans[2 * s] == span_u && spans[2 * s + 1] == span_v;
    if (seen) continue;
    spans[2 * span_count] = span_u;
    spans[2 * span_count + 1] = span_v;
    ++span_count;
    for (int i = span_u - chunk.p_u; i <= span_u; ++i)
      for (int j = span_v - chunk.p_v; j <= span_v; ++j) pattern[count++] = i * chunk.n_v + j;
  }
  std::sort(pattern, pattern + count);
  return static_cast<int>(std::unique(pattern, pattern + count) - pattern);
}

// Where each point of the pattern's box sits in the pattern.
struct VK_ROW_BOX_s {
  const std::int32_t* local;
  int columns;
  int i0;
  int j0;
};

// Each sample's row values into its table row and the samples where each
// point's value is nonzero.
template <class Order, class Degree>
void vk_fill_rows(Order order, Degree p_u, Degree p_v, const VK_CURVE_ROW_CHUNK_s& chunk,
                  const VK_ROW_BOX_s& box, int stride, double* table, std::uint64_t* nonzero) {
  const int u_stride = p_u + 1;
  const int v_stride = p_v + 1;
  for (int k = 0; k < chunk.samples; ++k) {
    const VK_SAMPLE_BASIS_s& sample = chunk.basis[k];
    double coefficients[4];
    vk_direction_coefficients(order, sample.dv, -sample.du, coefficients);
    double* row = table + static_cast<std::int64_t>(k) * stride;
    for (int a = 0; a <= p_u; ++a) {
      const std::int32_t* cell =
          box.local + static_cast<std::int64_t>(sample.u_span - p_u + a - box.i0) * box.columns +
          (sample.v_span - p_v - box.j0);
      const double* u_values = sample.u_table + a;
      for (int b = 0; b <= p_v; ++b) {
        const double sum = vk_tensor_derivative_sum(order, coefficients, u_values, u_stride,
                                                    sample.v_table + b, v_stride);
        const int q = cell[b];
        row[q] = sum;
        if (!(sum == 0.0)) nonzero[q] |= std::uint64_t{1} << k;
      }
    }
  }
}

// Pattern, scratch and rows of one chunk, in that order: every buffer is
// grown before any row is written.  A sample's table row holds its row
// value, the derivative across the curve along (dv, -du), at the points
// of its support and zero elsewhere.  0, VK_STATUS_NO_MEMORY or
// VK_STATUS_BAD_SIZE.
int vk_prepare_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, VK_CHUNK_ROWS_s* rows) {
  *rows = VK_CHUNK_ROWS_s();
  const int order = vk_term_row_order(code);
  if (chunk.samples <= 0 || order < 0) return VK_STATUS_OK;
  if (chunk.samples > VK_CURVE_ROW_CHUNK_MAX) return VK_STATUS_BAD_SIZE;
  if (!vk_pattern_reserve(chunk.samples, chunk.p_u, chunk.p_v)) return VK_STATUS_NO_MEMORY;
  const int count = vk_collect_pattern(chunk);
  const auto* pattern = static_cast<const std::int32_t*>(vk_row_pattern.data);

  // Each point's (i, j), then their box, for finding a point's index.
  if (!vk_scratch_reserve(&vk_row_points, 3 * static_cast<std::uint64_t>(count) * sizeof(std::int32_t)))
    return VK_STATUS_NO_MEMORY;
  auto* point_i = static_cast<std::int32_t*>(vk_row_points.data);
  auto* point_j = point_i + count;
  auto* band_end = point_j + count;
  for (int q = 0; q < count; ++q) {
    point_i[q] = pattern[q] / chunk.n_v;
    point_j[q] = pattern[q] - point_i[q] * chunk.n_v;
  }
  const int i0 = point_i[0];  // the pattern ascends by i
  const int i1 = point_i[count - 1];
  const int j0 = *std::min_element(point_j, point_j + count);
  const int j1 = *std::max_element(point_j, point_j + count);
  const int columns = j1 - j0 + 1;
  const auto cells = static_cast<std::uint64_t>(i1 - i0 + 1) * static_cast<std::uint64_t>(columns);
  const int stride = count + VK_VALUE_GROUP;
  const auto s = static_cast<std::uint64_t>(chunk.samples);
  const auto table_size = s * static_cast<std::uint64_t>(stride);
  if (table_size > INT32_MAX ||
      !vk_scratch_reserve(&vk_row_local, cells * sizeof(std::int32_t)) ||
      !vk_scratch_reserve(&vk_row_table, table_size * sizeof(double)) ||
      !vk_scratch_reserve(&vk_row_samples, static_cast<std::uint64_t>(count) * sizeof(std::uint64_t)) ||
      !vk_scratch_reserve(&vk_row_weighted, s * (VK_DIRECTION_SUMS + 1) * sizeof(double)) ||
      !vk_scratch_reserve(&vk_row_products, s * VK_PRODUCTS * sizeof(double)))
    return VK_STATUS_NO_MEMORY;

  auto* local = static_cast<std::int32_t*>(vk_row_local.data);
  std::fill(local, local + cells, -1);
  for (int q = 0; q < count; ++q)
    local[static_cast<std::int64_t>(point_i[q] - i0) * columns + (point_j[q] - j0)] = q;
  for (int q = 0, end = 0; q < count; ++q) {
    while (end < count && point_i[end] <= point_i[q] + chunk.p_u) ++end;
    band_end[q] = end;
  }
  auto* table = static_cast<double*>(vk_row_table.data);
  auto* nonzero = static_cast<std::uint64_t*>(vk_row_samples.data);
  std::fill(table, table + table_size, 0.0);
  std::fill(nonzero, nonzero + count, std::uint64_t{0});
  const VK_ROW_BOX_s box{local, columns, i0, j0};
  // The common degree's rows run with the degrees and the two lowest orders
  // known to the compiler.
  const bool common = chunk.p_u == VK_COMMON_DEGREE && chunk.p_v == VK_COMMON_DEGREE;
  using Degree = std::integral_constant<int, VK_COMMON_DEGREE>;
  if (common && order == 0)
    vk_fill_rows(std::integral_constant<int, 0>{}, Degree{}, Degree{}, chunk, box, stride, table, nonzero);
  else if (common && order == 1)
    vk_fill_rows(std::integral_constant<int, 1>{}, Degree{}, Degree{}, chunk, box, stride, table, nonzero);
  else
    vk_fill_rows(order, chunk.p_u, chunk.p_v, chunk, box, stride, table, nonzero);
  rows->count = count;
  rows->stride = stride;
  rows->pattern = pattern;
  rows->i = point_i;
  rows->j = point_j;
  rows->band_end = band_end;
  rows->table = table;
  rows->samples = nonzero;
  for (int q = 0; q < count; ++q) rows->kept += nonzero[q] != 0;
  return VK_STATUS_OK;
}

// Point p's nonzero (or NaN) row values times the weights and f, at the
// places of their samples.
void vk_weighted_row(const VK_CURVE_ROW_CHUNK_s& chunk, const VK_CHUNK_ROWS_s& rows, int p,
                     double f, double* values) {
  for (std::uint64_t left = rows.samples[p]; left != 0; left &= left - 1) {
    const int k = __builtin_ctzll(left);
    values[k] = rows.table[static_cast<std::int64_t>(k) * rows.stride + p] * chunk.weights[k] * f;
  }
}

// The six products of each sample's direction; flags[c] is set when
// product c is nonzero at some sample.
void vk_direction_products(int samples, const double* directions, bool flags[VK_PRODUCTS]) {
  auto* products = static_cast<double*>(vk_row_products.data);
  for (int c = 0; c < VK_PRODUCTS; ++c) flags[c] = false;
  for (int k = 0; k < samples; ++k) {
    const double* t = directions + 3 * static_cast<std::int64_t>(k);
    double* product = products + VK_PRODUCTS * static_cast<std::int64_t>(k);
    product[0] = t[0] * t[0];
    product[1] = t[0] * t[1];
    product[2] = t[0] * t[2];
    product[3] = t[1] * t[1];
    product[4] = t[1] * t[2];
    product[5] = t[2] * t[2];
    for (int c = 0; c < VK_PRODUCTS; ++c) flags[c] = flags[c] || !(product[c] == 0.0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Chunks and scratch
// ---------------------------------------------------------------------------

int vk_curve_chunk_size(int first, int total) {
  const int remaining = total - first;
  if (first < 0 || remaining <= 0) return 0;
  return remaining < VK_CURVE_ROW_LAST_CHUNK_LIMIT ? remaining : VK_CURVE_ROW_CHUNK;
}

void vk_curve_rows_free_scratch() {
  vk_scratch_free(&vk_row_span_pairs);
  vk_scratch_free(&vk_row_pattern);
  vk_scratch_free(&vk_row_local);
  vk_scratch_free(&vk_row_points);
  vk_scratch_free(&vk_row_table);
  vk_scratch_free(&vk_row_samples);
  vk_scratch_free(&vk_row_weighted);
  vk_scratch_free(&vk_row_products);
}

// ---------------------------------------------------------------------------
// Value rows
// ---------------------------------------------------------------------------

// Each pair's product is a sum over the samples in order, from zero, of the
// earlier point's weighted nonzero values times the later point's; a pair
// goes into the system when both rows are nonzero somewhere in the chunk.
int vk_curve_value_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, double f,
                        const double* targets, std::size_t target_stride, double* values,
                        double* rhs, const int* diagonal, std::int32_t* pair_count) {
  VK_CHUNK_ROWS_s rows;
  const int status = vk_prepare_rows(code, chunk, &rows);
  *pair_count = rows.kept;
  if (status != VK_STATUS_OK) return status;

  const VK_BAND_LAYOUT_s layout = vk_band_layout(chunk.p_u, chunk.p_v);
  auto* weighted = static_cast<double*>(vk_row_weighted.data);
  const double* t_x = targets;
  const double* t_y = targets + target_stride;
  const double* t_z = targets + 2 * target_stride;
  const std::int64_t n = chunk.n;

  for (int p = 0; p < rows.count; ++p) {
    const std::uint64_t own_samples = rows.samples[p];
    if (own_samples == 0) continue;
    const int i_p = rows.i[p];
    const int j_p = rows.j[p];
    const std::int64_t w_p = rows.pattern[p];
    vk_weighted_row(chunk, rows, p, f, weighted);
    double own[3] = {0.0, 0.0, 0.0};
    for (std::uint64_t left = own_samples; left != 0; left &= left - 1) {
      const int k = __builtin_ctzll(left);
      own[0] += weighted[k] * t_x[k];
      own[1] += weighted[k] * t_y[k];
      own[2] += weighted[k] * t_z[k];
    }
    rhs[w_p] += own[0];
    rhs[n + w_p] += own[1];
    rhs[2 * n + w_p] += own[2];

    double* band = values + diagonal[w_p];
    const int end = rows.band_end[p];
    for (int first = p; first < end; first += VK_VALUE_GROUP) {
      const int last = std::min(end, first + VK_VALUE_GROUP);
      std::uint64_t shared = 0;
      for (int q = first; q < last; ++q) shared |= rows.samples[q];
      double sums[VK_VALUE_GROUP] = {};
      for (std::uint64_t left = shared & own_samples; left != 0; left &= left - 1) {
        const int k = __builtin_ctzll(left);
        const double value = weighted[k];
        const double* later = rows.table + static_cast<std::int64_t>(k) * rows.stride + first;
#pragma GCC unroll 8
        for (int c = 0; c < VK_VALUE_GROUP; ++c) sums[c] += value * later[c];
      }
      for (int q = first; q < last; ++q) {
        if (rows.samples[q] == 0) continue;
        const int dj = rows.j[q] - j_p;
        if (dj < -chunk.p_v || dj > chunk.p_v) continue;
        band[layout.band_slot(rows.i[q] - i_p, dj)] += sums[q - first];
      }
    }
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Direction rows
// ---------------------------------------------------------------------------

int vk_curve_direction_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, double f,
                            const double* directions, double* values, const int* row_start,
                            int* columns, std::uint8_t components[6],
                            std::int32_t* pair_count) {
  VK_CHUNK_ROWS_s rows;
  const int status = vk_prepare_rows(code, chunk, &rows);
  *pair_count = rows.kept;
  if (status != VK_STATUS_OK || rows.count == 0) return status;

  bool flags[VK_PRODUCTS];
  vk_direction_products(chunk.samples, directions, flags);
  for (int c = 0; c < VK_PRODUCTS; ++c)
    if (flags[c]) components[c] = 1;
  // Direction terms come with f = -d: the products give -d t t^T, and the
  // plain product taken off the diagonal blocks makes it d (I - t t^T).
  const bool direction = vk_is_direction_bit(code);

  const VK_BAND_LAYOUT_s layout = vk_band_layout(chunk.p_u, chunk.p_v);
  const auto* products = static_cast<const double*>(vk_row_products.data);
  auto* weighted = static_cast<double*>(vk_row_weighted.data);
  // The plain weighted values sit past the product sums of every sample.
  double* plain = weighted + VK_DIRECTION_SUMS * static_cast<std::int64_t>(chunk.samples);

  for (int p = 0; p < rows.count; ++p) {
    const std::uint64_t own_samples = rows.samples[p];
    if (own_samples == 0) continue;
    const int i_p = rows.i[p];
    const int j_p = rows.j[p];
    vk_weighted_row(chunk, rows, p, f, plain);
    // The weighted row times each product of the same sample, and itself.
    for (std::uint64_t left = own_samples; left != 0; left &= left - 1) {
      const int k = __builtin_ctzll(left);
      double* sample_sums = weighted + VK_DIRECTION_SUMS * static_cast<std::int64_t>(k);
      const double* product = products + VK_PRODUCTS * static_cast<std::int64_t>(k);
      for (int c = 0; c < VK_PRODUCTS; ++c) sample_sums[c] = plain[k] * product[c];
      sample_sums[VK_PLAIN_SUM] = plain[k];
      sample_sums[VK_PLAIN_SUM + 1] = 0.0;
    }

    // A pair that shares no sample adds zeros only, which write nothing.
    const int end = rows.band_end[p];
    for (int q = p; q < end; ++q) {
      const std::uint64_t shared = own_samples & rows.samples[q];
      if (shared == 0) continue;
      const int dj = rows.j[q] - j_p;
      if (dj < -chunk.p_v || dj > chunk.p_v) continue;
      double sums[VK_DIRECTION_SUMS] = {};
      for (std::uint64_t left = shared; left != 0; left &= left - 1) {
        const int k = __builtin_ctzll(left);
        const double later = rows.table[static_cast<std::int64_t>(k) * rows.stride + q];
        const double* sample_sums = weighted + VK_DIRECTION_SUMS * static_cast<std::int64_t>(k);
#pragma GCC unroll 8
        for (int c = 0; c < VK_DIRECTION_SUMS; ++c) sums[c] += sample_sums[c] * later;
      }
      double block[VK_PRODUCTS];
      for (int c = 0; c < VK_PRODUCTS; ++c) block[c] = flags[c] ? sums[c] : 0.0;
      if (direction) {
        block[0] -= sums[VK_PLAIN_SUM];
        block[3] -= sums[VK_PLAIN_SUM];
        block[5] -= sums[VK_PLAIN_SUM];
      }
      vk_coupled_add_block(layout, chunk.n, values, row_start, columns, rows.pattern[p],
                           rows.pattern[q], rows.i[q] - i_p, dj, block);
    }
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Pieces shared with the point-term rows
// ---------------------------------------------------------------------------

namespace {

double vk_power(double x, int k) {
  double result = 1.0;
  for (int i = 0; i < k; ++i) result *= x;
  return result;
}

// One slot: the value added and the column named.  Exact zeros leave the
// slot as it was, so a product that vanishes names no column.
void vk_add_slot(double* values, int* columns, std::int64_t slot, double value, int column) {
  if (value == 0.0) return;
  values[slot] += value;
  columns[slot] = column;
}

}  // namespace

void vk_direction_coefficients(int order, double a, double b, double coefficients[4]) {
  static const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  for (int s = 0; s <= order; ++s)
    coefficients[s] = binomial[order][s] * vk_power(a, order - s) * vk_power(b, s);
}

double vk_tensor_derivative_along(int order, const double* u_values, int u_stride,
                                  const double* v_values, int v_stride, double a, double b) {
  double coefficients[4];
  vk_direction_coefficients(order, a, b, coefficients);
  return vk_tensor_derivative_sum(order, coefficients, u_values, u_stride, v_values, v_stride);
}

// x row k: x-x band, x-y block, x-z block with absolute columns; y row
// n + k: y-y band and y-z block with columns relative to n; z row 2n + k:
// z-z band relative to 2n.  The lower triangle (y-x, z-x, z-y) is not kept.
void vk_coupled_add_block(const VK_BAND_LAYOUT_s& layout, int n, double* values,
                          const int* row_start, int* columns, int k_p, int k_q, int du, int dv,
                          const double block[6]) {
  const int band = layout.band_slot(du, dv);
  vk_add_slot(values, columns, row_start[k_p] + band, block[0], k_q + 1);
  vk_add_slot(values, columns, row_start[n + k_p] + band, block[3], k_q + 1);
  vk_add_slot(values, columns, row_start[2 * n + k_p] + band, block[5], k_q + 1);

  const int forward = layout.block_slot(du, dv);
  const std::int64_t x_p = row_start[k_p];
  const std::int64_t y_p = row_start[n + k_p];
  const int xy = layout.x_y_block_offset();
  const int xz = layout.x_z_block_offset();
  const int yz = layout.y_z_block_offset();
  vk_add_slot(values, columns, x_p + xy + forward, block[1], n + k_q + 1);
  vk_add_slot(values, columns, x_p + xz + forward, block[2], 2 * n + k_q + 1);
  vk_add_slot(values, columns, y_p + yz + forward, block[4], n + k_q + 1);
  if (k_q == k_p) return;

  // The blocks are full: (k_q, k_p) is k_q's own entry at the opposite offset.
  const int backward = layout.block_slot(-du, -dv);
  const std::int64_t x_q = row_start[k_q];
  const std::int64_t y_q = row_start[n + k_q];
  vk_add_slot(values, columns, x_q + xy + backward, block[1], n + k_p + 1);
  vk_add_slot(values, columns, x_q + xz + backward, block[2], 2 * n + k_p + 1);
  vk_add_slot(values, columns, y_q + yz + backward, block[4], n + k_p + 1);
}

VK_CURVE_ROW_CHUNK_s vk_curve_row_chunk(const VK_BSURF_s& surface) {
  VK_CURVE_ROW_CHUNK_s chunk;
  chunk.p_u = surface.u_knots.degree;
  chunk.p_v = surface.v_knots.degree;
  chunk.n_v = surface.v_knots.count;
  chunk.n = surface.u_knots.count * surface.v_knots.count;
  return chunk;
}
