// The four-sided mapping of the initial parameterisation: the boundary is
// cut into sides at its corners, and each side's curves are laid out as
// straight uv segments along the rim of a rectangle of area 99, in
// proportion to their 3-D lengths.
#include <algorithm>
#include <cmath>
#include <new>

#include "initialisation/chain_linking.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/parameterisation_strategies.h"

namespace {

// The rectangle's area: the same domain size whatever the model's size.
constexpr double VS_QUAD_UV_AREA = 99.0;
// Side lengths below this span no rectangle, nor ratios below the next.
constexpr double VS_QUAD_MIN_SIDE = 1e-12;
constexpr double VS_QUAD_MIN_RATIO = 1e-9;
// Joints whose tangents' squared cosine is not above this (about 3.6
// degrees) are corners.
constexpr double VS_SMOOTH_SQUARED_COS = 0.996;
// The joints' position tolerance: this share of the spread, or of the
// position tolerance when that is smaller.
constexpr double VS_JOINT_SPREAD_SHARE = 0.001;
constexpr double VS_JOINT_TOLERANCE_SHARE = 0.8;
// Normal or curvature conditions bend the surface between two open sides
// away from the straight connection: the height gets this much more.
constexpr double VS_NORMAL_HEIGHT_FACTOR = 1.19;
// A closed loop whose longest side exceeds this many times the other three
// together is too thin to map.
constexpr double VS_MAX_SIDE_SHARE = 9.0;
// Cumulative positions this close to the extent are the extent.
constexpr double VS_SNAP_TO_EXTENT = 1e-12;
// Where the sides are compared, in shares of their lengths.
constexpr double VS_ORIENT_NEAR = 0.3;
// This share and VS_ORIENT_NEAR must add up to 1: orient_sides pairs sample k with sample 3 - k
// for the opposite direction, which compares matching places only when the shares are symmetric
// about the middle.
constexpr double VS_ORIENT_FAR = 0.7;

bool vs_is_loop_end(const VS_CHAIN_LINK_s& link) {
  return link.kind == VS_LINK_OPEN_END || link.kind == VS_LINK_CLOSED_END;
}

// The curve behind a link and its 3-D length.
VS_CURVE_CST_PARA_c* vs_link_curve(const VS_VSURF_INIT_PARA_c& surface,
                                   const VS_CHAIN_LINK_s& link, double* length) {
  // Both a missing constraint and a length that cannot be had give null. Each caller turns that
  // into a refusal of the four-sided mapping, so length may only be read after a non-null result.
  VS_CURVE_CST_PARA_c* cst = surface.chain_constraint(*link.chain);
  if (cst == nullptr || !vs_para_curve_length(cst, length)) return nullptr;
  return cst;
}

// The closed loop of list rotated to start at node: the same links, every
// one joined to the next and the last closing the loop.
int vs_rotate_loop(const VS_LINK_LIST_s& list, const VS_LINK_NODE_s* start,
                   VS_LINK_LIST_s* rotated) {
  // The walk wraps from the last node to list.first, so only the link count ends it. The kinds are
  // rewritten because the old closing link may now sit in the middle, where walk_side would take
  // it for the end of the loop.
  const VS_LINK_NODE_s* node = start;
  for (std::int64_t k = 0; k < list.count; ++k) {
    VS_CHAIN_LINK_s link = node->link;
    link.kind = k + 1 == list.count ? VS_LINK_CLOSED_END : VS_LINK_JOINED;
    if (rotated->append(link) != VK_STATUS_OK) return VK_STATUS_NO_MEMORY;
    node = node->next != nullptr ? node->next : list.first;
  }
  return VK_STATUS_OK;
}

}  // namespace

// Keeps the ratio b / a while fixing the area: W * H = ratio * W * W = 99. The negated comparisons
// also refuse NaN lengths, and W and H stay untouched on refusal.
bool vk_rectangle_of_area_99(double a, double b, double* W, double* H) {
  if (!(a >= VS_QUAD_MIN_SIDE && b >= VS_QUAD_MIN_SIDE)) return false;
  const double ratio = b / a;
  if (!(ratio >= VS_QUAD_MIN_RATIO)) return false;
  *W = std::sqrt(VS_QUAD_UV_AREA / ratio);
  *H = ratio * *W;
  return true;
}

int VS_PARA_QUAD_SURF_c::run(int loops, std::int32_t closed, const VS_LINK_LIST_s& first) {
  // The reset comes before the checks, so a refused mapping leaves no boundary loop from an
  // earlier run behind.
  owner->boundary_loop.reset();
  if (!accepts(loops, closed)) return VK_STATUS_NOT_FOUR_SIDED;
  return loops == 2 ? run_two_open_loops(first) : run_closed_loop(first);
}

bool VS_PARA_QUAD_SURF_c::accepts(int loops, std::int32_t closed) const {
  const bool two_open = loops == 2 && closed != 3;
  const bool one_closed = loops == 1 && closed == 3;
  if (!two_open && !one_closed) return false;
  // A constraint that is not a curve, or a curve whose interior is 1, has no place on the rim, so
  // a single one refuses the mapping for the whole surface.
  for (const VK_CST_c* cst : owner->csts) {
    const auto* curve = dynamic_cast<const VS_CURVE_CST_PARA_c*>(cst);
    if (curve == nullptr || curve->interior == 1) return false;
  }
  return true;
}

int VS_PARA_QUAD_SURF_c::run_two_open_loops(const VS_LINK_LIST_s& first) {
  VS_QUAD_SIDE_s side1;
  VS_QUAD_SIDE_s side2;
  // The first side has to stop with links left over, and the second has to use up the list. A
  // corner inside either open loop therefore refuses the mapping: after one in the first loop, the
  // second walk ends at that loop's end with links still following.
  if (!walk_side(first.first, false, &side1) || !walk_side(side1.stop, true, &side2))
    return VK_STATUS_NOT_FOUR_SIDED;
  int o = 0;
  double m = 0.0;
  if (!orient_sides(side1, side2, &o, &m)) return VK_STATUS_NOT_FOUR_SIDED;
  int normal = 0;
  int curvature = 0;
  owner->get_curve_normal_flags(&normal, &curvature);
  if (normal != 0 || curvature != 0) m *= VS_NORMAL_HEIGHT_FACTOR;
  double W = 0.0;
  double H = 0.0;
  // The mean side length gives the width and the mean distance m the height: sides of 20 and 24
  // with m = 18 give a = 22, b = 18, hence W = 11 and H = 9. Side 2 is laid from W back to 0 when
  // it runs against side 1.
  if (!vk_rectangle_of_area_99(0.5 * (side1.length + side2.length), m, &W, &H) ||
      !map_side(side1, false, false, W, 0.0) || !map_side(side2, false, o == 1, W, H))
    return VK_STATUS_NOT_FOUR_SIDED;
  return loop_of_two_sides(side1, side2, o, W, H);
}

int VS_PARA_QUAD_SURF_c::run_closed_loop(const VS_LINK_LIST_s& first) {
  VS_QUAD_SIDE_s lead;
  // The list may start in the middle of a side, so this walk only looks for the first corner. With
  // links A B C D E, a corner before B and a smooth joint from E to A, the rotated loop B C D E A
  // keeps E and A in one side. A loop without a corner between its links is refused here.
  if (!walk_side(first.first, false, &lead)) return VK_STATUS_NOT_FOUR_SIDED;
  VS_LINK_LIST_s rotated;
  if (vs_rotate_loop(first, lead.stop, &rotated) != VK_STATUS_OK) return VK_STATUS_NO_MEMORY;

  VS_QUAD_SIDE_s sides[4];
  const VS_LINK_NODE_s* start = rotated.first;
  double total = 0.0;
  double longest = 0.0;
  for (int k = 0; k < 4; ++k) {
    // The first three walks must stop at a corner and the fourth must reach the end of the list,
    // so three corners fail at k = 2 and five at k = 3.
    if (!walk_side(start, k == 3, &sides[k])) return VK_STATUS_NOT_FOUR_SIDED;
    start = sides[k].stop;
    total += sides[k].length;
    longest = std::max(longest, sides[k].length);
  }
  // Sides of 20, 1, 0.5 and 0.5 are refused, as 20 exceeds 9 * 2.
  if (longest > VS_MAX_SIDE_SHARE * (total - longest)) return VK_STATUS_NOT_FOUR_SIDED;

  double W = 0.0;
  double H = 0.0;
  if (!vk_rectangle_of_area_99(0.5 * (sides[0].length + sides[2].length),
                               0.5 * (sides[1].length + sides[3].length), &W, &H))
    return VK_STATUS_NOT_FOUR_SIDED;
  // Counter-clockwise round the rectangle from (0, 0).
  if (!map_side(sides[0], false, false, W, 0.0) || !map_side(sides[1], true, false, H, W) ||
      !map_side(sides[2], false, true, W, H) || !map_side(sides[3], true, true, H, 0.0))
    return VK_STATUS_NOT_FOUR_SIDED;
  return loop_of_four_sides(sides);
}

bool VS_PARA_QUAD_SURF_c::walk_side(const VS_LINK_NODE_s* start, bool end_required,
                                    VS_QUAD_SIDE_s* side) const {
  // Sides are half-open: stop is the first node that no longer belongs to the side, null at the
  // end of the list. The joint before start is not tested, since the caller has already settled
  // that a side begins there.
  side->first = start;
  side->length = 0.0;
  for (const VS_LINK_NODE_s* node = start; node != nullptr; node = node->next) {
    if (node != start && !is_smooth_joint(node->prev->link, node->link)) {
      side->stop = node;
      return !end_required;
    }
    double length = 0.0;
    if (vs_link_curve(*owner, node->link, &length) == nullptr) return false;
    side->length += length;
    if (vs_is_loop_end(node->link)) {
      side->stop = node->next;
      // The end of a loop is accepted only if the list ends with it exactly when the caller
      // requires that.
      return end_required == (side->stop == nullptr);
    }
  }
  return false;
}

bool VS_PARA_QUAD_SURF_c::is_smooth_joint(const VS_CHAIN_LINK_s& a,
                                          const VS_CHAIN_LINK_s& b) const {
  VK_VEC3_s pa{};
  VK_VEC3_s pb{};
  VK_VEC3_s ta{};
  VK_VEC3_s tb{};
  // Link a is left at its T1 end when it runs along its curve, and b is entered at its T0 end;
  // running against the curve swaps the ends. End data that cannot be had makes the joint a
  // corner.
  const int end_a = a.along == 1 ? VS_END_T1 : VS_END_T0;
  const int end_b = b.along == 1 ? VS_END_T0 : VS_END_T1;
  if (!owner->chain_end_data(a, end_a, &pa, &ta, nullptr) ||
      !owner->chain_end_data(b, end_b, &pb, &tb, nullptr))
    return false;
  const double tolerance = std::min(VS_JOINT_SPREAD_SHARE * owner->spread,
                                    VS_JOINT_TOLERANCE_SHARE * owner->tolerances[VK_TOL_POSITION_0]);
  double cos2 = 0.0;
  return vk_near3(pa, pb, tolerance) && vk_squared_cos3(ta, tb, &cos2) &&
         cos2 > VS_SMOOTH_SQUARED_COS;
}

bool VS_PARA_QUAD_SURF_c::orient_sides(const VS_QUAD_SIDE_s& a, const VS_QUAD_SIDE_s& b, int* o,
                                       double* m) const {
  // Start, 30%, 70% and end of each side.
  const double shares[4] = {0.0, VS_ORIENT_NEAR, VS_ORIENT_FAR, 1.0};
  VK_VEC3_s pa[4];
  VK_VEC3_s pb[4];
  for (int k = 0; k < 4; ++k) {
    if (!point_at_arc_length(a, shares[k] * a.length, &pa[k]) ||
        !point_at_arc_length(b, shares[k] * b.length, &pb[k]))
      return false;
  }
  // Four distances of 2 in the same direction against a sum of 20 in the opposite one give o = 0
  // and m = 2. A tie counts as opposite.
  double same = 0.0;
  double opposite = 0.0;
  for (int k = 0; k < 4; ++k) {
    same += vk_distance3(pa[k], pb[k]);
    opposite += vk_distance3(pa[k], pb[3 - k]);
  }
  *o = same < opposite ? 0 : 1;
  *m = std::min(same, opposite) / 4.0;
  return true;
}

bool VS_PARA_QUAD_SURF_c::point_at_arc_length(const VS_QUAD_SIDE_s& side, double x,
                                              VK_VEC3_s* point) const {
  double before = 0.0;
  for (const VS_LINK_NODE_s* node = side.first; node != side.stop; node = node->next) {
    double length = 0.0;
    VS_CURVE_CST_PARA_c* cst = vs_link_curve(*owner, node->link, &length);
    if (cst == nullptr) return false;
    // The lengths are summed in the same order as in walk_side, so x equal to side.length still
    // falls in the last link.
    if (x <= before + length) {
      // The share of the length is used as a share of the parameter interval, which is exact only
      // for a curve of constant speed. For links of lengths 2 and 6, x = 3.5 gives share 0.25 of
      // the second: on the interval [0, 4], t = 1 along the curve and t = 3 against it.
      const double share = (x - before) / length;
      const double t0 = cst->interval[0];
      const double t1 = cst->interval[1];
      const double t = node->link.along == 1 ? t0 + (t1 - t0) * share : t1 - (t1 - t0) * share;
      double value[3];
      if (cst->evaluate_target(t, VK_CST_POSITION, value) != VK_STATUS_OK) return false;
      *point = VK_VEC3_s{value[0], value[1], value[2]};
      return true;
    }
    before += length;
  }
  return false;
}

bool VS_PARA_QUAD_SURF_c::map_side(const VS_QUAD_SIDE_s& side, bool along_v, bool reversed,
                                   double extent, double constant) const {
  const auto place = [&](double s) {
    const double running = reversed ? extent - s : s;
    return along_v ? VK_VEC2_s{constant, running} : VK_VEC2_s{running, constant};
  };
  double accumulated = 0.0;
  double previous = 0.0;
  for (const VS_LINK_NODE_s* node = side.first; node != side.stop; node = node->next) {
    double length = 0.0;
    VS_CURVE_CST_PARA_c* cst = vs_link_curve(*owner, node->link, &length);
    if (cst == nullptr) return false;
    accumulated += length;
    // Lengths 1, 2 and 3 on an extent of 12 end at 2, 6 and 12. Each segment starts at the
    // previous end, so neighbours share their uv point exactly, and the snap lets the last one
    // meet the rectangle's corner despite rounding.
    double s = extent * accumulated / side.length;
    if (node->next == side.stop && std::fabs(s - extent) <= VS_SNAP_TO_EXTENT) s = extent;
    VK_VEC2_s start = place(previous);
    VK_VEC2_s end = place(s);
    // The segment is given in the curve's own direction, so a link that runs against its curve
    // swaps the ends.
    if (node->link.along != 1) std::swap(start, end);
    if (cst->set_uv_segment(start, end) != VK_STATUS_OK) return false;
    previous = s;
  }
  return true;
}

void VS_PARA_QUAD_SURF_c::append_pieces(const VS_QUAD_SIDE_s& side, bool reversed,
                                        std::vector<VK_BOUNDARY_PIECE_s>* pieces) const {
  // Running a side backwards takes both steps, flipping each piece's direction and reversing their
  // order; from keeps the pieces of earlier sides in place. The constraint is not tested for null,
  // so the side must have passed map_side first.
  const std::size_t from = pieces->size();
  for (const VS_LINK_NODE_s* node = side.first; node != side.stop; node = node->next) {
    VK_BOUNDARY_PIECE_s piece{};
    piece.cst_id = static_cast<std::int32_t>(owner->chain_constraint(*node->link.chain)->id());
    piece.along = node->link.along == 1 ? 1 : 0;
    if (reversed) piece.along = 1 - piece.along;
    pieces->push_back(piece);
  }
  if (reversed) std::reverse(pieces->begin() + static_cast<std::ptrdiff_t>(from), pieces->end());
}

int VS_PARA_QUAD_SURF_c::loop_of_two_sides(const VS_QUAD_SIDE_s& side1,
                                           const VS_QUAD_SIDE_s& side2, int o, double W,
                                           double H) {
  // A gap is a straight piece of the rim with no curve behind it, so it carries its own uv ends.
  const auto gap = [](double u0, double v0, double u1, double v1) {
    VK_BOUNDARY_PIECE_s piece{};
    piece.along = 1;
    piece.u_start = u0;
    piece.v_start = v0;
    piece.u_end = u1;
    piece.v_end = v1;
    return piece;
  };
  std::vector<VK_BOUNDARY_PIECE_s> pieces;
  try {
    append_pieces(side1, false, &pieces);
    pieces.push_back(gap(W, 0.0, W, H));
    // The loop needs side 2 to run from (W, H) to (0, H). With o = 0 it was laid from 0 to W, so
    // its pieces are reversed; with o = 1 they already run that way.
    append_pieces(side2, o == 0, &pieces);
    pieces.push_back(gap(0.0, H, 0.0, 0.0));
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
  return store_loop(pieces);
}

int VS_PARA_QUAD_SURF_c::loop_of_four_sides(const VS_QUAD_SIDE_s (&sides)[4]) {
  std::vector<VK_BOUNDARY_PIECE_s> pieces;
  try {
    for (const VS_QUAD_SIDE_s& side : sides) append_pieces(side, false, &pieces);
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
  return store_loop(pieces);
}

int VS_PARA_QUAD_SURF_c::store_loop(const std::vector<VK_BOUNDARY_PIECE_s>& pieces) {
  VS_BOUNDARY_LOOP_s& loop = owner->boundary_loop;
  const int status = loop.store_pieces(pieces.data(), static_cast<int>(pieces.size()));
  if (status != VK_STATUS_OK) return status;
  // The state changes only after the pieces are stored, so a failed store never marks the loop as
  // built.
  loop.state = VS_LOOP_BUILT;
  return VK_STATUS_OK;
}
