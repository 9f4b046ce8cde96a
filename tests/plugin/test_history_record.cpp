// The history a created surface carries, and its rebuild: what a run
// writes into the command's record (its inputs in pick order, their roles,
// the options the controls show, version 300), how the result enters the
// document with and without a record, and the rebuild from a record over
// the real kernel behind the spy (and over the fake one where the joins
// of the trimmed face must be chosen).  Stored values may be short or
// hand-edited: they are read without ever passing their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "history_record.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"
#include "picking_run_fixture.h"
#include "result_document.h"
#include "result_fixtures.h"
#include "solve_settings.h"

namespace {

using picking_run::CallsOf;
using picking_run::kSquareCorners;
using user_actions::Pick;
using host::KernelFunction;
namespace seam = host::kernel_seam;

const std::wstring kDefaultOptions = L"1 0 1 1 1 0 0 2";
const std::wstring kSquareRoles = L"0 1 0 1 0 1 0 1";

std::wstring StringValue(const geo::HistoryRecord& record, int value_id) {
  geo::WString text;
  return record.GetStringValue(value_id, text) ? text.Std() : L"<missing>";
}

// The geometry each stored reference resolves to, in order.
std::vector<const geo::Geometry*> ReferencedGeometry(const host::HistoryRecord& record) {
  host::ObjRefArray refs;
  std::vector<const geo::Geometry*> geometry;
  if (!record.GetObjRefList(0, refs)) return geometry;
  for (int i = 0; i < refs.Count(); ++i) geometry.push_back(refs[i].Geometry());
  return geometry;
}

// A brep whose deletions are counted; the document may free one long
// after the test's case.
class CountedBrep : public geo::Brep {
 public:
  CountedBrep() : geo::Brep(*picking_run::NewSquareFace()) {}
  ~CountedBrep() override { ++deletions; }

  static inline int deletions = 0;
};

// Every vertex of brep within 0.02 of one of the corners.
void ExpectVerticesAtCorners(const geo::Brep& brep, const geo::Point3d (&corners)[4]) {
  EXPECT_LT(0, brep.m_V.Count());
  for (int i = 0; i < brep.m_V.Count(); ++i) {
    const geo::Point3d at = brep.m_V[i].Point();
    double nearest = at.DistanceTo(corners[0]);
    for (const geo::Point3d& corner : corners) nearest = std::min(nearest, at.DistanceTo(corner));
    EXPECT_LE(nearest, 0.02) << "vertex " << i;
  }
}

// The panel's document lent for the evaluation callbacks, as the main
// command lends it for a replay, and given back.
class LentDocument {
 public:
  LentDocument(CPelkorDialog& panel, host::Doc* doc) : panel_(panel), saved_(panel.Document()) {
    panel.SetDocument(doc);
  }
  ~LentDocument() { panel_.SetDocument(saved_); }
  LentDocument(const LentDocument&) = delete;
  LentDocument& operator=(const LentDocument&) = delete;

 private:
  CPelkorDialog& panel_;
  host::Doc* saved_;
};

class HistoryRecordTest : public picking_run::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    AddSquareOfLines();
  }

  // The reference the pick makes of an object or one of its components.
  static host::ObjRef Ref(const host::Object* object, const geo::ComponentIndex& component = {}) {
    return host::ObjRef(object, component);
  }

  // A record of the given references and stored values (none stored for
  // a null text).
  static host::HistoryRecord Record(const std::vector<host::ObjRef>& refs, const wchar_t* roles,
                                    const wchar_t* options) {
    host::HistoryRecord record;
    record.SetObjRefValues(0, static_cast<int>(refs.size()), refs.empty() ? nullptr : refs.data());
    if (roles != nullptr) record.SetStringValue(1, roles);
    if (options != nullptr) record.SetStringValue(2, options);
    record.SetHistoryVersion(kPelkorHistoryVersion);
    return record;
  }
  std::vector<host::ObjRef> SquareRefs() const {
    std::vector<host::ObjRef> refs;
    for (const host::Object* side : sides_) refs.push_back(Ref(side));
    return refs;
  }

  // The host's replay as the main command makes it: an empty session on
  // the record's document, the panel's document lent for the evaluation
  // callbacks, everything released after.
  std::unique_ptr<host::Object> Replay(const host::HistoryRecord& record) {
    const LentDocument lent(*panel_, record.Document() != nullptr ? record.Document() : &doc_);
    KernelSession session;
    std::unique_ptr<host::Object> rebuilt(RebuildFromHistory(session, record));
    ResetKernelSession(session);
    return rebuilt;
  }

  // The record's constraints on the surface of a session of the
  // document's, released after.
  bool ConstraintsFromRecord(const host::HistoryRecord& record) {
    const LentDocument lent(*panel_, &doc_);
    KernelSession session;
    session.document = &doc_;
    EXPECT_TRUE(CreateSessionSurface(session));
    return AddConstraintsFromHistory(session, record);
  }

  // The run's record holds refs, roles and options, version 300.
  void ExpectWritten(const std::vector<host::ObjRef>& refs, const std::wstring& roles,
                     const std::wstring& options) const {
    const host::HistoryRecord& record = history_.Record();
    std::vector<const geo::Geometry*> expected;
    for (const host::ObjRef& ref : refs) expected.push_back(ref.Geometry());
    EXPECT_EQ(expected, ReferencedGeometry(record));
    EXPECT_EQ(roles, StringValue(record, 1));
    EXPECT_EQ(options, StringValue(record, 2));
    EXPECT_EQ(15u, StringValue(record, 2).size());
    EXPECT_EQ(kPelkorHistoryVersion, record.HistoryVersion());
  }

  // The square picked, Enter, and its result added by the run: the added
  // object, which carries the run's record.  The run is stopped after.
  const host::Object* CreateSquare() {
    Start();
    EXPECT_EQ(host::Get::object, RunPick(PickSquare()));
    const int objects = doc_.ObjectCount();
    EXPECT_TRUE(panel_->SolveAndAddResult());
    panel_->StopPickingRun();
    EXPECT_EQ(objects + 1, doc_.ObjectCount());
    return doc_.Objects().back();
  }
};

// --- Writing -------------------------------------------------------------

TEST(AppendDigit, WritesTheFirstCharacterOfTheDecimalTextAndASpace) {
  const std::pair<int32_t, wchar_t> cases[] = {{0, L'0'}, {1, L'1'}, {2, L'2'}, {4, L'4'}, {9, L'9'},
                                               {12, L'1'}, {-1, L'-'}, {-10, L'0'}, {100, L'0'}};
  for (const auto& c : cases) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(buffer + 2, AppendDigit(c.first, buffer)) << c.first;
    EXPECT_EQ((std::wstring{c.second, L' ', L'x', L'x'}), std::wstring(buffer, 4)) << c.first;
  }
}

void SetSlider(HWND panel, int id, int position) {
  SendMessageW(GetDlgItem(panel, id), TBM_SETPOS, TRUE, position);
}

TEST_F(HistoryRecordTest, FourLinesGiveFourReferencesAndFifteenCharactersOfRoles) {
  Start();
  ASSERT_EQ(host::Get::object, RunPick(PickSquare()));
  ASSERT_TRUE(WriteHistoryRecord(*panel_));
  ExpectWritten(SquareRefs(), kSquareRoles, kDefaultOptions);
  EXPECT_EQ(15u, kSquareRoles.size());
}

TEST_F(HistoryRecordTest, ACurvatureBoundaryEdgeThenAnInternalPointGiveTheirRolesInPickOrder) {
  Start();
  ASSERT_EQ(host::Get::object, RunPick({Pick("square edge 0", square_, Edge(0)), Click(IDC_CURVATURE),
                                        Pick("point", point_), SelectItem(1), Click(IDC_BOUNDARY)}));
  ASSERT_TRUE(WriteHistoryRecord(*panel_));
  ExpectWritten({Ref(square_, Edge(0)), Ref(point_)}, L"2 1 0 0", kDefaultOptions);
}

TEST_F(HistoryRecordTest, TheOptionsAreTheControlsInTheirStoredOrder) {
  Start();
  ASSERT_EQ(host::Get::object, RunPick({Pick("side 0", sides_[0])}));
  // Every option away from its default, each to another value, so that
  // one stored in another's place shows.
  SetCheck(IDC_SATISFY_PRECISION, false);
  SetCheck(IDC_QUAD_SIDED, true);
  SetCheck(IDC_TRIM, false);
  SendMessageW(GetDlgItem(window_, IDC_UV_FLOW), CB_SETCURSEL, 2, 0);
  SetSlider(window_, IDC_G0_SLIDER, 3);
  SetSlider(window_, IDC_G1_SLIDER, 2);
  SetSlider(window_, IDC_QUALITY_SLIDER, 1);
  SetSlider(window_, IDC_FLATNESS_SLIDER, 4);
  ASSERT_TRUE(WriteHistoryRecord(*panel_));
  ExpectWritten({Ref(sides_[0])}, L"0 1", L"0 1 0 2 3 2 1 4");
}

TEST_F(HistoryRecordTest, NothingPickedStoresEmptyRolesAndTheOptions) {
  Start();
  ASSERT_EQ(host::Get::nothing, RunPick({}));
  ASSERT_EQ(0, pick_.ObjectCount());
  ASSERT_TRUE(WriteHistoryRecord(*panel_));
  ExpectWritten({}, L"", kDefaultOptions);
}

// --- Adding the result ---------------------------------------------------

struct AddCase {
  const char* name;
  bool holds_history;  // the run was started with a record
  bool recording;      // RecordNextCommand
  bool refuse_values;  // the record refuses what is written
  bool refuse_adds;    // the document refuses the object
  bool added;
  bool with_record;
  bool ours_deleted;  // the brep handed over is deleted by the add
};

TEST_F(HistoryRecordTest, TheResultIsAddedWithTheRecordOnlyWhileTheHostRecordsHistory) {
  const AddCase cases[] = {
      {"recording", true, true, false, false, true, true, true},
      {"recording off", true, false, false, false, true, false, false},
      {"no record held", false, true, false, false, true, false, false},
      {"record refuses", true, true, true, false, false, false, true},
      {"document refuses", true, true, false, true, false, false, true},
      {"recording off, document refuses", true, false, false, true, false, false, true},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::TheHistoryManager()->SetRecordNextCommand(c.recording);
    panel_->StartPickingRun(&doc_, &pick_, c.holds_history ? &history_ : nullptr);
    ASSERT_EQ(host::Get::object, RunPick({Pick("side 0", sides_[0])}));
    history_.SetRefuseValues(c.refuse_values);
    doc_.SetRefuseAdds(c.refuse_adds);
    const int objects = doc_.ObjectCount();
    CountedBrep::deletions = 0;
    auto* brep = new CountedBrep();

    EXPECT_EQ(c.added, AddResultToDocument(*panel_, brep));
    EXPECT_EQ(c.ours_deleted ? 1 : 0, CountedBrep::deletions);
    ASSERT_EQ(objects + (c.added ? 1 : 0), doc_.ObjectCount());
    if (c.added) {
      const host::BrepObject* added = host::BrepObject::Cast(doc_.Objects().back());
      ASSERT_NE(nullptr, added);
      const host::HistoryRecord* record = added->HistoryRecord();
      EXPECT_EQ(c.with_record, record != nullptr);
      if (record != nullptr) {
        EXPECT_EQ(kPelkorHistoryVersion, record->HistoryVersion());
        EXPECT_EQ(std::vector<const geo::Geometry*>{sides_[0]->Geometry()}, ReferencedGeometry(*record));
        EXPECT_EQ(L"0 1", StringValue(*record, 1));
        EXPECT_EQ(kDefaultOptions, StringValue(*record, 2));
        EXPECT_EQ(&doc_, record->Document());
      } else {
        // Without a record the object holds the very brep.
        EXPECT_EQ(static_cast<const geo::Brep*>(brep), added->Brep());
      }
    }
    history_.SetRefuseValues(false);
    doc_.SetRefuseAdds(false);
    panel_->StopPickingRun();
  }
}

// --- Rebuilding ------------------------------------------------------------

TEST_F(HistoryRecordTest, TheSquaresRecordRebuildsAValidFaceAndTheReplayFreesWhatItMade) {
  const host::Object* output = CreateSquare();
  const host::BrepObject* created = host::BrepObject::Cast(output);
  ASSERT_NE(nullptr, created);
  ASSERT_NE(nullptr, created->HistoryRecord());
  const host::HistoryRecord& record = *created->HistoryRecord();
  std::vector<const geo::Geometry*> sides;
  for (const host::Object* side : sides_) sides.push_back(side->Geometry());
  EXPECT_EQ(sides, ReferencedGeometry(record));
  EXPECT_EQ(kSquareRoles, StringValue(record, 1));
  EXPECT_EQ(kDefaultOptions, StringValue(record, 2));
  EXPECT_EQ(kPelkorHistoryVersion, record.HistoryVersion());
  ASSERT_TRUE(seam::LiveIds().empty());

  const std::size_t before = seam::Calls().size();
  const std::unique_ptr<host::Object> rebuilt = Replay(record);
  const host::BrepObject* object = host::BrepObject::Cast(rebuilt.get());
  ASSERT_NE(nullptr, object);
  ASSERT_NE(nullptr, object->Brep());
  const geo::Brep& brep = *object->Brep();
  EXPECT_TRUE(brep.IsValid());
  EXPECT_EQ(1, brep.m_F.Count());
  ExpectVerticesAtCorners(brep, kSquareCorners);
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_create_vsurf_without_init_para, before).size());
  EXPECT_EQ(4u, CallsOf(KernelFunction::VK_add_curve_cst, before).size());
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_generate_solution, before).size());
  // Released with the session: the kernel holds nothing of the replay.
  EXPECT_TRUE(seam::LiveIds().empty());
  EXPECT_EQ(1u, CallsOf(KernelFunction::VK_free_v_object, before).size());
}

TEST_F(HistoryRecordTest, AnEditedInputIsFollowedAndADeletedOneMakesTheReplayFail) {
  const host::Object* output = CreateSquare();
  ASSERT_NE(nullptr, output->HistoryRecord());
  // The host keeps the record with the output: the stand-in's command is
  // not loaded, so the edit itself replays nothing.
  ASSERT_NE(nullptr, doc_.TransformObject(sides_[2], geo::Xform::Translation({0, 0, 1})));
  const host::HistoryRecord& record = *doc_.LookupObject(output->Id())->HistoryRecord();
  const std::unique_ptr<host::Object> raised = Replay(record);
  const host::BrepObject* object = host::BrepObject::Cast(raised.get());
  ASSERT_NE(nullptr, object);
  EXPECT_TRUE(object->Brep()->IsValid());
  EXPECT_EQ(1, object->Brep()->m_F.Count());
  // The surface follows the raised north side.
  EXPECT_GT(object->Brep()->GetBoundingBox().m_max.z, 0.98);

  ASSERT_TRUE(doc_.DeleteObject(doc_.LookupObject(sides_[1]->Id())));
  const std::size_t before = seam::Calls().size();
  EXPECT_EQ(nullptr, Replay(*doc_.LookupObject(output->Id())->HistoryRecord()));
  EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution, before).empty());
  EXPECT_TRUE(seam::LiveIds().empty());
}

TEST_F(HistoryRecordTest, ARecordWithoutInputsIsNotRebuilt) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "an empty list" : "no list");
    host::HistoryRecord record;
    if (stored) record.SetObjRefValues(0, 0, nullptr);
    record.SetStringValue(1, L"");
    record.SetStringValue(2, kDefaultOptions.c_str());
    const std::size_t before = seam::Calls().size();
    EXPECT_EQ(nullptr, Replay(record));
    EXPECT_TRUE(CallsOf(KernelFunction::VK_generate_solution, before).empty());
    EXPECT_TRUE(seam::LiveIds().empty());
  }
}

// A stored value read past its end would take whatever follows for the
// missing integers: a short value makes the replay fail instead.
TEST_F(HistoryRecordTest, RolesShortOfTwoIntegersPerInputMakeTheReplayFail) {
  struct Case {
    const wchar_t* roles;
    bool read;
  };
  const Case cases[] = {{L"", false},        {L"0", false},        {L"0 1", false},          {L"0 1 0", false},
                        {L"0 1 x 1", false}, {L"0 1 0 1", true},   {L"0 1 0 1 2 0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "roles \"" << c.roles << "\"");
    EXPECT_EQ(c.read, ConstraintsFromRecord(Record({Ref(square_, Edge(0)), Ref(point_)}, c.roles, nullptr)));
  }
  EXPECT_TRUE(seam::LiveIds().empty());
}

TEST_F(HistoryRecordTest, OptionsShortOfEightIntegersOrAMissingValueMakeTheReplayFail) {
  struct Case {
    const wchar_t* roles;
    const wchar_t* options;
    bool rebuilt;
  };
  const Case cases[] = {
      {kSquareRoles.c_str(), kDefaultOptions.c_str(), true},
      {kSquareRoles.c_str(), L"1 0 1 1 1 0 0", false},
      {kSquareRoles.c_str(), L"1 0 1 1 1 0 0 ", false},
      {kSquareRoles.c_str(), L"1", false},
      {kSquareRoles.c_str(), L"", false},
      {kSquareRoles.c_str(), nullptr, false},
      {nullptr, kDefaultOptions.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "roles " << (c.roles != nullptr ? c.roles : L"(none)") << ", options "
                                    << (c.options != nullptr ? c.options : L"(none)"));
    const std::size_t before = seam::Calls().size();
    const std::unique_ptr<host::Object> rebuilt = Replay(Record(SquareRefs(), c.roles, c.options));
    EXPECT_EQ(c.rebuilt, rebuilt != nullptr);
    EXPECT_EQ(c.rebuilt ? 1u : 0u, CallsOf(KernelFunction::VK_generate_solution, before).size());
    EXPECT_TRUE(seam::LiveIds().empty());
  }
}

TEST_F(HistoryRecordTest, AStoredSevenReadsAsPositionForContinuityAndAsBoundaryForTheRole) {
  // The edge's constraint as the kernel was sent it for stored roles.
  const auto sent = [this](const wchar_t* roles) {
    const std::size_t before = seam::Calls().size();
    EXPECT_TRUE(ConstraintsFromRecord(Record({Ref(square_, Edge(0))}, roles, nullptr)));
    const auto added = CallsOf(KernelFunction::VK_add_curve_cst, before);
    return added.size() == 1 ? added[0]->arguments["data"] : host::LoggedValue();
  };
  // What the roles change is visible in what is sent.
  ASSERT_NE(sent(L"0 1"), sent(L"2 1"));
  ASSERT_NE(sent(L"0 1"), sent(L"0 0"));
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"7 7", L"0 1"}, {L"7 0", L"0 0"}, {L"2 7", L"2 1"}, {L"1 7", L"1 1"}};
  for (const auto& c : cases) EXPECT_EQ(sent(c.second), sent(c.first)) << "roles " << c.first;
}

// Without precision the kernel gets no positional level, but the trimmed
// face's pieces still join within the stored G0 index's tolerance, as when
// the surface was created.
TEST_F(HistoryRecordTest, WithoutPrecisionTheStoredG0IndexStillDecidesTheJoins) {
  struct Case {
    const wchar_t* options;
    int trims;  // a bridge where the ends lie apart
    double settings_tolerance;
  };
  // Ends 0.002 mm apart: beyond 1.3 x 0.001 (index 0), within 1.3 x 0.01
  // (index 1).
  const Case cases[] = {{L"0 0 1 1 0 0 0 2", 5, 0.001},
                        {L"0 0 1 1 1 0 0 2", 4, 0.001},
                        {L"1 0 1 1 1 0 0 2", 4, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "options " << c.options);
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    const double shifts[4] = {0.0, 0.0002, 0.0, 0.0};
    result_fixtures::ScriptSquare(result_fixtures::TrimmedSceneSurface(), shifts);
    const std::unique_ptr<host::Object> rebuilt = Replay(Record(SquareRefs(), kSquareRoles.c_str(), c.options));
    seam::SetMode(seam::Mode::spy);
    const host::BrepObject* object = host::BrepObject::Cast(rebuilt.get());
    ASSERT_NE(nullptr, object);
    const geo::Brep& brep = *object->Brep();
    EXPECT_TRUE(brep.IsValid());
    ASSERT_EQ(1, brep.m_L.Count());
    EXPECT_EQ(c.trims, brep.m_L[0].TrimCount());
    EXPECT_EQ(c.trims, brep.m_E.Count());
    const auto resets = CallsOf(KernelFunction::VK_reset_vsurf_advanced);
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(c.settings_tolerance, resets.back()->arguments["settings"]["tolerance"].real());
    EXPECT_EQ(0, seam::UnusedScriptedAnswers());
  }
}

}  // namespace
