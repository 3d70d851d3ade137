# The version in NEWS and in the Debian changelog is the project's: run as
#   cmake -DVERSION=1.2.0 -DRELEASE=1 -DNEWS=NEWS -DCHANGELOG=packaging/deb/changelog -P check_versions.cmake
# A version bump in CMakeLists.txt needs its entry in both.
file(STRINGS "${NEWS}" news_versions REGEX "^Version [0-9]")
list(GET news_versions 0 news_top)
if(NOT news_top MATCHES "^Version ${VERSION} \\(")
  message(FATAL_ERROR "NEWS begins with '${news_top}', not with version ${VERSION}")
endif()
file(STRINGS "${CHANGELOG}" changelog_versions REGEX "^kirven \\(")
list(GET changelog_versions 0 changelog_top)
if(NOT changelog_top MATCHES "^kirven \\(${VERSION}-${RELEASE}\\) ")
  message(FATAL_ERROR "the Debian changelog begins with '${changelog_top}', not with ${VERSION}-${RELEASE}")
endif()
