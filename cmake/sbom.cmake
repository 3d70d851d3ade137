# Run at build time (cmake -P), after the link: the software bill of
# materials of one kirven binary, a CycloneDX 1.6 JSON document, into OUT.
# It names kirven (its version, licence and the SHA-256 of BINARY, as it
# ships) and what it is made of:
#   COMPONENTS  the libraries linked in, as cmake/third_party_notices.cmake
#               recorded them (a JSON array), for a static binary
#   READELF     for a dynamic binary: the shared libraries that it needs
#               (readelf's NEEDED), found as the link finds them (CXX and
#               LINK_FLAGS), each named by the Debian package of the build
#               machine that held it, whose version it needs at least; the
#               system's own are loaded, so no checksum is given
# The time is SOURCE_DATE_EPOCH's where that is set (string(TIMESTAMP) takes
# it), and the serial number is made from the binary's checksum, so a
# reproducible build gives the same bytes.
#
# PURL is kirven's package URL where it is a package's (the Debian
# package's, pkg:deb/kirven/kirven@1.3.0-1?arch=amd64); by default
# pkg:generic/kirven@VERSION.
#
#   cmake -DBINARY=kirven -DOUT=kirven.cdx.json -DVERSION=1.3.0 [-DCOMPONENTS=components.json] [-DPURL=...]
#         [-DREADELF=readelf -DCXX=g++ [-DLINK_FLAGS=...]] -P sbom.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/third_party_data.cmake)
foreach(variable BINARY OUT VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "sbom: ${variable} is not set")
  endif()
endforeach()

set(components "[]")
if(COMPONENTS)
  file(READ "${COMPONENTS}" components)
endif()
set(needed)
if(READELF)
  execute_process(COMMAND ${READELF} -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sbom: ${READELF} -d ${BINARY} failed")
  endif()
  string(REGEX MATCHALL "[(]NEEDED[)][^[]*[[][^]]*[]]" needed "${dynamic}")
  list(TRANSFORM needed REPLACE ".*[[]([^]]*)[]]" "\\1")
endif()
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
set(named)
foreach(library IN LISTS needed)
  execute_process(COMMAND ${CXX} ${link_flags} -print-file-name=${library} OUTPUT_VARIABLE where
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  debian_package("${where}" held)
  if(NOT held_found)
    message(FATAL_ERROR "sbom: no Debian package holds ${library} (${where})")
  endif()
  # One component for each package (libc6 holds libc.so.6 and the dynamic
  # loader, which aarch64's binaries name too).
  if(held_package IN_LIST named)
    continue()
  endif()
  list(APPEND named "${held_package}")
  # The project, by the source package: glibc, gcc-12 (gcc), ncurses.
  string(REGEX REPLACE "-[0-9.]+$" "" project "${held_source}")
  project_licences(${project} "${where}" licences)
  package_url("${held_package}" "${held_version}" "${held_architecture}" url)
  append_component(components "${held_package}" "${held_version}"
                   "${library} of ${project}, the system's, loaded by kirven: the build machine's version (the package's Depends names the oldest it takes)"
                   "${licences}" "${url}")
endforeach()

file(SHA256 "${BINARY}" digest)
get_filename_component(binary_name "${BINARY}" NAME)
string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
# A name-based (SHA-1) UUID in the URL namespace.
string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "kirven ${VERSION} ${digest}" TYPE SHA1)
json_text("${VERSION}" version_json)
string(REPLACE "~" "%7E" url_version "${VERSION}")
if(NOT PURL)
  set(PURL "pkg:generic/kirven@${url_version}")
endif()

set(references "[]")
string(JSON count LENGTH "${components}")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(position RANGE ${last})
    string(JSON reference GET "${components}" ${position} bom-ref)
    json_text("${reference}" reference_json)
    string(JSON references SET "${references}" ${position} "${reference_json}")
  endforeach()
endif()

set(document "{
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.6\",
  \"serialNumber\": \"urn:uuid:${serial}\",
  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${now}\",
    \"component\": {
      \"type\": \"application\",
      \"bom-ref\": \"kirven\",
      \"name\": \"kirven\",
      \"version\": ${version_json},
      \"description\": \"${binary_name}: counts the rows of POP.TXT and writes the count to KIRVEN.DAT\",
      \"licenses\": [{\"license\": {\"id\": \"MIT\"}}],
      \"purl\": \"${PURL}\",
      \"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${digest}\"}]
    }
  },
  \"components\": [],
  \"dependencies\": [{\"ref\": \"kirven\", \"dependsOn\": []}]
}")
string(JSON document SET "${document}" components "${components}")
string(JSON document SET "${document}" dependencies 0 dependsOn "${references}")
file(WRITE "${OUT}" "${document}\n")
