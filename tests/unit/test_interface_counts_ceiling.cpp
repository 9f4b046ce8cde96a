// Counts and capacities that pass their checks but ask for more memory than
// a host has, under the allocation seam's ceiling of 256 MB: each call
// answers its record's code or VK_STATUS_NO_MEMORY, reads no record past
// the first of the one-record array behind it, and leaves no kernel block
// alive once the kernel stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/allocation_seam.h"
#include "interface_rows.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// The ceiling the fuzzing harness arms too: far above any test scene.
constexpr std::uint64_t kCeiling = 256ull << 20;

struct Capacities {
  std::int32_t positions = 0;
  std::int32_t normals = 0;
};

// Room for this many points does not fit under the ceiling (56 or 88
// bytes a point).
constexpr std::int32_t kBeyondCeiling = 1 << 27;

void capacity_rows(std::vector<Row>& rows) {
  using R = Capacities;
  const auto capacities = [](const char* name, std::int32_t positions, std::int32_t normals,
                             int expected) {
    return Change<R>{name,
                     [positions, normals](R& r) {
                       r.positions = positions;
                       r.normals = normals;
                     },
                     expected};
  };
  const std::vector<Change<R>> all = {
      capacities("positions_Int32Max", kMax, 0, VK_STATUS_NO_MEMORY),
      capacities("normals_Int32Max", 0, kMax, VK_STATUS_NO_MEMORY),
      capacities("total_Int32Max", kMax - 1, 1, VK_STATUS_NO_MEMORY),
      capacities("positions_beyond_ceiling", kBeyondCeiling, 0, VK_STATUS_NO_MEMORY),
      capacities("normals_beyond_ceiling", 0, kBeyondCeiling, VK_STATUS_NO_MEMORY),
      capacities("largest_budget_both", 40000, 40000, VK_STATUS_OK)};
  for (const auto& surface : kSurfaces) {
    const Owner owner = surface.second;
    cross<R>(rows,
             {std::string("create_multi_pt_cst_") + surface.first, owner,
              [](R& r) { r.positions = r.normals = 1; },
              [owner](Owners& o, R& r, int* solved) {
                *solved = o.id(owner);
                int id = 4242;
                const int status = VK_create_multi_pt_cst(*solved, r.positions, r.normals, &id);
                if (status != VK_STATUS_OK) { EXPECT_EQ(0, id); }
                return status;
              }},
             all);
  }
}

// A huge count whose first record is faulty: refused at that record, the
// only one behind the call.  The valid row appends that record alone.
struct HugeAppend {
  std::int32_t count = 1;
  std::vector<VK_PT_POSITION_NORMAL_DATA_s> one = std::vector<VK_PT_POSITION_NORMAL_DATA_s>(1);
};

void append_rows(std::vector<Row>& rows) {
  using R = HugeAppend;
  std::vector<Change<R>> all;
  for (const Value<std::int32_t> count : {Value<std::int32_t>{"Int32MaxLess8", kMax - 8},
                                          Value<std::int32_t>{"Pow30", 1 << 30},
                                          Value<std::int32_t>{"BeyondCeiling", kBeyondCeiling}}) {
    const std::int32_t n = count.value;
    all.push_back({std::string("count_") + count.name + "_first_record_faulty",
                   [n](R& r) {
                     r.count = n;
                     r.one[0].position.x = std::numeric_limits<double>::quiet_NaN();
                   },
                   VK_STATUS_BAD_CST_DATA});
  }
  for (const bool normals : {false, true}) {
    for (const auto& surface : kSurfaces) {
      const Owner owner = set_on(surface.second);
      cross<R>(rows,
               {std::string(normals ? "add_pt_position_normal_set_cst_" : "add_pt_position_set_cst_") +
                    surface.first,
                owner,
                [](R& r) {
                  r.one[0] = point_with_normal(0.5, 0.5, {0.5, 0.5, 0.0}, {0.0, 0.0, 1.0});
                  r.one[0].position.interior = 1;
                },
                [owner, normals](Owners& o, R& r, int* solved) {
                  *solved = o.id(solved_owner(owner));
                  const int set = o.id(owner);
                  return normals ? VK_add_pt_position_normal_set_cst(set, r.count, r.one.data())
                                 : VK_add_pt_position_set_cst(set, r.count, &r.one[0].position);
                }},
               all);
    }
  }
}

// The largest plain surface the budget allows, solved through three
// points, and the largest variational curve, created (the row solves it
// without constraints afterwards).
void largest_object_rows(std::vector<Row>& rows) {
  rows.push_back({"largest_plain_surface_solved",
                  [](Owners&, int* solved) {
                    const Definition def(uniform_block(3, 200), uniform_block(3, 200));
                    const VK_BSURF_DATA_s record = def.record();
                    int status = VK_create_vsurf(&record, nullptr, solved);
                    for (const Vec2 uv : {Vec2{0.1, 0.1}, Vec2{0.9, 0.2}, Vec2{0.4, 0.9}})
                      add_position(*solved, uv[0], uv[1], {uv[0], uv[1], plane_z(uv[0], uv[1])});
                    if (status == VK_STATUS_OK) status = VK_generate_solution(*solved);
                    return status;
                  },
                  VK_STATUS_OK});
  rows.push_back({"largest_vcurve_created",
                  [](Owners&, int* solved) {
                    CurveRecord::Curve def;
                    const KnotBlock block = uniform_block(7, 40000);
                    def.degree = block.degree;
                    def.knots = block.knots;
                    def.mults.assign(block.multiplicities.begin(), block.multiplicities.end());
                    return VK_create_vcurve(def.build(3), nullptr, solved);
                  },
                  VK_STATUS_OK});
}

const std::vector<Row>& table() {
  static const std::vector<Row> rows =
      rows_of({capacity_rows, append_rows, largest_object_rows});
  return rows;
}

class CountsUnderCeiling : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { vk_test_set_allocation_ceiling(kCeiling); }
  void TearDown() override { vk_test_set_allocation_ceiling(0); }
};

TEST_P(CountsUnderCeiling, AnswerTheRecordsCodeOrNoMemoryAndLeaveNothingAlive) {
  const Row& row = table()[GetParam()];
  const std::int64_t blocks = vk_test_live_blocks();
  run_row(row);
  EXPECT_EQ(blocks, vk_test_live_blocks());
}

INSTANTIATE_TEST_SUITE_P(HugeCounts, CountsUnderCeiling,
                         ::testing::Range<std::size_t>(0, table().size()), RowName{table()});

}  // namespace
