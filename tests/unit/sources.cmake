# The unit test files, each named once, for both builds that run them:
# tests/CMakeLists.txt (Linux and the other POSIX systems) takes both lists,
# tests/win32/CMakeLists.txt (the Windows build, under wine) the first.
#   KIRVEN_UNIT_TESTS        need nothing of a system, only the in-memory double
#   KIRVEN_UNIT_TESTS_POSIX  test the POSIX layer's own parts
# The paths are full, so that either list file can use them.
# docs_test.cpp, the documentation against the message table, is a test
# binary of its own (tests/CMakeLists.txt): it reads the source tree.
set(KIRVEN_UNIT_TESTS
    channels_test.cpp
    console_test.cpp
    failures_test.cpp
    messages_test.cpp
    runtime_test.cpp
    screen_test.cpp
    terminfo_strings_test.cpp)
set(KIRVEN_UNIT_TESTS_POSIX
    errors_posix_test.cpp
    file_locks_posix_test.cpp
    file_rights_posix_test.cpp
    key_events_posix_test.cpp)
list(TRANSFORM KIRVEN_UNIT_TESTS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM KIRVEN_UNIT_TESTS_POSIX PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
