// What every export shares at the boundary to plain C: an exhausted memory
// answers a status instead of an exception, a creation undone by one draws
// no id, and a call from inside a caller's callback cannot pull objects or
// scratch from under the operation that made the call.
#ifndef PELKOR_EXPORT_GUARD_H
#define PELKOR_EXPORT_GUARD_H

#include <exception>
#include <new>

#include "base/kernel_object.h"
#include "pelkor/pelkor_kernel.h"

// Closes an export's function-try-block.  Standard containers report an
// exhausted memory by throwing, and an exception reaching a C caller would
// terminate the host.  Any other exception is a fault and is left alone.
#define VK_EXPORT_CATCH \
  catch (const std::bad_alloc&) { return VK_STATUS_NO_MEMORY; }
#define VK_EXPORT_CATCH_VOID \
  catch (const std::bad_alloc&) { return; }

// True while a caller's callback runs: an export that would create, edit,
// free, solve or stop answers VK_STATUS_NOT_AVAILABLE then.
inline bool vk_called_from_callback() { return vk_callback_depth() > 0; }

// Held by every creating export: when an exception unwinds through it, the
// id counter goes back to where the call found it.
class VK_ID_REWIND_c {
 public:
  VK_ID_REWIND_c()
      : counter_(vk_kernel != nullptr ? vk_kernel->counter() : 0),
        exceptions_(std::uncaught_exceptions()) {}
  ~VK_ID_REWIND_c() {
    if (std::uncaught_exceptions() > exceptions_ && vk_kernel != nullptr)
      vk_kernel->rewind_counter(counter_);
  }
  VK_ID_REWIND_c(const VK_ID_REWIND_c&) = delete;
  VK_ID_REWIND_c& operator=(const VK_ID_REWIND_c&) = delete;

 private:
  std::uint32_t counter_;
  int exceptions_;
};

#endif
