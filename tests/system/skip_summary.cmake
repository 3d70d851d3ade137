# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, from the
# CTestCustom.cmake that tests/CMakeLists.txt writes): prints why each test
# that skipped did, from the lines that the tests added to KIRVEN_SKIP_LOG
# (tests/support/skip_log.cpp), one line for each reason with the tests it
# kept from running. ctest itself names a skipped test but not its reason.
# Prints nothing when no test skipped; never fails.
if(NOT EXISTS "${KIRVEN_SKIP_LOG}")
  return()
endif()
# One list item for each line; a semicolon of a reason (a list separator)
# stands as a placeholder until the text is printed.
file(READ "${KIRVEN_SKIP_LOG}" kirven_log)
string(REPLACE ";" "@KIRVEN_SEMICOLON@" kirven_log "${kirven_log}")
string(REGEX REPLACE "\n$" "" kirven_log "${kirven_log}")
if(kirven_log STREQUAL "")
  return()
endif()
string(REPLACE "\n" ";" kirven_lines "${kirven_log}")
set(kirven_reasons "")
foreach(kirven_line IN LISTS kirven_lines)
  string(FIND "${kirven_line}" "\t" kirven_tab)
  if(kirven_tab LESS 0)
    continue()
  endif()
  string(SUBSTRING "${kirven_line}" 0 ${kirven_tab} kirven_test)
  math(EXPR kirven_tab "${kirven_tab} + 1")
  string(SUBSTRING "${kirven_line}" ${kirven_tab} -1 kirven_reason)
  string(MD5 kirven_key "${kirven_reason}")
  if(NOT DEFINED kirven_tests_${kirven_key})
    list(APPEND kirven_reasons "${kirven_key}")
    set(kirven_reason_${kirven_key} "${kirven_reason}")
    set(kirven_tests_${kirven_key} "")
  endif()
  list(APPEND kirven_tests_${kirven_key} "${kirven_test}")
endforeach()

# A reason with its tests: all of them where they are few, else the first
# three and how many more.
set(kirven_text "Why the skipped tests were skipped:\n")
foreach(kirven_key IN LISTS kirven_reasons)
  set(kirven_tests ${kirven_tests_${kirven_key}})
  list(LENGTH kirven_tests kirven_count)
  if(kirven_count GREATER 4)
    list(SUBLIST kirven_tests 0 3 kirven_shown)
    math(EXPR kirven_more "${kirven_count} - 3")
    list(JOIN kirven_shown ", " kirven_names)
    string(APPEND kirven_names " and ${kirven_more} more")
  else()
    list(JOIN kirven_tests ", " kirven_names)
  endif()
  string(APPEND kirven_text "  ${kirven_reason_${kirven_key}}\n      ${kirven_names}\n")
endforeach()
string(APPEND kirven_text "tests/system/needs.cmake says what each test needs of the machine; "
                          "ctest -LE LABEL leaves out the tests that need it.")
string(REPLACE "@KIRVEN_SEMICOLON@" ";" kirven_text "${kirven_text}")
message("${kirven_text}")
