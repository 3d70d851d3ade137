# The Windows package, included by cmake/install.cmake in a Windows build;
# `cpack` makes it: a ZIP whose one folder
# holds kirven.exe, README.txt for Windows users, DIFFERENCES.txt (where it
# differs from the original), LICENSE.txt, NOTICE.txt
# with BUILT-WITH.txt and licenses\ (what the linked run-times require), all
# text files with CR LF line ends for Notepad, and kirven.cdx.json, its SBOM.
# Only these files go in; the manual page and README.md of the other
# install rules stay out.
foreach(text IN ITEMS packaging/windows/README.txt packaging/windows/NOTICE.txt LICENSE docs/DIFFERENCES.md)
  get_filename_component(text_name ${text} NAME_WE)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${text} text_content)
  string(REPLACE "\r\n" "\n" text_content "${text_content}")
  string(REPLACE "\n" "\r\n" text_content "${text_content}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-package/${text_name}.txt "${text_content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${text})
endforeach()
install(TARGETS kirven RUNTIME DESTINATION . COMPONENT windows_package)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows-package/README.txt
              ${CMAKE_CURRENT_BINARY_DIR}/windows-package/LICENSE.txt
              ${CMAKE_CURRENT_BINARY_DIR}/windows-package/NOTICE.txt
              ${CMAKE_CURRENT_BINARY_DIR}/windows-package/DIFFERENCES.txt
        DESTINATION . COMPONENT windows_package)
# What the static kirven.exe has linked in: BUILT-WITH.txt (the versions,
# recorded at build time) and licenses\ (the licence texts and copyright
# files of mingw-w64's run-time and GCC's).
set(KIRVEN_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/third-party)
add_custom_command(OUTPUT ${KIRVEN_NOTICES}/BUILT-WITH.txt
                   COMMAND ${CMAKE_COMMAND} -DSYSTEM=windows -DCXX=${CMAKE_CXX_COMPILER} -DOUT=${KIRVEN_NOTICES} -P
                           ${CMAKE_CURRENT_SOURCE_DIR}/cmake/third_party_notices.cmake
                   DEPENDS cmake/third_party_notices.cmake
                   VERBATIM)
add_custom_target(kirven_notices ALL DEPENDS ${KIRVEN_NOTICES}/BUILT-WITH.txt)
install(FILES ${KIRVEN_NOTICES}/BUILT-WITH.txt DESTINATION . COMPONENT windows_package)
# kirven.exe's SBOM (kirven.cdx.json), from that record.
kirven_sbom(kirven ${KIRVEN_NOTICES}/kirven.cdx.json -DCOMPONENTS=${KIRVEN_NOTICES}/components.json
            DEPENDS ${KIRVEN_NOTICES}/BUILT-WITH.txt)
install(FILES ${KIRVEN_NOTICES}/kirven.cdx.json DESTINATION . COMPONENT windows_package)
install(DIRECTORY ${KIRVEN_NOTICES}/licenses DESTINATION . COMPONENT windows_package)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_package)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME kirven-${KIRVEN_VERSION}-windows-x64)
