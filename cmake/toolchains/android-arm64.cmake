# The client for Android phones, ABI arm64-v8a, on the Android NDK's own
# toolchain file. The NDK is not part of the project's setup: point
# ANDROID_NDK (a -D setting or the environment; ANDROID_NDK_ROOT and
# ANDROID_NDK_HOME are taken too) at NDK r26 or newer, and KW_ANDROID_PREFIX
# at the folder holding the Android builds of the libraries (docs/platforms.md
# says where each comes from and how it is built).
#
#   cmake -S . -B build-android -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/android-arm64.cmake \
#     -DANDROID_NDK=/opt/android-ndk-r26d -DKW_ANDROID_PREFIX=/opt/kw-android-arm64
#   cmake --build build-android
#
# This builds the client's libraries position-independent, for the app's own
# shared library (its JNI side) to link whole; that library goes into the
# app's jniLibs/arm64-v8a folder with the NDK's libc++_shared.so beside it.
# CMake reads this file again for each of its compiler checks, where only the
# variables listed here are set.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_NDK KW_ANDROID_PREFIX)
foreach(name ANDROID_NDK ANDROID_NDK_ROOT ANDROID_NDK_HOME)
  if(NOT ANDROID_NDK AND DEFINED ENV{${name}})
    set(ANDROID_NDK "$ENV{${name}}")
  endif()
endforeach()
if(NOT ANDROID_NDK OR NOT EXISTS "${ANDROID_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "android-arm64.cmake: set ANDROID_NDK to an Android NDK (r26 or newer); "
                      "'${ANDROID_NDK}' has no build/cmake/android.toolchain.cmake")
endif()
set(ANDROID_NDK "${ANDROID_NDK}" CACHE PATH "The Android NDK")

set(ANDROID_ABI arm64-v8a)
# The app's minSdkVersion. 24 (Android 7.0) is a default, not a measured
# floor: arm64-v8a exists from 21 on, and builds for levels below 24 are
# untried.
set(ANDROID_PLATFORM android-24 CACHE STRING "Android API level (the app's minSdkVersion)")
# One C++ runtime shared by the client and whatever else of the app is C++.
set(ANDROID_STL c++_shared CACHE STRING "Android C++ runtime")
include("${ANDROID_NDK}/build/cmake/android.toolchain.cmake")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(KW_ANDROID_PREFIX "" CACHE PATH "Where the Android arm64-v8a builds of the libraries are installed")
if(NOT KW_ANDROID_PREFIX)
  message(FATAL_ERROR "android-arm64.cmake: set KW_ANDROID_PREFIX to the folder of the Android builds of the libraries")
endif()
# The NDK's file restricts every search to its sysroot (zlib, EGL, GLESv3,
# JNI, log) and the roots listed here.
list(APPEND CMAKE_FIND_ROOT_PATH "${KW_ANDROID_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${KW_ANDROID_PREFIX}/lib/pkgconfig:${KW_ANDROID_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# protoc runs on the build machine (Debian's protobuf-compiler of the same
# version as the Android libprotobuf).
set(Protobuf_PROTOC_EXECUTABLE /usr/bin/protoc CACHE FILEPATH "protoc of the build machine")
# The test suites need a device or an emulator image to run on; the native
# and the aarch64 Linux builds run them here.
set(KW_BUILD_TESTS OFF CACHE BOOL "Build the test suites")
