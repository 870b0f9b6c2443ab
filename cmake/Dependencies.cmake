# Finds what scripts/setup installs: in its cache if it had to build it, else in the system.
if(DEFINED ENV{VELLAGRIM_CACHE})
  set(cache $ENV{VELLAGRIM_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(cache $ENV{XDG_CACHE_HOME}/vellagrim)
else()
  set(cache $ENV{HOME}/.cache/vellagrim)
endif()
string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
set(VELLAGRIM_DEPENDENCIES ${cache}/${system})
list(PREPEND CMAKE_PREFIX_PATH ${VELLAGRIM_DEPENDENCIES})
if(CMAKE_CROSSCOMPILING)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VELLAGRIM_DEPENDENCIES})
endif()

find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(SDL3 3.2 REQUIRED CONFIG)
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

find_path(RCHEEVOS_INCLUDE_DIR rc_client.h PATH_SUFFIXES rcheevos REQUIRED)
find_library(RCHEEVOS_LIBRARY rcheevos REQUIRED)
add_library(rcheevos UNKNOWN IMPORTED)
set_target_properties(rcheevos PROPERTIES
  IMPORTED_LOCATION ${RCHEEVOS_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${RCHEEVOS_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS RC_CLIENT_SUPPORTS_HASH)

# stb is headers only, so the build machine's copy serves a cross build too.
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb PATH_SUFFIXES stb
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(stb INTERFACE IMPORTED)
set_target_properties(stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${STB_INCLUDE_DIR})
