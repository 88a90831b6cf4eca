# i386: g++-i686-linux-gnu, qemu-i386.
set(ORVANE_TRIPLE i686-linux-gnu)
set(ORVANE_MULTIARCH i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVANE_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
