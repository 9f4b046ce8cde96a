// The dialog bases keep nothing of their own but the resizer's rules;
// creation, sizing and destruction only pass through, so a derived map
// that calls them explicitly behaves as one that leaves them to the base.
#include "ui/ui_dialog.h"

#include <algorithm>

#include "app/event_log.h"
#include "driver.h"

namespace host {

UiDialogItemResizer::UiDialogItemResizer(CWnd* owner) : owner_(owner) {}

UiDialogItemResizer::~UiDialogItemResizer() = default;

// Looks the item up among the owner's direct children and logs the attempt before the result is
// decided, so a failed call is on record too. A repeated id replaces its rule: Add(5, 1) then
// Add(5, 3) leaves one entry, with mode 3.
bool UiDialogItemResizer::Add(int id, int mode) {
  const bool found = owner_ != nullptr && ::GetDlgItem(owner_->GetSafeHwnd(), id) != nullptr;
  Event event;
  event.operation = "UiDialogItemResizer::Add";
  event.arguments = "id " + std::to_string(id) + ", mode " + std::to_string(mode) +
                    (found ? "" : ": no such item");
  event.objects = {owner_};
  LogEvent(event);
  if (!found) return false;
  const auto kept = std::find_if(items_.begin(), items_.end(),
                                 [id](const std::pair<int, int>& item) { return item.first == id; });
  if (kept != items_.end())
    kept->second = mode;
  else
    items_.emplace_back(id, mode);
  return true;
}

int UiDialogItemResizer::ModeOf(int id) const {
  for (const auto& item : items_)
    if (item.first == id) return item.second;
  return -1;
}

IMPLEMENT_DYNAMIC(UiDialog, CDialog)

BEGIN_MESSAGE_MAP(UiDialog, CDialog)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

UiDialog::UiDialog() : m_Resize(this) {}

// m_Resize gets only the dialog's address. Its Add asks for the window at each call, so items can
// be added once the dialog's window exists, not in a constructor.
UiDialog::UiDialog(UINT template_id, CWnd* parent) : CDialog(template_id, parent), m_Resize(this) {}

UiDialog::~UiDialog() = default;

// 0 lets the creation go on; -1 would make CreateWindowExW destroy the window and answer null.
int UiDialog::OnCreate(CREATESTRUCTW*) { return 0; }

void UiDialog::OnSize(UINT, int, int) {}

// Walks the direct children in the order GetWindow gives them; the children of a child are not
// touched.
void UiDialog::EnableAllDlgControls(bool enable) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    ::EnableWindow(child, enable ? TRUE : FALSE);
}

void UiDialog::DoDataExchange(CDataExchange*) {}

IMPLEMENT_DYNAMIC(Dialog, UiDialog)

BEGIN_MESSAGE_MAP(Dialog, UiDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

Dialog::Dialog() = default;

Dialog::Dialog(UINT template_id, CWnd* parent) : UiDialog(template_id, parent) {}

Dialog::~Dialog() = default;

void Dialog::OnDestroy() {}

}  // namespace host
