# Cross-compiling for 64-bit Windows with mingw-w64's posix-thread compiler,
# linked statically so that kirven.exe needs no DLL beside it. Executables
# built here run on the build machine under wine (tests, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIRVEN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIRVEN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIRVEN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KIRVEN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KIRVEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine without its debug chatter; the prefix is the one in WINEPREFIX (or
# ~/.wine), initialised once with `wineboot --init` before tests run in parallel.
find_program(KIRVEN_WINE wine)
if(NOT KIRVEN_WINE)
  set(KIRVEN_WINE wine)
endif()
# wine gives file names to the host in the locale's character set: a UTF-8
# locale, so that names in every script reach the file system whatever the
# caller's locale (with LANG unset, the C locale's ASCII).
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8 ${KIRVEN_WINE})
