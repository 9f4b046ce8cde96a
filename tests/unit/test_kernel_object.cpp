// Ids, registration and the lookups by kind and by selector.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"

namespace {

// A registered object of any kind; a model owns the objects added to it, as
// surfaces own their constraints.
class TestObject : public VK_ID_BASE_c {
 public:
  // A register_flag of 1 gives the object the kernel's next id. With 0 its id stays 0 and the
  // kernel does not count it, which UnregisteredObjectsTakeNoId relies on.
  TestObject(int kind, int register_flag = 1) : VK_ID_BASE_c(kind, register_flag) {}
  // The new object registers itself and takes the next id, so a model created first in a test has
  // id 1 and its first owned object id 2. The unique_ptr deletes it together with its model.
  void add_owned(int kind) { owned_.push_back(std::make_unique<TestObject>(kind)); }

 private:
  std::vector<std::unique_ptr<TestObject>> owned_;
};

class KernelObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stopping first gives a fresh id counter even if an earlier test left the kernel running; the
    // tests below count ids from 1.
    vk_kernel_stop();
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  }
  void TearDown() override { vk_kernel_stop(); }

  // Creates a registered object the way every creation path does.
  static int create(int kind, TestObject** out) {
    // A constructor cannot return a status, so the id is checked before the object is made. On
    // failure out is left untouched, which is why refused stays null in the exhaustion test.
    const int status = vk_check_id_available();
    if (status != VK_STATUS_OK) return status;
    *out = new TestObject(kind);
    return VK_STATUS_OK;
  }
};

TEST_F(KernelObject, IdsStartAtOneAndAreNeverReused) {
  TestObject* first = nullptr;
  ASSERT_EQ(create(VK_KIND_VSURF, &first), VK_STATUS_OK);
  EXPECT_EQ(first->id(), 1u);
  delete first;
  TestObject* second = nullptr;
  ASSERT_EQ(create(VK_KIND_VSURF, &second), VK_STATUS_OK);
  // Deleting object 1 does not move the counter back: the next object gets id 2, and id 1 stays
  // unknown instead of naming a different object.
  EXPECT_EQ(second->id(), 2u);
  EXPECT_EQ(vk_kernel->find(1), nullptr);
  EXPECT_EQ(vk_kernel->find(2), second);
}

TEST_F(KernelObject, IdsRestartAtOneAfterStopAndStart) {
  TestObject* model = nullptr;
  ASSERT_EQ(create(VK_KIND_VCURVE, &model), VK_STATUS_OK);
  model->add_owned(VK_KIND_VC_PT_CST);
  vk_kernel_stop();  // deletes the model the caller never freed
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  VK_ID_BASE_c* found = nullptr;
  EXPECT_EQ(vk_find_object_of_kind(1, VK_KIND_VCURVE, &found), VK_STATUS_UNKNOWN_ID);
  TestObject* fresh = nullptr;
  // The new object has another kind than the deleted model, so a leftover entry for id 1 would
  // show up as a wrong object or a wrong id.
  ASSERT_EQ(create(VK_KIND_PT_CST, &fresh), VK_STATUS_OK);
  EXPECT_EQ(fresh->id(), 1u);
  delete fresh;
}

TEST_F(KernelObject, LastIdIsAllOnesThenExhausted) {
  // The counter holds the last id handed out, so setting it to 0xFFFFFFFE leaves exactly one id,
  // 0xFFFFFFFF. This avoids creating four billion objects to reach the limit.
  vk_kernel->test_set_counter(0xFFFFFFFEu);
  TestObject* last = nullptr;
  ASSERT_EQ(create(VK_KIND_VSURF, &last), VK_STATUS_OK);
  EXPECT_EQ(last->id(), 0xFFFFFFFFu);
  // As a signed 32-bit int the all-ones id reads -1, so a negative int can be a valid id. The
  // lookup further down converts -1 back and must find the same object.
  EXPECT_EQ(vk_id_to_int(last->id()), -1);
  TestObject* refused = nullptr;
  EXPECT_EQ(create(VK_KIND_VSURF, &refused), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(refused, nullptr);
  VK_ID_BASE_c* found = nullptr;
  EXPECT_EQ(vk_find_object_of_kind(vk_id_from_int(-1), VK_KIND_VSURF, &found), VK_STATUS_OK);
  EXPECT_EQ(found, last);
  delete last;
  EXPECT_EQ(vk_check_id_available(), VK_STATUS_ID_EXHAUSTED);  // deleting frees no id
}

TEST_F(KernelObject, UnregisteredObjectsTakeNoId) {
  TestObject internal(VK_KIND_VCURVE, 0);
  EXPECT_EQ(internal.id(), 0u);
  EXPECT_EQ(vk_kernel->object_count(), 0u);
  TestObject* next = nullptr;
  ASSERT_EQ(create(VK_KIND_VCURVE, &next), VK_STATUS_OK);
  EXPECT_EQ(next->id(), 1u);
  delete next;
}

TEST_F(KernelObject, DeleteAllModelsTakesOwnedObjectsAlong) {
  for (int kind : {VK_KIND_VSURF, VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA}) {
    TestObject* model = nullptr;
    ASSERT_EQ(create(kind, &model), VK_STATUS_OK);
    model->add_owned(VK_KIND_PT_CST);
    model->add_owned(VK_KIND_CURVE_CST);
    model->add_owned(VK_KIND_FORCE);
  }
  // Each of the three models registers itself and three owned objects: 3 * (1 + 3) = 12.
  EXPECT_EQ(vk_kernel->object_count(), 12u);
  // The owned objects are deleted by their model's vector. A pass that deleted the constraints
  // itself as well would free them twice.
  vk_kernel->delete_all_models();
  EXPECT_EQ(vk_kernel->object_count(), 0u);
}

TEST_F(KernelObject, DeletingAModelUnregistersItsConstraints) {
  TestObject* model = nullptr;
  ASSERT_EQ(create(VK_KIND_VSURF, &model), VK_STATUS_OK);
  model->add_owned(VK_KIND_PT_CST);  // id 2
  delete model;
  VK_ID_BASE_c* found = nullptr;
  EXPECT_EQ(vk_find_surface_cst_object(2, &found), VK_STATUS_UNKNOWN_ID);
}

// Every lookup against objects of every kind: the status each one answers.
TEST_F(KernelObject, LookupsAnswerByKind) {
  const int kinds[] = {VK_KIND_VSURF, VK_KIND_VSURF_PLUS, VK_KIND_VSURF_INIT_PARA,
                       VK_KIND_PT_CST, VK_KIND_MULTI_PT_CST, VK_KIND_CURVE_CST,
                       VK_KIND_FORCE, VK_KIND_VCURVE, VK_KIND_VC_PT_CST};
  std::vector<std::unique_ptr<TestObject>> objects;
  for (int kind : kinds) objects.push_back(std::make_unique<TestObject>(kind));

  // The kind-5 stand-in here is not a point set, so no lookup accepts it as
  // one; point sets themselves are looked up in their own tests.
  struct Case {
    int kind;
    int model;        // vk_find_model_object
    bool as_curve;    // ... written to the curve out
    int surface_cst;  // vk_find_surface_cst_object
  };
  const Case cases[] = {
      {VK_KIND_VSURF, 0, false, 17},        {VK_KIND_VSURF_PLUS, 0, false, 17},
      {VK_KIND_VSURF_INIT_PARA, 0, false, 17}, {VK_KIND_PT_CST, 17, false, 0},
      {VK_KIND_MULTI_PT_CST, 17, false, 17}, {VK_KIND_CURVE_CST, 17, false, 0},
      {VK_KIND_FORCE, 17, false, 17},       {VK_KIND_VCURVE, 0, true, 17},
      {VK_KIND_VC_PT_CST, 17, false, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const TestObject* object = nullptr;
    // The kinds in the list are all different, so one object at most matches the row.
    for (const auto& o : objects)
      if (o->kind() == c.kind) object = o.get();
    // Both outs start at a valid object, so the null checks below prove that the lookup itself
    // clears the out it does not fill, and both of them when it fails.
    VK_ID_BASE_c* curve = objects[0].get();
    VK_ID_BASE_c* surface = objects[0].get();
    EXPECT_EQ(vk_find_model_object(object->id(), &curve, &surface), c.model);
    if (c.model == 0) {
      EXPECT_EQ(c.as_curve ? curve : surface, object);
      EXPECT_EQ(c.as_curve ? surface : curve, nullptr);
    } else {
      EXPECT_EQ(curve, nullptr);
      EXPECT_EQ(surface, nullptr);
    }
    VK_ID_BASE_c* cst = objects[0].get();
    EXPECT_EQ(vk_find_surface_cst_object(object->id(), &cst), c.surface_cst);
    EXPECT_EQ(cst, c.surface_cst == 0 ? object : nullptr);

    VK_ID_BASE_c* exact = nullptr;
    EXPECT_EQ(vk_find_object_of_kind(object->id(), c.kind, &exact), VK_STATUS_OK);
    EXPECT_EQ(exact, object);
    VK_ID_BASE_c* untouched = objects[0].get();
    // The kind asked for is 4, or 5 when the object is itself of kind 4, so it differs from the
    // object's kind in each row. Unlike the two lookups above, this one leaves its out as it was
    // on a mismatch.
    EXPECT_EQ(vk_find_object_of_kind(object->id(), c.kind == 4 ? 5 : 4, &untouched),
              VK_STATUS_WRONG_KIND);
    EXPECT_EQ(untouched, objects[0].get());
  }
}

TEST_F(KernelObject, SelectorTable) {
  const int kinds[] = {0, 1, 3, 4, 5, 7, 8, 9, 10};
  std::vector<std::unique_ptr<TestObject>> objects;
  for (int kind : kinds) objects.push_back(std::make_unique<TestObject>(kind));
  // selector -> kinds it accepts; every other selector accepts nothing.  A
  // kind-5 object that is not a point set is never handed out as one.
  const std::vector<std::pair<int, std::vector<int>>> table = {
      {0, {}}, {1, {1, 3}}, {2, {}}, {3, {3}}, {4, {4}}, {5, {}},
      {6, {7}}, {7, {8}}, {8, {}}, {9, {10}}, {10, {}}, {-1, {}}};
  for (const auto& [selector, accepted] : table) {
    for (const auto& object : objects) {
      const bool expected =
          std::find(accepted.begin(), accepted.end(), object->kind()) != accepted.end();
      // The comparison with the object itself makes an accepted kind return that very object. For
      // a refused kind it would also pass if some other object came back, so the check below asks
      // for null.
      EXPECT_EQ(vk_find_object_by_selector(object->id(), selector) == object.get(), expected)
          << "selector " << selector << " kind " << object->kind();
      if (!expected) {
        EXPECT_EQ(vk_find_object_by_selector(object->id(), selector), nullptr);
      }
    }
  }
}

TEST_F(KernelObject, UnknownIdAndNoKernel) {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* surface = nullptr;
  VK_ID_BASE_c* object = nullptr;
  EXPECT_EQ(vk_find_model_object(42, &curve, &surface), VK_STATUS_UNKNOWN_ID);
  // Id 0 is what unregistered objects carry, so it must not find anything.
  EXPECT_EQ(vk_find_surface_cst_object(0, &object), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(vk_find_object_of_kind(42, 0, &object), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(vk_find_object_by_selector(42, 1), nullptr);

  // Without a kernel the status lookups answer NOT_INITIALIZED rather than UNKNOWN_ID. The
  // selector lookup has no status to return and can only answer null.
  vk_kernel_stop();
  EXPECT_EQ(vk_check_id_available(), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(vk_find_model_object(1, &curve, &surface), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(curve, nullptr);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(vk_find_surface_cst_object(1, &object), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(vk_find_object_of_kind(1, 0, &object), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(vk_find_object_by_selector(1, 1), nullptr);
}

}  // namespace
