// Rows of curve constraints: the pair pattern of a chunk of samples, the
// rows of one order code at those samples, and their least-squares products
// added into the band of the value pass or the coupled layout.  All working
// arrays are process-wide and only grow, so a chunk allocates nothing once
// the largest one has been seen.
#include "constraints/curve_rows.h"

#include <algorithm>
#include <cstdint>

#include "base/aligned_storage.h"
#include "constraints/constraint.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"

namespace {

// ---------------------------------------------------------------------------
// Process-wide scratch
// ---------------------------------------------------------------------------

VK_SCRATCH_BUFFER_s vk_row_table;          // rows of the pattern pairs, samples each
VK_SCRATCH_BUFFER_s vk_row_pairs;          // (i, j) of the kept pairs
VK_SCRATCH_BUFFER_s vk_row_sparse_values;  // the sparse row of the current pair
VK_SCRATCH_BUFFER_s vk_row_sparse_indices;
VK_SCRATCH_BUFFER_s vk_row_products;       // six direction products per sample
VK_SCRATCH_BUFFER_s vk_row_weighted;       // the sparse row times each product
VK_SCRATCH_BUFFER_s vk_row_index_map;      // table row of each kept pair
VK_SCRATCH_BUFFER_s vk_row_span_pairs;     // (span_u, span_v) already entered
VK_SCRATCH_BUFFER_s vk_row_pattern;        // unknowns of the pattern, ascending

// The six products xx, xy, xz, yy, yz, zz of a direction.
constexpr int VK_PRODUCTS = 6;
// Floor of the product buffers, so that ordinary chunks never grow them.
constexpr std::uint64_t VK_PRODUCT_MIN_BYTES = 1536;

std::uint64_t vk_product_bytes(int samples) {
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(VK_PRODUCTS) * static_cast<std::uint64_t>(samples) *
      sizeof(double);
  return std::max(bytes, VK_PRODUCT_MIN_BYTES);
}

// Span pairs and candidate unknowns for a chunk: each sample enters at most
// one new span pair and its (p_u + 1)(p_v + 1) control points.
bool vk_pattern_reserve(int samples, int p_u, int p_v) {
  const std::uint64_t s = static_cast<std::uint64_t>(samples);
  const std::uint64_t per_span =
      static_cast<std::uint64_t>(p_u + 1) * static_cast<std::uint64_t>(p_v + 1);
  return vk_scratch_reserve(&vk_row_span_pairs, 2 * s * sizeof(std::int32_t)) &&
         vk_scratch_reserve(&vk_row_pattern, s * per_span * sizeof(std::int32_t));
}

// ---------------------------------------------------------------------------
// Pattern and rows
// ---------------------------------------------------------------------------

// The unknowns of every control point whose tensor function is nonzero on a
// span some sample lies in, ascending; w = i n_v + j orders them by i, then
// j.  Answers their number.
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

// Row value of control point (i, j) at one sample: the derivative of its
// tensor function across the curve, along (dv, -du); 0 off the sample's
// support.
double vk_row_value(const VK_CURVE_ROW_CHUNK_s& chunk, const VK_SAMPLE_BASIS_s& sample,
                    int order, int i, int j) {
  const int a = i - sample.u_span + chunk.p_u;
  const int b = j - sample.v_span + chunk.p_v;
  if (a < 0 || a > chunk.p_u || b < 0 || b > chunk.p_v) return 0.0;
  return vk_tensor_derivative_along(order, sample.u_table + a, chunk.p_u + 1,
                                    sample.v_table + b, chunk.p_v + 1, sample.dv, -sample.du);
}

// Fills the row table for the pattern and lists the pairs whose row is
// nonzero at some sample (NaN counts as nonzero) with their table rows.
// Answers the number kept.
int vk_compute_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, int pattern_count) {
  const int order = vk_term_row_order(code);
  if (order < 0) return 0;
  const auto* pattern = static_cast<const std::int32_t*>(vk_row_pattern.data);
  auto* table = static_cast<double*>(vk_row_table.data);
  auto* pairs = static_cast<std::int32_t*>(vk_row_pairs.data);
  auto* map = static_cast<std::int32_t*>(vk_row_index_map.data);
  int kept = 0;
  for (int r = 0; r < pattern_count; ++r) {
    const int i = pattern[r] / chunk.n_v;
    const int j = pattern[r] % chunk.n_v;
    double* row = table + static_cast<std::int64_t>(r) * chunk.samples;
    bool nonzero = false;
    for (int k = 0; k < chunk.samples; ++k) {
      row[k] = vk_row_value(chunk, chunk.basis[k], order, i, j);
      nonzero = nonzero || !(row[k] == 0.0);
    }
    if (!nonzero) continue;
    pairs[2 * kept] = i;
    pairs[2 * kept + 1] = j;
    map[kept] = r;
    ++kept;
  }
  return kept;
}

// Pattern, scratch and rows of one chunk, in that order.  *kept receives the
// kept pairs.  0 or VK_STATUS_NO_MEMORY.
int vk_prepare_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, int* kept) {
  *kept = 0;
  if (chunk.samples <= 0) return VK_STATUS_OK;
  if (!vk_pattern_reserve(chunk.samples, chunk.p_u, chunk.p_v)) return VK_STATUS_NO_MEMORY;
  const int pattern_count = vk_collect_pattern(chunk);
  const std::int64_t cells = static_cast<std::int64_t>(chunk.samples) * pattern_count;
  if (cells > INT32_MAX || !vk_curve_rows_reserve(static_cast<int>(cells), pattern_count,
                                                  chunk.samples))
    return VK_STATUS_NO_MEMORY;
  *kept = vk_compute_rows(code, chunk, pattern_count);
  return VK_STATUS_OK;
}

// The table row of kept pair q.
const double* vk_kept_row(const VK_CURVE_ROW_CHUNK_s& chunk, int q) {
  const auto* map = static_cast<const std::int32_t*>(vk_row_index_map.data);
  return static_cast<const double*>(vk_row_table.data) +
         static_cast<std::int64_t>(map[q]) * chunk.samples;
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

bool vk_curve_rows_reserve(int cells, int pairs, int samples) {
  if (cells < 0 || pairs < 0 || samples < 0) return false;
  const auto c = static_cast<std::uint64_t>(cells);
  const auto p = static_cast<std::uint64_t>(pairs);
  const auto s = static_cast<std::uint64_t>(samples);
  return vk_scratch_reserve(&vk_row_table, c * sizeof(double)) &&
         vk_scratch_reserve(&vk_row_pairs, 2 * p * sizeof(std::int32_t)) &&
         vk_scratch_reserve(&vk_row_sparse_values, s * sizeof(double)) &&
         vk_scratch_reserve(&vk_row_sparse_indices, s * sizeof(std::int32_t)) &&
         vk_scratch_reserve(&vk_row_products, vk_product_bytes(samples)) &&
         vk_scratch_reserve(&vk_row_weighted, vk_product_bytes(samples)) &&
         vk_scratch_reserve(&vk_row_index_map, p * sizeof(std::int32_t));
}

void vk_curve_rows_free_scratch() {
  vk_scratch_free(&vk_row_table);
  vk_scratch_free(&vk_row_pairs);
  vk_scratch_free(&vk_row_sparse_values);
  vk_scratch_free(&vk_row_sparse_indices);
  vk_scratch_free(&vk_row_products);
  vk_scratch_free(&vk_row_weighted);
  vk_scratch_free(&vk_row_index_map);
  vk_scratch_free(&vk_row_span_pairs);
  vk_scratch_free(&vk_row_pattern);
}

int vk_sparse_row(const double* row, const double* weights, double factor, double* values,
                  int* indices, int samples) {
  int k = 0;
  for (int s = 0; s < samples; ++s) {
    if (row[s] == 0.0) continue;
    values[k] = row[s] * weights[s] * factor;
    indices[k] = s + 1;
    ++k;
  }
  return k;
}

// ---------------------------------------------------------------------------
// Value rows
// ---------------------------------------------------------------------------

int vk_curve_value_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, double f,
                        const double* targets, std::size_t target_stride, double* values,
                        double* rhs, const int* diagonal, std::int32_t* pair_count) {
  int kept = 0;
  const int status = vk_prepare_rows(code, chunk, &kept);
  *pair_count = kept;
  if (status != VK_STATUS_OK) return status;

  const VK_BAND_LAYOUT_s layout = vk_band_layout(chunk.p_u, chunk.p_v);
  const auto* pairs = static_cast<const std::int32_t*>(vk_row_pairs.data);
  auto* sparse = static_cast<double*>(vk_row_sparse_values.data);
  auto* indices = static_cast<int*>(vk_row_sparse_indices.data);
  const double* t_x = targets;
  const double* t_y = targets + target_stride;
  const double* t_z = targets + 2 * target_stride;
  const std::int64_t n = chunk.n;

  for (int p = 0; p < kept; ++p) {
    const int i_p = pairs[2 * p];
    const int j_p = pairs[2 * p + 1];
    const std::int64_t w_p = static_cast<std::int64_t>(i_p) * chunk.n_v + j_p;
    const int k = vk_sparse_row(vk_kept_row(chunk, p), chunk.weights, f, sparse, indices,
                                chunk.samples);
    double* band = values + diagonal[w_p];
    const double* const own[4] = {t_x, t_y, t_z, vk_kept_row(chunk, p)};
    double dots[4];
    vk_kit_sparse_dots<4>(k, sparse, indices, own, dots);
    rhs[w_p] += dots[0];
    rhs[n + w_p] += dots[1];
    rhs[2 * n + w_p] += dots[2];
    band[0] += dots[3];

    // Later pairs ascend in i, so the band ends at the first beyond p_u.
    // Their dots are taken eight at a time, the rest four, then singly.
    constexpr int kGroup = 8;
    const double* rows[kGroup];
    int slots[kGroup];
    int waiting = 0;
    double group[kGroup];
    for (int q = p + 1; q < kept && pairs[2 * q] - i_p <= chunk.p_u; ++q) {
      const int dj = pairs[2 * q + 1] - j_p;
      if (dj < -chunk.p_v || dj > chunk.p_v) continue;
      rows[waiting] = vk_kept_row(chunk, q);
      slots[waiting++] = layout.band_slot(pairs[2 * q] - i_p, dj);
      if (waiting < kGroup) continue;
      vk_kit_sparse_dots<kGroup>(k, sparse, indices, rows, group);
      for (int w = 0; w < kGroup; ++w) band[slots[w]] += group[w];
      waiting = 0;
    }
    int done = 0;
    if (waiting >= 4) {
      vk_kit_sparse_dots<4>(k, sparse, indices, rows, group);
      for (int w = 0; w < 4; ++w) band[slots[w]] += group[w];
      done = 4;
    }
    for (int w = done; w < waiting; ++w)
      band[slots[w]] += vk_kit_sparse_dot(k, sparse, indices, rows[w]);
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
  int kept = 0;
  const int status = vk_prepare_rows(code, chunk, &kept);
  *pair_count = kept;
  if (status != VK_STATUS_OK || chunk.samples <= 0) return status;

  bool flags[VK_PRODUCTS];
  vk_direction_products(chunk.samples, directions, flags);
  for (int c = 0; c < VK_PRODUCTS; ++c)
    if (flags[c]) components[c] = 1;
  // Direction terms come with f = -d: the products give -d t t^T, and the
  // plain product taken off the diagonal blocks makes it d (I - t t^T).
  const bool direction = vk_is_direction_bit(code);

  const VK_BAND_LAYOUT_s layout = vk_band_layout(chunk.p_u, chunk.p_v);
  const auto* pairs = static_cast<const std::int32_t*>(vk_row_pairs.data);
  const auto* products = static_cast<const double*>(vk_row_products.data);
  auto* sparse = static_cast<double*>(vk_row_sparse_values.data);
  auto* indices = static_cast<int*>(vk_row_sparse_indices.data);
  auto* weighted = static_cast<double*>(vk_row_weighted.data);

  for (int p = 0; p < kept; ++p) {
    const int i_p = pairs[2 * p];
    const int j_p = pairs[2 * p + 1];
    const int w_p = i_p * chunk.n_v + j_p;
    const int k = vk_sparse_row(vk_kept_row(chunk, p), chunk.weights, f, sparse, indices,
                                chunk.samples);
    // The sparse row times each product of the same sample, one copy per
    // product that is not zero throughout.
    for (int c = 0; c < VK_PRODUCTS; ++c) {
      if (!flags[c]) continue;
      double* copy = weighted + static_cast<std::int64_t>(c) * chunk.samples;
      for (int r = 0; r < k; ++r)
        copy[r] = sparse[r] * products[VK_PRODUCTS * (indices[r] - 1) + c];
    }

    for (int q = p; q < kept && pairs[2 * q] - i_p <= chunk.p_u; ++q) {
      const int di = pairs[2 * q] - i_p;
      const int dj = pairs[2 * q + 1] - j_p;
      if (dj < -chunk.p_v || dj > chunk.p_v) continue;
      const double* row_q = vk_kept_row(chunk, q);
      // The products' dots and the plain one, four at a time.
      double block[VK_PRODUCTS] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
      double plain = 0.0;
      const double* rows[VK_PRODUCTS + 1];
      double* sums[VK_PRODUCTS + 1];
      int count = 0;
      for (int c = 0; c < VK_PRODUCTS; ++c) {
        if (!flags[c]) continue;
        rows[count] = weighted + static_cast<std::int64_t>(c) * chunk.samples;
        sums[count++] = &block[c];
      }
      if (direction) {
        rows[count] = sparse;
        sums[count++] = &plain;
      }
      int done = 0;
      for (; done + 4 <= count; done += 4) {
        double dots[4];
        vk_kit_sparse_dots_rows<4>(k, rows + done, indices, row_q, dots);
        for (int w = 0; w < 4; ++w) *sums[done + w] = dots[w];
      }
      for (; done < count; ++done) *sums[done] = vk_kit_sparse_dot(k, rows[done], indices, row_q);
      if (direction) {
        block[0] -= plain;
        block[3] -= plain;
        block[5] -= plain;
      }
      vk_coupled_add_block(layout, chunk.n, values, row_start, columns, w_p,
                           pairs[2 * q] * chunk.n_v + pairs[2 * q + 1], di, dj, block);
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

double vk_tensor_derivative_along(int order, const double* u_values, int u_stride,
                                  const double* v_values, int v_stride, double a, double b) {
  static const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  double sum = 0.0;
  for (int s = 0; s <= order; ++s) {
    const double coefficient = binomial[order][s] * vk_power(a, order - s) * vk_power(b, s);
    sum += coefficient * (u_values[(order - s) * u_stride] * v_values[s * v_stride]);
  }
  return sum;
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
