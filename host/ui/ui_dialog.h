// The host's dialog bases that plug-in panels derive: host::UiDialog
// (creation, sizing with its item resizer, enabling all controls at once)
// and host::Dialog on it, whose message map plug-in maps name as base.
#ifndef PELKOR_HOST_UI_DIALOG_H
#define PELKOR_HOST_UI_DIALOG_H

#include <utility>
#include <vector>

#include "toolkit/toolkit.h"

class CDataExchange;

namespace host {

// How a dialog's items follow its size: the host keeps each item's rule
// (the rule's meaning is the host's; headless, nothing moves).
class UiDialogItemResizer {
 public:
  explicit UiDialogItemResizer(CWnd* owner);
  ~UiDialogItemResizer();
  // Keeps item id of the owner under rule mode; logged.  False, nothing
  // kept, when the owner has no window or no such item.
  bool Add(int id, int mode);
  // The rule of item id; -1 for an item without one.
  int ModeOf(int id) const;
  std::size_t Count() const { return items_.size(); }

 private:
  CWnd* owner_;
  std::vector<std::pair<int, int>> items_;
};

class UiDialog : public CDialog {
  DECLARE_DYNAMIC(UiDialog)

 public:
  UiDialog();
  explicit UiDialog(UINT template_id, CWnd* parent = nullptr);
  ~UiDialog() override;

  int OnCreate(CREATESTRUCTW* create);
  void OnSize(UINT type, int width, int height);
  // Enables or disables every child window of the dialog.
  void EnableAllDlgControls(bool enable);
  virtual void DoDataExchange(CDataExchange* exchange);

  UiDialogItemResizer m_Resize;

 protected:
  DECLARE_MESSAGE_MAP()
};

class Dialog : public UiDialog {
  DECLARE_DYNAMIC(Dialog)

 public:
  Dialog();
  explicit Dialog(UINT template_id, CWnd* parent = nullptr);
  ~Dialog() override;
  void OnDestroy();

 protected:
  DECLARE_MESSAGE_MAP()
};

}  // namespace host

#endif
