// The event log is a plain vector: the host has one thread and nothing
// else writes to it.
#include "app/event_log.h"

namespace host {

namespace {
std::vector<Event>& events() {
  static std::vector<Event> log;
  return log;
}
}  // namespace

void LogEvent(const Event& event) { events().push_back(event); }

const std::vector<Event>& EventLog() { return events(); }

void ClearEventLog() { events().clear(); }

std::vector<Event> EventsNamed(const std::string& operation) {
  std::vector<Event> found;
  for (const Event& event : events())
    if (event.operation == operation) found.push_back(event);
  return found;
}

}  // namespace host
