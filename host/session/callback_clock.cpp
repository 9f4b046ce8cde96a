// The callbacks' stopwatch: a fixed set of wrappers, one per slot, each
// calling the caller's function its slot holds.  A kernel keeps a function
// pointer and no word of the caller's beside the context, so the wrapper
// finds the function it stands for by its own address; a caller with more
// distinct callbacks than slots gets the rest unwrapped.
#include "session/callback_clock.h"

#include <chrono>
#include <utility>

#include "session/kernel_seam.h"

namespace host {
namespace kernel_seam {

namespace {

constexpr int kSlots = 16;

struct ClockState {
  bool on = false;
  CallbackTotals totals;
  VK_EXTERNAL_EVAL_FN evals[kSlots] = {};
  VK_CLOSEST_PARAM_FN projections[kSlots] = {};
};

ClockState& clock_state() {
  static ClockState state;
  return state;
}

// Adds the time from its making to its end to the totals.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  ~Stopwatch() {
    CallbackTotals& totals = clock_state().totals;
    totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    ++totals.count;
  }
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

template <int Slot>
int32_t clocked_eval(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, const double params[6],
                     int32_t request, double* out) {
  Stopwatch watch;
  return clock_state().evals[Slot](n, ctx_ints, ctx_bytes, params, request, out);
}

template <int Slot>
int32_t clocked_projection(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, const double params[6],
                           const double point[3], double* out) {
  Stopwatch watch;
  return clock_state().projections[Slot](n, ctx_ints, ctx_bytes, params, point, out);
}

template <class Sequence>
struct WrapperTable;
template <int... Slots>
struct WrapperTable<std::integer_sequence<int, Slots...>> {
  static constexpr VK_EXTERNAL_EVAL_FN evals[] = {&clocked_eval<Slots>...};
  static constexpr VK_CLOSEST_PARAM_FN projections[] = {&clocked_projection<Slots>...};
};
using Wrappers = WrapperTable<std::make_integer_sequence<int, kSlots>>;

// The wrapper standing for function in slots (taking a free slot the
// first time); function itself when null or no slot is free.
template <class Function>
Function wrapped(Function function, Function (&slots)[kSlots], const Function* wrappers) {
  if (function == nullptr) return function;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slots[slot] == nullptr) slots[slot] = function;
    if (slots[slot] == function) return wrappers[slot];
  }
  return function;
}

void wrap_eval(const VK_EXTERNAL_EVAL_s* eval, VK_EXTERNAL_EVAL_s& copy, const VK_EXTERNAL_EVAL_s*& pointer) {
  if (eval == nullptr) return;
  copy = *eval;
  copy.fn = wrapped(eval->fn, clock_state().evals, Wrappers::evals);
  pointer = &copy;
}

}  // namespace

void SetCallbackClock(bool on) { clock_state().on = on; }

CallbackTotals CallbackTotalsSoFar() { return clock_state().totals; }

ClockedCurveCst::ClockedCurveCst(const VK_CURVE_CST_DATA_s* data) : data_(data) {
  if (data == nullptr || !clock_state().on) return;
  copy_ = *data;
  copy_.closest_param = wrapped(data->closest_param, clock_state().projections, Wrappers::projections);
  // Only what the kernel reads: the global callback under a mask, a term
  // under its flag bit, its callback for a callback source.
  if (data->global_mask != 0) wrap_eval(data->global_eval, global_, copy_.global_eval);
  for (int bit = 0; bit < 9; ++bit) {
    if ((data->flags & (1 << bit)) == 0 || data->terms[bit] == nullptr) continue;
    terms_[bit] = *data->terms[bit];
    if (terms_[bit].source == VK_TERM_SOURCE_CALLBACK) wrap_eval(terms_[bit].eval, evals_[bit], terms_[bit].eval);
    copy_.terms[bit] = &terms_[bit];
  }
  data_ = &copy_;
}

}  // namespace kernel_seam
}  // namespace host
