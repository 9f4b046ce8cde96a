// Solving the four-sided example scene, and the self-parameterising
// rectangle with interior points, and fingerprinting what they answer.
// The determinism probe and its test build the same scenes and print the
// same line, so a child process's answer compares with the parent's as
// text.  Everything goes through the exported interface.
#ifndef PELKOR_TESTS_SCENE_FINGERPRINT_H
#define PELKOR_TESTS_SCENE_FINGERPRINT_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "four_sided_scene.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

struct SceneCase {
  const char* name;
  int with_normals;
  double tolerance;
  int32_t max_control_points;
  double angle;  // degrees; 0 leaves the angle unset
  // 1: the self-parameterising scene instead, with K3's settings; the
  // fields above are then unused.
  int self_parameterising = 0;
};

// "a": the example's scene.  "b": with normals and a 1 degree angle.
// "b-budget": b held to a budget it outgrows, so that it leaves scratch
// larger than a's, filled with other values, and ends on the budget.
// "s3-rect-pts": RECT and PTS on a self-parameterising surface, which
// computes its own initial parameterisation.  Null for any other name.
inline const SceneCase* find_scene_case(const std::string& name) {
  static const SceneCase cases[] = {
      {"a", 0, 1e-3, 4000, 0.0, 0},
      {"b", 1, 1e-3, 4000, 1.0, 0},
      {"b-budget", 1, 1e-5, 400, 1.0, 0},
      {"s3-rect-pts", 0, 0.0, 0, 0.0, 1},
  };
  for (const SceneCase& scene : cases)
    if (name == scene.name) return &scene;
  return nullptr;
}

// Everything a caller reads back after a solution.
struct SceneSolution {
  int create_status = -1;  // creation and building of the scene
  int status = -1;         // VK_generate_solution
  int bsurf_status = -1;   // VK_get_bsurf
  int outcome_status = -1;
  uint8_t exceeded = 0;
  double value = 0.0;
  int32_t u_degree = 0;
  int32_t v_degree = 0;
  int32_t n_u = 0;
  int32_t n_v = 0;
  std::vector<double> u_knots;  // distinct knots
  std::vector<int32_t> u_multiplicities;
  std::vector<double> v_knots;
  std::vector<int32_t> v_multiplicities;
  std::vector<double> net;
};

// The example's settings with the case's tolerance, budget and angle.
inline VK_VSURF_SETTINGS_s scene_settings(const SceneCase& scene) {
  VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(scene.tolerance);
  settings.max_control_points = scene.max_control_points;
  if (scene.angle != 0.0) {
    settings.angle = scene.angle;
    settings.angle_enabled = 1;
  }
  return settings;
}

// An advanced surface with these settings, carrying the scene's four edges
// and its point.  0 or the first refusal; *surf_id is the surface's id, 0
// when creation failed.
inline int create_scene_surface(const VK_VSURF_SETTINGS_s& settings, int with_normals,
                                int* surf_id) {
  *surf_id = 0;
  const int status = VK_create_vsurf_advanced(&settings, surf_id);
  if (status != VK_STATUS_OK) return status;
  int ids[5] = {0, 0, 0, 0, 0};
  return pelkor_scene_build(*surf_id, with_normals, ids);
}

// A self-parameterising surface with K3's settings carrying RECT and PTS.
// 0 or the first refusal; *surf_id as for create_scene_surface.
inline int create_rect_pts_surface(int* surf_id) {
  *surf_id = 0;
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  int status = VK_create_vsurf_without_init_para(&settings, surf_id);
  if (status == VK_STATUS_OK) status = add_rect(*surf_id);
  if (status == VK_STATUS_OK) status = add_pts(*surf_id);
  return status;
}

// Creates the scene's surface, solves it and copies what the getters
// answer.  The surface stays for the caller to inspect and free: *surf_id
// is its id, 0 when creation failed.
inline SceneSolution solve_scene(const SceneCase& scene, int* surf_id) {
  SceneSolution solution;
  solution.create_status =
      scene.self_parameterising != 0
          ? create_rect_pts_surface(surf_id)
          : create_scene_surface(scene_settings(scene), scene.with_normals, surf_id);
  if (solution.create_status != VK_STATUS_OK) return solution;

  solution.status = VK_generate_solution(*surf_id);
  solution.outcome_status = VK_get_outcome_status(*surf_id, &solution.exceeded, &solution.value);
  VK_BSURF_DATA_s data;
  std::memset(&data, 0, sizeof data);
  solution.bsurf_status = VK_get_bsurf(*surf_id, &data);
  if (solution.bsurf_status != VK_STATUS_OK) return solution;
  solution.u_degree = data.u_degree;
  solution.v_degree = data.v_degree;
  solution.n_u = data.u_count;
  solution.n_v = data.v_count;
  solution.u_knots.assign(data.u_knots, data.u_knots + data.u_distinct_count);
  solution.u_multiplicities.assign(data.u_multiplicities,
                                   data.u_multiplicities + data.u_distinct_count);
  solution.v_knots.assign(data.v_knots, data.v_knots + data.v_distinct_count);
  solution.v_multiplicities.assign(data.v_multiplicities,
                                   data.v_multiplicities + data.v_distinct_count);
  solution.net.assign(data.control_points,
                      data.control_points + 3 * static_cast<std::size_t>(data.u_count) * data.v_count);
  return solution;
}

// 64-bit FNV-1a over raw bytes, continuing from hash.
inline uint64_t fnv1a(const void* bytes, std::size_t size,
                      uint64_t hash = 14695981039346656037ull) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

template <typename T>
uint64_t fnv1a(const std::vector<T>& values, uint64_t hash) {
  return fnv1a(values.data(), values.size() * sizeof(T), hash);
}

// Over the raw bytes of the definition and the net: a -0.0 for a 0.0, or
// another NaN payload, changes it.
inline uint64_t definition_hash(const SceneSolution& s) {
  const int32_t shape[4] = {s.u_degree, s.v_degree, s.n_u, s.n_v};
  uint64_t hash = fnv1a(shape, sizeof shape);
  hash = fnv1a(s.u_knots, hash);
  hash = fnv1a(s.u_multiplicities, hash);
  hash = fnv1a(s.v_knots, hash);
  hash = fnv1a(s.v_multiplicities, hash);
  return fnv1a(s.net, hash);
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool bitwise_equal(const SceneSolution& a, const SceneSolution& b) {
  return a.create_status == b.create_status && a.status == b.status &&
         a.bsurf_status == b.bsurf_status && a.outcome_status == b.outcome_status &&
         a.exceeded == b.exceeded && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
         a.u_degree == b.u_degree && a.v_degree == b.v_degree && a.n_u == b.n_u &&
         a.n_v == b.n_v && same_bytes(a.u_knots, b.u_knots) &&
         same_bytes(a.u_multiplicities, b.u_multiplicities) && same_bytes(a.v_knots, b.v_knots) &&
         same_bytes(a.v_multiplicities, b.v_multiplicities) && same_bytes(a.net, b.net);
}

// One line that equal solutions share and unequal ones almost surely do
// not; the outcome value in hexadecimal, so that it prints exactly.
inline std::string fingerprint_line(const std::string& scene, const SceneSolution& s) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%s status %d/%d/%d/%d outcome %d %a n_u %d n_v %d hash %016llx",
                scene.c_str(), s.create_status, s.status, s.bsurf_status, s.outcome_status,
                static_cast<int>(s.exceeded), s.value, static_cast<int>(s.n_u),
                static_cast<int>(s.n_v), static_cast<unsigned long long>(definition_hash(s)));
  return line;
}

}  // namespace pelkor_test

#endif
