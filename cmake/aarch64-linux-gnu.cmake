# arm64: g++-aarch64-linux-gnu, qemu-aarch64.
set(ORVANE_TRIPLE aarch64-linux-gnu)
set(ORVANE_MULTIARCH aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ORVANE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
