// History: the record a command leaves with the object it made (references
// to its inputs, strings, a version), from which the command rebuilds the
// object when an input is edited.  host::History is the record being
// written while the command runs; the document keeps a copy with the
// object it adds, and hands it back to the command at replay.
#ifndef PELKOR_HOST_DOCUMENT_HISTORY_H
#define PELKOR_HOST_DOCUMENT_HISTORY_H

#include <map>
#include <vector>

#include "document/obj_ref.h"
#include "text/uuid.h"
#include "text/wide_string.h"

namespace geo {

// A record's values by value id.  Only strings live at this level.
class HistoryRecord {
 public:
  HistoryRecord();
  virtual ~HistoryRecord();
  HistoryRecord(const HistoryRecord&) = default;
  HistoryRecord& operator=(const HistoryRecord&) = default;

  // Stores text as value value_id, replacing any string there; false,
  // unchanged, for a null text.
  bool SetStringValue(int value_id, const wchar_t* text);
  // The string value value_id into text; false, text untouched, when the
  // record holds no string of that id.
  bool GetStringValue(int value_id, WString& text) const;

 private:
  std::map<int, WString> strings_;
};

}  // namespace geo

namespace host {

class Command;
class Doc;

class HistoryRecord : public geo::HistoryRecord {
 public:
  HistoryRecord();
  ~HistoryRecord() override;
  HistoryRecord(const HistoryRecord&) = default;
  HistoryRecord& operator=(const HistoryRecord&) = default;

  // The document holding the object made with the record; null while the
  // record is being written.
  Doc* Document() const { return document_; }
  // What the command set; 0 when it set nothing.
  int HistoryVersion() const { return version_; }
  // The references stored as value value_id, in order, into refs (which
  // is emptied first); false when the record holds no references of that
  // id.
  bool GetObjRefList(int value_id, ObjRefArray& refs) const;

  // Stores count references as value value_id; false, unchanged, for a
  // negative count or a null array with a positive count.
  bool SetObjRefValues(int value_id, int count, const ObjRef* refs);
  // False, unchanged, for a negative version.
  bool SetHistoryVersion(int version);

  // The command that replays the record.
  const geo::Uuid& CommandId() const { return command_id_; }
  // True when one of the record's references names object (any version
  // of it: the id and the document).
  bool ReferencesObject(const Object& object) const;

 private:
  friend class Doc;
  friend class History;

  geo::Uuid command_id_ = geo::kNilUuid;
  Doc* document_ = nullptr;
  int version_ = 0;
  std::map<int, std::vector<ObjRef>> refs_;
};

// The record a command writes while it runs.
class History {
 public:
  // A record to be replayed by command.
  explicit History(Command& command);
  virtual ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  bool SetObjRefValues(int value_id, int count, const ObjRef* refs);
  bool SetStringValue(int value_id, const wchar_t* text);
  bool SetHistoryVersion(int version);

  const HistoryRecord& Record() const { return record_; }

  // A test's switch: while set, the three setters refuse, the record
  // unchanged.
  void SetRefuseValues(bool refuse) { refuse_values_ = refuse; }

 private:
  HistoryRecord record_;
  bool refuse_values_ = false;
};

// Whether the command now running records history; a test sets it.
class HistoryManager {
 public:
  HistoryManager();
  virtual ~HistoryManager();
  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  // True unless set otherwise.
  bool RecordNextCommand() const { return record_next_command_; }
  void SetRecordNextCommand(bool record) { record_next_command_ = record; }

 private:
  bool record_next_command_ = true;
};

// The host's one history manager, made on first use; never null.
HistoryManager* TheHistoryManager();

}  // namespace host

#endif
