# `cpack` in a build folder makes the archive that a player unpacks and runs: a zip for Windows, a
# tarball for Linux. The player's own cartridge image never goes into it.
install(TARGETS vellagrim DESTINATION .)
install(FILES README.md DESTINATION .)
install(DIRECTORY docs assets DESTINATION .)
if(NOT VELLAGRIM_ROM)
  # Under the name that the program looks for beside itself.
  install(FILES ${PROJECT_BINARY_DIR}/standin.sfc DESTINATION . RENAME "Vellagrim (USA).sfc")
  install(DIRECTORY ${PROJECT_BINARY_DIR}/languages DESTINATION .)
endif()

# The licences of what is linked in. Libraries that come from the system carry their own.
install(DIRECTORY ${VELLAGRIM_DEPENDENCIES}/share/licenses DESTINATION . OPTIONAL)
set(notices libstb-dev)
if(WIN32)
  list(APPEND notices mingw-w64-common gcc-mingw-w64-base)
endif()
foreach(package ${notices})
  install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses/${package} OPTIONAL)
endforeach()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
