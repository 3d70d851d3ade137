# The manual page passes mandoc's checks down to its style level; run as
#   cmake -DMANDOC=mandoc -DMANUAL=docs/kirven.1 -P check_manual.cmake
# Left out are only the messages about the pages it refers to (.Xr), which
# say which pages this machine has installed, not what the page says.
execute_process(COMMAND ${MANDOC} -T lint -W style ${MANUAL} OUTPUT_VARIABLE report ERROR_VARIABLE report)
string(REGEX REPLACE "[^\n]*(referenced manual not found|outdated mandoc.db)[^\n]*\n?" "" report "${report}")
if(NOT report STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint -W style:\n${report}")
endif()
