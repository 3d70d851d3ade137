# A self-contained kirven for Linux: a static PIE, with the C++ run-time,
# libgcc, the C library and terminfo linked in. A run is a few milliseconds
# of work, and a dynamically linked one spends most of its instructions in
# the dynamic loader resolving the C++ library's symbols; a static PIE starts
# in about the instructions of /bin/true (bench/run.sh measures it), keeps
# address-space randomisation, and runs on any Linux machine of its
# architecture. terminfo's database is still read from the system: the static
# libtinfo searches the same directories as the shared one.
#
# Measured with callgrind on a whole redirected run on an empty POP.TXT
# (bench/run.sh), against /bin/true's 0.13 M user-space instructions: linked
# dynamically 2.09 M (16 times); static but for the C library 0.24 M (1.8
# times: the loader still maps and relocates the C library and binds each of
# kirven's calls into it); a static PIE 0.14 M (1.06 times), and about 1.4
# times /bin/true's wall time against 2.6 times dynamically. Only the static
# PIE meets the budget of 1.2 times, so that is the release build.
#
# Optimised builds link statically by default; debug builds stay dynamic, so
# that valgrind's memcheck sees the heap and the sanitizers can run.
#
# Sets KIRVEN_STATIC_LINK (whether kirven is linked statically) and
# KIRVEN_TINFO (the terminfo library that kirven_lib links).

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT KIRVEN_SANITIZE)
  set(KIRVEN_STATIC_DEFAULT ON)
else()
  set(KIRVEN_STATIC_DEFAULT OFF)
endif()
option(KIRVEN_STATIC "Link kirven as a static PIE (default in optimised builds)" ${KIRVEN_STATIC_DEFAULT})

set(KIRVEN_STATIC_LINK OFF)
set(KIRVEN_TINFO ${TINFO_LIBRARY})
if(KIRVEN_STATIC)
  find_library(TINFO_STATIC_LIBRARY NAMES libtinfo.a libncurses.a)

  # What a static link needs, each with the Debian package that holds it.
  set(missing)
  if(NOT TINFO_STATIC_LIBRARY OR NOT EXISTS "${TINFO_STATIC_LIBRARY}")
    list(APPEND missing "libtinfo.a (libncurses-dev)")
  endif()
  set(gcc_packages "libstdc++-dev" "libgcc-dev")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    set(gcc_packages "libstdc++-${major}-dev" "libgcc-${major}-dev")
  endif()
  list(GET gcc_packages 0 cxx_package)
  list(GET gcc_packages 1 gcc_package)
  foreach(piece "libstdc++.a:${cxx_package}" "libgcc_eh.a:${gcc_package}" "libc.a:libc6-dev" "rcrt1.o:libc6-dev")
    string(REPLACE ":" ";" piece "${piece}")
    list(GET piece 0 file)
    list(GET piece 1 package)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file} OUTPUT_VARIABLE where
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${where}" OR NOT EXISTS "${where}")
      list(APPEND missing "${file} (${package})")
    endif()
  endforeach()

  # And that the compiler makes a static PIE of them.
  if(NOT missing)
    include(CheckCXXSourceCompiles)
    # A failed check is tried again at the next configure: the packages may be there by then.
    if(DEFINED KIRVEN_STATIC_PIE_LINKS AND NOT KIRVEN_STATIC_PIE_LINKS)
      unset(KIRVEN_STATIC_PIE_LINKS CACHE)
    endif()
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_LIBRARIES ${TINFO_STATIC_LIBRARY})
    check_cxx_source_compiles([[
      #include <curses.h>
      #include <term.h>
      #include <string>
      int main(int argc, char**) {
          std::string name(static_cast<std::size_t>(argc), 'x');
          int status = 0;
          return setupterm(name.c_str(), 1, &status) == OK ? 0 : 1;
      }]] KIRVEN_STATIC_PIE_LINKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    if(NOT KIRVEN_STATIC_PIE_LINKS)
      list(APPEND missing "a compiler that links with -static-pie (the test link failed: see the logs in CMakeFiles)")
    endif()
  endif()

  if(missing)
    list(JOIN missing ", " missing)
    message(WARNING "kirven: a static link needs ${missing}, which this machine lacks. kirven is linked "
                    "dynamically instead (it then needs the shared C++ and terminfo libraries at run time). "
                    "Install the packages named, or configure with -DKIRVEN_STATIC=OFF to choose the dynamic "
                    "build.")
  else()
    set(KIRVEN_STATIC_LINK ON)
    set(KIRVEN_TINFO ${TINFO_STATIC_LIBRARY})
    message(STATUS "kirven: linked as a static PIE (terminfo: ${TINFO_STATIC_LIBRARY})")
  endif()
endif()
