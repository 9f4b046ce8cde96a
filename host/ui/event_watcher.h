// host::EventWatcher: a plug-in object that would hear of document
// events.  The host sends it none; it keeps its registered and enabled
// flags, which is all a panel asks of it.
#ifndef PELKOR_HOST_EVENT_WATCHER_H
#define PELKOR_HOST_EVENT_WATCHER_H

namespace host {

class EventWatcher {
 public:
  EventWatcher();
  virtual ~EventWatcher();
  EventWatcher(const EventWatcher&) = delete;
  EventWatcher& operator=(const EventWatcher&) = delete;

  // Registering a registered watcher, or unregistering one that is not,
  // answers false.
  bool Register();
  bool UnRegister();
  bool IsRegistered() const { return registered_; }
  void Enable(bool enable) { enabled_ = enable; }
  bool IsEnabled() const { return enabled_; }

 private:
  bool registered_ = false;
  bool enabled_ = true;
};

}  // namespace host

#endif
