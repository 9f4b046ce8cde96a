# pelkor_add_icon(<target> ART <source> NAME <name> OUTPUT_DIR <dir>)
#
# An icon built, not kept: <source> defines DrawIcon (tools/icon_images/
# icon_art.h), a small program writes its images at 256, 48, 32 and 16
# pixels as 32-bit PNGs with libpng, and icotool packs them into
# <dir>/<name>.ico, the 256-pixel one kept as PNG.  <target> builds the
# icon, so that every resource script naming it waits for one packing;
# make those targets depend on it.
find_package(PNG REQUIRED)
find_program(PELKOR_ICOTOOL icotool REQUIRED)
set(PELKOR_ICON_TOOL_DIR ${PROJECT_SOURCE_DIR}/tools/icon_images)

function(pelkor_add_icon target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ART;NAME;OUTPUT_DIR" "")
  set(program ${target}_images)
  add_executable(${program} ${PELKOR_ICON_TOOL_DIR}/write_icon_images.cpp ${arg_ART})
  target_include_directories(${program} PRIVATE ${PELKOR_ICON_TOOL_DIR})
  target_link_libraries(${program} PRIVATE PNG::PNG)
  set(dir ${arg_OUTPUT_DIR})
  set(image ${dir}/${arg_NAME})
  add_custom_command(
    OUTPUT ${image}.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${program} ${dir} ${arg_NAME}
    COMMAND ${PELKOR_ICOTOOL} -c -b 32 -o ${image}.ico --raw=${image}_256.png
            ${image}_48.png ${image}_32.png ${image}_16.png
    DEPENDS ${program}
    COMMENT "Packing the icon ${arg_NAME}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${image}.ico)
endfunction()
