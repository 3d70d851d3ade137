# The Linux packages: a Debian package (cpack -G DEB) and a portable archive
# (cpack -G TGZ), from the install rules' components:
#   program  the binary, the manual page, the README       both, and cmake --install
#   licence  LICENSE in the documents' directory           the archive, and cmake --install
#   debian   copyright (machine-readable), changelog.Debian.gz, NEWS.gz and
#            the lintian override for the static binary    the Debian package only
# cmake/cpack_components.cmake picks the components for each generator.

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The Debian documents: the copyright file names what a static binary has
# built in; the changelog and NEWS compressed without a name or a time stamp,
# as Debian's own are, so that they are the same bytes from build to build.
if(KIRVEN_STATIC_LINK)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/copyright-static.txt KIRVEN_COPYRIGHT_STATIC)
  string(STRIP "${KIRVEN_COPYRIGHT_STATIC}" KIRVEN_COPYRIGHT_STATIC)
  set(KIRVEN_COPYRIGHT_STATIC "\n${KIRVEN_COPYRIGHT_STATIC}")
else()
  set(KIRVEN_COPYRIGHT_STATIC "")
endif()
configure_file(packaging/deb/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY NEWLINE_STYLE UNIX)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog
                             > changelog.Debian.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/NEWS > NEWS.gz
                     DEPENDS packaging/deb/changelog NEWS
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian
                     VERBATIM)
  add_custom_target(kirven_debian_documents ALL
                    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()
if(KIRVEN_STATIC_LINK)
  install(FILES packaging/deb/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME kirven COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# Debian's name for the architecture, given where the build is for another
# one; otherwise CPack asks dpkg.
if(CMAKE_CROSSCOMPILING)
  set(KIRVEN_DEBIAN_ARCHITECTURES "aarch64:arm64" "x86_64:amd64" "armv7l:armhf" "i686:i386" "riscv64:riscv64")
  foreach(pair IN LISTS KIRVEN_DEBIAN_ARCHITECTURES)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 processor)
    list(GET pair 1 debian)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian})
    endif()
  endforeach()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(WARNING "kirven: no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}; set "
                    "CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
  endif()
endif()

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_KIRVEN_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_components.cmake)

if(KIRVEN_TESTS)
  add_test(NAME release.versions_agree
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DRELEASE=${CPACK_DEBIAN_PACKAGE_RELEASE}
                   -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS
                   -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_versions.cmake)
endif()

# Without the static libraries or GoogleTest, configuring says so and a
# dynamically linked kirven is built all the same.
if(KIRVEN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME static_link.falls_back_without_the_static_libraries
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/system/static_fallback_test.sh ${CMAKE_CURRENT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/static-fallback-test)
  set_tests_properties(static_link.falls_back_without_the_static_libraries PROPERTIES TIMEOUT 300)
endif()
