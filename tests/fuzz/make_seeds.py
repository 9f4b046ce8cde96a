#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzz target: a plain surface,
the README example's advanced surface, a self-parameterising surface on a
plane and on degenerate clouds, and a variational curve, each built with
valid records and solved, after which the target's export is called with
its valid arguments.  The bytes follow the harness's reading order: a choice
byte of 0 keeps a field's valid value."""
import os
import sys

STEP = {name: k for k, name in enumerate("""
VK_initialize_kernel VK_terminate_kernel VK_get_version VK_create_vsurf VK_reset_bsurf
VK_free_vsurf VK_free_v_object VK_generate_solution VK_get_bsurf VK_create_vsurf_advanced
VK_create_vsurf_advanced2 VK_reset_vsurf_advanced VK_reset_vsurf_advanced2
VK_get_outcome_status VK_get_auto_enforce_tol_flavor VK_create_vsurf_without_init_para
VK_create_vsurf_without_init_para2 VK_get_warning_message VK_check_quad_sided_possibility
VK_check_open_boundary_difference VK_get_outer_boundary_loop VK_reset_pt_xyz VK_create_vcurve
VK_get_bcurve VK_create_multi_pt_cst VK_add_pt_position_set_cst
VK_add_pt_position_normal_set_cst VK_remove_pt_from_multi_pt_cst
VK_remove_all_from_multi_pt_cst VK_get_num_of_pts_from_multi_pt_cst
VK_get_uvs_from_multi_pt_cst VK_add_pt_cst VK_add_curve_cst VK_modify_curve_cst
VK_remove_constraint VK_get_uv_bcurve_from_curve_cst VK_get_interval_from_curve_cst
VK_get_uv_from_point_cst VK_add_area_pressure VK_remove_physical_force VK_Calc_C1_dd
VK_Calc_C2_dd VK_Calc_C3_dd VK_Calc_perpendicular_curvature
VK_Calc_perpendicular_curvature2""".split())}
CLOUD = {"scene": 0, "plane": 1, "coincident": 3, "collinear": 4, "huge": 5}


def knots(distinct):
    return [0] + [0] * 2 * min(distinct, 16) + [0, 0]


def create_vsurf(count):
    return [STEP["VK_create_vsurf"], 0, 1, 1, count - 4, count - 4] + [0, 0] + \
        knots(count - 2) + [0, 0] + [0, 0] + knots(count - 2) + [0, 0] + [0, 0, 0, 0] + [0]


def settings(budget=3, mode=1, level=3, boundary_loop=0):
    return [0, budget, 0, 0, 0, mode, 0, level, 0, 0, 0, 0, boundary_loop, 0, 0, 0, 0, 0,
            0, 0, 0]


def create_advanced(step, **kw):
    return [STEP[step], 0] + settings(**kw)


def add_pt_cst(u, v):
    return [STEP["VK_add_pt_cst"], 0, u, v, 0, 0, 0, 0, 0, 0] + [0] * 8 + [0, 0]


def add_curve_cst(edge):
    uv = [0, 0, 0] + knots(2) + [0, 0, 0, 0] + [0] + [0] * 4
    cubic = [0, 0, 0] + knots(2) + [0, 0, 0, 0] + [0] + [0] * 12
    return ([STEP["VK_add_curve_cst"], 0, edge] + uv + [0] * 6 + [0] * 4 + [0, 0, 0] +
            [0] * 4 + [0] + [0, 0, 0] + cubic + [0] + [0] * 8 + [0, 0])


def create_vcurve(count):
    return [STEP["VK_create_vcurve"], 0, 1, 1, count - 4, 0, 0, 0] + knots(count - 2) + \
        [0, 0, 0, 0, 0, 0]


def create_multi():
    return [STEP["VK_create_multi_pt_cst"], 0, 3, 0, 0, 0, 0]


def add_points(points):
    out = [STEP["VK_add_pt_position_set_cst"], 0, len(points) - 1, 0]
    for u, v in points:
        out += [u, v] + [0] * 8
    return out + [0]


def add_pressure():
    return [STEP["VK_add_area_pressure"], 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]


def solve():
    return [STEP["VK_generate_solution"], 0]


def scene(cloud, calls):
    body = [b for call in calls for b in call]
    return bytes([cloud, 0, len(calls)] + body)


# Grid indices of the harness: 0 -> 0.5, 1 -> 0.25, 2 -> 0.75, 3 -> 0.1, 4 -> 0.9.
SCENES = {
    "plain": scene(CLOUD["scene"], [
        create_vsurf(6), add_pt_cst(0, 0), add_pt_cst(1, 1), add_pt_cst(2, 1), add_pt_cst(1, 2),
        add_pt_cst(3, 4), create_multi(), add_points([(2, 2), (4, 3), (3, 3)]), add_pressure(),
        solve()]),
    "advanced": scene(CLOUD["scene"], [
        create_advanced("VK_create_vsurf_advanced"), add_curve_cst(0), add_curve_cst(1),
        add_curve_cst(2), add_curve_cst(3), add_pt_cst(0, 0), solve()]),
    "advanced2": scene(CLOUD["scene"], [
        create_advanced("VK_create_vsurf_advanced2"), add_curve_cst(0), add_curve_cst(1),
        add_curve_cst(2), add_curve_cst(3), add_pt_cst(0, 0), solve()]),
    "init_para": scene(CLOUD["plane"], [
        create_advanced("VK_create_vsurf_without_init_para", boundary_loop=1), add_curve_cst(0),
        add_curve_cst(1), add_curve_cst(2), add_curve_cst(3), add_pt_cst(0, 0), solve()]),
    "vcurve": scene(CLOUD["scene"], [
        create_vcurve(6), add_pt_cst(5, 0), add_pt_cst(0, 0), add_pt_cst(6, 0), solve()]),
}
for name in ("coincident", "collinear", "huge"):
    SCENES["init_para_" + name] = scene(CLOUD[name], [
        create_advanced("VK_create_vsurf_without_init_para"), create_multi(),
        add_points([(0, 0), (1, 1), (2, 1), (4, 4)]), solve()])

if __name__ == "__main__":
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    for export in STEP:
        folder = os.path.join(root, export)
        os.makedirs(folder, exist_ok=True)
        for name, data in SCENES.items():
            with open(os.path.join(folder, "seed-" + name), "wb") as f:
                f.write(data)
