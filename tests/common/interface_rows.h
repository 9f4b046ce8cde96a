// Tables of calls through the interface, one row per case, generated from
// the fields of each input record crossed with the exports that take it:
// the objects a row calls on (the interface fixture and what rows need
// beyond it), the row and field types, and the records the tables vary.
#ifndef PELKOR_TESTS_INTERFACE_ROWS_H
#define PELKOR_TESTS_INTERFACE_ROWS_H

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "curve_records.h"
#include "finite_solution.h"
#include "init_para_records.h"
#include "interface_fixture.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

// The objects a row calls on, by role.
enum class Owner {
  kNone,
  kPlain,        // the fixture's plain surface: solvable
  kAdvanced,     // the fixture's advanced surface, given five points on a plane
  kInitPara,     // the fixture's self-parameterising surface holding RECT
  kCurve3,       // a variational curve of dimension 3 with two point constraints
  kCurve2,       // the fixture's variational curve, of dimension 2
  kPlainSet,     // the fixture's point set, and empty ones on the other surfaces
  kAdvancedSet,
  kInitParaSet,
  kCurveCst,     // the fixture's curve constraint, on the plain surface
};

// The tilted plane the rows' targets lie on.
inline double plane_z(double u, double v) { return 0.1 + 0.2 * u + 0.1 * v; }

// A position constraint of weight 1 at (u, v) (t on a curve), its id.
inline int add_position(int owner, double u, double v, const Vec3& target) {
  PointConstraint point{u, v};
  point.term(VK_CST_POSITION, target);
  const VK_PT_CST_DATA_s record = point.record();
  int id = 0;
  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(owner, &record, &id));
  return id;
}

// The plain edge's straight 3-D target with the default uv segment.
inline void plain_edge(CurveRecord& record) {
  record.straight_target(VK_CST_POSITION, {0.0, 0.0, 0.1}, {1.0, 0.0, 0.3}, 1.0);
}

// The interface fixture, with what the rows need beyond it built on demand.
class Owners {
 public:
  const InterfaceFixture& fixture() const { return fixture_; }

  int id(Owner which) {
    const auto found = ids_.find(which);
    if (found != ids_.end()) return found->second;
    const int made = build(which);
    ids_[which] = made;
    return made;
  }

 private:
  int build(Owner which) {
    int id = 0;
    switch (which) {
      case Owner::kNone:
        return 0;
      case Owner::kPlain:
        return fixture_.id(Held::kPlain);
      case Owner::kAdvanced:
        id = fixture_.id(Held::kAdvanced);
        for (const Vec2 uv : {Vec2{0.0, 0.0}, Vec2{1.0, 0.0}, Vec2{1.0, 1.0}, Vec2{0.0, 1.0},
                              Vec2{0.5, 0.5}})
          add_position(id, uv[0], uv[1], {uv[0], uv[1], plane_z(uv[0], uv[1])});
        return id;
      case Owner::kInitPara:
        return fixture_.id(Held::kInitPara);
      case Owner::kCurve3: {
        CurveRecord::Curve def;
        def.degree = 3;
        def.knots = {0.0, 1.0};
        def.mults = {4, 4};
        EXPECT_EQ(VK_STATUS_OK, VK_create_vcurve(def.build(3), nullptr, &id));
        add_position(id, 0.0, 0.0, {0.0, 0.0, 0.0});
        add_position(id, 1.0, 0.0, {1.0, 1.0, 1.0});
        return id;
      }
      case Owner::kCurve2:
        return fixture_.id(Held::kCurve);
      case Owner::kPlainSet:
        return fixture_.id(Held::kPointSet);
      case Owner::kAdvancedSet:
        EXPECT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(this->id(Owner::kAdvanced), 2, 2, &id));
        return id;
      case Owner::kInitParaSet:
        EXPECT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(this->id(Owner::kInitPara), 2, 2, &id));
        return id;
      case Owner::kCurveCst:
        return fixture_.id(Held::kCurveCst);
    }
    return 0;
  }

  InterfaceFixture fixture_;
  std::map<Owner, int> ids_;
};

// The three surface kinds, and the point set each holds.
inline const std::pair<const char*, Owner> kSurfaces[] = {
    {"plain", Owner::kPlain}, {"advanced", Owner::kAdvanced}, {"init_para", Owner::kInitPara}};

inline Owner set_on(Owner surface) {
  if (surface == Owner::kAdvanced) return Owner::kAdvancedSet;
  if (surface == Owner::kInitPara) return Owner::kInitParaSet;
  return Owner::kPlainSet;
}

// The surface a point set or curve constraint belongs to: the one to solve.
inline Owner solved_owner(Owner owner) {
  switch (owner) {
    case Owner::kPlainSet:
    case Owner::kCurveCst:
      return Owner::kPlain;
    case Owner::kAdvancedSet:
      return Owner::kAdvanced;
    case Owner::kInitParaSet:
      return Owner::kInitPara;
    default:
      return owner;
  }
}

// One call; *solved receives the object to solve afterwards (0 for none).
using Call = std::function<int(Owners&, int* solved)>;

struct Row {
  std::string name;
  Call call;
  int expected;
};

// The rows of several builders, in order.
inline std::vector<Row> rows_of(std::initializer_list<void (*)(std::vector<Row>&)> builders) {
  std::vector<Row> rows;
  for (const auto build : builders) build(rows);
  return rows;
}

// A row's name as its test's name.
struct RowName {
  const std::vector<Row>& rows;
  std::string operator()(const ::testing::TestParamInfo<std::size_t>& param_info) const {
    return rows[param_info.param].name;
  }
};

// One row on a fresh fixture: its answer, and then a solution of the
// object it names, which must not succeed with a net that is not finite.
inline void run_row(const Row& row) {
  Owners owners;
  ASSERT_EQ(VK_STATUS_OK, owners.fixture().status());
  int solved = 0;
  EXPECT_EQ(row.expected, row.call(owners, &solved));
  if (solved != 0) { EXPECT_NE(-1, solve_checking_finite(solved)); }
}

// A value of type T put into a field, with its name in a row's name.
template <class T>
struct Value {
  const char* name;
  T value;
};

// A field of type T of a record R, and what a row that changes it answers.
template <class R, class T = double>
struct Field {
  std::string name;
  std::function<T&(R&)> at;
  int expected;
};

// One change of an otherwise valid record R, and what it answers.
template <class R>
struct Change {
  std::string name;
  std::function<void(R&)> apply;
  int expected;
};

// An export taking a record R, called on an owner with a valid R made by
// make; the call answers the status and names what to solve afterwards.
template <class R>
struct Export {
  std::string name;
  Owner owner;
  std::function<void(R&)> make;
  std::function<int(Owners&, R&, int* solved)> call;
};

// Every field set in turn to every value.
template <class R, class T>
std::vector<Change<R>> changes(const std::vector<Field<R, T>>& fields,
                               const std::vector<Value<T>>& values) {
  std::vector<Change<R>> out;
  for (const Field<R, T>& f : fields) {
    for (const Value<T>& v : values) {
      const auto at = f.at;
      const T value = v.value;
      out.push_back({f.name + "_" + v.name, [at, value](R& r) { at(r) = value; }, f.expected});
    }
  }
  return out;
}

// The valid row of the export, then one row per change.
template <class R>
void cross(std::vector<Row>& rows, const Export<R>& e, const std::vector<Change<R>>& all) {
  rows.push_back({e.name + "_valid",
                  [e](Owners& o, int* solved) {
                    R r;
                    e.make(r);
                    return e.call(o, r, solved);
                  },
                  VK_STATUS_OK});
  for (const Change<R>& c : all) {
    rows.push_back({e.name + "_" + c.name,
                    [e, c](Owners& o, int* solved) {
                      R r;
                      e.make(r);
                      c.apply(r);
                      return e.call(o, r, solved);
                    },
                    c.expected});
  }
}

// The fields element by element of an array held in a record.
template <class R, class T = double, class Array>
void elements(std::vector<Field<R, T>>& fields, const std::string& name, int count, Array array,
              int expected) {
  for (int i = 0; i < count; ++i)
    fields.push_back({name + std::to_string(i), [array, i](R& r) -> T& { return array(r)[i]; },
                      expected});
}

constexpr VK_ENERGY_WEIGHTS_s kWeights{0.0, 0.7, 0.3, 0};

// A creator's out-id: 0 after a failure, the object to solve after a success.
inline int created(int status, int id, int* solved) {
  if (status != VK_STATUS_OK) { EXPECT_EQ(0, id); }
  *solved = status == VK_STATUS_OK ? id : 0;
  return status;
}

// Surface definitions: knots and the energy weights.
struct SurfaceDefinition {
  Definition def{uniform_block(3, 5), uniform_block(3, 5)};
  VK_ENERGY_WEIGHTS_s weights = kWeights;
};

// Variational curve definitions: knots and the energy weights.
struct CurveDefinition {
  CurveRecord::Curve def;
  VK_ENERGY_WEIGHTS_s weights = kWeights;
};

// Settings of both forms with their weights; a row may pass a null record
// or out-id instead.
template <class S>
struct Settings {
  S s{};
  VK_ENERGY_WEIGHTS_s weights = kWeights;
  bool null_record = false;
  bool null_out = false;
  S* record() {
    s.weights = &weights;
    return null_record ? nullptr : &s;
  }
};
using Settings1 = Settings<VK_VSURF_SETTINGS_s>;
using Settings2 = Settings<VK_VSURF_SETTINGS2_s>;

// One settings form: its reference record and the four exports taking it.
template <class S>
struct SettingsForm {
  const char* suffix;
  S (*make)();
  int (*create_advanced)(const S*, int*);
  int (*create_init_para)(const S*, int*);
  int (*reset)(int, const S*);
};

// The changes in all are crossed with all four exports, those in
// creators_only with the two creators.
template <class S>
inline void settings_form_rows(std::vector<Row>& rows, const SettingsForm<S>& form,
                               const std::vector<Change<Settings<S>>>& all,
                               const std::vector<Change<Settings<S>>>& creators_only = {}) {
  std::vector<Change<Settings<S>>> for_creators = all;
  for_creators.insert(for_creators.end(), creators_only.begin(), creators_only.end());
  const auto make_record = form.make;
  const auto make = [make_record](Settings<S>& r) { r.s = make_record(); };
  using Create = int (*)(const S*, int*);
  const std::pair<const char*, Create> creators[] = {
      {"create_vsurf_advanced", form.create_advanced},
      {"create_vsurf_without_init_para", form.create_init_para}};
  for (const auto& c : creators) {
    const Create fn = c.second;
    cross<Settings<S>>(rows,
                       {std::string(c.first) + form.suffix, Owner::kNone, make,
                        [fn](Owners&, Settings<S>& r, int* solved) {
                          int id = 99;
                          const int status = fn(r.record(), r.null_out ? nullptr : &id);
                          return created(status, r.null_out ? 0 : id, solved);
                        }},
                       for_creators);
  }
  const std::pair<const char*, Owner> reset_owners[] = {{"_advanced", Owner::kAdvanced},
                                                        {"_init_para", Owner::kInitPara}};
  for (const auto& target : reset_owners) {
    const Owner owner = target.second;
    const auto reset = form.reset;
    cross<Settings<S>>(rows,
                       {std::string("reset_vsurf_advanced") + form.suffix + target.first, owner,
                        make,
                        [owner, reset](Owners& o, Settings<S>& r, int* solved) {
                          *solved = o.id(owner);
                          return reset(*solved, r.record());
                        }},
                       all);
  }
}

inline const SettingsForm<VK_VSURF_SETTINGS_s> kFirstForm = {
    "", k3_settings, VK_create_vsurf_advanced, VK_create_vsurf_without_init_para,
    VK_reset_vsurf_advanced};
inline const SettingsForm<VK_VSURF_SETTINGS2_s> kSecondForm = {
    "2", k3_settings2, VK_create_vsurf_advanced2, VK_create_vsurf_without_init_para2,
    VK_reset_vsurf_advanced2};

}  // namespace pelkor_test

#endif
