# Install and package, included by CMakeLists.txt: the program, its manual
# page and the README, the packages' settings, and the tests of the manual
# and the install layout.
#   cmake --install BUILD_DIR [--prefix DIR] [--strip]
#   (cd BUILD_DIR && cpack -G DEB)      the Debian package (the dynamic binary): cmake/linux_package.cmake
#   (cd BUILD_DIR && cpack -G TGZ)      the portable archive (the static binary): cmake/linux_package.cmake
#   (cd BUILD_DIR && cpack)             in a Windows build, the ZIP: cmake/windows_package.cmake
include(GNUInstallDirs)
# The component `binary` is the release build's kirven (the static PIE);
# `program` is what goes with it everywhere (the manual page); `readme` the
# README, as it is.
install(TARGETS kirven RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT binary)
# The manual page goes in compressed where gzip is at hand, as the system's own do.
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/kirven.1.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/docs/kirven.1 kirven.1
                     COMMAND ${GZIP_EXECUTABLE} -9nf kirven.1
                     DEPENDS docs/kirven.1
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     VERBATIM)
  add_custom_target(kirven_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/kirven.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kirven.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
else()
  install(FILES docs/kirven.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()
# The README as installed: its links into the source tree, which would
# dangle where only the documents' folder is, read as plain text.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md
                   COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/README.md
                           -DOUT=${CMAKE_CURRENT_BINARY_DIR}/installed/README.md -P
                           ${CMAKE_CURRENT_SOURCE_DIR}/cmake/installed_readme.cmake
                   DEPENDS README.md cmake/installed_readme.cmake
                   VERBATIM)
add_custom_target(kirven_installed_readme ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md)
# As it is here for `cmake --install` and the archive; the Debian package
# takes it compressed (cmake/linux_package.cmake).
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md docs/DIFFERENCES.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT readme)

if(KIRVEN_TESTS)
  # The manual page: mandoc's checks to their style level, and man's own
  # formatter without warnings.
  find_program(MANDOC_EXECUTABLE mandoc)
  if(MANDOC_EXECUTABLE)
    add_test(NAME manual_page.mandoc_lint
             COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC_EXECUTABLE} -DMANUAL=${CMAKE_CURRENT_SOURCE_DIR}/docs/kirven.1
                     -P ${CMAKE_CURRENT_LIST_DIR}/check_manual.cmake)
  endif()
  find_program(MAN_EXECUTABLE man)
  if(MAN_EXECUTABLE)
    add_test(NAME manual_page.man_renders
             COMMAND ${CMAKE_COMMAND} -DMAN=${MAN_EXECUTABLE} -DMANUAL=${CMAKE_CURRENT_SOURCE_DIR}/docs/kirven.1
                     -P ${CMAKE_CURRENT_LIST_DIR}/check_manual.cmake)
  endif()
  # The install rules put the three files where GNUInstallDirs says.
  add_test(NAME install.layout
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_CURRENT_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test
                   -DBINDIR=${CMAKE_INSTALL_BINDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR} -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
                   -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
endif()

set(CPACK_PACKAGE_NAME kirven)
set(CPACK_PACKAGE_VERSION ${KIRVEN_VERSION})
set(CPACK_PACKAGE_VENDOR "kirven")
set(CPACK_PACKAGE_CONTACT "kirven maintainers <kirven@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "count the rows of POP.TXT and write the count to KIRVEN.DAT")
set(CPACK_PACKAGE_DESCRIPTION "kirven counts the 363-byte population records of POP.TXT in the current
directory, writes the count to KIRVEN.DAT as one CRLF line, and shows its
progress on the terminal, or as plain lines when standard output is
redirected. Every failure ends with a fixed-format error report that names
the failing statement; the exit status is the error number.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
# The binaries are stripped at the link where their debug information is
# split off (cmake/debug_info.cmake); otherwise when packed.
if(KIRVEN_SPLIT_DEBUG)
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries (libtinfo, libstdc++, libc) by dpkg-shlibdeps; needs dpkg-dev.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KIRVEN_PLATFORM STREQUAL "linux")
  include(cmake/linux_package.cmake)
endif()

if(WIN32)
  include(cmake/windows_package.cmake)
endif()
include(CPack)
