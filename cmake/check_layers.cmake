# The includes follow the layers: each layer names headers of its own and of
# the layers it builds on, nothing above it and nothing it skips.
#
#   platform  support/platform/   support/platform/
#   support   support/            support/, support/platform/
#   program   program/            program/, support/ (not support/platform/)
#   main      src/                src/, program/, support/ (not support/platform/)
#
# The program and the executable reach the platform only through the support
# layer's headers. Run as
#   cmake -DROOT=SOURCE_DIR -P check_layers.cmake
# it fails, naming every include against the layers, when there is one.
# Headers named in angle brackets that are not the project's are the
# system's and not checked; a quoted name is taken relative to the including
# file first, as the compiler takes it.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake needs -DROOT=<source directory>")
endif()

# The layer of a path relative to ROOT, or "" for none.
function(kirven_layer_of path out)
  if(path MATCHES "^support/platform/")
    set(${out} platform PARENT_SCOPE)
  elseif(path MATCHES "^support/")
    set(${out} support PARENT_SCOPE)
  elseif(path MATCHES "^program/")
    set(${out} program PARENT_SCOPE)
  elseif(path MATCHES "^src/")
    set(${out} main PARENT_SCOPE)
  elseif(path MATCHES "^tests/")
    set(${out} tests PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(allowed_platform platform)
set(allowed_support support platform)
set(allowed_program program support)
set(allowed_main main program support)

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/support/* ${ROOT}/program/* ${ROOT}/src/*)
list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")
list(SORT files)
set(offences)
foreach(file IN LISTS files)
  kirven_layer_of(${file} layer)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 quote)
    list(GET parts 1 name)
    set(shown "\"${name}\"")
    if(quote STREQUAL "<")
      set(shown "<${name}>")
    endif()
    set(target ${name})
    if(quote STREQUAL "\"" AND EXISTS ${ROOT}/${dir}/${name} AND NOT IS_DIRECTORY ${ROOT}/${dir}/${name})
      file(RELATIVE_PATH target ${ROOT} ${ROOT}/${dir}/${name})
    endif()
    kirven_layer_of(${target} target_layer)
    if(target_layer STREQUAL "")
      continue()
    endif()
    if(NOT target_layer IN_LIST allowed_${layer})
      list(JOIN allowed_${layer} ", " may)
      list(APPEND offences "  ${file}: #include ${shown}: the ${target_layer} layer, but ${layer} includes only ${may}")
    endif()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n" offences)
  message(FATAL_ERROR "includes against the layers (see ARCHITECTURE.md):\n${offences}")
endif()
