# Cross build with a Debian cross compiler (g++-<triple>), its libraries in
# /usr/<triple>, and the tests run under qemu-user from the same tree.
# Included by the files named after a triple, which set ORVANE_TRIPLE,
# ORVANE_MULTIARCH (Debian's library folder name), CMAKE_SYSTEM_PROCESSOR
# and ORVANE_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ORVANE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_TRIPLE}-g++)

# Packages of the target itself that the cross libraries lack (SQLite,
# libfuse3, glibc's converters), unpacked by scripts/test-cross under this folder;
# empty for the system's own multiarch folders.
set(ORVANE_TARGET_ROOT "" CACHE PATH "Unpacked packages of the target")
# The compiler checks read this file again and must leave the same setting.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_TARGET_ROOT)
set(_target_lib ${ORVANE_TARGET_ROOT}/usr/lib/${ORVANE_MULTIARCH})

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_TRIPLE} ${ORVANE_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only, never the host's.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} ${_target_lib}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ORVANE_TARGET_ROOT})

# ctest starts every test program through this; -L finds the target's
# dynamic loader without binfmt_misc. The library path keeps the loader to
# the cross libraries: its default search meets the host's own 32-bit or
# multiarch libraries (libc6-i386 in /lib32, libc6:arm64) first, of another
# glibc build, and with those pthread_create never returns. GCONV_PATH: the
# target's iconv converters (CP932).
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU} -L /usr/${ORVANE_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${ORVANE_TRIPLE}/lib:${_target_lib}
    -E GCONV_PATH=${_target_lib}/gconv)
