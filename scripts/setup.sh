#!/usr/bin/env bash
# Installs exactly the Debian packages the build, the tests and the benchmarks
# need. Safe to run again; prints nothing when everything is already there.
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
  libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 libglfw3-dev
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core fonts-droid-fallback libtinygltf-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
