# The includes follow the layers: each layer names headers of its own and of
# the layers it builds on, nothing above it and nothing it skips.
#
#   platform  support/platform/   support/platform/
#   support   support/            support/, support/platform/
#   program   program/            program/, support/ (not support/platform/)
#   main      src/                src/, program/, support/ (not support/platform/)
#
# The rule holds for every header a file reaches, through the project's own
# headers that it includes, as well as for its own includes: a module that
# includes a support header which includes a platform header is refused, and
# the offence shows the chain. The program and the executable reach the
# platform only through the support layer's functions, never its headers. Run as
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

# The includes of each file, as "target|shown": the path relative to ROOT
# that the include names, and the include as written.
foreach(file IN LISTS files)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  set(found)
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
    list(APPEND found "${target}|${shown}")
  endforeach()
  set("includes:${file}" "${found}")
endforeach()

# Each file's includes, followed through the project's headers that they
# name: the first (shortest) chain to each header against the layers is an
# offence, shown with every include on the way.
set(offences)
foreach(file IN LISTS files)
  kirven_layer_of(${file} layer)
  list(JOIN allowed_${layer} ", " may)
  set(seen ${file})
  set(queue)
  foreach(entry IN LISTS "includes:${file}")
    list(APPEND queue "${entry}")
  endforeach()
  while(queue)
    list(POP_FRONT queue entry)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} target)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${entry}" ${bar} -1 chain)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    kirven_layer_of(${target} target_layer)
    if(target_layer STREQUAL "")
      continue()
    endif()
    if(NOT target_layer IN_LIST allowed_${layer})
      list(APPEND offences "  ${file}: #include ${chain}: the ${target_layer} layer, but ${layer} includes only ${may}")
      continue()
    endif()
    if(DEFINED "includes:${target}")
      foreach(next IN LISTS "includes:${target}")
        string(FIND "${next}" "|" bar)
        string(SUBSTRING "${next}" 0 ${bar} next_target)
        math(EXPR bar "${bar} + 1")
        string(SUBSTRING "${next}" ${bar} -1 next_shown)
        list(APPEND queue "${next_target}|${chain} -> ${next_shown}")
      endforeach()
    endif()
  endwhile()
endforeach()

if(offences)
  list(JOIN offences "\n" offences)
  message(FATAL_ERROR "includes against the layers (see ARCHITECTURE.md):\n${offences}")
endif()
