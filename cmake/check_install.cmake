# The install rules put the three files where GNUInstallDirs says; run as
#   cmake -DBUILD=build/dev -DPREFIX=DIR -DBINDIR=bin -DMANDIR=share/man -DDOCDIR=share/doc/kirven
#         [-DSUFFIX=.exe] -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed (${status})")
endif()
if(NOT EXISTS "${PREFIX}/${BINDIR}/kirven${SUFFIX}" OR IS_DIRECTORY "${PREFIX}/${BINDIR}/kirven${SUFFIX}")
  message(FATAL_ERROR "no ${BINDIR}/kirven${SUFFIX} under ${PREFIX}")
endif()
file(GLOB pages RELATIVE "${PREFIX}/${MANDIR}/man1" "${PREFIX}/${MANDIR}/man1/*")
if(NOT pages STREQUAL "kirven.1.gz" AND NOT pages STREQUAL "kirven.1")
  message(FATAL_ERROR "${MANDIR}/man1 holds '${pages}', not kirven.1.gz or kirven.1")
endif()
if(NOT EXISTS "${PREFIX}/${DOCDIR}/README.md")
  message(FATAL_ERROR "no ${DOCDIR}/README.md under ${PREFIX}")
endif()
