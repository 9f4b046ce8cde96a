// Deep copies of the kernel's records, following only the pointers the
// kernel's own checks would follow.
#include "session/kernel_records.h"

namespace host {
namespace kernel_records {

namespace {

// How much of a knot block the kernel reads: its multiplicities one by one
// until a bad one, its knots only when the multiplicities sum to
// degree + count + 1, and the control points only after that.
struct KnotBlockExtent {
  // Counts the multiplicities up to and including the first bad one, since that one too had to be
  // read to be refused.
  int multiplicities = 0;
  // Either 0 or the full distinct_count; a knot block is never logged with only part of its knots.
  int knots = 0;
  // True only when every check passed; the control points may be sized from the counts only then.
  bool whole = false;
};

KnotBlockExtent knot_block_extent(int degree, int count, int distinct_count, const double* knots,
                                  const std::int32_t* multiplicities) {
  KnotBlockExtent extent;
  // Widened before adding, so the total does not overflow an int. A cubic with 5 control points
  // needs multiplicities that sum to 3 + 5 + 1 = 9. As each multiplicity is at least 1, a
  // distinct_count above the total can never fit and is refused before anything is read.
  const std::int64_t total = static_cast<std::int64_t>(degree) + count + 1;
  // A degree of at least 1 with at least degree + 1 control points, as the
  // kernel reads the block: negative counts must not multiply to a size.
  if (degree < 1 || count < degree + 1 || distinct_count < 2 || knots == nullptr || multiplicities == nullptr ||
      distinct_count > total)
    return extent;
  // Example with degree 3 and count 5: {4, 1, 4} sums to 9 and gives 3 multiplicities, 3 knots and
  // whole; {4, 4} sums to 8 and gives 2 multiplicities and no knots; {4, 0, 4} stops at the 0 with
  // 2 multiplicities.
  std::int64_t sum = 0;
  for (int i = 0; i < distinct_count; ++i) {
    // Set before the test, so that an early return still counts the value just read.
    extent.multiplicities = i + 1;
    if (multiplicities[i] < 1 || multiplicities[i] > static_cast<std::int64_t>(degree) + 1)
      return extent;
    sum += multiplicities[i];
  }
  if (sum != total) return extent;
  extent.knots = distinct_count;
  extent.whole = true;
  return extent;
}

LoggedValue integers(const std::int32_t* values, std::int64_t count) {
  // Answers an empty value and not an empty list, so a null pointer and a count cut to 0 by the
  // extent look the same in the log.
  if (values == nullptr || count < 1) return LoggedValue();
  LoggedValue list = LoggedValue::List();
  for (std::int64_t i = 0; i < count; ++i) list.Append(LoggedValue::Integer(values[i]));
  return list;
}

LoggedValue reals(const double* values, std::int64_t count) {
  // The callers pass a count already cut down by the extent, so this loop never reads further than
  // the checks allow.
  if (values == nullptr || count < 1) return LoggedValue();
  LoggedValue list = LoggedValue::List();
  for (std::int64_t i = 0; i < count; ++i) list.Append(LoggedValue::Real(values[i]));
  return list;
}

LoggedValue reserved_bytes(const std::uint8_t reserved[2]) {
  return LoggedValue::List().Append(LoggedValue::Integer(reserved[0])).Append(LoggedValue::Integer(reserved[1]));
}

// Adds one direction's knot block under the field names prefix + "degree", ...
KnotBlockExtent add_knot_block(LoggedValue& record, const char* prefix, int degree, int count,
                               int distinct_count, const double* knots,
                               const std::int32_t* multiplicities, const std::uint8_t reserved[2]) {
  // With the prefix "u_" the fields are u_degree, u_count and so on; a curve passes "" and gets
  // the bare names.
  const std::string p = prefix;
  // Worked out once and returned at the end, because the caller needs it again to size the control
  // points.
  const KnotBlockExtent extent = knot_block_extent(degree, count, distinct_count, knots, multiplicities);
  record.Add(p + "degree", LoggedValue::Integer(degree));
  record.Add(p + "count", LoggedValue::Integer(count));
  record.Add(p + "distinct_count", LoggedValue::Integer(distinct_count));
  // The counts above are logged as given, even when nonsensical, while the arrays are logged only
  // as far as the extent goes. A refused block thus still shows why it was refused.
  record.Add(p + "knots", reals(knots, extent.knots));
  record.Add(p + "multiplicities", integers(multiplicities, extent.multiplicities));
  record.Add(p + "reserved", reserved_bytes(reserved));
  return extent;
}

// A curve may lie in the parameter plane or in space, while a surface's control points are
// accepted only with dimension 3.
bool curve_dimension(int dimension) { return dimension == 2 || dimension == 3; }

std::int64_t curve_control_values(const VK_BCURVE_DATA_s& curve, const KnotBlockExtent& extent) {
  // A 0 here makes reals answer an empty value and copy_into copy nothing. The test of the
  // dimension keeps a stray number in that field from becoming an array length.
  if (!extent.whole || !curve_dimension(curve.dimension) || curve.control_points == nullptr) return 0;
  // The number of doubles, not of points: 5 control points of dimension 3 are 15 values. The first
  // factor is widened so the product is taken in 64 bits.
  return static_cast<std::int64_t>(curve.count) * curve.dimension;
}

std::int64_t surface_control_values(const VK_BSURF_DATA_s& surface, const KnotBlockExtent& u,
                                    const KnotBlockExtent& v) {
  // Both directions must be whole, since a bad count in either one would give the net a wrong
  // size.
  if (!u.whole || !v.whole || surface.dimension != 3 || surface.control_points == nullptr) return 0;
  // A net of 4 by 5 control points of dimension 3 is 60 doubles.
  return static_cast<std::int64_t>(surface.u_count) * surface.v_count * surface.dimension;
}

LoggedValue term(const VK_CURVE_CST_TERM_s* term) {
  if (term == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  record.Add("weight", LoggedValue::Real(term->weight));
  record.Add("source", LoggedValue::Integer(term->source));
  // source decides which of the two pointers is followed; the other may never have been set by the
  // caller. Both fields are added all the same, one of them empty, so every term has the same
  // shape in the log.
  record.Add("curve", term->source == VK_TERM_SOURCE_CURVE ? Bcurve(term->curve) : LoggedValue());
  record.Add("eval", term->source == VK_TERM_SOURCE_CALLBACK ? ExternalEval(term->eval) : LoggedValue());
  return record;
}

LoggedValue position(const VK_PT_POSITION_s& point) {
  LoggedValue record = LoggedValue::Record();
  record.Add("weight", LoggedValue::Real(point.weight));
  record.Add("u", LoggedValue::Real(point.u));
  record.Add("v", LoggedValue::Real(point.v));
  record.Add("x", LoggedValue::Real(point.x));
  record.Add("y", LoggedValue::Real(point.y));
  record.Add("z", LoggedValue::Real(point.z));
  record.Add("tolerance_class", LoggedValue::Integer(point.tolerance_class));
  record.Add("interior", LoggedValue::Integer(point.interior));
  return record;
}

template <class Copy>
void copy_into(std::vector<Copy>& into, const Copy* from, std::int64_t count) {
  // With a null pointer or a count of 0 the vector stays empty, which data_or_null then turns into
  // a null pointer.
  if (from != nullptr && count > 0) into.assign(from, from + count);
}

template <class Copy>
const Copy* data_or_null(const std::vector<Copy>& values) {
  // data() of an empty vector need not be null, so the test is needed to keep an absent array
  // absent in the copied record.
  return values.empty() ? nullptr : values.data();
}

}  // namespace

LoggedValue Weights(const VK_ENERGY_WEIGHTS_s* weights) {
  // Every record function here takes null for "no record" and answers an empty value, so callers
  // can pass nested pointers on without a test.
  if (weights == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  record.Add("first", LoggedValue::Real(weights->first));
  record.Add("second", LoggedValue::Real(weights->second));
  record.Add("third", LoggedValue::Real(weights->third));
  record.Add("reserved", LoggedValue::Integer(weights->reserved));
  return record;
}

LoggedValue Settings(const VK_VSURF_SETTINGS_s* settings) {
  if (settings == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  // The weights sit behind a pointer of their own and become a nested record, or an empty value
  // when the settings carry none.
  record.Add("weights", Weights(settings->weights));
  record.Add("max_control_points", LoggedValue::Integer(settings->max_control_points));
  record.Add("quad_sided", LoggedValue::Integer(settings->quad_sided));
  record.Add("mode", LoggedValue::Integer(settings->mode));
  record.Add("level", LoggedValue::Integer(settings->level));
  record.Add("angle_enabled", LoggedValue::Integer(settings->angle_enabled));
  record.Add("keep_refined", LoggedValue::Integer(settings->keep_refined));
  record.Add("strict", LoggedValue::Integer(settings->strict));
  record.Add("boundary_loop", LoggedValue::Integer(settings->boundary_loop));
  record.Add("projection_fallback", LoggedValue::Integer(settings->projection_fallback));
  record.Add("uv_flow", LoggedValue::Integer(settings->uv_flow));
  record.Add("tolerance", LoggedValue::Real(settings->tolerance));
  record.Add("angle", LoggedValue::Real(settings->angle));
  return record;
}

LoggedValue Bcurve(const VK_BCURVE_DATA_s* curve) {
  if (curve == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  const KnotBlockExtent extent = add_knot_block(record, "", curve->degree, curve->count,
                                                curve->distinct_count, curve->knots,
                                                curve->multiplicities, curve->reserved);
  record.Add("rational", LoggedValue::Integer(curve->rational));
  record.Add("dimension", LoggedValue::Integer(curve->dimension));
  // Depends on the extent from the knot block above: if the multiplicities do not add up, the
  // control points are left out even when the pointer is set.
  record.Add("control_points", reals(curve->control_points, curve_control_values(*curve, extent)));
  return record;
}

LoggedValue Bsurf(const VK_BSURF_DATA_s* surface) {
  if (surface == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  // Each direction is checked against its own degree and count; the results meet only in
  // surface_control_values.
  const KnotBlockExtent u = add_knot_block(record, "u_", surface->u_degree, surface->u_count,
                                           surface->u_distinct_count, surface->u_knots,
                                           surface->u_multiplicities, surface->u_reserved);
  const KnotBlockExtent v = add_knot_block(record, "v_", surface->v_degree, surface->v_count,
                                           surface->v_distinct_count, surface->v_knots,
                                           surface->v_multiplicities, surface->v_reserved);
  record.Add("rational", LoggedValue::Integer(surface->rational));
  record.Add("dimension", LoggedValue::Integer(surface->dimension));
  record.Add("control_points", reals(surface->control_points, surface_control_values(*surface, u, v)));
  return record;
}

LoggedValue ExternalEval(const VK_EXTERNAL_EVAL_s* eval) {
  if (eval == nullptr) return LoggedValue();
  // The kernel copies the context only for n in 1 ... 10.
  const bool readable = eval->n >= 1 && eval->n <= 10;
  LoggedValue record = LoggedValue::Record();
  record.Add("n", LoggedValue::Integer(eval->n));
  // n is the length of both context arrays. With n = 11 neither is read, yet n itself and the
  // function's address are still logged.
  record.Add("ctx_ints", readable ? integers(eval->ctx_ints, eval->n) : LoggedValue());
  record.Add("ctx_bytes", readable && eval->ctx_bytes != nullptr
                              ? LoggedValue::Bytes(eval->ctx_bytes, static_cast<std::size_t>(eval->n))
                              : LoggedValue());
  // The callback is logged by its address only and not called.
  record.Add("fn", LoggedValue::Address(reinterpret_cast<const void*>(eval->fn)));
  return record;
}

LoggedValue CurveCst(const VK_CURVE_CST_DATA_s* data) {
  if (data == nullptr) return LoggedValue();
  LoggedValue record = LoggedValue::Record();
  record.Add("uv_curve", Bcurve(data->uv_curve));
  record.Add("t0", LoggedValue::Real(data->t0));
  record.Add("t1", LoggedValue::Real(data->t1));
  record.Add("flags", LoggedValue::Integer(data->flags));
  record.Add("tol_class", LoggedValue::Integer(data->tol_class));
  record.Add("interior", LoggedValue::Integer(data->interior));
  record.Add("reserved1", LoggedValue::Integer(data->reserved1));
  record.Add("closest_param", LoggedValue::Address(reinterpret_cast<const void*>(data->closest_param)));
  record.Add("global_mask", LoggedValue::Integer(data->global_mask));
  record.Add("reserved2", LoggedValue::Integer(data->reserved2));
  // The mask decides whether the pointer means anything; with a mask of 0 it is not followed.
  record.Add("global_eval", data->global_mask != 0 ? ExternalEval(data->global_eval) : LoggedValue());
  // A term is read only when its bit, 0x1 << index, is set.
  LoggedValue terms = LoggedValue::List();
  // The list always has nine entries, so a term's place in it is its index. With flags 0x5, bits 0
  // and 2 are set: entries 0 and 2 are read and the other seven stay empty.
  for (int index = 0; index < 9; ++index)
    terms.Append((data->flags & (1 << index)) != 0 ? term(data->terms[index]) : LoggedValue());
  record.Add("terms", std::move(terms));
  return record;
}

LoggedValue Positions(int count, const VK_PT_POSITION_s* points) {
  // Also keeps a negative count from the caller away from the loop and the array.
  if (points == nullptr || count < 1) return LoggedValue();
  LoggedValue list = LoggedValue::List();
  for (int i = 0; i < count; ++i) list.Append(position(points[i]));
  return list;
}

LoggedValue PositionNormals(int count, const VK_PT_POSITION_NORMAL_DATA_s* points) {
  if (points == nullptr || count < 1) return LoggedValue();
  LoggedValue list = LoggedValue::List();
  for (int i = 0; i < count; ++i) {
    LoggedValue record = LoggedValue::Record();
    // Nested as a record of its own, with the same fields that Positions logs for a point.
    record.Add("position", position(points[i].position));
    record.Add("normal_weight", LoggedValue::Real(points[i].normal_weight));
    record.Add("normal", reals(points[i].normal, 3));
    list.Append(std::move(record));
  }
  return list;
}

LoggedValue BoundaryPieces(int count, const VK_BOUNDARY_PIECE_s* pieces) {
  // VK_get_outer_boundary_loop can succeed with a count of 0 and null pieces; that is logged as an
  // empty value.
  if (pieces == nullptr || count < 1) return LoggedValue();
  LoggedValue list = LoggedValue::List();
  for (int i = 0; i < count; ++i) {
    LoggedValue record = LoggedValue::Record();
    record.Add("cst_id", LoggedValue::Integer(pieces[i].cst_id));
    record.Add("along", LoggedValue::Integer(pieces[i].along));
    record.Add("u_start", LoggedValue::Real(pieces[i].u_start));
    record.Add("v_start", LoggedValue::Real(pieces[i].v_start));
    record.Add("u_end", LoggedValue::Real(pieces[i].u_end));
    record.Add("v_end", LoggedValue::Real(pieces[i].v_end));
    list.Append(std::move(record));
  }
  return list;
}

LoggedValue Reals(const double* values, int count) { return reals(values, count); }

// record_ starts as a plain copy that still points into the caller's arrays. The arrays are then
// copied as far as the extent allows and the three pointers turned to the copies, so nothing of
// the caller's memory is needed afterwards.
OwnedBcurve::OwnedBcurve(const VK_BCURVE_DATA_s& curve) : record_(curve) {
  const KnotBlockExtent extent = knot_block_extent(curve.degree, curve.count, curve.distinct_count,
                                                   curve.knots, curve.multiplicities);
  copy_into(knots_, curve.knots, extent.knots);
  copy_into(multiplicities_, curve.multiplicities, extent.multiplicities);
  copy_into(control_points_, curve.control_points, curve_control_values(curve, extent));
  // Set only after all the copying, since filling a vector may move its storage. degree and count
  // keep the source's values even when an array was refused, so a reader must test the pointers
  // for null before using the counts.
  record_.knots = data_or_null(knots_);
  record_.multiplicities = data_or_null(multiplicities_);
  record_.control_points = data_or_null(control_points_);
}

OwnedBcurve::~OwnedBcurve() = default;

// Works as OwnedBcurve does, with a knot block for each direction. If only v is bad, u's knots are
// still copied, but the control points, which need both, become null.
OwnedBsurf::OwnedBsurf(const VK_BSURF_DATA_s& surface) : record_(surface) {
  const KnotBlockExtent u = knot_block_extent(surface.u_degree, surface.u_count,
                                              surface.u_distinct_count, surface.u_knots,
                                              surface.u_multiplicities);
  const KnotBlockExtent v = knot_block_extent(surface.v_degree, surface.v_count,
                                              surface.v_distinct_count, surface.v_knots,
                                              surface.v_multiplicities);
  copy_into(u_knots_, surface.u_knots, u.knots);
  copy_into(u_multiplicities_, surface.u_multiplicities, u.multiplicities);
  copy_into(v_knots_, surface.v_knots, v.knots);
  copy_into(v_multiplicities_, surface.v_multiplicities, v.multiplicities);
  copy_into(control_points_, surface.control_points, surface_control_values(surface, u, v));
  // All five pointers must be replaced; one left out would still lead into the source's arrays and
  // dangle once those are gone.
  record_.u_knots = data_or_null(u_knots_);
  record_.u_multiplicities = data_or_null(u_multiplicities_);
  record_.v_knots = data_or_null(v_knots_);
  record_.v_multiplicities = data_or_null(v_multiplicities_);
  record_.control_points = data_or_null(control_points_);
}

OwnedBsurf::~OwnedBsurf() = default;

}  // namespace kernel_records
}  // namespace host
