# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): which install
# components go into which package. Other generators take them all.
set(kirven_build "${CPACK_KIRVEN_BUILD_DIR}")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${kirven_build};kirven;program;/" "${kirven_build};kirven;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${kirven_build};kirven;binary;/" "${kirven_build};kirven;program;/"
                                   "${kirven_build};kirven;readme;/" "${kirven_build};kirven;licence;/")
endif()
