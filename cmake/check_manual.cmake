# The manual page's checks; run as
#   cmake -DMANDOC=mandoc -DMANUAL=docs/kirven.1 -P check_manual.cmake
#       mandoc's checks down to their style level. Left out are only the
#       messages about the pages it refers to (.Xr), which say which pages
#       this machine has installed, not what the page says.
#   cmake -DMAN=man -DMANUAL=docs/kirven.1 -P check_manual.cmake
#       man's own formatter, 80 columns wide, without a warning.
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T lint -W style ${MANUAL} OUTPUT_VARIABLE report ERROR_VARIABLE report)
  string(REGEX REPLACE "[^\n]*(referenced manual not found|outdated mandoc.db)[^\n]*\n?" "" report "${report}")
  if(NOT report STREQUAL "")
    message(FATAL_ERROR "mandoc -T lint -W style:\n${report}")
  endif()
endif()
if(MAN)
  set(ENV{MANWIDTH} 80)
  execute_process(COMMAND ${MAN} --warnings -l ${MANUAL} OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man --warnings -l ${MANUAL} (status ${status}):\n${warnings}")
  endif()
endif()
