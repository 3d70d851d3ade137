# The layering check, included by CMakeLists.txt: cmake/check_layers.cmake
# refuses an include against the layers, run again whenever a source of any
# layer changes, and done before any layer compiles; its own test refuses
# each kind of such include.
file(GLOB_RECURSE KIRVEN_LAYERED_FILES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/program/*.h ${CMAKE_CURRENT_SOURCE_DIR}/program/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layers.checked
                   COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -P
                           ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_layers.cmake
                   COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/layers.checked
                   DEPENDS ${KIRVEN_LAYERED_FILES} cmake/check_layers.cmake
                   COMMENT "Checking the includes against the layers"
                   VERBATIM)
add_custom_target(kirven_layers DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
foreach(target kirven_platform kirven_support kirven_program)
  add_dependencies(${target} kirven_layers)
endforeach()

if(KIRVEN_TESTS)
  add_test(NAME layers.check_refuses_includes_against_the_layers
           COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layers-test -P ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.cmake)
endif()
