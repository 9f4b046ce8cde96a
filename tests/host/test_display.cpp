// Views and the display: each redraw runs the enabled conduits view by
// view, the object channel before the foreground; what a conduit posts
// arrives after the redraw; drawing calls are logged with their arguments
// and the object colour; each view's projection goes to the screen and
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/event_log.h"
#include "display/display_conduit.h"
#include "display/display_pipeline.h"
#include "display/view.h"
#include "driver.h"
#include "geometry/nurbs_surface.h"

namespace {

using Call = std::pair<const host::Viewport*, unsigned int>;

// A conduit that records each call and hands the pipeline to a test's
// drawing, when one is set.
class RecordingConduit : public host::DisplayConduit {
 public:
  // The mask picks the channels to be called for. By default the conduit is enabled from
  // construction, so tests that never call Enable() still get calls.
  explicit RecordingConduit(unsigned int mask, bool enabled = true) : host::DisplayConduit(mask, enabled) {}
  // The call is recorded before any drawing, so the list shows the order in which the channels
  // arrive. The viewport is kept as a pointer and later compared by address, which requires the
  // view to be still alive.
  bool ExecConduit(host::DisplayPipeline& pipeline, unsigned int channel, bool&) override {
    calls.emplace_back(pipeline.GetVP(), channel);
    if (draw) draw(pipeline, channel);
    return true;
  }
  std::vector<Call> calls;
  // An empty function tests as false and is skipped. The tests' lambdas capture locals by
  // reference, so those locals must outlive every redraw that can run them.
  std::function<void(host::DisplayPipeline&, unsigned int)> draw;
};

// Receives what a conduit posts.
class Receiver : public CWnd {
 public:
  LRESULT OnPosted(WPARAM, LPARAM) {
    ++received;
    return 0;
  }
  int received = 0;

 protected:
  DECLARE_MESSAGE_MAP()
};

// Routes the posted message to OnPosted. The number here must match the one the conduit posts, or
// the receiver's count would stay at 0.
BEGIN_MESSAGE_MAP(Receiver, CWnd)
ON_MESSAGE(WM_USER + 10, &Receiver::OnPosted)
END_MESSAGE_MAP()

class Display : public testing::Test {
 protected:
  void SetUp() override {
    host::driver::ResetWindows();
    host::ClearEventLog();
  }
  void TearDown() override { host::driver::ResetWindows(); }

  // Redraws every view and answers the events logged meanwhile.
  std::vector<host::Event> redraw_all() {
    // Clearing first keeps earlier events, such as those from creating views, out of the result.
    // The views must be marked before the redraw, which passes over those that aren't dirty.
    host::ClearEventLog();
    host::MarkAllViewsDirty();
    host::RedrawDirtyViews();
    return host::EventLog();
  }
};

TEST_F(Display, EachRedrawCallsTheConduitViewByViewObjectChannelFirst) {
  host::View top(L"Top", geo::view_projection::top);
  host::View front(L"Front", geo::view_projection::front);
  // The conduit records viewport addresses, so the expected calls are written with the address of
  // each view's active viewport.
  const host::Viewport* v1 = &top.ActiveViewport();
  const host::Viewport* v2 = &front.ActiveViewport();
  struct Case {
    unsigned int mask;
    bool enabled;
    std::vector<Call> calls;
  };
  // 0x880 is 0x80 and 0x800 together, so the first case expects four calls: both channels for the
  // first view, then both for the second. A mask with one of the bits gives one call per view.
  const Case cases[] = {
      {0x880, true, {{v1, 0x80}, {v1, 0x800}, {v2, 0x80}, {v2, 0x800}}},
      {0x880, false, {}},
      {0x80, true, {{v1, 0x80}, {v2, 0x80}}},
      {0x800, true, {{v1, 0x800}, {v2, 0x800}}},
  };
  for (const Case& c : cases) {
    // Constructed disabled in every case, so that Enable() is what turns it on and the disabled
    // case shows that nothing arrives without it.
    RecordingConduit conduit(c.mask, false);
    if (c.enabled) conduit.Enable();
    // The second round shows that a redraw neither uses up the conduit nor changes the order. The
    // calls are cleared each time, so each redraw must produce the whole sequence by itself.
    for (int redraw = 0; redraw < 2; ++redraw) {
      conduit.calls.clear();
      redraw_all();
      EXPECT_EQ(c.calls, conduit.calls) << std::hex << c.mask << " enabled " << c.enabled;
    }
  }
}

TEST_F(Display, OnlyDirtyViewsAreRedrawn) {
  host::View top(L"Top", geo::view_projection::top);
  host::View front(L"Front", geo::view_projection::front);
  front.MarkDirty();
  // The result is the number of views redrawn. A new view isn't dirty by itself: top was never
  // marked and stays at 0 redraws.
  EXPECT_EQ(1, host::RedrawDirtyViews());
  EXPECT_EQ(0, top.RedrawCount());
  EXPECT_EQ(1, front.RedrawCount());
  EXPECT_FALSE(front.IsDirty());
  EXPECT_EQ(0, host::RedrawDirtyViews());
}

TEST_F(Display, AMessagePostedDuringARedrawIsHandledAfterIt) {
  host::View top(L"Top", geo::view_projection::top);
  Receiver receiver;
  // The receiver needs a real window, because a posted message is addressed to a window handle.
  ASSERT_TRUE(receiver.CreateEx(0, nullptr, L"", WS_OVERLAPPED, RECT{0, 0, 10, 10}, nullptr, 0));
  RecordingConduit conduit(0x80);
  conduit.draw = [&receiver](host::DisplayPipeline&, unsigned int) {
    receiver.PostMessage(WM_USER + 10, 2000, 1);
  };
  redraw_all();
  EXPECT_EQ(0, receiver.received);
  // One view and one channel mean one call of the conduit, hence exactly one message in the queue.
  EXPECT_EQ(1, host::driver::QueuedMessageCount());
  ASSERT_TRUE(host::driver::PumpMessages());
  EXPECT_EQ(1, receiver.received);
}

TEST_F(Display, DrawingCallsAreLoggedWithTheirArgumentsAndTheObjectColour) {
  host::View top(L"Top", geo::view_projection::top);
  const geo::NurbsSurface surface;  // drawing takes only its address
  // Filled inside the conduit and checked after the redraw, when the calls have returned.
  geo::Color previous, replaced;
  RecordingConduit conduit(0x800);
  conduit.draw = [&](host::DisplayPipeline& pipeline, unsigned int) {
    // Setting the colour returns the one it replaces, so a conduit can put it back afterwards.
    // Here the first call returns black and the second (250, 0, 0).
    previous = pipeline.SetObjectColor(geo::Color(250, 0, 0));
    pipeline.DrawLine(geo::Point3d(1, 2, 3), geo::Point3d(4, 5, 6), geo::Color(0, 0, 0), 2, 0xFFFFFFFF);
    // No colour is passed, so the event carries the object colour in force at this moment, (250,
    // 0, 0), and not the yellow set on the next line.
    pipeline.Draw2dText(L"G2 Boundary", 415, 331, 0, -1);
    replaced = pipeline.SetObjectColor(geo::Color(255, 255, 0));
    // This call goes through the viewport, yet it is logged with the colour set on the pipeline
    // just before.
    pipeline.GetVP()->DrawSurface(surface, 1);
  };
  // The log can hold events that draw nothing. Filtering on the drawn flag leaves three for the
  // five calls above, as the two colour changes don't count as drawing.
  std::vector<host::Event> drawn;
  for (const host::Event& event : redraw_all())
    if (event.drawn) drawn.push_back(event);

  EXPECT_EQ(geo::Color(0, 0, 0), previous);  // each redraw starts black
  EXPECT_EQ(geo::Color(250, 0, 0), replaced);
  ASSERT_EQ(3u, drawn.size());
  EXPECT_EQ("DrawLine", drawn[0].operation);
  EXPECT_EQ("(1, 2, 3) to (4, 5, 6), colour (0, 0, 0), thickness 2, pattern 0xFFFFFFFF", drawn[0].arguments);
  EXPECT_EQ("Draw2dText", drawn[1].operation);
  EXPECT_EQ("\"G2 Boundary\" at (415, 331), 0, -1", drawn[1].arguments);
  EXPECT_EQ(geo::Color(250, 0, 0), drawn[1].color);
  EXPECT_EQ(L"Top", drawn[1].view);
  EXPECT_EQ("DrawSurface", drawn[2].operation);
  EXPECT_EQ("wire density 1", drawn[2].arguments);
  // The log names an object by its address, so the same surface has to be compared, not an equal
  // one.
  EXPECT_EQ(std::vector<const void*>{&surface}, drawn[2].objects);
  EXPECT_EQ(geo::Color(255, 255, 0), drawn[2].color);
}

TEST_F(Display, BrepsAndMaterialsAreLoggedByAddress) {
  host::View top(L"Top", geo::view_projection::top, host::DisplayMode::kShaded);
  // The pipeline only takes a brep's address: any storage stands for one.
  alignas(16) static const unsigned char storage[64] = {};
  const auto& brep = *reinterpret_cast<const geo::Brep*>(storage);
  // A second address within the same storage, different from the brep's, so that a mix-up of the
  // two pointers would show.
  const auto* document = reinterpret_cast<const host::Doc*>(storage + 16);
  RecordingConduit conduit(0x80);
  conduit.draw = [&](host::DisplayPipeline& pipeline, unsigned int) {
    // A copy, so the document set below goes into the test's own material and not into the view's
    // attributes. The view is created shaded, a mode that has attributes, which is why the pointer
    // is followed without a check.
    host::DisplayPipelineMaterial material = *pipeline.DisplayAttrs()->m_pMaterial;
    EXPECT_TRUE(pipeline.SetupDisplayMaterial(material, document));
    EXPECT_EQ(document, material.m_document);
    // Without a document the setup fails, but the attempt is still logged: that makes the two
    // events counted at the end.
    EXPECT_FALSE(pipeline.SetupDisplayMaterial(material, nullptr));
    pipeline.DrawShadedBrep(brep, &material);
    pipeline.DrawBrepWires(brep, geo::Color(255, 255, 0), 1);
  };
  const std::vector<host::Event> events = redraw_all();
  // EventsNamed searches the log that redraw_all left filled. Another redraw_all would clear it
  // first.
  const std::vector<host::Event> shaded = host::EventsNamed("DrawShadedBrep");
  ASSERT_EQ(1u, shaded.size());
  EXPECT_EQ(&brep, shaded[0].objects.at(0));
  // The colour comes from the material copied from the view's attributes; the test sets none.
  EXPECT_EQ("material (200, 200, 200)", shaded[0].arguments);
  const std::vector<host::Event> wires = host::EventsNamed("DrawBrepWires");
  ASSERT_EQ(1u, wires.size());
  EXPECT_EQ(std::vector<const void*>{&brep}, wires[0].objects);
  EXPECT_EQ("colour (255, 255, 0), wire density 1", wires[0].arguments);
  EXPECT_EQ(2u, host::EventsNamed("SetupDisplayMaterial").size());
}

TEST_F(Display, DisplayAttributesFollowTheViewsMode) {
  struct Case {
    host::DisplayMode mode;
    bool has_attributes;
    // Compared only when there are attributes, so its value in the kNoAttributes case has no
    // effect.
    bool shaded;
  };
  const Case cases[] = {{host::DisplayMode::kNoAttributes, false, false},
                        {host::DisplayMode::kWireframe, true, false},
                        {host::DisplayMode::kShaded, true, true}};
  host::View top(L"Top", geo::view_projection::top);
  // One conduit and one view serve all three cases, so the mode is also shown to change on a view
  // that has already been drawn.
  RecordingConduit conduit(0x80);
  for (const Case& c : cases) {
    top.SetDisplayMode(c.mode);
    const host::DisplayPipelineAttributes* seen = nullptr;
    // Tells a conduit that was called and got null attributes from one that was never called; in
    // both cases seen would be null.
    bool drawn = false;
    conduit.draw = [&](host::DisplayPipeline& pipeline, unsigned int) {
      drawn = true;
      seen = pipeline.DisplayAttrs();
      if (seen != nullptr) {
        EXPECT_EQ(c.shaded, seen->m_bShadeSurface);
      }
    };
    redraw_all();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(c.has_attributes, seen != nullptr) << static_cast<int>(c.mode);
  }
}

TEST_F(Display, WorldToScreenAndBackIsTheIdentityInEveryView) {
  // Entries of a product of two well-conditioned affine maps.
  constexpr double kTolerance = 1e-9;
  for (geo::view_projection projection :
       {geo::view_projection::top, geo::view_projection::front, geo::view_projection::right,
        geo::view_projection::perspective}) {
    const geo::Viewport vp(projection);
    geo::Xform to_screen, to_world;
    ASSERT_TRUE(vp.GetXform(geo::coordinate_system::world_cs, geo::coordinate_system::screen_cs, to_screen));
    ASSERT_TRUE(vp.GetXform(geo::coordinate_system::screen_cs, geo::coordinate_system::world_cs, to_world));
    // The right-hand factor is applied first, so this takes a world point to the screen and then
    // back. The product must have 1 on the diagonal and 0 elsewhere.
    const geo::Xform round_trip = to_world * to_screen;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(i == j ? 1.0 : 0.0, round_trip.m_xform[i][j], kTolerance);
    // The origin lies inside the view box: on screen, depth in [0, 1].
    const geo::Point3d origin = to_screen * geo::Point3d(0, 0, 0);
    // The origin lands on the same screen point, (400, 300), in all four projections, the
    // perspective one included.
    EXPECT_DOUBLE_EQ(400.0, origin.x);
    EXPECT_DOUBLE_EQ(300.0, origin.y);
    EXPECT_GE(origin.z, 0.0);
    EXPECT_LE(origin.z, 1.0);
  }
}

// Each parallel view looks along an axis: the screen's x and upward
// direction are the world axes a draftsman expects.
TEST_F(Display, EachViewShowsItsWorldAxesAcrossAndUp) {
  struct Case {
    geo::view_projection projection;
    geo::Vector3d across;  // world direction moving right on the screen
    geo::Vector3d up;      // world direction moving up (screen y falls)
  };
  const Case cases[] = {
      {geo::view_projection::top, {1, 0, 0}, {0, 1, 0}},
      {geo::view_projection::front, {1, 0, 0}, {0, 0, 1}},
      {geo::view_projection::right, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.projection));
    const geo::Viewport vp(c.projection);
    geo::Xform to_screen;
    ASSERT_TRUE(vp.GetXform(geo::coordinate_system::world_cs, geo::coordinate_system::screen_cs, to_screen));
    // The origin's image is the reference point. Comparing the other two images with it cancels
    // the screen offset and leaves only the direction of each unit step.
    const geo::Point3d o = to_screen * geo::Point3d(0, 0, 0);
    const geo::Point3d a = to_screen * (geo::Point3d(0, 0, 0) + c.across);
    const geo::Point3d u = to_screen * (geo::Point3d(0, 0, 0) + c.up);
    EXPECT_GT(a.x, o.x);
    // A step across must not move the point up or down, and a step up must not move it sideways;
    // otherwise the view would be rotated.
    EXPECT_NEAR(a.y, o.y, 1e-9);
    EXPECT_LT(u.y, o.y);
    EXPECT_NEAR(u.x, o.x, 1e-9);
  }
}

TEST_F(Display, InTheTopViewScreenYFallsAsWorldYGrows) {
  const geo::Viewport top(geo::view_projection::top);
  geo::Xform to_screen;
  ASSERT_TRUE(top.GetXform(geo::coordinate_system::world_cs, geo::coordinate_system::screen_cs, to_screen));
  // The two points differ in world y alone, 0 against 10, so any difference on the screen comes
  // from that axis.
  const geo::Point3d low = to_screen * geo::Point3d(3, 0, 0);
  const geo::Point3d high = to_screen * geo::Point3d(3, 10, 0);
  EXPECT_LT(high.y, low.y);
  EXPECT_DOUBLE_EQ(low.x, high.x);
  // Starts as a recognisable translation, whose entry [0][3] is the x shift of 1. The value 7
  // names no coordinate system, so the call must fail and leave the caller's matrix as it was.
  geo::Xform unchanged = geo::Xform::Translation(geo::Vector3d(1, 2, 3));
  EXPECT_FALSE(top.GetXform(static_cast<geo::coordinate_system>(7), geo::coordinate_system::world_cs, unchanged));
  EXPECT_EQ(1.0, unchanged.m_xform[0][3]);
}

TEST_F(Display, AKeyUpPostedToAViewReachesTheHandlerAfterThePump) {
  host::View top(L"Top", geo::view_projection::top);
  std::vector<std::pair<host::View*, WPARAM>> heard;
  // The handler keeps a reference to the local list, so it must be removed before the list goes
  // out of scope.
  host::SetViewKeyUpHandler([&heard](host::View& view, WPARAM key) { heard.emplace_back(&view, key); });
  ASSERT_TRUE(PostMessageW(top.GetSafeHwnd(), WM_KEYUP, VK_ESCAPE, 0));
  EXPECT_TRUE(heard.empty());
  ASSERT_TRUE(host::driver::PumpMessages());
  // Removed before the checks on what was heard, since a failing ASSERT returns from the test at
  // once and would leave the handler behind.
  host::SetViewKeyUpHandler(nullptr);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(&top, heard[0].first);
  EXPECT_EQ(static_cast<WPARAM>(VK_ESCAPE), heard[0].second);
}

TEST_F(Display, TheActiveViewIsSettableNoneAllowedAndGoesWithItsView) {
  EXPECT_EQ(nullptr, host::TheApp().ActiveView());
  {
    host::View top(L"Top", geo::view_projection::top);
    host::TheApp().SetActiveView(&top);
    EXPECT_EQ(&top, host::TheApp().ActiveView());
    EXPECT_EQ(std::vector<host::View*>{&top}, host::Views());
    host::TheApp().SetActiveView(nullptr);
    EXPECT_EQ(nullptr, host::TheApp().ActiveView());
    // Made active again so that the view is the active one when its scope ends; after the null
    // above, the check outside would prove nothing.
    host::TheApp().SetActiveView(&top);
  }
  EXPECT_EQ(nullptr, host::TheApp().ActiveView());
  EXPECT_TRUE(host::Views().empty());
}

}  // namespace
