// A document's Redraw and Regen mark every view dirty; the views are drawn
// when the host next comes to rest, never inside the handler that asked.
#include "display/view.h"
#include "document/doc.h"

namespace host {
namespace {

const bool views_follow_documents = [] {
  Doc::SetRedrawHook([] { MarkAllViewsDirty(); });
  return true;
}();

}  // namespace
}  // namespace host
