// The Laplacian fairing: umbrella operators with inverse-edge-length
// weights over each point's fan, harmonic when no fixed point spreads its
// umbrella, else biharmonic (the umbrella applied twice), with ghost points
// in the target's tangent plane closing the fans along boundary curves
// that carry a normal; one dense LU solve for x, y and z together.
#include "initialisation/laplacian_fairing.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/surface_point.h"
#include "initialisation/triangle_mesh.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// The curve's direction at a boundary point is read from the target this
// share of its interval away.
constexpr double kDirectionStep = 0.001;
// At a border point an interior fan edge weighs half again as much, which
// with the border term leaves the umbrella along the border only.
constexpr double kBorderInteriorWeight = 1.5;

VK_VEC3_s at(const VS_TOPOLOGY_POINT_s* p) {
  return VK_VEC3_s{p->coordinates[0], p->coordinates[1], p->coordinates[2]};
}

// The caller must pass an end of e: for a point that is not on the edge this returns the start.
VS_TOPOLOGY_POINT_s* far_end(const VS_TOPOLOGY_EDGE_s* e, const VS_TOPOLOGY_POINT_s* p) {
  return e->start == p ? e->end : e->start;
}

// A border edge keeps its one triangle in first and null in second, so crossing it from that
// triangle gives null. The walks in collect_fan read that null as the mesh border.
VS_TOPOLOGY_TRIANGLE_s* across(const VS_TOPOLOGY_EDGE_s* e, const VS_TOPOLOGY_TRIANGLE_s* t) {
  return e->first == t ? e->second : e->first;
}

bool touches(const VS_TOPOLOGY_EDGE_s* e, const VS_TOPOLOGY_POINT_s* p) {
  return e->start == p || e->end == p;
}

// The edge of t at p other than x (any edge at p when x is null).
VS_TOPOLOGY_EDGE_s* edge_at(const VS_TOPOLOGY_TRIANGLE_s* t, const VS_TOPOLOGY_POINT_s* p,
                            const VS_TOPOLOGY_EDGE_s* x) {
  for (const VS_TOPOLOGY_CYCLE_s& c : t->cycle)
    if (c.edge != x && touches(c.edge, p)) return c.edge;
  return nullptr;
}

// A triangle is covered once an edge of it at p is in the fan: the walk
// crosses every interior edge it collects, so both its triangles were seen.
bool covered(const VS_FAN_s& fan, const VS_TOPOLOGY_TRIANGLE_s* t, const VS_TOPOLOGY_POINT_s* p) {
  for (std::int32_t j = 0; j < fan.count; ++j)
    for (const VS_TOPOLOGY_CYCLE_s& c : t->cycle)
      if (c.edge == fan.edges[j] && touches(c.edge, p)) return true;
  return false;
}

void add_scaled(double s, const VK_VEC3_s& x, VK_VEC3_s* out) {
  out->x += s * x.x;
  out->y += s * x.y;
  out->z += s * x.z;
}

// The linked state is a 1-based index into the mesh points: state 1 gives points[0], while 0, a
// negative value or one past the count gives null, which callers take as a sample without a mesh
// point.
VS_TOPOLOGY_POINT_s* mesh_point_of(const VK_CURVE_SAMPLE_s* sample, VS_MESH_s* mesh) {
  if (sample->link == nullptr) return nullptr;
  const std::int32_t state = sample->link->state;
  if (state <= 0 || state > mesh->points.count) return nullptr;
  return &mesh->points[state - 1];
}

// The result is written even when the evaluation fails, so callers test the status before they use
// it.
int evaluate3(VS_CURVE_CST_PARA_c* cst, double t, int request, VK_VEC3_s* out) {
  double value[3] = {0.0, 0.0, 0.0};
  const int status = cst->evaluate_target(t, request, value);
  *out = VK_VEC3_s{value[0], value[1], value[2]};
  return status;
}

}  // namespace

int vs_place_ghost_points(const VK_VEC3_s& p, const VK_VEC3_s& a, const VK_VEC3_s& b,
                          const VK_VEC3_s& n, double d, int c, VK_VEC3_s* ghosts) {
  c = std::min(c, VS_FAIRING_MAX_GHOSTS);
  // Rounding can push the dot product of two unit vectors just past 1 in size, where acos gives
  // NaN; the clamp prevents that. A straight boundary has a = b, so phi is pi; a boundary that
  // doubles back has a = -b and phi is 0.
  const double phi = std::acos(std::clamp(-vk_dot3(a, b), -1.0, 1.0));
  VK_VEC3_s s, e1, e2;
  vk_add3(a, b, &s);
  // With n and the direction of travel a + b, this cross product points to the right of the
  // boundary, the outside when the surface lies on the left. It vanishes when a and b cancel or
  // their sum runs along n, and then no ghost is placed.
  vk_cross3(s, n, &e1);
  if (c <= 0 || !vk_normalize_3d(&e1)) return 0;
  vk_cross3(n, e1, &e2);
  for (int k = 1; k <= c; ++k) {
    // The arc is centred on e1 and k runs from 1 to c over c + 1 equal steps, so no ghost falls on
    // either end ray. For phi = pi and c = 3 the angles are -45, 0 and 45 degrees.
    const double alpha = -0.5 * phi + k * phi / (c + 1);
    VK_VEC3_s g = p;
    add_scaled(d * std::cos(alpha), e1, &g);
    add_scaled(d * std::sin(alpha), e2, &g);
    ghosts[k - 1] = g;
  }
  return c;
}

VS_LAPLACIAN_FAIRING_c::VS_LAPLACIAN_FAIRING_c(VS_VSURF_INIT_PARA_c* init_para)
    : owner(init_para) {}

VS_LAPLACIAN_FAIRING_c::~VS_LAPLACIAN_FAIRING_c() = default;

int VS_LAPLACIAN_FAIRING_c::run(const VS_CURVE_SAMPLE_TABLE_s& table, VS_MESH_s* mesh) {
  int status = mesh->build_incidence();
  if (status != VK_STATUS_OK) return status;
  // Nothing to move counts as success, and the mesh's edge lengths are then left as they were.
  if (!number_free_points(mesh)) return VK_STATUS_OK;
  status = allocate();
  if (status != VK_STATUS_OK) return status;
  // From here on an edge's length field is read as the inverse length, which is the weight w. Code
  // that needs a real distance has to take 1.0 / e->length.
  mesh->invert_edge_lengths();
  status = assemble(table, mesh);
  if (status != VK_STATUS_OK) return status;
  status = solve();
  if (status != VK_STATUS_OK) return status;
  return write_back(mesh);
}

bool VS_LAPLACIAN_FAIRING_c::number_free_points(VS_MESH_s* mesh) {
  n = 0;
  m = 0;
  if (mesh->points.count <= static_cast<std::int64_t>(mesh->base_point_count)) return false;
  for (std::int64_t i = 0; i < mesh->points.count; ++i) {
    VS_TOPOLOGY_POINT_s& p = mesh->points[i];
    // The -1 means that this point's weight is not known yet. spread depends on it to tell rows
    // that still wait for scaling from rows whose weight is set, including a weight of 0.
    p.work_double = -1.0;
    // Fixed points count towards m as well, because fans are also collected around them and share
    // the same scratch.
    m = std::max(m, p.fill);
    // A point without a triangle would give an empty row.
    const bool free = i >= static_cast<std::int64_t>(mesh->base_point_count) && p.fill > 0;
    p.incident = free ? n++ : VS_FAIRING_FIXED;
  }
  return n > 0;
}

int VS_LAPLACIAN_FAIRING_c::allocate() {
  ld = static_cast<std::int32_t>(vk_padded_size(n, sizeof(double)));
  // The product is formed in 64 bits: 50000 free points already need more than 2.5e9 cells, beyond
  // a 32-bit integer.
  const std::int64_t cells = static_cast<std::int64_t>(n) * ld;
  // Zeroing matters for the matrix and right-hand sides, since the rows are built by accumulation.
  // The fan has room for two edges per triangle, the worst case when no two triangles at a point
  // share an edge, and the umbrella has one more entry for the centre.
  const bool made =
      vk_reuse_zeroed(&matrix, &matrix_room, cells) &&
      vk_reuse_zeroed(&rhs, &rhs_room, 3 * static_cast<std::int64_t>(ld)) &&
      vk_reuse_zeroed(&fan, &fan_room, 2 * static_cast<std::int64_t>(m)) &&
      vk_reuse_zeroed(&pivots, &pivots_room, std::int64_t{n}) &&
      vk_reuse_zeroed(&umbrella, &umbrella_room, 2 * static_cast<std::int64_t>(m) + 1);
  return made ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// Each walk first goes back to the border, when it meets one, so that the
// forward walk lists an open fan from one border edge to the other.
void VS_LAPLACIAN_FAIRING_c::collect_fan(const VS_TOPOLOGY_POINT_s* p, VS_FAN_s* out) const {
  out->count = 0;
  out->open = false;
  // The fan lives in scratch shared by all calls, so the next collect_fan overwrites it. Finish
  // with one point before collecting the next; the umbrella entries follow the same rule.
  out->edges = fan.get();
  const std::int32_t capacity = 2 * m;
  // A point where several separate groups of triangles meet needs one walk for each group, and
  // covered skips triangles that an earlier walk has passed.
  for (std::int32_t k = 0; k < p->fill; ++k) {
    VS_TOPOLOGY_TRIANGLE_s* start = p->incidence[k];
    VS_TOPOLOGY_EDGE_s* x = edge_at(start, p, nullptr);
    if (x == nullptr || covered(*out, start, p)) continue;
    VS_TOPOLOGY_TRIANGLE_s* t = start;
    bool closed = false;
    // The step limit ends the backward walk even if the triangles never lead back to start or to a
    // border.
    for (std::int32_t step = 0; step <= p->fill; ++step) {
      VS_TOPOLOGY_TRIANGLE_s* next = across(x, t);
      if (next == nullptr) break;
      if (next == start) {
        closed = true;
        break;
      }
      VS_TOPOLOGY_EDGE_s* y = edge_at(next, p, x);
      if (y == nullptr) break;
      t = next;
      x = y;
    }
    // A closed fan has no border edge to begin with, so the forward walk restarts from the first
    // triangle and its first edge, and stops when that edge comes round again. Four triangles then
    // give four edges, whereas an open fan of four gives five.
    if (closed) {
      t = start;
      x = edge_at(start, p, nullptr);
    }
    const VS_TOPOLOGY_EDGE_s* first = x;
    if (out->count >= capacity) return;
    out->edges[out->count++] = x;
    for (std::int32_t step = 0; step <= p->fill; ++step) {
      VS_TOPOLOGY_EDGE_s* y = edge_at(t, p, x);
      if (y == nullptr || y == first || out->count >= capacity) break;
      out->edges[out->count++] = y;
      VS_TOPOLOGY_TRIANGLE_s* next = across(y, t);
      if (next == nullptr) {
        out->open = true;
        break;
      }
      t = next;
      x = y;
    }
  }
}

void VS_LAPLACIAN_FAIRING_c::form_umbrella(VS_TOPOLOGY_POINT_s* p, const VS_FAN_s& fan_of_p,
                                           double weight, VS_UMBRELLA_s* u) const {
  u->count = 0;
  u->entries = umbrella.get();
  u->known = VK_VEC3_s{0.0, 0.0, 0.0};
  auto add = [u](VS_TOPOLOGY_POINT_s* x, double coefficient, double w) {
    // Both negative marks, fixed and treated, mean that the position is known, so the term goes to
    // the known side and takes no entry.
    if (x->incident < 0) {
      add_scaled(coefficient, at(x), &u->known);
      return;
    }
    // A free point met twice is merged into one entry, so that spread visits its row once.
    for (std::int32_t i = 0; i < u->count; ++i) {
      if (u->entries[i].point == x) {
        u->entries[i].coefficient += coefficient;
        return;
      }
    }
    u->entries[u->count++] = VS_UMBRELLA_ENTRY_s{x, x->incident, coefficient, w};
  };
  for (std::int32_t j = 0; j < fan_of_p.count; ++j) {
    const VS_TOPOLOGY_EDGE_s* e = fan_of_p.edges[j];
    add(far_end(e, p), weight * e->length, e->length);
  }
  // The centre goes through the same path: a free p gets an entry with coefficient -1, a fixed one
  // moves -P to the known side.
  add(p, -1.0, 0.0);
  if (!fan_of_p.open) return;
  const VK_VEC3_s P = at(p);
  for (std::int32_t j = 0; j < fan_of_p.count; ++j) {
    const VS_TOPOLOGY_EDGE_s* e = fan_of_p.edges[j];
    if (e->second == nullptr) continue;
    // The border term uses coordinates as they stand before the solve, so it adds no unknowns.
    // With w = 2 and weight = 0.1, s is 0.1: the term adds 0.3 P and takes away 0.2 X, which
    // offsets the 0.2 X that the interior edge contributed above.
    const double s = 0.5 * e->length * weight;
    add_scaled(3.0 * s, P, &u->known);
    add_scaled(-2.0 * s, at(far_end(e, p)), &u->known);
  }
}

// The equation is row times unknowns plus known side equals zero, hence the minus signs on the
// right. The x, y and z sides share the row and lie ld apart in rhs.
void VS_LAPLACIAN_FAIRING_c::add_to_row(std::int32_t k, double factor, const VS_UMBRELLA_s& u) {
  double* row = matrix.get() + static_cast<std::int64_t>(k) * ld;
  for (std::int32_t i = 0; i < u.count; ++i)
    row[u.entries[i].index] += factor * u.entries[i].coefficient;
  rhs[k] -= factor * u.known.x;
  rhs[ld + k] -= factor * u.known.y;
  rhs[2 * ld + k] -= factor * u.known.z;
}

// Rows spread before their own point is reached wait for its weight, which
// then scales them; later ones take it at once.  Every row ends as
// weight(Q) sum_P w_QP U(P) - U(Q).
void VS_LAPLACIAN_FAIRING_c::spread(const VS_TOPOLOGY_POINT_s* p, const VS_UMBRELLA_s& u) {
  for (std::int32_t i = 0; i < u.count; ++i) {
    const VS_UMBRELLA_ENTRY_s& q = u.entries[i];
    // This branch is met for a free p only, as a fixed centre has no entry. It must run once per
    // point, after work_double is set: it scales what earlier umbrellas left in the row, then
    // subtracts U(p). A weight of 0 wipes those contributions and leaves the plain harmonic
    // equation.
    if (q.point == p) {
      const double s = p->work_double > 0.0 ? p->work_double : 0.0;
      double* row = matrix.get() + static_cast<std::int64_t>(q.index) * ld;
      for (std::int32_t j = 0; j < n; ++j) row[j] *= s;
      for (int c = 0; c < 3; ++c) rhs[c * ld + q.index] *= s;
      add_to_row(q.index, -1.0, u);
      continue;
    }
    const double weight = q.point->work_double;
    // A row with weight 0 has had its own turn and stays harmonic, so later umbrellas must not
    // reach it.
    if (weight == 0.0) continue;
    add_to_row(q.index, weight < 0.0 ? q.w : weight * q.w, u);
  }
}

int VS_LAPLACIAN_FAIRING_c::treat_normal_boundary(const VS_CURVE_SAMPLE_LIST_s& chain,
                                                  VS_CURVE_CST_PARA_c* cst, VS_MESH_s* mesh) {
  const VS_TOPOLOGY_POINT_s* previous = nullptr;
  const VK_CURVE_SAMPLE_s* sample = chain.first;
  while (sample != nullptr && mesh_point_of(sample, mesh) == nullptr) sample = sample->next;
  while (sample != nullptr) {
    VS_TOPOLOGY_POINT_s* p = mesh_point_of(sample, mesh);
    const VK_CURVE_SAMPLE_s* following = sample->next;
    VS_TOPOLOGY_POINT_s* next = nullptr;
    for (; following != nullptr; following = following->next) {
      next = mesh_point_of(following, mesh);
      if (next != nullptr && next != p) break;
    }
    // A search that runs off the chain can leave next at p itself or at null; both mean that there
    // is no next point.
    if (following == nullptr) next = nullptr;
    const int status = treat_normal_boundary_point(p, sample->t, previous, next, cst);
    if (status != VK_STATUS_OK) return status;
    previous = p;
    sample = following;
  }
  return VK_STATUS_OK;
}

int VS_LAPLACIAN_FAIRING_c::treat_normal_boundary_point(VS_TOPOLOGY_POINT_s* p, double t,
                                                        const VS_TOPOLOGY_POINT_s* previous,
                                                        const VS_TOPOLOGY_POINT_s* next,
                                                        VS_CURVE_CST_PARA_c* cst) {
  // A point shared by two curves is treated by the first one that succeeds; its mark is then no
  // longer the fixed one, so its umbrella is not spread twice.
  if (p->fill == 0 || p->incident != VS_FAIRING_FIXED) return VK_STATUS_OK;
  VS_FAN_s fan_of_p;
  collect_fan(p, &fan_of_p);
  bool reaches_free = false;
  const VS_TOPOLOGY_POINT_s* border[2] = {nullptr, nullptr};
  int borders = 0;
  double lengths = 0.0;
  double w_sum = 0.0;
  for (std::int32_t j = 0; j < fan_of_p.count; ++j) {
    const VS_TOPOLOGY_EDGE_s* e = fan_of_p.edges[j];
    reaches_free = reaches_free || far_end(e, p)->incident >= 0;
    if (e->second == nullptr && borders < 2) border[borders++] = far_end(e, p);
    lengths += 1.0 / e->length;
    w_sum += e->length;
  }
  if (!reaches_free || borders < 2) return VK_STATUS_OK;
  // The mean edge length of the fan becomes the ghosts' distance. Stored inverses 0.5 and 0.25
  // stand for lengths 2 and 4, so d is 3.
  const double d = lengths / fan_of_p.count;

  VK_VEC3_s normal;
  int status = evaluate3(cst, t, VK_CST_NORMAL, &normal);
  if (status != VK_STATUS_OK) return status;
  vk_normalize_3d(&normal);

  const VS_TOPOLOGY_POINT_s* before = nullptr;
  // The curve's own neighbours settle which border point comes first, as long as one of them is
  // joined to p by a border edge. Null never matches, because both border points are set here.
  if (previous == border[0] || previous == border[1])
    before = previous;
  else if (next == border[0] || next == border[1])
    before = next == border[0] ? border[1] : border[0];
  if (before == nullptr) {
    // Step from t to the side that stays inside the interval.
    const double h = kDirectionStep * (cst->interval[1] - cst->interval[0]);
    const bool forward = t + h <= cst->interval[1];
    VK_VEC3_s here, there, along, across_border;
    status = evaluate3(cst, t, VK_CST_POSITION, &here);
    if (status == VK_STATUS_OK)
      status = evaluate3(cst, forward ? t + h : t - h, VK_CST_POSITION, &there);
    if (status != VK_STATUS_OK) return status;
    if (forward)
      vk_sub3(there, here, &along);
    else
      vk_sub3(here, there, &along);
    // The vector runs from border[1] to border[0], so a positive dot product with the curve's
    // direction puts border[0] ahead and makes border[1] the point before.
    vk_sub3(at(border[0]), at(border[1]), &across_border);
    before = vk_dot3(along, across_border) > 0.0 ? border[1] : border[0];
  }
  const VS_TOPOLOGY_POINT_s* after = before == border[0] ? border[1] : border[0];

  VK_VEC3_s a, b;
  vk_sub3(at(p), at(before), &a);
  vk_sub3(at(after), at(p), &b);
  if (!vk_normalize_3d(&a) || !vk_normalize_3d(&b)) return VK_STATUS_OK;
  VK_VEC3_s ghosts[VS_FAIRING_MAX_GHOSTS];
  const int c = vs_place_ghost_points(at(p), a, b, normal, d, fan_of_p.count, ghosts);
  if (c == 0) return VK_STATUS_OK;
  ghost_points += c;

  // A ghost counts as an edge of length d with weight 1 / d. Three ghosts at d = 3 add 1 to the
  // sum of the real edges' weights.
  const double weight = 1.0 / (c / d + w_sum);
  fan_of_p.open = false;  // the ghosts close it
  VS_UMBRELLA_s u;
  form_umbrella(p, fan_of_p, weight, &u);
  for (int k = 0; k < c; ++k) add_scaled(weight / d, ghosts[k], &u.known);
  // An umbrella without free entries touches no row, so the point keeps its fixed mark and does
  // not switch the system to biharmonic.
  if (u.count == 0) {
    p->work_double = -1.0;
    return VK_STATUS_OK;
  }
  p->work_double = weight;
  spread(p, u);
  p->incident = VS_FAIRING_TREATED;
  ++treated;
  return VK_STATUS_OK;
}

int VS_LAPLACIAN_FAIRING_c::assemble(const VS_CURVE_SAMPLE_TABLE_s& table, VS_MESH_s* mesh) {
  treated = 0;
  ghost_points = 0;
  // Step A.1: the boundary curves with a normal.
  if (owner != nullptr) {
    // Step A has to be complete before step B, which reads treated to choose the equation and the
    // treated marks to sum the weights. Until then the free points keep weight -1, so their rows
    // collect unscaled terms.
    for (std::uint64_t i = 0; i < table.count; ++i) {
      VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(table.entries[i]);
      if (cst == nullptr || (cst->flags & VK_CST_NORMAL) == 0 || cst->interior == 1) continue;
      const int status = treat_normal_boundary(table.entries[i], cst, mesh);
      if (status != VK_STATUS_OK) return status;
    }
  }
  // Step A.2: fixed points inside the mesh.
  VS_FAN_s fan_of_p;
  VS_UMBRELLA_s u;
  for (VS_TOPOLOGY_POINT_s& p : mesh->points) {
    if (p.incident != VS_FAIRING_FIXED || p.source == nullptr || p.source->type != VS_POINT_INNER)
      continue;
    collect_fan(&p, &fan_of_p);
    // An inner fixed point with an open or empty fan stays plainly fixed, since no ghosts are
    // placed for it here.
    if (fan_of_p.open || fan_of_p.count == 0) continue;
    double w_sum = 0.0;
    for (std::int32_t j = 0; j < fan_of_p.count; ++j) w_sum += fan_of_p.edges[j]->length;
    const double weight = 1.0 / w_sum;
    form_umbrella(&p, fan_of_p, weight, &u);
    if (u.count == 0) {
      p.work_double = -1.0;
      continue;
    }
    p.work_double = weight;
    spread(&p, u);
    p.incident = VS_FAIRING_TREATED;
    ++treated;
  }
  // Step B: the free points in index order, which is array order.
  const bool biharmonic = treated > 0;
  for (VS_TOPOLOGY_POINT_s& p : mesh->points) {
    if (p.incident < 0) continue;
    collect_fan(&p, &fan_of_p);
    double w_sum = 0.0;
    double w_unfixed = 0.0;
    int unfixed = 0;
    for (std::int32_t j = 0; j < fan_of_p.count; ++j) {
      const VS_TOPOLOGY_EDGE_s* e = fan_of_p.edges[j];
      const bool interior = e->second != nullptr;
      w_sum += fan_of_p.open && interior ? kBorderInteriorWeight * e->length : e->length;
      // Treated neighbours count too, since their umbrellas were spread into this row; plainly
      // fixed ones have none to offer.
      if (far_end(e, &p)->incident != VS_FAIRING_FIXED) {
        w_unfixed += e->length;
        ++unfixed;
      }
    }
    form_umbrella(&p, fan_of_p, 1.0 / w_sum, &u);
    if (!biharmonic) {
      add_to_row(p.incident, 1.0, u);
      continue;
    }
    // At least three neighbours with an umbrella are needed for the biharmonic row. Inverse
    // lengths 1, 1 and 2 give the weight 0.25; with two such neighbours the weight is 0 and the
    // row becomes harmonic. It must be set before spread, which scales the row by it.
    p.work_double = unfixed > 2 ? 1.0 / w_unfixed : 0.0;
    spread(&p, u);
  }
  return VK_STATUS_OK;
}

int VS_LAPLACIAN_FAIRING_c::solve() {
  // A positive result reports an exact zero pivot and is treated as failure like a bad argument,
  // before the factors are used for the solve.
  if (vk_kit_dgetrf(n, n, matrix.get(), ld, pivots.get()) != 0) return VK_STATUS_SOLVE_FAILED;
  if (vk_kit_dgetrs('T', n, 3, matrix.get(), ld, pivots.get(), rhs.get(), ld) != 0)
    return VK_STATUS_SOLVE_FAILED;
  return VK_STATUS_OK;
}

// Every point after the base points keeps its coordinates in the mesh's
// pool, so they are written there; the dgetrf flags exact zero pivots only,
// so a near-singular system shows as coordinates that are not finite.
int VS_LAPLACIAN_FAIRING_c::write_back(VS_MESH_s* mesh) {
  // The whole solution is checked before the first write, so a failure cannot leave the mesh half
  // moved.
  for (int c = 0; c < 3; ++c)
    for (std::int32_t k = 0; k < n; ++k)
      if (!std::isfinite(rhs[c * ld + k])) return VK_STATUS_SOLVE_FAILED;
  const double* const pool_end = mesh->pool + 3 * VS_MESH_POOL_POINTS;
  // std::less orders pointers even when they belong to different arrays, which the built-in
  // comparison does not promise. Coordinates may lie outside the pool, so the range test needs
  // that.
  const std::less<const double*> below;
  for (VS_TOPOLOGY_POINT_s& p : mesh->points) {
    // The second bound compares the end of the three coordinates, so a point that ends exactly at
    // the pool's end is still written.
    if (p.incident < 0 || below(p.coordinates, mesh->pool) || below(pool_end, p.coordinates + 3))
      continue;
    double* xyz = mesh->pool + (p.coordinates - mesh->pool);
    for (int c = 0; c < 3; ++c) xyz[c] = rhs[c * ld + p.incident];
  }
  return VK_STATUS_OK;
}
