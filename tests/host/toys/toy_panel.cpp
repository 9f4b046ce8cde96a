// The toy panel: a tabbed dock-bar dialog that reports its window's life
// (creation, initialisation, sizing, show notices, destruction) and its
// own, and a conduit of the module that reports at unmapping whether the
// host disabled it.
#include "toy_panel.h"

#include <string>

#include "display/display_conduit.h"
#include "driver.h"
#include "toy_resource_ids.h"
#include "ui/tabbed_dock_bar.h"

// The run-time class macros paste the base's name: it must be unqualified.
using host::TabbedDockBarDialog;

namespace {

void note(const std::string& event) { host::driver::NoteModuleEvent("ToyPanel " + event); }

class CToyPanel : public host::TabbedDockBarDialog {
  DECLARE_DYNCREATE(CToyPanel)

 public:
  CToyPanel() { note("construct panel"); }
  ~CToyPanel() override { note("destroy panel"); }
  const wchar_t* Caption() const override { return TOY_PANEL_CAPTION; }
  geo::Uuid TabId() const override { return geo::UuidFromString(TOY_PANEL_TAB_ID); }
  geo::Uuid PlugInId() const override {
    return geo::UuidFromString("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  }
  HICON Icon() const override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_TOY_ICON));
  }
  BOOL OnInitDialog() override {
    note("OnInitDialog");
    return TabbedDockBarDialog::OnInitDialog();
  }
  void OnShowDockBar(bool show) override { note(show ? "show true" : "show false"); }
  int OnCreate(CREATESTRUCTW* create) {
    note("WM_CREATE");
    return host::UiDialog::OnCreate(create);
  }
  void OnDestroy() {
    note("WM_DESTROY");
    host::Dialog::OnDestroy();
  }
  void OnSize(UINT type, int width, int height) {
    note("WM_SIZE " + std::to_string(width) + " " + std::to_string(height));
    host::UiDialog::OnSize(type, width, height);
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CToyPanel, TabbedDockBarDialog)

BEGIN_MESSAGE_MAP(CToyPanel, host::Dialog)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
END_MESSAGE_MAP()

class ToyConduit : public host::DisplayConduit {
 public:
  ToyConduit() : host::DisplayConduit(0x880, true) {}
  ~ToyConduit() override { note(IsEnabled() ? "destroy conduit enabled" : "destroy conduit disabled"); }
  bool ExecConduit(host::DisplayPipeline&, unsigned int, bool&) override { return true; }
};

ToyConduit the_conduit;

}  // namespace

bool RegisterToyPanel() {
  return host::TabbedDockBarDialog::Register(RUNTIME_CLASS(CToyPanel), IDD_TOY_PANEL,
                                            AfxGetStaticModuleState());
}
