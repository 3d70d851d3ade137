# The version and the date of a release agree in NEWS, the Debian changelog
# and the manual page; run as
#   cmake -DVERSION=1.3.0 -DRELEASE=1 -DNEWS=NEWS -DCHANGELOG=packaging/deb/changelog
#         -DMANUAL=docs/kirven.1 -P check_versions.cmake
# A version bump in CMakeLists.txt needs its entry in NEWS and in the
# changelog, and the manual's .Os. NEWS's entry is "Version X.Y.Z (unreleased)"
# until the release gives it its date, "Version X.Y.Z (YYYY-MM-DD)"; from
# then on the changelog's entry and the manual's .Dd carry the same day.
function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

file(STRINGS "${NEWS}" news_versions REGEX "^Version [0-9]")
list(GET news_versions 0 news_top)
if(NOT news_top MATCHES "^Version ${VERSION} [(](unreleased|([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))[)]$")
  fail("NEWS begins with '${news_top}', not with 'Version ${VERSION} (YYYY-MM-DD)' or '(unreleased)'")
endif()
set(dated FALSE)
if(NOT CMAKE_MATCH_1 STREQUAL "unreleased")
  set(dated TRUE)
  set(news_date ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_2})
  math(EXPR month "${CMAKE_MATCH_3}")
  math(EXPR day "${CMAKE_MATCH_4}")
endif()

file(STRINGS "${CHANGELOG}" changelog_versions REGEX "^kirven [(]")
list(GET changelog_versions 0 changelog_top)
if(NOT changelog_top MATCHES "^kirven [(]${VERSION}-${RELEASE}[)] ")
  fail("the Debian changelog begins with '${changelog_top}', not with ${VERSION}-${RELEASE}")
endif()
file(STRINGS "${MANUAL}" manual_os REGEX "^[.]Os ")
if(NOT manual_os STREQUAL ".Os kirven ${VERSION}")
  fail("the manual's '${manual_os}' does not name version ${VERSION}")
endif()
if(NOT dated)
  return()
endif()

set(month_names January February March April May June July August September October November December)
math(EXPR month_index "${month} - 1")
list(GET month_names ${month_index} month_name)
string(SUBSTRING "${month_name}" 0 3 month_abbreviation)
file(STRINGS "${CHANGELOG}" trailers REGEX "^ -- ")
list(GET trailers 0 trailer)
if(day LESS 10)
  set(day_two 0${day})
else()
  set(day_two ${day})
endif()
if(NOT trailer MATCHES ", ${day_two} ${month_abbreviation} ${year} ")
  fail("NEWS dates ${VERSION} ${news_date}, the Debian changelog's entry '${trailer}'")
endif()
file(STRINGS "${MANUAL}" manual_dd REGEX "^[.]Dd ")
if(NOT manual_dd STREQUAL ".Dd ${month_name} ${day}, ${year}")
  fail("NEWS dates ${VERSION} ${news_date}, the manual '${manual_dd}'")
endif()
