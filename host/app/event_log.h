// The host's ordered event log: what the display, the dock bar and the
// dialogs were asked to do, in order, so that tests and the scripted
// session read one story.  Addresses are kept apart from the text, so a
// reader can print them as stable labels.
#ifndef PELKOR_HOST_EVENT_LOG_H
#define PELKOR_HOST_EVENT_LOG_H

#include <string>
#include <vector>

#include "geometry/values.h"

namespace host {

struct Event {
  std::string operation;              // e.g. "DrawLine", "OnShowDockBar"
  std::string arguments;              // its values as text, addresses left out
  std::vector<const void*> objects;   // the addresses it was handed, in order
  std::wstring view;                  // the view drawn in; empty outside a redraw
  bool drawn = false;                 // a drawing call: color holds the object colour
  geo::Color color;
};

void LogEvent(const Event& event);
const std::vector<Event>& EventLog();
void ClearEventLog();

// The events whose operation is `operation`, in order.
std::vector<Event> EventsNamed(const std::string& operation);

}  // namespace host

#endif
