# Language level, warnings, optimisation and sanitizers, for every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Relative paths let every checkout and build folder share one cache.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

# Line tables (-g1) are cheap and let crash reports name their frames.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -g1")
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  add_compile_options(-Wno-restrict)  # GCC 12 misfires inside std::string.
elseif(CMAKE_CXX_COMPILER_ID MATCHES Clang)
  # An unroll pragma is a hint, as GCC takes it: Clang warns where it does not unroll, as under the
  # sanitizers. The S-DSP's tables, worked out at compile time, take more steps than Clang allows
  # by default once the library checks each index.
  add_compile_options(-Wno-pass-failed -fconstexpr-steps=20000000)
endif()
# Sound and coprocessor arithmetic must round the same way on every machine.
add_compile_options(-ffp-contract=off)

if(VELLAGRIM_SANITIZE)
  add_compile_options(-O1 -fsanitize=${VELLAGRIM_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${VELLAGRIM_SANITIZE})
endif()

if(VELLAGRIM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  enable_language(RC)
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  add_link_options(-static)  # No DLL beyond the system's.
endif()
