// Inside the kernel seam: the clock on the caller's callbacks.  While it
// runs, the spy hands the kernel each curve constraint's evaluation and
// projection callbacks wrapped in a stopwatch, so that the time a kernel
// call spends back in the caller is known apart from the kernel's own.
#ifndef PELKOR_HOST_SESSION_CALLBACK_CLOCK_H
#define PELKOR_HOST_SESSION_CALLBACK_CLOCK_H

#include <pelkor/pelkor_kernel.h>

namespace host {
namespace kernel_seam {

// The callbacks' time and count since the program started, over every
// wrapped callback.
struct CallbackTotals {
  double seconds = 0.0;
  long count = 0;
};
CallbackTotals CallbackTotalsSoFar();

// The record a curve constraint's call hands on: the caller's own, or,
// while the clock runs, a copy whose callbacks are wrapped.  The copy
// lives as long as this; the kernel keeps only the callbacks, which stay.
class ClockedCurveCst {
 public:
  explicit ClockedCurveCst(const VK_CURVE_CST_DATA_s* data);
  ClockedCurveCst(const ClockedCurveCst&) = delete;
  ClockedCurveCst& operator=(const ClockedCurveCst&) = delete;

  const VK_CURVE_CST_DATA_s* Data() const { return data_; }

 private:
  const VK_CURVE_CST_DATA_s* data_;
  VK_CURVE_CST_DATA_s copy_{};
  VK_CURVE_CST_TERM_s terms_[9] = {};
  VK_EXTERNAL_EVAL_s evals_[9] = {};
  VK_EXTERNAL_EVAL_s global_{};
};

}  // namespace kernel_seam
}  // namespace host

#endif
