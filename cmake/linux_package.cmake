# The Linux packages: a Debian package (cpack -G DEB) and a portable archive
# (cpack -G TGZ), from the install rules' components:
#   binary   the release build's kirven (the static PIE)    the archive, and cmake --install
#   program  the manual page                                 all
#   readme   the README and DIFFERENCES.md, as they are      the archive, and cmake --install
#   licence  LICENSE, and with the static kirven NOTICE,
#            BUILT-WITH and licenses/ (what the libraries
#            linked in require) and its SBOM
#            (kirven.cdx.json)                               the archive, and cmake --install
#   debian   kirven linked dynamically, copyright
#            (machine-readable), changelog.Debian.gz,
#            NEWS.gz, README.md.gz, DIFFERENCES.md.gz and
#            its SBOM                                        the Debian package only
# cmake/cpack_components.cmake picks the components for each generator.
#
# The Debian package takes the dynamic kirven, as Debian Policy (10.1) has
# it: the C library, libstdc++ and libtinfo are the system's, so that their
# security updates reach kirven, and its Depends come from them
# (dpkg-shlibdeps). The archive is the one to copy to a machine as one file:
# it takes the static PIE and the licences of what is built into it.

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
if(KIRVEN_STATIC_LINK)
  install(FILES packaging/linux/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  # The record of the versions linked in and the licence texts, written at
  # build time from the compiler and the packages that hold the libraries.
  set(KIRVEN_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/third-party)
  add_custom_command(OUTPUT ${KIRVEN_NOTICES}/BUILT-WITH
                     COMMAND ${CMAKE_COMMAND} -DSYSTEM=linux -DCXX=${CMAKE_CXX_COMPILER}
                             "-DLINK_FLAGS=${CMAKE_EXE_LINKER_FLAGS}" -DOUT=${KIRVEN_NOTICES}
                             -DTINFO=${KIRVEN_TINFO} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/third_party_notices.cmake
                     DEPENDS cmake/third_party_notices.cmake ${KIRVEN_TINFO}
                     VERBATIM)
  add_custom_target(kirven_notices ALL DEPENDS ${KIRVEN_NOTICES}/BUILT-WITH)
  install(FILES ${KIRVEN_NOTICES}/BUILT-WITH DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  # The static binary's SBOM (kirven.cdx.json), from that record.
  kirven_sbom(kirven ${KIRVEN_NOTICES}/kirven.cdx.json -DCOMPONENTS=${KIRVEN_NOTICES}/components.json
              DEPENDS ${KIRVEN_NOTICES}/BUILT-WITH)
  install(FILES ${KIRVEN_NOTICES}/kirven.cdx.json DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  install(DIRECTORY ${KIRVEN_NOTICES}/licenses DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
endif()

# Debian's name for the architecture, given where the build is for another
# one; otherwise CPack asks dpkg, as the SBOM's package URL does.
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
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(KIRVEN_DEBIAN_ARCHITECTURE ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE KIRVEN_DEBIAN_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# The Debian package's binary and documents: the copyright file, and the
# changelog, NEWS and the README compressed without a name or a time stamp
# (gzip -9n, as Debian Policy 12.3 has documents of more than 4 KB go in),
# so that they are the same bytes from build to build.
install(TARGETS ${KIRVEN_DEBIAN_BINARY} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# Its SBOM names the system's shared libraries that it loads.
string(REPLACE "~" "%7E" kirven_url_version "${KIRVEN_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
kirven_sbom(${KIRVEN_DEBIAN_BINARY} ${CMAKE_CURRENT_BINARY_DIR}/debian/kirven.cdx.json -DREADELF=${CMAKE_READELF}
            -DCXX=${CMAKE_CXX_COMPILER} "-DLINK_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
            "-DPURL=pkg:deb/kirven/kirven@${kirven_url_version}?arch=${KIRVEN_DEBIAN_ARCHITECTURE}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/kirven.cdx.json DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian
        EXCLUDE_FROM_ALL)
configure_file(packaging/deb/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY NEWLINE_STYLE UNIX)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz ${CMAKE_CURRENT_BINARY_DIR}/debian/README.md.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/DIFFERENCES.md.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog
                             > changelog.Debian.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/NEWS > NEWS.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md > README.md.gz
                     COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/DIFFERENCES.md > DIFFERENCES.md.gz
                     DEPENDS packaging/deb/changelog NEWS ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md
                             docs/DIFFERENCES.md
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian
                     VERBATIM)
  add_custom_target(kirven_debian_documents ALL
                    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz ${CMAKE_CURRENT_BINARY_DIR}/debian/README.md.gz
                            ${CMAKE_CURRENT_BINARY_DIR}/debian/DIFFERENCES.md.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz ${CMAKE_CURRENT_BINARY_DIR}/debian/NEWS.gz
                ${CMAKE_CURRENT_BINARY_DIR}/debian/README.md.gz ${CMAKE_CURRENT_BINARY_DIR}/debian/DIFFERENCES.md.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()


# Multi-Arch: foreign, as for a program that other packages call, whatever
# their architecture. CPack has no variable for the field; the priority's is
# written as it stands on its own line of the control file, so the field
# follows it on the next.
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional\nMulti-Arch: foreign")

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The directories that the packages hold are 0755 whatever the builder's
# umask (an ordinary user's 002 would give 0775); the files' modes are the
# install rules' own.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_KIRVEN_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_components.cmake)

if(KIRVEN_TESTS)
  add_test(NAME release.versions_agree
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DRELEASE=${CPACK_DEBIAN_PACKAGE_RELEASE}
                   -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS
                   -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog
                   -DMANUAL=${CMAKE_CURRENT_SOURCE_DIR}/docs/kirven.1
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_versions.cmake)
  # tools/release.sh makes a release of a dated NEWS entry only; a snapshot
  # says that it is one in its version.
  add_test(NAME release.refuses_an_undated_news_entry
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/system/release_news_test.sh ${CMAKE_CURRENT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/release-news-test)
endif()

# Without the static libraries or GoogleTest, configuring says so and a
# dynamically linked kirven is built all the same.
if(KIRVEN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME static_link.falls_back_without_the_static_libraries
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/system/static_fallback_test.sh ${CMAKE_CURRENT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/static-fallback-test)
  set_tests_properties(static_link.falls_back_without_the_static_libraries PROPERTIES TIMEOUT 300)
endif()
