cmake_minimum_required(VERSION 3.25)
# Fails unless every text symbol the library defines and exports is a VK_
# function, and the interface's functions are there.
include(${CMAKE_CURRENT_LIST_DIR}/exported_functions.cmake)
pelkor_exported_functions(${LIBRARY} exported)
foreach(name IN LISTS exported)
  if(NOT name MATCHES "^VK_")
    message(FATAL_ERROR "exported non-interface symbol: ${name}")
  endif()
endforeach()
set(interface VK_initialize_kernel VK_terminate_kernel VK_get_version VK_Calc_C1_dd
                 VK_Calc_C2_dd VK_Calc_C3_dd VK_Calc_perpendicular_curvature
                 VK_Calc_perpendicular_curvature2 VK_create_vsurf VK_reset_bsurf
                 VK_free_vsurf VK_free_v_object VK_generate_solution VK_get_bsurf
                 VK_reset_pt_xyz VK_add_pt_cst VK_remove_constraint VK_get_uv_from_point_cst
                 VK_add_curve_cst VK_modify_curve_cst VK_get_uv_bcurve_from_curve_cst
                 VK_get_interval_from_curve_cst
                 VK_create_vcurve VK_get_bcurve VK_create_multi_pt_cst
                 VK_add_pt_position_set_cst VK_add_pt_position_normal_set_cst
                 VK_remove_pt_from_multi_pt_cst VK_remove_all_from_multi_pt_cst
                 VK_get_num_of_pts_from_multi_pt_cst VK_get_uvs_from_multi_pt_cst
                 VK_add_area_pressure VK_remove_physical_force
                 VK_get_outcome_status VK_get_auto_enforce_tol_flavor
                 VK_create_vsurf_advanced VK_create_vsurf_advanced2
                 VK_reset_vsurf_advanced VK_reset_vsurf_advanced2
                 VK_create_vsurf_without_init_para VK_create_vsurf_without_init_para2
                 VK_get_warning_message VK_check_quad_sided_possibility
                 VK_check_open_boundary_difference VK_get_outer_boundary_loop)
foreach(required IN LISTS interface)
  if(NOT required IN_LIST exported)
    message(FATAL_ERROR "missing export: ${required}")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST interface)
    message(FATAL_ERROR "exported name outside the interface: ${name}")
  endif()
endforeach()
list(LENGTH interface expected)
list(LENGTH exported count)
if(NOT expected EQUAL 45 OR NOT count EQUAL expected)
  message(FATAL_ERROR "${count} VK_ functions exported, the interface has ${expected} of 45")
endif()
message(STATUS "${count} VK_ functions exported")
