# The version that kirven and its packages carry: the project's once NEWS
# gives its entry a date (a release); before that a snapshot of it,
# "X.Y.Z~snapshot", which Debian's and dpkg's order put before X.Y.Z.
#
# kirven_release_version(PROJECT-VERSION NEWS RESULT), or run as
#   cmake -DVERSION=1.3.0 -DNEWS=NEWS -P release_version.cmake
# which prints it.
function(kirven_release_version version news result)
  file(STRINGS "${news}" news_versions REGEX "^Version [0-9]")
  list(GET news_versions 0 news_top)
  if(news_top MATCHES "[(]unreleased[)]$")
    set(${result} "${version}~snapshot" PARENT_SCOPE)
  else()
    set(${result} "${version}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kirven_release_version("${VERSION}" "${NEWS}" release_version)
  message("${release_version}")
endif()
