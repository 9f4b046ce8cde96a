// The behaviours of a curve constraint: each holds its term's weight, the
// source of its targets and the evaluator that source selects, and fetches
// the targets of its order code before writing rows.
#include "constraints/curve_behaviors.h"

#include <new>

#include "constraints/constraint.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_rows.h"

// Turns one term of a curve constraint into rows of the solver's system. A behaviour is
// initialised from its term while still without an owner; once the constraint adopts it, the row
// methods read the owner's samples, interval and length. Each row pass first fetches the targets,
// then scales the weight by half the parameter span and hands the samples on in chunks. The pair
// count is carried from chunk to chunk and forgotten when the surface definition changes.
VK_CURVE_CST_BEHAVIOR_BASE_c::~VK_CURVE_CST_BEHAVIOR_BASE_c() = default;

int VK_CURVE_CST_BEHAVIOR_BASE_c::init(const VK_CURVE_CST_TERM_s& term) {
  weight = vk_cube_weight(term.weight);
  source = term.source;
  pair_count = 0;
  evaluator.reset();
  if (term.source == VK_TERM_SOURCE_CALLBACK) {
    evaluator.reset(new (std::nothrow) VK_CURVE_CST_EVAL_RHS_EXTERNAL_c(*term.eval));
    if (!evaluator) return VK_STATUS_NO_MEMORY;
  } else if (term.source == VK_TERM_SOURCE_CURVE) {
    std::unique_ptr<VK_CURVE_CST_EVAL_RHS_INTERNAL_c> internal(
        new (std::nothrow) VK_CURVE_CST_EVAL_RHS_INTERNAL_c());
    if (!internal) return VK_STATUS_NO_MEMORY;
    // The copy is initialised before it is moved into evaluator, so a failure leaves the behaviour
    // with none instead of a half-built one.
    const int status = internal->init(*term.curve);
    if (status != VK_STATUS_OK) return status;
    evaluator = std::move(internal);
  }
  return VK_STATUS_OK;
}

int VK_CURVE_CST_BEHAVIOR_BASE_c::targets(int code, const double** out) {
  *out = nullptr;
  // Before adoption owner is null and the term's own evaluator is the one source of targets.
  if (owner != nullptr && owner->global_eval && (owner->global_eval->mask & code) != 0)
    return owner->targets_for_bit(code, out);
  if (evaluator) return evaluator->get_targets(code, out);
  return VK_STATUS_BAD_CST_PARAMETER;
}

double VK_CURVE_CST_BEHAVIOR_BASE_c::weight_for(int code) const { return weight_for(code, weight); }

double VK_CURVE_CST_BEHAVIOR_BASE_c::weight_for(int code, double stored) const {
  // The owner's length has to be known by now: its unset value of -1 would make the weight
  // negative. The interval must not be empty, because its span is a divisor.
  const VK_CST_OWNER_c& surface = *owner->owner;
  const double span = owner->interval[1] - owner->interval[0];
  return vk_term_order_weight(stored, code) *
         (owner->length * surface.weight_scale / (VK_CURVE_LENGTH_SHARE * surface.size)) /
         span;
}

int VK_CURVE_CST_BEHAVIOR_BASE_c::assemble_values(int code, int n, double* values, double* rhs,
                                                  const int* diagonal) {
  const double* target = nullptr;
  int status = targets(code, &target);
  if (status != VK_STATUS_OK) return status;
  const VK_CURVE_CST_SAMPLING_c& store = owner->samples;
  const int total = static_cast<int>(store.sample_count());
  // The span divided out in weight_for comes back here, so with a span of 4 the factor is w / 4 x
  // 0.5 x 4 = w / 2 and does not depend on how the curve is parameterised.
  const double f = weight_for(code) * 0.5 * (owner->interval[1] - owner->interval[0]);
  VK_CURVE_ROW_CHUNK_s chunk = vk_curve_row_chunk(owner->owner->bsurf);
  chunk.n = n;
  // The step reads the size the body has just stored, so chunks follow each other without gap or
  // overlap.
  for (int first = 0; first < total; first += chunk.samples) {
    chunk.samples = vk_curve_chunk_size(first, total);
    chunk.basis = store.basis() + first;
    chunk.weights = store.weights() + first;
    status = vk_curve_value_rows(code, chunk, f, target + first, store.sample_count(), values,
                                 rhs, diagonal, &pair_count);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VK_CURVE_CST_BEHAVIOR_MIX_BASE_c::assemble_directions(int code, int n, double* values,
                                                           const int* row_start, int* columns) {
  const double* target = nullptr;
  int status = targets(code, &target);
  if (status != VK_STATUS_OK) return status;
  const VK_CURVE_CST_SAMPLING_c& store = owner->samples;
  const int total = static_cast<int>(store.sample_count());
  const double d = weight_for(code);
  // The normal term penalises the cross-derivative along the normal; the
  // direction terms penalise what leaves the direction, I - t t^T.
  const double f = (owner->interval[1] - owner->interval[0]) * 0.5 *
                   (code == VK_CST_NORMAL ? d : -d);
  // Cleared once before the loop, since each chunk adds its marks to the same six flags.
  for (std::uint8_t& component : components) component = 0;
  VK_CURVE_ROW_CHUNK_s chunk = vk_curve_row_chunk(owner->owner->bsurf);
  chunk.n = n;
  for (int first = 0; first < total; first += chunk.samples) {
    chunk.samples = vk_curve_chunk_size(first, total);
    chunk.basis = store.basis() + first;
    chunk.weights = store.weights() + first;
    // Direction targets advance by three numbers per sample, so a chunk starting at sample 40
    // reads from entry 120; the value rows advance by one and pass the sample count along.
    status = vk_curve_direction_rows(code, chunk, f, target + 3 * first, values, row_start,
                                     columns, components, &pair_count);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

void VK_CURVE_CST_BEHAVIOR_MIX_BASE_c::invalidate() {
  // This override does not call the base version, so it has to reset the pair count itself.
  pair_count = 0;
  for (std::uint8_t& component : components) component = 0;
}
