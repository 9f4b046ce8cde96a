// Flags only: the host raises no document event.
#include "ui/event_watcher.h"

namespace host {

EventWatcher::EventWatcher() = default;

EventWatcher::~EventWatcher() = default;

bool EventWatcher::Register() {
  if (registered_) return false;
  registered_ = true;
  return true;
}

bool EventWatcher::UnRegister() {
  if (!registered_) return false;
  registered_ = false;
  return true;
}

}  // namespace host
