# vellagrim_compile_image(<name> IMAGE <file> [SITES <file>] [COVERAGE <file>...] [SHARDS <n>]
#                         [NO_ROUTINES] [DEPENDS <target>...])
#
# The object library <name>: the image's compiled routines and their tables, which register
# themselves before main(). A program links at most one, with target_link_libraries(). SHARDS is how
# many compilers can work on it at once. DEPENDS names the targets that make the input files.
function(vellagrim_compile_image name)
  cmake_parse_arguments(arg NO_ROUTINES "IMAGE;SITES;SHARDS" "COVERAGE;DEPENDS" ${ARGN})
  if(NOT arg_SHARDS OR arg_NO_ROUTINES)
    set(arg_SHARDS 1)
  endif()
  set(options --shards ${arg_SHARDS})
  if(arg_SITES)
    list(APPEND options --sites ${arg_SITES})
  endif()
  foreach(file ${arg_COVERAGE})
    list(APPEND options --coverage ${file})
  endforeach()
  if(arg_NO_ROUTINES)
    list(APPEND options --no-routines)
  endif()

  set(folder ${PROJECT_BINARY_DIR}/generated/${name})
  set(sources module dispatch resumes idle_loops sites)
  math(EXPR last_shard "${arg_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    list(APPEND sources shard_${shard})
  endforeach()
  list(TRANSFORM sources REPLACE .+ ${folder}/\\0.cpp)

  # When cross-compiling, CMake runs the tool through CMAKE_CROSSCOMPILING_EMULATOR.
  add_custom_command(OUTPUT ${sources} COMMAND recompiler ${arg_IMAGE} ${folder} ${options}
                     DEPENDS recompiler ${arg_IMAGE} ${arg_SITES} ${arg_COVERAGE} ${arg_DEPENDS}
                     COMMENT "Recompiling ${arg_IMAGE}" VERBATIM)

  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PRIVATE util)
  # Every instruction has a label, used or not. The call stack names the routines in a crash report,
  # and line tables for so much inlined code would be many times its size.
  target_compile_options(${name} PRIVATE -Wno-unused-label -g0)
  if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    # Packing the flag bytes into one store costs more than the stores that it saves. Global common
    # subexpression elimination finds next to nothing in code that keeps the guest's state in memory,
    # and on a routine with thousands of labels it takes a fifth of the compile time.
    target_compile_options(${name} PRIVATE -fno-store-merging -fno-tree-slp-vectorize -fno-gcse)
  endif()
  if(VELLAGRIM_SANITIZE)
    # These checks quadruple the compile time, and the out-of-line copy of each instruction has them.
    target_compile_options(${name} PRIVATE -fno-sanitize-address-use-after-scope
                           -fno-sanitize=null,alignment,pointer-overflow,object-size,vptr)
  endif()
endfunction()
