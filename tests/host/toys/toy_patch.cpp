// The toy patch, the smallest plug-in that walks the whole user session:
// its command opens the panel and waits in a pick while the conduit tells
// the panel of each change of the pick count and the panel lists the
// picks; Create asks the kernel for a surface (made and freed at once),
// adds the patch ruled between the first and third picks with a history
// record of every pick, and cancels the pick by an Escape to the active
// view; Cancel only cancels.  The command's replay rules the patch again.
#include "toy_patch.h"

#include <pelkor/pelkor_kernel.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/command_line.h"
#include "controls/controls.h"
#include "display/display_conduit.h"
#include "display/view.h"
#include "document/brep_object.h"
#include "document/doc.h"
#include "picking/get_object.h"
#include "ruled_brep.h"
#include "toy_resource_ids.h"
#include "ui/tabbed_dock_bar.h"

// The run-time class macros paste the base's name: it must be unqualified.
using host::TabbedDockBarDialog;

namespace {

// Posted to the panel when the pick count changes; wparam the count.
constexpr UINT kPickCountChanged = WM_USER + 1;
// The record's value holding the picks.
constexpr int kPicksValue = 0;
constexpr int kHistoryVersion = 1;

geo::Uuid tab_id() { return geo::UuidFromString(TOY_PATCH_TAB_ID); }

// What the panel and the conduit share with the command while it waits in
// its pick.
struct Running {
  host::Command* command = nullptr;
  host::Doc* document = nullptr;
  host::GetObject* pick = nullptr;
  int told_count = -1;  // the count the panel last heard of
};
Running running;

// The patch ruled between the first and third curves; null without them.
geo::Brep* NewPatch(const host::ObjRef* refs, int count) {
  if (count < 3 || refs[0].Curve() == nullptr || refs[2].Curve() == nullptr) return nullptr;
  return ruled_brep::NewRuledBrep(*refs[0].Curve(), *refs[2].Curve());
}

void PostEscapeToActiveView() {
  host::View* view = host::TheApp().ActiveView();
  if (view != nullptr) PostMessageW(view->GetSafeHwnd(), WM_KEYUP, VK_ESCAPE, 0);
}

class CToyPatchPanel : public host::TabbedDockBarDialog {
  DECLARE_DYNCREATE(CToyPatchPanel)

 public:
  const wchar_t* Caption() const override { return L"Toy Patch"; }
  geo::Uuid TabId() const override { return tab_id(); }
  geo::Uuid PlugInId() const override { return geo::UuidFromString("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"); }

  // One item per pick, in the order picked: where its curve starts and
  // ends.
  LRESULT OnPickCountChanged(WPARAM, LPARAM) {
    SendDlgItemMessage(IDC_TOY_PATCH_LIST, LB_RESETCONTENT);
    if (running.pick == nullptr) return 0;
    for (int i = 0; i < running.pick->ObjectCount(); ++i) {
      const geo::Curve* curve = running.pick->Object(i).Curve();
      wchar_t item[96] = L"no curve";
      if (curve != nullptr) {
        const geo::Point3d start = curve->PointAt(curve->Domain().Min());
        const geo::Point3d end = curve->PointAt(curve->Domain().Max());
        std::swprintf(item, 96, L"%g,%g,%g %g,%g,%g", start.x, start.y, start.z, end.x, end.y, end.z);
      }
      SendDlgItemMessage(IDC_TOY_PATCH_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    return 0;
  }

  void OnCreateClicked() {
    if (running.pick == nullptr) return;
    MakeAndFreeKernelSurface();
    std::vector<host::ObjRef> refs;
    for (int i = 0; i < running.pick->ObjectCount(); ++i) refs.push_back(running.pick->Object(i));
    const int count = static_cast<int>(refs.size());
    std::unique_ptr<geo::Brep> patch(NewPatch(refs.data(), count));
    if (patch == nullptr) {
      host::TheApp().Print(L"Pick three curves at least.\n");
      return;
    }
    host::History history(*running.command);
    history.SetObjRefValues(kPicksValue, count, refs.data());
    history.SetHistoryVersion(kHistoryVersion);
    running.document->AddBrepObject(*patch, nullptr, &history);
    running.document->Redraw();
    PostEscapeToActiveView();
  }

  void OnCancelClicked() { PostEscapeToActiveView(); }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The kernel's part in the toy: one surface made and freed, so that the
  // session sees both calls and an empty ledger.
  static void MakeAndFreeKernelSurface() {
    VK_ENERGY_WEIGHTS_s weights = {0.1, 0.6, 0.3, 0};
    VK_VSURF_SETTINGS_s settings = {&weights, 400, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01, 0.0};
    int surface = 0;
    if (VK_create_vsurf_without_init_para(&settings, &surface) == VK_STATUS_OK) VK_free_v_object(surface);
  }
};

IMPLEMENT_DYNCREATE(CToyPatchPanel, TabbedDockBarDialog)

BEGIN_MESSAGE_MAP(CToyPatchPanel, host::Dialog)
ON_MESSAGE(kPickCountChanged, &CToyPatchPanel::OnPickCountChanged)
ON_BN_CLICKED(IDC_TOY_PATCH_CREATE, &CToyPatchPanel::OnCreateClicked)
ON_BN_CLICKED(IDC_TOY_PATCH_CANCEL, &CToyPatchPanel::OnCancelClicked)
END_MESSAGE_MAP()

// Tells the panel, by a post, when the pick count differs from what it
// last heard; never draws.
class PickCountConduit : public host::DisplayConduit {
 public:
  PickCountConduit() : host::DisplayConduit(kChannelDrawForeground, true) {}
  bool ExecConduit(host::DisplayPipeline&, unsigned int, bool&) override {
    if (running.pick == nullptr || running.pick->ObjectCount() == running.told_count) return true;
    host::TabbedDockBarDialog* panel = host::TabbedDockBarDialog::PanelOf(tab_id());
    if (panel == nullptr || panel->GetSafeHwnd() == nullptr) return true;
    running.told_count = running.pick->ObjectCount();
    panel->PostMessage(kPickCountChanged, static_cast<WPARAM>(running.told_count));
    return true;
  }
};

PickCountConduit the_conduit;

class ToyPatchCommand : public host::Command {
 public:
  ToyPatchCommand() : host::Command(false, false, nullptr, false) {}
  geo::Uuid CommandUUID() override { return geo::UuidFromString("6d2a7c1e-0b44-4f58-9a3e-2c51d0e7b1a0"); }
  const wchar_t* EnglishCommandName() override { return TOY_PATCH_COMMAND; }

  result RunCommand(const host::CommandContext& context) override {
    if (context.Document() == nullptr || !host::TabbedDockBarDialog::OpenDockbarTab(tab_id())) return failure;
    host::GetObject pick;
    pick.SetCommandPrompt(L"Select curves for the patch");
    pick.SetGeometryFilter(host::GetObject::point_object | host::GetObject::curve_object);
    pick.EnableSubObjectSelect(true);
    running = Running{this, context.Document(), &pick, -1};
    pick.GetObjects(1, 0);
    running = Running{};
    return pick.CommandResult();
  }

  const host::Object* ReplayHistory(const host::HistoryRecord& record) override {
    host::ObjRefArray refs;
    if (!record.GetObjRefList(kPicksValue, refs)) return nullptr;
    geo::Brep* patch = NewPatch(refs.Array(), refs.Count());
    if (patch == nullptr) return nullptr;
    auto* object = new host::BrepObject();
    object->SetBrep(patch);
    return object;
  }
};

ToyPatchCommand the_command;

}  // namespace

bool ToyPatchLoad() {
  return VK_initialize_kernel() == VK_STATUS_OK &&
         host::TabbedDockBarDialog::Register(RUNTIME_CLASS(CToyPatchPanel), IDD_TOY_PATCH,
                                             AfxGetStaticModuleState());
}

void ToyPatchUnload() { VK_terminate_kernel(); }
