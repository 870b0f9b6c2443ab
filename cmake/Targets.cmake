# One static library per source folder. The folders of a layer call each other freely, so a program
# names the layer it wants and the linker proves that nothing reaches above it.
set(VELLAGRIM_CORE machine execution ppu apu coprocessors)
set(VELLAGRIM_DESKTOP host config video achievements diagnostics mods ${VELLAGRIM_CORE})

# vellagrim_library(<name> <folder> [EXCLUDE <regex>] [USES <library>...])
function(vellagrim_library name folder)
  cmake_parse_arguments(arg "" EXCLUDE USES ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp)
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ${arg_EXCLUDE})
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${arg_USES})
endfunction()

# vellagrim_link(<program> <library>...): links libraries that may call each other in any order.
function(vellagrim_link program)
  foreach(library ${ARGN})
    if(TARGET ${library})
      list(APPEND libraries ${library})
    endif()
  endforeach()
  list(JOIN libraries , group)
  target_link_libraries(${program} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  if(WIN32)
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/windows/program.rc)
  endif()
endfunction()
