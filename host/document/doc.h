// host::Doc, the model a command works on: its unit system and tolerances,
// the object table, the edits a user makes (transform, replace, delete,
// undo) with the history replays they set off, and the redraw requests
// the views answer.  No object the document ever held is freed before the
// document, so geometry addresses handed out stay readable after an edit.
#ifndef PELKOR_HOST_DOCUMENT_DOC_H
#define PELKOR_HOST_DOCUMENT_DOC_H

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "document/doc_object.h"
#include "document/history.h"
#include "geometry/units.h"
#include "geometry/xform.h"

namespace host {

class BrepObject;

class DocProperties {
 public:
  const geo::UnitsAndTolerances& UnitsAndTolerances() const { return units_; }
  geo::UnitsAndTolerances& UnitsAndTolerances() { return units_; }
  void SetUnitsAndTolerances(const geo::UnitsAndTolerances& units) { units_ = units; }

 private:
  geo::UnitsAndTolerances units_;
};

class Doc {
 public:
  explicit Doc(geo::unit_system units = geo::unit_system::millimeters);
  virtual ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // Unique per document in the process, never reused; never 0.
  unsigned int RuntimeSerialNumber() const { return serial_; }
  // The live document with that serial number; null when none.
  static Doc* FromRuntimeSerialNumber(unsigned int serial);

  DocProperties& Properties() { return properties_; }
  const DocProperties& Properties() const { return properties_; }

  // Adds object, which the document then owns, with a new id.  False,
  // leaving the object to the caller, for a null object, one already in a
  // document, one without geometry, or while the document refuses adds.
  bool AddObject(Object* object, bool reference = false, bool in_instance_definition = false);
  // Add a copy of the geometry with the attributes (defaults when null)
  // and, when history is not null, a copy of its record, which the
  // document keeps and replays.  The new object, or null when refused.
  PointObject* AddPointObject(const geo::Point3d& point, const geo::ObjectAttributes* attributes = nullptr,
                              History* history = nullptr, bool reference = false);
  CurveObject* AddCurveObject(const geo::Curve& curve, const geo::ObjectAttributes* attributes = nullptr,
                              History* history = nullptr, bool reference = false);
  BrepObject* AddBrepObject(const geo::Brep& brep, const geo::ObjectAttributes* attributes = nullptr,
                            History* history = nullptr, bool reference = false);

  // The current version of the object with id; null when none or deleted.
  const Object* LookupObject(const geo::Uuid& id) const;
  // The live objects in the order they were added (a replacement takes its
  // predecessor's place).
  std::vector<const Object*> Objects() const;
  int ObjectCount() const;

  // Edits of a live object of this document.  Each replays at once, in
  // the order the records were added, every record of a live object that
  // references the edited object, through its command's ReplayHistory; a
  // record whose command is not loaded is skipped.  An object returned by
  // the replay (the document takes it) replaces the record's output and
  // takes the record; null keeps both.  Edits are refused while a replay
  // runs.
  //
  // A transformed copy of object replaces it; the copy, or null (nothing
  // changed) when the object is not live here or its geometry refuses the
  // transformation.  The copy has no history record.
  const Object* TransformObject(const Object* object, const geo::Xform& xform);
  // replacement (the document then owns it) takes object's place and id;
  // false, leaving replacement to the caller, under AddObject's conditions
  // or when object is not live here.
  bool ReplaceObject(const Object* object, Object* replacement);
  // False when object is not live here.
  bool DeleteObject(const Object* object);
  // Takes back the last edit not yet undone: the edited object and every
  // output its replays replaced come back, with their records.  Runs no
  // replay.  False when there is nothing to undo.
  bool Undo();

  // Ask the views to draw again: each counts and calls the redraw hook,
  // which marks the views dirty; nothing is drawn here.
  void Regen();
  void Redraw();
  int RegenCount() const { return regen_count_; }
  int RedrawCount() const { return redraw_count_; }
  // Installs the hook every document calls on Regen and Redraw (an empty
  // function removes it); answers the one it replaces.
  static std::function<void()> SetRedrawHook(std::function<void()> hook);

  // Installs the hook every document calls after each replay, with the
  // output whose record was replayed and the command's answer (an empty
  // function removes it); answers the one it replaces.  For a log of what
  // the host did.
  using ReplayHook = std::function<void(const Object& output, const Object* answer)>;
  static ReplayHook SetReplayHook(ReplayHook hook);

  // A test's switch: while set, AddObject and the Add...Object calls
  // refuse.
  void SetRefuseAdds(bool refuse) { refuse_adds_ = refuse; }
  // The record of a live object, for a test that rewrites its strings;
  // null when it has none.
  HistoryRecord* ModifiableHistoryRecord(const Object* object);

 private:
  // One object exchanged by an edit: before leaves the table (after
  // takes its place, or nothing for a deletion); record moves from before
  // to after.
  struct Exchange {
    geo::Uuid id;
    Object* before = nullptr;
    Object* after = nullptr;
    HistoryRecord* record = nullptr;
  };
  using Edit = std::vector<Exchange>;

  bool CanTake(const Object* object) const;
  void Store(Object* object, bool reference, bool in_instance_definition);
  // Adds a new object made by an Add...Object call: the object, or null
  // (the object deleted) when refused.
  Object* AddMade(Object* object, const geo::ObjectAttributes* attributes, History* history,
                  bool reference);
  bool IsLive(const Object* object) const;
  // Puts after (null: nothing) in before's place in the table, noting it
  // in edit; the record moves along when move_record is set.
  void ExchangeObjects(Edit& edit, Object* before, Object* after, bool move_record);
  // The edit of before (after replaces it; null deletes it) and its
  // replays, noted for undo.
  void CommitEdit(Object* before, Object* after);
  void Replay(const Object& edited, Edit& edit);

  unsigned int serial_;
  DocProperties properties_;
  std::vector<std::unique_ptr<Object>> stored_;        // everything ever held
  std::vector<std::unique_ptr<HistoryRecord>> records_;  // in the order added
  std::vector<geo::Uuid> order_;                       // ids in table order
  std::map<geo::Uuid, Object*> live_;                  // id -> current version
  std::vector<Edit> edits_;                            // undo stack
  unsigned int next_object_serial_ = 1;
  bool refuse_adds_ = false;
  bool replaying_ = false;
  int regen_count_ = 0;
  int redraw_count_ = 0;
};

}  // namespace host

#endif
