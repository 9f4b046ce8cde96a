// The pick: the scripted user acts only on a host at rest, picks pass the
// filter or are refused, the views are marked for each change of the list,
// and every way of ending answers its results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_conduit.h"
#include "display/view.h"
#include "driver.h"
#include "picking/get_object.h"
#include "picking/scripted_user.h"
#include "square_document.h"
#include "user_actions.h"

namespace {

using user_actions::Enter;
using user_actions::Perform;
using user_actions::Pick;
using user_actions::Select;

// Notes the pick's object count on each redraw of the foreground.
class CountingConduit : public host::DisplayConduit {
 public:
  // The pick is held by reference and read at each redraw, so the conduit must be destroyed before
  // it; a local of a test body is, since the fixture's members outlive the body.
  explicit CountingConduit(const host::GetObject& pick) : host::DisplayConduit(0x800, true), pick_(pick) {}
  bool ExecConduit(host::DisplayPipeline&, unsigned int, bool&) override {
    // The count is noted before the hook runs, so nothing the hook does can change the entry for
    // this redraw.
    seen.push_back(pick_.ObjectCount());
    if (on_redraw) on_redraw();
    return true;
  }
  std::vector<int> seen;
  std::function<void()> on_redraw;

 private:
  const host::GetObject& pick_;
};

class Picking : public square_document::SquareDocument {
 protected:
  // With sub-object selection on, an edge of the brep B passes as a curve and a vertex as a point,
  // while B as a whole fits neither kind and is refused.
  Picking() {
    pick.SetGeometryFilter(host::GetObject::point_object | host::GetObject::curve_object);
    pick.EnableSubObjectSelect(true);
  }
  // The scripted user is one object shared by the tests, so actions left over from a cancelled
  // pick are dropped here before they can reach the next script. This body runs before view and
  // pick are destroyed.
  ~Picking() override {
    host::TheUser().Clear();
    host::driver::ResetWindows();
  }

  bool HostLogHas(const std::string& text) const {
    for (const std::string& line : host::driver::HostLog())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Before the view is made, so that its window survives.
  struct CleanHost {
    // Members are constructed in declaration order, so moving clean_host below view would reset
    // the windows after the view had made its own. Emptying the log keeps HostLogHas from finding
    // a line of an earlier test.
    CleanHost() {
      host::driver::ResetWindows();
      host::driver::ClearHostLog();
    }
  } clean_host;
  host::View view{L"Top", geo::view_projection::top};
  host::GetObject pick;
};

TEST_F(Picking, PicksPassTheFilterInOrderAndEachChangeRedraws) {
  CountingConduit conduit(pick);
  const geo::ComponentIndex edge_2(geo::ComponentIndex::brep_edge, 2);
  const geo::ComponentIndex vertex_0(geo::ComponentIndex::brep_vertex, 0);
  // Four of the five picks are accepted, since the whole brep is refused. The deselect then takes
  // P out again, leaving L1, edge 2 and vertex 0 in the order they were picked.
  host::TheUser().Load({Pick("L1", L[0]), Pick("P", P), Pick("B edge 2", B, edge_2), Pick("B", B),
                        Pick("B vertex 0", B, vertex_0),
                        Select(host::UserAction::kDeselect, "deselect(P)", P), Enter()});
  EXPECT_EQ(host::Get::object, pick.GetObjects(1, 0));
  EXPECT_EQ(host::Command::success, pick.CommandResult());
  EXPECT_EQ(host::Get::object, pick.Result());
  ASSERT_EQ(3, pick.ObjectCount());
  EXPECT_EQ(L[0]->Geometry(), pick.Object(0).Geometry());
  EXPECT_EQ(B->Brep()->Edge(2), pick.Object(1).Geometry());
  EXPECT_EQ(B->Brep(), pick.Object(1).Brep());
  EXPECT_EQ(B->Brep()->Vertex(0), pick.Object(2).Geometry());
  // One past the last index answers an empty reference whose geometry is null, so a caller may
  // probe beyond the count.
  EXPECT_EQ(nullptr, pick.Object(3).Geometry());
  EXPECT_TRUE(HostLogHas("refused pick(B)"));
  // The first 0 is the redraw before any action. L1, P and edge 2 raise the count to 3, the
  // refused B adds no entry, vertex 0 makes it 4 and the deselect brings it back to 3. Enter adds
  // none either.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 3}), conduit.seen);
  EXPECT_FALSE(host::TheUser().RanOut());
  EXPECT_TRUE(host::TheUser().UnusedActions().empty());
}

TEST_F(Picking, ComponentsNeedSubObjectSelection) {
  pick.EnableSubObjectSelect(false);
  // The edge would pass the curve filter, so the refusal comes from the switch alone; Enter then
  // finds nothing picked.
  host::TheUser().Load({Pick("B edge 0", B, geo::ComponentIndex(geo::ComponentIndex::brep_edge, 0)), Enter()});
  EXPECT_EQ(host::Get::nothing, pick.GetObjects(1, 0));
  EXPECT_TRUE(HostLogHas("refused pick(B edge 0)"));
}

TEST_F(Picking, EnterWithNothingPickedAnswersNothing) {
  host::TheUser().Load({Enter()});
  // Enter below the minimum of one object ends the pick as nothing, with the command still a
  // success; it is not treated as a cancel.
  EXPECT_EQ(host::Get::nothing, pick.GetObjects(1, 0));
  EXPECT_EQ(host::Command::success, pick.CommandResult());
  EXPECT_EQ(host::Get::nothing, pick.Result());
}

TEST_F(Picking, EscapeReachingAViewCancelsAtOnce) {
  const HWND target = view.GetSafeHwnd();
  // The action posts the key and returns at once. The key is handled when the pick next works
  // through its messages, which has to happen before the user's next action for L2 to stay unused.
  host::TheUser().Load({Pick("L1", L[0]), Perform("button posting Escape",
                                                  [target](std::string&) {
                                                    return PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0) != FALSE;
                                                  }),
                        Pick("L2", L[1]), Enter()});
  EXPECT_EQ(host::Get::cancel, pick.GetObjects(1, 0));
  EXPECT_EQ(host::Command::cancel, pick.CommandResult());
  EXPECT_EQ((std::vector<std::string>{"pick(L2)", "enter"}), host::TheUser().UnusedActions());
  // Tells this cancel apart from the one a script gives when its actions run out.
  EXPECT_FALSE(host::TheUser().RanOut());
}

TEST_F(Picking, OtherKeysOverAViewDoNotEndThePick) {
  const HWND target = view.GetSafeHwnd();
  // The key travels the same way as the Escape above, so the test shows that the key code decides
  // and not the mere arrival of WM_KEYUP.
  host::TheUser().Load({Perform("key A", [target](std::string&) {
                          return PostMessageW(target, WM_KEYUP, 'A', 0) != FALSE;
                        }),
                        Enter()});
  EXPECT_EQ(host::Get::nothing, pick.GetObjects(1, 0));
}

TEST_F(Picking, ARunOutScriptCancelsFlagged) {
  host::TheUser().Load({Pick("L1", L[0])});
  // With no Enter the pick has no ending of its own. It answers cancel although L1 was accepted,
  // and RanOut tells the reason.
  EXPECT_EQ(host::Get::cancel, pick.GetObjects(1, 0));
  EXPECT_EQ(host::Command::cancel, pick.CommandResult());
  EXPECT_TRUE(host::TheUser().RanOut());
  EXPECT_FALSE(host::TheUser().HitRoundLimit());
}

TEST_F(Picking, ClearingOnEntryIsTheDefault) {
  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear);
    host::GetObject get;
    get.SetGeometryFilter(host::GetObject::curve_object);
    host::TheUser().Load({Pick("L1", L[0]), Enter()});
    ASSERT_EQ(host::Get::object, get.GetObjects(1, 0));
    // Set after the first get, so both rounds start alike and the round with clear set runs on the
    // untouched default.
    if (!clear) get.EnableClearObjectsOnEntry(false);
    host::TheUser().Load({Pick("L2", L[1]), Enter()});
    ASSERT_EQ(host::Get::object, get.GetObjects(1, 0));
    // With clearing, the second get drops L1 and holds L2 alone, count 1. Without it L1 stays and
    // L2 is appended, count 2, so the newest object is at index 0 or 1.
    ASSERT_EQ(clear ? 1 : 2, get.ObjectCount());
    EXPECT_EQ(L[1]->Geometry(), get.Object(get.ObjectCount() - 1).Geometry());
  }
}

// A handler that redraws on every redraw's post never lets the host rest.
class RedrawingReceiver : public CWnd {
 public:
  // A real window is made because PostMessageW needs a handle to deliver to. The document is held
  // by reference and must outlive the receiver.
  explicit RedrawingReceiver(host::Doc& doc) : doc_(doc) {
    CreateEx(0, nullptr, L"", WS_OVERLAPPED, RECT{0, 0, 10, 10}, nullptr, 0);
  }
  LRESULT OnPosted(WPARAM, LPARAM) {
    doc_.Redraw();
    return 0;
  }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  host::Doc& doc_;
};
// The message number must match the one the test's on_redraw hook posts, or OnPosted is not
// reached and the loop does not start.
BEGIN_MESSAGE_MAP(RedrawingReceiver, CWnd)
ON_MESSAGE(WM_USER + 7, &RedrawingReceiver::OnPosted)
END_MESSAGE_MAP()

TEST_F(Picking, AHostThatNeverRestsTripsTheRoundLimit) {
  RedrawingReceiver receiver(doc);
  CountingConduit conduit(pick);
  const HWND target = receiver.GetSafeHwnd();
  ASSERT_NE(nullptr, target);
  // Closes the loop: a redraw posts the message, OnPosted redraws the document, and that redraw
  // posts again. The user waits for a host at rest, so Enter does not get its turn before the
  // round limit cancels the pick.
  conduit.on_redraw = [target] { PostMessageW(target, WM_USER + 7, 0, 0); };
  host::TheUser().Load({Enter()});
  EXPECT_EQ(host::Get::cancel, pick.GetObjects(1, 0));
  EXPECT_TRUE(host::TheUser().HitRoundLimit());
  EXPECT_EQ((std::vector<std::string>{"enter"}), host::TheUser().UnusedActions());
}

TEST_F(Picking, AnUnknownObjectEndsTheScriptNamingItsStep) {
  host::TheUser().Load({Pick("L1", L[0]), Pick("Q", nullptr), Enter()});
  EXPECT_EQ(host::Get::cancel, pick.GetObjects(1, 0));
  EXPECT_TRUE(host::TheUser().Failed());
  // Steps are counted from 1, so Q, second in the script, is step 2. The failing step counts as
  // used, which leaves only Enter.
  EXPECT_EQ("step 2 pick(Q): no object for pick(Q)", host::TheUser().Failure());
  EXPECT_EQ((std::vector<std::string>{"enter"}), host::TheUser().UnusedActions());
  EXPECT_EQ(1, pick.ObjectCount());  // state kept for inspection
}

TEST_F(Picking, EscapeEndsOnlyTheInnermostPick) {
  const HWND target = view.GetSafeHwnd();
  host::Get::result inner_result = host::Get::no_result;
  std::vector<host::UserAction> outer_rest;
  // The inner pick runs inside an action of the outer one and draws from the same script, so the
  // Escape step falls to it and cancels it. The outer pick then goes on with L2 and Enter, ending
  // with two objects.
  host::TheUser().Load(
      {Pick("L1", L[0]), Perform("inner pick", [&](std::string&) {
         host::GetObject inner;
         inner.SetGeometryFilter(host::GetObject::curve_object);
         inner_result = inner.GetObjects(1, 0);
         return true;
       }),
       Perform("Escape", [target](std::string&) { return PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0) != FALSE; }),
       Pick("L2", L[1]), Enter()});
  EXPECT_EQ(host::Get::object, pick.GetObjects(1, 0));
  EXPECT_EQ(host::Get::cancel, inner_result);
  EXPECT_EQ(2, pick.ObjectCount());
}

TEST_F(Picking, AGetOfAtMostOneObjectEndsAtItsFirstPick) {
  host::TheUser().Load({Pick("P", P), Pick("L1", L[0]), Enter()});
  // A maximum of 1 ends the pick at P without an Enter. The maximum of 0 in the other tests sets
  // no such end.
  EXPECT_EQ(host::Get::object, pick.GetObjects(1, 1));
  EXPECT_EQ(host::Command::success, pick.CommandResult());
  EXPECT_EQ(1, pick.ObjectCount());
  EXPECT_EQ((std::vector<std::string>{"pick(L1)", "enter"}), host::TheUser().UnusedActions());
}

TEST_F(Picking, ObjectsOfAnotherDocumentAreOtherObjects) {
  host::Doc other;
  const host::Object* other_point = other.AddPointObject(geo::Point3d(1, 2, 3));
  ASSERT_EQ(L[0]->Id(), other_point->Id());  // ids count per document
  host::TheUser().Load({Pick("L1", L[0]), Pick("other P", other_point), Enter()});
  EXPECT_EQ(host::Get::object, pick.GetObjects(1, 0));
  // The ids are equal, so a comparison by id alone could not tell the two apart; a count of 2
  // shows that the document is part of an object's identity.
  EXPECT_EQ(2, pick.ObjectCount());
}

}  // namespace
