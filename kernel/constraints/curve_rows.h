// Rows of curve constraints: each term is a penalty integral along the
// curve, f sum_k w_k |S_code(k) - T(k)|^2 for value terms and the coupled
// tangency and direction forms for normal and direction terms, summed over
// the samples by quadrature.  Samples are taken in chunks so that the
// process-wide scratch stays small.  Within a chunk each sample adds its
// products into the sums of the control-point pairs of its support, in
// sample order; a chunk's sums then go into the system once each, for the
// pairs of points whose rows are nonzero at some sample of the chunk.
#ifndef PELKOR_CURVE_ROWS_H
#define PELKOR_CURVE_ROWS_H

#include <cstddef>
#include <cstdint>

#include "bspline/bsurf.h"
#include "constraints/curve_sampling.h"

// Chunks: 16 samples each; fewer than 24 remaining form the last chunk.
constexpr int VK_CURVE_ROW_CHUNK = 16;
constexpr int VK_CURVE_ROW_LAST_CHUNK_LIMIT = 24;
// Size of the chunk starting at `first` of `total` samples.
int vk_curve_chunk_size(int first, int total);
// The row passes take chunks of at most this many samples (a larger one is
// VK_STATUS_BAD_SIZE); vk_curve_chunk_size never makes one.
constexpr int VK_CURVE_ROW_CHUNK_MAX = 64;
static_assert(VK_CURVE_ROW_LAST_CHUNK_LIMIT - 1 <= VK_CURVE_ROW_CHUNK_MAX,
              "a chunk's samples must fit the row passes' sample masks");

// Frees the row scratch (capacities 0).  Part of vk_curve_cst_free_scratch.
void vk_curve_rows_free_scratch();

// One chunk of samples and the surface it writes into.  The records' tables
// must hold the derivatives the order code needs (up to 3 for 128, 256).
struct VK_CURVE_ROW_CHUNK_s {
  int samples = 0;                          // in this chunk
  const VK_SAMPLE_BASIS_s* basis = nullptr; // the chunk's first record
  const double* weights = nullptr;          // the chunk's first weight
  int p_u = 0;
  int p_v = 0;
  int n_v = 0;  // control points in v: pair (i, j) is unknown i n_v + j
  int n = 0;    // control points (unknowns per coordinate)
};

// A chunk of nothing yet, on the geometry of a surface definition.
VK_CURVE_ROW_CHUNK_s vk_curve_row_chunk(const VK_BSURF_s& surface);

// Value rows of one order code (1, 2, 16, 128) over a chunk: the penalty
// f sum_k w_k |S_code(k) - T(k)|^2, alike for x, y and z.  targets points at
// the chunk's first x value; y and z follow at target_stride.  values is
// the band of the value pass, diagonal the diagonal slot of each row, rhs
// the x, y, z blocks at 0, n, 2n.  *pair_count receives the kept pairs.
// 0, VK_STATUS_NO_MEMORY, or VK_STATUS_BAD_SIZE for too large a chunk.
int vk_curve_value_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, double f,
                        const double* targets, std::size_t target_stride, double* values,
                        double* rhs, const int* diagonal, std::int32_t* pair_count);

// Coupled rows of one order code over a chunk, unit target directions given
// as triples from the chunk's first sample.  Code 8 (normal) adds
// f sum_k w_k (t . S_1)^2 with f > 0; codes 4, 32, 256 (directions) add
// d sum_k w_k |S_k - (t . S_k) t|^2 and are called with f = -d, the plain
// product then being added back with weight d on the xx, yy, zz entries.
// Writes the coupled layout (row_start of each of the 3n rows, columns of
// every slot written); components collects the product flags xx, xy, xz,
// yy, yz, zz: a flag is set when a sample's product is nonzero and never
// cleared here (the caller clears them before its first chunk).
// 0, VK_STATUS_NO_MEMORY, or VK_STATUS_BAD_SIZE for too large a chunk.
int vk_curve_direction_rows(int code, const VK_CURVE_ROW_CHUNK_s& chunk, double f,
                            const double* directions, double* values, const int* row_start,
                            int* columns, std::uint8_t components[6],
                            std::int32_t* pair_count);

// ---------------------------------------------------------------------------
// Pieces shared with the point-term rows
// ---------------------------------------------------------------------------

struct VK_BAND_LAYOUT_s;

// The derivative of order r (0 to 3) of the tensor function N(u) M(v) along
// the uv direction (a, b), by the binomial expansion
// sum_s C(r, s) a^(r-s) b^s N^(r-s) M^(s); u_values[k u_stride] is N^(k),
// v_values[k v_stride] is M^(k).
double vk_tensor_derivative_along(int order, const double* u_values, int u_stride,
                                  const double* v_values, int v_stride, double a, double b);
// The same in two steps, for many functions at one direction: the
// coefficients C(r, s) a^(r-s) b^s, then the sum over s, for an order and
// strides that may be known to the compiler (std::integral_constant).
void vk_direction_coefficients(int order, double a, double b, double coefficients[4]);
template <class Order, class Stride>
inline double vk_tensor_derivative_sum(Order order, const double coefficients[4],
                                       const double* u_values, Stride u_stride,
                                       const double* v_values, Stride v_stride) {
  double sum = 0.0;
  for (int s = 0; s <= order; ++s)
    sum += coefficients[s] * (u_values[(order - s) * u_stride] * v_values[s * v_stride]);
  return sum;
}

// Adds the symmetric 3 x 3 block (xx, xy, xz, yy, yz, zz) that ties the
// unknowns k_p and k_q to the coupled layout, (du, dv) the offset of k_q
// from k_p in the upper band triangle (du > 0, or du = 0 and dv >= 0):
// the xx, yy and zz entries into the bands of k_p's x, y and z rows; the
// x-y and x-z entries into the full blocks of k_p's x row and the y-z
// entry into its y row, and for k_q != k_p their mirrors (offset
// (-du, -dv)) into k_q's rows.  Every slot written gets its column,
// relative to the row part's coordinate offset.  Exact zeros write nothing.
void vk_coupled_add_block(const VK_BAND_LAYOUT_s& layout, int n, double* values,
                          const int* row_start, int* columns, int k_p, int k_q, int du, int dv,
                          const double block[6]);

#endif
