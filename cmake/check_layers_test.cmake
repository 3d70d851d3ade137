# The layering check's own test: in a small tree under WORK, each include
# against the layers is refused and each include along them passes.
#   cmake -DCHECK=cmake/check_layers.cmake -DWORK=DIR -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# file|include|expected result (refused or passes)
set(cases
    "program/a.cpp|\"support/platform/dos.h\"|refused"
    "program/a.h|<support/platform/video.h>|refused"
    "src/a.cpp|\"support/platform/dos.h\"|refused"
    "support/platform/a.cpp|\"support/runtime.h\"|refused"
    "support/platform/a.cpp|\"program/modules.h\"|refused"
    "support/a.cpp|\"program/modules.h\"|refused"
    "support/a.cpp|\"../program/modules.h\"|refused"
    "program/a.cpp|\"src/command_line.h\"|refused"
    "support/a.cpp|\"tests/fake_dos.h\"|refused"
    "program/a.cpp|\"support/runtime.h\"|passes"
    "src/a.cpp|\"program/modules.h\"|passes"
    "support/a.cpp|\"support/platform/dos.h\"|passes"
    "support/a.cpp|\"platform/dos.h\"|passes"
    "support/platform/a.cpp|\"support/platform/dos.h\"|passes"
    "support/platform/a.cpp|<unistd.h>|passes")

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 include)
  list(GET fields 2 expected)
  file(REMOVE_RECURSE ${WORK})
  # The headers that the cases name, so that relative names resolve.
  foreach(header support/platform/dos.h support/platform/video.h support/runtime.h program/modules.h
                 src/command_line.h tests/fake_dos.h)
    file(WRITE ${WORK}/${header} "#pragma once\n")
  endforeach()
  file(WRITE ${WORK}/${file} "#include ${include}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK} RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE errors)
  if(status EQUAL 0)
    set(got passes)
  else()
    set(got refused)
  endif()
  if(NOT got STREQUAL expected)
    list(APPEND failures "  ${file}: #include ${include}: ${got}, expected ${expected}\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "the layering check is wrong:\n${failures}")
endif()
list(LENGTH cases count)
message(STATUS "${count} cases as expected")
