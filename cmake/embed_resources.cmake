# Writes RES's bytes into the C++ source OUT as an array the module hands
# to the host from a static initialiser, and takes back from its static
# destructor.
#
#   cmake -DRES=<file.res> -DOUT=<file.cpp> -P embed_resources.cmake
foreach(required RES OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_resources.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${RES}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
get_filename_component(res_name "${RES}" NAME)
file(WRITE "${OUT}.tmp" "// Generated from ${res_name}: this module's compiled resources, registered
// with the host while the module is mapped.
#include \"resources/module_resources.h\"

namespace {

alignas(4) const unsigned char kModuleResources[] = {
  ${bytes}
};

struct ModuleResourcesRegistration {
  ModuleResourcesRegistration() {
    host::RegisterModuleResources(kModuleResources, kModuleResources, sizeof kModuleResources);
  }
  ~ModuleResourcesRegistration() { host::UnregisterModuleResources(kModuleResources); }
};

const ModuleResourcesRegistration kRegistration;

}  // namespace
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
