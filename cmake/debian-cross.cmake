# Cross build with a Debian cross compiler (g++-<triple>), its libraries in
# /usr/<triple>, and the tests run under qemu-user from the same tree.
# Included by the files named after a triple, which set ORVANE_TRIPLE,
# CMAKE_SYSTEM_PROCESSOR and ORVANE_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ORVANE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest starts every test program through this; -L finds the target's
# dynamic loader without binfmt_misc. The library path keeps the loader to
# the cross libraries: its default search meets the host's own 32-bit or
# multiarch libraries (libc6-i386 in /lib32, libc6:arm64) first, of another
# glibc build, and with those pthread_create never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU} -L /usr/${ORVANE_TRIPLE} -E LD_LIBRARY_PATH=/usr/${ORVANE_TRIPLE}/lib)
