// The session's ordered log: it listens to the window system (messages
// delivered, host-log lines), the kernel seam (each call as it starts) and
// the documents' replays, and catches up with the host's event log and
// command line at each of those, so that one list tells what happened in
// order.  Printed with windows, addresses and objects named by labels in
// order of appearance, so that a second run of the same session reads the
// same.
#ifndef PELKOR_HOST_SESSION_SESSION_LOG_H
#define PELKOR_HOST_SESSION_SESSION_LOG_H

#include <cstddef>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "document/doc.h"
#include "session/kernel_seam.h"
#include "windows/windows.h"

namespace host {

class HostSession;

class SessionLog : public WindowSystemObserver {
 public:
  // Starts listening; the session names objects for the printed log.
  explicit SessionLog(const HostSession& session);
  // Stops listening, putting back who listened before.
  ~SessionLog() override;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // A line of the session's own.
  void Note(const std::string& line);

  void OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) override;
  void OnHostLogLine(const std::string& line) override;

  // The labels of the picks the host refused, in order.
  const std::vector<std::string>& RefusedPicks() const { return refused_picks_; }

  // One line per entry, after taking in what the host logged since the
  // last one.
  std::string Text();

 private:
  struct Entry {
    enum Kind { line, window_message, kernel_call, event, replay };
    Kind kind = line;
    std::string text;  // a line; a message's text parameter, quoted
    HWND window = nullptr;
    std::string window_name;  // the session's name for it then; empty: none
    std::string control_name;  // the same for a control carried in lparam
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    bool posted = false;
    std::size_t call = 0;
    Event host_event;
    geo::Uuid output = geo::kNilUuid;
    bool replaced = false;  // the replay answered an object
  };
  class Printer;

  void Add(Entry entry);
  // Takes the event-log entries and command-line text made since the last
  // look, in that order: neither source tells when it grows.
  void CatchUp();
  static void OnKernelCall(std::size_t index);
  void OnReplay(const Object& output, const Object* answer);

  const HostSession& session_;
  std::vector<Entry> entries_;
  std::size_t events_seen_ = 0;
  std::size_t command_line_seen_ = 0;
  std::vector<std::string> refused_picks_;
  WindowSystemObserver* previous_observer_ = nullptr;
  kernel_seam::CallObserver previous_call_observer_ = nullptr;
  Doc::ReplayHook previous_replay_hook_;
};

}  // namespace host

#endif
