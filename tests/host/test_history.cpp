// History: a command's record kept with the object it adds, replayed at
// once when an input is edited, undone without replaying, and skipped
// once the command's module is unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/history.h"
#include "driver.h"
#include "plugins/plugins.h"
#include "square_document.h"

namespace {

// A command of the test program: records its two inputs, the string
// L"a b" as value 1 and version 7, and adds the brep ruled between the
// inputs; its replay rules them again, or answers null when told.
class RuledCommand : public host::Command {
 public:
  RuledCommand() : host::Command(false, false, nullptr, true) {}
  geo::Uuid CommandUUID() override { return geo::UuidFromString("5f0c8a52-31d7-4e09-b6a4-7d2e9c10a001"); }
  const wchar_t* EnglishCommandName() override { return L"TestRuled"; }

  // Rules the inputs into made, then adds the brep by one of two routes, chosen by the history
  // manager's flag: plainly, or with a History that ReplayHistory can read later. On both routes
  // made stays with the command, so a test can compare it with what the document holds.
  result RunCommand(const host::CommandContext& context) override {
    host::Doc* doc = context.Document();
    made.reset(Rule(inputs[0], inputs[1]));
    if (!host::TheHistoryManager()->RecordNextCommand()) {
      auto* object = new host::BrepObject();
      // A duplicate goes in because made stays owned by the unique_ptr.
      object->SetBrep(made->Duplicate());
      if (doc->AddObject(object)) return success;
      // A refused object was not taken over by the document, so the command still has to delete
      // it.
      delete object;
      return failure;
    }
    host::History history(*this);
    // The ids 0 and 1 are the agreement with ReplayHistory, which must read the same ids with the
    // getters of the same kinds.
    history.SetObjRefValues(0, 2, inputs);
    history.SetStringValue(1, L"a b");
    history.SetHistoryVersion(7);
    return doc->AddBrepObject(*made, nullptr, &history) != nullptr ? success : failure;
  }

  // Notes what the record held before deciding on an answer, so a replay that answers null is
  // still counted in replayed and replayed_text.
  const host::Object* ReplayHistory(const host::HistoryRecord& record) override {
    host::ObjRefArray refs;
    record.GetObjRefList(0, refs);
    replayed.push_back(refs);
    geo::WString text;
    record.GetStringValue(1, text);
    replayed_text.push_back(text);
    // Ruling needs exactly two curves; with another count there is nothing to build, and null says
    // so.
    if (answer_null || refs.Count() != 2) return nullptr;
    auto* object = new host::BrepObject();
    object->SetBrep(Rule(refs[0], refs[1]));
    return object;
  }

  // Both references must resolve to curves, since they are dereferenced unchecked. The brep is new
  // and belongs to the caller: RunCommand puts it in made, ReplayHistory gives it to the new
  // object.
  static geo::Brep* Rule(const host::ObjRef& a, const host::ObjRef& b) {
    return square_document::NewRuledBrep(*a.Curve(), *b.Curve());
  }

  // Must be set before RunCommand, which both rules and records them; the fixture's SetUp does it.
  host::ObjRef inputs[2];
  std::unique_ptr<geo::Brep> made;  // the command's own brep
  bool answer_null = false;
  // One entry per replay, in order: replayed[0][1] is the second input as the first replay saw it.
  std::vector<host::ObjRefArray> replayed;
  std::vector<geo::WString> replayed_text;
};

// The square document with the command's output recorded from L1 and L3.
class HistoryOfRuled : public square_document::SquareDocument {
 protected:
  // Calls no base SetUp, so doc and L have to be ready once the fixture is constructed.
  void SetUp() override {
    command.inputs[0] = host::ObjRef(L[0]);
    command.inputs[1] = host::ObjRef(L[2]);
    host::TheHistoryManager()->SetRecordNextCommand(true);
  }
  // The manager is shared by the whole program, and one test turns recording off; without this a
  // later test would inherit that.
  void TearDown() override { host::TheHistoryManager()->SetRecordNextCommand(true); }

  // Relies on the document putting a new object last. A failed run is reported but does not stop
  // the test, and back() is then an older object.
  const host::Object* RunRuled() {
    EXPECT_EQ(host::Command::success, command.RunCommand(host::CommandContext(true, &doc)));
    return doc.Objects().back();
  }
  // The temporary reference is gone when this returns, so the brep must belong to the output
  // object, which has to outlive the pointer.
  static const geo::Brep* OutputBrep(const host::Object* output) {
    return geo::Brep::Cast(host::ObjRef(output).Geometry());
  }

  RuledCommand command;
};

TEST_F(HistoryOfRuled, AddedObjectCarriesACopyOfTheRecord) {
  const host::Object* output = RunRuled();
  const host::HistoryRecord* record = output->HistoryRecord();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(&doc, record->Document());
  EXPECT_EQ(7, record->HistoryVersion());
  host::ObjRefArray refs;
  ASSERT_TRUE(record->GetObjRefList(0, refs));
  ASSERT_EQ(2, refs.Count());
  EXPECT_EQ(L[0], refs[0].Object());
  EXPECT_EQ(L[2], refs[1].Object());
  // Starts with a text that was not recorded, so a getter that answers true without writing is
  // caught. The failed read of id 5 must then leave the text alone.
  geo::WString text = L"untouched";
  EXPECT_TRUE(record->GetStringValue(1, text));
  EXPECT_EQ(L"a b", text);
  EXPECT_FALSE(record->GetStringValue(5, text));
  EXPECT_EQ(L"a b", text);
  // Value 1 is a string, so it cannot be read as a list. Unlike the failed string read, this one
  // empties its argument: refs goes from 2 entries to 0.
  EXPECT_FALSE(record->GetObjRefList(1, refs));
  EXPECT_EQ(0, refs.Count());
  // The document holds a copy; the command's brep is as it made it.
  ASSERT_NE(nullptr, command.made);
  EXPECT_NE(command.made.get(), output->Geometry());
  EXPECT_TRUE(command.made->IsValid());
  EXPECT_EQ(4, command.made->m_V.Count());
  EXPECT_EQ(10.0, command.made->GetBoundingBox().m_max.y);
}

TEST_F(HistoryOfRuled, EditOfAnInputReplaysAndTheAnswerReplacesTheOutput) {
  const host::Object* output = RunRuled();
  const host::HistoryRecord* record = output->HistoryRecord();
  // Taken before the edit and resolved after it: the reference finds the object now standing in
  // the output's place, while the plain pointer output still names the old one.
  const host::ObjRef output_ref(output);
  const host::Object* moved = doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1}));
  // The replay has already run when TransformObject returns; no separate update call is needed.
  ASSERT_EQ(1u, command.replayed.size());
  EXPECT_EQ(moved, command.replayed[0][1].Object());
  EXPECT_EQ(1.0, command.replayed[0][1].Curve()->PointAt(0).z);
  // The square document's six objects and the output: the replay replaced one and added none.
  EXPECT_EQ(7, doc.ObjectCount());
  const host::Object* replayed = output_ref.Object();
  EXPECT_NE(output, replayed);
  // The very same record moves from the old output to the new one, which leaves the old object
  // without a record.
  EXPECT_EQ(record, replayed->HistoryRecord());
  EXPECT_EQ(nullptr, output->HistoryRecord());
  EXPECT_EQ(1.0, OutputBrep(replayed)->GetBoundingBox().m_max.z);
  EXPECT_EQ(0.0, OutputBrep(replayed)->GetBoundingBox().m_min.z);

  // Edits moved, not L[2], because the first edit replaced L[2] in the document. The second step
  // lifts the curve from z 1 to z 2, and the record must still lead to it.
  doc.TransformObject(moved, geo::Xform::Translation({0, 0, 1}));
  ASSERT_EQ(2u, command.replayed.size());
  EXPECT_EQ(2.0, OutputBrep(output_ref.Object())->GetBoundingBox().m_max.z);
  EXPECT_EQ(7, doc.ObjectCount());
}

TEST_F(HistoryOfRuled, NullAnswerKeepsOutputAndRecordAndTheHookHearsIt) {
  const host::Object* output = RunRuled();
  const host::HistoryRecord* record = output->HistoryRecord();
  command.answer_null = true;
  std::vector<std::pair<const host::Object*, const host::Object*>> heard;
  // The hook captures the local vector by reference, so the previous hook is put back as soon as
  // the edit is done.
  auto previous = host::Doc::SetReplayHook([&heard](const host::Object& replayed, const host::Object* answer) {
    heard.emplace_back(&replayed, answer);
  });
  doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1}));
  host::Doc::SetReplayHook(std::move(previous));
  EXPECT_EQ(1u, command.replayed.size());
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(output, heard[0].first);
  EXPECT_EQ(nullptr, heard[0].second);
  // A null answer leaves the original object in place, so a fresh reference still resolves to the
  // same pointer.
  EXPECT_EQ(output, host::ObjRef(output).Object());
  EXPECT_EQ(record, output->HistoryRecord());
}

TEST_F(HistoryOfRuled, UndoRestoresInputAndOutputWithTheRecordWithoutReplaying) {
  const host::Object* output = RunRuled();
  const host::HistoryRecord* record = output->HistoryRecord();
  doc.TransformObject(L[2], geo::Xform::Translation({0, 0, 1}));
  // A single undo takes back both the edit and the replacement it caused. The count of replays
  // stays at 1, because the earlier objects come back instead of being rebuilt.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(1u, command.replayed.size());
  EXPECT_EQ(L[2], doc.LookupObject(L[2]->Id()));
  EXPECT_EQ(output, doc.LookupObject(output->Id()));
  EXPECT_EQ(record, output->HistoryRecord());
  EXPECT_EQ(0.0, OutputBrep(output)->GetBoundingBox().m_max.z);
  EXPECT_EQ(7, doc.ObjectCount());
}

TEST_F(HistoryOfRuled, OnlyEditsOfAReferencedObjectReplay) {
  const host::Object* output = RunRuled();
  // L[1] is not among the recorded inputs, which are L[0] and L[2].
  doc.TransformObject(L[1], geo::Xform::Translation({0, 0, 1}));
  EXPECT_TRUE(command.replayed.empty());
  ASSERT_TRUE(doc.DeleteObject(output));
  doc.TransformObject(L[0], geo::Xform::Translation({0, 0, 1}));
  EXPECT_TRUE(command.replayed.empty());  // a deleted output is not rebuilt
}

TEST_F(HistoryOfRuled, ReplayReadsARewrittenString) {
  const host::Object* output = RunRuled();
  // Rewrites value 1 in the record the document keeps, so the next replay must read "a" and not
  // the "a b" the command wrote.
  ASSERT_TRUE(doc.ModifiableHistoryRecord(output)->SetStringValue(1, L"a"));
  doc.TransformObject(L[0], geo::Xform::Translation({0, 0, 1}));
  ASSERT_EQ(1u, command.replayed_text.size());
  EXPECT_EQ(L"a", command.replayed_text[0]);
}

TEST_F(HistoryOfRuled, WithoutRecordingTheCommandAddsPlainlyAndARefusalChangesNothing) {
  host::TheHistoryManager()->SetRecordNextCommand(false);
  const host::Object* output = RunRuled();
  EXPECT_EQ(nullptr, output->HistoryRecord());
  EXPECT_EQ(geo::brep_object, output->ObjectType());
  EXPECT_EQ(7, doc.ObjectCount());
  // Makes the plain AddObject in RunCommand answer false, which leads through the branch that
  // deletes the object.
  doc.SetRefuseAdds(true);
  // Comparing the whole list of pointers also notices a changed order or a swapped object, which a
  // count would miss.
  const std::vector<const host::Object*> before = doc.Objects();
  EXPECT_EQ(host::Command::failure, command.RunCommand(host::CommandContext(true, &doc)));
  EXPECT_EQ(before, doc.Objects());
}

TEST(History, WritingRefusesBadValues) {
  RuledCommand command;
  host::History history(command);
  // A negative count is refused, and so is a count of 2 without an array; a count of 0 with null
  // is accepted, as there is nothing to read.
  EXPECT_FALSE(history.SetObjRefValues(0, -1, nullptr));
  EXPECT_FALSE(history.SetObjRefValues(0, 2, nullptr));
  EXPECT_TRUE(history.SetObjRefValues(0, 0, nullptr));
  EXPECT_FALSE(history.SetStringValue(1, nullptr));
  EXPECT_FALSE(history.SetHistoryVersion(-1));
  EXPECT_EQ(0, history.Record().HistoryVersion());
  EXPECT_EQ(command.CommandUUID(), history.Record().CommandId());
  // The history was never given to an add, so its record belongs to no document yet.
  EXPECT_EQ(nullptr, history.Record().Document());
}

TEST(History, WhileRefusingEverySetterAnswersFalseAndTheRecordStaysAsItWas) {
  RuledCommand command;
  host::History history(command);
  ASSERT_TRUE(history.SetStringValue(1, L"kept"));
  history.SetRefuseValues(true);
  // One reference with a count of 1 has neither fault that the test above refuses, so the false
  // answer comes from the refusing state.
  const host::ObjRef ref;
  EXPECT_FALSE(history.SetObjRefValues(0, 1, &ref));
  EXPECT_FALSE(history.SetStringValue(1, L"new"));
  EXPECT_FALSE(history.SetHistoryVersion(300));
  host::ObjRefArray refs;
  EXPECT_FALSE(history.Record().GetObjRefList(0, refs));
  geo::WString text;
  ASSERT_TRUE(history.Record().GetStringValue(1, text));
  EXPECT_EQ(L"kept", text.Std());
  EXPECT_EQ(0, history.Record().HistoryVersion());
  history.SetRefuseValues(false);
  EXPECT_TRUE(history.SetHistoryVersion(300));
}

// The toy module's command records the first two curves of the document;
// once the module is unloaded, its records are not replayed, also when the
// module stays mapped (held by another reference) with its command alive.
class UnloadedModule : public testing::TestWithParam<bool> {};

TEST_P(UnloadedModule, RecordsOfAnUnloadedModuleAreSkipped) {
  const bool held_mapped = GetParam();
  host::Doc doc;
  const host::Object* a = doc.AddCurveObject(geo::LineCurve({0, 0, 0}, {10, 0, 0}));
  doc.AddCurveObject(geo::LineCurve({0, 10, 0}, {10, 10, 0}));
  const HMODULE module = host::LoadPlugInModule(std::string(PELKOR_TOY_DIR) + "/ToyHistory.so");
  ASSERT_NE(nullptr, module);
  // RTLD_NOLOAD maps nothing new: it answers a handle only when the library is already loaded, and
  // adds a reference. That reference keeps the code mapped through the unload below.
  void* held = held_mapped ? dlopen((std::string(PELKOR_TOY_DIR) + "/ToyHistory.so").c_str(), RTLD_NOW | RTLD_NOLOAD)
                           : nullptr;
  ASSERT_EQ(held_mapped, held != nullptr);
  ASSERT_EQ(host::Command::success, host::RunCommandByName(L"ToyHistory", true, &doc));
  const host::ObjRef output(doc.Objects().back());
  // Drops the events of loading and running, so that the comparison sees the replay alone.
  host::driver::ClearModuleEvents();
  // The edit replaces the object, so a must take the new pointer for the second edit.
  a = doc.TransformObject(a, geo::Xform::Translation({0, 0, 1}));
  const std::vector<std::string> replayed = {"ToyHistory replay"};
  EXPECT_EQ(replayed, host::driver::ModuleEvents());
  EXPECT_EQ(1.0, output.Curve()->PointAt(0).z);

  ASSERT_TRUE(host::UnloadPlugInModule(module));
  const host::Object* kept = output.Object();
  host::driver::ClearModuleEvents();
  doc.TransformObject(a, geo::Xform::Translation({0, 0, 1}));
  // The input is now at z 2, but the output is the same object and still starts at z 1.
  EXPECT_EQ(kept, output.Object());
  EXPECT_EQ(1.0, output.Curve()->PointAt(0).z);
  // Other events are allowed here; a replay is not.
  for (const std::string& event : host::driver::ModuleEvents())
    EXPECT_EQ(std::string::npos, event.find("replay")) << event;
  if (held != nullptr) dlclose(held);
}

// Runs the test once with false and once with true, named by the lambda below.
INSTANTIATE_TEST_SUITE_P(History, UnloadedModule, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "HeldMapped" : "Unmapped";
                         });

}  // namespace
