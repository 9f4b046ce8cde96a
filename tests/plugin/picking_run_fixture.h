// The picking run as the panel's tests drive it without the main command:
// the module loaded, the tab opened by the host, a millimetre document
// with a curve, a point object, a square face and two faces sharing an
// edge (and, for a test that asks, a square of lines), and the test's own
// pick and history record; the scripted user picks, deselects and clicks
// inside the pick, and the messages it posts can be watched.
#ifndef PELKOR_TESTS_PLUGIN_PICKING_RUN_FIXTURE_H
#define PELKOR_TESTS_PLUGIN_PICKING_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "callback_fixtures.h"
#include "driver.h"
#include "examples/plugin_session_scene.h"
#include "host_adapter.h"
#include "module_host.h"
#include "pelkor_dialog.h"
#include "picking/scripted_user.h"
#include "resources/pelkor_resource_ids.h"
#include "session/kernel_seam.h"
#include "tests/host/user_actions.h"

namespace picking_run {

using callback_fixtures::NewSquareFace;
using callback_fixtures::TwoFaces;
using host::KernelFunction;
namespace seam = host::kernel_seam;

inline const std::string kAddon = PELKOR_ADDON_MODULE;
inline const geo::Uuid kTab = geo::UuidFromString(kPelkorTabIdText);

using ListTexts = std::vector<std::wstring>;

using plugin_session_scene::ListBoxTexts;

// The 10 mm square whose four sides the tests pick, corner k to k + 1.
inline const geo::Point3d kSquareCorners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

// The surface made over the square: one valid face with exactly one
// vertex within 0.02 of each corner (the kernel fits the sides, it does
// not interpolate them; corners 10 mm apart cannot share a vertex).
inline void ExpectFaceOverSquare(const host::Object* object) {
  const host::BrepObject* added = host::BrepObject::Cast(object);
  ASSERT_NE(nullptr, added);
  const geo::Brep* brep = added->Brep();
  ASSERT_NE(nullptr, brep);
  EXPECT_TRUE(brep->IsValid());
  EXPECT_EQ(1, brep->m_F.Count());
  ASSERT_EQ(4, brep->m_V.Count());
  for (const geo::Point3d& corner : kSquareCorners) {
    int at_corner = 0;
    for (int i = 0; i < brep->m_V.Count(); ++i) at_corner += brep->Vertex(i)->Point().DistanceTo(corner) <= 0.02;
    EXPECT_EQ(1, at_corner) << "corner " << corner.x << ", " << corner.y;
  }
}

// The command whose history record a run fills.
class RecordingCommand : public host::Command {
 public:
  RecordingCommand() : host::Command(false, false, nullptr, true) {}
  geo::Uuid CommandUUID() override { return geo::UuidFromString("8d1e6b0a-4c2f-4e55-9a37-0b6c2d91e402"); }
  const wchar_t* EnglishCommandName() override { return L"TestPickingRun"; }
  result RunCommand(const host::CommandContext&) override { return success; }
};

// The cubic through (0,0,0), (1,2,0), (3,2,1), (4,0,1).
inline geo::NurbsCurve Cubic() {
  geo::NurbsCurve curve(3, false, 4, 4);
  const double knots[6] = {0, 0, 0, 1, 1, 1};
  for (int k = 0; k < 6; ++k) curve.SetKnot(k, knots[k]);
  const geo::Point3d cvs[4] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
  for (int i = 0; i < 4; ++i) curve.SetCV(i, cvs[i]);
  return curve;
}

// A message as a window procedure took it from the queue.
using Posted = std::tuple<HWND, UINT, WPARAM, LPARAM>;

// Notes the posted messages delivered to a window while it lives; a
// thread message reaches none.
class PostedMessages : public host::WindowSystemObserver {
 public:
  PostedMessages() : previous_(host::SetWindowSystemObserver(this)) {}
  ~PostedMessages() override { host::SetWindowSystemObserver(previous_); }
  void OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) override {
    if (posted) seen.emplace_back(window, message, wparam, lparam);
  }
  void OnHostLogLine(const std::string&) override {}

  // The Escape key-ups among them.
  std::vector<Posted> Escapes() const {
    std::vector<Posted> escapes;
    for (const Posted& message : seen)
      if (std::get<1>(message) == WM_KEYUP && std::get<2>(message) == VK_ESCAPE) escapes.push_back(message);
    return escapes;
  }

  std::vector<Posted> seen;

 private:
  host::WindowSystemObserver* previous_;
};

inline std::vector<const host::KernelCall*> CallsOf(KernelFunction function, std::size_t from = 0) {
  std::vector<const host::KernelCall*> calls;
  for (std::size_t i = from; i < seam::Calls().size(); ++i)
    if (seam::Calls()[i].function == function) calls.push_back(&seam::Calls()[i]);
  return calls;
}

class Fixture : public testing::Test {
 protected:
  void SetUp() override {
    module_host::CleanHost();
    module_ = host::LoadPlugInModule(kAddon);
    ASSERT_NE(nullptr, module_);
    view_ = std::make_unique<host::View>(L"Top", geo::view_projection::top);
    host::TheApp().SetActiveView(view_.get());
    ASSERT_TRUE(host::TabbedDockBarDialog::OpenDockbarTab(kTab));
    // The host's panel, made by the module from the same class.
    panel_ = static_cast<CPelkorDialog*>(host::TabbedDockBarDialog::PanelOf(kTab));
    ASSERT_NE(nullptr, panel_);
    window_ = panel_->GetSafeHwnd();
    list_ = GetDlgItem(window_, IDC_CONSTRAINT_LIST);

    pick_.SetGeometryFilter(pelkor_host::kPickPointsAndCurves);
    pick_.EnableSubObjectSelect(true);
    curve_ = doc_.AddCurveObject(Cubic());
    point_ = doc_.AddPointObject(geo::Point3d(5, 5, 3));
    square_ = doc_.AddBrepObject(*NewSquareFace());
    two_faces_ = doc_.AddBrepObject(*TwoFaces().brep);
  }

  void TearDown() override {
    host::TheUser().Clear();
    host::TheHistoryManager()->SetRecordNextCommand(true);
    if (panel_ != nullptr && panel_->IsRunning()) panel_->StopPickingRun();
    host::TheApp().SetActiveView(nullptr);
    view_.reset();
    module_host::ReleaseModule(module_);
  }

  void Start() { panel_->StartPickingRun(&doc_, &pick_, &history_); }

  // The square's sides as line objects of the document, south, east,
  // north, west.
  void AddSquareOfLines() {
    for (int k = 0; k < 4; ++k)
      sides_[k] = doc_.AddCurveObject(geo::LineCurve(kSquareCorners[k], kSquareCorners[(k + 1) % 4]));
  }
  // The picks of the square's sides, then the actions.
  std::vector<host::UserAction> AfterSquare(const std::vector<host::UserAction>& actions = {}) const {
    std::vector<host::UserAction> all = PickSquare();
    all.insert(all.end(), actions.begin(), actions.end());
    return all;
  }

  // The Escape key-up the panel posts to end the command's pick.
  Posted EscapeToActiveView() const { return Posted{view_->GetSafeHwnd(), WM_KEYUP, VK_ESCAPE, 0}; }

  // Performs something that cannot fail.
  static host::UserAction Perform(const std::string& label, std::function<void()> perform) {
    return user_actions::Perform(label, [perform](std::string&) {
      perform();
      return true;
    });
  }
  static geo::ComponentIndex Edge(int index) { return geo::ComponentIndex(geo::ComponentIndex::brep_edge, index); }
  static geo::ComponentIndex Vertex(int index) {
    return geo::ComponentIndex(geo::ComponentIndex::brep_vertex, index);
  }

  // The picks of the square's sides, south, east, north, west.
  std::vector<host::UserAction> PickSquare() const {
    std::vector<host::UserAction> picks;
    for (int k = 0; k < 4; ++k) picks.push_back(user_actions::Pick("side " + std::to_string(k), sides_[k]));
    return picks;
  }

  // Runs the script, then Enter; what the pick answered.
  host::Get::result RunPick(std::vector<host::UserAction> actions) {
    actions.push_back(user_actions::Enter());
    host::TheUser().Load(std::move(actions));
    return pick_.GetObjects(1, 0);
  }

  // The user clicks a control of the panel.
  host::UserAction Click(int id) {
    const HWND control = GetDlgItem(window_, id);
    return Perform("click(" + std::to_string(id) + ")", [control] { SendMessageW(control, BM_CLICK, 0, 0); });
  }
  // The user selects an item of the list.
  host::UserAction SelectItem(int index) {
    const HWND window = window_, list = list_;
    return Perform("select item " + std::to_string(index), [window, list, index] {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_CONSTRAINT_LIST, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    });
  }
  // Notes the list's texts in seen.
  host::UserAction NoteList(std::vector<ListTexts>& seen) {
    return Perform("note list", [this, &seen] { seen.push_back(List()); });
  }

  ListTexts List() const { return ListBoxTexts(list_); }
  LRESULT Selected() const { return SendMessageW(list_, LB_GETCURSEL, 0, 0); }
  bool Checked(int id) const { return SendMessageW(GetDlgItem(window_, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetCheck(int id, bool checked) {
    SendMessageW(GetDlgItem(window_, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  // Every child control of the panel with whether it is enabled.
  std::vector<std::pair<int, bool>> ControlStates() const {
    std::vector<std::pair<int, bool>> states;
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      states.emplace_back(static_cast<short>(GetDlgCtrlID(child)), IsWindowEnabled(child) != FALSE);
    return states;
  }

  HMODULE module_ = nullptr;
  std::unique_ptr<host::View> view_;
  CPelkorDialog* panel_ = nullptr;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  host::Doc doc_{geo::unit_system::millimeters};
  RecordingCommand command_;
  host::History history_{command_};
  host::GetObject pick_;
  const host::Object* curve_ = nullptr;
  const host::Object* point_ = nullptr;
  const host::BrepObject* square_ = nullptr;
  const host::BrepObject* two_faces_ = nullptr;
  const host::Object* sides_[4] = {};
};

}  // namespace picking_run

#endif
