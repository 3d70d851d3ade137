# Included by the build-time scripts cmake/third_party_notices.cmake and
# cmake/sbom.cmake: what they know of a library that kirven is linked with.

# debian_package(FILE PREFIX): the Debian package that holds FILE, where dpkg
# knows it (its name, architecture and version, and its source package's
# name and version), as PREFIX_found, PREFIX_package, PREFIX_architecture
# (empty for an architecture-independent package), PREFIX_version,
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
  string(REGEX REPLACE "^[^:]*:([^:]*):.*" "\\1" architecture "${owner}")
  if(architecture STREQUAL owner)
    set(architecture)
  endif()
  set(name "${package}")
  if(architecture)
    set(name "${package}:${architecture}")
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -W -f=\${Version}\ \${source:Package}\ \${source:Version} "${name}"
                  OUTPUT_VARIABLE versions OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE " " ";" versions "${versions}")
  list(GET versions 0 version)
  list(GET versions 1 source)
  list(GET versions 2 source_version)
  set(${prefix}_found TRUE PARENT_SCOPE)
  set(${prefix}_package "${package}" PARENT_SCOPE)
  set(${prefix}_architecture "${architecture}" PARENT_SCOPE)
  set(${prefix}_version "${version}" PARENT_SCOPE)
  set(${prefix}_source "${source}" PARENT_SCOPE)
  set(${prefix}_source_version "${source_version}" PARENT_SCOPE)
endfunction()

# project_licence(PROJECT RESULT): the SPDX licence expression of a project
# whose library kirven links (glibc, gcc, ncurses, mingw-w64).
function(project_licence project result)
  if(project STREQUAL "glibc")
    set(${result} "LGPL-2.1-or-later" PARENT_SCOPE)
  elseif(project STREQUAL "gcc")
    set(${result} "GPL-3.0-or-later WITH GCC-exception-3.1" PARENT_SCOPE)
  elseif(project STREQUAL "ncurses")
    set(${result} "X11" PARENT_SCOPE)
  elseif(project STREQUAL "mingw-w64")
    # Mostly the Zope Public License; some files are in the public domain
    # or under other permissive licences (licenses/mingw-w64.copyright).
    set(${result} "ZPL-2.1 AND LicenseRef-mingw-w64-others" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "third_party_data: no licence known for ${project}")
  endif()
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
