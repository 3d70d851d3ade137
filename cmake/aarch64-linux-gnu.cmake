# Cross-compiling for Linux on 64-bit ARM with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 packages of the libraries
# (dpkg --add-architecture arm64; libncurses-dev:arm64, libgtest-dev:arm64),
# which live in Debian's multiarch directories.
# Executables built here run on the build machine under qemu-aarch64
# (test discovery, the tests). The dynamically linked ones (the tests) find
# the C and C++ libraries of the arm64 packages (libc6:arm64,
# libstdc++6:arm64) where a native arm64 system has them. qemu maps no
# path (-L /): the cross compiler's own copies under /usr/aarch64-linux-gnu
# would be mixed with the multiarch ones by the loader, and qemu 7.2's path
# mapping takes a lock that a fork can leave held in the child, which then
# hangs at its first open.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KIRVEN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KIRVEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KIRVEN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KIRVEN_CROSS_TRIPLET})

# The C library of the arm64 multiarch packages (libc6-dev:arm64), which is
# updated with the rest of the release, security fixes included, and not the
# cross toolchain's own copy under /usr/aarch64-linux-gnu
# (libc6-dev-arm64-cross), which is rebuilt only with the cross toolchain
# and lags them: -B puts the multiarch directory first for the start files
# (rcrt1.o, crti.o) and the libraries (libc.a, libc.so). The headers stay the
# cross toolchain's, of the same glibc release (2.36).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/${KIRVEN_CROSS_TRIPLET}/")

# Libraries, headers and packages of the target only: the multiarch
# directories under /usr and the cross compiler's own under /usr/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/${KIRVEN_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KIRVEN_QEMU qemu-aarch64)
if(NOT KIRVEN_QEMU)
  set(KIRVEN_QEMU qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KIRVEN_QEMU} -L /)
