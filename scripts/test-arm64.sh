#!/usr/bin/env bash
# The whole suite on 64-bit Arm: cross-built with Debian's aarch64 compiler
# against the arm64 builds of the same packages, every test run under
# qemu-aarch64 (user-mode emulation; no binfmt registration needed).
#   scripts/test-arm64.sh [CTEST ARGUMENTS]     e.g. -R '^luart\.'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-arm64"
"$root/scripts/setup.sh" --arm64
# Apps are packed on a developer's machine and run on the phone, so the
# example game is also packed by the native kwpack and booted by the Arm
# kwgame. The native build is the one scripts/test.sh makes; only the packer
# is built here when it is missing.
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target kwpack >/dev/null
# The native build's optimisation without its debug information, which takes
# a quarter of the cross-build's time; configure build-arm64 by hand for a
# debugger. The phone has no GLFW: the Arm build goes without it, as the
# phone's does, and so shows that one draws headless and in X11 windows.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" -DKW_GLFW=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DKW_HOST_KWPACK="$root/build/bin/kwpack" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
