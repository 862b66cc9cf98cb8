#!/usr/bin/env bash
# Installs exactly the Debian packages the build, the tests and the benchmarks
# need. Safe to run again; prints nothing when everything is already there.
#   --arm64  also the cross compiler, the emulator and the arm64 builds of the
#            libraries below, for scripts/test-arm64.sh
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit-5.1-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev
  libprotobuf-dev protobuf-compiler
  libzip-dev zlib1g-dev zip unzip
  libssl-dev nlohmann-json3-dev libstb-dev libglm-dev libfmt-dev libcli11-dev
  libasio-dev
  libspng-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev openssl nginx-light
  libbullet-dev openjdk-17-jdk-headless
  # GLES 3 on EGL: headless, or in an X11 window through EGL's X11 platform;
  # GLFW is an optional second way to a window (the build goes without it).
  libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 libx11-dev libglfw3-dev
  libfreetype-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji
  libtinygltf-dev
  libopenal-dev libsndfile1-dev
  # Sounds no one here made, which the clip readers are tried on.
  sound-theme-freedesktop
  # Models no one here made, which the glTF import is tried on.
  assimp-testmodels
  xvfb xauth
  # kwpack compiles bundle shaders with glslangValidator on the packing
  # machine; a program the arm64 build runs as the native one.
  glslang-tools
  nodejs
  # The inspector's page is tested in a real browser.
  chromium
)
# The arm64 side: the cross tools run on this machine; the target libraries
# are derived from the list above (see arm64_libraries).
arm64_tools=(g++-aarch64-linux-gnu qemu-user)
# Multi-Arch "same" packages that the arm64 build does not need: the
# benchmarks are measured natively only; the toolchain file points the native
# pkg-config at the arm64 .pc files itself; the native bridge compiles against
# the native JDK's headers, and the tests that start a Java VM skip themselves
# under the emulator; the arm64 build is the phone's, which has no GLFW
# (scripts/test-arm64.sh builds it without).
arm64_skip=(libbenchmark-dev pkg-config openjdk-17-jdk-headless libglfw3-dev)

arm64=0
for arg in "$@"; do
  case "$arg" in
    --arm64) arm64=1 ;;
    *) echo "usage: $0 [--arm64]" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$updated" -eq 0 ]; then
    $sudo apt-get update -qq >/dev/null
    updated=1
  fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Every native library package whose files differ per architecture (Debian's
# Multi-Arch "same") gets its arm64 twin, installed beside it. Packages for
# all architectures (headers only: JSON, GLM, CLI11, asio) serve both builds
# as they are, and programs (Multi-Arch "foreign" or none: protoc, zip, the
# test servers) stay the native ones, which the cross build runs at build and
# test time. So a library added to the list above reaches the arm64 build by
# itself.
arm64_libraries() {
  local native p skip
  native=$(dpkg --print-architecture)
  for p in "${packages[@]}"; do
    for skip in "${arm64_skip[@]}"; do [ "$p" = "$skip" ] && continue 2; done
    [ "$(dpkg-query -W -f='${Multi-Arch}' "$p:$native" 2>/dev/null)" = same ] && echo "$p:arm64"
  done
}

install "${packages[@]}"
if [ "$arm64" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
    updated=0
  fi
  install "${arm64_tools[@]}"
  mapfile -t arm64_packages < <(arm64_libraries)
  install "${arm64_packages[@]}"
fi

# The debugger's test drives it with a DAP client from the npm registry, at
# the versions tests/app/dap/package-lock.json pins; installed again only
# when the lock changed.
# A node that brings its own npm (a NodeSource build) conflicts with
# Debian's npm package, which only a node without one needs.
command -v npm >/dev/null || install npm
dap="$(cd "$(dirname "$0")/.." && pwd)/tests/app/dap"
if ! cmp -s "$dap/package-lock.json" "$dap/node_modules/.installed-lock.json"; then
  (cd "$dap" && npm ci --no-audit --no-fund --loglevel=error >/dev/null &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
