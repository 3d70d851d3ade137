# The layering check's own test: in a small tree under WORK, each include
# against the layers is refused and each include along them passes.
#   cmake -DCHECK=cmake/check_layers.cmake -DWORK=DIR -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# file|include|expected result (refused or passes)|for a refusal, what its
# message shows. In the small tree, support/console.h includes
# support/platform/video.h, and program/reach.h, written for the row that
# names it, includes support/console.h: headers through which a file reaches
# the platform. Every other header is empty.
set(cases
    # The program names a platform header.
    "program/a.cpp|\"support/platform/dos.h\"|refused"
    # ... in angle brackets, from a header.
    "program/a.h|<support/platform/video.h>|refused"
    # The executable names a platform header.
    "src/a.cpp|\"support/platform/dos.h\"|refused"
    # The platform layer names a header above it: support's, the program's.
    "support/platform/a.cpp|\"support/runtime.h\"|refused"
    "support/platform/a.cpp|\"program/modules.h\"|refused"
    # The support layer names the program's header, by its path and relatively.
    "support/a.cpp|\"program/modules.h\"|refused"
    "support/a.cpp|\"../program/modules.h\"|refused"
    # The program names the executable's header.
    "program/a.cpp|\"src/command_line.h\"|refused"
    # A layer names a test's header.
    "support/a.cpp|\"tests/fake_dos.h\"|refused"
    # The program reaches the platform through a support header that includes it.
    "program/a.cpp|\"support/console.h\"|refused|\"support/console.h\" -> \"support/platform/video.h\": the platform layer"
    # ... through two headers, its own and support's.
    "program/a.cpp|\"program/reach.h\"|refused|\"program/reach.h\" -> \"support/console.h\" -> \"support/platform/video.h\""
    # The executable reaches the platform through a support header.
    "src/a.cpp|\"support/console.h\"|refused|\"support/console.h\" -> \"support/platform/video.h\""
    # Along the layers: the modules' header, the program's, the platform's from support.
    "program/a.cpp|\"support/runtime.h\"|passes"
    "src/a.cpp|\"program/modules.h\"|passes"
    "support/a.cpp|\"support/platform/dos.h\"|passes"
    "support/a.cpp|\"platform/dos.h\"|passes"
    # The support layer may reach the platform through its own headers.
    "support/a.cpp|\"support/console.h\"|passes"
    "support/platform/a.cpp|\"support/platform/dos.h\"|passes"
    # A system header.
    "support/platform/a.cpp|<unistd.h>|passes")

set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 include)
  list(GET fields 2 expected)
  set(shown "")
  list(LENGTH fields field_count)
  if(field_count GREATER 3)
    list(GET fields 3 shown)
  endif()
  file(REMOVE_RECURSE ${WORK})
  # The headers that the cases name, so that relative names resolve.
  foreach(header support/platform/dos.h support/platform/video.h support/runtime.h program/modules.h
                 src/command_line.h tests/fake_dos.h)
    file(WRITE ${WORK}/${header} "#pragma once\n")
  endforeach()
  file(WRITE ${WORK}/support/console.h "#pragma once\n#include \"support/platform/video.h\"\n")
  if(include MATCHES "reach\\.h")
    file(WRITE ${WORK}/program/reach.h "#pragma once\n#include \"support/console.h\"\n")
  endif()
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
  elseif(NOT shown STREQUAL "")
    string(FIND "${errors}" "${shown}" at)
    if(at EQUAL -1)
      list(APPEND failures "  ${file}: #include ${include}: the refusal does not show ${shown}\n${errors}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "the layering check is wrong:\n${failures}")
endif()
list(LENGTH cases count)
message(STATUS "${count} cases as expected")
