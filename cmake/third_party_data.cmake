# Included by the build-time scripts cmake/third_party_notices.cmake and
# cmake/sbom.cmake: what they know of a library that kirven is linked with.

# debian_package(FILE PREFIX): the Debian package that holds FILE, where dpkg
# knows it (its name, architecture and version, and its source package's
# name and version), as PREFIX_found, PREFIX_package, PREFIX_architecture
# (the package's: amd64, arm64, all), PREFIX_name (the name as dpkg gives
# it, with the architecture where that tells packages apart:
# libc6-dev:amd64), PREFIX_version,
# PREFIX_source and PREFIX_source_version.
function(debian_package file prefix)
  set(${prefix}_found FALSE PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -S "${file}" OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    # dpkg knows a file by the path its package installed, not by a link to it.
    file(REAL_PATH "${file}" real)
    execute_process(COMMAND ${DPKG_QUERY} -S "${real}" OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # On a merged /usr the package may name it under /lib (libc.so.6).
    if(NOT status EQUAL 0 AND real MATCHES "^/usr(/lib.*)$")
      execute_process(COMMAND ${DPKG_QUERY} -S "${CMAKE_MATCH_1}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
  endif()
  if(NOT status EQUAL 0)
    return()
  endif()
  string(REGEX REPLACE ":.*" "" package "${owner}")
  string(REGEX REPLACE "^[^:]*:([^:]*):.*" "\\1" qualifier "${owner}")
  set(name "${package}")
  if(NOT qualifier STREQUAL owner)
    set(name "${package}:${qualifier}")
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -W -f=\${Version}\ \${source:Package}\ \${source:Version}\ \${Architecture}
                          "${name}"
                  OUTPUT_VARIABLE versions OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE " " ";" versions "${versions}")
  list(GET versions 0 version)
  list(GET versions 1 source)
  list(GET versions 2 source_version)
  # The package's own architecture: amd64, arm64, or all.
  list(GET versions 3 architecture)
  set(${prefix}_found TRUE PARENT_SCOPE)
  set(${prefix}_package "${package}" PARENT_SCOPE)
  set(${prefix}_architecture "${architecture}" PARENT_SCOPE)
  set(${prefix}_name "${name}" PARENT_SCOPE)
  set(${prefix}_version "${version}" PARENT_SCOPE)
  set(${prefix}_source "${source}" PARENT_SCOPE)
  set(${prefix}_source_version "${source_version}" PARENT_SCOPE)
endfunction()

# project_licences(PROJECT FILE RESULT): the licences of FILE, a library of a
# project that kirven links (glibc, gcc, ncurses, mingw-w64), as the JSON
# array of an SBOM component's "licenses", after the copyright files that
# the archives carry.
function(project_licences project file result)
  get_filename_component(file_name "${file}" NAME)
  if(project STREQUAL "glibc")
    set(licences [=[[{"expression": "LGPL-2.1-or-later"}]]=])
  elseif(project STREQUAL "gcc")
    set(licences [=[[{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}]]=])
  elseif(project STREQUAL "ncurses")
    set(licences [=[[{"expression": "X11-distribute-modifications-variant"}]]=])
  elseif(project STREQUAL "mingw-w64" AND file_name MATCHES "^libwinpthread")
    # winpthreads: Expat, and BSD-3-Clause for pthread.h.
    set(licences [=[[{"expression": "MIT AND BSD-3-Clause"}]]=])
  elseif(project STREQUAL "mingw-w64")
    # The CRT: mostly the Zope Public License; some files are in the public
    # domain or under other permissive licences.
    set(licences [=[[{"license": {"id": "ZPL-2.1"}},
                     {"license": {"name": "public domain and other permissive licences of some files: licenses/mingw-w64.copyright"}}]]=])
  else()
    message(FATAL_ERROR "third_party_data: no licence known for ${project}")
  endif()
  set(${result} "${licences}" PARENT_SCOPE)
endfunction()

# package_url(NAME VERSION ARCHITECTURE RESULT): the package URL of a Debian
# package (pkg:deb/debian/NAME@VERSION?arch=ARCHITECTURE), its parts
# percent-encoded.
function(package_url name version architecture result)
  foreach(part name version)
    string(REPLACE "%" "%25" ${part} "${${part}}")
    string(REPLACE "+" "%2B" ${part} "${${part}}")
    string(REPLACE ":" "%3A" ${part} "${${part}}")
  endforeach()
  set(url "pkg:deb/debian/${name}@${version}")
  if(architecture)
    string(APPEND url "?arch=${architecture}")
  endif()
  set(${result} "${url}" PARENT_SCOPE)
endfunction()

# json_text(TEXT RESULT): TEXT as a JSON string, quoted.
function(json_text text result)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

# append_component(LIST NAME VERSION DESCRIPTION LICENCES URL [SHA256]): a
# library component of an SBOM, required by kirven, appended to the JSON
# array in the variable LIST; LICENCES is a JSON array (project_licences),
# SHA256 the checksum of the file linked in, where one was.
function(append_component list name version description licences url)
  foreach(part name version description url)
    json_text("${${part}}" ${part}_json)
  endforeach()
  set(component "{\"type\": \"library\", \"bom-ref\": ${name_json}, \"name\": ${name_json},
                  \"version\": ${version_json}, \"description\": ${description_json}, \"scope\": \"required\",
                  \"licenses\": ${licences}, \"purl\": ${url_json}}")
  if(ARGC GREATER 6)
    string(JSON component SET "${component}" hashes "[{\"alg\": \"SHA-256\", \"content\": \"${ARGV6}\"}]")
  endif()
  string(JSON index LENGTH "${${list}}")
  string(JSON updated SET "${${list}}" ${index} "${component}")
  set(${list} "${updated}" PARENT_SCOPE)
endfunction()
