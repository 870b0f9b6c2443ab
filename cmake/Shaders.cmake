# vellagrim_embed_shaders(<target> <folder>): gives the target <folder>/sources.h, which holds each
# <folder>/<name>.glsl as the text shaders::<name>.
function(vellagrim_embed_shaders target folder)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*.glsl)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(header "#pragma once\nnamespace shaders {\n")
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    file(READ ${file} text)
    string(APPEND header "inline constexpr char ${name}[] = R\"glsl(${text})glsl\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${folder}/sources.h CONTENT "@header@}\n" @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# The presets that ship with the program go beside the executable.
file(GLOB presets CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} assets/shaders/*)
foreach(preset ${presets})
  configure_file(${preset} ${PROJECT_BINARY_DIR}/${preset} COPYONLY)
endforeach()
