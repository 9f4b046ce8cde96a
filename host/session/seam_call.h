// Inside the kernel seam: one call under way, between the definition that
// received it and the log, the script and the ledger.
#ifndef PELKOR_HOST_SESSION_SEAM_CALL_H
#define PELKOR_HOST_SESSION_SEAM_CALL_H

#include <chrono>
#include <cstddef>
#include <type_traits>

#include "session/callback_clock.h"
#include "session/kernel_seam.h"

namespace host {
namespace kernel_seam {

class SeamCall {
 public:
  // Takes the call's place in the log now, so that a call made from
  // inside it (a callback that calls back) comes after it.
  explicit SeamCall(KernelFunction function);
  virtual ~SeamCall();
  SeamCall(const SeamCall&) = delete;
  SeamCall& operator=(const SeamCall&) = delete;

  bool Spying() const { return spying_; }
  // Spying, and the call went to no kernel (it answered for it).
  bool WithoutKernel();

  void Argument(const char* name, LoggedValue value);
  // An out parameter: none when the caller passed null, else value when
  // written; nothing when not written.
  void Output(const char* name, const void* pointer, bool written, LoggedValue value);

  // Spy: calls the kernel's definition of the function, whose type the
  // first parameter gives (its value, the seam's own, is not used); without
  // one the call is flagged and answers VK_STATUS_NOT_INITIALIZED.
  template <class Result, class... Parameters, class... Arguments>
  Result Forward(Result (*)(Parameters...), Arguments... arguments) {
    using Definition = Result (*)(Parameters...);
    const auto next = reinterpret_cast<Definition>(NextDefinition(function_));
    if (next == nullptr) {
      MarkWithoutKernel();
      if constexpr (std::is_void_v<Result>) return;
      else return VK_STATUS_NOT_INITIALIZED;
    }
    const ForwardClock clock(*this);
    return next(arguments...);
  }

  // Fake: the next scripted answer, or null (the call then flagged
  // unscripted).  Valid until the seam is reset.
  const FakeAnswer* Scripted();
  // A fresh id for an unscripted or id-less creation.
  int FreshId();

  // Records the answer and gives it back.
  int Finish(int status);
  void FinishWithoutAnswer();

 private:
  // Times the forwarded call into the entry, callbacks apart.
  class ForwardClock {
   public:
    explicit ForwardClock(SeamCall& call)
        : call_(call), start_(std::chrono::steady_clock::now()), callbacks_(CallbackTotalsSoFar()) {}
    ~ForwardClock() {
      const CallbackTotals now = CallbackTotalsSoFar();
      call_.NoteTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
                     now.seconds - callbacks_.seconds, now.count - callbacks_.count);
    }
    ForwardClock(const ForwardClock&) = delete;
    ForwardClock& operator=(const ForwardClock&) = delete;

   private:
    SeamCall& call_;
    std::chrono::steady_clock::time_point start_;
    CallbackTotals callbacks_;
  };

  void NoteTime(double seconds, double callback_seconds, long callbacks);
  void MarkWithoutKernel();
  KernelCall& entry();

  KernelFunction function_;
  bool spying_;
  std::size_t index_;
};

// The ledger's side of the calls.
void LedgerCreated(int id, int owner, KernelFunction created_by);
void LedgerRemoved(int id);
// A surface and everything it owns.
void LedgerFreed(int id);
void LedgerStopped();

}  // namespace kernel_seam
}  // namespace host

#endif
