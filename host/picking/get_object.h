// The host's interactive gets: host::Get (prompt and results) and
// host::GetObject, which lets the user pick objects, or edges and vertices
// of breps, while the host keeps handling messages and redrawing.  Here
// the user is the scripted one; the loop of waiting is real, so panel
// handlers and display conduits run on this thread inside GetObjects.
#ifndef PELKOR_HOST_PICKING_GET_OBJECT_H
#define PELKOR_HOST_PICKING_GET_OBJECT_H

#include <string>
#include <vector>

#include "document/obj_ref.h"
#include "plugins/plugins.h"

namespace host {

// Redraws dirty views and pumps the queue until neither has work, as the
// host does before each action of its user; false when the rounds
// (GetObject::kRestRounds) ran out first.
bool BringToRest();

class Get {
 public:
  // What a get ended with.  The first three are the platform's values;
  // object is the stand-in's.
  enum result { no_result = 0, cancel = 1, nothing = 2, object = 3 };

  Get();
  virtual ~Get();
  Get(const Get&) = delete;
  Get& operator=(const Get&) = delete;

  // Shown while waiting; the host log records it.
  void SetCommandPrompt(const wchar_t* prompt);
  const std::wstring& CommandPrompt() const { return prompt_; }

  // success when the user finished the get, cancel when they cancelled it.
  Command::result CommandResult() const { return command_result_; }
  result Result() const { return result_; }

 protected:
  Command::result command_result_ = Command::cancel;
  result result_ = no_result;

 private:
  std::wstring prompt_;
};

class GetObject : public Get {
 public:
  // Geometry filter bits.
  enum geometry_type : unsigned int { point_object = 1, curve_object = 4 };

  GetObject();
  ~GetObject() override;

  // Edges and vertices of breps may be picked (as curves and points).
  void EnableSubObjectSelect(bool enable = true);
  void SetGeometryFilter(unsigned int filter);
  // Objects picked before are dropped when the get starts (on by default).
  void EnableClearObjectsOnEntry(bool enable = true);
  // Logged only: the scripted user picks by name, not by selection.
  void EnableDeselectAllBeforePostSelect(bool enable = true);
  void EnablePreSelect(bool enable = true, bool ignore_unacceptable_preselected_objects = true);
  void EnablePressEnterWhenDonePrompt(bool enable = true);

  // Waits for the user: brings the host to rest before each action of the
  // scripted user and performs it.  Ends on Enter (success; object with
  // picks, nothing without), at the maximum_number-th pick when that is
  // above 0 (success, object), on an Escape key-up reaching a view window,
  // when the script runs out or fails, or when the host cannot come to
  // rest (cancel).  Enter ends it whatever minimum_number says.
  result GetObjects(int minimum_number = 1, int maximum_number = 1);

  int ObjectCount() const { return static_cast<int>(picks_.size()); }
  // Pick i in the order picked; an empty reference out of range.
  const ObjRef& Object(int index) const;

  // Rounds of redrawing and pumping allowed before each action.
  static constexpr int kRestRounds = 1000;

 private:
  // Whether the filter and the sub-object switch let ref be picked.
  bool Accepts(const ObjRef& ref) const;
  // The pick of the same object and component, or end.
  std::vector<ObjRef>::const_iterator Find(const ObjRef& ref) const;
  void Pick(const ObjRef& ref, const std::string& label);
  void Deselect(const ObjRef& ref, const std::string& label);
  result End(Command::result command_result, result get_result);

  std::vector<ObjRef> picks_;
  unsigned int filter_ = 0;
  bool sub_objects_ = false;
  bool clear_on_entry_ = true;
};

}  // namespace host

#endif
