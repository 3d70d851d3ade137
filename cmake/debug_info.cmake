# The debug information of an optimised build, kept apart from the binary
# that ships: after each link, kirven_split_debug_info(TARGET) copies it to
# NAME.debug beside TARGET's file (NAME: the file's name without its
# suffix, so kirven.debug for kirven and for kirven.exe), strips the binary
# (as `strip` does) and links it to that file by name and checksum
# (.gnu_debuglink), and, where the link gave one, by its build-id, which the
# debug file keeps. gdb and valgrind find kirven.debug beside the binary, or
# as /usr/lib/debug/.build-id/XX/REST.debug; the release publishes it
# beside each binary.
#
# Sets KIRVEN_SPLIT_DEBUG (whether this configuration splits it): a
# RelWithDebInfo build with an objcopy, not sanitized.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND CMAKE_OBJCOPY AND NOT KIRVEN_SANITIZE)
  set(KIRVEN_SPLIT_DEBUG ON)
else()
  set(KIRVEN_SPLIT_DEBUG OFF)
endif()

function(kirven_split_debug_info target)
  if(NOT KIRVEN_SPLIT_DEBUG)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
                             $<TARGET_FILE_BASE_NAME:${target}>.debug
                     COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_BASE_NAME:${target}>.debug
                             $<TARGET_FILE_NAME:${target}>
                     WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
                     VERBATIM)
endfunction()
