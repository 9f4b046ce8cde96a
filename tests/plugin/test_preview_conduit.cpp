// The preview conduit's drawing during a picking run: the label of the
// selected constraint with its lead line, the preview shaded with the
// view's material or as yellow wires, and nothing at all without a
// document.  The host's views log every drawing call; the previews are
// the result conversion's breps of the fake kernel's bump surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "kernel_session.h"
#include "picking_run_fixture.h"
#include "result_brep.h"
#include "result_fixtures.h"
#include "solve_settings.h"

namespace {

namespace seam = host::kernel_seam;
using user_actions::Pick;

const geo::Color kLabelRed(250, 0, 0);
const geo::Color kYellow(255, 255, 0);
// What the probe paints with before the preview conduit's foreground.
const geo::Color kProbeColour(10, 20, 30);

// A conduit listed after the panel's: with the objects it sets its own
// object colour, over everything it notes the colour it finds.
class ColourProbe : public host::DisplayConduit {
 public:
  ColourProbe() : host::DisplayConduit(kChannelDrawObject | kChannelDrawForeground, true) {}
  bool ExecConduit(host::DisplayPipeline& pipeline, unsigned int channel, bool&) override {
    if (channel == kChannelDrawObject) {
      pipeline.SetObjectColor(kProbeColour);
    } else {
      found.push_back(pipeline.ObjectColor());
    }
    return true;
  }
  std::vector<geo::Color> found;
};

// One call the preview conduit made, with the channel it came in.
struct Drawn {
  unsigned int channel;
  host::Event event;
};

// "0x80 DrawBrepWires": a call in its channel, as the tables read them.
std::vector<std::string> Summary(const std::vector<Drawn>& drawn) {
  std::vector<std::string> lines;
  for (const Drawn& d : drawn) {
    char channel[16];
    std::snprintf(channel, sizeof channel, "0x%X ", d.channel);
    lines.push_back(channel + d.event.operation);
  }
  return lines;
}

const Drawn* Find(const std::vector<Drawn>& drawn, const std::string& operation) {
  for (const Drawn& d : drawn)
    if (d.event.operation == operation) return &d;
  return nullptr;
}

// The lead line from anchor to 15 px right of and 25 px below its screen
// position at depth 0, and the text 6 px lower, rounded to whole pixels.
void ExpectLabel(const geo::Viewport& vp, const geo::Point3d& anchor, const std::wstring& text,
                 const std::vector<Drawn>& drawn) {
  geo::Xform to_screen, to_world;
  ASSERT_TRUE(vp.GetXform(geo::coordinate_system::world_cs, geo::coordinate_system::screen_cs, to_screen));
  ASSERT_TRUE(vp.GetXform(geo::coordinate_system::screen_cs, geo::coordinate_system::world_cs, to_world));
  const geo::Point3d screen = to_screen * anchor;
  const geo::Point3d lead_end = to_world * geo::Point3d(screen.x + 15, screen.y + 25, 0);

  const Drawn* line = Find(drawn, "DrawLine");
  ASSERT_NE(nullptr, line);
  double from[3], to[3];
  int colour[3], thickness = 0;
  unsigned int pattern = 0;
  ASSERT_EQ(11, std::sscanf(line->event.arguments.c_str(),
                            "(%lf, %lf, %lf) to (%lf, %lf, %lf), colour (%d, %d, %d), thickness %d, pattern 0x%X",
                            &from[0], &from[1], &from[2], &to[0], &to[1], &to[2], &colour[0], &colour[1],
                            &colour[2], &thickness, &pattern))
      << line->event.arguments;
  // The log keeps 12 significant digits of coordinates of a few units.
  constexpr double kLogged = 1e-9;
  const geo::Point3d ends[2] = {anchor, lead_end};
  const double* logged[2] = {from, to};
  for (int end = 0; end < 2; ++end) {
    EXPECT_NEAR(ends[end].x, logged[end][0], kLogged) << end;
    EXPECT_NEAR(ends[end].y, logged[end][1], kLogged) << end;
    EXPECT_NEAR(ends[end].z, logged[end][2], kLogged) << end;
  }
  EXPECT_EQ((std::vector<int>{0, 0, 0}), std::vector<int>(colour, colour + 3));
  EXPECT_EQ(2, thickness);
  EXPECT_EQ(0xFFFFFFFFu, pattern);

  const Drawn* label = Find(drawn, "Draw2dText");
  ASSERT_NE(nullptr, label);
  const long x = std::lround(screen.x + 15), y = std::lround(screen.y + 31);
  EXPECT_EQ("\"" + geo::WString(text).ToUtf8() + "\" at (" + std::to_string(x) + ", " + std::to_string(y) +
                "), 0, -1",
            label->event.arguments);
}

// A preview as the result conversion makes it of the fake kernel's bump
// surface: trimmed by four quadratic sides, or the whole surface.
std::unique_ptr<geo::Brep> NewPreview(host::Doc& document, bool trimmed) {
  seam::SetMode(seam::Mode::fake);
  const double shifts[4] = {0, 0, 0, 0};
  if (trimmed) {
    result_fixtures::ScriptSquare(result_fixtures::TrimmedSceneSurface(), shifts);
  } else {
    result_fixtures::ScriptSurface(result_fixtures::TrimmedSceneSurface());
  }
  KernelSession session;
  session.document = &document;
  session.surface_id = 7;  // the fake's; the kernel never saw it
  std::unique_ptr<geo::Brep> brep(BuildResultBrep(session, trimmed, false, G0ToleranceFromIndex(session, 0)));
  session.surface_id = 0;
  seam::SetMode(seam::Mode::spy);
  return brep;
}

class PreviewConduit : public picking_run::Fixture {
 protected:
  CPelkorPreviewConduit& Conduit() { return panel_->Conduit(); }

  // The preview is the conduit's from here on.
  void Show(std::unique_ptr<geo::Brep> preview) {
    Conduit().DiscardPreview();
    Conduit().preview_brep = preview.release();
    Conduit().show_preview = 1;
  }

  // Redraws view and answers what the preview conduit drew, in order.
  std::vector<Drawn> Redraw(host::View& view) {
    host::ClearEventLog();
    view.Redraw();
    std::vector<Drawn> drawn;
    unsigned int channel = 0;  // 0 while another conduit draws
    for (const host::Event& event : host::EventLog()) {
      if (event.operation == "ExecConduit") {
        const bool ours = event.objects.at(0) == static_cast<const host::DisplayConduit*>(&Conduit());
        channel = ours ? static_cast<unsigned int>(std::stoul(event.arguments.substr(8), nullptr, 16)) : 0;
      } else if (event.drawn && channel != 0) {
        drawn.push_back(Drawn{channel, event});
      }
    }
    return drawn;
  }
};

TEST_F(PreviewConduit, TheLabelHangsBelowRightOfItsPointOnABlackLeadLine) {
  // The panel labels a naked edge at its middle, a point object at itself.
  const host::BrepObject* face = doc_.AddBrepObject(*callback_fixtures::NewOneFaceBrep(callback_fixtures::NewBilinear(
      geo::Point3d(0, 1, 0), geo::Point3d(2, 1, 0), geo::Point3d(0, 3, 0), geo::Point3d(2, 3, 0))));
  // Between pixels in both views, so that the text's position is rounded.
  const geo::Point3d between(1.07, 1.03, 0);
  const host::Object* point = doc_.AddPointObject(between);
  struct Case {
    host::UserAction pick;
    int option;  // the control clicked after the pick
    std::wstring text;
    geo::Point3d anchor;
  };
  const Case cases[] = {
      {Pick("edge (0, 1, 0) to (2, 1, 0)", face, Edge(0)), IDC_CURVATURE, L"G2 Boundary", geo::Point3d(1, 1, 0)},
      {Pick("point", point), IDC_BOUNDARY, L"G0 Internal", between},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick.label);
    Start();
    ASSERT_EQ(host::Get::object, RunPick({c.pick, Click(c.option)}));
    ASSERT_EQ(c.text, Conduit().label_text.Std());
    ASSERT_EQ(c.anchor, Conduit().label_point);
    // In a view looking down z the screen's depth of z = 0 is not 0: the
    // line's end leaves the plane; in the slanted view x, y and z all move.
    for (const geo::view_projection projection : {geo::view_projection::top, geo::view_projection::perspective}) {
      SCOPED_TRACE(static_cast<int>(projection));
      host::View view(L"Label", projection);
      ColourProbe probe;
      const std::vector<Drawn> drawn = Redraw(view);
      EXPECT_EQ((std::vector<std::string>{"0x800 DrawLine", "0x800 Draw2dText"}), Summary(drawn));
      ExpectLabel(view.ActiveViewport().VP(), c.anchor, c.text, drawn);
      for (const Drawn& d : drawn) EXPECT_EQ(kLabelRed, d.event.color) << d.event.operation;
      EXPECT_EQ(std::vector<geo::Color>{kProbeColour}, probe.found);
    }
    panel_->StopPickingRun();
  }
}

TEST_F(PreviewConduit, ThePreviewIsShadedInAShadedViewElseWiresWhereItsSurfaceDoesNotShowIt) {
  const std::vector<std::string> shaded = {"0x80 SetupDisplayMaterial", "0x80 DrawShadedBrep", "0x800 DrawSurface"};
  const std::vector<std::string> wires = {"0x80 DrawBrepWires", "0x800 DrawSurface"};
  const std::vector<std::string> surface_only = {"0x800 DrawSurface"};
  struct Case {
    host::DisplayMode mode;
    int zebra;
    bool trimmed;
    int show_preview;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {host::DisplayMode::kWireframe, 0, true, 1, wires},
      {host::DisplayMode::kWireframe, 0, false, 1, surface_only},
      {host::DisplayMode::kShaded, 0, true, 1, shaded},
      {host::DisplayMode::kShaded, 0, false, 1, shaded},
      {host::DisplayMode::kShaded, 1, true, 1, wires},
      {host::DisplayMode::kShaded, 1, false, 1, surface_only},
      {host::DisplayMode::kNoAttributes, 0, true, 1, wires},
      {host::DisplayMode::kNoAttributes, 0, false, 1, surface_only},
      {host::DisplayMode::kShaded, 0, true, 0, {}},
      {host::DisplayMode::kWireframe, 0, true, 0, {}},
  };
  const std::unique_ptr<geo::Brep> previews[2] = {NewPreview(doc_, false), NewPreview(doc_, true)};
  ASSERT_TRUE(previews[0] && previews[0]->IsSurface());
  ASSERT_TRUE(previews[1] && !previews[1]->IsSurface());
  Start();
  ColourProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " zebra " << c.zebra << " trimmed "
                                    << c.trimmed << " show " << c.show_preview);
    view_->SetDisplayMode(c.mode);
    Show(std::make_unique<geo::Brep>(*previews[c.trimmed ? 1 : 0]));
    Conduit().show_preview = c.show_preview;
    Conduit().zebra = c.zebra;
    const geo::Brep* preview = Conduit().preview_brep;
    probe.found.clear();
    const std::vector<Drawn> drawn = Redraw(*view_);

    EXPECT_EQ(c.drawn, Summary(drawn));
    EXPECT_EQ(std::vector<geo::Color>{kProbeColour}, probe.found);
    if (const Drawn* surface = Find(drawn, "DrawSurface")) {
      EXPECT_EQ(std::vector<const void*>{preview->m_S[0]}, surface->event.objects);
      EXPECT_EQ("wire density 1", surface->event.arguments);
      EXPECT_EQ(kYellow, surface->event.color);
    }
    if (const Drawn* brep_wires = Find(drawn, "DrawBrepWires")) {
      EXPECT_EQ(std::vector<const void*>{preview}, brep_wires->event.objects);
      EXPECT_EQ("colour (255, 255, 0), wire density 1", brep_wires->event.arguments);
    }
  }
}

TEST_F(PreviewConduit, TheShadedPreviewTakesACopyOfTheViewsMaterialSetUpForTheDocument) {
  view_->SetDisplayMode(host::DisplayMode::kShaded);
  host::DisplayPipelineMaterial* view_material = view_->DisplayAttributes()->m_pMaterial;
  view_material->m_diffuse = geo::Color(12, 140, 230);
  Start();
  Show(NewPreview(doc_, true));
  const std::vector<Drawn> drawn = Redraw(*view_);

  const Drawn* setup = Find(drawn, "SetupDisplayMaterial");
  const Drawn* shaded = Find(drawn, "DrawShadedBrep");
  ASSERT_NE(nullptr, setup);
  ASSERT_NE(nullptr, shaded);
  const void* material = setup->event.objects.at(0);
  EXPECT_NE(static_cast<const void*>(view_material), material);
  EXPECT_EQ((std::vector<const void*>{material, &doc_, nullptr, nullptr}), setup->event.objects);
  EXPECT_EQ((std::vector<const void*>{Conduit().preview_brep, material}), shaded->event.objects);
  EXPECT_EQ("material (12, 140, 230)", shaded->event.arguments);
  // The view's own material is not the one prepared.
  EXPECT_EQ(nullptr, view_material->m_document);
}

TEST_F(PreviewConduit, WithoutADocumentNothingIsDrawn) {
  // Everything else a drawing needs, in a shaded view: a label and a
  // trimmed preview shown.
  view_->SetDisplayMode(host::DisplayMode::kShaded);
  CPelkorPreviewConduit& conduit = Conduit();
  ASSERT_EQ(nullptr, conduit.document);
  conduit.label_point = geo::Point3d(1, 1, 0);
  conduit.label_text = L"G2 Boundary";
  Show(NewPreview(doc_, true));
  conduit.Enable();
  EXPECT_TRUE(Redraw(*view_).empty());
  int calls = 0;
  for (const host::Event& event : host::EventsNamed("ExecConduit"))
    calls += event.objects.at(0) == static_cast<const host::DisplayConduit*>(&conduit);
  EXPECT_EQ(2, calls);
  conduit.Disable();
}

// A label whose point has no pixel position (far off the screen, or
// projected from the eye plane) is not drawn; the preview still is.
TEST_F(PreviewConduit, ALabelWithoutAPixelPositionIsNotDrawn) {
  CPelkorPreviewConduit& conduit = Conduit();
  Start();
  conduit.label_text = L"G2 Boundary";
  Show(NewPreview(doc_, false));
  for (const geo::Point3d& far : {geo::Point3d(1e13, 0, 0), geo::Point3d(0, -1e13, 0), geo::Point3d(1e300, 1e300, 0)}) {
    SCOPED_TRACE(far.x);
    conduit.label_point = far;
    EXPECT_EQ(std::vector<std::string>{"0x800 DrawSurface"}, Summary(Redraw(*view_)));
  }
  panel_->StopPickingRun();
}

TEST_F(PreviewConduit, EveryChannelAnswersTrueWithoutTerminatingAndOnlyItsTwoDraw) {
  struct Case {
    bool document;
    unsigned int channel;
    bool draws;
  };
  const Case cases[] = {
      {true, pelkor_host::kChannelDrawObject, true},
      {true, pelkor_host::kChannelDrawForeground, true},
      {true, 0x40, false},
      {true, 0x880, false},
      {false, pelkor_host::kChannelDrawObject, false},
      {false, pelkor_host::kChannelDrawForeground, false},
  };
  view_->SetDisplayMode(host::DisplayMode::kShaded);
  Start();
  Conduit().label_point = geo::Point3d(1, 1, 0);
  Conduit().label_text = L"G0 Internal";
  Show(NewPreview(doc_, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "document " << c.document << " channel " << std::hex << c.channel);
    Conduit().document = c.document ? &doc_ : nullptr;
    host::ClearEventLog();
    bool terminate = false;
    {
      host::DisplayPipeline pipeline(*view_);
      EXPECT_TRUE(Conduit().ExecConduit(pipeline, c.channel, terminate));
      EXPECT_EQ(geo::Color(), pipeline.ObjectColor());
    }
    EXPECT_FALSE(terminate);
    bool drew = false;
    for (const host::Event& event : host::EventLog()) drew = drew || event.drawn;
    EXPECT_EQ(c.draws, drew);
  }
  Conduit().document = &doc_;
}

TEST_F(PreviewConduit, APreviewWithoutSurfacesShowsNoSurface) {
  Start();
  Show(std::make_unique<geo::Brep>());
  EXPECT_EQ(std::vector<std::string>{"0x80 DrawBrepWires"}, Summary(Redraw(*view_)));
}

}  // namespace
