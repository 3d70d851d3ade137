# Run at build time (cmake -P): the record of what a static kirven has
# linked in, and the licence texts that go with it, into the folder OUT.
# On Linux (SYSTEM=linux):
#   BUILT-WITH                 the versions of the C library, the compiler (its
#                              C++ run-time and libgcc) and terminfo, as the
#                              compiler's headers give them and, where dpkg
#                              knows the files, the packages that held them
#   licenses/LGPL-2.1          the GNU C Library's licence
#   licenses/GPL-3             the licence of libstdc++ and libgcc
#   licenses/glibc.copyright, gcc.copyright (with the GCC Runtime Library
#   Exception 3.1), ncurses.copyright
#                              the Debian copyright file of the package that
#                              held each library linked in
# For Windows (SYSTEM=windows), the same for mingw-w64's run-time (its CRT
# and winpthreads: licenses/mingw-w64.copyright) and GCC's, each file named
# with .txt and its lines ended by CR LF, for Notepad.
#
#   cmake -DSYSTEM=linux -DCXX=g++ [-DLINK_FLAGS=...] -DOUT=DIR -DTINFO=/usr/lib/.../libtinfo.a -P third_party_notices.cmake
#   cmake -DSYSTEM=windows -DCXX=x86_64-w64-mingw32-g++-posix -DOUT=DIR -P third_party_notices.cmake
#
# Nothing here is written by hand: a rebuild on a machine with newer
# libraries records those.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/third_party_data.cmake)
set(required SYSTEM CXX OUT)
if(SYSTEM STREQUAL "linux")
  list(APPEND required TINFO)
endif()
foreach(variable IN LISTS required)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "third_party_notices: ${variable} is not set")
  endif()
endforeach()
if(SYSTEM STREQUAL "windows")
  set(suffix .txt)
else()
  set(suffix)
endif()

# write_text(PATH TEXT): the text, with CR LF line ends for Windows.
function(write_text path text)
  if(SYSTEM STREQUAL "windows")
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE "${path}${suffix}" "${text}")
endfunction()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/licenses")

# The versions that the compiler's own headers state.
if(SYSTEM STREQUAL "windows")
  file(WRITE "${OUT}/probe.cpp" "#include <_mingw.h>\n")
else()
  file(WRITE "${OUT}/probe.cpp" "#include <features.h>\n#include <curses.h>\n")
endif()
execute_process(COMMAND ${CXX} -E -dM -x c++ "${OUT}/probe.cpp" OUTPUT_VARIABLE macros RESULT_VARIABLE status
                ERROR_VARIABLE errors)
file(REMOVE "${OUT}/probe.cpp")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "third_party_notices: ${CXX} -E failed: ${errors}")
endif()
function(read_macro name result)
  string(REGEX MATCH "#define ${name} ([^\n]*)" found "${macros}")
  string(REPLACE "\"" "" value "${CMAKE_MATCH_1}")
  set(${result} "${value}" PARENT_SCOPE)
endfunction()
execute_process(COMMAND ${CXX} -dumpmachine OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
# The compiler's whole version. Debian's mingw-w64 compiler calls itself
# "12-posix" (in -dumpfullversion and in its macros); the package that holds
# its libstdc++ has the whole version (12.2.0-14+...: upstream 12.2.0).
execute_process(COMMAND ${CXX} -dumpfullversion OUTPUT_VARIABLE compiler OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT compiler MATCHES "^[0-9]+[.][0-9]+[.][0-9]+$")
  execute_process(COMMAND ${CXX} -print-file-name=libstdc++.a OUTPUT_VARIABLE run_time
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  debian_package("${run_time}" run_time)
  if(run_time_found AND run_time_version MATCHES "^([0-9]+:)?([0-9]+[.][0-9]+[.][0-9]+)")
    set(compiler "${CMAKE_MATCH_2}")
  endif()
endif()
if(SYSTEM STREQUAL "windows")
  read_macro(__MINGW64_VERSION_MAJOR mingw_major)
  read_macro(__MINGW64_VERSION_MINOR mingw_minor)
  read_macro(__MINGW64_VERSION_BUGFIX mingw_bugfix)
  set(mingw "${mingw_major}.${mingw_minor}.${mingw_bugfix}")
  set(project_version_mingw-w64 "${mingw}")
  set(record "What the static kirven.exe in this ZIP has linked in, recorded when it was built.

Target:                        ${machine}
mingw-w64 (CRT, winpthreads):  ${mingw}
GCC (libstdc++, libgcc):       ${compiler}
")
  set(pairs libmingw32.a|mingw-w64 libmingwex.a|mingw-w64 libmsvcrt.a|mingw-w64 libwinpthread.a|mingw-w64
            libstdc++.a|gcc libgcc.a|gcc libgcc_eh.a|gcc)
else()
  read_macro(__GLIBC__ glibc_major)
  read_macro(__GLIBC_MINOR__ glibc_minor)
  read_macro(NCURSES_VERSION ncurses)
  read_macro(NCURSES_VERSION_PATCH ncurses_patch)
  set(project_version_glibc "${glibc_major}.${glibc_minor}")
  set(project_version_ncurses "${ncurses}.${ncurses_patch}")
  set(record "What the static kirven (bin/kirven) has linked in, recorded when it was built.

Target:                   ${machine}
GNU C Library:            ${glibc_major}.${glibc_minor}
GCC (libstdc++, libgcc):  ${compiler}
ncurses (libtinfo):       ${ncurses}.${ncurses_patch}
")
  set(pairs libc.a|glibc libstdc++.a|gcc libgcc.a|gcc libgcc_eh.a|gcc)
endif()
set(project_version_gcc "${compiler}")

# The libraries' files, as the link finds them (LINK_FLAGS: the link's
# flags, which may name other directories), and the packages that held
# them; each as
# FILE|PROJECT, the project naming its copyright file below.
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
set(libraries)
foreach(pair IN LISTS pairs)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 project)
  execute_process(COMMAND ${CXX} ${link_flags} -print-file-name=${file} OUTPUT_VARIABLE where
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${where}" AND EXISTS "${where}")
    get_filename_component(where "${where}" ABSOLUTE)
    list(APPEND libraries "${where}|${project}")
  endif()
endforeach()
if(SYSTEM STREQUAL "linux")
  list(APPEND libraries "${TINFO}|ncurses")
endif()

# Each file linked as a component of the SBOM (cmake/sbom.cmake): named
# by the file (libc.a: libc), with the version and package URL of the
# Debian package that held it, where dpkg knows one, its project's licence,
# and the file's SHA-256.
set(packages)
set(components "[]")
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  string(APPEND record "\nThe files linked, and the Debian packages that held them (binary package,
version; source package, version):\n\n")
else()
  string(APPEND record "\nThe files linked (no dpkg here to name their packages):\n\n")
endif()
foreach(pair IN LISTS libraries)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 library)
  list(GET pair 1 project)
  get_filename_component(file_name "${library}" NAME)
  string(REGEX REPLACE "[.]a$" "" component_name "${file_name}")
  project_licences(${project} "${library}" licences)
  file(SHA256 "${library}" digest)
  debian_package("${library}" held)
  if(held_found)
    string(APPEND record "${library}\n    ${held_name} ${held_version}; source ${held_source} ${held_source_version}\n")
    list(APPEND packages "${held_package}|${project}")
    set(component_version "${held_version}")
    package_url("${held_package}" "${held_version}" "${held_architecture}" url)
  else()
    if(DPKG_QUERY)
      string(APPEND record "${library}\n    no package holds it\n")
    else()
      string(APPEND record "${library}\n")
    endif()
    set(component_version "${project_version_${project}}")
    set(url "pkg:generic/${project}@${component_version}")
  endif()
  append_component(components "${component_name}" "${component_version}"
                   "${file_name} of ${project}, linked into kirven" "${licences}" "${url}" "${digest}")
endforeach()
if(DPKG_QUERY AND SYSTEM STREQUAL "linux")
  string(APPEND record "
The exact sources: the C library's is released beside this binary's archive
(glibc_VERSION.dsc and the files it lists; NOTICE says more); the others'
with `apt-get source SOURCE=VERSION` and a deb-src line for the release, or
the source package of that version from the Debian archive's snapshot
service.\n")
elseif(DPKG_QUERY)
  string(APPEND record "
The exact sources: `apt-get source SOURCE=VERSION` with a deb-src line for
the release, or the source package of that version from the Debian archive's
snapshot service.\n")
endif()
file(WRITE "${OUT}/components.json" "${components}\n")
write_text("${OUT}/BUILT-WITH" "${record}")

# The licence texts.
set(texts GPL-3)
if(SYSTEM STREQUAL "linux")
  set(texts LGPL-2.1 GPL-3)
endif()
foreach(text IN LISTS texts)
  if(EXISTS /usr/share/common-licenses/${text})
    file(READ /usr/share/common-licenses/${text} content)
    write_text("${OUT}/licenses/${text}" "${content}")
  else()
    message(WARNING "third_party_notices: /usr/share/common-licenses/${text} is missing; the archive lacks it")
  endif()
endforeach()
# One copyright file for each project, from the first of its packages that
# went in.
set(projects_done)
foreach(pair IN LISTS packages)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 package)
  list(GET pair 1 project)
  if(project IN_LIST projects_done)
    continue()
  endif()
  list(APPEND projects_done "${project}")
  if(EXISTS /usr/share/doc/${package}/copyright)
    file(READ /usr/share/doc/${package}/copyright text)
    write_text("${OUT}/licenses/${project}.copyright" "${text}")
  else()
    message(WARNING "third_party_notices: /usr/share/doc/${package}/copyright is missing; the archive lacks it")
  endif()
endforeach()
