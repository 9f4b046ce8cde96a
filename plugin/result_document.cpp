// A run's result as a brep object of the panel's document.
#include "result_document.h"

#include <memory>
#include <new>

#include "history_record.h"
#include "pelkor_dialog.h"

bool AddResultToDocument(CPelkorDialog& panel, geo::Brep* result) {
  std::unique_ptr<geo::Brep> brep(result);
  host::Doc* doc = panel.Document();
  if (doc == nullptr || brep == nullptr) return false;
  const host::HistoryManager* manager = host::TheHistoryManager();
  if (panel.History() != nullptr && manager != nullptr && manager->RecordNextCommand()) {
    if (!WriteHistoryRecord(panel)) return false;
    // The document adds a copy of the brep; ours goes on return.
    return doc->AddBrepObject(*brep, nullptr, panel.History(), false) != nullptr;
  }
  std::unique_ptr<host::BrepObject> object(new (std::nothrow) host::BrepObject());
  if (object == nullptr) return false;
  object->SetBrep(brep.release());
  // A refused object stays ours and takes the brep with it: the run goes
  // on with nothing added rather than report a surface that is not there.
  if (!doc->AddObject(object.get())) return false;
  object.release();
  return true;
}
