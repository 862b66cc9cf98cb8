# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 builds of the project's Debian packages installed side by side with the
# native ones (multiarch; scripts/setup.sh --arm64 installs them).
#
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# Programs built here run under qemu-aarch64 (Debian qemu-user) as CTest's
# emulator, so the test suite and the tools' own test scripts run unchanged on
# an x86-64 machine with no binfmt registration.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KW_TARGET_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${KW_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KW_TARGET_TRIPLE}-g++)
# Multiarch: the arm64 packages live under the same root as the native ones,
# in /usr/lib/aarch64-linux-gnu; headers of /usr/include are shared.
set(CMAKE_LIBRARY_ARCHITECTURE ${KW_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /)
# Programs found at configure time (protoc, zip) run on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must read the arm64 .pc files only; the arch-independent ones in
# /usr/share/pkgconfig serve both.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KW_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The loader and the C and C++ runtimes come from the multiarch root (libc6:arm64
# and libstdc++6:arm64, the same builds as the arm64 libraries were linked
# against). The cross compiler's own copies under /usr/aarch64-linux-gnu are a
# different build of the same glibc: taking its loader with -L would pair it
# with the multiarch libc.so.6, which the loader finds first.
find_program(KW_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KW_QEMU_AARCH64} -L /)
