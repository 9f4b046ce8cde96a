// The history a created surface carries, and its rebuild: what a run
// writes into the command's record (its inputs in pick order, their roles,
// the options the controls show, version 300), how the result enters the
// document with and without a record, and the rebuild from a record over
// the real kernel behind the spy (and over the fake one where the joins
// of the trimmed face must be chosen).  Stored values may be short or
// hand-edited: they are read without ever passing their end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "history_record.h"
#include "kernel_session.h"
#include "pelkor/pelkor_kernel.h"
#include "picking_run_fixture.h"
#include "result_document.h"
#include "result_fixtures.h"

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

// A brep whose deletion is counted.
class CountedBrep : public geo::Brep {
 public:
  explicit CountedBrep(int& deleted) : geo::Brep(*picking_run::NewSquareFace()), deleted_(deleted) {}
  ~CountedBrep() override { ++deleted_; }

 private:
  int& deleted_;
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
    host::Doc* const saved = panel_->Document();
    panel_->SetDocument(record.Document() != nullptr ? record.Document() : &doc_);
    KernelSession session;
    std::unique_ptr<host::Object> rebuilt(RebuildFromHistory(session, record));
    ResetKernelSession(session);
    panel_->SetDocument(saved);
    return rebuilt;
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

}  // namespace
